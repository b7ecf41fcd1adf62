// A trace plug-in for the program tests. Its parameter "message" is printed
// when the simulation registers the instance; "fail" makes the registration
// fail. An instance shows its parameters to debuggers. With RT_PLUGIN_HOLD
// naming a file, loading it waits until that file exists. It uses only the
// interfaces of the plug-in protocol, no symbol of the program.
#include "Framework/Core/eslapi/ParameterInterface.h"
#include "Framework/Core/eslapi/PluginInterface.h"
#include "Framework/Runtime/tests/TestPluginFactory.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace eslapi;

const QEDIParameterInfo_t parameters[2] = {
    {0, "message", QEDI_PARAM_STRING, "printed when the simulation registers the plug-in", 0, 0, 0, 0, "hello"},
    {1, "fail", QEDI_PARAM_BOOL, "refuse the simulation", 0, 0, 1, 0, ""}};

class Instance;

// What a debugger sees of an instance: its two parameters, read only.
class Parameters : public XTV::v0::ParameterInterface
{
public:
    explicit Parameters(Instance& instance) : instance(instance) {}

    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t, if_rev_t* actualRev) override;
    QEDIReturn_t GetParameters(uint32_t startIndex, uint32_t desired, uint32_t* actual,
                               QEDIParameterInfo_t* infos) override
    {
        *actual = 0;
        for (uint32_t i = startIndex; i < 2 && *actual < desired; ++i)
            infos[(*actual)++] = parameters[i];
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t GetParameterInfo(const char* parameterName, QEDIParameterInfo_t* info) override
    {
        for (const QEDIParameterInfo_t& parameter : parameters)
            if (std::strcmp(parameter.name, parameterName) == 0) {
                *info = parameter;
                return QEDI_STATUS_OK;
            }
        return QEDI_STATUS_IllegalArgument;
    }
    QEDIReturn_t GetParameterValues(uint32_t count, uint32_t* read, QEDIParameterValue_t* values) override;
    QEDIReturn_t SetParameters(uint32_t, QEDIParameterValue_t*, QEDIFactoryErrorMessage_t*) override
    {
        return QEDI_STATUS_CmdNotSupported;
    }

private:
    Instance& instance;
};

class Instance : public XTV::v0::PluginInstance
{
public:
    Instance(const char* name, uint32_t count, const QEDIParameterValue_t* values) : name(name), debugged(*this)
    {
        for (uint32_t i = 0; i < count; ++i) {
            if (values[i].parameterID == 0)
                message = values[i].stringValue;
            else if (values[i].parameterID == 1)
                fail = values[i].intValue != 0;
        }
    }

    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t, if_rev_t* actualRev) override
    {
        if (actualRev)
            *actualRev = 0;
        if (ifName && std::strcmp(ifName, XTV::v0::ParameterInterface::IFNAME()) == 0)
            return &debugged;
        if (!ifName || (std::strcmp(ifName, IFNAME()) != 0 && std::strcmp(ifName, CAInterface::IFNAME()) != 0))
            return nullptr;
        return this;
    }

    QEDIReturn_t RegisterSimulation(CAInterface* simulation) override
    {
        bool components = simulation && simulation->ObtainInterface("kq.ComponentRegistry", 0, nullptr);
        std::printf("plugin %s: %s (component registry %s)\n", name.c_str(), message.c_str(),
                    components ? "found" : "missing");
        std::fflush(stdout);
        return fail ? QEDI_STATUS_GeneralError : QEDI_STATUS_OK;
    }

    void Release() override
    {
        std::printf("plugin %s: released\n", name.c_str());
        std::fflush(stdout);
        delete this;
    }

    const char* GetName() const override { return name.c_str(); }

    std::string name;
    std::string message;
    bool fail = false;

private:
    Parameters debugged;
};

CAInterface* Parameters::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return instance.ObtainInterface(ifName, minRev, actualRev);
}

QEDIReturn_t Parameters::GetParameterValues(uint32_t count, uint32_t* read, QEDIParameterValue_t* values)
{
    for (*read = 0; *read < count; ++*read) {
        QEDIParameterValue_t& value = values[*read];
        if (value.parameterID == 0)
            copyQEDIText(value.stringValue, instance.message.c_str());
        else if (value.parameterID == 1)
            value.intValue = instance.fail;
        else
            return QEDI_STATUS_IllegalArgument;
    }
    return QEDI_STATUS_OK;
}

rt_test::TestPluginFactory<Instance, 2> factory(parameters);

} // namespace

// Built into the test platform, the same plug-in is a built-in one under
// another entry name.
#ifndef RT_PLUGIN_ENTRY
#define RT_PLUGIN_ENTRY GetCAInterface
#endif

extern "C" __attribute__((visibility("default"))) CAInterface* RT_PLUGIN_ENTRY()
{
    if (const char* release = std::getenv("RT_PLUGIN_HOLD")) {
        std::printf("plugin: held\n");
        std::fflush(stdout);
        for (int waited = 0; waited < 3000 && access(release, F_OK) != 0; ++waited)
            usleep(10000);
    }
    return &factory;
}

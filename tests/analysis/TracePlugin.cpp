// A trace plug-in built on its own, as users build theirs: it finds the core
// among the simulation's trace components and writes every instruction
// ("I pc opcode size") and data access ("D R|W address size value") of it,
// in the order they happen, to the file its parameter "file" names. Without
// a file it only counts the instructions and prints the count at the end.
// With "throw_after" it throws from the core's thread at that instruction, as
// a faulty plug-in would.
#include "Framework/Core/eslapi/PluginInterface.h"
#include "Framework/Runtime/tests/TestPluginFactory.h"
#include "Framework/Runtime/tests/TestTracePlugin.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using namespace eslapi;

const QEDIParameterInfo_t parameters[2] = {
    {0, "file", QEDI_PARAM_STRING, "where the trace goes", 0, 0, 0, 0, ""},
    {1, "throw_after", QEDI_PARAM_INT, "instructions before the plug-in throws (0: never)", 0, 0, 0xFFFFFFFF, 0, ""}};

using rt_test::traceField;

class Instance : public rt_test::TestTracePluginInstance
{
public:
    Instance(const char* name, uint32_t count, const QEDIParameterValue_t* values) : TestTracePluginInstance(name)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (values[i].parameterID == 0)
                path = values[i].stringValue;
            else if (values[i].parameterID == 1)
                throwAfter = uint64_t(values[i].intValue);
    }
    ~Instance() override
    {
        if (out)
            std::fclose(out);
    }

    QEDIReturn_t RegisterSimulation(CAInterface* simulation) override
    {
        auto* system = static_cast<XTV::v1::SystemTraceInterface*>(
            simulation->ObtainInterface(XTV::v1::SystemTraceInterface::IFNAME(), 0, nullptr));
        if (!path.empty())
            out = std::fopen(path.c_str(), "w");
        if (!system || (!path.empty() && !out))
            return QEDI_STATUS_GeneralError;
        for (uint32_t i = 0; i < system->GetNumOfTraceComponents(); ++i) {
            std::string component = system->GetComponentTracePath(i);
            if (component.size() < 10 || component.compare(component.size() - 10, 10, ".zorvgx9ct") != 0)
                continue;
            XTV::v1::ComponentTraceInterface* trace = system->GetComponentTrace(i);
            bool subscribed = rt_test::subscribeTrace(trace, "INST", &Instance::instruction, this) &&
                              (!out || rt_test::subscribeTrace(trace, "DATA_ACCESS", &Instance::access, this));
            return subscribed ? QEDI_STATUS_OK : QEDI_STATUS_GeneralError;
        }
        return QEDI_STATUS_GeneralError;
    }

    void Release() override
    {
        if (!out)
            std::printf("%s: %llu instructions\n", name.c_str(), (unsigned long long)count);
        delete this;
    }

private:
    static void instruction(void* user, const XTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        Instance* self = static_cast<Instance*>(user);
        if (++self->count == self->throwAfter)
            throw std::runtime_error("the trace plug-in gave up");
        if (!self->out)
            return;
        std::fprintf(self->out, "I %08llx %08llx %llu\n",
                     (unsigned long long)traceField(record, eventClass, "PC"),
                     (unsigned long long)traceField(record, eventClass, "OPCODE"),
                     (unsigned long long)traceField(record, eventClass, "SIZE"));
    }

    static void access(void* user, const XTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        if (!static_cast<Instance*>(user)->out)
            return;
        std::fprintf(static_cast<Instance*>(user)->out, "D %c %08llx %llu %08llx\n",
                     traceField(record, eventClass, "RW") ? 'W' : 'R',
                     (unsigned long long)traceField(record, eventClass, "ADDR"),
                     (unsigned long long)traceField(record, eventClass, "SIZE"),
                     (unsigned long long)traceField(record, eventClass, "VALUE"));
    }

    std::string path;
    std::FILE* out = nullptr;
    uint64_t count = 0;
    uint64_t throwAfter = 0;
};

rt_test::TestPluginFactory<Instance, 2> factory(parameters);

} // namespace

extern "C" __attribute__((visibility("default"))) CAInterface* GetCAInterface()
{
    return &factory;
}

// A trace plug-in built on its own, as users build theirs: it finds the core
// among the simulation's trace components and writes every instruction
// ("I pc opcode size") and data access ("D R|W address size value") of it,
// in the order they happen, to the file its parameter "file" names. Without
// a file it only counts the instructions and prints the count at the end.
#include "Framework/Core/eslapi/PluginInterface.h"
#include "Framework/Runtime/tests/TestPluginFactory.h"
#include "Framework/Core/eslapi/XTVTrace.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace eslapi;

const QEDIParameterInfo_t parameters[1] = {
    {0, "file", QEDI_PARAM_STRING, "where the trace goes", 0, 0, 0, 0, ""}};

uint64_t field(const uint8_t* record, const XTV::v1::EventClass* eventClass, const char* name)
{
    int32_t position = eventClass->GetFieldIndex(name);
    uint64_t value = 0;
    std::memcpy(&value, record + eventClass->GetFieldOffset(uint32_t(position)),
                eventClass->GetField(uint32_t(position))->GetSize());
    return value;
}

class Instance : public XTV::v0::PluginInstance
{
public:
    Instance(const char* name, uint32_t count, const QEDIParameterValue_t* values) : name(name)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (values[i].parameterID == 0)
                path = values[i].stringValue;
    }
    ~Instance() override
    {
        if (out)
            std::fclose(out);
    }

    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t, if_rev_t* actualRev) override
    {
        if (std::strcmp(ifName, IFNAME()) != 0 && std::strcmp(ifName, CAInterface::IFNAME()) != 0)
            return nullptr;
        if (actualRev)
            *actualRev = 0;
        return this;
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
            bool subscribed = subscribe(trace, "INST", &Instance::instruction) &&
                              (!out || subscribe(trace, "DATA_ACCESS", &Instance::access));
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
    const char* GetName() const override { return name.c_str(); }

private:
    bool subscribe(XTV::v1::ComponentTraceInterface* trace, const char* sourceName, XTV::v1::EventCallback callback)
    {
        XTV::v1::TraceSource* source = trace->GetTraceSource(sourceName);
        if (!source)
            return false;
        XTV::v1::EventClass* eventClass = source->CreateEventClass((1u << source->GetNumFields()) - 1);
        return eventClass && eventClass->RegisterCallback(callback, this) == 0;
    }

    static void instruction(void* user, const XTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        Instance* self = static_cast<Instance*>(user);
        ++self->count;
        if (!self->out)
            return;
        std::fprintf(self->out, "I %08llx %08llx %llu\n",
                     (unsigned long long)field(record, eventClass, "PC"),
                     (unsigned long long)field(record, eventClass, "OPCODE"),
                     (unsigned long long)field(record, eventClass, "SIZE"));
    }

    static void access(void* user, const XTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        if (!static_cast<Instance*>(user)->out)
            return;
        std::fprintf(static_cast<Instance*>(user)->out, "D %c %08llx %llu %08llx\n",
                     field(record, eventClass, "RW") ? 'W' : 'R', (unsigned long long)field(record, eventClass, "ADDR"),
                     (unsigned long long)field(record, eventClass, "SIZE"),
                     (unsigned long long)field(record, eventClass, "VALUE"));
    }

    std::string name;
    std::string path;
    std::FILE* out = nullptr;
    uint64_t count = 0;
};

rt_test::TestPluginFactory<Instance, 1> factory(parameters);

} // namespace

extern "C" __attribute__((visibility("default"))) CAInterface* GetCAInterface()
{
    return &factory;
}

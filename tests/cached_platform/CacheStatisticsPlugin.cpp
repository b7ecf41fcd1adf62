// A trace plug-in that counts the hits and misses of the cached platform's
// cache per phase of the firmware: a phase begins when the core writes its
// number (not 0) to the address of the parameter "mark_address" and ends when
// the core writes 0 there; the plug-in then prints
// "phase N: read hits R, read misses M, write hits W, write misses X".
// Where the cache traces its global monitor, the plug-in also prints each of
// its events as "global monitor: master M Exclusive|Open 0xPADDR NS|S SIZE".
#include "Framework/Core/eslapi/PluginInterface.h"
#include "Framework/Runtime/tests/TestPluginFactory.h"
#include "Framework/Runtime/tests/TestTracePlugin.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace eslapi;

const QEDIParameterInfo_t parameters[1] = {
    {0, "mark_address", QEDI_PARAM_INT, "where the firmware writes the number of its phase", 0, 0, 0xFFFFFFFF,
     0x40005004, ""}};

enum Count
{
    ReadHits,
    ReadMisses,
    WriteHits,
    WriteMisses,
    Counts
};

using rt_test::traceField;

const char* const counted[Counts] = {"CACHE_READ_HIT", "CACHE_READ_MISS", "CACHE_WRITE_HIT", "CACHE_WRITE_MISS"};

bool endsWith(const std::string& text, const char* end)
{
    const size_t length = std::strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

class Instance;

// One counter, with the instance it counts for.
struct Counter
{
    Instance* instance;
    Count count;
};

class Instance : public rt_test::TestTracePluginInstance
{
public:
    Instance(const char* name, uint32_t count, const QEDIParameterValue_t* values) : TestTracePluginInstance(name)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (values[i].parameterID == 0)
                markAddress = static_cast<uint64_t>(values[i].intValue);
        for (int i = 0; i < Counts; ++i)
            counters[i] = {this, Count(i)};
    }

    QEDIReturn_t RegisterSimulation(CAInterface* simulation) override
    {
        auto* system = static_cast<XTV::v1::SystemTraceInterface*>(
            simulation->ObtainInterface(XTV::v1::SystemTraceInterface::IFNAME(), 0, nullptr));
        if (!system)
            return QEDI_STATUS_GeneralError;
        bool core = false;
        bool cache = false;
        for (uint32_t i = 0; i < system->GetNumOfTraceComponents(); ++i) {
            const std::string path = system->GetComponentTracePath(i);
            XTV::v1::ComponentTraceInterface* trace = system->GetComponentTrace(i);
            if (endsWith(path, ".core")) {
                core = rt_test::subscribeTrace(trace, "DATA_ACCESS", &Instance::access, this);
            } else if (endsWith(path, ".cache")) {
                cache = true;
                for (Counter& counter : counters)
                    cache = cache && rt_test::subscribeTrace(trace, counted[counter.count], &Instance::event, &counter);
                rt_test::subscribeTrace(trace, "GLOBAL_MONITOR", &Instance::monitor, this);
            }
        }
        return core && cache ? QEDI_STATUS_OK : QEDI_STATUS_GeneralError;
    }

    void Release() override { delete this; }

private:
    static void event(void* user, const XTV::v1::EventClass*, const uint8_t*)
    {
        Counter* counter = static_cast<Counter*>(user);
        ++counter->instance->counts[counter->count];
    }

    static void monitor(void*, const XTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        std::printf("global monitor: master %llu %s 0x%llx %s %llu\n",
                    (unsigned long long)traceField(record, eventClass, "MASTER_ID"),
                    traceField(record, eventClass, "STATE") ? "Exclusive" : "Open",
                    (unsigned long long)traceField(record, eventClass, "PADDR"),
                    traceField(record, eventClass, "NS") ? "NS" : "S",
                    (unsigned long long)traceField(record, eventClass, "SIZE"));
        std::fflush(stdout);
    }

    static void access(void* user, const XTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        Instance* self = static_cast<Instance*>(user);
        if (!traceField(record, eventClass, "RW") || traceField(record, eventClass, "ADDR") != self->markAddress)
            return;
        const uint64_t value = traceField(record, eventClass, "VALUE");
        if (value != 0) {
            self->phase = value;
            std::memset(self->counts, 0, sizeof self->counts);
            return;
        }
        std::printf("phase %llu: read hits %llu, read misses %llu, write hits %llu, write misses %llu\n",
                    (unsigned long long)self->phase, (unsigned long long)self->counts[ReadHits],
                    (unsigned long long)self->counts[ReadMisses], (unsigned long long)self->counts[WriteHits],
                    (unsigned long long)self->counts[WriteMisses]);
        std::fflush(stdout);
    }

    uint64_t markAddress = 0x40005004;
    uint64_t phase = 0;
    uint64_t counts[Counts] = {};
    Counter counters[Counts];
};

rt_test::TestPluginFactory<Instance, 1> factory(parameters);

} // namespace

extern "C" __attribute__((visibility("default"))) CAInterface* GetCAInterface()
{
    return &factory;
}

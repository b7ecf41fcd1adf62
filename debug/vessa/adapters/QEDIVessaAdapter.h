// Presents a component's debug view and trace sources through its Vessa
// instance: register groups, registers and parameters as resources, memory
// spaces as memory spaces, trace sources as event sources, and the target
// description as instance properties. A processor's view also brings its
// program breakpoints (code breakpoints) and, when it offers
// "kq.ProcessorStepInterface", steps of instructions and cycles with its
// step counters.
#pragma once

#include "Framework/Core/eslapi/QEDITypes.h"
#include "debug/vessa/services/VessaInstanceEvent.h"
#include "debug/vessa/services/VessaInstanceMemory.h"
#include "debug/vessa/services/VessaInstanceResource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace eslapi {
class CAInterface;
class QEDI;
} // namespace eslapi

namespace XTV {
namespace v1 {
class ComponentTraceInterface;
class EventClass;
class TraceSource;
} // namespace v1
} // namespace XTV

namespace vessa {
namespace r0master {
class VessaInstance;
class VessaInstanceOwnTime;
}
} // namespace vessa

namespace vessa {
namespace r0master {
struct BreakpointInfo;
}
} // namespace vessa

namespace kq {

class ProcessorStepInterface;
class TraceSourceSubscription;

namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}

// Reads a whole QEDI list `chunk` records per call until a call answers
// fewer: the operation takes (start, count, records, actual count) and
// answers a QEDI status.
template <class Record, class Read>
std::vector<Record> readQEDIList(Read read, uint32_t chunk)
{
    std::vector<Record> records;
    uint32_t start = 0;
    for (;;) {
        records.resize(start + chunk);
        uint32_t actual = 0;
        const eslapi::QEDIReturn_t status = read(start, chunk, &records[start], &actual);
        // A peer claiming more than it was asked for filled no more than that.
        start += std::min(actual, chunk);
        if (actual < chunk || status != eslapi::QEDI_STATUS_OK)
            break;
    }
    records.resize(start);
    return records;
}

// One stream of a trace source: every trace record of its event class becomes
// one event.
class XTVEventStream : public vessa::r0master::EventStream
{
public:
    XTVEventStream(XTV::v1::EventClass* eventClass, v1_scheduler::SchedulerInterfaceForComponents* scheduler)
        : eventClass(eventClass), scheduler(scheduler)
    {
    }

    int32_t enable() override;
    int32_t disable() override;
    // A trace source's events are filtered by its event class, not by ranges.
    int32_t setTraceRanges(const std::string& aspect, const std::vector<uint64_t>& ranges) override;

    static void onTraceEvent(void* stream, const XTV::v1::EventClass* eventClass, const uint8_t* record);

private:
    XTV::v1::EventClass* eventClass;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler;
};

class QEDIVessaAdapter
{
public:
    // The description, when given, is copied. Nothing is presented before fill().
    QEDIVessaAdapter(vessa::r0master::VessaInstance* instance, eslapi::CAInterface* component,
                     v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                     const eslapi::QEDITargetInfo_t* description);
    ~QEDIVessaAdapter();
    QEDIVessaAdapter(const QEDIVessaAdapter&) = delete;
    QEDIVessaAdapter& operator=(const QEDIVessaAdapter&) = delete;

    // Presents the component through the instance; once.
    void fill();
    // Fills the adapter, then calls then, on the instance's thread before the
    // first request that a client sends to the instance: hundreds of
    // components that nobody asks about cost a run almost nothing. An owner
    // that deletes the adapter before the instance calls stopFillingOnFirstUse.
    void fillOnFirstUse(std::function<void()> then);
    void stopFillingOnFirstUse();

    void addTraceSource(XTV::v1::TraceSource* source);

    int32_t readRegister(const vessa::r0master::ResourceInfo& resource, vessa::r0master::ResourceReadResult& result);
    int32_t readEmptyRegister(const vessa::r0master::ResourceInfo& resource,
                              vessa::r0master::ResourceReadResult& result);
    int32_t readWideRegister(const vessa::r0master::ResourceInfo& resource,
                             vessa::r0master::ResourceReadResult& result);
    int32_t readStringRegister(const vessa::r0master::ResourceInfo& resource,
                               vessa::r0master::ResourceReadResult& result);
    int32_t writeRegister(const vessa::r0master::ResourceInfo& resource,
                          const vessa::r0master::ResourceWriteValue& value);
    int32_t writeStringRegister(const vessa::r0master::ResourceInfo& resource,
                                const vessa::r0master::ResourceWriteValue& value);
    int32_t readParameter(const vessa::r0master::ResourceInfo& resource, vessa::r0master::ResourceReadResult& result);
    int32_t readStringParameter(const vessa::r0master::ResourceInfo& resource,
                                vessa::r0master::ResourceReadResult& result);
    int32_t writeParameter(const vessa::r0master::ResourceInfo& resource,
                           const vessa::r0master::ResourceWriteValue& value);
    int32_t writeStringParameter(const vessa::r0master::ResourceInfo& resource,
                                 const vessa::r0master::ResourceWriteValue& value);

    int32_t readMemory(const vessa::r0master::MemorySpaceEntry& space, uint64_t address, uint64_t byteWidth,
                       uint64_t count, const vessa::r0master::AttributeMap& attrib,
                       vessa::r0master::MemoryReadResult& result);
    int32_t writeMemory(const vessa::r0master::MemorySpaceEntry& space, uint64_t address, uint64_t byteWidth,
                        uint64_t count, const vessa::r0master::AttributeMap& attrib, const uint64_t* data,
                        vessa::r0master::MemoryWriteResult& result);

    int32_t createEventStream(vessa::r0master::EventStream*& stream, vessa::r0master::EventSourceInfo& source,
                              const std::vector<std::string>& fields);

    int32_t setBreakpoint(vessa::r0master::BreakpointInfo& breakpoint);
    int32_t deleteBreakpoint(const vessa::r0master::BreakpointInfo& breakpoint);

    int32_t setRemainingSteps(uint64_t count, const std::string& unit);
    int32_t getRemainingSteps(uint64_t& count, const std::string& unit);
    int32_t getStepCounterValue(uint64_t& count, const std::string& unit);
    // The processor's own time in ticks, where it stands ahead of simulated
    // time, and the ticks of a second as "simulationTime_get" gives them.
    void getOwnTime(uint64_t& ticks, uint64_t& tickHz);

private:
    void addRegisterResources();
    void addParameterResources();
    void addMemorySpaces();
    void addEventSources();
    void addExecutionControl();
    void setProperties(const eslapi::QEDITargetInfo_t& description);
    int32_t setParameter(const vessa::r0master::ResourceInfo& resource, uint32_t dataType, int64_t intValue,
                         const std::string& text);
    int32_t getParameter(const vessa::r0master::ResourceInfo& resource, uint32_t dataType,
                         eslapi::QEDIParameterValue_t& value);

    eslapi::CAInterface* component;
    std::unique_ptr<eslapi::QEDITargetInfo_t> description;
    bool filled = false;
    eslapi::QEDI* qedi = nullptr;
    XTV::v1::ComponentTraceInterface* trace = nullptr;
    vessa::r0master::VessaInstance* instance;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler;
    std::unordered_map<uint64_t, uint32_t> qediSpaceIds;
    // Vessa breakpoint id to the view's breakpoint id.
    std::unordered_map<uint64_t, uint32_t> qediBreakpoints;
    ProcessorStepInterface* steps = nullptr;
    std::unique_ptr<vessa::r0master::VessaInstanceOwnTime> ownTime;
};

// Publishes through the adapter every trace source that the component's trace
// registry lists from now on, when the adapter streams from that registry.
// The owner cancels the subscription before it deletes the adapter.
void followLateTraceSources(TraceSourceSubscription& subscription, QEDIVessaAdapter& adapter,
                            eslapi::CAInterface* component);

} // namespace kq

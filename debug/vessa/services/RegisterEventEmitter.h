// The object through which a component reports the register read or register
// update events of one event source: the streams clients create on it with
// per-field subscriber counts, and the register breakpoints that concern it.
#pragma once

#include "debug/vessa/services/VessaInstanceBreakpoint.h"
#include "debug/vessa/services/VessaInstanceEvent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vessa {
namespace r0master {

class VessaInstance;

// How many enabled streams of an emitter deliver one field.
struct EventFieldCounter {
    std::string name;
    uint64_t count = 0;
};

class EventEmitterEventStream : public VessaEventStream
{
public:
    // An empty selection means every field of the source.
    EventEmitterEventStream(VessaEventStreamSet* set, const std::vector<std::string>& selectedFields,
                            std::vector<EventFieldCounter>* fieldCounters);
    ~EventEmitterEventStream() override;

    int32_t enable() override;
    int32_t disable() override;

private:
    std::vector<std::string> selectedFields;
    std::vector<EventFieldCounter>* fieldCounters;
};

class RegisterEventEmitter
{
public:
    RegisterEventEmitter();
    ~RegisterEventEmitter();
    RegisterEventEmitter(const RegisterEventEmitter&) = delete;
    RegisterEventEmitter& operator=(const RegisterEventEmitter&) = delete;

    void setInstance(VessaInstance* owner, VessaInstanceBreakpoint* breakpointAddOn);
    void setEventSourceId(uint64_t id) { evSrcId = id; }
    uint64_t getEventSourceId() const { return evSrcId; }
    // The stream-create delegate of the emitter's event source.
    EventStreamCreateDelegate streamFactory();

    void addBreakpoint(const BreakpointInfo& breakpoint);
    void removeBreakpoint(uint64_t bptId);
    const std::vector<BreakpointInfo>& getBreakpoints() const { return breakpoints; }
    const std::vector<EventFieldCounter>& getFieldCounters() const { return fieldCounters; }

    // Reports an access to a register: a read event carries the value read,
    // an update event the values before and after. A non-debug access hits
    // the register breakpoints of the register.
    void emitRead(uint64_t rscId, bool debug, const std::vector<uint64_t>& value);
    void emitUpdate(uint64_t rscId, bool debug, const std::vector<uint64_t>& oldValue,
                    const std::vector<uint64_t>& newValue);

private:
    uint64_t eventTime();
    void hitBreakpoints(uint64_t rscId, uint64_t time, const char* accessRw, const std::vector<uint64_t>& data);

    VessaInstance* instance = nullptr;
    VessaInstanceBreakpoint* breakpointAddOn = nullptr;
    uint64_t evSrcId = ~uint64_t(0);
    std::vector<BreakpointInfo> breakpoints;
    std::vector<EventFieldCounter> fieldCounters;
    VessaEventStreamSet streams;
};

} // namespace r0master
} // namespace vessa

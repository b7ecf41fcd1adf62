#include "debug/vessa/services/RegisterEventEmitter.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"

#include <algorithm>

namespace vessa {
namespace r0master {

EventEmitterEventStream::EventEmitterEventStream(VessaEventStreamSet* set,
                                                 const std::vector<std::string>& selectedFields,
                                                 std::vector<EventFieldCounter>* fieldCounters)
    : VessaEventStream(set), selectedFields(selectedFields), fieldCounters(fieldCounters)
{
}

EventEmitterEventStream::~EventEmitterEventStream()
{
    disable();
}

int32_t EventEmitterEventStream::enable()
{
    if (enabled)
        return VessaEventStream::enable();
    if (selectedFields.empty()) {
        for (EventFieldCounter& field : *fieldCounters)
            ++field.count;
    } else {
        std::vector<EventFieldCounter*> counted;
        for (const std::string& name : selectedFields) {
            auto field = std::find_if(fieldCounters->begin(), fieldCounters->end(),
                                      [&](const EventFieldCounter& f) { return f.name == name; });
            if (field == fieldCounters->end()) {
                for (EventFieldCounter* undo : counted)
                    --undo->count;
                return E_error_enabling_event_stream;
            }
            ++field->count;
            counted.push_back(&*field);
        }
    }
    return VessaEventStream::enable();
}

int32_t EventEmitterEventStream::disable()
{
    if (enabled) {
        if (selectedFields.empty()) {
            for (EventFieldCounter& field : *fieldCounters)
                --field.count;
        } else {
            for (const std::string& name : selectedFields) {
                auto field = std::find_if(fieldCounters->begin(), fieldCounters->end(),
                                          [&](const EventFieldCounter& f) { return f.name == name; });
                if (field == fieldCounters->end())
                    break;
                --field->count;
            }
        }
    }
    return VessaEventStream::disable();
}

RegisterEventEmitter::RegisterEventEmitter() = default;

RegisterEventEmitter::~RegisterEventEmitter()
{
    for (const EventStreamRef& stream : streams.all())
        stream->disable();
}

void RegisterEventEmitter::setInstance(VessaInstance* owner, VessaInstanceBreakpoint* addOn)
{
    instance = owner;
    breakpointAddOn = addOn;
}

EventStreamCreateDelegate RegisterEventEmitter::streamFactory()
{
    return [this](EventStream*& stream, EventSourceInfo& source, const std::vector<std::string>& fields) -> int32_t {
        if (fieldCounters.empty())
            for (const EventSourceFieldInfo& field : source.fields)
                fieldCounters.push_back({field.name, 0});
        stream = new EventEmitterEventStream(&streams, fields, &fieldCounters);
        return E_ok;
    };
}

void RegisterEventEmitter::addBreakpoint(const BreakpointInfo& breakpoint)
{
    if (breakpoint.rscId == ~uint64_t(0))
        throw VessaInternalError("Tried to set a register breakpoint with an invalid rscId");
    if (!breakpoint.rwMode.empty() && breakpoint.rwMode != "r" && breakpoint.rwMode != "w" &&
        breakpoint.rwMode != "rw")
        throw VessaInternalError("Invalid register breakpoint");
    breakpoints.push_back(breakpoint);
}

void RegisterEventEmitter::removeBreakpoint(uint64_t bptId)
{
    auto found = std::find_if(breakpoints.begin(), breakpoints.end(),
                              [&](const BreakpointInfo& breakpoint) { return breakpoint.bptId == bptId; });
    if (found != breakpoints.end())
        breakpoints.erase(found);
}

namespace {
// A value of one word travels as a number, a wider one as its words.
void addValueField(VessaEventStreamSet& streams, const char* name, const std::vector<uint64_t>& value)
{
    if (value.size() == 1)
        streams.addField(name, value[0]);
    else
        streams.addField(name, value);
}
} // namespace

uint64_t RegisterEventEmitter::eventTime()
{
    uint64_t ticks = 0;
    uint64_t tickHz = 0;
    bool running = false;
    try {
        if (instance->getNonThrowingSender().simulationTime_get(&ticks, &tickHz, &running) == E_ok)
            return ticks;
    } catch (const VessaErrorException&) {
    }
    return ~uint64_t(0);
}

void RegisterEventEmitter::hitBreakpoints(uint64_t rscId, uint64_t time, const char* accessRw,
                                          const std::vector<uint64_t>& data)
{
    if (!breakpointAddOn)
        return;
    // The hit may delete breakpoints through its action; walk a copy.
    const std::vector<BreakpointInfo> listed = breakpoints;
    for (const BreakpointInfo& breakpoint : listed)
        if (breakpoint.rscId == rscId && breakpointAddOn->getBreakpointInfo(breakpoint.bptId))
            breakpointAddOn->notifyBreakpointHitRegister(breakpoint.bptId, time, noPc, noPc, accessRw, data);
}

void RegisterEventEmitter::emitRead(uint64_t rscId, bool debug, const std::vector<uint64_t>& value)
{
    const bool wanted = !streams.empty();
    const bool hits = !debug && !breakpoints.empty();
    if (!wanted && !hits)
        return;
    const uint64_t time = eventTime();
    if (wanted) {
        streams.beginCallbacks(time, noPc);
        streams.addField("REGISTER", rscId);
        streams.addField("DEBUG", debug);
        addValueField(streams, "VALUE", value);
        streams.sendCallbacks();
    }
    if (hits)
        hitBreakpoints(rscId, time, "r", value);
}

void RegisterEventEmitter::emitUpdate(uint64_t rscId, bool debug, const std::vector<uint64_t>& oldValue,
                                      const std::vector<uint64_t>& newValue)
{
    const bool wanted = !streams.empty();
    const bool hits = !debug && !breakpoints.empty();
    if (!wanted && !hits)
        return;
    const uint64_t time = eventTime();
    if (wanted) {
        streams.beginCallbacks(time, noPc);
        streams.addField("REGISTER", rscId);
        streams.addField("DEBUG", debug);
        addValueField(streams, "OLD_VALUE", oldValue);
        addValueField(streams, "NEW_VALUE", newValue);
        streams.sendCallbacks();
    }
    if (hits)
        hitBreakpoints(rscId, time, "w", newValue);
}

} // namespace r0master
} // namespace vessa

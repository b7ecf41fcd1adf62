#include "debug/vessa/services/VessaInstanceSimulationTime.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"

namespace vessa {
namespace r0master {

namespace {

std::string timeInfo(const std::string& descr, const std::string& retval)
{
    return "{descr:'" + descr +
           "',args:{instId:{descr:'Opaque number uniquely identifying the target instance, typically "
           "\\'framework.SimulationEngine\\'.',type:'NumberU64'}},errors:[],retval:{" + retval + "}}";
}

} // namespace

VessaInstanceSimulationTime::VessaInstanceSimulationTime(VessaInstance* owner, VessaInstanceEvent* events)
    : runDelegate([] { return int32_t(E_not_implemented); }), stopDelegate([] { return int32_t(E_not_implemented); }),
      getDelegate([](uint64_t&, uint64_t&, bool&) { return int32_t(E_not_implemented); })
{
    if (owner)
        attachTo(owner);
    if (events)
        setEventHandler(events);
}

VessaInstanceSimulationTime::~VessaInstanceSimulationTime()
{
    if (timeEventStreams)
        for (const EventStreamRef& stream : timeEventStreams->all())
            stream->disable();
}

void VessaInstanceSimulationTime::attachTo(VessaInstance* owner)
{
    if (instance)
        throw VessaInternalError("SimulationTime add-on already attached to VessaInstance");
    instance = owner;
    VessaFunctionDecoder& decoder = instance->getDecoder();
    const char* const none = "descr:'Function has no return value.',type:'Null'";
    decoder.registerFunction(this, "simulationTime_run", &VessaInstanceSimulationTime::simulationTime_run,
                             timeInfo("Requests to resume the progress of simulation time soon. If simulation time is "
                                      "already running, this function is silently ignored.",
                                      none),
                             "VessaInstanceSimulationTime");
    decoder.registerFunction(this, "simulationTime_stop", &VessaInstanceSimulationTime::simulationTime_stop,
                             timeInfo("Requests to stop the progress of simulation time soon. If simulation time is "
                                      "already stopped, this function is silently ignored.",
                                      none),
                             "VessaInstanceSimulationTime");
    decoder.registerFunction(this, "simulationTime_get", &VessaInstanceSimulationTime::simulationTime_get,
                             timeInfo("Gets the current simulation time in ticks and the run/stop state.",
                                      "descr:'Object containing the current simulation time in ticks, the tick "
                                      "resolution, and the run/stop state.',type:'SimulationTimeObject'"),
                             "VessaInstanceSimulationTime");
}

void VessaInstanceSimulationTime::setEventHandler(VessaInstanceEvent* events)
{
    if (timeEventStreams)
        throw VessaInternalError("SimulationTime event handler is already set");
    timeEventStreams.reset(new VessaEventStreamSet);
    EventSourceInfo& source = events->addEventSource("VESSA_SIMULATION_TIME_EVENT");
    source.description = "This event is emitted whenever the simulation time starts or stops progressing.";
    source.addField("TICKS", "uint", 8, "Current simulation time in ticks. One tick is 1/TICK_HZ seconds long.");
    source.addField("TICK_HZ", "uint", 8, "Time resolution of the TICKS value in Hz.");
    source.addField("RUNNING", "bool", 1, "True if the simulation is now running, else False (stopped).");
    source.addField("REASON", "uint", 8,
                    "Reason why simulation time stopped. Optional: Only present when stopped (RUNNING=False).")
        .addEnumElement(UNKNOWN, "UNKNOWN", "")
        .addEnumElement(STOP, "STOP", "")
        .addEnumElement(BREAKPOINT, "BREAKPOINT", "")
        .addEnumElement(EVENT_COUNTER_OVERFLOW, "EVENT_COUNTER_OVERFLOW", "");
    source.addField("INST_ID", "uint", 8, "The instance id which originally caused the simulation time event. Optional.");
    source.createDelegate = streamsOnSet(timeEventStreams.get());
}

int32_t VessaInstanceSimulationTime::notifySimulationTimeChange(int32_t reason)
{
    if (!timeEventStreams)
        throw VessaInternalError("Event handler not set on SimulationTime add-on");
    if (timeEventStreams->empty())
        return E_ok;
    uint64_t ticks = 0, tickHz = 0;
    bool running = false;
    getDelegate(ticks, tickHz, running);
    timeEventStreams->beginCallbacks(ticks, noPc);
    timeEventStreams->addField("TICKS", ticks);
    timeEventStreams->addField("TICK_HZ", tickHz);
    timeEventStreams->addField("RUNNING", running);
    if (!running && reason != 0)
        timeEventStreams->addField("REASON", reason < 0 ? VessaValue::fromS64(reason) : VessaValue(uint64_t(reason)));
    return timeEventStreams->sendCallbacks();
}

void VessaInstanceSimulationTime::simulationTime_run(VessaReceivedRequest& request)
{
    const int32_t code = runDelegate();
    if (code != E_ok)
        request.sendError(instance->getOutgoingInterface(), code, "Failed to run simulation time");
    else
        request.sendResult(instance->getOutgoingInterface(), VessaValue());
}

void VessaInstanceSimulationTime::simulationTime_stop(VessaReceivedRequest& request)
{
    const int32_t code = stopDelegate();
    if (code != E_ok)
        request.sendError(instance->getOutgoingInterface(), code, "Failed to stop simulation time");
    else
        request.sendResult(instance->getOutgoingInterface(), VessaValue());
}

void VessaInstanceSimulationTime::simulationTime_get(VessaReceivedRequest& request)
{
    uint64_t ticks = ~uint64_t(0), tickHz = ~uint64_t(0);
    bool running = false;
    const int32_t code = getDelegate(ticks, tickHz, running);
    if (code != E_ok) {
        request.sendError(instance->getOutgoingInterface(), code, "Failed to get simulation time");
        return;
    }
    VessaU64JsonWriter& result = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = result.openObject();
        object.writeMember("ticks", VessaValue(ticks));
        object.writeMember("tickHz", VessaValue(tickHz));
        object.writeMember("running", VessaValue(running));
    }
    request.sendResponse(instance->getOutgoingInterface());
}

} // namespace r0master
} // namespace vessa

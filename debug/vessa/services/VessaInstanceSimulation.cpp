#include "debug/vessa/services/VessaInstanceSimulation.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaText.h"

#include <algorithm>

namespace vessa {
namespace r0master {

namespace {

const VessaU64JsonEncodedKey prefixKey("prefix");
const VessaU64JsonEncodedKey dataKey("data");
const VessaU64JsonEncodedKey nameKey("name");
const VessaU64JsonEncodedKey valueKey("value");
const VessaU64JsonEncodedKey allowPartialResetKey("allowPartialReset");

struct Phase {
    const char* name;
    const char* description;
};

const Phase phases[VessaInstanceSimulation::phaseCount] = {
    {"VESSA_SIM_PHASE_INITIAL_PLUGIN_LOADING_COMPLETE",
     "Called just after all plugins have been loaded on simulator start up. This is the first place where plugins can "
     "discover the presence of other plugin instances. Not that plugins can be loaded and unloaded dynamically any "
     "time later. This callback is only called once after initial plugin loaded completed."},
    {"VESSA_SIM_PHASE_INSTANTIATE_ENTER",
     "Called before VESSA_SIM_PHASE_INSTANTIATE. No component instances are created yet at this time."},
    {"VESSA_SIM_PHASE_INSTANTIATE",
     "Called as part of the system instantiation phase. This is where are component instances are created. Other "
     "components may or may not have been instantiated during this phase. Plugins can use this step to emulate "
     "instantiating themselves at the same point in time as components."},
    {"VESSA_SIM_PHASE_INSTANTIATE_LEAVE",
     "Called just after VESSA_SIM_PHASE_INSTANTIATE. Called just after all components instances have been "
     "instantiated. All component instances are usually connected, but they are not yet initialized."},
    {"VESSA_SIM_PHASE_INIT_ENTER",
     "Called just before VESSA_SIM_PHASE_INIT. Called before init() of all components. Connections to other "
     "components are already established, but other components are not yet initialized."},
    {"VESSA_SIM_PHASE_INIT",
     "Called as part of the init() phase of the initialization of all components. A component would typically "
     "initialize itself here. Other components may or may not be initialized yet (in the sense of init())."},
    {"VESSA_SIM_PHASE_INIT_LEAVE",
     "Called just after VESSA_SIM_PHASE_INIT. Called after init() of all components. Other components are already "
     "initialized (in the sense of init()). This is the earliest point in time where all event sources of all "
     "components can be discovered."},
    {"VESSA_SIM_PHASE_BEFORE_END_OF_ELABORATION",
     "Called just after VESSA_SIM_PHASE_INIT_LEAVE. In SystemC contexts this is always called in "
     "before_end_of_elaboration(). This is also called in non-SystemC contexts."},
    {"VESSA_SIM_PHASE_END_OF_ELABORATION",
     "Called just after VESSA_SIM_PHASE_BEFORE_END_OF_ELABORATION. In SystemC contexts this is always called in "
     "end_of_elaboration(). This is also called in non-SystemC contexts."},
    {"VESSA_SIM_PHASE_INITIAL_RESET_ENTER", "Called just before VESSA_SIM_INITIAL_PHASE_RESET."},
    {"VESSA_SIM_PHASE_INITIAL_RESET",
     "Called as part of the the very first reset() phase of components. This is just called once after init()."},
    {"VESSA_SIM_PHASE_INITIAL_RESET_LEAVE", "Called just after VESSA_SIM_PHASE_INITIAL_RESET."},
    {"VESSA_SIM_PHASE_START_OF_SIMULATION",
     "Called just after VESSA_SIM_PHASE_INITIAL_RESET_LEAVE. In SystemC contexts this is always called in "
     "start_of_simulation(). This is also called in non-SystemC contexts."},
    {"VESSA_SIM_PHASE_RESET_ENTER", "Called just before VESSA_SIM_PHASE_RESET."},
    {"VESSA_SIM_PHASE_RESET",
     "Called as part of the reset() phase of components. This is called for every simulation reset (not hardware "
     "reset), except for the very first one (see VESSA_SIM_PHASE_INITIAL_RESET for the first invocation of reset() "
     "after init()). To get the semantics of component reset() VESSA_SIM_PHASE_INITIAL_RESET and "
     "VESSA_SIM_PHASE_RESET must be combined."},
    {"VESSA_SIM_PHASE_RESET_LEAVE", "Called just after VESSA_SIM_PHASE_RESET."},
    {"VESSA_SIM_PHASE_END_OF_SIMULATION",
     "Called just before VESSA_SIM_PHASE_TERMINATE_ENTER. In SystemC contexts this is always called in "
     "end_of_simulation(). This is also called in non-SystemC contexts."},
    {"VESSA_SIM_PHASE_TERMINATE_ENTER",
     "Called just before VESSA_SIM_PHASE_TERMINATE. This is the last chance to access components before the "
     "terminate() phase is called on components. This is generally the last chance to access components in a safe "
     "way."},
    {"VESSA_SIM_PHASE_TERMINATE", "Called as part of the terminate() phase of components."},
    {"VESSA_SIM_PHASE_TERMINATE_LEAVE",
     "Called just after VESSA_SIM_PHASE_LEAVE. As components may already have freed their resources it is not safe to "
     "access other components from this callback."},
};

const char* const instIdArg =
    "instId:{descr:'Opaque number uniquely identifying the target instance, typically "
    "\\'framework.SimulationEngine\\'.',type:'NumberU64'}";
const char* const noResult = "descr:'Function has no return value.',type:'Null'";

std::string simulationInfo(const std::string& descr, const std::string& args, const std::string& errors,
                           const std::string& retval)
{
    return "{descr:'" + descr + "',args:{" + instIdArg + args + "},errors:[" + errors + "],retval:{" + retval + "}}";
}

const std::string getParameterInfoText = simulationInfo(
    "Gets the meta information of all instantiation parameters of a not-yet-instantiated simulation. Calling this "
    "function is optional and has no side effects. The ResourceInfo entries have no rscId and no cname; name is "
    "\\'<instance_path>.<parameter_name>\\'.",
    ",prefix:{descr:'Only parameters whose hierarchical name lies within this prefix (complete name parts only). "
    "Missing or empty: all parameters.',type:'String',optional:true}",
    "", "descr:'The instantiation parameters; empty when none match.',type:'ResourceInfo[]'");
const std::string setParameterValuesText = simulationInfo(
    "Sets the instantiation parameter values. They initialize all init-time and run-time parameters during "
    "instantiation; this function does not instantiate.",
    ",data:{descr:'Parameter names and values.',type:'InstantiationParameterValue[]'}",
    "'E_unknown_parameter_name','E_type_mismatch'", noResult);
const std::string instantiateText = simulationInfo(
    "Pre-instantiation clients use this function to instantiate the simulation.", "", "",
    "descr:'The list of errors and warnings that occurred during instantiation.',type:'InstantiationResult'");

} // namespace

void writeInstantiationResult(VessaU64JsonWriter& writer, const InstantiationResult& result)
{
    VessaU64JsonWriter::ObjectWriter object = writer.openObject();
    object.writeMember("success", VessaValue(result.success));
    object.writeMemberName("errors");
    VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
    for (const InstantiationError& error : result.errors) {
        VessaU64JsonWriter::ObjectWriter e = writer.openObject();
        e.writeMember("code", VessaValue::fromString(error.code));
        e.writeMember("message", VessaValue::fromString(error.message));
        if (!error.parameterName.empty())
            e.writeMember("parameterName", VessaValue::fromString(error.parameterName));
        e.writeMember("severity", VessaValue::fromString(error.severity));
        e.close();
        list.countElement();
    }
}

void readInstantiationResult(VessaU64JsonReader& reader, InstantiationResult& result)
{
    VessaU64JsonReader::ObjectReader object = reader.openObject();
    object.readRequiredBool(VessaU64JsonEncodedKey("success"), result.success);
    if (!object.findMember(VessaU64JsonEncodedKey("errors")))
        throw VessaErrorUnknownMember("errors");
    readArrayElements(reader, [&] {
        InstantiationError error;
        VessaU64JsonReader::ObjectReader item = reader.openObject();
        item.readMember(VessaU64JsonEncodedKey("severity"), error.severity);
        item.readMember(VessaU64JsonEncodedKey("code"), error.code);
        item.readMember(VessaU64JsonEncodedKey("message"), error.message);
        item.readOptionalString(VessaU64JsonEncodedKey("parameterName"), error.parameterName);
        result.errors.push_back(error);
    });
}

void readInstantiationParameterValue(VessaU64JsonReader& reader, InstantiationParameterValue& value)
{
    VessaU64JsonReader::ObjectReader object = reader.openObject();
    object.readMember(nameKey, value.name);
    object.readRequiredValue(valueKey, value.value);
}

int32_t instantiationParameterText(const VessaValue& value, std::string& text)
{
    switch (value.getType()) {
    case VessaValue::String:
        text = value.getString();
        return E_ok;
    case VessaValue::Array: {
        std::vector<uint64_t> words;
        if (value.getU64Array(words) != E_ok)
            return E_type_mismatch;
        if (words.size() > 1)
            return E_data_size_error;
        text = std::to_string(words.empty() ? 0 : words[0]);
        return E_ok;
    }
    default:
        return E_type_mismatch;
    }
}

VessaInstanceSimulation::VessaInstanceSimulation(VessaInstance* owner)
    : instantiateDelegate([](InstantiationResult&) { return int32_t(E_not_implemented); }),
      resetDelegate([](uint8_t) { return int32_t(E_not_implemented); }),
      requestShutdownDelegate([](const std::function<void()>&) { return int32_t(E_not_implemented); }),
      getParameterInfoDelegate([](std::vector<ResourceInfo>&) { return int32_t(E_not_implemented); }),
      setParameterValueDelegate([](const InstantiationParameterValue&) { return int32_t(E_not_implemented); }),
      phaseStreams(phaseCount)
{
    if (owner)
        attachTo(owner);
}

VessaInstanceSimulation::~VessaInstanceSimulation()
{
    for (auto& streams : phaseStreams)
        if (streams)
            for (const EventStreamRef& stream : streams->all())
                stream->disable();
}

void VessaInstanceSimulation::attachTo(VessaInstance* owner)
{
    if (!owner)
        throw VessaInternalError("Cannot attach to a nullptr Vessa instance");
    if (instance)
        throw VessaInternalError("VessaInstanceSimulation object already attached to an Vessa instance.");
    instance = owner;
    VessaFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(this, "simulation_getInstantiationParameterInfo",
                             &VessaInstanceSimulation::simulation_getInstantiationParameterInfo, getParameterInfoText,
                             "VessaInstanceSimulation");
    decoder.registerFunction(this, "simulation_setInstantiationParameterValues",
                             &VessaInstanceSimulation::simulation_setInstantiationParameterValues,
                             setParameterValuesText, "VessaInstanceSimulation");
    decoder.registerFunction(this, "simulation_instantiate", &VessaInstanceSimulation::simulation_instantiate,
                             instantiateText, "VessaInstanceSimulation");
    decoder.registerFunction(this, "simulation_requestShutdown", &VessaInstanceSimulation::simulation_requestShutdown,
                             simulationInfo("Requests that the simulation destroys itself cleanly. The shutdown may "
                                            "happen after the response; the response marks no event.",
                                            "", "", noResult),
                             "VessaInstanceSimulation");
    decoder.registerFunction(this, "simulation_waitForInstantiation",
                             &VessaInstanceSimulation::simulation_waitForInstantiation,
                             simulationInfo("This function can be used by clients that connect to a simulation to make "
                                            "sure that the simulation has been instantiated and all components have "
                                            "been initialized. Before instantiation the response is sent only after "
                                            "it; afterwards at once.",
                                            "", "", noResult),
                             "VessaInstanceSimulation");
}

void VessaInstanceSimulation::enterPostInstantiationState()
{
    VessaFunctionDecoder& decoder = instance->getDecoder();
    decoder.unregisterFunction("simulation_getInstantiationParameterInfo");
    decoder.unregisterFunction("simulation_setInstantiationParameterValues");
    decoder.unregisterFunction("simulation_instantiate");
    {
        std::lock_guard<std::mutex> guard(lock);
        parameterInfos.clear();
    }
    decoder.registerFunction(this, "simulation_reset", &VessaInstanceSimulation::simulation_reset,
                             simulationInfo("Resets the simulation to exactly the same state it had after "
                                            "instantiation, see simulation_instantiate(). Simulation time is not "
                                            "resumed afterwards.",
                                            ",allowPartialReset:{descr:'Accept a partial reset where a full one is not "
                                            "supported.',type:'Boolean',optional:true,defval:false}",
                                            "'E_full_reset_not_supported','E_simulation_running'", noResult),
                             "VessaInstanceSimulation");
}

void VessaInstanceSimulation::setEventHandler(VessaInstanceEvent* events)
{
    if (phaseStreams[0])
        throw VessaInternalError("Simulation event handler is already set");
    for (int32_t phase = 0; phase < phaseCount; ++phase) {
        phaseStreams[phase].reset(new VessaEventStreamSet);
        EventSourceInfo& source = events->addEventSource(phases[phase].name);
        source.description = phases[phase].description;
        source.createDelegate = streamsOnSet(phaseStreams[phase].get());
    }
}

void VessaInstanceSimulation::setGetParameterInfoDelegate(const GetParameterInfoDelegate& delegate, bool keepResult)
{
    std::lock_guard<std::mutex> guard(lock);
    getParameterInfoDelegate = delegate;
    parameterInfoCacheMode = keepResult ? 1 : 0;
    parameterInfos.clear();
}

void VessaInstanceSimulation::notifySimPhase(uint64_t time, int32_t phase)
{
    if (phase < 0 || phase >= phaseCount)
        throw VessaInternalError("Invalid simulation phase");
    if (!phaseStreams[phase])
        throw VessaInternalError("VessaInstanceSimulation has not been set up to emit events.");
    if (!phaseStreams[phase]->empty()) {
        phaseStreams[phase]->beginCallbacks(time, noPc);
        phaseStreams[phase]->sendCallbacks();
    }
    std::vector<uint64_t> answered;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (phase == initialResetLeave) {
            instantiated = true;
            answered.swap(pendingWaits);
        } else if (phase == resetLeave && !pendingResets.empty()) {
            answered.push_back(pendingResets.front());
            pendingResets.pop_front();
        }
    }
    for (uint64_t requestId : answered)
        answerLater(requestId);
}

void VessaInstanceSimulation::answerLater(uint64_t requestId)
{
    VessaU64JsonWriter words;
    {
        VessaU64JsonWriter::ResponseWriter response = words.openResponse(requestId >> 32);
        response.setRequestId(requestId);
    }
    instance->getOutgoingInterface()->vessaHandleMessage(words.data());
}

void VessaInstanceSimulation::simulation_getInstantiationParameterInfo(VessaReceivedRequest& request)
{
    std::string prefix;
    request.readOptionalString(prefixKey, prefix);
    VessaU64JsonWriter& writer = request.beginResult();
    {
        std::lock_guard<std::mutex> guard(lock);
        if (parameterInfoCacheMode < 2) {
            parameterInfos.clear();
            getParameterInfoDelegate(parameterInfos);
            if (parameterInfoCacheMode == 1)
                parameterInfoCacheMode = 2;
        }
        {
            VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
            for (const ResourceInfo& parameter : parameterInfos)
                if (isWithinInstancePrefix(parameter.name, prefix)) {
                    writeResourceInfo(writer, parameter);
                    list.countElement();
                }
        }
        if (parameterInfoCacheMode == 0)
            parameterInfos.clear();
    }
    request.sendResponse(instance->getOutgoingInterface());
}

void VessaInstanceSimulation::simulation_setInstantiationParameterValues(VessaReceivedRequest& request)
{
    VessaValue data;
    request.readRequiredValue(dataKey, data);
    if (data.getType() != VessaValue::Array)
        throw VessaErrorTypeMismatch("Expected array.", "data", E_argument_type_mismatch);
    VessaU64JsonReader reader;
    reader.init(data);
    if ((reader.position()[0] >> 60) == 0xA) {
        VessaU64JsonReader::ObjectReader elements = reader.openArray();
        for (uint64_t i = 0; i < elements.count() && reader.hasData(); ++i) {
            InstantiationParameterValue value;
            readInstantiationParameterValue(reader, value);
            setParameterValueDelegate(value);
        }
    } else if ((reader.position()[0] & 0x0FFFFFFFFFFFFFFFull) != 0) {
        throw VessaErrorTypeMismatch("Expected object.", "data", E_argument_type_mismatch);
    }
    request.sendResult(instance->getOutgoingInterface(), VessaValue());
}

void VessaInstanceSimulation::simulation_instantiate(VessaReceivedRequest& request)
{
    InstantiationResult result;
    if (instantiateDelegate(result) != E_ok)
        result.success = false;
    writeInstantiationResult(request.beginResult(), result);
    request.sendResponse(instance->getOutgoingInterface());
    if (result.success)
        enterPostInstantiationState();
}

void VessaInstanceSimulation::simulation_requestShutdown(VessaReceivedRequest& request)
{
    const uint64_t requestId = request.getRequestIdOrZero();
    const bool notification = request.isNotification();
    const int32_t code = requestShutdownDelegate([this, requestId, notification] {
        if (!notification)
            answerLater(requestId);
    });
    if (code != E_ok)
        request.sendError(instance->getOutgoingInterface(), code, "Failed to request shutdown.");
}

void VessaInstanceSimulation::simulation_reset(VessaReceivedRequest& request)
{
    bool allowPartialReset = false;
    request.readOptionalBool(allowPartialResetKey, allowPartialReset);
    // The owner may run the reset on another thread: the answer waits for
    // the end of the reset, which may come before the delegate returns.
    const uint64_t requestId = request.getRequestIdOrZero();
    if (!request.isNotification()) {
        std::lock_guard<std::mutex> guard(lock);
        pendingResets.push_back(requestId);
    }
    const int32_t code = resetDelegate(allowPartialReset ? 1 : 0);
    if (code == E_ok || request.isNotification())
        return;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto pending = std::find(pendingResets.begin(), pendingResets.end(), requestId);
        // A reset that ran meanwhile has answered it.
        if (pending == pendingResets.end())
            return;
        pendingResets.erase(pending);
    }
    request.sendError(instance->getOutgoingInterface(), code, "Failed to reset simulation.");
}

void VessaInstanceSimulation::simulation_waitForInstantiation(VessaReceivedRequest& request)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!instantiated) {
            // A notification waits for nothing and gets no answer.
            if (!request.isNotification())
                pendingWaits.push_back(request.getRequestId());
            return;
        }
    }
    request.sendResult(instance->getOutgoingInterface(), VessaValue());
}

} // namespace r0master
} // namespace vessa

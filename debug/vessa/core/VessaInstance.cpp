#include "debug/vessa/core/VessaInstance.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/services/VessaInstanceEvent.h"

#include <exception>
#include <memory>
#include <vector>

namespace vessa {
namespace r0master {

namespace {

const VessaU64JsonEncodedKey payloadKey("payload");
const VessaU64JsonEncodedKey esIdKey("esId");
const VessaU64JsonEncodedKey fieldsKey("fields");
const VessaU64JsonEncodedKey timeKey("time");
const VessaU64JsonEncodedKey sInstIdKey("sInstId");
const VessaU64JsonEncodedKey syncEcKey("syncEc");

const char* const getPropertiesInfo =
    "{descr:'Gets detailed information about an instance. This information is inherent to the instance and does not "
    "change, for example the type of a component or whether certain features are supported or not.',"
    "args:{instId:{descr:'Opaque number uniquely identifying the instance.',type:'NumberU64'}},"
    "errors:['E_unknown_instance_id'],"
    "retval:{descr:'Object containing all properties and their values. Numeric values can be stored as a number or as "
    "a String in this object.',type:'Map[String]Value'}}";

const char* const pingInfo =
    "{descr:'This function has no effect on the instance. It is intended to be a no-op.',"
    "args:{instId:{descr:'Opaque number uniquely identifying the target instance.',type:'NumberU64'},"
    "payload:{descr:'If present, this value is returned. If not present, Null is returned.',optional:true,"
    "type:'Value'}},"
    "errors:['E_unknown_instance_id'],"
    "retval:{descr:'If \\'payload\\' is present, it is returned, else Null is returned.',type:'Value'}}";

// Whether a RUNNING field says the simulation runs.
bool countsAsTrue(const VessaValue& value)
{
    switch (value.getType()) {
    case VessaValue::Null:
        return false;
    case VessaValue::Boolean:
    case VessaValue::NumberU64:
    case VessaValue::NumberS64:
        return value.getScalar() != 0;
    case VessaValue::NumberDouble:
        return value.toDouble() != 0.0;
    case VessaValue::String: {
        bool error = false;
        const bool parsed = parseBool(value.getString(), error);
        return !error && parsed;
    }
    default: {
        size_t count = 0;
        const uint64_t* words = value.getU64JsonDataForObjectOrArray(count);
        if (count == 0)
            return false;
        const unsigned tag = unsigned(words[0] >> 60);
        if (tag == 0x8)
            return (words[0] & 0x0FFFFFFFFFFFFFFFull) != 0;
        if (tag == 0xA || tag == 0xB)
            return count > 1 && words[1] != 0;
        return count > 1;
    }
    }
}

} // namespace

const char* const shutdownLeaveCallback = "ec_VessaInstance_VESSA_SHUTDOWN_LEAVE";
const char* const registryChangedCallback = "ec_VessaInstanceEvent_VESSA_INSTANCE_REGISTRY_CHANGED";

const char* registryEventOfCallback(const std::string& method)
{
    if (method == shutdownLeaveCallback)
        return "VESSA_SHUTDOWN_LEAVE";
    if (method == registryChangedCallback)
        return "VESSA_INSTANCE_REGISTRY_CHANGED";
    return nullptr;
}

VessaInstance::VessaInstance(VessaConnectionInterface* connection, const std::string& name, uint32_t flags)
    : logger(name), decoder(&logger), issuer(&logger), throwingSender(&issuer, true), nonThrowingSender(&issuer, false),
      defaultSender(&throwingSender)
{
    if (connection)
        setConnection(connection);
    decoder.forwardResponsesTo(&issuer.getPendingRequests());
    decoder.registerFunction(this, "instance_getProperties", &VessaInstance::instance_getProperties, getPropertiesInfo,
                             "VessaInstance");
    decoder.registerFunction(this, "instance_ping", &VessaInstance::instance_ping, pingInfo, "VessaInstance");
    if (outgoing && !name.empty()) {
        const int32_t code = registerInstance(name, flags);
        if (code != E_ok && (flags & throwOnError))
            throw VessaErrorExceptionCString(code, "Failed to register instance.");
    }
    registerEventCallback(
        shutdownLeaveCallback,
        [this](uint64_t, const EventFields&, uint64_t, uint64_t, bool, std::string&) -> int32_t {
            registered = false;
            return E_ok;
        },
        "Internal function to mark instance as unregistered when the system shuts down.", "VessaInstance");
}

VessaInstance::~VessaInstance()
{
    if (registered) {
        try {
            unregisterInstance();
        } catch (const VessaErrorException& error) {
            logger.error("Failed to unregister instance: %s\n", error.what());
        }
    }
    builder.reset();
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (stateChangedStreams) {
        for (const EventStreamRef& stream : stateChangedStreams->all())
            stream->disable();
    }
}

void VessaInstance::setConnection(VessaConnectionInterface* newConnection)
{
    connection = newConnection;
    outgoing = connection->getVessaInterface();
    issuer.setConnection(connection, outgoing);
    decoder.remoteVessaInterface = outgoing;
}

namespace {

// Sends every request before it awaits any answer, and wakes the receiving
// thread once for all of them; each one sent is finished whatever became of
// the others, as its request lives in this frame.
template <typename Send, typename Finish>
void inOneHandOff(size_t count, const Send& send, const Finish& finish)
{
    std::exception_ptr failure;
    size_t sent = 0;
    try {
        impl::VessaPostBatch batch;
        for (; sent < count; ++sent)
            send(sent);
    } catch (...) {
        failure = std::current_exception();
    }
    for (size_t i = 0; i < sent; ++i) {
        try {
            finish(i);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

int32_t VessaInstance::registerInstance(const std::string& name, uint32_t flags)
{
    VessaRequest request(true);
    sendRegistration(request, name, flags);
    const int32_t code = finishRegistration(request, flags);
    if (code == E_ok && !(flags & unregisteredByOwner))
        subscribeToShutdown({this});
    return code;
}

void VessaInstance::sendRegistration(VessaRequest& request, const std::string& name, uint32_t flags)
{
    defaultSender = (flags & throwOnError) ? &throwingSender : &nonThrowingSender;
    logger.setPrefix(name);
    channelId = connection->registerChannel(&decoder);
    uint64_t id = 0;
    std::string registeredName;
    nonThrowingSender.instanceRegistry_registerInstance(request, name, channelId, (flags & uniquify) != 0,
                                                        (flags & marshalRequests) != 0, &id, &registeredName);
}

int32_t VessaInstance::finishRegistration(VessaRequest& request, uint32_t flags)
{
    issuer.awaitResponse(request);
    uint64_t id = 0;
    std::string registeredName;
    // The request holds its message and answer: this only reads the answer.
    const int32_t code =
        nonThrowingSender.instanceRegistry_registerInstance(request, "", channelId, false, false, &id, &registeredName);
    if (code != E_ok) {
        registered = false;
        connection->unregisterChannel(channelId);
        channelId = ~uint64_t(0);
        return code;
    }
    registered = true;
    instanceId = id;
    instanceName = registeredName;
    issuer.setInstanceId(id);
    properties["instName"] = VessaValue::fromString(instanceName);
    properties["instId"] = VessaValue(instanceId);
    return E_ok;
}

std::vector<int32_t> VessaInstance::registerInstances(const std::vector<Registration>& registrations)
{
    std::vector<std::unique_ptr<VessaRequest>> requests;
    std::vector<int32_t> codes(registrations.size(), int32_t(E_no_response_yet));
    inOneHandOff(
        registrations.size(),
        [&](size_t i) {
            requests.emplace_back(new VessaRequest(true));
            registrations[i].instance->sendRegistration(*requests[i], registrations[i].name, registrations[i].flags);
        },
        [&](size_t i) { codes[i] = registrations[i].instance->finishRegistration(*requests[i], registrations[i].flags); });
    std::vector<VessaInstance*> followers;
    for (size_t i = 0; i < registrations.size(); ++i)
        if (codes[i] == E_ok && !(registrations[i].flags & unregisteredByOwner))
            followers.push_back(registrations[i].instance);
    subscribeToShutdown(followers);
    return codes;
}

void VessaInstance::unregisterInstances(const std::vector<VessaInstance*>& instances)
{
    std::vector<VessaInstance*> registeredOnes;
    for (VessaInstance* instance : instances)
        if (instance->registered)
            registeredOnes.push_back(instance);
    std::vector<std::unique_ptr<VessaRequest>> requests;
    inOneHandOff(
        registeredOnes.size(),
        [&](size_t i) {
            requests.emplace_back(new VessaRequest(true));
            registeredOnes[i]->sendUnregistration(*requests[i]);
        },
        [&](size_t i) {
            try {
                registeredOnes[i]->finishUnregistration(*requests[i]);
            } catch (const VessaErrorException& error) {
                registeredOnes[i]->logger.error("Failed to unregister instance: %s\n", error.what());
            }
        });
}

void VessaInstance::subscribeToShutdown(const std::vector<VessaInstance*>& instances)
{
    if (instances.empty())
        return;
    EventSourceInfo shutdown;
    const int32_t code = event_getEventSource(instances[0]->nonThrowingSender, 0, "VESSA_SHUTDOWN_LEAVE", &shutdown);
    std::vector<std::unique_ptr<VessaRequest>> requests;
    std::vector<int32_t> codes(instances.size(), code);
    inOneHandOff(
        code == E_ok ? instances.size() : 0,
        [&](size_t i) {
            requests.emplace_back(new VessaRequest(true));
            beginEventStreamCreate(*requests[i], 0, shutdown.evSrcId, instances[i]->instanceId, nullptr,
                                   shutdownLeaveCallback, false, 0, nullptr, false, false, false);
            instances[i]->issuer.sendRequest(*requests[i], false);
        },
        [&](size_t i) {
            instances[i]->issuer.awaitResponse(*requests[i]);
            instances[i]->issuer.sendRequest(*requests[i], false);
            codes[i] = requests[i]->statusCode;
        });
    for (size_t i = 0; i < instances.size(); ++i)
        if (codes[i] != E_ok)
            instances[i]->logger.warning(
                "Failed to create event stream for global event VESSA_SHUTDOWN_LEAVE. This may lead to problems if "
                "this instance is still registered when the Vessa system shuts down.");
}

int32_t VessaInstance::unregisterInstance()
{
    if (!registered)
        return E_internal_error;
    VessaRequest request(true);
    sendUnregistration(request);
    return finishUnregistration(request);
}

void VessaInstance::sendUnregistration(VessaRequest& request)
{
    registered = false;
    try {
        defaultSender->instanceRegistry_unregisterInstance(request, instanceId);
    } catch (...) {
        connection->unregisterChannel(channelId);
        channelId = ~uint64_t(0);
        throw;
    }
}

int32_t VessaInstance::finishUnregistration(VessaRequest& request)
{
    const uint64_t channel = channelId;
    channelId = ~uint64_t(0);
    int32_t code;
    try {
        issuer.awaitResponse(request);
        code = defaultSender->instanceRegistry_unregisterInstance(request, instanceId);
    } catch (...) {
        // The channel goes whatever the registry answered: it points at this
        // instance, which its owner may free next.
        connection->unregisterChannel(channel);
        throw;
    }
    connection->unregisterChannel(channel);
    return code;
}

int32_t VessaInstance::processAsyncMessages()
{
    return connection ? connection->processAsyncMessages(false) : E_ok;
}

void VessaInstance::registerEventCallback(const std::string& name, const EventCallbackDelegate& delegate,
                                          const std::string& description, const std::string& logPrefix)
{
    decoder.registerFunction(this, name, &VessaInstance::eventCallback, eventCallbackFunctionInfo(description),
                             logPrefix);
    eventCallbacks[name] = delegate;
}

void VessaInstance::instance_getProperties(VessaReceivedRequest& request)
{
    VessaU64JsonWriter& result = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = result.openObject();
        for (const auto& property : properties)
            object.writeMember(property.first, property.second);
    }
    request.sendResponse(outgoing);
}

void VessaInstance::instance_ping(VessaReceivedRequest& request)
{
    VessaValue payload;
    request.readOptionalValue(payloadKey, payload);
    request.sendResult(outgoing, payload);
}

void VessaInstance::eventCallback(VessaReceivedRequest& request)
{
    auto found = eventCallbacks.find(request.getMethod());
    const uint64_t esId = request.readRequiredU64(esIdKey);
    EventFields fields;
    request.readRequiredObjectMap(fieldsKey, fields);
    const uint64_t time = request.readRequiredU64(timeKey);
    const uint64_t sInstId = request.readRequiredU64(sInstIdKey);
    bool syncEc = false;
    request.readOptionalBool(syncEcKey, syncEc);
    std::string errorText;
    const int32_t code = found == eventCallbacks.end() ? int32_t(E_not_implemented)
                                                       : found->second(esId, fields, time, sInstId, syncEc, errorText);
    if (!request.isNotification()) {
        if (code != E_ok)
            request.sendError(outgoing, code, errorText);
        else
            request.sendResult(outgoing, VessaValue());
    } else if (code != E_ok) {
        logger.error("%s returned %s: %s", request.getMethod().c_str(), errorCodeName(code), errorText.c_str());
    }
}

VessaInstanceBuilder& VessaInstance::getBuilder()
{
    if (!builder)
        builder.reset(new VessaInstanceBuilder(this));
    return *builder;
}

void VessaInstance::setEventHandler(VessaInstanceEvent* eventAddOn)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (stateChangedStreams)
        throw VessaInternalError("VessaInstance event handler is already set");
    events = eventAddOn;
    EventSourceInfo& source = events->addEventSource("VESSA_STATE_CHANGED");
    source.description = "This event is generated whenever the state of this instance is modified while the "
                         "simulation is not running";
    source.createDelegate = [this](EventStream*& stream, EventSourceInfo&, const std::vector<std::string>&) {
        return createStateChangedStream(stream, 0);
    };
    stateChangedStreams.reset(new VessaEventStreamSet);
    registerEventCallback(
        "ec_VessaInstance_SIMULATION_TIME_EVENT",
        [this](uint64_t, const EventFields& fields, uint64_t, uint64_t, bool, std::string&) {
            return updateRunState(fields);
        },
        "Internal function to update cached simulation run state.", "VessaInstance");
}

int32_t VessaInstance::createStateChangedStream(EventStream*& stream, uint64_t)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (runState == 0) {
        try {
            EventSourceInfo time;
            uint64_t esId = 0;
            const std::vector<std::string> fields = {"RUNNING"};
            int32_t code = event_getEventSource(*defaultSender, 1, "VESSA_SIMULATION_TIME_EVENT", &time);
            if (code == E_ok)
                code = eventStream_create(*defaultSender, 1, time.evSrcId, instanceId, &fields,
                                          "ec_VessaInstance_SIMULATION_TIME_EVENT", false, 0, nullptr, false, false,
                                          true, &esId);
            if (code != E_ok)
                return E_error_creating_event_stream;
        } catch (const VessaErrorException&) {
            return E_error_creating_event_stream;
        }
        runState = 1;
    }
    if (runState == 1) {
        uint64_t ticks = 0, tickHz = 0;
        bool running = false;
        try {
            if (defaultSender->simulationTime_get(&ticks, &tickHz, &running) != E_ok)
                return E_error_creating_event_stream;
        } catch (const VessaErrorException&) {
            return E_error_creating_event_stream;
        }
        runState = running ? 2 : 3;
    }
    stream = new VessaEventStream(stateChangedStreams.get());
    return E_ok;
}

int32_t VessaInstance::updateRunState(const EventFields& fields)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    auto running = fields.find("RUNNING");
    if (running != fields.end())
        runState = countsAsTrue(running->second) ? 2 : 3;
    return E_ok;
}

int32_t VessaInstance::getCachedRunState()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return runState;
}

void VessaInstance::notifyStateChanged()
{
    // Built under the lock, which keeps the streams to one emitter at a time;
    // sent without it, as the wait for a synchronous callback's answer
    // handles this thread's messages, and the client may call this instance
    // from its own thread before it answers.
    std::vector<std::unique_ptr<VessaRequest>> callbacks;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex);
        if (runState != 3 || !stateChangedStreams || stateChangedStreams->empty())
            return;
        for (const EventStreamRef& stream : stateChangedStreams->all()) {
            std::unique_ptr<VessaRequest> callback(new VessaRequest);
            stream->beginCallback(*callback, 0, noPc);
            if (stream->closeCallback())
                callbacks.push_back(std::move(callback));
        }
    }
    for (const std::unique_ptr<VessaRequest>& callback : callbacks)
        getNonThrowingSender().send(*callback);
}

} // namespace r0master
} // namespace vessa

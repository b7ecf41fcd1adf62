#include "debug/vessa/core/VessaGlobalInstance.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/services/VessaInstanceEvent.h"
#include "debug/vessa/transport/VessaTcpServer.h"
#include "Framework/Core/Os/HostOs.h"
#include "Framework/Core/Support/LibraryLoading.h"

#include <iostream>
#include <set>
#include <unistd.h>

namespace vessa {
namespace core {

using namespace r0master;

namespace {

const VessaU64JsonEncodedKey instNameKey("instName");
const VessaU64JsonEncodedKey instIdKey("instId");
const VessaU64JsonEncodedKey aInstIdKey("aInstId");
const VessaU64JsonEncodedKey channelIdKey("channelId");
const VessaU64JsonEncodedKey uniquifyKey("uniquify");
const VessaU64JsonEncodedKey marshalRequestsKey("marshalRequests");
const VessaU64JsonEncodedKey prefixKey("prefix");
const VessaU64JsonEncodedKey enableKey("enable");
const VessaU64JsonEncodedKey instanceSetKey("instanceSet");
const VessaU64JsonEncodedKey enabledSetKey("enabledSet");
const VessaU64JsonEncodedKey disabledSetKey("disabledSet");
const VessaU64JsonEncodedKey minPortKey("minPort");
const VessaU64JsonEncodedKey maxPortKey("maxPort");
const VessaU64JsonEncodedKey hostnameKey("hostname");
const VessaU64JsonEncodedKey portKey("port");
const VessaU64JsonEncodedKey pathKey("path");
const uint64_t freeSlot = ~uint64_t(0);

std::string registryInfo(const std::string& descr, const std::string& args, const std::string& errors,
                         const std::string& retval)
{
    return "{descr:'" + descr + "',args:{instId:{descr:'Opaque number uniquely identifying the instance: 0, the global "
           "instance.',type:'NumberU64'}" + args + "},errors:[" + errors + "],retval:{" + retval + "}}";
}

void writeInstanceInfo(VessaU64JsonWriter& writer, uint64_t instId, const std::string& name)
{
    VessaU64JsonWriter::ObjectWriter info = writer.openObject();
    info.writeMember(instIdKey, VessaValue(instId));
    info.writeMember(instNameKey, VessaValue::fromString(name));
}

std::string functionInfo(const std::string& descr, const std::string& args, const std::string& errors,
                         const std::string& retval)
{
    return "{descr:'" + descr + "',args:{instId:{descr:'Opaque number uniquely identifying the instance: 0, the global "
           "instance.',type:'NumberU64'}" + args + "},errors:[" + errors + "],retval:{" + retval + "}}";
}

const char* const noResult = "descr:'Function has no return value.',type:'Null'";

} // namespace

// One loaded plug-in library; its address is the context the plug-in passes
// back in every call of its connection record.
struct LoadedVessaPlugin {
    using ConnectionRecord = impl::VessaCConnectionRecord;

    LoadedVessaPlugin(const std::string& path, VessaGlobalInstance* owner) : path(path), owner(owner) {}
    ~LoadedVessaPlugin()
    {
        if (library)
            kq::os::freeLibrary(library);
    }

    template <class F>
    static uint64_t call(void* context, F f)
    {
        if (!context)
            return uint64_t(int64_t(E_invalid_context));
        try {
            f(*static_cast<LoadedVessaPlugin*>(context));
            return 0;
        } catch (const VessaErrorException& error) {
            return uint64_t(int64_t(error.errorCode));
        } catch (...) {
            return uint64_t(int64_t(E_internal_error));
        }
    }

    static uint64_t registerChannel(void* context, const impl::VessaCChannelRecord* channel, uint64_t* channelId)
    {
        if (!channel || !channel->handleMessage)
            return uint64_t(int64_t(E_unsupported_argument_value));
        return call(context, [&](LoadedVessaPlugin& plugin) {
            const uint64_t id = plugin.owner->channels.addCChannel(*channel);
            {
                std::lock_guard<std::mutex> guard(plugin.owner->pluginChannelsMutex);
                plugin.owner->pluginChannels[id] = plugin.path;
            }
            *channelId = id;
        });
    }

    static uint64_t unregisterChannel(void* context, uint64_t channelId)
    {
        return call(context, [&](LoadedVessaPlugin& plugin) { plugin.owner->unregisterChannel(channelId); });
    }

    static uint64_t handleMessage(void* context, const uint64_t* message)
    {
        if (context && (!message || (message[0] >> 60) != 0xE))
            return uint64_t(int64_t(E_malformatted_request));
        return call(context, [&](LoadedVessaPlugin& plugin) { plugin.owner->vessaHandleMessage(message); });
    }

    static uint64_t obtainInterface(void* context, uint64_t instId, uint64_t argument, void** result)
    {
        if (result)
            *result = nullptr;
        return call(context, [&](LoadedVessaPlugin& plugin) {
            void* found = plugin.owner->obtainInterface(instId, argument);
            if (result)
                *result = found;
        });
    }

    static uint64_t processAsyncMessages(void* context, uint64_t waitForAMessage)
    {
        if (!context)
            return uint64_t(int64_t(E_invalid_context));
        try {
            return uint64_t(int64_t(static_cast<LoadedVessaPlugin*>(context)->owner->processAsyncMessages(waitForAMessage != 0)));
        } catch (const VessaErrorException& error) {
            return uint64_t(int64_t(error.errorCode));
        } catch (...) {
            return uint64_t(int64_t(E_internal_error));
        }
    }

    std::string path;
    void* library = nullptr;
    VessaGlobalInstance* owner;
};

void VessaGlobalInstance::ConnectionInterfaceForServer::vessaHandleMessage(const uint64_t* message)
{
    InstanceEntry* entry = global->registeredSlot(getTargetInstId(message));
    if (entry && !entry->marshalRequests.load())
        global->queue.post(message, global->slot(0)->threadId.load());
    else
        global->vessaHandleMessage(message);
}

VessaGlobalInstance::VessaGlobalInstance()
    : instance(new VessaInstance(nullptr, "framework.GlobalInstance", VessaInstance::throwOnError)),
      registryChangedStreams(new VessaEventStreamSet), shutdownEnterStreams(new VessaEventStreamSet),
      shutdownLeaveStreams(new VessaEventStreamSet), logLevel(getEnvU64("VESSA_GLOBAL_INSTANCE_LOG_MESSAGES", 0)),
      queue(this, &logger)
{
    instance->setProperty("instName", VessaValue::fromString("framework.GlobalInstance"));
    instance->setProperty("instId", VessaValue(uint64_t(0)));
    instance->setConnection(this);
    const uint64_t channel = channels.addChannel(&instance->getDecoder());
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        addInstance("framework.GlobalInstance", channel, false, 0, channels.getChannelInterface(channel));
    }
    messageThread.reset(new impl::VessaWorkerThread(&queue, "GlobalMsgHndlr"));
    messageThreadId = messageThread->getThreadId();
    slot(0)->threadId = messageThreadId;
    slot(0)->marshalRequests = true;
    growTo(2);
    instance->setProperty("version", VessaValue::fromString("11.6.3"));
    instance->setProperty("componentName", VessaValue::fromString("VessaGlobalInstance"));
    instance->setProperty("pid", VessaValue(uint64_t(getpid())));

    events.reset(new VessaInstanceEvent(instance.get()));
    EventSourceInfo& registry = events->addEventSource("VESSA_INSTANCE_REGISTRY_CHANGED");
    registry.description = "This event is generated whenever the list of registered instances changed.";
    registry.addField("EVENT", "string", 0, "Event which happened. Must be one of \"added\" or \"removed\"");
    registry.addField("INST_ID", "uint", 8, "Instance id of the instance which was just added/removed.");
    registry.addField("INST_NAME", "string", 1, "Instance name of the instance which was just added/removed.");
    registry.createDelegate = streamsOnSet(registryChangedStreams.get());
    EventSourceInfo& enter = events->addEventSource("VESSA_SHUTDOWN_ENTER");
    enter.description = "This event is generated when the Vessa system is about to be shut down. This represents the "
                        "last opportunity for instances to make calls to other remaining instances.";
    enter.createDelegate = streamsOnSet(shutdownEnterStreams.get());
    EventSourceInfo& leave = events->addEventSource("VESSA_SHUTDOWN_LEAVE");
    leave.description = "This event is generated when the Vessa system shut down is complete in the sense that from "
                        "now on no instance should take to any other instance. Instances can consider themselves "
                        "unregistered from the instance registry upon receiving this event.";
    leave.createDelegate = streamsOnSet(shutdownLeaveStreams.get());

    VessaFunctionDecoder& decoder = instance->getDecoder();
    const std::string infoResult = "descr:'Instance id and name.',type:'InstanceInfo'";
    decoder.registerFunction(
        this, "instanceRegistry_registerInstance", &VessaGlobalInstance::instanceRegistry_registerInstance,
        registryInfo("Registers a new instance in the global instance registry and assigns an instance id "
                     "(\\'instId\\') to it.",
                     ",instName:{descr:'Name of the new instance.',type:'String'},"
                     "channelId:{descr:'Channel through which the instance receives its messages; ignored for TCP "
                     "clients.',type:'NumberU64',optional:true},"
                     "marshalRequests:{descr:'Deliver every message for the instance on the thread that sent this "
                     "registration.',type:'Boolean',optional:true,defval:false},"
                     "uniquify:{descr:'Append a number to a name that is taken instead of failing.',type:'Boolean',"
                     "optional:true,defval:false}",
                     "'E_invalid_instName','E_instance_already_registered'", infoResult),
        "VessaGlobalInstance");
    decoder.registerFunction(
        this, "instanceRegistry_unregisterInstance", &VessaGlobalInstance::instanceRegistry_unregisterInstance,
        registryInfo("Unregisters an instance from the instance registry.",
                     ",aInstId:{descr:'Instance to unregister.',type:'NumberU64'}", "'E_unknown_instance_id'",
                     "descr:'Function has no return value.',type:'Null'"),
        "VessaGlobalInstance");
    decoder.registerFunction(
        this, "instanceRegistry_getList", &VessaGlobalInstance::instanceRegistry_getList,
        registryInfo("Gets a list of all instances, optionally filtered by a specific prefix.",
                     ",prefix:{descr:'Only instances whose name is the prefix or lies below it.',type:'String',"
                     "optional:true}",
                     "", "descr:'The instances in ascending instId order.',type:'InstanceInfo[]'"),
        "VessaGlobalInstance");
    decoder.registerFunction(this, "instanceRegistry_getInstanceInfoByInstId",
                             &VessaGlobalInstance::instanceRegistry_getInstanceInfoByInstId,
                             registryInfo("Gets the instance name for an instance id.",
                                          ",aInstId:{descr:'Instance to look up.',type:'NumberU64'}",
                                          "'E_unknown_instance_id'", infoResult),
                             "VessaGlobalInstance");
    decoder.registerFunction(this, "instanceRegistry_getInstanceInfoByName",
                             &VessaGlobalInstance::instanceRegistry_getInstanceInfoByName,
                             registryInfo("Gets the instance Id for a named instance.",
                                          ",instName:{descr:'Instance to look up.',type:'String'}",
                                          "'E_unknown_instance_name'", infoResult),
                             "VessaGlobalInstance");
    registerFunctions();
}

void VessaGlobalInstance::registerFunctions()
{
    VessaFunctionDecoder& decoder = instance->getDecoder();
    const std::string portResult = "descr:'TCP port number.',type:'NumberU64'";
    decoder.registerFunction(
        this, "perInstanceExecution_setStateAll", &VessaGlobalInstance::perInstanceExecution_setStateAll,
        functionInfo("Updates the execution state of all instances in the system that support per-instance execution "
                     "control. This is a convenience function, calling perInstanceExecution_setState() on all "
                     "instances in the system that support it.",
                     ",enable:{descr:'Execution state of the listed instances; the others get its negation.',"
                     "type:'Boolean'},instanceSet:{descr:'Instances to set to enable (may be empty).',"
                     "type:'NumberU64[]'}",
                     "'E_unknown_instance_id'", noResult),
        "VessaGlobalInstance");
    decoder.registerFunction(
        this, "perInstanceExecution_getStateAll", &VessaGlobalInstance::perInstanceExecution_getStateAll,
        functionInfo("Gets the execution state of all instances in the system that support per-instance execution "
                     "control. This is a convenience function, calling perInstanceExecution_getState() on all "
                     "instances in the system that support it.",
                     "", "",
                     "descr:'Instances that execute (enabledSet) and that do not (disabledSet).',type:'Object'"),
        "VessaGlobalInstance");
    decoder.registerFunction(
        this, "tcpServer_start", &VessaGlobalInstance::tcpServer_start,
        functionInfo("Starts the Vessa server listening on a port in the range [minPort to maxPort].",
                     ",maxPort:{descr:'Highest port to try.',type:'NumberU64'},minPort:{descr:'Lowest port to try.',"
                     "type:'NumberU64'}",
                     "'E_server_already_running','E_data_size_error'", portResult),
        "VessaGlobalInstance");
    decoder.registerFunction(this, "tcpServer_stop", &VessaGlobalInstance::tcpServer_stop,
                             functionInfo("Stops the running Vessa server. Any instances connected using TCP are "
                                          "automatically unregistered in the process.",
                                          "", "'E_server_not_running'", noResult),
                             "VessaGlobalInstance");
    decoder.registerFunction(this, "tcpServer_getPort", &VessaGlobalInstance::tcpServer_getPort,
                             functionInfo("Gets the TCP port number that the Vessa server is listening on.", "",
                                          "'E_server_not_running'", portResult),
                             "VessaGlobalInstance");
    decoder.registerFunction(
        this, "plugin_load", &VessaGlobalInstance::plugin_load,
        functionInfo("Loads a plug-in library.", ",path:{descr:'File of the library.',type:'String'}",
                     "'E_error_loading_plugin'",
                     "descr:'The instances the plug-in registered.',type:'InstanceInfo[]'"),
        "VessaGlobalInstance");
    decoder.registerFunction(
        this, "service_connect", &VessaGlobalInstance::service_connect,
        functionInfo("Connects to a local or remote Vessa service server.",
                     ",hostname:{descr:'Host of the server.',type:'String'},port:{descr:'Port of the server.',"
                     "type:'NumberU64'}",
                     "'E_already_connected','E_unknown_hostname','E_socket_error','E_not_compatible',"
                     "'E_connection_refused','E_timeout'",
                     noResult),
        "VessaGlobalInstance");
    decoder.registerFunction(
        this, "service_disconnect", &VessaGlobalInstance::service_disconnect,
        functionInfo("Disconnects from an already connected Vessa service server.",
                     ",hostname:{descr:'Host of the server.',type:'String'},port:{descr:'Port of the server.',"
                     "type:'NumberU64'}",
                     "'E_socket_error','E_not_connected'", noResult),
        "VessaGlobalInstance");
}

VessaGlobalInstance::~VessaGlobalInstance()
{
    const uint64_t time = eventTime();
    for (VessaEventStreamSet* streams : {shutdownEnterStreams.get(), shutdownLeaveStreams.get()}) {
        try {
            streams->beginCallbacks(time, noPc);
            streams->sendCallbacks();
        } catch (const VessaErrorException& error) {
            logger.error("shutdown event not delivered: %s\n", error.what());
        }
    }
    // The connections close before the message thread stops: a socket thread
    // may be waiting for it to unregister a closed connection's instances.
    // Connections closed from now on unregister nothing.
    destroying = true;
    tcpServer.reset();
    tcpServerConnection.reset();
    serviceClient.reset();
    serviceClientConnection.reset();
    messageThread.reset();
    plugins.clear();
    events.reset();
    instance.reset();
}

VessaGlobalInstance::InstanceEntry* VessaGlobalInstance::slot(uint64_t instId) const
{
    if (instId >= instanceCount.load())
        return nullptr;
    return &chunks[instId / slotsPerChunk][instId % slotsPerChunk];
}

VessaGlobalInstance::InstanceEntry* VessaGlobalInstance::registeredSlot(uint64_t instId) const
{
    InstanceEntry* entry = slot(instId);
    return entry && entry->channelId.load() != freeSlot ? entry : nullptr;
}

void VessaGlobalInstance::growTo(uint64_t count)
{
    if (count > slotsPerChunk * maxChunks)
        throw VessaErrorException(E_internal_error);
    for (uint64_t chunk = 0; chunk * slotsPerChunk < count; ++chunk)
        if (!chunks[chunk])
            chunks[chunk].reset(new InstanceEntry[slotsPerChunk]);
    if (count > instanceCount.load())
        instanceCount.store(count);
}

uint64_t VessaGlobalInstance::addInstance(const std::string& name, uint64_t channelId, bool marshal, uint32_t threadId,
                                          const std::shared_ptr<VessaInterface>& target)
{
    uint64_t id;
    if (name == "framework.SimulationEngine") {
        id = 1;
    } else if (!freeInstIds.empty()) {
        id = freeInstIds.back();
        freeInstIds.pop_back();
    } else {
        id = instanceCount.load();
    }
    growTo(id + 1);
    InstanceEntry* entry = slot(id);
    entry->instName = name;
    entry->marshalRequests = marshal;
    entry->threadId = marshal ? threadId : 0;
    std::atomic_store(&entry->receiver, target);
    entry->departure = stayed;
    entry->channelId = channelId;
    instIdByName[name] = id;
    if (marshal)
        queue.ensureThreadQueue(threadId);
    if (logLevel > 0)
        std::printf("VessaGlobalInstance: registered new instance '%s' with instId=%llu\n", name.c_str(),
                    (unsigned long long)id);
    return id;
}

void VessaGlobalInstance::vessaHandleMessage(const uint64_t* message)
{
    if (logLevel > 0)
        printU64JsonMessage("VessaGlobalInstance::vessaHandleMessage: ", std::cout, message, logLevel >= 2);
    const uint64_t target = getTargetInstId(message);
    if (InstanceEntry* entry = registeredSlot(target)) {
        const std::shared_ptr<VessaInterface> to = receiverOf(*entry);
        if (entry->marshalRequests.load() && entry->threadId.load() != impl::currentThreadId()) {
            queue.post(message, entry->threadId.load());
            return;
        }
        if (to) {
            to->vessaHandleMessage(message);
            return;
        }
    }
    InstanceEntry* left = slot(target);
    const bool reported = left && left->departure.load() != stayed &&
                          left->departure.exchange(departedReported) == departedReported;
    if (!reported)
        logger.error("VessaGlobalInstance::vessaHandleMessage(): unknown instance id %llu\n", (unsigned long long)target);
    if (u64json::messageKind(message) == u64json::requestKind) {
        const std::vector<uint64_t> response = makeErrorResponse(
            message, E_unknown_instance_id,
            "unknown instance id in vessaHandleMessage(), instance id not registered in instance registry");
        vessaHandleMessage(response.data());
    }
}

void* VessaGlobalInstance::obtainInterface(uint64_t instId, uint64_t argument)
{
    InstanceEntry* entry = registeredSlot(instId);
    const std::shared_ptr<VessaInterface> receiver = entry ? receiverOf(*entry) : nullptr;
    if (!receiver)
        throw VessaErrorException(E_unknown_instance_id);
    return receiver->obtainInterface(instId, argument);
}

std::shared_ptr<VessaInterface> VessaGlobalInstance::receiverOf(InstanceEntry& entry) const
{
    return std::atomic_load(&entry.receiver);
}

void VessaGlobalInstance::onMessageThread(std::function<void()> work)
{
    if (destroying || impl::currentThreadId() == messageThreadId)
        work();
    else
        queue.postTask(messageThreadId, std::move(work));
}

uint64_t VessaGlobalInstance::registerChannel(VessaInterface* channel)
{
    return channels.addChannel(channel);
}

uint64_t VessaGlobalInstance::registerSharedChannel(const std::shared_ptr<VessaInterface>& channel)
{
    return channels.addSharedChannel(channel);
}

void VessaGlobalInstance::unregisterChannel(uint64_t channelId)
{
    // A plug-in's channel still receives for its instances until they are
    // unregistered below: each holds it.
    channels.removeChannel(channelId);
    {
        std::lock_guard<std::mutex> guard(pluginChannelsMutex);
        pluginChannels.erase(channelId);
    }
    if (destroying)
        return;
    std::vector<uint64_t> ids;
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        for (uint64_t id = 0; id < instanceCount.load(); ++id)
            if (slot(id)->channelId.load() == channelId)
                ids.push_back(id);
    }
    // Each is tried whatever became of the others: one left behind would be
    // routed to the channel's interface, which its owner frees next. One
    // that its connection unregistered meanwhile is gone already.
    for (uint64_t id : ids)
        if (instance->getNonThrowingSender().instanceRegistry_unregisterInstance(id) != E_ok &&
            isInstanceOfChannel(id, channelId))
            logger.error("VessaGlobalInstance::unregisterChannel(): instance %llu stays registered: %s\n",
                         (unsigned long long)id, instance->getIssuer().getLastErrorMessage().c_str());
    // The id stays taken until the channel's instances are gone: a new
    // channel that got it meanwhile would count them as its own callers.
    channels.reuseChannelId(channelId);
}

bool VessaGlobalInstance::isInstanceOfChannel(uint64_t instId, uint64_t channelId)
{
    const InstanceEntry* entry = registeredSlot(instId);
    return entry && entry->channelId.load() == channelId;
}

int32_t VessaGlobalInstance::processAsyncMessages(bool waitForAMessage)
{
    if (waitForAMessage) {
        const int32_t code = queue.waitForMessage();
        if (code != E_ok)
            return code;
    }
    queue.processEvents();
    return E_ok;
}

uint64_t VessaGlobalInstance::eventTime()
{
    if (!registeredSlot(1))
        return 0;
    uint64_t ticks = 0, tickHz = 0;
    bool running = false;
    try {
        if (instance->getNonThrowingSender().simulationTime_get(&ticks, &tickHz, &running) == E_ok)
            return ticks;
    } catch (const VessaErrorException&) {
    }
    return 0;
}

void VessaGlobalInstance::instanceRegistry_registerInstance(VessaReceivedRequest& request)
{
    const uint64_t channelId = request.readRequiredU64(channelIdKey);
    std::shared_ptr<VessaInterface> reply;
    try {
        reply = channels.getChannelInterface(channelId);
    } catch (const VessaErrorException&) {
        // The requester can only be reached through its channel: nothing is registered.
        logger.error("VessaGlobalInstance::instanceRegistry_registerInstance(): channelId is not a valid channel\n");
        return;
    }
    std::string name;
    bool marshal = false, uniquify = false;
    try {
        name = request.readRequiredString(instNameKey);
        request.readOptionalBool(marshalRequestsKey, marshal);
        request.readOptionalBool(uniquifyKey, uniquify);
    } catch (const VessaErrorException& error) {
        // Answered on the channel too: the requester has no id, and the id its
        // request carries names someone else.
        if (!request.isNotification())
            reply->vessaHandleMessage(request.writeResponse(error.errorCode, error.getMessage(), error.getData()));
        return;
    }
    const uint64_t time = eventTime();
    const uint64_t* response = nullptr;
    uint64_t added = freeSlot;
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        try {
            if (instIdByName.count(name)) {
                if (!uniquify)
                    throw VessaErrorException(E_instance_already_registered);
                const std::string requested = name;
                for (unsigned long long n = 1; instIdByName.count(name); ++n)
                    name = requested + stringprintf("_%llu", n);
            }
            added = addInstance(name, channelId, marshal, impl::messageSenderThreadId(), reply);
            writeInstanceInfo(request.beginResult(), added, name);
            response = request.endResponse();
        } catch (const VessaErrorException& error) {
            response = request.writeResponse(error.errorCode,
                                             error.errorCode == E_instance_already_registered
                                                 ? "instance \"" + name + "\" already registered and uniquify=false"
                                                 : "failed to add instance",
                                             "");
        }
    }
    // Outside the lock, as for a removal: a subscriber whose callback is
    // handled at once may call the registry.
    if (added != freeSlot)
        emitRegistryChanged("added", added, name, time, freeSlot);
    if (logLevel > 0)
        printU64JsonMessage("VessaGlobalInstance::vessaHandleMessage: ", std::cout, response, logLevel >= 2);
    if (!request.isNotification())
        reply->vessaHandleMessage(response);
}

void VessaGlobalInstance::emitRegistryChanged(const char* event, uint64_t instId, const std::string& name,
                                              uint64_t time, uint64_t exceptInstId)
{
    // Every callback is built before any is sent: a callback handled at once
    // may destroy streams of the set.
    std::vector<std::unique_ptr<VessaRequest>> callbacks;
    for (const EventStreamRef& stream : registryChangedStreams->all()) {
        if (stream->ecInstId == exceptInstId)
            continue;
        callbacks.emplace_back(new VessaRequest);
        stream->beginCallback(*callbacks.back(), time, noPc);
        stream->addField("EVENT", std::string(event));
        stream->addField("INST_ID", instId);
        stream->addField("INST_NAME", name);
        stream->endCallback(false);
    }
    for (const std::unique_ptr<VessaRequest>& callback : callbacks)
        instance->getNonThrowingSender().send(*callback);
}

bool VessaGlobalInstance::mayUnregister(const VessaReceivedRequest& request, uint64_t aInstId)
{
    // A notification names no caller. The global instance unregisters for
    // the program, a closed connection's instances among them.
    if (request.isNotification())
        return false;
    const uint64_t caller = request.getCallerInstId();
    if (caller == 0 || caller == aInstId)
        return true;
    return isInstanceOfChannel(caller, registeredSlot(aInstId)->channelId.load());
}

void VessaGlobalInstance::instanceRegistry_unregisterInstance(VessaReceivedRequest& request)
{
    const uint64_t aInstId = request.readRequiredU64(aInstIdKey);
    const uint64_t time = aInstId == 1 ? 0 : eventTime();
    std::shared_ptr<VessaInterface> reply;
    std::string name;
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        InstanceEntry* entry = registeredSlot(aInstId);
        if (!entry) {
            request.sendError(this, E_unknown_instance_id, "instance with this id is not registered in the instance "
                                                           "registry");
            return;
        }
        if (!mayUnregister(request, aInstId)) {
            if (request.isNotification())
                logger.error("VessaGlobalInstance::instanceRegistry_unregisterInstance(): a notification names no "
                             "caller; instance %llu stays registered\n",
                             (unsigned long long)aInstId);
            request.sendError(this, E_unknown_instance_id,
                              "instance with this id was not registered through the caller's connection");
            return;
        }
        const std::shared_ptr<VessaInterface> receiver = receiverOf(*entry);
        if (logLevel > 0)
            std::printf("VessaGlobalInstance:unregisterInstanceAndGenerateEvent entered with aInstId=%llu\n",
                        (unsigned long long)aInstId);
        name = entry->instName;
        instIdByName.erase(name);
        entry->instName.clear();
        entry->channelId = freeSlot;
        std::atomic_store(&entry->receiver, std::shared_ptr<VessaInterface>());
        entry->departure = departedUnreported;
        if (aInstId > 1)
            freeInstIds.push_back(aInstId);
        if (logLevel > 0)
            std::printf("VessaGlobalInstance:unregisterInstanceAndGenerateEvent exit\n");
        // Another caller ends its registration: it is told while the registry
        // is locked and before anyone is answered, as its owner may free it
        // after either.
        if (request.getCallerInstId() == aInstId)
            reply = receiver;
        else if (receiver)
            receiver->routeClosed(aInstId);
    }
    emitRegistryChanged("removed", aInstId, name, time, aInstId);
    request.sendResult(reply ? reply.get() : this, VessaValue());
}

void VessaGlobalInstance::instanceRegistry_getList(VessaReceivedRequest& request)
{
    std::string prefix;
    request.readOptionalString(prefixKey, prefix);
    VessaU64JsonWriter& result = request.beginResult();
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        VessaU64JsonWriter::ArrayWriter list = result.beginArray();
        for (uint64_t id = 0; id < instanceCount.load(); ++id) {
            InstanceEntry* entry = registeredSlot(id);
            if (entry && isWithinInstancePrefix(entry->instName, prefix)) {
                writeInstanceInfo(result, id, entry->instName);
                list.countElement();
            }
        }
    }
    request.sendResponse(this);
}

void VessaGlobalInstance::instanceRegistry_getInstanceInfoByInstId(VessaReceivedRequest& request)
{
    const uint64_t aInstId = request.readRequiredU64(aInstIdKey);
    std::lock_guard<std::mutex> guard(registryMutex);
    InstanceEntry* entry = registeredSlot(aInstId);
    if (!entry) {
        request.sendError(this, E_unknown_instance_id, "instance with this id is not registered in the instance registry");
        return;
    }
    writeInstanceInfo(request.beginResult(), aInstId, entry->instName);
    request.sendResponse(this);
}

void VessaGlobalInstance::instanceRegistry_getInstanceInfoByName(VessaReceivedRequest& request)
{
    const std::string name = request.readRequiredString(instNameKey);
    std::lock_guard<std::mutex> guard(registryMutex);
    auto found = instIdByName.find(name);
    if (found == instIdByName.end()) {
        request.sendError(this, E_unknown_instance_name,
                          "instance with this name is not registered in the instance registry");
        return;
    }
    writeInstanceInfo(request.beginResult(), found->second, name);
    request.sendResponse(this);
}

std::vector<uint64_t> VessaGlobalInstance::registeredIds()
{
    std::lock_guard<std::mutex> guard(registryMutex);
    std::vector<uint64_t> ids;
    for (uint64_t id = 0; id < instanceCount.load(); ++id)
        if (registeredSlot(id))
            ids.push_back(id);
    return ids;
}

// The calls to the instances are made without the registry's lock: waiting
// for their answers handles this thread's other messages, registry calls
// among them. An instance that leaves meanwhile answers with an error.
void VessaGlobalInstance::perInstanceExecution_setStateAll(VessaReceivedRequest& request)
{
    std::vector<uint64_t> listed;
    request.readRequiredU64Array(instanceSetKey, listed);
    const bool enable = request.readRequiredBool(enableKey);
    for (uint64_t id : listed)
        if (!registeredSlot(id)) {
            request.sendError(this, E_unknown_instance_id, "Found an unknown instance id in instanceSet");
            return;
        }
    const std::set<uint64_t> chosen(listed.begin(), listed.end());
    for (uint64_t id : registeredIds()) {
        VessaRequest call;
        call.beginRequest("perInstanceExecution_setState", id);
        call.writeParam(enableKey, VessaValue(chosen.count(id) ? enable : !enable));
        instance->getNonThrowingSender().send(call);
    }
    request.sendResult(this, VessaValue());
}

void VessaGlobalInstance::perInstanceExecution_getStateAll(VessaReceivedRequest& request)
{
    std::vector<uint64_t> enabled, disabled;
    for (uint64_t id : registeredIds()) {
        VessaRequest call;
        call.beginRequest("perInstanceExecution_getState", id);
        if (instance->getNonThrowingSender().send(call) != E_ok)
            continue;
        bool state = false;
        try {
            VessaU64JsonReader::ObjectReader result = call.resultReader.openObject();
            result.readRequiredBool(enableKey, state);
        } catch (const VessaErrorException&) {
            continue;
        }
        (state ? enabled : disabled).push_back(id);
    }
    VessaU64JsonWriter& result = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = result.openObject();
        object.writeMemberName(enabledSetKey);
        result.writeU64Array(enabled);
        object.writeMemberName(disabledSetKey);
        result.writeU64Array(disabled);
    }
    request.sendResponse(this);
}

void VessaGlobalInstance::tcpServer_start(VessaReceivedRequest& request)
{
    if (tcpServer) {
        request.sendError(this, E_server_already_running,
                          "Failed to start Vessa server. Vessa server is already running");
        return;
    }
    const uint64_t maxPort = request.readRequiredU64(maxPortKey);
    const uint64_t minPort = request.readRequiredU64(minPortKey);
    if (maxPort > 65535 || minPort > 65535) {
        request.sendError(this, E_data_size_error, "maxPort and/or minPort is too large");
        return;
    }
    if (!tcpServerConnection)
        tcpServerConnection.reset(new ConnectionInterfaceForServer(this));
    tcpServer.reset(new impl::VessaTcpServer(tcpServerConnection.get()));
    int32_t code;
    try {
        code = tcpServer->startServer(uint16_t(minPort), uint16_t(maxPort));
    } catch (...) {
        tcpServer.reset();
        throw;
    }
    if (code != E_ok) {
        tcpServer.reset();
        request.sendError(this, code, "Failed to start Vessa server");
        return;
    }
    request.sendResult(this, VessaValue(uint64_t(tcpServer->getPort())));
}

void VessaGlobalInstance::tcpServer_stop(VessaReceivedRequest& request)
{
    if (!tcpServer) {
        request.sendError(this, E_server_not_running, "Cannot stop Vessa server. Vessa server is not running");
        return;
    }
    tcpServer.reset();
    request.sendResult(this, VessaValue());
}

void VessaGlobalInstance::tcpServer_getPort(VessaReceivedRequest& request)
{
    if (!tcpServer) {
        request.sendError(this, E_server_not_running, "Failed to get server port. Vessa server is not running");
        return;
    }
    request.sendResult(this, VessaValue(uint64_t(tcpServer->getPort())));
}

void VessaGlobalInstance::service_connect(VessaReceivedRequest& request)
{
    if (!serviceClient) {
        serviceClientConnection.reset(new ConnectionInterfaceForServer(this));
        serviceClient.reset(new impl::VessaServiceClient(serviceClientConnection.get()));
    }
    const std::string hostname = request.readRequiredString(hostnameKey);
    const uint64_t port = request.readRequiredU64(portKey);
    if (port >= 65536) {
        request.sendError(this, E_data_size_error, "Port is too large");
        return;
    }
    std::string errorResponse;
    int32_t code;
    try {
        code = serviceClient->connectService(hostname, uint32_t(port), 1000, errorResponse);
    } catch (const VessaErrorException& error) {
        request.sendError(this, error.errorCode, error.getMessage());
        return;
    } catch (...) {
        request.sendError(this, E_internal_error, "Error connecting to VessaService");
        return;
    }
    if (code != E_ok) {
        request.sendError(this, code, "Failed to connect to VessaService");
        return;
    }
    request.sendResult(this, VessaValue());
}

void VessaGlobalInstance::service_disconnect(VessaReceivedRequest& request)
{
    const std::string hostname = request.readRequiredString(hostnameKey);
    const uint64_t port = request.readRequiredU64(portKey);
    if (!serviceClient) {
        request.sendError(this, E_internal_error, "Cannot disconnect Vessa Client.Vessa client not created");
        return;
    }
    const int32_t code = serviceClient->disconnectService(hostname, uint32_t(port & 0xFFFF));
    if (code != E_ok) {
        request.sendError(this, code, "Failed to disconnect from VessaService.");
        return;
    }
    request.sendResult(this, VessaValue());
}

void VessaGlobalInstance::loadPlugin(const std::string& path)
{
    // A plug-in may load another from its entry point: the lock is the
    // thread's own then, and the path it is loading counts as loaded.
    std::lock_guard<std::recursive_mutex> guard(pluginsMutex);
    if (plugins.count(path))
        throw VessaErrorExceptionString(E_plugin_already_loaded, "Plugin \"" + path + "\" has already been loaded");
    std::unique_ptr<LoadedVessaPlugin> plugin(new LoadedVessaPlugin(path, this));
    plugin->library = kq::os::loadLibraryFile(path.c_str(), kq::maxPluginLibraryBytes);
    if (!plugin->library)
        throw VessaErrorExceptionString(E_error_loading_dso, "Failed to open DSO \"" + path + "\"");
    typedef void (*InitPlugin)(LoadedVessaPlugin::ConnectionRecord*);
    auto entry = reinterpret_cast<InitPlugin>(kq::os::findSymbol(plugin->library, "vessaInitPlugin"));
    if (!entry) {
        const std::string text = kq::os::lastErrorText();
        if (!text.empty())
            throw VessaInternalError("Failed to find symbol \"vessaInitPlugin\": " + text);
        throw VessaErrorExceptionString(E_invalid_plugin, "Invalid plugin entry point");
    }
    LoadedVessaPlugin::ConnectionRecord record{0,
                                               plugin.get(),
                                               &LoadedVessaPlugin::registerChannel,
                                               &LoadedVessaPlugin::unregisterChannel,
                                               &LoadedVessaPlugin::handleMessage,
                                               &LoadedVessaPlugin::obtainInterface,
                                               &LoadedVessaPlugin::processAsyncMessages};
    plugins[path] = std::move(plugin);
    try {
        entry(&record);
    } catch (...) {
        // Its code goes with the library: what it registered must go first.
        withdrawChannelsOf(path);
        plugins.erase(path);
        throw;
    }
}

void VessaGlobalInstance::withdrawChannelsOf(const std::string& path)
{
    std::vector<uint64_t> channelIds;
    {
        std::lock_guard<std::mutex> guard(pluginChannelsMutex);
        for (const auto& channel : pluginChannels)
            if (channel.second == path)
                channelIds.push_back(channel.first);
    }
    for (uint64_t channelId : channelIds)
        unregisterChannel(channelId);
}

void VessaGlobalInstance::plugin_load(VessaReceivedRequest& request)
{
    const std::string path = request.readRequiredString(pathKey);
    std::vector<std::pair<uint64_t, std::string>> registered;
    try {
        loadPlugin(path);
        std::lock_guard<std::mutex> channelsGuard(pluginChannelsMutex);
        std::lock_guard<std::mutex> registryGuard(registryMutex);
        for (const auto& channel : pluginChannels) {
            if (channel.second != path)
                continue;
            for (uint64_t id = 0; id < instanceCount.load(); ++id) {
                InstanceEntry* entry = registeredSlot(id);
                if (entry && entry->channelId.load() == channel.first)
                    registered.emplace_back(id, entry->instName);
            }
        }
    } catch (const VessaErrorException& error) {
        request.sendError(this, error.errorCode, error.getMessage());
        return;
    } catch (...) {
        request.sendError(this, E_internal_error, "Error loading plugin");
        return;
    }
    VessaU64JsonWriter& result = request.beginResult();
    {
        VessaU64JsonWriter::ArrayWriter list = result.beginArray();
        for (const auto& instance : registered) {
            writeInstanceInfo(result, instance.first, instance.second);
            list.countElement();
        }
    }
    request.sendResponse(this);
}

} // namespace core
} // namespace vessa

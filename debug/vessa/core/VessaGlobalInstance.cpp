#include "debug/vessa/core/VessaGlobalInstance.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/services/VessaInstanceEvent.h"

#include <iostream>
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

} // namespace

VessaGlobalInstance::VessaGlobalInstance()
    : instance(new VessaInstance(nullptr, "framework.GlobalInstance", VessaInstance::throwOnError)),
      registryChangedStreams(new VessaEventStreamSet), shutdownEnterStreams(new VessaEventStreamSet),
      shutdownLeaveStreams(new VessaEventStreamSet), logLevel(getEnvU64("VESSA_GLOBAL_INSTANCE_LOG_MESSAGES", 0)),
      queue(this)
{
    instance->setProperty("instName", VessaValue::fromString("framework.GlobalInstance"));
    instance->setProperty("instId", VessaValue(uint64_t(0)));
    instance->setConnection(this);
    const uint64_t channel = channels.addChannel(&instance->getDecoder());
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        addInstance("framework.GlobalInstance", channel, false, 0, &instance->getDecoder());
    }
    messageThread.reset(new impl::VessaWorkerThread(&queue, "GlobalMsgHndlr"));
    slot(0)->threadId = messageThread->getThreadId();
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
    messageThread.reset();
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
                                          VessaInterface* target)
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
    entry->vessaInterface = target;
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
        VessaInterface* to = entry->vessaInterface.load();
        if (entry->marshalRequests.load() && entry->threadId.load() != impl::currentThreadId()) {
            queue.post(message, entry->threadId.load());
            return;
        }
        if (to) {
            to->vessaHandleMessage(message);
            return;
        }
    }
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
    if (!entry || !entry->vessaInterface.load())
        throw VessaErrorException(E_unknown_instance_id);
    return entry->vessaInterface.load()->obtainInterface(instId, argument);
}

uint64_t VessaGlobalInstance::registerChannel(VessaInterface* channel)
{
    return channels.addChannel(channel);
}

void VessaGlobalInstance::unregisterChannel(uint64_t channelId)
{
    channels.removeChannel(channelId);
    std::vector<uint64_t> ids;
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        for (uint64_t id = 0; id < instanceCount.load(); ++id)
            if (slot(id)->channelId.load() == channelId)
                ids.push_back(id);
    }
    for (uint64_t id : ids)
        instance->getDefaultSender().instanceRegistry_unregisterInstance(id);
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
    std::string name = request.readRequiredString(instNameKey);
    bool marshal = false, uniquify = false;
    request.readOptionalBool(marshalRequestsKey, marshal);
    request.readOptionalBool(uniquifyKey, uniquify);
    const uint64_t channelId = request.readRequiredU64(channelIdKey);
    VessaInterface* reply = nullptr;
    try {
        reply = channels.getChannelInterface(channelId);
    } catch (const VessaErrorException&) {
        // The requester can only be reached through its channel: nothing is registered.
        logger.error("VessaGlobalInstance::instanceRegistry_registerInstance(): channelId is not a valid channel\n");
        return;
    }
    const uint64_t time = eventTime();
    std::lock_guard<std::mutex> guard(registryMutex);
    const uint64_t* response = nullptr;
    try {
        if (instIdByName.count(name)) {
            if (!uniquify)
                throw VessaErrorException(E_instance_already_registered);
            const std::string requested = name;
            for (unsigned long long n = 1; instIdByName.count(name); ++n)
                name = requested + stringprintf("_%llu", n);
        }
        const uint64_t id = addInstance(name, channelId, marshal, impl::messageSenderThreadId(), reply);
        emitRegistryChanged("added", id, name, time, freeSlot);
        writeInstanceInfo(request.beginResult(), id, name);
        response = request.endResponse();
    } catch (const VessaErrorException& error) {
        response = request.writeResponse(error.errorCode,
                                         error.errorCode == E_instance_already_registered
                                             ? "instance \"" + name + "\" already registered and uniquify=false"
                                             : "failed to add instance",
                                         "");
    }
    if (logLevel > 0)
        printU64JsonMessage("VessaGlobalInstance::vessaHandleMessage: ", std::cout, response, logLevel >= 2);
    if (!request.isNotification())
        reply->vessaHandleMessage(response);
}

void VessaGlobalInstance::emitRegistryChanged(const char* event, uint64_t instId, const std::string& name,
                                              uint64_t time, uint64_t exceptInstId)
{
    for (EventStream* stream : std::set<EventStream*>(registryChangedStreams->all())) {
        if (stream->ecInstId == exceptInstId)
            continue;
        stream->beginCallback(time, noPc);
        stream->addField("EVENT", std::string(event));
        stream->addField("INST_ID", instId);
        stream->addField("INST_NAME", name);
        stream->endCallback(true);
    }
}

void VessaGlobalInstance::instanceRegistry_unregisterInstance(VessaReceivedRequest& request)
{
    const uint64_t aInstId = request.readRequiredU64(aInstIdKey);
    const uint64_t time = aInstId == 1 ? 0 : eventTime();
    VessaInterface* reply = this;
    std::string name;
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        InstanceEntry* entry = registeredSlot(aInstId);
        if (!entry) {
            request.sendError(this, E_unknown_instance_id, "instance with this id is not registered in the instance "
                                                           "registry");
            return;
        }
        if (request.getCallerInstId() == aInstId && !request.isNotification())
            reply = entry->vessaInterface.load();
        if (logLevel > 0)
            std::printf("VessaGlobalInstance:unregisterInstanceAndGenerateEvent entered with aInstId=%llu\n",
                        (unsigned long long)aInstId);
        name = entry->instName;
        instIdByName.erase(name);
        entry->instName.clear();
        entry->channelId = freeSlot;
        entry->vessaInterface = nullptr;
        if (aInstId > 1)
            freeInstIds.push_back(aInstId);
        if (logLevel > 0)
            std::printf("VessaGlobalInstance:unregisterInstanceAndGenerateEvent exit\n");
    }
    emitRegistryChanged("removed", aInstId, name, time, aInstId);
    request.sendResult(reply, VessaValue());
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

} // namespace core
} // namespace vessa

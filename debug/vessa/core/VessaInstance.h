// One participant of the protocol inside the process: its function decoder,
// its outgoing calls, its identity in the instance registry, its properties
// and the event callbacks it answers.
#pragma once

#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaFunctionDecoder.h"
#include "debug/vessa/core/VessaRequestIssuer.h"
#include "debug/vessa/core/VessaValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vessa {
namespace r0master {

class VessaReceivedRequest;
class VessaInstanceBuilder;
class VessaInstanceEvent;
class VessaEventStreamSet;
class EventStream;

using EventFields = std::map<std::string, VessaValue>;

// The callbacks through which instances follow the registry's own events.
extern const char* const shutdownLeaveCallback;
extern const char* const registryChangedCallback;
// The registry's event that the method follows, or null when it is none of
// these callbacks. Only that event calls them: from anyone else they could
// make an instance forget its registration, which then outlives the
// instance, or end the event streams of other callers.
const char* registryEventOfCallback(const std::string& method);

// An event callback: stream id, fields, time, source instance, synchronous
// flag and an error text to fill; returns an error code.
using EventCallbackDelegate =
    std::function<int32_t(uint64_t esId, const EventFields& fields, uint64_t time, uint64_t sInstId, bool syncEc,
                          std::string& errorText)>;

class VessaInstance
{
public:
    // unregisteredByOwner: the owner unregisters the instance before the
    // connection shuts down, so that it needs no word of the shutdown (two
    // calls fewer to register it).
    enum Flags : uint32_t { uniquify = 1, marshalRequests = 2, throwOnError = 4, unregisteredByOwner = 8 };

    VessaInstance(VessaConnectionInterface* connection, const std::string& name, uint32_t flags);
    virtual ~VessaInstance();
    VessaInstance(const VessaInstance&) = delete;
    VessaInstance& operator=(const VessaInstance&) = delete;

    void setConnection(VessaConnectionInterface* connection);
    int32_t registerInstance(const std::string& name, uint32_t flags);
    int32_t unregisterInstance();

    struct Registration {
        VessaInstance* instance;
        std::string name;
        uint32_t flags;
    };
    // Registers the instances with one hand-off to the registry's thread
    // instead of one each: every request is sent before any answer is
    // awaited. Each is answered as if on its own; the codes come in order.
    static std::vector<int32_t> registerInstances(const std::vector<Registration>& registrations);
    // Unregisters those of the instances that are registered, in the same
    // way; a failure is logged.
    static void unregisterInstances(const std::vector<VessaInstance*>& instances);
    int32_t processAsyncMessages();

    void registerEventCallback(const std::string& name, const EventCallbackDelegate& delegate,
                               const std::string& description, const std::string& logPrefix);

    VessaFunctionDecoder& getDecoder() { return decoder; }
    VessaRequestSender& getDefaultSender() { return *defaultSender; }
    VessaRequestSender& getThrowingSender() { return throwingSender; }
    VessaRequestSender& getNonThrowingSender() { return nonThrowingSender; }
    VessaRequestIssuer& getIssuer() { return issuer; }
    VessaConnectionInterface* getConnection() { return connection; }
    VessaInterface* getOutgoingInterface() { return outgoing; }
    uint64_t getInstanceId() const { return instanceId; }
    const std::string& getInstanceName() const { return instanceName; }
    bool isRegistered() const { return registered; }
    uint64_t getChannelId() const { return channelId; }
    const VessaLogger& getLogger() const { return logger; }
    std::map<std::string, VessaValue>& getProperties() { return properties; }
    void setProperty(const std::string& name, const VessaValue& value) { properties[name] = value; }

    VessaInstanceBuilder& getBuilder();
    void setEventHandler(VessaInstanceEvent* events);
    void notifyStateChanged();
    // The cached run state: 0 not subscribed, 1 subscribed, 2 running, 3 stopped.
    int32_t getCachedRunState();

private:
    void instance_getProperties(VessaReceivedRequest& request);
    void instance_ping(VessaReceivedRequest& request);
    void eventCallback(VessaReceivedRequest& request);
    void sendRegistration(VessaRequest& request, const std::string& name, uint32_t flags);
    int32_t finishRegistration(VessaRequest& request, uint32_t flags);
    void sendUnregistration(VessaRequest& request);
    int32_t finishUnregistration(VessaRequest& request);
    // Each follows the registry's shutdown; the streams are asked for in one
    // hand-off.
    static void subscribeToShutdown(const std::vector<VessaInstance*>& instances);
    int32_t createStateChangedStream(EventStream*& stream, uint64_t esId);
    int32_t updateRunState(const EventFields& fields);

    VessaLogger logger;
    VessaFunctionDecoder decoder;
    VessaRequestIssuer issuer;
    VessaRequestSender throwingSender;
    VessaRequestSender nonThrowingSender;
    VessaRequestSender* defaultSender;
    VessaConnectionInterface* connection = nullptr;
    VessaInterface* outgoing = nullptr;
    uint64_t instanceId = 0;
    std::string instanceName;
    bool registered = false;
    uint64_t channelId = ~uint64_t(0);
    std::map<std::string, VessaValue> properties;
    std::map<std::string, EventCallbackDelegate> eventCallbacks;
    std::unique_ptr<VessaInstanceBuilder> builder;
    std::unique_ptr<VessaEventStreamSet> stateChangedStreams;
    VessaInstanceEvent* events = nullptr;
    int32_t runState = 0;
    std::recursive_mutex mutex;
};

} // namespace r0master
} // namespace vessa

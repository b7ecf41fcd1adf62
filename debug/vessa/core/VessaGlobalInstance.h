// The in-process hub of the protocol: it routes every message by its target
// instance id, keeps the instance and channel registries, runs the message
// thread "GlobalMsgHndlr" and is itself the instance "framework.GlobalInstance"
// (id 0) with the registry functions and the global events.
#pragma once

#include "debug/vessa/core/VessaConnection.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vessa {
namespace r0master {
class VessaInstance;
class VessaReceivedRequest;
class VessaEventStreamSet;
class VessaInstanceEvent;
} // namespace r0master

namespace impl {
class VessaTcpServer;
class VessaServiceClient;
} // namespace impl

namespace core {

struct LoadedVessaPlugin;

class VessaGlobalInstance : public r0master::VessaInterface, public r0master::VessaConnectionInterface
{
public:
    VessaGlobalInstance();
    ~VessaGlobalInstance() override;

    void vessaHandleMessage(const uint64_t* message) override;
    void* obtainInterface(uint64_t instId, uint64_t argument) override;

    uint64_t registerChannel(r0master::VessaInterface* channel) override;
    uint64_t registerSharedChannel(const std::shared_ptr<r0master::VessaInterface>& channel) override;
    void unregisterChannel(uint64_t channelId) override;
    int32_t processAsyncMessages(bool waitForAMessage) override;
    r0master::VessaInterface* getVessaInterface() override { return this; }
    void wakeThread(uint32_t threadId) override { queue.wakeThread(threadId); }
    bool isInstanceOfChannel(uint64_t instId, uint64_t channelId) override;
    void setThreadWakeHook(uint32_t threadId, const std::function<void()>& hook) { queue.setWakeHook(threadId, hook); }

    // The connection of the TCP server and the service client: messages from
    // a socket thread for an instance that is not marshalled run on the
    // message thread, so that no instance code runs on a socket thread. A
    // socket thread never waits for the message thread: a closed
    // connection's channel is handed to it to unregister.
    class ConnectionInterfaceForServer : public r0master::VessaConnectionInterface, public r0master::VessaInterface
    {
    public:
        explicit ConnectionInterfaceForServer(VessaGlobalInstance* global) : global(global) {}

        uint64_t registerChannel(r0master::VessaInterface* channel) override { return global->registerChannel(channel); }
        uint64_t registerSharedChannel(const std::shared_ptr<r0master::VessaInterface>& channel) override
        {
            return global->registerSharedChannel(channel);
        }
        void unregisterChannel(uint64_t channelId) override
        {
            VessaGlobalInstance* owner = global;
            owner->onMessageThread([owner, channelId] { owner->unregisterChannel(channelId); });
        }
        int32_t processAsyncMessages(bool waitForAMessage) override
        {
            return global->processAsyncMessages(waitForAMessage);
        }
        r0master::VessaInterface* getVessaInterface() override { return this; }
        void wakeThread(uint32_t threadId) override { global->wakeThread(threadId); }
        bool isInstanceOfChannel(uint64_t instId, uint64_t channelId) override
        {
            return global->isInstanceOfChannel(instId, channelId);
        }
        void vessaHandleMessage(const uint64_t* message) override;
        void* obtainInterface(uint64_t instId, uint64_t argument) override
        {
            return global->obtainInterface(instId, argument);
        }

    private:
        VessaGlobalInstance* global;
    };

    // Loads a plug-in library and runs its entry point; raises on failure.
    void loadPlugin(const std::string& path);

private:
    friend struct LoadedVessaPlugin;

    // Slots never move, so that routing reads them without the registry
    // mutex. Routing takes its own reference to the receiver (atomically, as
    // a registration may change it meanwhile) and holds it while it delivers.
    struct InstanceEntry {
        std::string instName;
        std::atomic<uint64_t> channelId{~uint64_t(0)};
        std::atomic<bool> marshalRequests{false};
        std::atomic<uint32_t> threadId{0};
        std::shared_ptr<r0master::VessaInterface> receiver;
        // Messages still sent to an instance after it left (events of its
        // streams until their source learns that it left) are reported once.
        std::atomic<uint8_t> departure{stayed};
    };
    enum : uint8_t { stayed, departedUnreported, departedReported };
    static const size_t slotsPerChunk = 256;
    static const size_t maxChunks = 4096;

    InstanceEntry* slot(uint64_t instId) const;
    InstanceEntry* registeredSlot(uint64_t instId) const;
    uint64_t addInstance(const std::string& name, uint64_t channelId, bool marshal, uint32_t threadId,
                         const std::shared_ptr<r0master::VessaInterface>& target);
    std::shared_ptr<r0master::VessaInterface> receiverOf(InstanceEntry& entry) const;
    // The ids registered now, in ascending order.
    std::vector<uint64_t> registeredIds();
    // Runs the work on the message thread: at once when called there (or
    // when the instance is being destroyed), else in its turn.
    void onMessageThread(std::function<void()> work);
    void growTo(uint64_t count);
    uint64_t eventTime();
    void emitRegistryChanged(const char* event, uint64_t instId, const std::string& name, uint64_t time,
                             uint64_t exceptInstId);

    void instanceRegistry_registerInstance(r0master::VessaReceivedRequest& request);
    void instanceRegistry_unregisterInstance(r0master::VessaReceivedRequest& request);
    // Whether the caller of the request may unregister the registered
    // instance: itself, what was registered through its channel, or anything
    // for the global instance.
    bool mayUnregister(const r0master::VessaReceivedRequest& request, uint64_t aInstId);
    void instanceRegistry_getList(r0master::VessaReceivedRequest& request);
    void instanceRegistry_getInstanceInfoByInstId(r0master::VessaReceivedRequest& request);
    void instanceRegistry_getInstanceInfoByName(r0master::VessaReceivedRequest& request);
    void perInstanceExecution_setStateAll(r0master::VessaReceivedRequest& request);
    void perInstanceExecution_getStateAll(r0master::VessaReceivedRequest& request);
    void tcpServer_start(r0master::VessaReceivedRequest& request);
    void tcpServer_stop(r0master::VessaReceivedRequest& request);
    void tcpServer_getPort(r0master::VessaReceivedRequest& request);
    void plugin_load(r0master::VessaReceivedRequest& request);
    // Unregisters the channels, and with them the instances, that the
    // plug-in of the path registered.
    void withdrawChannelsOf(const std::string& path);
    void service_connect(r0master::VessaReceivedRequest& request);
    void service_disconnect(r0master::VessaReceivedRequest& request);
    void registerFunctions();

    std::unique_ptr<r0master::VessaInstance> instance;
    std::unique_ptr<r0master::VessaInstanceEvent> events;
    std::unique_ptr<r0master::VessaEventStreamSet> registryChangedStreams;
    std::unique_ptr<r0master::VessaEventStreamSet> shutdownEnterStreams;
    std::unique_ptr<r0master::VessaEventStreamSet> shutdownLeaveStreams;
    std::unique_ptr<InstanceEntry[]> chunks[maxChunks];
    std::atomic<uint64_t> instanceCount{0};
    std::atomic<bool> destroying{false};
    std::mutex registryMutex;
    std::vector<uint64_t> freeInstIds;
    std::map<std::string, uint64_t> instIdByName;
    uint64_t logLevel;
    VessaLogger logger{"framework.GlobalInstance"};
    impl::VessaMessageQueue queue;
    std::unique_ptr<impl::VessaWorkerThread> messageThread;
    uint32_t messageThreadId = 0;
    std::unique_ptr<impl::VessaTcpServer> tcpServer;
    // Kept from the first start on: a stopped server's connection may still
    // be delivered to, and it answers through this.
    std::unique_ptr<ConnectionInterfaceForServer> tcpServerConnection;
    std::unique_ptr<impl::VessaServiceClient> serviceClient;
    std::unique_ptr<ConnectionInterfaceForServer> serviceClientConnection;
    impl::VessaChannelRegistry channels;
    std::map<uint64_t, std::string> pluginChannels;
    std::mutex pluginChannelsMutex;
    std::map<std::string, std::unique_ptr<LoadedVessaPlugin>> plugins;
    std::recursive_mutex pluginsMutex;
};

} // namespace core
} // namespace vessa

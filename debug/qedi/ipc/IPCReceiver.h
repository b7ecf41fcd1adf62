// The server side of the QEDI transport: one thread accepts debugger
// connections, waits on all of them at once, reads every complete message
// and hands it to the receive callback, and reports channels that come and
// go to the update callback. The channel table is guarded by a reader-writer
// lock of five units: readers take one, the receiver thread takes all five
// to change the table.
#pragma once

#include "debug/qedi/ipc/TCPIPConnection.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace eslapi {

class IPCReceiver;
class IRequestServer;

// A counting semaphore.
class Semaphore
{
public:
    // The name is only shown in messages; this host has no named semaphores
    // shared between processes.
    bool create(const char* name, bool createFlag, int initialCount, int maximumCount);
    // Takes units one at a time, each wait with the whole time (negative:
    // without limit); on a failed wait the units taken are given back.
    bool acquire(int timeoutMilliseconds, int units = 1);
    bool release(int units = 1);
    void close() {}

private:
    std::mutex lock;
    std::condition_variable available;
    int count = 0;
    int maximum = 0;
};

class RWLock
{
public:
    static constexpr int units = 5;
    bool create() { return semaphore.create(nullptr, true, units, units); }
    bool lock(bool exclusive) { return semaphore.acquire(-1, exclusive ? units : 1); }
    void unlock(bool exclusive) { semaphore.release(exclusive ? units : 1); }

private:
    Semaphore semaphore;
};

// One debugger connection as the upper layers see it.
class IChannel
{
public:
    virtual ~IChannel() {}
    virtual uint32_t getVersion() = 0;
    virtual void setVersion(uint32_t version) = 0;
    virtual IRequestServer* getServer() = 0;
    virtual bool send(MessageView message) = 0;
    virtual bool sendReply(MessageView message) = 0;
    virtual bool isActive() = 0;
    virtual void disconnect() = 0;
};

class ChannelInfo : public IChannel
{
public:
    ChannelInfo(std::unique_ptr<TCPIPConnection> connection, IPCReceiver* receiver);

    uint32_t getVersion() override { return version.load(); }
    void setVersion(uint32_t value) override { version.store(value); }
    IRequestServer* getServer() override { return server.load(); }
    void setServer(IRequestServer* value) { server.store(value); }
    bool send(MessageView message) override;
    bool sendReply(MessageView message) override { return send(message); }
    bool isActive() override { return true; }
    void disconnect() override;

    bool isDisconnected() const { return disconnected.load(); }
    TCPIPConnection& connection() { return *tcp; }
    uint32_t id() const { return tcp->connectionId(); }

private:
    std::atomic<IRequestServer*> server{nullptr};
    std::unique_ptr<TCPIPConnection> tcp;
    std::atomic<uint32_t> version{0};
    IPCReceiver* receiver;
    std::atomic<bool> disconnected{false};
    std::mutex disconnectLock;
};

class IReceiveMessageCB
{
public:
    virtual ~IReceiveMessageCB() {}
    // The message borrows the connection's buffer: valid during the call only.
    virtual void receiveMessage(ChannelInfo* channel, IPCMessage& message) = 0;
};

class IUpdateConnectionCB
{
public:
    virtual ~IUpdateConnectionCB() {}
    virtual void connectionAdded(ChannelInfo* channel) = 0;
    virtual void connectionRemoved(ChannelInfo* channel) = 0;
};

class IPCReceiver
{
public:
    // At most this many channels are open; a further client is refused.
    static constexpr size_t maxChannels = 1023;

    IPCReceiver() = default;
    virtual ~IPCReceiver();

    bool initialize(std::unique_ptr<TCPIPConnection> listener);
    void setReceiveCallback(IReceiveMessageCB* callback) { receiveCallback = callback; }
    void setUpdateCallback(IUpdateConnectionCB* callback) { updateCallback = callback; }
    bool start();
    bool stop();
    // With a channel: sends on it; without: on every channel bound to a
    // request server, whatever the results.
    bool send(const IPCMessage& message, ChannelInfo* channel);
    void enableAccepting();
    void disableAccepting();
    bool closeChannel(ChannelInfo* channel);
    int port() const { return listener ? listener->port() : 0; }
    bool isReceiverThread() const { return std::this_thread::get_id() == thread.get_id(); }

private:
    void run();
    void acceptClient();
    // Ends the receiver thread's wait: accepting was enabled, or stop.
    void wake();

    std::set<ChannelInfo*> channels;
    IReceiveMessageCB* receiveCallback = nullptr;
    IUpdateConnectionCB* updateCallback = nullptr;
    std::thread thread;
    std::unique_ptr<TCPIPConnection> listener;
    RWLock m_rwlockChannels;
    Semaphore m_semConnect;
    std::atomic<bool> stopping{false};
    std::atomic<bool> accepting{false};
    int wakePipe[2] = {-1, -1};
};

} // namespace eslapi

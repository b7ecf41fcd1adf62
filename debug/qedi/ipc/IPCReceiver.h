// The server side of the QEDI transport: one thread accepts debugger
// connections, waits on all of them at once, reads every complete message
// and hands it to the receive callback, sends what the peers have not read
// yet, and reports channels that come and go to the update callback. It
// never waits on one peer: a message in pieces is assembled as they come, and
// a peer that leaves too much unread is dropped. A channel whose session
// ends still delivers what it owes its peer before it closes, for a bounded
// time. The channel table is guarded by a reader-writer lock of five units:
// readers take one, the receiver thread takes all five to change the table.
#pragma once

#include "Framework/Core/Os/HostSockets.h"
#include "debug/qedi/ipc/TCPIPConnection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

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
    // without limit); on a failed wait the units taken are given back and
    // the result is false.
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
    // Around the serving of one of the channel's calls: a disconnect
    // meanwhile closes the channel only once the call has sent its answer.
    // False when the channel is disconnected: the call is not served.
    virtual bool beginCall() = 0;
    virtual void endCall() = 0;
};

// Kept by the receiver while it is in the table, and by whoever still has
// work for it after the receiver removed it.
class ChannelInfo : public IChannel, public std::enable_shared_from_this<ChannelInfo>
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
    // Ends the session: the channel is no longer read and no call of it
    // begins. The receiver closes it once the call being served has sent its
    // answer and the peer has taken what was sent to it, or the peer is
    // gone, or the closing time is over.
    void disconnect() override;
    bool beginCall() override;
    void endCall() override;

    bool isDisconnected() const { return disconnected.load(); }
    // Nothing more is sent, and the receiver no longer waits on it.
    bool isClosed() const { return closed.load(); }
    // Closes at once, whatever still waits: the peer went or was dropped.
    void close();
    TCPIPConnection& connection() { return *tcp; }
    uint32_t id() const { return tcp->connectionId(); }

private:
    friend class IPCReceiver;

    bool isAnswering();

    std::atomic<IRequestServer*> server{nullptr};
    std::unique_ptr<TCPIPConnection> tcp;
    std::atomic<uint32_t> version{0};
    IPCReceiver* receiver;
    std::atomic<bool> disconnected{false};
    std::atomic<bool> closed{false};
    // Guarded by the disconnect lock.
    bool answering = false;
    std::mutex disconnectLock;
    // The receiver thread's own: when a disconnected channel closes at the
    // latest, counted from when it had only bytes left to deliver.
    std::chrono::steady_clock::time_point closeBy{};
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
    // The channel is out of the table; whoever keeps it for later work
    // shares its ownership (shared_from_this).
    virtual void connectionRemoved(ChannelInfo* channel) = 0;
};

class IPCReceiver
{
public:
    // At most this many channels are open; a further client is refused.
    static constexpr size_t maxChannels = 1023;
    // The longest a disconnected channel waits for its peer to take what was
    // sent to it: a peer that does not read holds no end for longer.
    static constexpr std::chrono::milliseconds closingTime{2000};
    // How long a peer may keep silent in the middle of a message before it
    // is dropped, as the sockets' receive time-out ends a blocking read.
    static constexpr std::chrono::milliseconds receiveTimeout{30000};

    IPCReceiver() = default;
    virtual ~IPCReceiver();

    // Server mode: accepts clients on the listener.
    bool initialize(std::unique_ptr<TCPIPConnection> listener);
    // Client mode: serves the one channel, made with this receiver.
    bool initialize(std::shared_ptr<ChannelInfo> channel);
    void setReceiveCallback(IReceiveMessageCB* callback) { receiveCallback = callback; }
    void setUpdateCallback(IUpdateConnectionCB* callback) { updateCallback = callback; }
    bool start();
    // Disconnects every channel and ends the receiver thread once each is
    // closed, within the closing time.
    bool stop();
    // With a channel: sends on it; without: on every channel bound to a
    // request server, whatever the results.
    bool send(const IPCMessage& message, ChannelInfo* channel);
    void enableAccepting();
    void disableAccepting();
    bool closeChannel(ChannelInfo* channel);
    int port() const { return listener ? listener->port() : 0; }
    bool isReceiverThread() const { return std::this_thread::get_id() == thread.get_id(); }
    // Ends the receiver thread's wait: accepting was enabled, bytes wait to
    // be sent, a peer is to be dropped, a channel's session ended, or stop.
    void wake() { wakeEvent.set(); }
    // For a test that cannot wait the receive time-out.
    void setReceiveTimeout(std::chrono::milliseconds timeout) { stallTimeoutMs = timeout.count(); }

private:
    bool createLocks();
    void run();
    void loop();
    void acceptClient();
    // Reads and sends what each signalled channel has; the channels whose
    // peer is gone or dropped are added to removals.
    void serveChannels(const std::vector<ChannelInfo*>& waited, size_t firstEntry,
                       std::vector<ChannelInfo*>& removals);
    void removeChannels(const std::vector<ChannelInfo*>& removals);
    // A disconnected channel: closes it once it is done or its closing time
    // is over; false once closed. Otherwise brings wakeBy forward to when it
    // must be looked at again.
    bool stillClosing(ChannelInfo& channel, std::chrono::steady_clock::time_point now,
                      std::chrono::steady_clock::time_point& wakeBy);

    // How often a closing channel's bytes held by the host are looked at.
    static constexpr std::chrono::milliseconds acknowledgeCheck{5};

    std::map<ChannelInfo*, std::shared_ptr<ChannelInfo>> channels;
    IReceiveMessageCB* receiveCallback = nullptr;
    IUpdateConnectionCB* updateCallback = nullptr;
    std::thread thread;
    std::unique_ptr<TCPIPConnection> listener;
    RWLock m_rwlockChannels;
    Semaphore m_semConnect;
    std::atomic<bool> stopping{false};
    std::atomic<bool> accepting{false};
    std::atomic<int64_t> stallTimeoutMs{receiveTimeout.count()};
    kq::net::WakeEvent wakeEvent;
    // The wait's entries, kept so that a wait allocates nothing.
    std::vector<pollfd> waits;
};

} // namespace eslapi

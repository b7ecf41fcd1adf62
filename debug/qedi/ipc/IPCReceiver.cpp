#include "debug/qedi/ipc/IPCReceiver.h"

#include "debug/qedi/ipc/IPCLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

namespace eslapi {

namespace {

void trace2(const char* format, uint32_t value)
{
    if (ipcLogLevel() >= 2)
        ipcLogTrace(format, value);
}

// The hello: identification word (plus 1 for a refusal) and connection id.
bool sendHello(TCPIPConnection& connection, bool refuse)
{
    uint8_t bytes[8];
    IPCMessage hello;
    hello.init(bytes, 8, true, false);
    hello.writeU32(QEDI_HELLO_ID + (refuse ? 1 : 0));
    hello.writeU32(connection.connectionId());
    return connection.sendMessage(hello);
}

} // namespace

// ---- Semaphore ----------------------------------------------------------------

bool Semaphore::create(const char* name, bool createFlag, int initialCount, int maximumCount)
{
    if (!createFlag || initialCount < 0 || maximumCount < 1 || initialCount > maximumCount) {
        if (ipcLogLevel() >= 1)
            ipcLogError(createFlag ? "Failed to create semaphore: %s" : "Failed to open semaphore: %s",
                        name ? name : "NULL");
        return false;
    }
    std::lock_guard<std::mutex> guard(lock);
    count = initialCount;
    maximum = maximumCount;
    return true;
}

bool Semaphore::acquire(int timeoutMilliseconds, int units)
{
    std::unique_lock<std::mutex> guard(lock);
    for (int taken = 0; taken < units; ++taken) {
        if (timeoutMilliseconds < 0) {
            available.wait(guard, [this] { return count > 0; });
        } else if (!available.wait_for(guard, std::chrono::milliseconds(timeoutMilliseconds),
                                       [this] { return count > 0; })) {
            count += taken;
            available.notify_all();
            return false;
        }
        --count;
    }
    return true;
}

bool Semaphore::release(int units)
{
    std::lock_guard<std::mutex> guard(lock);
    if (units < 1 || count + units > maximum)
        return false;
    count += units;
    available.notify_all();
    return true;
}

// ---- ChannelInfo --------------------------------------------------------------

ChannelInfo::ChannelInfo(std::unique_ptr<TCPIPConnection> connection, IPCReceiver* receiver)
    : tcp(std::move(connection)), receiver(receiver)
{
}

bool ChannelInfo::send(MessageView message)
{
    if (closed.load())
        return false;
    IPCMessage wrapped;
    wrapped.init(const_cast<uint8_t*>(message.data), int32_t(message.size), true, false);
    return receiver->send(wrapped, this);
}

void ChannelInfo::disconnect()
{
    {
        std::lock_guard<std::mutex> guard(disconnectLock);
        if (disconnected.load())
            return;
        trace2("Disconnecting channel id = %d", id());
        disconnected.store(true);
    }
    receiver->wake();
}

bool ChannelInfo::beginCall()
{
    std::lock_guard<std::mutex> guard(disconnectLock);
    if (disconnected.load())
        return false;
    answering = true;
    return true;
}

void ChannelInfo::endCall()
{
    {
        std::lock_guard<std::mutex> guard(disconnectLock);
        answering = false;
        if (!disconnected.load())
            return;
    }
    // The answer is on its way: the channel may close.
    receiver->wake();
}

bool ChannelInfo::isAnswering()
{
    std::lock_guard<std::mutex> guard(disconnectLock);
    return answering;
}

void ChannelInfo::close()
{
    disconnected.store(true);
    if (closed.exchange(true))
        return;
    tcp->shutdown();
    // The socket stays open until the record goes: the receiver thread may
    // still be waiting on it, and a closed descriptor number could be reused.
}

// ---- IPCReceiver --------------------------------------------------------------

IPCReceiver::~IPCReceiver()
{
    if (thread.joinable())
        stop();
}

bool IPCReceiver::createLocks()
{
    const char* failure = nullptr;
    if (!m_rwlockChannels.create())
        failure = "m_rwlockChannels.create(NULL, true) failed";
    else if (!m_semConnect.create(nullptr, true, 0, 1))
        failure = "m_semConnect.create(NULL, true, 0, 1) failed";
    else if (!m_semConnect.release())
        failure = "m_semConnect.release() failed";
    else if (!wakeEvent.valid())
        failure = "wake event failed";
    if (failure) {
        ipcLogError("%s", failure);
        ipcLogError("init() failed");
        return false;
    }
    return true;
}

bool IPCReceiver::initialize(std::unique_ptr<TCPIPConnection> listenerConnection)
{
    listener = std::move(listenerConnection);
    return createLocks();
}

bool IPCReceiver::initialize(std::shared_ptr<ChannelInfo> channel)
{
    ChannelInfo* key = channel.get();
    channels[key] = std::move(channel);
    return createLocks();
}

bool IPCReceiver::start()
{
    thread = std::thread([this] { run(); });
    return true;
}

void IPCReceiver::enableAccepting()
{
    m_rwlockChannels.lock(false);
    accepting.store(true);
    m_rwlockChannels.unlock(false);
    wake();
}

void IPCReceiver::disableAccepting()
{
    m_rwlockChannels.lock(false);
    accepting.store(false);
    m_rwlockChannels.unlock(false);
}

bool IPCReceiver::send(const IPCMessage& message, ChannelInfo* channel)
{
    const uint32_t size = uint32_t(message.size() > 0 ? message.size() : 0);
    m_rwlockChannels.lock(false);
    if (ipcLogLevel() >= 2)
        ipcLogTrace("Sending data size %d on channel %d", message.size(), channel ? int(channel->id()) : 0);
    bool result = true;
    bool wakeUp = false;
    auto queue = [&](ChannelInfo& each) {
        // The receiver thread sends what waits, or drops a peer that leaves
        // too much of it.
        TCPIPConnection::SendResult sent = each.connection().queueMessage(message.data(), size);
        wakeUp = wakeUp || sent != TCPIPConnection::SendResult::Sent;
        return sent != TCPIPConnection::SendResult::Refused;
    };
    if (channel) {
        result = queue(*channel);
    } else {
        for (const auto& each : channels)
            if (each.first->getServer() && !each.first->isDisconnected())
                queue(*each.first);
    }
    m_rwlockChannels.unlock(false);
    if (wakeUp)
        wake();
    return result;
}

bool IPCReceiver::closeChannel(ChannelInfo* channel)
{
    const bool exclusive = !isReceiverThread();
    m_rwlockChannels.lock(exclusive);
    bool found = channels.count(channel) != 0;
    if (found)
        channel->disconnect();
    m_rwlockChannels.unlock(exclusive);
    return found;
}

void IPCReceiver::acceptClient()
{
    if (ipcLogLevel() >= 2)
        ipcLogTrace("Received signal on listener socket");
    std::unique_ptr<TCPIPConnection> connection = listener->accept();
    if (!connection)
        return;
    if (channels.size() >= maxChannels) {
        trace2("Refusing new client connection attempt due to connection limit, Channel ID = %d",
               connection->connectionId());
        sendHello(*connection, true);
        return;
    }
    std::shared_ptr<ChannelInfo> channel(new ChannelInfo(std::move(connection), this));
    if (!sendHello(channel->connection(), false))
        return;
    m_rwlockChannels.lock(true);
    channels[channel.get()] = channel;
    trace2("New client connected, Channel ID = %d", channel->id());
    if (updateCallback)
        updateCallback->connectionAdded(channel.get());
    m_rwlockChannels.unlock(true);
}

void IPCReceiver::run()
{
    try {
        loop();
    } catch (...) {
        // Whatever ended the loop, the thread ends with it.
        std::fputs("tcp crash\n", stdout);
        std::fflush(stdout);
    }
}

void IPCReceiver::loop()
{
    using Clock = std::chrono::steady_clock;
    std::vector<ChannelInfo*> waited;
    std::vector<ChannelInfo*> removals;
    for (;;) {
        const bool ending = stopping.load();
        // Without a listener the thread waits until a channel is added.
        if (!listener && channels.empty()) {
            if (ending)
                return;
            if (ipcLogLevel() >= 2)
                ipcLogTrace("Before semaphore acquire, waiting for connection");
            m_semConnect.acquire(-1);
            if (ipcLogLevel() >= 2)
                ipcLogTrace("Acquired semaphore, new connection added");
            continue;
        }
        waits.clear();
        waited.clear();
        removals.clear();
        waits.push_back({wakeEvent.fd(), POLLIN, 0});
        // The listener is waited on only while clients are accepted: a
        // client in the backlog would otherwise wake every wait at once.
        const bool listening = listener && accepting.load() && !ending;
        if (listening)
            waits.push_back({listener->socket(), POLLIN, 0});
        const size_t firstChannel = waits.size();
        const Clock::time_point now = Clock::now();
        Clock::time_point wakeBy = Clock::time_point::max();
        m_rwlockChannels.lock(false);
        for (const auto& entry : channels) {
            ChannelInfo* channel = entry.first;
            if (channel->isClosed())
                continue;
            if (ending)
                channel->disconnect();
            TCPIPConnection& connection = channel->connection();
            if (channel->isDisconnected()) {
                // Not read any more: only what is owed to the peer goes.
                if (stillClosing(*channel, now, wakeBy)) {
                    waits.push_back({connection.socket(), short(connection.hasPendingSend() ? POLLOUT : 0), 0});
                    waited.push_back(channel);
                }
                continue;
            }
            // A peer dropped by a sender goes at once, without a wait.
            if (connection.sendRefused()) {
                removals.push_back(channel);
                trace2("Client Disconnected, channel id = %d", channel->id());
                continue;
            }
            // A peer that stops in the middle of a message costs no one else
            // a wait, and goes once it has kept silent for the time-out.
            const Clock::time_point since = connection.partialSince();
            if (since != Clock::time_point()) {
                const Clock::time_point deadline = since + std::chrono::milliseconds(stallTimeoutMs.load());
                if (now >= deadline) {
                    if (ipcLogLevel() >= 1)
                        ipcLogError("recv on connection failed, %d", EAGAIN);
                    removals.push_back(channel);
                    trace2("Client Disconnected, channel id = %d", channel->id());
                    continue;
                }
                wakeBy = std::min(wakeBy, deadline);
            }
            short events = POLLIN | POLLPRI;
            if (connection.hasPendingSend())
                events |= POLLOUT;
            waits.push_back({connection.socket(), events, 0});
            waited.push_back(channel);
        }
        m_rwlockChannels.unlock(false);
        if (!removals.empty()) {
            removeChannels(removals);
            continue;
        }
        if (ending && waited.empty()) {
            if (ipcLogLevel() >= 2)
                ipcLogTrace("After select, shutdown detected exiting loop");
            return;
        }

        if (ipcLogLevel() >= 2)
            ipcLogTrace("Before select on all sockets");
        int timeout = -1;
        if (wakeBy != Clock::time_point::max())
            timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(wakeBy - now).count()) + 1;
        int ready;
        do
            ready = ::poll(waits.data(), waits.size(), timeout);
        while (ready < 0 && errno == EINTR);
        if (ready == 0)
            continue;
        if (ready < 0) {
            if (ipcLogLevel() >= 2)
                ipcLogTrace("select failed!");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (ipcLogLevel() >= 2)
            ipcLogTrace("After select, received signal on socket(s)");
        if (waits[0].revents)
            wakeEvent.reset();
        if (listening && (waits[1].revents & POLLIN) && accepting.load())
            acceptClient();
        serveChannels(waited, firstChannel, removals);
        if (!removals.empty())
            removeChannels(removals);
    }
}

bool IPCReceiver::stillClosing(ChannelInfo& channel, std::chrono::steady_clock::time_point now,
                               std::chrono::steady_clock::time_point& wakeBy)
{
    // The call being served sends its answer first and wakes this thread
    // when done; once the receiver stops, it has the closing time too.
    const bool answering = channel.isAnswering();
    if (answering && !stopping.load())
        return true;
    TCPIPConnection& connection = channel.connection();
    if (connection.sendRefused() || (!answering && connection.allDelivered())) {
        channel.close();
        return false;
    }
    const size_t undelivered = connection.undeliveredBytes();
    if (channel.closeBy == std::chrono::steady_clock::time_point() || undelivered != channel.undeliveredAtCloseBy) {
        channel.closeBy = now + closingTime;
        channel.undeliveredAtCloseBy = undelivered;
    }
    if (now >= channel.closeBy) {
        ipcLogError("channel %u did not take what it was owed before its session ended: closing it", channel.id());
        channel.close();
        return false;
    }
    // Bytes the host holds give no signal once acknowledged: they are
    // looked at again shortly.
    const bool held = !answering && !connection.hasPendingSend();
    wakeBy = std::min(wakeBy, held ? std::min(channel.closeBy, now + acknowledgeCheck) : channel.closeBy);
    return true;
}

void IPCReceiver::serveChannels(const std::vector<ChannelInfo*>& waited, size_t firstEntry,
                                std::vector<ChannelInfo*>& removals)
{
    m_rwlockChannels.lock(false);
    for (size_t i = 0; i < waited.size(); ++i) {
        ChannelInfo* channel = waited[i];
        const short events = waits[firstEntry + i].revents;
        if (!events)
            continue;
        TCPIPConnection& connection = channel->connection();
        if (channel->isDisconnected()) {
            // A failed send drops what waits; a peer that went closes it.
            if (events & POLLOUT)
                connection.sendPending();
            if (events & (POLLERR | POLLHUP))
                channel->close();
            continue;
        }
        if ((events & POLLPRI) && ipcLogLevel() >= 1)
            ipcLogError("Exception Received on socket, channel id: %d", channel->id());
        bool open = true;
        if (events & POLLOUT)
            open = connection.sendPending() != TCPIPConnection::SendResult::Refused;
        if (open && (events & (POLLIN | POLLHUP | POLLERR)))
            open = connection.receiveAvailable([&](IPCMessage& message) {
                trace2("Received data on Channel ID = %d", channel->id());
                if (receiveCallback)
                    receiveCallback->receiveMessage(channel, message);
            });
        if (!open || connection.sendRefused()) {
            removals.push_back(channel);
            trace2("Client Disconnected, channel id = %d", channel->id());
        }
    }
    m_rwlockChannels.unlock(false);
}

void IPCReceiver::removeChannels(const std::vector<ChannelInfo*>& removals)
{
    std::vector<std::shared_ptr<ChannelInfo>> removed;
    m_rwlockChannels.lock(true);
    for (ChannelInfo* channel : removals) {
        auto found = channels.find(channel);
        if (found == channels.end())
            continue;
        // A peer that left is disconnected as any other, with its trace line.
        channel->disconnect();
        channel->close();
        removed.push_back(std::move(found->second));
        channels.erase(found);
    }
    m_rwlockChannels.unlock(true);
    // A channel goes with its last owner: here, unless the update callback
    // keeps it for work still waiting.
    for (const std::shared_ptr<ChannelInfo>& channel : removed)
        if (updateCallback)
            updateCallback->connectionRemoved(channel.get());
}

bool IPCReceiver::stop()
{
    m_rwlockChannels.lock(false);
    stopping.store(true);
    m_semConnect.release();
    wake();
    m_rwlockChannels.unlock(false);
    if (thread.joinable())
        thread.join();
    listener.reset();
    for (const auto& entry : channels)
        entry.first->close();
    channels.clear();
    return true;
}

} // namespace eslapi

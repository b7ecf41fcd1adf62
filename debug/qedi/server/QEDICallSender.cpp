#include "debug/qedi/server/QEDICallSender.h"

#include "Framework/Core/Support/EnvironmentVariables.h"
#include "debug/qedi/ipc/IPCLog.h"
#include "debug/qedi/server/QEDICallMarshaller.h"
#include "debug/qedi/server/QEDIWire.h"

#include <atomic>
#include <chrono>
#include <cstdio>

namespace eslapi {

namespace {

std::atomic<bool> debugFlag{false};

void storeU32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

uint32_t wordAt(MessageView message, size_t index)
{
    WireReader in(message.data, message.size);
    uint32_t value = 0;
    for (size_t i = 0; i <= index; ++i)
        value = in.u32();
    return value;
}

} // namespace

bool qediCallDebug()
{
    return debugFlag.load();
}

// ---- Call receiver -------------------------------------------------------------

void QEDICallReceiver::handleRequest(const QEDIRequest& request)
{
    if (IRequestServer* server = request.channel->getServer())
        server->handleRequest(request);
}

void QEDICallReceiver::connectionClosed(IChannel* channel)
{
    if (IRequestServer* server = channel->getServer())
        server->connectionClosed(channel);
}

bool QEDICallReceiver::handleAtOnce(const QEDIRequest& request)
{
    IRequestServer* server = request.channel->getServer();
    return server && server->handleAtOnce(request);
}

void QEDICallReceiver::sendResponse(MessageView response, IChannel* channel)
{
    channel->send(response);
}

// ---- Call sender ---------------------------------------------------------------

QEDICallSender::QEDICallSender(int timeoutMilliseconds, const QEDICallMarshaller* marshaller)
    : timeout(timeoutMilliseconds), marshaller(marshaller)
{
}

MessageView QEDICallSender::prepare(std::vector<uint8_t>& message, IChannel* channel)
{
    MessageView view;
    if (channel->getVersion() > QEDI_VERSION_7_0) {
        storeU32(message.data(), QEDI_SEQUENCE_MARKER);
        storeU32(message.data() + 4, sequenceNumber);
        view.data = message.data();
        view.size = uint32_t(message.size());
    } else {
        view.data = message.data() + QEDI_SEQUENCE_ROOM;
        view.size = uint32_t(message.size() - QEDI_SEQUENCE_ROOM);
    }
    return view;
}

std::vector<uint8_t> QEDICallSender::sendAndWait(std::vector<uint8_t>& message, IChannel* channel)
{
    std::lock_guard<std::mutex> call(callLock);
    std::unique_lock<std::mutex> state(stateLock);
    MessageView view = prepare(message, channel);
    // Only the callbacks that wait for their answer are shown.
    if (debugFlag.load())
        std::printf("sending %d %d %d %d %s\n", int(wordAt(view, 0)), int(wordAt(view, 1)), int(wordAt(view, 2)),
                    int(wordAt(view, 3)), marshaller->nameOfMessage(view.data, view.size));
    awaiting = true;
    awaited = channel;
    awaitedGone = false;
    // A message that could not be sent gets no answer to wait for.
    const bool sent = channel->send(view);
    if (sent && timeout > 0)
        responded.wait_until(state, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout),
                             [this] { return !awaiting || awaitedGone; });
    std::vector<uint8_t> answer;
    if (!awaiting) {
        std::lock_guard<std::mutex> response(responseLock);
        answer = storedResponse;
    } else {
        awaiting = false;
        if (sent && !awaitedGone)
            ipcLogError("cond timeout\n");
    }
    awaited = nullptr;
    ++sequenceNumber;
    return answer;
}

void QEDICallSender::sendOnly(std::vector<uint8_t>& message, IChannel* channel)
{
    std::lock_guard<std::mutex> call(callLock);
    MessageView view;
    {
        std::lock_guard<std::mutex> state(stateLock);
        view = prepare(message, channel);
    }
    channel->send(view);
}

void QEDICallSender::responseReceived(MessageView message, IChannel* channel)
{
    std::lock_guard<std::mutex> state(stateLock);
    // An answer of another debugger than the one asked is not the answer.
    if (!awaiting || channel != awaited) {
        std::printf("QEDICallSender: Received unexpected response; discarding\n");
        return;
    }
    if (channel->getVersion() > QEDI_VERSION_7_0 && wordAt(message, 0) == QEDI_SEQUENCE_MARKER) {
        uint32_t received = wordAt(message, 1);
        if (debugFlag.load())
            std::printf("response x[0]:%d x[1]:%d x[2]:%d x[3]:%d %s x[4]:%d / seq:%d\n", int(wordAt(message, 0)),
                        int(received), int(wordAt(message, 2)), int(wordAt(message, 3)),
                        marshaller->nameOfMessage(message.data, message.size), int(wordAt(message, 4)),
                        int(sequenceNumber));
        if (received != sequenceNumber) {
            if (ipcLogLevel() >= 1)
                ipcLogError("QEDIServer error:  Discard out-of-sequence response message %d %d\n", int(received),
                            int(sequenceNumber));
            return;
        }
    }
    {
        std::lock_guard<std::mutex> response(responseLock);
        storedResponse.assign(message.data, message.data + message.size);
    }
    awaiting = false;
    responded.notify_all();
}

void QEDICallSender::wakeWaiter()
{
    std::lock_guard<std::mutex> state(stateLock);
    responded.notify_all();
}

void QEDICallSender::channelRemoved(IChannel* channel)
{
    std::lock_guard<std::mutex> state(stateLock);
    if (awaiting && awaited == channel) {
        awaitedGone = true;
        responded.notify_all();
    }
}

// ---- Call queue --------------------------------------------------------------------

QEDICallQueue::QEDICallQueue(IRequestServer* server) : server(server), thread([this] { run(); }) {}

QEDICallQueue::~QEDICallQueue()
{
    stop();
}

void QEDICallQueue::call(MessageView message, IChannel* channel)
{
    Item item;
    item.message.assign(message.data, message.data + message.size);
    item.channel = channel;
    std::lock_guard<std::mutex> guard(lock);
    if (stopping)
        return;
    items.push_back(std::move(item));
    queued.notify_one();
}

void QEDICallQueue::remove(std::shared_ptr<IChannel> channel)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // The calls of a channel that went could not be answered.
        for (auto it = items.begin(); it != items.end();)
            it = it->channel == channel.get() && !it->removed ? items.erase(it) : it + 1;
        if (!stopping) {
            Item item;
            item.channel = channel.get();
            item.removed = std::move(channel);
            items.push_back(std::move(item));
            queued.notify_one();
            return;
        }
    }
    server->connectionClosed(channel.get());
}

void QEDICallQueue::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        queued.notify_one();
    }
    if (thread.joinable())
        thread.join();
}

void QEDICallQueue::run()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        queued.wait(guard, [this] { return stopping || !items.empty(); });
        if (items.empty())
            return;
        {
            Item item = std::move(items.front());
            items.pop_front();
            if (stopping && !item.removed)
                continue;
            guard.unlock();
            if (item.removed) {
                server->connectionClosed(item.channel);
            } else if (item.channel->beginCall()) {
                server->handleRequest(QEDIRequest{uint32_t(item.message.size()), item.message.data(), item.channel});
                item.channel->endCall();
            }
        }
        guard.lock();
    }
}

// ---- Connection callback -------------------------------------------------------

QEDIConnectionCB::QEDIConnectionCB(const QEDICallMarshaller* marshaller, QEDICallSender* sender,
                                   IRequestServer* frontEnd, bool serverRole)
    : marshaller(marshaller), sender(sender), frontEnd(frontEnd), serverRole(serverRole), calls(frontEnd)
{
    if (BKEnvironmentVariables::is_env_present("QEDI_CALL_DEBUG"))
        debugFlag.store(true);
}

void QEDIConnectionCB::receiveMessage(MessageView message, IChannel* channel)
{
    WireReader in(message.data, message.size);
    uint32_t kind = in.u32();
    if (channel->getVersion() > QEDI_VERSION_7_0 && kind == QEDI_SEQUENCE_MARKER) {
        in.u32();
        kind = in.u32();
    }
    if (!in.ok())
        kind = ~0u;
    QEDIRequest request{message.size, message.data, channel};
    switch (kind) {
    case QEDI_KIND_CALL:
        if (serverRole) {
            if (!frontEnd->handleAtOnce(request))
                calls.call(message, channel);
        } else
            sender->responseReceived(message, channel);
        break;
    case QEDI_KIND_CALLBACK:
        if (serverRole)
            std::printf("QEDIServer: Dropping malformed CALLBACK packet\n");
        else
            frontEnd->handleRequest(request);
        break;
    case QEDI_KIND_CALLBACK_REPLY:
        sender->responseReceived(message, channel);
        break;
    default:
        if (debugFlag.load())
            std::printf("QEDIServer warning: Dropping malformed packet\n");
        break;
    }
}

void QEDIConnectionCB::connectionRemoved(std::shared_ptr<IChannel> channel)
{
    // The wait for the channel's answer ends now; its proxies go once the
    // calls before the removal are served.
    sender->channelRemoved(channel.get());
    calls.remove(std::move(channel));
}

} // namespace eslapi

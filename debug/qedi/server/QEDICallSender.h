// How messages travel between the transport and the request servers: the
// connection callback sorts each message of a bound channel by its kind, the
// call receiver links a channel to the request server bound to it, and the
// call sender sends callbacks to debuggers, one waiting callback at a time,
// with sequence numbers for peers above 7.0 so that a late answer is never
// taken for the answer to a newer callback.
//
// Calls are served on a thread of their own, apart from the receiver thread
// that reads the answers to callbacks: a call may wait for the simulation
// thread while the simulation thread waits for a debugger's answer.
#pragma once

#include "debug/qedi/ipc/IPCReceiver.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace eslapi {

class QEDICallMarshaller;

// A call message and the channel it came on.
struct QEDIRequest
{
    uint32_t size = 0;
    const uint8_t* data = nullptr;
    IChannel* channel = nullptr;
};

class IRequestServer
{
public:
    virtual ~IRequestServer() {}
    virtual void handleRequest(const QEDIRequest& request) = 0;
    virtual void connectionClosed(IChannel* channel) = 0;
    // Serves, on the receiver thread, a call that must not wait behind the
    // calls being served; false when the request is not such a call.
    virtual bool handleAtOnce(const QEDIRequest&) { return false; }
};

class IResponseReceiver
{
public:
    virtual ~IResponseReceiver() {}
    virtual void sendResponse(MessageView response, IChannel* channel) = 0;
};

class QEDICallReceiver : public IRequestServer, public IResponseReceiver
{
public:
    void handleRequest(const QEDIRequest& request) override;
    void connectionClosed(IChannel* channel) override;
    bool handleAtOnce(const QEDIRequest& request) override;
    void sendResponse(MessageView response, IChannel* channel) override;
};

// The free room in front of every callback message, where the sender may
// place the sequence marker and number.
constexpr size_t QEDI_SEQUENCE_ROOM = 8;

class QEDICallSender
{
public:
    QEDICallSender(int timeoutMilliseconds, const QEDICallMarshaller* marshaller);

    // The message starts with QEDI_SEQUENCE_ROOM free bytes. Returns the
    // answer, or nothing when none came within the time-out, the message
    // could not be sent or the channel went.
    std::vector<uint8_t> sendAndWait(std::vector<uint8_t>& message, IChannel* channel);
    void sendOnly(std::vector<uint8_t>& message, IChannel* channel);
    // Every answer to a callback arrives here, on the receiver thread; only
    // an answer from the channel waited on is taken.
    void responseReceived(MessageView message, IChannel* channel);
    void wakeWaiter();
    // The channel is gone: a wait for its answer ends at once, unanswered.
    void channelRemoved(IChannel* channel);

private:
    MessageView prepare(std::vector<uint8_t>& message, IChannel* channel);

    std::mutex callLock;
    std::mutex stateLock;
    std::mutex responseLock;
    std::condition_variable responded;
    std::vector<uint8_t> storedResponse;
    uint32_t sequenceNumber = 0;
    bool awaiting = false;
    // The channel whose answer is awaited, and whether it went meanwhile.
    IChannel* awaited = nullptr;
    bool awaitedGone = false;
    int timeout;
    const QEDICallMarshaller* marshaller;
};

// The calls of every bound channel, served one at a time on a thread of
// their own in the order they came. A channel's removal waits behind its
// calls, and the channel is kept until the removal is done. The calls of a
// disconnected channel are not served; one being served when its channel is
// disconnected still sends its answer.
class QEDICallQueue
{
public:
    explicit QEDICallQueue(IRequestServer* server);
    ~QEDICallQueue();

    // The message is copied.
    void call(MessageView message, IChannel* channel);
    void remove(std::shared_ptr<IChannel> channel);
    // The call being served ends, the removals waiting are done and the
    // other calls dropped; later calls are dropped and later removals done at
    // once.
    void stop();

private:
    struct Item
    {
        std::vector<uint8_t> message;
        IChannel* channel = nullptr;
        // Set for a removal.
        std::shared_ptr<IChannel> removed;
    };

    void run();

    IRequestServer* server;
    std::mutex lock;
    std::condition_variable queued;
    std::deque<Item> items;
    bool stopping = false;
    std::thread thread;
};

class QEDIConnectionCB
{
public:
    // The debug prints follow QEDI_CALL_DEBUG, read here.
    QEDIConnectionCB(const QEDICallMarshaller* marshaller, QEDICallSender* sender, IRequestServer* frontEnd,
                     bool serverRole);

    void receiveMessage(MessageView message, IChannel* channel);
    // The channel is kept until its calls and its removal are served.
    void connectionRemoved(std::shared_ptr<IChannel> channel);
    // Before the transport stops: no call is served any more.
    void stop() { calls.stop(); }

private:
    const QEDICallMarshaller* marshaller;
    QEDICallSender* sender;
    IRequestServer* frontEnd;
    bool serverRole;
    QEDICallQueue calls;
};

// Set by the first connection callback when QEDI_CALL_DEBUG exists.
bool qediCallDebug();

} // namespace eslapi

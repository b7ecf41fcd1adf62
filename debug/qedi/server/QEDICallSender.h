// How messages travel between the transport and the request servers: the
// connection callback sorts each message of a bound channel by its kind, the
// call receiver links a channel to the request server bound to it, and the
// call sender sends callbacks to debuggers, one waiting callback at a time,
// with sequence numbers for peers above 7.0 so that a late answer is never
// taken for the answer to a newer callback.
#pragma once

#include "debug/qedi/ipc/IPCReceiver.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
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
    // answer, or nothing when none came within the time-out.
    std::vector<uint8_t> sendAndWait(std::vector<uint8_t>& message, IChannel* channel);
    void sendOnly(std::vector<uint8_t>& message, IChannel* channel);
    // Every answer to a callback arrives here, on the receiver thread.
    void responseReceived(MessageView message, IChannel* channel);
    void wakeWaiter();
    // Between these two a debugger's connection is being removed on the
    // receiver thread, the one thread that reads every answer: a callback
    // waiting meanwhile could only wait out its time-out, so its wait ends at
    // once, unanswered, and none begins.
    void beginConnectionRemoval();
    void endConnectionRemoval();

private:
    MessageView prepare(std::vector<uint8_t>& message, IChannel* channel);

    std::mutex callLock;
    std::mutex stateLock;
    std::mutex responseLock;
    std::condition_variable responded;
    std::vector<uint8_t> storedResponse;
    uint32_t sequenceNumber = 0;
    bool awaiting = false;
    int removals = 0;
    int timeout;
    const QEDICallMarshaller* marshaller;
};

class QEDIConnectionCB
{
public:
    // The debug prints follow QEDI_CALL_DEBUG, read here.
    QEDIConnectionCB(const QEDICallMarshaller* marshaller, QEDICallSender* sender, IRequestServer* frontEnd,
                     bool serverRole);

    void receiveMessage(MessageView message, IChannel* channel);
    void connectionRemoved(IChannel* channel);

private:
    const QEDICallMarshaller* marshaller;
    QEDICallSender* sender;
    IRequestServer* frontEnd;
    bool serverRole;
};

// Set by the first connection callback when QEDI_CALL_DEBUG exists.
bool qediCallDebug();

} // namespace eslapi

// One TCP connection of the protocol: the handshake that chooses the format
// each side sends, the reader that splits the received bytes into messages
// (VessaU64Json and VessaJson frames, or JSON-RPC over HTTP) and hands them to
// the global instance, and the writer that frames the messages the global
// instance routes to the connection's channel.
#pragma once

#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/transport/VessaConnectionWorker.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {
namespace impl {

class VessaTcpSocket;
class VessaTcpSocketSet;

class VessaRpcAdapterTcp : public r0master::VessaInterface
{
public:
    enum State { Handshake = 0, Connected = 1, Closed = 2 };
    enum Role { Unbound = 0, Client = 1, Server = 2 };
    enum Format {
        VessaU64Json = 0,
        VessaCbor = 1,
        VessaJson = 2,
        JsonRpcOverHttp = 3,
        WebSocketVessaU64Json = 4,
        WebSocketVessaJson = 5
    };

    // The largest length a received frame or HTTP body may announce.
    static const uint64_t maxFrameBytes = 0x10400000;
    // A JSON text of at least this many bytes, received or to be sent, is
    // parsed or printed on the connection's own worker, not on a thread that
    // every connection shares.
    static const size_t largeTextBytes = 64 * 1024;
    // A handshake header that has not ended within this many bytes, or this
    // many milliseconds after the connection was accepted, is refused.
    static const size_t maxHeaderBytes = 64 * 1024;
    static const uint64_t handshakeTimeoutMs = 10000;

    // Keeps its own copy of the logger: an adapter may outlive its owner.
    explicit VessaRpcAdapterTcp(const VessaLogger* logger);
    ~VessaRpcAdapterTcp() override;

    // owner, when given, keeps the adapter alive (with its socket and socket
    // set): the registry shares it, so that a message delivered on any
    // thread finds the adapter there until the delivery returns, however
    // soon the connection goes.
    int32_t initForServer(VessaTcpSocket* socket, VessaTcpSocketSet* socketSet,
                          r0master::VessaConnectionInterface* connection, int verbosity,
                          const std::shared_ptr<void>& owner = nullptr);
    int32_t initForClient(VessaTcpSocket* socket, VessaTcpSocketSet* socketSet,
                          r0master::VessaConnectionInterface* connection, int verbosity,
                          const std::shared_ptr<void>& owner = nullptr);
    int32_t closeConnection();
    // Answers every request sent to the peer and still unanswered, and from
    // now on every request as it is sent: the connection is gone.
    void reportLostRequests();
    // Gives the channel up, which unregisters the peer's instances; once.
    void releaseChannel();
    // Whether the connection's worker still parses or prints a text for it:
    // its channel stays until it is done.
    bool hasTextWork() { return !worker.idle(); }
    // Lets the worker finish what it was handed and end; nothing more is
    // handed to it.
    void stopTextWork() { worker.stop(); }

    void tryToEstablishConnectionFromServerSide();
    int32_t handshakeClient(std::string& errorResponse, uint32_t timeoutMs);
    int32_t parseHeader(std::string& errorResponse);
    void handleIncomingMessagesFromClient();
    void handleIncomingMessage(const uint64_t* words, size_t count);

    void vessaHandleMessage(const uint64_t* message) override;
    void* obtainInterface(uint64_t instId, uint64_t argument) override;
    void flushSendBuffer();

    State getState() const { return state; }
    void setState(State value) { state = value; }
    VessaTcpSocket* getSocket() { return socket; }
    int getEffectiveSendingFormat() const { return effectiveSendingFormat; }
    uint64_t getFormatsSupportedByPeer() const { return formatsSupportedByPeer; }
    uint64_t getChannelId() const { return channelId; }
    // Whether the handshake has outlasted its time, as of now.
    bool handshakeExpired() const;
    uint64_t handshakeDeadline() const { return handshakeStartMs + handshakeTimeoutMs; }

private:
    int32_t init(VessaTcpSocket* socket, VessaTcpSocketSet* socketSet, r0master::VessaConnectionInterface* connection,
                 int verbosity, const std::shared_ptr<void>& owner);
    void parseHeaderLines(const std::vector<std::string>& lines, const std::vector<std::string>& words);
    int32_t selectEffectiveFormat();
    void refuse(const std::string& statusText);
    // Each consumes from the front of data and returns how many bytes; 0 when
    // more data is needed. The JSON text of a whole message is left in
    // foundText.
    size_t readHttpMessage(std::string_view data);
    size_t readVessaFrame(std::string_view data);
    // Hands the text of the large frame that ends at frameEnd to the worker
    // and holds the reading until it has been dispatched: a connection's
    // messages are dispatched in the order they came.
    void handOffText(size_t textAt, size_t length, size_t frameEnd);
    // Whatever a message throws is logged; a request is answered. The text
    // ends with a NUL character at its length.
    void dispatchJson(const char* text, size_t length);
    void dispatchWords(std::string_view payload);
    void refuseMessage(const uint64_t* words, int32_t code, const char* text);
    // Takes a request in to wait for the peer's answer; false once the
    // connection is lost, under the lock with which reportLostRequests
    // answers the waiting ones: each request is answered once.
    bool awaitAnswer(uint64_t requestId);
    // Frames the message in the sending format and sends it.
    void send(const uint64_t* message);
    // A request that is not sent is answered; a notification is dropped.
    void refuseUnsent(const uint64_t* message);
    // Whether a request of that id was sent to the peer and still waits for
    // its response; it waits no more.
    bool takePendingRequest(uint64_t requestId);
    // What a peer sends between messages is logged once per run of such
    // bytes: the first broken frame's line, then the garbage's byte count.
    size_t skipGarbage(size_t count);
    size_t dropBroken(size_t count, const std::string& line);
    void endResyncRun();
    void handleRegistration(const uint64_t* words);
    // The peer leaves more unread than the socket may hold: the socket thread
    // is woken to close the connection.
    void dropUnreadPeer();
    // A message that has no JSON text is not sent; it is logged and answered
    // with an error where an answer is awaited.
    void dropUnprintable(const uint64_t* message);

    State state = Closed;
    VessaTcpSocket* socket = nullptr;
    VessaTcpSocketSet* socketSet = nullptr;
    r0master::VessaInterface* vessaInterface = nullptr;
    Role role = Unbound;
    int preferredFormat = VessaU64Json;
    int effectiveSendingFormat = VessaU64Json;
    uint64_t formatsSupportedByPeer = 0;
    int verbosity = 0;
    const VessaLogger logger;
    // Set by the socket thread, read by every sender.
    std::atomic<bool> sendIntegersAsObjects{false};
    r0master::VessaConnectionInterface* connection = nullptr;
    uint64_t channelId = ~uint64_t(0);
    // Guards the requests that wait for the peer and whether it is lost.
    std::mutex adapterMutex;
    std::vector<uint64_t> pendingRequestIds;
    bool lost = false;
    uint64_t handshakeStartMs = 0;
    // The length of the frame the last pass found incomplete, when known.
    size_t awaitedFrameBytes = 0;
    size_t resyncGarbage = 0;
    bool resyncReported = false;
    std::atomic<bool> overflowReported{false};
    std::string_view foundText;
    // The messages handed to the worker to be printed and not yet sent;
    // while there are any, every later one goes the same way, behind them.
    std::mutex sendOrderMutex;
    size_t textsToSend = 0;
    // Last: it ends before the rest of the adapter that its jobs use.
    VessaConnectionWorker worker;
};

} // namespace impl
} // namespace vessa

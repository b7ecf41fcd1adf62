// One TCP stream of the QEDI transport: every message is a 4-byte
// little-endian length and that many payload bytes; a server greets each
// accepted client with an 8-byte hello (identification word, connection id).
// A client reads and sends whole messages, waiting for them; a server never
// waits on one peer: it takes what has arrived and keeps what the peer has
// not read yet, up to a bound. Operations report by their result and never
// throw.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace eslapi {

// The identification word of the hello ("QEDI" in ASCII); a server that
// refuses a client sends this word plus 1.
constexpr uint32_t QEDI_HELLO_ID = 0x49444551u;
// Largest payload a connection accepts: a longer length prefix is hostile or
// broken, and the connection is dropped rather than buffered.
constexpr uint32_t QEDI_MAX_MESSAGE_SIZE = 64u << 20;

// A received message, or bytes handed to a channel for sending.
struct MessageView
{
    uint32_t size = 0;
    const uint8_t* data = nullptr;
};

// A message buffer: borrowed or owned bytes with a read/write cursor.
class IPCMessage
{
public:
    IPCMessage() = default;
    ~IPCMessage();
    IPCMessage(const IPCMessage&) = delete;
    IPCMessage& operator=(const IPCMessage&) = delete;

    // borrow: point at the caller's bytes (freed here when adopt is set);
    // otherwise the bytes are copied into owned storage.
    void init(uint8_t* bytes, int32_t size, bool borrow, bool adopt);
    // Smaller or equal: only the size changes; larger: new owned storage
    // whose contents are not kept.
    void resize(int32_t size);

    uint8_t* data() const { return bytes; }
    int32_t size() const { return length; }
    void rewind() { cursor = bytes; }

    uint32_t readU32();
    uint64_t readU64();
    // The text up to its NUL within the message; empty when there is none.
    std::string readString();
    void writeU32(uint32_t value);
    void writeU64(uint64_t value);
    void writeString(const std::string& text);
    std::string toText() const;

private:
    void release();
    size_t remaining() const { return size_t(bytes + length - cursor); }

    uint8_t* bytes = nullptr;
    uint8_t* cursor = nullptr;
    int32_t length = 0;
    bool owns = false;
    bool adopt = false;
};

class TCPIPConnection
{
public:
    // The most that may wait to be sent to a peer that does not read; a
    // message that finds nothing waiting is always taken whole.
    static constexpr size_t maxPendingSend = size_t(QEDI_MAX_MESSAGE_SIZE) + 4;
    // The most one call of receiveAvailable reads, so that one busy peer
    // does not keep the others waiting.
    static constexpr size_t maxReadPerPass = 1u << 20;

    enum class SendResult
    {
        // Every byte is on its way.
        Sent,
        // Some bytes wait for the peer to read: sendPending sends them.
        Waiting,
        // The peer left too much unread, or the connection failed: nothing
        // more is sent on it.
        Refused
    };

    TCPIPConnection();
    ~TCPIPConnection();
    TCPIPConnection(TCPIPConnection&& other) noexcept;
    TCPIPConnection& operator=(TCPIPConnection&& other) noexcept;
    TCPIPConnection(const TCPIPConnection&) = delete;
    TCPIPConnection& operator=(const TCPIPConnection&) = delete;

    void reset();
    bool createSocket(bool nonBlocking);
    // A listener on the first port of the range that binds; null otherwise.
    static std::unique_ptr<TCPIPConnection> createListener(const std::string& host, int startPort, int endPort);
    // Blocking accept on a listener; null on failure.
    std::unique_ptr<TCPIPConnection> accept();
    // Connects with up to ten attempts and checks the server's hello.
    bool connect(const std::string& host, int port);
    // One connect, no hello, no retry.
    bool plainConnect(const std::string& host, int port);
    // Every server of ours on the ports of the range, each connected.
    static bool findServers(const std::string& host, int startPort, int endPort,
                            std::vector<std::unique_ptr<TCPIPConnection>>& out);
    // Waits up to 5 s for the hello and checks it.
    bool isValid();
    bool receiveExact(uint8_t* buffer, size_t count);
    bool rawSend(const uint8_t* bytes, size_t count);
    // One framed message, kept whole against other senders.
    bool sendMessage(const IPCMessage& message);
    bool sendMessage(const uint8_t* bytes, uint32_t count);
    // One framed message into the receive buffer, which the message borrows
    // until the next receive.
    bool receiveMessage(IPCMessage& message);
    bool receiveMessage(IPCMessage& message, int timeoutMilliseconds);

    // Without waiting: reads what has arrived and hands every complete
    // message to deliver, the message valid during the call only. False
    // when the peer closed, failed or announced a message beyond the limit.
    bool receiveAvailable(const std::function<void(IPCMessage&)>& deliver);
    // When the bytes of a message under way last came; no time when no
    // message is under way.
    std::chrono::steady_clock::time_point partialSince() const
    {
        return received > 0 ? lastReceived : std::chrono::steady_clock::time_point();
    }
    // Without waiting: sends what the socket takes and keeps the rest of
    // the framed message for sendPending.
    SendResult queueMessage(const uint8_t* bytes, uint32_t count);
    // Sends what waits, as far as the socket takes it.
    SendResult sendPending();
    bool hasPendingSend() const { return sendWaiting.load(); }
    // Nothing waits to be sent and the peer has acknowledged every byte
    // sent: closing now loses nothing, even with bytes of the peer unread.
    bool allDelivered() const;
    bool sendRefused() const { return sendFailed.load(); }
    // 1 readable, 0 not within the time, -1 failed.
    int waitReadable(int timeoutMilliseconds);
    bool close();
    bool shutdown();

    int socket() const { return fd; }
    int port() const { return portNumber; }
    const std::string& host() const { return hostName; }
    uint32_t connectionId() const { return id; }

private:
    TCPIPConnection(int fd, const std::string& host, int port, uint32_t id, bool clientMode);
    bool connectOnce(uint32_t address, int port);
    // Room for at least size bytes in the receive buffer, what it holds kept.
    void reserveReceive(size_t size);
    // Gives back a buffer that a large message grew.
    void shrinkReceive();
    // Under the send lock: sends from the waiting bytes without waiting.
    SendResult flushLocked();
    // Error 0: the peer left too much unread.
    SendResult refuseLocked(int error);

    int fd = -1;
    int portNumber = 0;
    std::string hostName;
    uint32_t id = 0;
    bool clientMode = false;
    std::unique_ptr<std::mutex> sendLock;
    // Framed bytes that wait for the peer to read, from sentFrom on.
    std::vector<uint8_t> pendingSend;
    size_t sentFrom = 0;
    std::atomic<bool> sendWaiting{false};
    std::atomic<bool> sendFailed{false};
    // Received bytes: the start of a message not yet complete.
    std::unique_ptr<uint8_t[]> receiveBuffer;
    size_t receiveCapacity = 0;
    size_t received = 0;
    std::chrono::steady_clock::time_point lastReceived;
};

// The IPv4 address of a host name in network order; false when it has none.
bool getInetAddress(const std::string& host, uint32_t& address);

} // namespace eslapi

// One non-blocking IPv4 stream socket of the transport with its send and
// receive buffers, and the set of sockets one thread waits on together with a
// wake-up signal. Socket errors come back as protocol error codes; misuse of
// the layer throws.
#pragma once

#include "Framework/Core/Os/HostSockets.h"
#include "debug/vessa/core/VessaConnection.h"

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {
namespace impl {

// The host's error number as a protocol error code: a time-out, a refused
// connection, or a socket error.
int32_t mapSocketError(int error);

class VessaTcpSocket
{
public:
    // The most one receive pass buffers: a peer that sends faster than the
    // frames are handled is read again in the next pass.
    static const size_t maxReadPerPass = 1 << 20;
    // The most that may wait to be sent to a peer that does not read; a frame
    // that finds nothing waiting is always taken whole.
    static const size_t maxPendingSendBytes = 64 << 20;

    // Keeps its own copy of the logger: a socket may outlive its owner.
    VessaTcpSocket(const VessaLogger* logger, int verbosity) : logger(*logger), verbosity(verbosity) {}
    ~VessaTcpSocket();
    VessaTcpSocket(const VessaTcpSocket&) = delete;
    VessaTcpSocket& operator=(const VessaTcpSocket&) = delete;

    int32_t create();
    int32_t bindAndListen(uint16_t minPort, uint16_t maxPort, bool allowRemote);
    // A new connected socket, or null when none is pending.
    VessaTcpSocket* accept();
    int32_t connect(const std::string& hostname, uint16_t port, uint32_t timeoutMs);
    // Under the send lock: a sender on another thread sends before it, or
    // finds the socket closed, never sends to a handle reused meanwhile.
    int32_t close();
    bool makeNonBlocking();

    int32_t sendPendingData();
    // On a socket whose send buffer overflowed it closes the socket instead:
    // only the thread that waits on the socket may close it.
    int32_t sendReceive();
    // False when the bytes would take the waiting data past its maximum: then
    // they and everything still waiting are dropped for good, and the next
    // sendReceive closes the socket. The caller sends them (sendPendingData).
    bool appendToSendBuffer(const char* bytes, size_t count);
    // The same for the bytes of frame from start on; taken over without a
    // copy when nothing else waits.
    bool appendToSendBuffer(std::string&& frame, size_t start);
    bool hasPendingSendData();
    size_t pendingSendBytes();
    bool sendBufferOverflowed() const { return sendOverflow.load(); }

    std::string peekPendingReceivedData();
    // The same bytes without a copy, for the thread that receives on the
    // socket; valid until that thread next receives or consumes.
    std::string_view receivedData();
    // Consuming costs no more than the bytes consumed, however large the
    // buffer that remains.
    void consumeReceivedData(size_t count);
    size_t pendingReceivedSize();
    // Bytes as if they had been read from the peer.
    void appendReceivedData(const char* bytes, size_t count);
    // Room for count bytes of received data, from the first one not yet
    // consumed: a frame whose length is known is read into one buffer.
    void reserveReceivedData(size_t count);
    // Consumes the next count received bytes and hands them over as the
    // bytes from start on of the string returned, which ends with them: a
    // large frame that ends the data is handed over without a copy.
    std::string takeReceivedData(size_t count, size_t& start);
    // While held, nothing more is read from the peer, and the socket set
    // waits on the socket only to send: what was read waits for another
    // thread to finish with the frame before it.
    void holdReceiving(bool held) { receivingHeld = held; }
    bool isReceivingHeld() const { return receivingHeld.load(); }

    std::string peerAddressString() const;
    bool isConnected() const { return connected.load(); }
    bool isListening() const { return listening; }
    // Whether the last wait of its set found it readable (for a listening
    // socket: a connection to accept).
    bool wasReadable() const { return readable; }
    bool hasHandle() const { return handle >= 0; }
    int getHandle() const { return handle; }
    uint16_t getLocalPort() const { return localPort; }

private:
    friend class VessaTcpSocketSet;

    // With receiveMutex held, before the buffer grows.
    void dropConsumed();

    // The bytes before sendStart are sent.
    std::string sendBuffer;
    size_t sendStart = 0;
    std::mutex sendMutex;
    std::atomic<bool> sendOverflow{false};
    // Whether sendBuffer held bytes after the last send, kept beside it so
    // that the socket thread's wait need not take sendMutex from a thread
    // that is sending.
    std::atomic<bool> sendPending{false};
    std::atomic<bool> receivingHeld{false};
    // The bytes before receiveStart are consumed; they are dropped when they
    // make up half of the buffer, so each byte is moved at most once.
    std::string receiveBuffer;
    size_t receiveStart = 0;
    std::mutex receiveMutex;
    uint8_t peerAddress[4] = {0, 0, 0, 0};
    uint16_t peerPort = 0;
    std::atomic<bool> connected{false};
    uint16_t localPort = 0;
    bool listening = false;
    bool readable = false;
    const VessaLogger logger;
    int verbosity;
    int handle = -1;
};

class VessaTcpSocketSet
{
public:
    VessaTcpSocketSet(const VessaLogger* logger, int verbosity);
    ~VessaTcpSocketSet();
    VessaTcpSocketSet(const VessaTcpSocketSet&) = delete;
    VessaTcpSocketSet& operator=(const VessaTcpSocketSet&) = delete;

    void addSocket(VessaTcpSocket* socket);
    void removeSocket(VessaTcpSocket* socket);
    // A negative time-out waits until a socket or the wake-up signal is ready.
    int32_t waitForEvent(int timeoutMs);
    void stopWaitForEvent();

private:
    // Another thread may add a socket while the owner waits.
    std::mutex mutex;
    std::vector<VessaTcpSocket*> sockets;
    // What the last wait covered; kept so that a wait allocates nothing.
    std::vector<pollfd> entries;
    std::vector<VessaTcpSocket*> polled;
    const VessaLogger logger;
    int verbosity;
    kq::net::WakeEvent wake;
};

} // namespace impl
} // namespace vessa

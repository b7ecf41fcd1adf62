#include "debug/qedi/ipc/TCPIPConnection.h"

#include "Framework/Core/Os/HostSockets.h"
#include "debug/qedi/ipc/IPCLog.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace eslapi {

namespace {

// The receive buffer of a connection; a larger message grows it, and it is
// given back once that message is done. It is allocated, not filled: the host
// hands out the pages as messages use them.
constexpr size_t initialReceiveBuffer = 0x80000;
constexpr int maxPort = 65535;
// Messages up to this size are framed in a copy and sent whole.
constexpr uint32_t smallMessage = 2048;

// Connection ids of accepted connections; only the accepting thread counts.
uint32_t acceptCounter = 0;

sockaddr_in socketAddress(uint32_t address, int port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address;
    result.sin_port = htons(uint16_t(port));
    return result;
}

uint32_t loadU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void storeU32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

} // namespace

// ---- IPCMessage ---------------------------------------------------------------

IPCMessage::~IPCMessage()
{
    release();
}

void IPCMessage::release()
{
    if (owns || adopt)
        delete[] bytes;
    bytes = cursor = nullptr;
    length = 0;
    owns = adopt = false;
}

void IPCMessage::init(uint8_t* data, int32_t size, bool borrow, bool adoptBytes)
{
    release();
    if (borrow) {
        bytes = data;
        adopt = adoptBytes;
    } else {
        bytes = new uint8_t[size_t(size > 0 ? size : 0)];
        if (size > 0 && data)
            std::memcpy(bytes, data, size_t(size));
        owns = true;
    }
    length = size;
    cursor = bytes;
}

void IPCMessage::resize(int32_t size)
{
    if (size <= length) {
        length = size;
        return;
    }
    release();
    bytes = new uint8_t[size_t(size)];
    owns = true;
    length = size;
    cursor = bytes;
}

uint32_t IPCMessage::readU32()
{
    if (remaining() < 4) {
        cursor = bytes + length;
        return 0;
    }
    uint32_t value = loadU32(cursor);
    cursor += 4;
    return value;
}

uint64_t IPCMessage::readU64()
{
    uint64_t low = readU32();
    return low | uint64_t(readU32()) << 32;
}

std::string IPCMessage::readString()
{
    const void* end = std::memchr(cursor, 0, remaining());
    if (!end) {
        cursor = bytes + length;
        return std::string();
    }
    std::string text(reinterpret_cast<const char*>(cursor));
    cursor = static_cast<uint8_t*>(const_cast<void*>(end)) + 1;
    return text;
}

void IPCMessage::writeU32(uint32_t value)
{
    if (remaining() < 4)
        return;
    storeU32(cursor, value);
    cursor += 4;
}

void IPCMessage::writeU64(uint64_t value)
{
    writeU32(uint32_t(value));
    writeU32(uint32_t(value >> 32));
}

void IPCMessage::writeString(const std::string& text)
{
    if (remaining() < text.size() + 1)
        return;
    std::memcpy(cursor, text.c_str(), text.size() + 1);
    cursor += text.size() + 1;
}

std::string IPCMessage::toText() const
{
    if (length < 4)
        return "NULL";
    if (length == 4)
        return std::to_string(int32_t(loadU32(bytes)));
    std::string text;
    for (int32_t i = 0; i < length; ++i) {
        uint8_t byte = bytes[i];
        if (byte >= 0x20 && byte < 0x7F) {
            text += char(byte);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", unsigned(byte));
            text += hex;
        }
    }
    return text;
}

// ---- TCPIPConnection ----------------------------------------------------------

bool getInetAddress(const std::string& host, uint32_t& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

TCPIPConnection::TCPIPConnection() : sendLock(new std::mutex)
{
    reset();
}

TCPIPConnection::TCPIPConnection(int fd, const std::string& host, int port, uint32_t id, bool clientMode)
    : fd(fd), portNumber(port), hostName(host), id(id), clientMode(clientMode), sendLock(new std::mutex)
{
}

TCPIPConnection::~TCPIPConnection()
{
    close();
}

TCPIPConnection::TCPIPConnection(TCPIPConnection&& other) noexcept : sendLock(new std::mutex)
{
    *this = std::move(other);
}

TCPIPConnection& TCPIPConnection::operator=(TCPIPConnection&& other) noexcept
{
    if (this == &other)
        return *this;
    close();
    fd = other.fd;
    portNumber = other.portNumber;
    hostName = other.hostName;
    id = other.id;
    clientMode = other.clientMode;
    pendingSend = std::move(other.pendingSend);
    sentFrom = other.sentFrom;
    sendWaiting.store(other.sendWaiting.load());
    sendFailed.store(other.sendFailed.load());
    receiveBuffer = std::move(other.receiveBuffer);
    receiveCapacity = other.receiveCapacity;
    received = other.received;
    other.fd = -1;
    other.reset();
    return *this;
}

void TCPIPConnection::reset()
{
    close();
    portNumber = 0;
    hostName.clear();
    id = 0;
    clientMode = false;
    std::vector<uint8_t>().swap(pendingSend);
    sentFrom = 0;
    sendWaiting.store(false);
    sendFailed.store(false);
    receiveBuffer.reset();
    receiveCapacity = 0;
    received = 0;
}

namespace {

// The options of every socket of a connection; false when the socket cannot
// be made non-blocking as asked.
bool configureSocket(int fd, bool nonBlocking)
{
    if (nonBlocking && !kq::net::setNonBlocking(fd)) {
        ipcLogError("ioctlsocket() failed");
        return false;
    }
    if (!kq::net::setNoDelay(fd))
        ipcLogError("Could not setsockopt(NO_DELAY)");
    timeval timeout{30, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        ipcLogError("Could not setsockopt(SO_RCVTIMEO)");
    return true;
}

} // namespace

bool TCPIPConnection::createSocket(bool nonBlocking)
{
    close();
    fd = kq::net::openStreamSocket();
    if (fd == kq::net::kNoSocket) {
        ipcLogError("Allocating socket failed!");
        return false;
    }
    if (!configureSocket(fd, nonBlocking)) {
        close();
        return false;
    }
    return true;
}

std::unique_ptr<TCPIPConnection> TCPIPConnection::createListener(const std::string& host, int startPort,
                                                                 int endPort)
{
    uint32_t address = 0;
    if (!getInetAddress(host, address)) {
        if (ipcLogLevel() >= 1)
            ipcLogError("Could not resolve address of host: %s", host.c_str());
        return nullptr;
    }
    const std::string addressText = kq::net::ipv4Text(ntohl(address));
    const std::string where = host == addressText ? host : host + " (" + addressText + ")";
    if (const char* fault = kq::net::listenAddressFault(address)) {
        // The log adds the error number: the address is not one to listen on.
        errno = EADDRNOTAVAIL;
        ipcLogError("Cannot listen on %s: %s", where.c_str(), fault);
        return nullptr;
    }
    // Port 0 asks the host for a free one; the listener reports the port it
    // got. A range is not let past the last port, where the host would wrap
    // it to 0 and choose.
    const kq::net::Listener listener =
        kq::net::listenOnFirstFreePort(address, uint32_t(startPort), uint32_t(std::min(endPort, maxPort)), SOMAXCONN,
                                       [](int fd) { return configureSocket(fd, false); });
    if (listener.socket != kq::net::kNoSocket)
        return std::unique_ptr<TCPIPConnection>(new TCPIPConnection(listener.socket, "localhost", listener.port, 0, false));
    if (listener.addressFault)
        ipcLogError("Cannot listen on %s: %s", where.c_str(), listener.addressFault);
    else if (listener.port == -EMFILE || listener.port == -ENFILE)
        ipcLogError("Allocating socket failed!");
    else
        ipcLogError("%s", listener.listenFailed             ? "listen on socket failed"
                          : listener.port == -EADDRINUSE ? "Failed to connect to any port in range"
                                                         : "Binding socket failed");
    return nullptr;
}

std::unique_ptr<TCPIPConnection> TCPIPConnection::accept()
{
    const int client = kq::net::acceptConnection(fd);
    if (client == kq::net::kNoSocket) {
        ipcLogError("accept on socket failed");
        return nullptr;
    }
    return std::unique_ptr<TCPIPConnection>(new TCPIPConnection(client, hostName, portNumber, ++acceptCounter, false));
}

bool TCPIPConnection::connectOnce(uint32_t address, int port)
{
    sockaddr_in target = socketAddress(address, port);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
}

bool TCPIPConnection::connect(const std::string& host, int port)
{
    if (!createSocket(false))
        return false;
    portNumber = port;
    hostName = host;
    uint32_t address = 0;
    if (!getInetAddress(host, address)) {
        ipcLogError("getInetAddress(server.c_str(), source_sin.sin_addr.s_addr) failed");
        return false;
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (connectOnce(address, port)) {
            if (isValid())
                return true;
            if (ipcLogLevel() >= 1)
                ipcLogError("Handshake failed: Server: %s, port: %d", host.c_str(), port);
            ::shutdown(fd, SHUT_RDWR);
            reset();
            return false;
        }
        close();
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
        if (!createSocket(false))
            return false;
    }
    if (ipcLogLevel() >= 1)
        ipcLogError("Failed to connect to server: %s", host.c_str());
    return false;
}

bool TCPIPConnection::plainConnect(const std::string& host, int port)
{
    if (!createSocket(false))
        return false;
    portNumber = port;
    hostName = host;
    uint32_t address = 0;
    if (!getInetAddress(host, address)) {
        ipcLogError("getInetAddress(server.c_str(), source_sin.sin_addr.s_addr) failed");
        return false;
    }
    return connectOnce(address, port);
}

bool TCPIPConnection::findServers(const std::string& host, int startPort, int endPort,
                                  std::vector<std::unique_ptr<TCPIPConnection>>& out)
{
    uint32_t address = 0;
    uint32_t probe = 0;
    const bool local = host == "localhost";
    if (!getInetAddress(host, address) || (local && !getInetAddress("0.0.0.0", probe))) {
        if (ipcLogLevel() >= 1)
            ipcLogError("Could not resolve address of host: %s", host.c_str());
        return false;
    }
    for (int port = startPort; port <= endPort; ++port) {
        TCPIPConnection candidate;
        if (!candidate.createSocket(false))
            return false;
        if (local) {
            // A port that can be bound has no listener: skip the connect.
            sockaddr_in target = socketAddress(probe, port);
            bool free = ::bind(candidate.fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
            candidate.close();
            if (free) {
                if (ipcLogLevel() >= 2)
                    ipcLogTrace("Successful bind to port %d - continuing search\n", port);
                continue;
            }
            if (!candidate.createSocket(false))
                return false;
        }
        if (!candidate.connectOnce(address, port)) {
            int error = errno;
            candidate.close();
            if (ipcLogLevel() >= 2)
                ipcLogTrace("Error connecting to port %d: %d\n", port, error);
            continue;
        }
        if (ipcLogLevel() >= 2)
            ipcLogTrace("Port connected %d", port);
        std::unique_ptr<TCPIPConnection> connection(new TCPIPConnection(candidate.fd, host, port, 0, true));
        candidate.fd = -1;
        if (connection->isValid()) {
            out.push_back(std::move(connection));
        } else {
            if (ipcLogLevel() >= 2)
                ipcLogTrace("Not our server at port %d", port);
            connection->close();
        }
    }
    return true;
}

bool TCPIPConnection::isValid()
{
    if (ipcLogLevel() >= 2)
        ipcLogTrace("isValid %d", portNumber);
    int ready = kq::net::waitReadable(fd, 5000);
    if (ready < 0) {
        if (ipcLogLevel() >= 2)
            ipcLogTrace("select returned error %d", errno);
        return false;
    }
    if (ready == 0)
        return false;
    uint8_t header[4];
    if (!receiveExact(header, 4) || loadU32(header) != 8)
        return false;
    if (ipcLogLevel() >= 2)
        ipcLogTrace("Received size %d", 8);
    uint8_t hello[8];
    if (!receiveExact(hello, 8) || loadU32(hello) != QEDI_HELLO_ID)
        return false;
    id = loadU32(hello + 4);
    return true;
}

bool TCPIPConnection::receiveExact(uint8_t* buffer, size_t count)
{
    unsigned waits = 0;
    while (count > 0) {
        ssize_t received = ::recv(fd, buffer, count, 0);
        if (received == 0) {
            if (ipcLogLevel() >= 2)
                ipcLogTrace("recv returned 0 size, client closed gracefully");
            return false;
        }
        if (received < 0) {
            int error = errno;
            if (error == EINTR)
                continue;
            if (clientMode && (error == EAGAIN || error == ENOTCONN)) {
                if (++waits >= 200)
                    return false;
                // Up to 10 ms, but on a connected socket no longer than the
                // rest of the message takes to arrive.
                if (error == EAGAIN)
                    kq::net::waitReadable(fd, 10);
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // On a blocking socket a would-block error is the receive time-out.
            if (!clientMode && ipcLogLevel() >= 1)
                ipcLogError("recv on connection failed, %d", error);
            return false;
        }
        buffer += received;
        count -= size_t(received);
    }
    return true;
}

bool TCPIPConnection::rawSend(const uint8_t* bytes, size_t count)
{
    for (unsigned calls = 0; count > 0;) {
        if (calls >= 200)
            return false;
        ssize_t sent = kq::net::sendBytes(fd, bytes, count);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            // On a blocking socket a would-block error is the send time-out:
            // the peer has stopped reading.
            if (errno == EAGAIN && (::fcntl(fd, F_GETFL, 0) & O_NONBLOCK)) {
                ipcLogError("send OperationWouldBlock error");
                std::this_thread::yield();
                ++calls;
                continue;
            }
            if (ipcLogLevel() >= 1)
                ipcLogError("error during send, %d", errno);
            return false;
        }
        ++calls;
        if (sent == 0) {
            ipcLogError("rawSend sz=0, wait before retrying\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        bytes += sent;
        count -= size_t(sent);
    }
    return true;
}

bool TCPIPConnection::sendMessage(const IPCMessage& message)
{
    return sendMessage(message.data(), uint32_t(message.size() > 0 ? message.size() : 0));
}

bool TCPIPConnection::sendMessage(const uint8_t* bytes, uint32_t count)
{
    // A small message leaves in one send: with Nagle off, a separate length
    // would be a segment of its own and could wake the peer twice.
    uint8_t framed[4 + smallMessage];
    storeU32(framed, count);
    std::lock_guard<std::mutex> guard(*sendLock);
    if (count <= smallMessage) {
        if (count > 0)
            std::memcpy(framed + 4, bytes, count);
        return rawSend(framed, 4 + size_t(count));
    }
    return rawSend(framed, 4) && rawSend(bytes, count);
}

bool TCPIPConnection::receiveMessage(IPCMessage& message)
{
    uint8_t header[4];
    if (!receiveExact(header, 4))
        return false;
    uint32_t length = loadU32(header);
    if (length > QEDI_MAX_MESSAGE_SIZE) {
        if (ipcLogLevel() >= 1)
            ipcLogError("message of %u bytes refused", length);
        return false;
    }
    // The message before this one is done with: a buffer it grew goes.
    shrinkReceive();
    reserveReceive(length);
    if (!receiveExact(receiveBuffer.get(), length))
        return false;
    message.init(receiveBuffer.get(), int32_t(length), true, false);
    return true;
}

void TCPIPConnection::reserveReceive(size_t size)
{
    if (size <= receiveCapacity && receiveBuffer)
        return;
    // Pages the peer has not filled yet cost nothing: a message is taken in
    // one buffer of its size.
    const size_t capacity = std::max(initialReceiveBuffer, size);
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
    if (received > 0)
        std::memcpy(grown.get(), receiveBuffer.get(), received);
    receiveBuffer = std::move(grown);
    receiveCapacity = capacity;
}

void TCPIPConnection::shrinkReceive()
{
    if (receiveCapacity <= initialReceiveBuffer || received > initialReceiveBuffer)
        return;
    std::unique_ptr<uint8_t[]> smaller(new uint8_t[initialReceiveBuffer]);
    if (received > 0)
        std::memcpy(smaller.get(), receiveBuffer.get(), received);
    receiveBuffer = std::move(smaller);
    receiveCapacity = initialReceiveBuffer;
}

bool TCPIPConnection::receiveAvailable(const std::function<void(IPCMessage&)>& deliver)
{
    for (size_t taken = 0; taken < maxReadPerPass;) {
        // Room for the whole message under way once its length is known,
        // else for whatever has arrived.
        size_t wanted = initialReceiveBuffer;
        if (received >= 4)
            wanted = std::max(wanted, 4 + size_t(loadU32(receiveBuffer.get())));
        reserveReceive(wanted);
        const size_t room = std::min(receiveCapacity - received, maxReadPerPass - taken);
        ssize_t count = ::recv(fd, receiveBuffer.get() + received, room, MSG_DONTWAIT);
        if (count == 0) {
            if (ipcLogLevel() >= 2)
                ipcLogTrace("recv returned 0 size, client closed gracefully");
            return false;
        }
        if (count < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
                break;
            if (!clientMode && ipcLogLevel() >= 1)
                ipcLogError("recv on connection failed, %d", error);
            return false;
        }
        received += size_t(count);
        taken += size_t(count);
        lastReceived = std::chrono::steady_clock::now();

        size_t offset = 0;
        while (received - offset >= 4) {
            const uint32_t length = loadU32(receiveBuffer.get() + offset);
            if (length > QEDI_MAX_MESSAGE_SIZE) {
                if (ipcLogLevel() >= 1)
                    ipcLogError("message of %u bytes refused", length);
                return false;
            }
            if (received - offset - 4 < length)
                break;
            IPCMessage message;
            message.init(receiveBuffer.get() + offset + 4, int32_t(length), true, false);
            deliver(message);
            offset += 4 + size_t(length);
        }
        if (offset > 0) {
            received -= offset;
            std::memmove(receiveBuffer.get(), receiveBuffer.get() + offset, received);
            shrinkReceive();
        }
    }
    return true;
}

TCPIPConnection::SendResult TCPIPConnection::queueMessage(const uint8_t* bytes, uint32_t count)
{
    uint8_t header[4];
    storeU32(header, count);
    std::lock_guard<std::mutex> guard(*sendLock);
    if (sendFailed.load())
        return SendResult::Refused;
    const size_t waiting = pendingSend.size() - sentFrom;
    if (waiting > 0 && waiting + 4 + size_t(count) > maxPendingSend)
        return refuseLocked(0);
    if (waiting == 0) {
        pendingSend.clear();
        sentFrom = 0;
        // Sent straight from the caller's bytes; only what the socket does
        // not take is copied.
        iovec parts[2] = {{header, 4}, {const_cast<uint8_t*>(bytes), count}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = count > 0 ? 2 : 1;
        ssize_t sent;
        do
            sent = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return refuseLocked(errno);
            sent = 0;
        }
        size_t done = size_t(sent);
        if (done < 4)
            pendingSend.insert(pendingSend.end(), header + done, header + 4);
        const size_t payloadDone = done > 4 ? done - 4 : 0;
        pendingSend.insert(pendingSend.end(), bytes + payloadDone, bytes + count);
    } else {
        pendingSend.insert(pendingSend.end(), header, header + 4);
        pendingSend.insert(pendingSend.end(), bytes, bytes + count);
    }
    sendWaiting.store(pendingSend.size() > sentFrom);
    return sendWaiting.load() ? SendResult::Waiting : SendResult::Sent;
}

TCPIPConnection::SendResult TCPIPConnection::sendPending()
{
    std::lock_guard<std::mutex> guard(*sendLock);
    if (sendFailed.load())
        return SendResult::Refused;
    return flushLocked();
}

TCPIPConnection::SendResult TCPIPConnection::flushLocked()
{
    while (sentFrom < pendingSend.size()) {
        ssize_t sent = kq::net::sendBytes(fd, pendingSend.data() + sentFrom, pendingSend.size() - sentFrom,
                                          MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return SendResult::Waiting;
            return refuseLocked(errno);
        }
        if (sent == 0)
            return SendResult::Waiting;
        sentFrom += size_t(sent);
        // What was sent is dropped once it is half the buffer.
        if (sentFrom > pendingSend.size() / 2) {
            pendingSend.erase(pendingSend.begin(), pendingSend.begin() + std::ptrdiff_t(sentFrom));
            sentFrom = 0;
        }
    }
    std::vector<uint8_t>().swap(pendingSend);
    sentFrom = 0;
    sendWaiting.store(false);
    return SendResult::Sent;
}

bool TCPIPConnection::allDelivered() const
{
    return !hasPendingSend() && kq::net::unacknowledgedBytes(fd) == 0;
}

size_t TCPIPConnection::undeliveredBytes() const
{
    size_t waiting;
    {
        std::lock_guard<std::mutex> guard(*sendLock);
        waiting = pendingSend.size() - sentFrom;
    }
    return waiting + kq::net::unacknowledgedBytes(fd);
}

TCPIPConnection::SendResult TCPIPConnection::refuseLocked(int error)
{
    // Nothing more is sent on the connection, and its receiver drops it.
    if (!sendFailed.exchange(true)) {
        if (error == 0)
            ipcLogError("channel %u does not read what is sent to it; more than %zu bytes are waiting: dropping it",
                        id, maxPendingSend);
        else if (ipcLogLevel() >= 1)
            ipcLogError("error during send, %d", error);
    }
    std::vector<uint8_t>().swap(pendingSend);
    sentFrom = 0;
    sendWaiting.store(false);
    return SendResult::Refused;
}

bool TCPIPConnection::receiveMessage(IPCMessage& message, int timeoutMilliseconds)
{
    int ready = kq::net::waitReadable(fd, timeoutMilliseconds);
    if (ready < 0 && ipcLogLevel() >= 2)
        ipcLogTrace("select returned error %d", errno);
    return ready > 0 && receiveMessage(message);
}

int TCPIPConnection::waitReadable(int timeoutMilliseconds)
{
    return kq::net::waitReadable(fd, timeoutMilliseconds);
}

bool TCPIPConnection::close()
{
    kq::net::closeSocket(fd);
    return true;
}

bool TCPIPConnection::shutdown()
{
    if (portNumber != 0) {
        portNumber = 0;
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    return true;
}

} // namespace eslapi

#include "debug/vessa/transport/VessaTcpSocket.h"

#include "Framework/Core/Os/HostSockets.h"
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaLargeBuffer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vessa {
namespace impl {

using namespace r0master;

namespace {

uint64_t nowMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The first IPv4 address of the host; false when the lookup fails.
bool resolveHostname(const std::string& hostname, uint32_t& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostname.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

} // namespace

int32_t mapSocketError(int error)
{
    if (error == ETIMEDOUT)
        return E_timeout;
    if (error == ECONNREFUSED)
        return E_connection_refused;
    return E_socket_error;
}

VessaTcpSocket::~VessaTcpSocket()
{
    kq::net::closeSocket(handle);
}

int32_t VessaTcpSocket::create()
{
    if (handle >= 0)
        throw VessaInternalError("VessaTcpSocket::create(): Socket was already created.");
    handle = kq::net::openStreamSocket();
    if (handle == kq::net::kNoSocket)
        return mapSocketError(errno);
    kq::net::setNoDelay(handle);
    return E_ok;
}

int32_t VessaTcpSocket::bindAndListen(uint16_t minPort, uint16_t maxPort, bool allowRemote)
{
    if (handle < 0)
        throw VessaInternalError("VessaTcpSocket::bindAndListen(): Socket not yet created.");
    if (minPort == 0 || maxPort < minPort)
        throw VessaInternalError("VessaTcpSocket::bindAndListen(): Invalid ports specified");
    const kq::net::Listener listener = kq::net::listenOnFirstFreePort(
        htonl(allowRemote ? INADDR_ANY : INADDR_LOOPBACK), minPort, maxPort, 10, kq::net::setNoDelay);
    if (listener.socket == kq::net::kNoSocket)
        return mapSocketError(-listener.port);
    kq::net::closeSocket(handle);
    handle = listener.socket;
    localPort = uint16_t(listener.port);
    listening = true;
    return E_ok;
}

VessaTcpSocket* VessaTcpSocket::accept()
{
    if (!listening)
        throw VessaInternalError("VessaTcpSocket::accept(): Socket must be a server socket (call bindAndListen() "
                                 "before accepting connections).");
    sockaddr_in peer{};
    const int client = kq::net::acceptConnection(handle, &peer);
    if (client == kq::net::kNoSocket)
        return nullptr;
    VessaTcpSocket* socket = new VessaTcpSocket(&logger, verbosity);
    socket->handle = client;
    std::memcpy(socket->peerAddress, &peer.sin_addr.s_addr, 4);
    socket->peerPort = ntohs(peer.sin_port);
    socket->connected = true;
    return socket;
}

bool VessaTcpSocket::makeNonBlocking()
{
    return handle >= 0 && kq::net::setNonBlocking(handle);
}

int32_t VessaTcpSocket::connect(const std::string& hostname, uint16_t port, uint32_t timeoutMs)
{
    if (handle < 0)
        throw VessaInternalError("VessaTcpSocket::connect(): Socket not yet created.");
    if (connected)
        throw VessaInternalError("VessaTcpSocket::connect(): Socket already connected.");
    uint32_t host = 0;
    if (!resolveHostname(hostname, host))
        return E_socket_error;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = host;
    address.sin_port = htons(port);
    if (::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        connected = true;
        return E_ok;
    }
    if (errno != EINPROGRESS && errno != EWOULDBLOCK)
        return mapSocketError(errno);
    const uint64_t start = nowMs();
    uint64_t remaining = timeoutMs;
    for (;;) {
        pollfd entry{handle, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, int(remaining));
        if (ready > 0) {
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                return mapSocketError(errno);
            if (error != 0)
                return mapSocketError(error);
            connected = true;
            return E_ok;
        }
        if (ready < 0 && errno != EINTR)
            return mapSocketError(errno);
        const uint64_t passed = nowMs() - start;
        if (passed >= timeoutMs)
            return E_timeout;
        remaining = timeoutMs - passed;
    }
}

int32_t VessaTcpSocket::close()
{
    if (verbosity > 2)
        logger.info("VessaTcpSocket::close()\n");
    std::lock_guard<std::mutex> guard(sendMutex);
    if (handle < 0)
        return E_socket_error;
    const int result = ::close(handle);
    const int error = errno;
    handle = -1;
    connected = false;
    return result == 0 ? E_ok : mapSocketError(error);
}

int32_t VessaTcpSocket::sendPendingData()
{
    std::lock_guard<std::mutex> guard(sendMutex);
    if (!connected) {
        if (verbosity > 2)
            logger.info("VessaTcpSocket::sendPendingData(): E_not_connected\n");
        return E_not_connected;
    }
    if (sendOverflow)
        return E_socket_error;
    if (sendBuffer.size() == sendStart)
        return E_ok;
    const ssize_t sent = kq::net::sendBytes(handle, sendBuffer.data() + sendStart, sendBuffer.size() - sendStart);
    const int error = sent < 0 ? errno : 0;
    if (verbosity > 2)
        logger.info("VessaTcpSocket::sendPendingData(): send() numBytes=%d, getLastError()=%d\n", int(sent), error);
    // What could not go now is pending: the socket thread sends it when the
    // socket can take it.
    if (sent < 0) {
        if (error != EWOULDBLOCK && error != EAGAIN && error != EINTR)
            return mapSocketError(error);
    } else {
        sendStart += size_t(sent);
        if (sendStart == sendBuffer.size()) {
            // The room a large frame took goes with it.
            if (sendBuffer.capacity() > 4 * maxReadPerPass)
                std::string().swap(sendBuffer);
            sendBuffer.clear();
            sendStart = 0;
        }
    }
    sendPending = sendBuffer.size() != sendStart;
    return E_ok;
}

int32_t VessaTcpSocket::sendReceive()
{
    if (sendOverflow) {
        if (connected)
            close();
        return E_socket_error;
    }
    // Bytes not marked pending are being sent by their appender: the send
    // lock is left to it.
    const int32_t sendCode = sendPending.load() || !connected ? sendPendingData() : E_ok;
    if (sendCode != E_ok || receivingHeld)
        return sendCode;
    std::lock_guard<std::mutex> guard(receiveMutex);
    dropConsumed();
    char chunk[4096];
    for (size_t total = 0; total < maxReadPerPass;) {
        const ssize_t count = ::recv(handle, chunk, sizeof chunk, 0);
        const int error = count < 0 ? errno : 0;
        if (verbosity > 2)
            logger.info("VessaTcpSocket::sendReceive(): recv() numBytes=%d, getLastError()=%d\n", int(count), error);
        if (count > 0) {
            receiveBuffer.append(chunk, size_t(count));
            total += size_t(count);
            if (size_t(count) < sizeof chunk)
                return E_ok;
            continue;
        }
        if (count == 0) {
            if (verbosity > 2)
                logger.info("VessaTcpSocket::sendReceive(): Read 0 bytes: Peer closed connection. Closing our side "
                             "as well.\n");
            close();
            return E_ok;
        }
        if (error == EWOULDBLOCK || error == EAGAIN || error == EINTR)
            return E_ok;
        if (error == ECONNABORTED) {
            if (verbosity > 2)
                logger.info("VessaTcpSocket::sendReceive(): Connection aborted. Closing socket.\n");
            close();
        } else if (error == ECONNRESET) {
            if (verbosity > 2)
                logger.info("VessaTcpSocket::sendReceive(): Peer closed connection on error WSAECONNRESET. Closing "
                             "our side as well.\n");
            close();
        }
        return mapSocketError(error);
    }
    return E_ok;
}

bool VessaTcpSocket::appendToSendBuffer(const char* bytes, size_t count)
{
    return appendToSendBuffer(std::string(bytes, count), 0);
}

bool VessaTcpSocket::appendToSendBuffer(std::string&& frame, size_t start)
{
    const size_t count = frame.size() - start;
    std::lock_guard<std::mutex> guard(sendMutex);
    if (sendOverflow)
        return false;
    const size_t waiting = sendBuffer.size() - sendStart;
    if (waiting != 0 && waiting + count > maxPendingSendBytes) {
        sendOverflow = true;
        std::string().swap(sendBuffer);
        sendStart = 0;
        sendPending = false;
        return false;
    }
    // Not marked pending: the appender sends at once and marks what remains,
    // so that the socket thread does not wake to send what is being sent.
    if (waiting == 0) {
        sendBuffer.swap(frame);
        sendStart = start;
        return true;
    }
    // What was sent goes once it makes up half the buffer: each byte moves
    // at most once, however slowly the peer reads.
    if (sendStart > 0 && sendStart >= sendBuffer.size() / 2) {
        sendBuffer.erase(0, sendStart);
        sendStart = 0;
    }
    sendBuffer.append(frame, start, count);
    return true;
}

bool VessaTcpSocket::hasPendingSendData()
{
    return sendPending.load();
}

size_t VessaTcpSocket::pendingSendBytes()
{
    std::lock_guard<std::mutex> guard(sendMutex);
    return sendBuffer.size() - sendStart;
}

std::string VessaTcpSocket::peekPendingReceivedData()
{
    std::lock_guard<std::mutex> guard(receiveMutex);
    return receiveBuffer.substr(receiveStart);
}

std::string_view VessaTcpSocket::receivedData()
{
    std::lock_guard<std::mutex> guard(receiveMutex);
    return std::string_view(receiveBuffer).substr(receiveStart);
}

void VessaTcpSocket::consumeReceivedData(size_t count)
{
    std::lock_guard<std::mutex> guard(receiveMutex);
    receiveStart += std::min(count, receiveBuffer.size() - receiveStart);
    if (receiveStart == receiveBuffer.size()) {
        // The room a large frame took goes with it.
        if (receiveBuffer.capacity() > 4 * maxReadPerPass)
            std::string().swap(receiveBuffer);
        receiveBuffer.clear();
        receiveStart = 0;
    }
}

void VessaTcpSocket::dropConsumed()
{
    if (receiveStart > 0 && receiveStart >= receiveBuffer.size() / 2) {
        receiveBuffer.erase(0, receiveStart);
        receiveStart = 0;
    }
}

size_t VessaTcpSocket::pendingReceivedSize()
{
    std::lock_guard<std::mutex> guard(receiveMutex);
    return receiveBuffer.size() - receiveStart;
}

void VessaTcpSocket::appendReceivedData(const char* bytes, size_t count)
{
    std::lock_guard<std::mutex> guard(receiveMutex);
    dropConsumed();
    receiveBuffer.append(bytes, count);
}

void VessaTcpSocket::reserveReceivedData(size_t count)
{
    std::lock_guard<std::mutex> guard(receiveMutex);
    dropConsumed();
    if (receiveBuffer.capacity() < receiveStart + count)
        reserveLarge(receiveBuffer, receiveStart + count);
}

std::string VessaTcpSocket::takeReceivedData(size_t count, size_t& start)
{
    std::lock_guard<std::mutex> guard(receiveMutex);
    count = std::min(count, receiveBuffer.size() - receiveStart);
    const size_t end = receiveStart + count;
    std::string taken;
    // Whichever is shorter is copied, the bytes taken or those after them,
    // so that taking a frame costs no more than the frame.
    if (receiveBuffer.size() - end > count) {
        taken.assign(receiveBuffer, receiveStart, count);
        start = 0;
        receiveStart = end;
        return taken;
    }
    std::string rest(receiveBuffer, end);
    taken.swap(receiveBuffer);
    taken.resize(end);
    start = receiveStart;
    receiveBuffer.swap(rest);
    receiveStart = 0;
    return taken;
}

std::string VessaTcpSocket::peerAddressString() const
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%d", peerAddress[0], peerAddress[1], peerAddress[2], peerAddress[3],
                  int(peerPort));
    return text;
}

VessaTcpSocketSet::VessaTcpSocketSet(const VessaLogger* logger, int verbosity) : logger(*logger), verbosity(verbosity)
{
    if (!wake.valid())
        throw VessaErrorExceptionCString(E_socket_error, "VessaTcpSocketSet: Error creating event.");
}

VessaTcpSocketSet::~VessaTcpSocketSet() {}

void VessaTcpSocketSet::addSocket(VessaTcpSocket* socket)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (std::find(sockets.begin(), sockets.end(), socket) == sockets.end())
        sockets.push_back(socket);
}

void VessaTcpSocketSet::removeSocket(VessaTcpSocket* socket)
{
    std::lock_guard<std::mutex> guard(mutex);
    sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
}

int32_t VessaTcpSocketSet::waitForEvent(int timeoutMs)
{
    entries.clear();
    polled.clear();
    entries.push_back(pollfd{wake.fd(), POLLIN, 0});
    std::unique_lock<std::mutex> guard(mutex);
    for (VessaTcpSocket* socket : sockets) {
        socket->readable = false;
        if (!socket->hasHandle())
            continue;
        short events = socket->isReceivingHeld() ? 0 : POLLIN;
        if (!socket->isListening() && socket->hasPendingSendData())
            events |= POLLOUT;
        // A socket that waits to be read on, with nothing to send, would
        // report its hang-up or error again and again.
        if (events == 0)
            continue;
        entries.push_back(pollfd{socket->getHandle(), events, 0});
        polled.push_back(socket);
    }
    guard.unlock();
    if (verbosity > 2)
        logger.info("VessaTcpSocketSet::waitForEvent(): configuring WSAWaitForMultipleEvents()\n");
    int ready;
    do
        ready = ::poll(entries.data(), entries.size(), timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (verbosity > 2)
        logger.info("VessaTcpSocketSet::waitForEvent(): WSAWaitForMultipleEvents() done. index=%d)\n", ready);
    if (ready < 0) {
        if (verbosity > 2)
            logger.info("VessaTcpSocketSet::waitForEvent(): E_socket_error\n");
        return E_socket_error;
    }
    if (ready == 0) {
        if (verbosity > 2)
            logger.info("VessaTcpSocketSet::waitForEvent(): E_timeout\n");
        return E_timeout;
    }
    for (size_t i = 0; i < polled.size(); ++i)
        polled[i]->readable = (entries[i + 1].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    if (entries[0].revents & POLLIN) {
        wake.reset();
        if (verbosity > 2)
            logger.info("VessaTcpSocketSet::waitForEvent(): woken up by stopWaitForEvent()\n");
    }
    return E_ok;
}

void VessaTcpSocketSet::stopWaitForEvent()
{
    if (verbosity > 1)
        logger.info("VessaTcpSocketSet::stopWaitForEvent()\n");
    wake.set();
}

} // namespace impl
} // namespace vessa

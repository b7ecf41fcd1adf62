#include "host/terminal/SocketIO.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kq {

namespace {
constexpr uint32_t kChunk = 4096;
constexpr uint32_t kPortsTried = 1000;
constexpr int kAcceptWaitMs = 1000;
// The service step's wait: bounds the latency of a character to the client.
constexpr int kServiceWaitNs = 500000;
constexpr int kDrainSteps = 4000;
}

uint32_t SocketIO::EventHandler::transmitFilter(const uint8_t* data, uint32_t count, uint8_t* wire)
{
    std::copy(data, data + count, wire);
    return count;
}

SocketIO::SocketIO(const std::string& name, uint32_t ringSize)
    : receiveRing(ringSize), transmitRing(ringSize), name(name), wire(new uint8_t[2 * kChunk])
{
}

SocketIO::~SocketIO()
{
    int open = client.exchange(-1);
    net::closeSocket(open);
    net::closeSocket(listenSocket);
}

void SocketIO::setHandler(EventHandler* newHandler)
{
    handler.store(newHandler ? newHandler : &builtinHandler, std::memory_order_release);
}

void SocketIO::run()
{
    while (!stopRequested()) {
        if (isConnected()) {
            serviceStep();
        } else if (listenSocket != net::kNoSocket) {
            acceptStep(kAcceptWaitMs);
        } else if (!listen()) {
            // Ports free up slowly: look again a while later, not at once.
            waitForStop(kAcceptWaitMs);
        }
    }
    // What the run sent before its end still reaches the client; a client
    // that does not take it holds the end for at most about 2 s.
    for (int step = 0; step < kDrainSteps && isConnected() && (!transmitRing.empty() || wireStart != wireEnd); ++step)
        serviceStep();
    if (listenSocket != net::kNoSocket) {
        acceptStep(0);
        net::closeSocket(listenSocket);
    }
    closeClient();
}

bool SocketIO::listen()
{
    const auto lingerOff = [](int fd) {
        linger off{0, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        return true;
    };
    // Past 65535 the search wraps to 0, where the host chooses a free port.
    const uint32_t lastPort = uint32_t(startPort) + kPortsTried - 1;
    net::Listener listener;
    // One port at a time: a port that fails for any reason, not only one in
    // use (a port the host reserves, say), leaves the next ones to try. An
    // address no client can reach leaves none.
    const char* addressFault = net::listenAddressFault(listenAddress);
    for (uint32_t candidate = startPort;
         !addressFault && candidate <= lastPort && listener.socket == net::kNoSocket; ++candidate) {
        listener = net::listenOnFirstFreePort(listenAddress, candidate, candidate, 2, lingerOff);
        addressFault = listener.addressFault;
    }
    if (listener.socket == net::kNoSocket) {
        if (!quiet && !noPortReported && addressFault)
            std::fprintf(stderr, "%s: Cannot listen for serial connection on %s: %s\n", name.c_str(),
                         net::ipv4Text(ntohl(listenAddress)).c_str(), addressFault);
        else if (!quiet && !noPortReported && lastPort <= 65535)
            std::fprintf(stderr, "%s: Cannot listen for serial connection on ports %u to %u: %s\n", name.c_str(),
                         unsigned(startPort), unsigned(lastPort), std::strerror(-listener.port));
        else if (!quiet && !noPortReported)
            std::fprintf(stderr,
                         "%s: Cannot listen for serial connection on ports %u to 65535 nor on one the host chooses: "
                         "%s\n",
                         name.c_str(), unsigned(startPort), std::strerror(-listener.port));
        noPortReported = true;
        return false;
    }
    // Announced before it is published: whoever reads the port finds the
    // announcement already written.
    if (!quiet) {
        std::printf("%s: Listening for serial connection on port %u\n", name.c_str(), unsigned(listener.port));
        std::fflush(stdout);
    }
    listenSocket = listener.socket;
    port.store(listener.port, std::memory_order_release);
    return true;
}

void SocketIO::waitForStop(int milliseconds)
{
    pollfd entry{wake.fd(), POLLIN, 0};
    while (!stopRequested() && ::poll(&entry, 1, milliseconds) < 0 && errno == EINTR) {
    }
}

void SocketIO::acceptStep(int milliseconds)
{
    if (stopRequested())
        milliseconds = 0;
    pollfd entries[2] = {{listenSocket, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    if (::poll(entries, 2, milliseconds) <= 0 || !(entries[0].revents & POLLIN))
        return;
    int accepted = net::acceptConnection(listenSocket);
    if (accepted == net::kNoSocket)
        return;
    client.store(accepted, std::memory_order_release);
    handler.load(std::memory_order_acquire)->connected(accepted);
}

bool SocketIO::waitForClient(int fd, int milliseconds)
{
    pollfd entries[2] = {{fd, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    int result;
    do
        result = ::poll(entries, 2, stopRequested() ? 0 : milliseconds);
    while (result < 0 && errno == EINTR);
    return result > 0 && (entries[0].revents & POLLIN);
}

void SocketIO::closeClient()
{
    if (!isConnected())
        return;
    handler.load(std::memory_order_acquire)->disconnected();
    int open = client.exchange(-1);
    net::closeSocket(open);
}

void SocketIO::serviceStep()
{
    const int fd = client.load(std::memory_order_relaxed);
    // Errors and hang-ups are always reported; they are the exceptional
    // conditions here (urgent data is no error on this host).
    pollfd entries[2] = {{fd, 0, 0}, {listenSocket, POLLIN, 0}};
    if (!receiveRing.full())
        entries[0].events |= POLLIN;
    if (!transmitRing.empty() || wireStart != wireEnd)
        entries[0].events |= POLLOUT;
    const nfds_t count = listenSocket != net::kNoSocket ? 2 : 1;
    const timespec wait{0, kServiceWaitNs};
    if (::ppoll(entries, count, &wait, nullptr) <= 0)
        return;

    if (entries[0].revents & (POLLERR | POLLNVAL)) {
        closeClient();
        acceptStep(kAcceptWaitMs);
        return;
    }
    uint8_t chunk[kChunk];
    if ((entries[0].revents & (POLLIN | POLLHUP)) && !receiveRing.full()) {
        ssize_t received = ::recv(fd, chunk, std::min(kChunk, receiveRing.free()), 0);
        if (received > 0) {
            uint32_t kept = handler.load(std::memory_order_acquire)->receiveFilter(chunk, uint32_t(received));
            kept = std::min(kept, receiveRing.free());
            if (kept && receiveListener)
                receiveListener();
            receiveRing.write(chunk, kept);
            if (kept && receiveListener)
                receiveListener();
        } else if (received == 0) {
            closeClient();
            acceptStep(kAcceptWaitMs);
            return;
        }
    }
    if (entries[0].revents & POLLOUT) {
        if (wireStart == wireEnd && !transmitRing.empty()) {
            uint64_t start = transmitRing.readPosition();
            uint32_t taken = transmitRing.peek(chunk, kChunk);
            wireStart = 0;
            wireEnd = handler.load(std::memory_order_acquire)->transmitFilter(chunk, taken, wire.get());
            transmitRing.consumeFrom(start, taken);
        }
        ssize_t sent = net::sendBytes(fd, wire.get() + wireStart, wireEnd - wireStart);
        if (sent > 0)
            wireStart += uint32_t(sent);
    }
    if (count == 2 && (entries[1].revents & POLLIN)) {
        closeClient();
        acceptStep(kAcceptWaitMs);
    }
}

} // namespace kq

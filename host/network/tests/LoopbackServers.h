// Echo servers and a DNS responder on the host's loopback, each on a thread
// of its own that ends with the object.
#pragma once

#include "host/network/tests/GuestFrames.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

namespace kq_test {

class LoopbackServer
{
public:
    // type: SOCK_STREAM or SOCK_DGRAM; port 0: one the host chooses.
    LoopbackServer(int type, uint32_t address = kLoopback, uint16_t wanted = 0)
    {
        fd = ::socket(AF_INET, type, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(address);
        at.sin_port = htons(wanted);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
        if (type == SOCK_STREAM)
            ::listen(fd, 4);
        socklen_t length = sizeof at;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
        port = ntohs(at.sin_port);
    }
    virtual ~LoopbackServer()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
        ::close(fd);
    }

    // Waits a little for the socket to become readable; false when stopping.
    bool readable(int socket)
    {
        while (!stopping) {
            pollfd entry{socket, POLLIN, 0};
            if (::poll(&entry, 1, 20) == 1)
                return true;
        }
        return false;
    }

    int fd;
    uint16_t port;
    bool bound;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// Echoes every stream, one client after another; counts the bytes.
class TcpEchoServer : public LoopbackServer
{
public:
    // A sink only counts what it gets, for throughput.
    explicit TcpEchoServer(bool sink = false) : LoopbackServer(SOCK_STREAM), sink(sink)
    {
        thread = std::thread([this] {
            while (readable(fd)) {
                int client = ::accept(fd, nullptr, nullptr);
                uint8_t buffer[65536];
                ssize_t got;
                while (readable(client) && (got = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
                    echoed += size_t(got);
                    if (!this->sink)
                        ::send(client, buffer, size_t(got), MSG_NOSIGNAL);
                }
                ::close(client);
            }
        });
    }
    const bool sink;
    std::atomic<size_t> echoed{0};
};

class UdpEchoServer : public LoopbackServer
{
public:
    // With a reply function the answer is what it makes of the datagram.
    explicit UdpEchoServer(std::function<Bytes(const Bytes&)> answer = nullptr, uint32_t address = kLoopback,
                           uint16_t wanted = 0)
        : LoopbackServer(SOCK_DGRAM, address, wanted), reply(std::move(answer))
    {
        thread = std::thread([this] {
            while (readable(fd)) {
                uint8_t buffer[65536];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (got < 0)
                    continue;
                Bytes answer(buffer, buffer + got);
                if (reply)
                    answer = reply(answer);
                ::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
            }
        });
    }
    const std::function<Bytes(const Bytes&)> reply;
};

} // namespace kq_test

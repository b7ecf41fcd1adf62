// A UDP server on a loopback address for the board's network tests: its
// thread answers each datagram with what the handler makes of it, until the
// server goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace board_test {

class LoopbackUdpServer
{
public:
    // Fills the reply to a datagram; false sends none.
    using Handler = std::function<bool(const uint8_t* data, size_t length, std::vector<uint8_t>& reply)>;

    explicit LoopbackUdpServer(Handler handler) : handler(std::move(handler)) {}
    ~LoopbackUdpServer()
    {
        stopping = true;
        if (worker.joinable())
            worker.join();
        if (socketFd >= 0)
            close(socketFd);
    }
    LoopbackUdpServer(const LoopbackUdpServer&) = delete;
    LoopbackUdpServer& operator=(const LoopbackUdpServer&) = delete;

    // Serves on the address and port (0: any free one); empty when it
    // serves, else why it can't.
    std::string start(const char* address = "127.0.0.1", uint16_t port = 0)
    {
        socketFd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        inet_pton(AF_INET, address, &local.sin_addr);
        if (socketFd < 0 || bind(socketFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            return std::string("no UDP server on ") + address + ":" + std::to_string(port) + ": " +
                   std::strerror(errno);
        socklen_t size = sizeof local;
        getsockname(socketFd, reinterpret_cast<sockaddr*>(&local), &size);
        boundPort = ntohs(local.sin_port);
        worker = std::thread([this] { serve(); });
        return std::string();
    }

    uint16_t port() const { return boundPort; }
    // The replies sent whole.
    int answered() const { return replies.load(); }

private:
    // Bounded: it ends with the test.
    void serve()
    {
        while (!stopping) {
            pollfd readable{socketFd, POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0)
                continue;
            uint8_t datagram[1500];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            ssize_t length =
                recvfrom(socketFd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &size);
            std::vector<uint8_t> reply;
            if (length <= 0 || !handler(datagram, size_t(length), reply))
                continue;
            if (sendto(socketFd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size) ==
                ssize_t(reply.size()))
                ++replies;
        }
    }

    Handler handler;
    int socketFd = -1;
    uint16_t boundPort = 0;
    std::atomic<int> replies{0};
    std::atomic<bool> stopping{false};
    std::thread worker;
};

} // namespace board_test

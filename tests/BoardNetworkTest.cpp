// The board on the host's user-mode network: the firmware pings the gateway
// and talks to two echo servers this test runs on loopback, one over UDP and
// one over TCP, whose ports it reads from UART0; then it echoes a connection
// that the test makes to a port forwarded to the board. The port asked for is
// one the test listens on itself: the program binds the next free one and
// names it, so no other process can take the port between choice and bind.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "host/terminal/tests/TerminalTestSupport.h"
#include "tests/LoopbackUdpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Echoes one connection's bytes until the peer closes or the test ends.
class TcpEchoServer
{
public:
    TcpEchoServer()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        socklen_t size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        worker = std::thread([this] { serve(); });
    }
    ~TcpEchoServer()
    {
        stopping = true;
        worker.join();
        close(listener);
    }

    uint16_t port = 0;
    std::atomic<int> echoedBytes{0};

private:
    void serve()
    {
        int connection = -1;
        while (!stopping) {
            pollfd readable{connection < 0 ? listener : connection, POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0)
                continue;
            if (connection < 0) {
                connection = accept(listener, nullptr, nullptr);
                continue;
            }
            char buffer[1500];
            ssize_t length = recv(connection, buffer, sizeof buffer, 0);
            if (length <= 0) {
                close(connection);
                connection = -1;
                continue;
            }
            if (send(connection, buffer, length, MSG_NOSIGNAL) == length)
                echoedBytes += static_cast<int>(length);
        }
        if (connection >= 0)
            close(connection);
    }

    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread worker;
};

// Sends the text over a connection to the loopback port and returns what
// comes back before the peer closes; the bound is for a loaded machine, the
// reply ends the wait.
std::string exchange(uint16_t port, const std::string& text)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int connection = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string received;
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(connection, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
        while (received.size() < text.size() && std::chrono::steady_clock::now() < end) {
            pollfd readable{connection, POLLIN, 0};
            if (poll(&readable, 1, 50) <= 0)
                continue;
            char buffer[256];
            ssize_t length = recv(connection, buffer, sizeof buffer, 0);
            if (length <= 0)
                break;
            received.append(buffer, static_cast<size_t>(length));
        }
    }
    close(connection);
    return received;
}

TEST(BoardNetwork, PingLoopbackServersAndAForwardedPort)
{
    board_test::LoopbackUdpServer server([](const uint8_t* data, size_t length, std::vector<uint8_t>& reply) {
        reply.assign(data, data + length);
        return true;
    });
    ASSERT_EQ("", server.start());
    TcpEchoServer tcpServer;
    rt_test::TemporaryDirectory directory;
    const std::string input =
        directory.write("ports.txt", std::to_string(server.port()) + "\n" + std::to_string(tcpServer.port) + "\n");
    kq_test::LoopbackListener taken;
    ASSERT_TRUE(taken.bound);
    // The quantum is a fraction of the character time at which the firmware
    // reads the ports (25 us).
    rt_test::RunningProgram program(
        rt_test::platformProgram(),
        {"--quantum", "2500", "-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C", "qxt_tkb2.telnetterminal1.start_telnet=0", "-C",
         "qxt_tkb2.telnetterminal2.start_telnet=0", "-C", "qxt_tkb2.smsc_91c111.enabled=1", "-C",
         "qxt_tkb2.hostbridge.userNetworking=1", "-C",
         "qxt_tkb2.hostbridge.userNetPorts=" + std::to_string(taken.port) + "=7", "-C",
         "qxt_tkb2.UART0.in_file=" + input, "-C", "qxt_tkb2.UART0.out_file=-", "-C",
         "qxt_tkb2.UART0.unbuffered_output=1", BOARD_NET_IMAGE});
    const int forwarded = std::atoi(
        program.waitForLine("Info: QXT_TKB2_Gardix_GX9_HJV: qxt_tkb2.hostbridge: ...binding to port ", 60).c_str());
    ASSERT_GT(forwarded, taken.port);
    ASSERT_TRUE(program.waitForOutput("serving port 7\n", 60));
    EXPECT_EQ("forwarded", exchange(uint16_t(forwarded), "forwarded"));
    rt_test::ProgramResult result = program.finish(60);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    EXPECT_NE(std::string::npos, result.out.find("network: all checks passed")) << result.out;
    EXPECT_EQ(1, server.answered());
    EXPECT_EQ(14, tcpServer.echoedBytes.load());
}

} // namespace

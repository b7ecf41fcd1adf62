// The GDB server's connections over a stand-in target, on loopback.
#include "debug/gdb/GdbServer.h"

#include "debug/gdb/tests/FakeTarget.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// A connection to the server.
class Peer
{
public:
    explicit Peer(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Peer() { ::close(socket_); }

    bool send(const std::string& bytes)
    {
        return ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    // What arrives until the server closes the connection, or nothing more
    // comes for a minute (a guard against a hang).
    std::string receiveUntilClosed()
    {
        std::string received;
        for (;;) {
            pollfd entry{socket_, POLLIN, 0};
            char bytes[4096];
            if (::poll(&entry, 1, 60000) != 1)
                return received;
            const ssize_t count = ::recv(socket_, bytes, sizeof bytes, 0);
            if (count <= 0)
                return received;
            received.append(bytes, size_t(count));
        }
    }

    // Whether anything arrives within the time.
    bool answersWithin(int milliseconds)
    {
        pollfd entry{socket_, POLLIN, 0};
        return ::poll(&entry, 1, milliseconds) == 1;
    }

    // The next packet, whatever comes before it; empty when none comes for a
    // minute (a guard against a hang).
    std::string receivePacket()
    {
        std::string received;
        for (;;) {
            const size_t start = received.find('$');
            const size_t end = received.find('#', start == std::string::npos ? 0 : start);
            if (start != std::string::npos && end != std::string::npos && received.size() >= end + 3)
                return received.substr(start + 1, end - start - 1);
            char bytes[4096];
            if (!answersWithin(60000))
                return std::string();
            const ssize_t count = ::recv(socket_, bytes, sizeof bytes, 0);
            if (count <= 0)
                return std::string();
            received.append(bytes, size_t(count));
        }
    }

    bool connected = false;

private:
    int socket_;
};

// Seconds of processor time this process has used.
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A second gdb that sends more than a packet's worth of bytes that are no
// packet is refused when its time is up; the server waits for that time
// without spinning on the bytes it leaves unread. The server's thread is
// the only one of the process that runs meanwhile: the test waits in poll.
TEST(GdbServer, AWaitingPeerThatSendsNoPacketCostsNoProcessorTime)
{
    gdb_test::FakeTarget target;
    gdb::Server server(target);
    const int port = server.start(htonl(INADDR_LOOPBACK), 0, 0);
    ASSERT_GT(port, 0);
    Peer attached(port);
    ASSERT_TRUE(attached.connected);
    Peer waiting(port);
    ASSERT_TRUE(waiting.connected);
    const double before = processorSeconds();
    ASSERT_TRUE(waiting.send(std::string(20 << 10, 'z')));
    const std::string refusal = waiting.receiveUntilClosed();
    const double used = processorSeconds() - before;
    EXPECT_NE(std::string::npos, refusal.find(gdb::Server::kBusy)) << refusal;
    // The server looks at the waiting peer ten times a second for the two
    // seconds it waits: far below this, where spinning takes all of them.
    EXPECT_LT(used, 0.25);
    server.stop();
}

// A gdb that connects and asks before the target is ready (the board still
// being built) is connected, but answered only once the target is ready.
TEST(GdbServer, AGdbThatAsksBeforeTheTargetIsReadyIsAnsweredOnceItIs)
{
    gdb_test::FakeTarget target;
    target.readyLater = true;
    gdb::Server server(target);
    const int port = server.start(htonl(INADDR_LOOPBACK), 0, 0);
    ASSERT_GT(port, 0);
    Peer early(port);
    ASSERT_TRUE(early.connected);
    ASSERT_TRUE(early.send("$?#3f"));
    EXPECT_FALSE(early.answersWithin(200));
    ASSERT_TRUE(target.becomeReady);
    target.becomeReady();
    EXPECT_EQ(0u, early.receivePacket().rfind("T05", 0));
    server.stop();
}

} // namespace

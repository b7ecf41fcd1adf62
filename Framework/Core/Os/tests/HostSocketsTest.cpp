// Listeners on the first free port of a range and the connections they
// accept, on loopback.
#include "Framework/Core/Os/HostSockets.h"
#include "Framework/Core/testing/AddressTheHostLacks.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <functional>

namespace {

using namespace kq::net;

// A socket that is closed with the test.
struct Socket {
    Socket() : fd(openStreamSocket()) {}
    ~Socket() { closeSocket(fd); }
    int fd;
};

int bindLoopback(int socket, uint32_t first, uint32_t last)
{
    return bindFirstFreePort(socket, htonl(INADDR_LOOPBACK), first, last);
}

TEST(HostSockets, BindingTakesTheFirstFreePortOfTheRange)
{
    Socket taken;
    ASSERT_NE(kNoSocket, taken.fd);
    const int port = bindLoopback(taken.fd, 0, 0);
    ASSERT_GT(port, 0) << "the host picks a port for 0";
    ASSERT_EQ(0, ::listen(taken.fd, 1));

    Socket next;
    const int bound = bindLoopback(next.fd, uint32_t(port), uint32_t(port) + 40);
    EXPECT_GT(bound, port);
    EXPECT_LE(bound, port + 40);

    Socket none;
    EXPECT_EQ(-EADDRINUSE, bindLoopback(none.fd, uint32_t(port), uint32_t(port)));
    EXPECT_EQ(-EADDRINUSE, bindLoopback(none.fd, uint32_t(port) + 1, uint32_t(port))) << "an empty range";
    EXPECT_EQ(-EBADF, bindLoopback(-5, uint32_t(port) + 1, uint32_t(port) + 2)) << "other failures end the search";
}

sockaddr_in loopback(int port)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(uint16_t(port));
    return target;
}

Listener listenLoopback(uint32_t first, uint32_t last, const std::function<bool(int)>& prepare = {})
{
    return listenOnFirstFreePort(htonl(INADDR_LOOPBACK), first, last, 4, prepare);
}

// A server that closed its connections first leaves them on its port for a
// minute; the next server there must still get the port, or a board started
// again after a debugging session would move to another.
TEST(HostSockets, AListenerTakesAPortWhoseLastConnectionsTheServerClosed)
{
    Listener first = listenLoopback(0, 0);
    ASSERT_NE(kNoSocket, first.socket);
    const int port = first.port;
    Socket client;
    const sockaddr_in target = loopback(port);
    ASSERT_EQ(0, ::connect(client.fd, reinterpret_cast<const sockaddr*>(&target), sizeof target));
    ASSERT_EQ(1, waitReadable(first.socket, 5000));
    int accepted = acceptConnection(first.socket);
    ASSERT_NE(kNoSocket, accepted);
    closeSocket(accepted);
    closeSocket(first.socket);
    ASSERT_EQ(1, waitReadable(client.fd, 5000)) << "the client sees the close";

    Listener again = listenLoopback(uint32_t(port), uint32_t(port));
    EXPECT_EQ(port, again.port);
    closeSocket(again.socket);
}

TEST(HostSockets, AListenerTakesTheFirstPortOfTheRangeNobodyListensOn)
{
    Listener taken = listenLoopback(0, 0);
    ASSERT_NE(kNoSocket, taken.socket);
    const uint32_t port = uint32_t(taken.port);

    Listener next = listenLoopback(port, port + 40);
    EXPECT_GT(next.port, int(port));
    EXPECT_LE(next.port, int(port) + 40);
    closeSocket(next.socket);

    Listener none = listenLoopback(port, port);
    EXPECT_EQ(kNoSocket, none.socket);
    EXPECT_EQ(-EADDRINUSE, none.port);
    EXPECT_FALSE(none.listenFailed);

    // A socket that prepare refuses is not listened on.
    Listener refused = listenLoopback(port + 1, port + 40, [](int) {
        errno = EPERM;
        return false;
    });
    EXPECT_EQ(kNoSocket, refused.socket);
    EXPECT_EQ(-EPERM, refused.port);
    closeSocket(taken.socket);
}

in_addr_t address(const char* text)
{
    in_addr parsed{};
    EXPECT_EQ(1, ::inet_pton(AF_INET, text, &parsed)) << text;
    return parsed.s_addr;
}

// The host lets a listener bind a broadcast or multicast address, though no
// client can reach it there; an address the host lacks fails to bind on
// every port alike.
TEST(HostSockets, AddressesNoClientCanReachAreNamedWithTheirFault)
{
    const std::string lackingText = kq_testing::anAddressTheHostLacks();
    ASSERT_FALSE(lackingText.empty()) << "every documentation address is this host's";
    const in_addr_t lacking = address(lackingText.c_str());
    const struct
    {
        in_addr_t address;
        const char* fault;
    } cases[] = {
        {address("0.0.0.0"), nullptr},
        {address("127.0.0.1"), nullptr},
        {address("127.0.0.2"), nullptr},
        {address("255.255.255.255"), "a broadcast address"},
        {address("127.255.255.255"), "a broadcast address"},
        {address("224.0.0.1"), "a multicast address"},
        {address("239.255.255.250"), "a multicast address"},
        {lacking, "not an address of this host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ipv4Text(ntohl(c.address)));
        const char* fault = listenAddressFault(c.address);
        EXPECT_STREQ(c.fault, fault);
    }
}

TEST(HostSockets, APortSearchOnAnAddressTheHostLacksEndsAtTheFirstPort)
{
    const std::string lackingText = kq_testing::anAddressTheHostLacks();
    ASSERT_FALSE(lackingText.empty()) << "every documentation address is this host's";
    const in_addr_t lacking = address(lackingText.c_str());
    Socket socket;
    EXPECT_EQ(-EADDRNOTAVAIL, bindFirstFreePort(socket.fd, lacking, 40000, 40999));

    int tried = 0;
    Listener none = listenOnFirstFreePort(lacking, 40000, 40999, 4, [&](int) { return ++tried, true; });
    EXPECT_EQ(kNoSocket, none.socket);
    EXPECT_EQ(-EADDRNOTAVAIL, none.port);
    EXPECT_FALSE(none.listenFailed);
    EXPECT_STREQ("not an address of this host", none.addressFault);
    EXPECT_EQ(1, tried);
}

TEST(HostSockets, AnAcceptedConnectionIsNotInheritedAndSendsAtOnce)
{
    Socket listener;
    const int port = bindLoopback(listener.fd, 0, 0);
    ASSERT_GT(port, 0);
    ASSERT_EQ(0, ::listen(listener.fd, 1));
    ASSERT_TRUE(setNonBlocking(listener.fd));
    EXPECT_EQ(kNoSocket, acceptConnection(listener.fd)) << "none pending";

    Socket client;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(uint16_t(port));
    ASSERT_EQ(0, ::connect(client.fd, reinterpret_cast<sockaddr*>(&target), sizeof target));
    ASSERT_EQ(1, waitReadable(listener.fd, 5000));
    sockaddr_in peer{};
    int accepted = acceptConnection(listener.fd, &peer);
    ASSERT_NE(kNoSocket, accepted);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), peer.sin_addr.s_addr);
    EXPECT_TRUE(::fcntl(accepted, F_GETFD) & FD_CLOEXEC);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(0, ::getsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size));
    EXPECT_NE(0, noDelay);
    closeSocket(accepted);
    EXPECT_EQ(kNoSocket, accepted);
}

} // namespace

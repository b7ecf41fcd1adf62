#include "host/network/tests/FakeWorld.h"
#include "host/network/tests/LoopbackServers.h"
#include "host/network/tests/UserNetHarness.h"

#include "host/network/UserNetStack.h"
#include "host/terminal/tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace kq_test {
namespace {

using namespace tcpflags;

Bytes dhcpAsk(uint8_t type, const Bytes& mac, const Bytes& options, uint32_t ciaddr = 0)
{
    return ethernet(kBroadcastMac, 0x0800,
                    ipv4(0, 0xFFFFFFFF, 17, udp(0, 0xFFFFFFFF, 68, 67, dhcp(type, 0x1234, mac, options, ciaddr))),
                    mac);
}

bool isDhcpReply(const Parsed& p)
{
    return p.isUdp() && p.sourcePort == 67 && p.destinationPort == 68;
}

Bytes addressBytes(uint32_t address)
{
    Bytes out;
    put32(out, address);
    return out;
}

TEST(UserNetDhcp, LeaseWithRouterDnsAndSearchOptions)
{
    UserNetHarness net(kq::Params(), "nameserver 10.1.1.1\nnameserver ::1\nnameserver 10.1.1.2\n"
                                     "search a.example b.example\n");
    // The options asked for, in an order of the client's own.
    const Bytes wanted = {55, 6, 119, 28, 6, 3, 1, 42};
    net.send(dhcpAsk(1, kGuestMac, wanted));
    Parsed offer(Bytes{});
    ASSERT_TRUE(net.expect(isDhcpReply, &offer));
    EXPECT_EQ(kBroadcastMac, offer.destination);
    EXPECT_EQ(kGuest, get32(offer.data, 16));

    Bytes request = wanted;
    request.insert(request.end(), {50, 4});
    Bytes guestAddress = addressBytes(kGuest);
    request.insert(request.end(), guestAddress.begin(), guestAddress.end());
    net.send(dhcpAsk(3, kGuestMac, request));
    Parsed ack(Bytes{});
    ASSERT_TRUE(net.expect(isDhcpReply, &ack));
    auto options = dhcpOptions(ack.data);
    std::vector<uint8_t> codes;
    for (auto& option : options)
        codes.push_back(option.first);
    EXPECT_EQ((std::vector<uint8_t>{53, 54, 51, 1, 3, 6, 28, 119}), codes);
    EXPECT_EQ(Bytes{5}, options[0].second);
    EXPECT_EQ(addressBytes(86400), options[2].second);
    EXPECT_EQ(addressBytes(0xFFFFFF00), options[3].second);
    Bytes dns = addressBytes(kGateway);
    Bytes second = addressBytes(ipOf(172, 20, 51, 252));
    dns.insert(dns.end(), second.begin(), second.end());
    EXPECT_EQ(dns, options[5].second);
    EXPECT_EQ((Bytes{1, 'a', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0, 1, 'b', 0xC0, 0x02}), options[7].second);

    // A second client gets the next address; the first keeps its own.
    const Bytes otherMac = {0x02, 0, 0, 0, 0, 0x02};
    net.send(dhcpAsk(1, otherMac, {}));
    ASSERT_TRUE(net.expect(isDhcpReply, &offer));
    EXPECT_EQ(ipOf(172, 20, 51, 2), get32(offer.data, 16));
    net.send(dhcpAsk(1, kGuestMac, {}));
    ASSERT_TRUE(net.expect(isDhcpReply, &offer));
    EXPECT_EQ(kGuest, get32(offer.data, 16));

    // Outside the pool or held by another: NAK with only 53 and 54.
    for (uint32_t asked : {ipOf(172, 20, 51, 200), kGuest}) {
        Bytes nakRequest = {50, 4};
        Bytes a = addressBytes(asked);
        nakRequest.insert(nakRequest.end(), a.begin(), a.end());
        net.send(dhcpAsk(3, otherMac, nakRequest));
        Parsed nak(Bytes{});
        ASSERT_TRUE(net.expect(isDhcpReply, &nak));
        auto nakOptions = dhcpOptions(nak.data);
        ASSERT_EQ(2u, nakOptions.size());
        EXPECT_EQ(Bytes{6}, nakOptions[0].second);
    }
}

// An option holds at most 255 bytes: the DNS addresses of a host with 64
// servers (256 bytes) are left out rather than sent with a length that lies.
TEST(UserNetDhcp, AnOptionTooLongForItsLengthByteIsLeftOut)
{
    std::string resolver;
    for (int i = 1; i <= 64; ++i)
        resolver += "nameserver 10.1.1." + std::to_string(i) + "\n";
    UserNetHarness net(kq::Params(), resolver);
    net.send(dhcpAsk(1, kGuestMac, {55, 2, 6, 3}));
    Parsed offer(Bytes{});
    ASSERT_TRUE(net.expect(isDhcpReply, &offer));
    std::vector<uint8_t> codes;
    for (auto& option : dhcpOptions(offer.data))
        codes.push_back(option.first);
    EXPECT_EQ((std::vector<uint8_t>{53, 54, 51, 3}), codes);
}

TEST(UserNetDhcp, ForeignServerIdentifierAndMalformedOptionsAreIgnored)
{
    UserNetHarness net;
    Bytes foreign = {54, 4, 10, 0, 0, 1};
    net.send(dhcpAsk(1, kGuestMac, foreign));
    // Truncated requested-address option.
    net.send(dhcpAsk(3, kGuestMac, {50, 2, 1, 2}));
    net.settle(100);
    EXPECT_FALSE(net.expect(isDhcpReply, nullptr, 100));
    // The server still answers a proper message.
    net.send(dhcpAsk(8, kGuestMac, {55, 1, 6}, kGuest));
    net.announce();
    net.send(dhcpAsk(8, kGuestMac, {55, 1, 6}, kGuest));
    Parsed inform(Bytes{});
    ASSERT_TRUE(net.expect(isDhcpReply, &inform));
    EXPECT_EQ(kGuest, inform.target);
    EXPECT_EQ(0u, get32(inform.data, 16));
    EXPECT_EQ(kGuest, get32(inform.data, 12));
}

TEST(UserNetUdp, EchoThroughAHostSocketAndDnsThroughItsVirtualAddress)
{
    UdpEchoServer echo;
    // The test's own DNS responder on loopback, answering with a marker.
    UdpEchoServer dns([](const Bytes& query) {
        Bytes answer = query;
        answer.push_back('!');
        return answer;
    }, ipOf(127, 0, 0, 53), 53);
    if (!dns.bound)
        GTEST_SKIP() << "cannot bind a DNS responder to 127.0.0.53 port 53";
    UserNetHarness net(kq::Params(), "nameserver 127.0.0.53\n");
    net.announce();

    net.sendIp(ipv4(kGuest, kLoopback, 17, udp(kGuest, kLoopback, 5000, echo.port, bytesOf("ping"))));
    Parsed reply(Bytes{});
    ASSERT_TRUE(net.expect([](const Parsed& p) { return p.isUdp(); }, &reply));
    EXPECT_EQ(kLoopback, reply.source);
    EXPECT_EQ(echo.port, reply.sourcePort);
    EXPECT_EQ(5000, reply.destinationPort);
    EXPECT_EQ(bytesOf("ping"), reply.data);

    net.sendIp(ipv4(kGuest, kGateway, 17, udp(kGuest, kGateway, 5001, 53, bytesOf("query"))));
    ASSERT_TRUE(net.expect([](const Parsed& p) { return p.isUdp(); }, &reply));
    EXPECT_EQ(kGateway, reply.source);
    EXPECT_EQ(53, reply.sourcePort);
    EXPECT_EQ(bytesOf("query!"), reply.data);

    // Port 54 of the DNS address and other guests are nobody's.
    net.sendIp(ipv4(kGuest, kGateway, 17, udp(kGuest, kGateway, 5001, 54, bytesOf("x"))));
    net.sendIp(ipv4(kGuest, ipOf(172, 20, 51, 9), 17, udp(kGuest, ipOf(172, 20, 51, 9), 5001, 7, bytesOf("x"))));
    EXPECT_FALSE(net.expect([](const Parsed& p) { return p.isUdp(); }, nullptr, 200));
}

// The stack on the default subnet in a world of no real sockets.
struct FakeStack
{
    FakeStack() : stack(world, options, 0)
    {
        stack.ip.set_subnet(ipOf(172, 20, 51, 0), 24);
        stack.ethernet.ownAddress = {0x02, 0x6b, 0x3e, 0xef, 0xff, 0xff};
    }
    void input(const Bytes& frame)
    {
        stack.ethernet.input(UserNetProxy::PacketCursor(frame.data(), int32_t(frame.size())));
    }

    FakeWorld world;
    const UserNetProxy::OptionList options;
    UserNetProxy::Stack stack;
};

TEST(UserNetUdp, FlowsAreBoundedAndTheOneIdleTheLongestMakesWay)
{
    using namespace UserNetProxy;
    FakeWorld world;
    const OptionList options;
    Stack stack(world, options, 0);
    stack.ip.set_subnet(ipOf(172, 20, 51, 0), 24);
    stack.ethernet.ownAddress = {0x02, 0x6b, 0x3e, 0xef, 0xff, 0xff};
    const uint32_t outside = ipOf(198, 51, 100, 7);
    auto sendFrom = [&](uint16_t port) {
        const Bytes frame =
            ethernet(kProxyMac, 0x0800, ipv4(kGuest, outside, 17, udp(kGuest, outside, port, 53, bytesOf("q"))));
        stack.ethernet.input(PacketCursor(frame.data(), int32_t(frame.size())));
    };
    const uint32_t limit = uint32_t(UDP<IPv4>::kFlowLimit);
    // A resolver that takes a new port for every query, one a millisecond;
    // the first port is used again just before the flows run out.
    for (uint32_t i = 0; i < limit; ++i) {
        world.clock = i;
        sendFrom(uint16_t(1000 + i));
    }
    world.clock = limit;
    sendFrom(1000);
    world.clock = limit + 1;
    sendFrom(uint16_t(1000 + limit));
    const auto& flows = stack.udp.getFlows();
    EXPECT_EQ(limit, flows.size());
    EXPECT_EQ(1u, flows.count(UdpKey{kGuest, 1000}));
    EXPECT_EQ(0u, flows.count(UdpKey{kGuest, 1001}));
    EXPECT_EQ(1u, flows.count(UdpKey{kGuest, 1000 + limit}));
}

TEST(UserNetUdp, LargeDatagramsAreReassembledAndFragmentedOnTheWayBack)
{
    UdpEchoServer echo;
    UserNetHarness net;
    net.announce();
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13);
    Bytes datagram = udp(kGuest, kLoopback, 6000, echo.port, data);
    // The guest sends it in three fragments, the last first.
    const size_t pieces[][2] = {{2960, datagram.size()}, {0, 1480}, {1480, 2960}};
    for (auto& piece : pieces) {
        IpOptions options;
        options.id = 77;
        options.fragment = uint16_t((piece[1] < datagram.size() ? 0x2000 : 0) | piece[0] / 8);
        net.sendIp(ipv4(kGuest, kLoopback, 17,
                        Bytes(datagram.begin() + long(piece[0]), datagram.begin() + long(piece[1])), options));
    }
    std::vector<Parsed> fragments;
    for (int i = 0; i < 3; ++i) {
        Parsed p(Bytes{});
        ASSERT_TRUE(net.expect([](const Parsed& f) { return f.ip && f.protocol == 17; }, &p)) << i;
        fragments.push_back(p);
    }
    EXPECT_EQ(0x2000, fragments[0].fragment);
    EXPECT_EQ(0x2000 | 185, fragments[1].fragment);
    EXPECT_EQ(370, fragments[2].fragment);
    Bytes joined;
    for (const Parsed& f : fragments)
        joined.insert(joined.end(), f.frame.begin() + 34, f.frame.end());
    EXPECT_EQ(data, Bytes(joined.begin() + 8, joined.end()));
}

// At most so many datagrams are put back together at once, each 128 KiB:
// a guest that starts datagrams without end must not exhaust the host's
// memory. The one closest to its deadline makes way.
TEST(UserNetIp, DatagramsBeingReassembledAreBounded)
{
    FakeStack net;
    const uint32_t outside = ipOf(198, 51, 100, 7);
    // A UDP datagram to the outside in two fragments, its source port
    // naming it.
    auto fragment = [&](uint16_t port, bool first) {
        const Bytes datagram = udp(kGuest, outside, port, 53, bytesOf("question"));
        IpOptions at;
        at.id = port;
        at.fragment = first ? 0x2000 : 1;
        const Bytes piece = first ? Bytes(datagram.begin(), datagram.begin() + 8)
                                  : Bytes(datagram.begin() + 8, datagram.end());
        net.input(ethernet(kProxyMac, 0x0800, ipv4(kGuest, outside, 17, piece, at)));
    };
    const uint32_t limit = uint32_t(UserNetProxy::IP::kReassemblyLimit);
    fragment(1000, true);
    net.world.clock = 1;
    for (uint32_t i = 1; i <= limit; ++i)
        fragment(uint16_t(1000 + i), true);
    fragment(1001, false);
    fragment(1000, false);
    const auto& flows = net.stack.udp.getFlows();
    EXPECT_EQ(0u, flows.count(UserNetProxy::UdpKey{kGuest, 1000}));
    EXPECT_EQ(1u, flows.count(UserNetProxy::UdpKey{kGuest, 1001}));
}

TEST(UserNetIcmp, PingsTheProxyAnswersAndErrorsAboutTheRest)
{
    UserNetHarness net(kq::Params(), "nameserver 10.9.9.9\nnameserver 10.9.9.8\n");
    net.announce();
    for (uint32_t target : {kGateway, ipOf(172, 20, 51, 252), kHostAlias}) {
        net.sendIp(ipv4(kGuest, target, 1, icmpEcho(7, 1, bytesOf("abc"))));
        Parsed reply(Bytes{});
        ASSERT_TRUE(net.expect([](const Parsed& p) { return p.isIcmp(); }, &reply));
        EXPECT_EQ(0, reply.icmpType);
        EXPECT_EQ(target, reply.source);
        EXPECT_EQ((Bytes{0, 7, 0, 1, 'a', 'b', 'c'}), reply.data);
    }
    // Outside: protocol unreachable from the gateway; a guest: nothing.
    net.sendIp(ipv4(kGuest, ipOf(8, 8, 8, 8), 1, icmpEcho(7, 2, {})));
    Parsed error(Bytes{});
    ASSERT_TRUE(net.expect([](const Parsed& p) { return p.isIcmp(); }, &error));
    EXPECT_EQ(3, error.icmpType);
    EXPECT_EQ(2, error.icmpCode);
    EXPECT_EQ(kGateway, error.source);
    net.sendIp(ipv4(kGuest, ipOf(172, 20, 51, 9), 1, icmpEcho(7, 3, {})));
    EXPECT_FALSE(net.expect([](const Parsed& p) { return p.isIcmp(); }, nullptr, 200));

    // An unknown protocol and a spent time to live, quoted back.
    Bytes odd = ipv4(kGuest, ipOf(8, 8, 8, 8), 99, Bytes(80, 1));
    net.sendIp(odd);
    ASSERT_TRUE(net.expect([](const Parsed& p) { return p.isIcmp(); }, &error));
    EXPECT_EQ(3, error.icmpType);
    EXPECT_EQ(Bytes(odd.begin(), odd.begin() + 84), Bytes(error.data.begin() + 4, error.data.end()));
    IpOptions spent;
    spent.ttl = 0;
    net.sendIp(ipv4(kGuest, ipOf(8, 8, 8, 8), 17, udp(kGuest, ipOf(8, 8, 8, 8), 1, 2, {}), spent));
    ASSERT_TRUE(net.expect([](const Parsed& p) { return p.isIcmp(); }, &error));
    EXPECT_EQ(11, error.icmpType);
    // No error about an error.
    net.sendIp(ipv4(kGuest, ipOf(8, 8, 8, 8), 1, icmpEcho(0, 0, {}, 3), spent));
    EXPECT_FALSE(net.expect([](const Parsed& p) { return p.isIcmp(); }, nullptr, 200));
}

TEST(UserNetArp, AnswersForTheOutsideAndTheProxyOnly)
{
    UserNetHarness net;
    for (uint32_t asked : {ipOf(8, 8, 8, 8), kGateway}) {
        net.send(ethernet(kBroadcastMac, 0x0806, arp(1, kGuest, asked)));
        Parsed reply(Bytes{});
        ASSERT_TRUE(net.expect([](const Parsed& p) { return p.type == 0x0806; }, &reply));
        EXPECT_EQ(kGuestMac, reply.destination);
        EXPECT_EQ(kProxyMac, Bytes(reply.frame.begin() + 22, reply.frame.begin() + 28));
        EXPECT_EQ(asked, get32(reply.frame, 28));
    }
    net.send(ethernet(kBroadcastMac, 0x0806, arp(1, kGuest, ipOf(172, 20, 51, 9))));
    EXPECT_FALSE(net.expect([](const Parsed& p) { return p.type == 0x0806; }, nullptr, 200));
    // Frames for another station, and runts, are ignored.
    net.send(ethernet({0x01, 0, 0x5e, 0, 0, 1}, 0x0806, arp(1, kGuest, kGateway)));
    net.send(Bytes(13, 0xff));
    net.send(ethernet(kProxyMac, 0x0800, {}));
    EXPECT_FALSE(net.expect([](const Parsed&) { return true; }, nullptr, 200));
}

// The guest's addresses are learnt up to a bound: a guest that claims
// countless addresses must not exhaust the host's memory.
TEST(UserNetArp, LearntAddressesAreBounded)
{
    FakeStack net;
    const uint32_t limit = uint32_t(UserNetProxy::ARP::kTableLimit);
    for (uint32_t i = 0; i <= limit; ++i)
        net.input(ethernet(kBroadcastMac, 0x0806, arp(2, ipOf(10, 0, 0, 0) + i, kGateway)));
    const auto& table = net.stack.arp.getTable();
    EXPECT_EQ(limit, table.size());
    EXPECT_EQ(0u, table.count(ipOf(10, 0, 0, 0) + limit));
    // A known address still takes a new hardware address.
    const Bytes moved = {0x02, 0, 0, 0, 0, 9};
    net.input(ethernet(kBroadcastMac, 0x0806, arp(2, ipOf(10, 0, 0, 0), kGateway, moved), moved));
    EXPECT_EQ(moved, Bytes(table.at(ipOf(10, 0, 0, 0)).begin(), table.at(ipOf(10, 0, 0, 0)).end()));
}

TEST(UserNetArp, UnknownGuestCostsTheDatagramAndOneRequest)
{
    UdpEchoServer echo;
    UserNetHarness net;
    // The guest never announced itself: the echo is lost and the proxy asks.
    net.sendIp(ipv4(kGuest, kLoopback, 17, udp(kGuest, kLoopback, 5000, echo.port, bytesOf("x"))));
    Parsed request(Bytes{});
    ASSERT_TRUE(net.expect([](const Parsed& p) { return p.type == 0x0806; }, &request));
    EXPECT_EQ(kBroadcastMac, request.destination);
    EXPECT_EQ(kGateway, get32(request.frame, 28));
    EXPECT_EQ(kGuest, get32(request.frame, 38));
    EXPECT_FALSE(net.expect([](const Parsed& p) { return p.isUdp(); }, nullptr, 200));
}

TEST(UserNetTcp, EchoThroughAProxiedConnection)
{
    TcpEchoServer echo;
    UserNetHarness net;
    net.announce();
    GuestTcp client(net, kLoopback, echo.port);
    ASSERT_TRUE(client.connect());
    client.sendData(bytesOf("hello, host"));
    EXPECT_EQ(bytesOf("hello, host"), client.receiveData(11));
    Bytes bulk(100000);
    for (size_t i = 0; i < bulk.size(); ++i)
        bulk[i] = uint8_t(i * 31);
    for (size_t at = 0; at < bulk.size(); at += 1400) {
        Bytes piece(bulk.begin() + long(at), bulk.begin() + long(std::min(bulk.size(), at + 1400)));
        client.sendData(piece);
        net.settle(1);
    }
    EXPECT_EQ(bulk, client.receiveData(bulk.size()));
    client.segment(ACK | FIN);
    ++client.sequence;
    Parsed closing(Bytes{});
    ASSERT_TRUE(client.expectSegment(closing));
    EXPECT_EQ(client.sequence, closing.acknowledgment);
}

TEST(UserNetTcp, RefusedAndForbiddenConnectionsAreReset)
{
    RefusingPort closed;
    ASSERT_NE(0, closed.port);
    const uint16_t closedPort = closed.port;
    UserNetHarness net;
    net.announce();
    struct Case
    {
        uint32_t remote;
        uint16_t port;
    };
    for (Case c : {Case{kLoopback, closedPort}, Case{kGateway, 22}, Case{kGateway, 80}}) {
        GuestTcp client(net, c.remote, c.port);
        client.segment(SYN);
        Parsed reset(Bytes{});
        ASSERT_TRUE(client.expectSegment(reset)) << c.port;
        EXPECT_EQ(RST | ACK, reset.flags);
        EXPECT_EQ(0u, reset.sequence);
        EXPECT_EQ(client.sequence + 1, reset.acknowledgment);
    }
    // A stray acknowledgment: reset at its number, without ACK.
    GuestTcp stray(net, kLoopback, closedPort, 40001);
    stray.acknowledgment = 0xABCDEF;
    stray.segment(ACK);
    Parsed reset(Bytes{});
    ASSERT_TRUE(stray.expectSegment(reset));
    EXPECT_EQ(RST, reset.flags);
    EXPECT_EQ(0xABCDEFu, reset.sequence);
}

TEST(UserNetTcp, SynAcknowledgmentCarriesOptionsAndHonoursTuning)
{
    TcpEchoServer echo;
    kq::Params params;
    // A delay that no wait of the test outlasts, then switched off again.
    params["userNetOptions"].assign("tcp.dack=600000, TCP.DACK=Off , tcp.recv_buffer:64k,tcp.send_buffer=100k");
    UserNetHarness net(params);
    net.announce();
    EXPECT_EQ((std::vector<std::string>{"tcp.dack", "600000", "tcp.dack", "off", "tcp.recv_buffer", "64k",
                                        "tcp.send_buffer", "100k"}),
              net.backend().getOptions());
    GuestTcp client(net, kLoopback, echo.port);
    client.segment(SYN, Bytes(), {2, 4, 0x05, 0xb4, 3, 3, 2});
    ++client.sequence;
    Parsed synAck(Bytes{});
    ASSERT_TRUE(client.expectSegment(synAck));
    // MSS 1460 and the scale that fits a 100 KiB window into 16 bits.
    EXPECT_EQ((Bytes{2, 4, 0x05, 0xb4, 3, 3, 1, 0}), synAck.options);
    client.acknowledgment = synAck.sequence + 1;
    client.segment(ACK);
    // Without delayed acknowledgment, data is acknowledged at once.
    client.sendData(bytesOf("x"), ACK);
    Parsed ack(Bytes{});
    ASSERT_TRUE(client.expectSegment(ack));
    EXPECT_EQ(client.sequence, ack.acknowledgment);
    EXPECT_EQ((100u * 1024 - 1) >> 1, ack.window);
}

TEST(UserNetTcp, ForwardedHostPortReachesTheGuest)
{
    LoopbackServer probe(SOCK_STREAM);
    uint16_t port = probe.port;
    ::close(probe.fd);
    probe.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    kq::Params params;
    params["userNetPorts"].assign("127.0.0.1:" + std::to_string(port) + "=80,22,");
    UserNetHarness net(params);
    EXPECT_EQ(std::to_string(port) + "=80", net.bridge->actualUserNetPorts());
    net.announce();

    LoopbackClient host(port);
    ASSERT_TRUE(host.connected);
    Parsed syn(Bytes{});
    ASSERT_TRUE(net.expect([](const Parsed& p) { return p.isTcp() && (p.flags & SYN); }, &syn));
    EXPECT_EQ(kHostAlias, syn.source);
    EXPECT_EQ(kGuest, syn.target);
    EXPECT_EQ(80, syn.destinationPort);
    GuestTcp server(net, kHostAlias, syn.sourcePort, 80);
    server.acknowledgment = syn.sequence + 1;
    server.segment(SYN | ACK, Bytes(), {2, 4, 0x05, 0xb4});
    ++server.sequence;
    host.send("from the host");
    EXPECT_EQ(bytesOf("from the host"), server.receiveData(13));
    server.sendData(bytesOf("from the guest"));
    EXPECT_EQ("from the guest", host.receive(14));
}

} // namespace
} // namespace kq_test

namespace kq_test {
namespace {

TEST(UserNetDump, OnlyTheNamedTagsAreDumped)
{
    setenv("QUARN_USERNET_DUMP", "arpin,arp", 1);
    UserNetHarness net;
    unsetenv("QUARN_USERNET_DUMP");
    testing::internal::CaptureStdout();
    net.announce();
    std::string dumped = testing::internal::GetCapturedStdout();
    const size_t tag = dumped.find(" arpin:\n");
    ASSERT_NE(std::string::npos, tag);
    EXPECT_EQ('#', dumped[0]);
    EXPECT_EQ("000000   00 01 08 00 06 04 00 01 02 00 00 00 00 01 ac 14 | ................ |\n"
              "000010   33 01 00 00 00 00 00 00 ac 14 33 fe             | 3.........3. |\n",
              dumped.substr(tag + 8));
}

} // namespace
} // namespace kq_test

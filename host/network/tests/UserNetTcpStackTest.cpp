// Proxied TCP connections in a world of the test's own: its clock drives the
// timers, so retransmissions, probes, delayed acknowledgments and the close
// wait happen at the simulated millisecond they are due, not after real
// waits, and its host sockets connect, fail, take and give data on cue.
#include "host/network/tests/GuestFrames.h"

#include "host/network/UserNetStack.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kq_test {
namespace {

using namespace tcpflags;
using UserNetProxy::host_tcp_socket;
using Connection = UserNetProxy::TCP<UserNetProxy::IPv4>::connection;

constexpr uint32_t kRemote = ipOf(198, 51, 100, 7);
constexpr uint16_t kRemotePort = 80;

// A host socket whose data, close and connect outcome the test decides.
class ScriptedSocket : public host_tcp_socket
{
public:
    explicit ScriptedSocket(int32_t state) : current(state) {}
    int32_t state() override { return current; }
    uint32_t receive(uint8_t* buffer, uint32_t size, bool* urgent, int32_t& status) override
    {
        if (urgent)
            *urgent = false;
        const uint32_t count = std::min<uint32_t>(size, uint32_t(toGuest.size()));
        std::copy(toGuest.begin(), toGuest.begin() + count, buffer);
        toGuest.erase(0, count);
        status = toGuest.empty() && closed ? 0 : 1;
        return count;
    }
    uint32_t send(const uint8_t* data, uint32_t length, bool, int32_t& status) override
    {
        status = 1;
        fromGuest.append(reinterpret_cast<const char*>(data), length);
        return length;
    }
    void shutdown_send() override { shutDown = true; }

    int32_t current;
    std::string toGuest;
    bool closed = false;
    std::string fromGuest;
    bool shutDown = false;
};

class ClockedWorld : public UserNetProxy::real_world_interface
{
public:
    host_tcp_socket* new_tcp_socket(uint32_t, uint16_t port, UserNetProxy::socket_callback_receiver*,
                                    uint32_t) override
    {
        return sockets[port] = new ScriptedSocket(connectOutcome);
    }
    UserNetProxy::host_udp_socket* new_udp_socket(UserNetProxy::socket_callback_receiver*) override
    {
        return nullptr;
    }
    uint64_t now() override { return clock; }
    void send_to_guest(const uint8_t* frame, uint32_t length) override { frames.emplace_back(frame, frame + length); }
    void dump(const uint8_t*, uint32_t, const char*) override {}

    int32_t connectOutcome = host_tcp_socket::Connected;
    // By the remote port the guest asked for; owned by the connections.
    std::map<uint16_t, ScriptedSocket*> sockets;
    uint64_t clock = 0;
    std::vector<Bytes> frames;
};

class UserNetTcpStack : public ::testing::Test
{
protected:
    UserNetTcpStack() : stack(world, options, 0)
    {
        stack.ip.set_subnet(ipOf(172, 20, 51, 0), 24);
        stack.ethernet.ownAddress = {0x02, 0x6b, 0x3e, 0xef, 0xff, 0xff};
        input(ethernet(kBroadcastMac, 0x0806, arp(1, kGuest, kGateway)));
        world.frames.clear();
    }

    void input(const Bytes& frame)
    {
        stack.ethernet.input(UserNetProxy::PacketCursor(frame.data(), int32_t(frame.size())));
    }
    void segment(uint8_t flags, uint32_t sequence, const Bytes& data = Bytes(), uint16_t window = 65535,
                 uint16_t remotePort = kRemotePort, uint16_t guestPort = 40000)
    {
        TcpFields f;
        f.sourcePort = guestPort;
        f.destinationPort = remotePort;
        f.sequence = sequence;
        f.acknowledgment = acknowledgment;
        f.flags = flags;
        f.window = window;
        if (flags & SYN)
            f.options = {2, 4, 0x05, 0xb4};
        input(ethernet(kProxyMac, 0x0800, ipv4(kGuest, kRemote, 6, tcp(kGuest, kRemote, f, data))));
    }
    // What the stack sent the guest since the last call.
    std::vector<Parsed> sent()
    {
        std::vector<Parsed> out;
        for (const Bytes& frame : world.frames)
            out.emplace_back(frame);
        world.frames.clear();
        return out;
    }
    // The handshake: the guest's sequence is 1000 and its next is 1001.
    void open(uint16_t window = 65535)
    {
        segment(SYN, 1000);
        const std::vector<Parsed> synAck = sent();
        ASSERT_EQ(1u, synAck.size());
        ASSERT_EQ(SYN | ACK, synAck[0].flags);
        acknowledgment = synAck[0].sequence + 1;
        segment(ACK, 1001, Bytes(), window);
        sent();
    }
    Connection* connection()
    {
        auto& table = stack.tcp.getConnections();
        return table.empty() ? nullptr : table.begin()->second;
    }
    ScriptedSocket& socket() { return *world.sockets.at(kRemotePort); }
    // The host's data reaches the connection.
    void fromHost(const std::string& data, bool close = false)
    {
        socket().toGuest += data;
        socket().closed = close;
        connection()->on_readable(false);
    }
    // Moves the clock to each deadline in turn until the time, serving them.
    void runUntil(uint64_t end)
    {
        uint64_t when;
        while (connection() && connection()->next_deadline(when) && when <= end) {
            world.clock = std::max(world.clock, when);
            connection()->on_timer();
        }
        world.clock = end;
    }

    ClockedWorld world;
    // The stack keeps a reference to its options.
    const UserNetProxy::OptionList options;
    UserNetProxy::Stack stack;
    uint32_t acknowledgment = 0;
};

// Unacknowledged data goes again after 3 s, each wait twice the one before;
// after six tries the connection gives up.
TEST_F(UserNetTcpStack, UnacknowledgedDataIsSentAgainWithBackOffUntilTheConnectionGivesUp)
{
    open();
    fromHost("hello");
    const std::vector<Parsed> first = sent();
    ASSERT_EQ(1u, first.size());
    EXPECT_EQ(bytesOf("hello"), first[0].data);

    std::vector<uint64_t> times;
    uint64_t when;
    while (connection() && connection()->next_deadline(when)) {
        world.clock = when;
        connection()->on_timer();
        for (const Parsed& again : sent()) {
            EXPECT_EQ(first[0].sequence, again.sequence);
            EXPECT_EQ(bytesOf("hello"), again.data);
            times.push_back(world.clock);
        }
    }
    EXPECT_EQ((std::vector<uint64_t>{3000, 9000, 21000, 45000, 93000, 189000}), times);
    EXPECT_EQ(nullptr, connection());
    EXPECT_EQ(381000u, world.clock);
}

// A closed window is probed with one byte every 100 ms; once it opens, the
// data goes.
TEST_F(UserNetTcpStack, AClosedWindowIsProbedUntilItOpens)
{
    open(0);
    fromHost("abc");
    EXPECT_TRUE(sent().empty());
    runUntil(99);
    EXPECT_TRUE(sent().empty());
    runUntil(200);
    const std::vector<Parsed> probes = sent();
    ASSERT_EQ(2u, probes.size());
    for (const Parsed& probe : probes)
        EXPECT_EQ(1u, probe.data.size());

    segment(ACK, 1001, Bytes(), 1000);
    const std::vector<Parsed> data = sent();
    ASSERT_EQ(1u, data.size());
    EXPECT_EQ(bytesOf("abc"), data[0].data);
}

// Data from the guest is acknowledged 18 ms later, not at once.
TEST_F(UserNetTcpStack, GuestDataIsAcknowledgedAfterTheDelay)
{
    open();
    world.clock = 1000;
    segment(ACK, 1001, bytesOf("12345"));
    EXPECT_TRUE(sent().empty());
    runUntil(1017);
    EXPECT_TRUE(sent().empty());
    runUntil(1018);
    const std::vector<Parsed> acks = sent();
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(1006u, acks[0].acknowledgment);
}

// Data that comes with the guest's SYN follows the SYN in sequence: it is
// taken at once and acknowledged with the SYN-ACK, not dropped for a resend.
TEST_F(UserNetTcpStack, DataWithTheSynIsTakenAtOnce)
{
    segment(SYN | PSH, 1000, bytesOf("hello"));
    const std::vector<Parsed> synAck = sent();
    ASSERT_EQ(1u, synAck.size());
    EXPECT_EQ(SYN | ACK, synAck[0].flags);
    EXPECT_EQ(1006u, synAck[0].acknowledgment);
    connection()->on_writable();
    EXPECT_EQ("hello", socket().fromGuest);
}

// Both sides closed and acknowledged: the connection stays two minutes for
// stray segments, then goes.
TEST_F(UserNetTcpStack, AClosedConnectionWaitsTwoMinutesBeforeItGoes)
{
    open();
    fromHost("", true);
    const std::vector<Parsed> fin = sent();
    ASSERT_EQ(1u, fin.size());
    EXPECT_TRUE(fin[0].flags & FIN);
    acknowledgment = fin[0].sequence + 1;
    world.clock = 500;
    segment(ACK | FIN, 1001);
    EXPECT_TRUE(socket().shutDown);
    runUntil(120499);
    EXPECT_NE(nullptr, connection());
    runUntil(120500);
    EXPECT_EQ(nullptr, connection());
}

// How a connect that failed on the host is answered to the guest.
TEST_F(UserNetTcpStack, AFailedConnectIsAnsweredByItsKind)
{
    struct Case
    {
        int32_t outcome;
        uint8_t tcpFlags;  // 0: no segment
        uint8_t icmpType;  // 0: no ICMP message
        uint8_t icmpCode;
    };
    const Case cases[] = {{host_tcp_socket::Refused, RST | ACK, 0, 0},
                          {host_tcp_socket::Failed, RST | ACK, 0, 0},
                          {host_tcp_socket::Unreachable, 0, 3, 1},
                          {host_tcp_socket::TimedOut, 0, 0, 0}};
    for (const Case& c : cases) {
        world.connectOutcome = host_tcp_socket::Connecting;
        segment(SYN, 1000);
        EXPECT_TRUE(sent().empty()) << c.outcome;
        socket().current = c.outcome;
        connection()->on_connected(111);
        const std::vector<Parsed> answer = sent();
        if (c.tcpFlags) {
            ASSERT_EQ(1u, answer.size()) << c.outcome;
            EXPECT_EQ(c.tcpFlags, answer[0].flags) << c.outcome;
            EXPECT_EQ(1001u, answer[0].acknowledgment) << c.outcome;
        } else if (c.icmpType) {
            ASSERT_EQ(1u, answer.size()) << c.outcome;
            EXPECT_EQ(kGateway, answer[0].source) << c.outcome;
            EXPECT_EQ(c.icmpType, answer[0].icmpType) << c.outcome;
            EXPECT_EQ(c.icmpCode, answer[0].icmpCode) << c.outcome;
        } else {
            EXPECT_TRUE(answer.empty()) << c.outcome;
        }
        EXPECT_EQ(nullptr, connection()) << c.outcome;
    }
}

// A FIN behind a lost segment waits for the retransmission: the data
// reaches the host whole before the host hears the close.
TEST_F(UserNetTcpStack, AFinAfterALostSegmentWaitsForIt)
{
    open();
    segment(ACK | PSH | FIN, 1011, bytesOf("world"));
    connection()->on_writable();
    EXPECT_FALSE(socket().shutDown);
    std::vector<Parsed> answer = sent();
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(1001u, answer.back().acknowledgment);

    segment(ACK | PSH, 1001, bytesOf("hello, the"));
    connection()->on_writable();
    EXPECT_EQ("hello, the", socket().fromGuest);
    EXPECT_FALSE(socket().shutDown);

    segment(ACK | PSH | FIN, 1011, bytesOf("world"));
    connection()->on_writable();
    EXPECT_EQ("hello, theworld", socket().fromGuest);
    EXPECT_TRUE(socket().shutDown);
    answer = sent();
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(1017u, answer.back().acknowledgment);
}

// At most so many connections at once; the one idle the longest makes way
// for a new one, and its guest end is reset.
TEST_F(UserNetTcpStack, ConnectionsAreBoundedAndTheOneIdleTheLongestMakesWay)
{
    const uint32_t limit = uint32_t(UserNetProxy::TCP<UserNetProxy::IPv4>::kConnectionLimit);
    for (uint32_t i = 0; i < limit; ++i) {
        world.clock = i;
        segment(SYN, 1000, Bytes(), 65535, kRemotePort, uint16_t(1000 + i));
    }
    world.clock = limit;
    segment(ACK, 1001, Bytes(), 65535, kRemotePort, 1000);
    sent();
    world.clock = limit + 1;
    segment(SYN, 1000, Bytes(), 65535, kRemotePort, uint16_t(1000 + limit));
    const auto& table = stack.tcp.getConnections();
    EXPECT_EQ(limit, table.size());
    auto has = [&](uint16_t port) {
        return table.count(UserNetProxy::TcpKey{kGuest, kRemote, port, kRemotePort}) == 1;
    };
    EXPECT_TRUE(has(1000));
    EXPECT_FALSE(has(1001));
    EXPECT_TRUE(has(uint16_t(1000 + limit)));
    const std::vector<Parsed> answers = sent();
    ASSERT_EQ(2u, answers.size());
    EXPECT_EQ(1001, answers[0].destinationPort);
    EXPECT_EQ(RST | ACK, answers[0].flags);
    EXPECT_EQ(uint16_t(1000 + limit), answers[1].destinationPort);
    EXPECT_EQ(SYN | ACK, answers[1].flags);
}

// A guest that announces an MSS of 0 still gets its data, in small
// segments, where segments of no data would never end.
TEST_F(UserNetTcpStack, AGuestMssOfZeroGivesSmallSegmentsNotNone)
{
    TcpFields f;
    f.sourcePort = 40000;
    f.destinationPort = kRemotePort;
    f.sequence = 1000;
    f.flags = SYN;
    f.options = {2, 4, 0, 0};
    input(ethernet(kProxyMac, 0x0800, ipv4(kGuest, kRemote, 6, tcp(kGuest, kRemote, f))));
    const std::vector<Parsed> synAck = sent();
    ASSERT_EQ(1u, synAck.size());
    acknowledgment = synAck[0].sequence + 1;
    segment(ACK, 1001);
    sent();
    fromHost(std::string(200, 'x'));
    size_t carried = 0;
    for (const Parsed& p : sent()) {
        EXPECT_GE(64u, p.data.size());
        EXPECT_LT(0u, p.data.size());
        carried += p.data.size();
    }
    EXPECT_EQ(200u, carried);
}

// On a forwarded port the proxy's SYN opens the connection; what the guest
// sends before its own SYN has no place in the stream yet: neither its
// data nor its FIN reaches the host.
TEST_F(UserNetTcpStack, SegmentsBeforeTheGuestsSynReachNotTheHost)
{
    auto* forwarded = new Connection(stack.tcp, kGuest, kRemote, 22, kRemotePort);
    auto* host = new ScriptedSocket(host_tcp_socket::Connected);
    forwarded->attach(host);
    ASSERT_TRUE(forwarded->output(0));
    ASSERT_EQ(SYN, sent().at(0).flags);
    segment(PSH, 0, bytesOf("evil"), 65535, kRemotePort, 22);
    segment(FIN, 4, Bytes(), 65535, kRemotePort, 22);
    forwarded->on_writable();
    EXPECT_EQ("", host->fromGuest);
    EXPECT_FALSE(host->shutDown);
}

} // namespace
} // namespace kq_test

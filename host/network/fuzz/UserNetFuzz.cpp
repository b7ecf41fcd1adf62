// Arbitrary guest frames through the whole user-mode network stack, over a
// world of no real sockets: no frame crashes, hangs or grows it without
// bound, and the proxied connections and flows it makes survive their
// callbacks.
#include "host/network/UserNetStack.h"
#include "host/network/tests/FakeWorld.h"
#include "host/network/tests/FuzzLoop.h"
#include "host/network/tests/GuestFrames.h"

#include <gtest/gtest.h>

#include <memory>

namespace kq_test {
namespace {

using namespace UserNetProxy;
using namespace tcpflags;

std::vector<FuzzInput> seeds()
{
    const uint32_t outside = ipOf(192, 0, 2, 7);
    auto ip = [](const Bytes& datagram) { return ethernet(kProxyMac, 0x0800, datagram); };
    TcpFields syn;
    syn.sourcePort = 40000;
    syn.destinationPort = 80;
    syn.flags = SYN;
    syn.options = {2, 4, 5, 0xb4, 3, 3, 7, 1, 8, 10, 0, 0, 0, 0, 0, 0, 0, 0};
    TcpFields data = syn;
    data.flags = ACK | PSH | URG;
    data.sequence = 1;
    data.urgent = 2;
    data.options.clear();
    TcpFields fin = data;
    fin.flags = ACK | FIN;
    TcpFields dns = syn;
    dns.destinationPort = 53;
    IpOptions first;
    first.fragment = 0x2000;
    IpOptions last;
    last.fragment = 2;
    const Bytes discover = dhcp(1, 7, kGuestMac, {55, 5, 1, 3, 6, 28, 119, 50, 4, 172, 20, 51, 1, 12, 2, 'h', 'i'});
    return {
        ethernet(kBroadcastMac, 0x0806, arp(1, kGuest, kGateway)),
        ip(ipv4(0, 0xFFFFFFFF, 17, udp(0, 0xFFFFFFFF, 68, 67, discover))),
        ip(ipv4(0, 0xFFFFFFFF, 17, udp(0, 0xFFFFFFFF, 68, 67, dhcp(3, 7, kGuestMac, {50, 4, 172, 20, 51, 1})))),
        ip(ipv4(kGuest, outside, 17, udp(kGuest, outside, 5000, 7, bytesOf("datagram")))),
        ip(ipv4(kGuest, kGateway, 17, udp(kGuest, kGateway, 5001, 53, bytesOf("query")))),
        ip(ipv4(kGuest, outside, 6, tcp(kGuest, outside, syn))),
        ip(ipv4(kGuest, outside, 6, tcp(kGuest, outside, data, bytesOf("payload")))),
        ip(ipv4(kGuest, outside, 6, tcp(kGuest, outside, fin))),
        ip(ipv4(kGuest, kGateway, 6, tcp(kGuest, kGateway, dns))),
        ip(ipv4(kGuest, kGateway, 1, icmpEcho(1, 1, bytesOf("ping")))),
        ip(ipv4(kGuest, outside, 1, icmpEcho(1, 1, {}, 3))),
        ip(ipv4(kGuest, outside, 17, Bytes(24, 1), first)),
        ip(ipv4(kGuest, outside, 17, Bytes(5, 2), last)),
        ip(ipv4(kGuest, outside, 99, Bytes(40, 3))),
    };
}

class StackUnderTest
{
public:
    StackUnderTest() : stack(new Stack(world, options, 0x5))
    {
        stack->ip.set_subnet(ipOf(172, 20, 51, 0), 24);
        stack->ip.add_dns_server(ipOf(10, 0, 0, 1));
        stack->ip.add_dns_server(ipOf(10, 0, 0, 2));
        stack->ethernet.ownAddress = {0x02, 0x6b, 0x3e, 0xef, 0xff, 0xff};
        stack->searchList = {"a.example", "b.example", ""};
    }

    void frame(const FuzzInput& input)
    {
        stack->ethernet.input(PacketCursor(input.data(), int32_t(input.size())));
        // The host side answers every connection and flow in turn.
        world.clock += 700;
        for (auto& entry : snapshot(stack->tcp.getConnections())) {
            if (auto* c = find(stack->tcp.getConnections(), entry))
                c->on_connected(0);
            if (auto* c = find(stack->tcp.getConnections(), entry))
                c->on_readable(entry.guestPort & 1);
            if (auto* c = find(stack->tcp.getConnections(), entry))
                c->on_writable();
            if (auto* c = find(stack->tcp.getConnections(), entry))
                c->on_timer();
        }
        for (auto& entry : snapshot(stack->udp.getFlows())) {
            if (auto* f = find(stack->udp.getFlows(), entry))
                f->on_readable(false);
        }
        EXPECT_LE(stack->arp.getTable().size(), ARP::kTableLimit);
    }

    uint64_t framesToGuest() const { return world.framesToGuest; }

private:
    template <class Map>
    static std::vector<typename Map::key_type> snapshot(const Map& map)
    {
        std::vector<typename Map::key_type> keys;
        for (auto& entry : map)
            keys.push_back(entry.first);
        return keys;
    }
    template <class Map>
    static typename Map::mapped_type find(const Map& map, const typename Map::key_type& key)
    {
        auto found = map.find(key);
        return found == map.end() ? nullptr : found->second;
    }

    FakeWorld world;
    OptionList options{"tcp.recv_buffer", "1k", "tcp.dack", "off"};
    std::unique_ptr<Stack> stack;
};

TEST(UserNetFuzz, ArbitraryGuestFramesThroughTheStack)
{
    std::unique_ptr<StackUnderTest> stack(new StackUnderTest);
    unsigned count = 0;
    uint64_t answered = 0;
    fuzz(seeds(), 20000, 0x5EED, [&](const FuzzInput& input) {
        // A fresh stack now and then, so that state from earlier frames is
        // both kept and dropped.
        if (++count % 500 == 0) {
            answered += stack->framesToGuest();
            stack.reset(new StackUnderTest);
        }
        stack->frame(input);
    });
    // The mutants are near enough to real frames to be answered often.
    EXPECT_GT(answered, 2000u);
}

// Reads the option back, following pointers, as a resolver would.
std::vector<std::string> decodeSearchList(const std::vector<uint8_t>& encoded)
{
    std::vector<std::string> names;
    size_t at = 0;
    while (at < encoded.size()) {
        std::string name;
        size_t position = at;
        bool jumped = false;
        for (int hops = 0; hops < 64 && position < encoded.size(); ++hops) {
            uint8_t length = encoded[position];
            if (length == 0) {
                if (!jumped)
                    at = position + 1;
                break;
            }
            if ((length & 0xC0) == 0xC0) {
                if (!jumped)
                    at = position + 2;
                jumped = true;
                position = size_t(length & 0x3F) << 8 | encoded[position + 1];
                continue;
            }
            name += (name.empty() ? "" : ".") + std::string(encoded.begin() + long(position + 1),
                                                             encoded.begin() + long(position + 1 + length));
            position += 1u + length;
        }
        names.push_back(name);
    }
    return names;
}

TEST(UserNetFuzz, DomainSearchEncodingReadsBackAsTheNames)
{
    Mutator mutator(0xD05);
    std::vector<FuzzInput> names = {bytesOf("a.example"), bytesOf("..x..y."), bytesOf("b.a.example"),
                                    bytesOf(std::string(70, 'q'))};
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::string> list;
        std::vector<std::string> expected;
        for (int j = 0; j < 4; ++j) {
            FuzzInput raw = mutator.mutate(names);
            list.emplace_back(raw.begin(), raw.end());
            // Empty labels vanish; a name with a label of 64 or more is left out.
            std::string clean;
            bool tooLong = false;
            size_t start = 0;
            while (start <= list.back().size()) {
                size_t dot = list.back().find('.', start);
                std::string label = list.back().substr(start, dot == std::string::npos ? std::string::npos : dot - start);
                tooLong |= label.size() >= 64;
                if (!label.empty())
                    clean += (clean.empty() ? "" : ".") + label;
                if (dot == std::string::npos)
                    break;
                start = dot + 1;
            }
            if (!tooLong)
                expected.push_back(clean);
        }
        EXPECT_EQ(expected, decodeSearchList(DHCP::encodeSearchList(list)));
    }
}

} // namespace
} // namespace kq_test

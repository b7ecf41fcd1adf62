// Arbitrary bytes from a peer: the packet reader takes them apart and a
// session answers every packet it completes with one framed reply (a monitor
// command with its output first; none for `k` and `R`, which have no reply),
// never more, and never reads past them.
#include "debug/gdb/GdbCommands.h"
#include "debug/gdb/GdbWire.h"
#include "debug/gdb/tests/FakeTarget.h"
#include "host/network/tests/FuzzLoop.h"

#include <gtest/gtest.h>

namespace gdb_test {
namespace {

kq_test::FuzzInput framed(const std::string& payload)
{
    const std::string bytes = gdb::framePacket(payload);
    return kq_test::FuzzInput(bytes.begin(), bytes.end());
}

TEST(GdbPacketFuzz, EveryPacketGetsItsReplyAndNothingBreaks)
{
    std::vector<kq_test::FuzzInput> seeds;
    for (const char* payload :
         {"qSupported:multiprocess+;swbreak+", "?", "g", "G01000000020000000000000003000000", "p1", "P0=01020304",
          "m1000,40", "M1004,4:deadbeef", "X1008,2:ab", "Z0,1000,2", "z2,20000000,4", "vCont;c", "vCont;r1000,1010:p1.1",
          "qXfer:features:read:target.xml:0,fff", "qXfer:memory-map:read::0,fff", "qRcmd,68656c70", "D;1", "vKill;1",
          "!", "R00", "k"})
        seeds.push_back(framed(payload));
    seeds.push_back({'\x03', '+', '-'});

    kq_test::fuzz(seeds, 20000, 0x6DB, [](const kq_test::FuzzInput& input) {
        FakeTarget target;
        std::vector<std::string> sent;
        gdb::Session session(target, [&](const std::string& payload) { sent.push_back(gdb::framePacket(payload)); },
                             [] {});
        gdb::PacketReader reader(256);
        reader.feed(reinterpret_cast<const char*>(input.data()), input.size(), [&](const gdb::WireEvent& event) {
            if (event.kind == gdb::WireEvent::Interrupt)
                session.interrupt();
            if (event.kind != gdb::WireEvent::Packet)
                return;
            sent.clear();
            const bool wasRunning = session.running();
            session.packet(event.payload);
            // A resume answers nothing yet, and `k` and `R` nothing ever; a
            // monitor command sends its output before its reply.
            EXPECT_LE(sent.size(), 2u) << event.payload;
            if (!wasRunning && sent.empty()) {
                EXPECT_TRUE(session.running() || session.finished() || event.payload[0] == 'k' ||
                            event.payload[0] == 'R')
                    << event.payload;
            }
            // What it sends is itself a packet the reader takes whole.
            for (const std::string& reply : sent) {
                gdb::PacketReader check(gdb::kPacketSize * 2);
                int packets = 0;
                check.feed(reply.data(), reply.size(), [&](const gdb::WireEvent& answer) {
                    packets += answer.kind == gdb::WireEvent::Packet;
                });
                EXPECT_EQ(packets, 1) << event.payload;
            }
            if (session.running())
                session.targetStopped();
        });
    });
}

} // namespace
} // namespace gdb_test

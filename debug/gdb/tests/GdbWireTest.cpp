// The wire of the GDB server: what the peer's bytes turn into, and the
// packets and hex text it sends back.
#include "debug/gdb/GdbWire.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace gdb_test {
namespace {

using gdb::WireEvent;

// Events as text: "P:payload", "C" (bad checksum), "O" (oversized), "I", "+", "-".
std::vector<std::string> eventsOf(const std::string& bytes, size_t maxPayload = 64, bool oneByteAtATime = false)
{
    gdb::PacketReader reader(maxPayload);
    std::vector<std::string> events;
    auto sink = [&](const WireEvent& event) {
        static const char* const kinds[] = {"P:", "C", "O", "I", "+", "-"};
        events.push_back(kinds[event.kind] + event.payload);
    };
    if (oneByteAtATime)
        for (char byte : bytes)
            reader.feed(&byte, 1, sink);
    else
        reader.feed(bytes.data(), bytes.size(), sink);
    return events;
}

struct ReaderCase
{
    const char* name;
    std::string bytes;
    std::vector<std::string> events;
};

class PacketReaderTest : public ::testing::TestWithParam<ReaderCase>
{
};

TEST_P(PacketReaderTest, TurnsBytesIntoEventsWhateverTheirPieces)
{
    EXPECT_EQ(eventsOf(GetParam().bytes), GetParam().events);
    EXPECT_EQ(eventsOf(GetParam().bytes, 64, true), GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    Wire, PacketReaderTest,
    ::testing::Values(ReaderCase{"packet", "$g#67", {"P:g"}},
                      ReaderCase{"acknowledgements_around_it", "+$g#67-", {"+", "P:g", "-"}},
                      ReaderCase{"checksum_in_capitals", "$m0,4#FD", {"P:m0,4"}},
                      ReaderCase{"wrong_checksum", "$g#68", {"C"}},
                      ReaderCase{"checksum_not_hex", "$g#6z", {"C"}},
                      ReaderCase{"escaped_bytes", "$X0,1:}]}\x03#79", {"P:X0,1:}#"}},
                      ReaderCase{"interrupt_outside_packets", "\x03$c#63", {"I", "P:c"}},
                      ReaderCase{"interrupt_byte_inside_is_data", "$\x03#03", {"P:\x03"}},
                      ReaderCase{"junk_between_packets", "xyz\x7f$g#67zz", {"P:g"}},
                      ReaderCase{"packet_cut_off_by_the_next", "$m0,$g#67", {"P:g"}},
                      ReaderCase{"oversized_packet_and_the_next", "$" + std::string(65, 'a') + "#00$g#67",
                                 {"O", "P:g"}},
                      ReaderCase{"truncated_packet", "$m0,4#f", {}}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

TEST(PacketReader, CountsTheBytesItDropsOutsidePackets)
{
    gdb::PacketReader reader(64);
    const std::string bytes = "ab$g#67c";
    reader.feed(bytes.data(), bytes.size(), [](const WireEvent&) {});
    EXPECT_EQ(reader.junkBytes(), 3u);
}

TEST(FramePacket, EscapesWhatTheFramingUsesAndSumsWhatItSends)
{
    EXPECT_EQ(gdb::framePacket("OK"), "$OK#9a");
    EXPECT_EQ(gdb::framePacket(""), "$#00");
    EXPECT_EQ(gdb::framePacket("a#$}*"), "$a}\x03}\x04}]}\x0a#c3");
    // Any bytes come through the reader as they were framed.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string payload(random() % 40, '\0');
        for (char& byte : payload)
            byte = static_cast<char>(random());
        EXPECT_EQ(eventsOf(gdb::framePacket(payload), 64), std::vector<std::string>{"P:" + payload});
    }
}

TEST(HexText, BytesAndNumbersInHex)
{
    EXPECT_EQ(gdb::hexOf(std::string("\x00\x7f\xa5", 3)), "007fa5");
    std::string bytes;
    EXPECT_TRUE(gdb::decodeHex("007FA5", bytes));
    EXPECT_EQ(bytes, std::string("\x00\x7f\xa5", 3));
    EXPECT_FALSE(gdb::decodeHex("abc", bytes));
    EXPECT_FALSE(gdb::decodeHex("0g", bytes));
    uint64_t value = 0;
    EXPECT_TRUE(gdb::parseHexNumber("ffffffffffffffff", value));
    EXPECT_EQ(value, ~0ull);
    EXPECT_TRUE(gdb::parseHexNumber("20000A1c", value));
    EXPECT_EQ(value, 0x20000A1Cull);
    for (const char* bad : {"", "10000000000000000", "12x", "-1"})
        EXPECT_FALSE(gdb::parseHexNumber(bad, value)) << bad;
}

} // namespace
} // namespace gdb_test

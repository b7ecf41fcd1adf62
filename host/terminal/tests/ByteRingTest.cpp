#include "host/terminal/ByteRing.h"

#include <gtest/gtest.h>

#include <string>

namespace kq_test {
namespace {

std::string drain(kq::ByteRing& ring)
{
    std::string out;
    uint8_t byte;
    while (ring.pop(byte))
        out += char(byte);
    return out;
}

TEST(ByteRing, HoldsOneByteLessThanItsSizeAcrossTheWrap)
{
    kq::ByteRing ring(8);
    EXPECT_EQ(7u, ring.write(reinterpret_cast<const uint8_t*>("abcdefghij"), 10));
    EXPECT_TRUE(ring.full());
    EXPECT_FALSE(ring.push('x'));
    uint8_t byte;
    ring.pop(byte);
    ring.pop(byte);
    // The block goes around the end of the buffer.
    EXPECT_EQ(2u, ring.write(reinterpret_cast<const uint8_t*>("XY"), 2));
    uint8_t seen[8] = {};
    EXPECT_EQ(7u, ring.peek(seen, 8));
    EXPECT_EQ("cdefgXY", std::string(reinterpret_cast<char*>(seen), 7));
    ring.consume(3);
    EXPECT_EQ("fgXY", drain(ring));
    EXPECT_TRUE(ring.empty());
}

// The consumer sent what it peeked while the producer dropped the oldest
// bytes to make room: exactly the bytes the peek saw are gone afterwards.
TEST(ByteRing, ConsumeAfterDropsRemovesOnlyWhatThePeekSaw)
{
    struct Case
    {
        uint32_t peeked;
        int drops;
        std::string left;
    };
    const Case cases[] = {{3, 0, "defg"}, {3, 1, "defgX"}, {3, 3, "defgXYZ"}, {2, 4, "efgXYZW"}};
    for (const Case& c : cases) {
        kq::ByteRing ring(8);
        ring.write(reinterpret_cast<const uint8_t*>("abcdefg"), 7);
        uint64_t start = ring.readPosition();
        uint8_t seen[8];
        ring.peek(seen, c.peeked);
        const char extra[] = "XYZW";
        for (int i = 0; i < c.drops; ++i) {
            ring.dropOldest();
            ring.push(uint8_t(extra[i]));
        }
        ring.consumeFrom(start, c.peeked);
        EXPECT_EQ(c.left, drain(ring)) << c.peeked << " peeked, " << c.drops << " dropped";
    }
}

} // namespace
} // namespace kq_test

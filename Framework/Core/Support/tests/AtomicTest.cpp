#include "Framework/Core/Support/Atomic.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(Atomic128, FailedExchangeLeavesWordAndReportsIt)
{
    alignas(16) volatile kq::Atomic128 word = {10, 20};
    kq::Atomic128 expected = {10, 21};
    EXPECT_FALSE(kq::atomicCompareExchange(&word, expected, kq::Atomic128{1, 2}));
    EXPECT_FALSE(kq::atomicCompareExchangeUpdate(&word, expected, kq::Atomic128{1, 2}));
    EXPECT_EQ(expected, (kq::Atomic128{10, 20}));
    EXPECT_EQ(kq::atomicLoad(&word), (kq::Atomic128{10, 20}));

    EXPECT_EQ(kq::atomicCompareExchangeOld(&word, expected, kq::Atomic128{1, 2}), (kq::Atomic128{10, 20}));
    EXPECT_EQ(kq::atomicLoad(&word), (kq::Atomic128{1, 2}));
}

template <class T>
class AtomicNarrow : public ::testing::Test
{
};
typedef ::testing::Types<uint8_t, uint16_t, uint32_t, uint64_t> NarrowWidths;
TYPED_TEST_SUITE(AtomicNarrow, NarrowWidths);

TYPED_TEST(AtomicNarrow, ThreeFormsOfCompareExchange)
{
    volatile TypeParam word = 5;
    EXPECT_FALSE(kq::atomicCompareExchange<TypeParam>(&word, 4, 9));
    TypeParam expected = 4;
    EXPECT_FALSE(kq::atomicCompareExchangeUpdate<TypeParam>(&word, expected, 9));
    EXPECT_EQ(expected, 5);
    EXPECT_TRUE(kq::atomicCompareExchangeUpdate<TypeParam>(&word, expected, 9));
    EXPECT_EQ(kq::atomicCompareExchangeOld<TypeParam>(&word, 9, 1), 9);
    EXPECT_EQ(kq::atomicLoad(&word), 1);
}

TEST(BitCount, CountsEveryByte)
{
    struct Case
    {
        uint32_t value;
        unsigned bits;
    } cases[] = {{0, 0}, {0xFFFFFFFF, 32}, {0x80000001, 2}, {0x00F0F000, 8}, {0x12345678, 13}};
    for (const Case& c : cases)
        EXPECT_EQ(kq::bitCount(c.value), c.bits) << std::hex << c.value;
    EXPECT_EQ(kq::bitCount(uint16_t(0x8001)), 2u);
    EXPECT_EQ(kq::bitCount(uint8_t(0xFF)), 8u);
}

TEST(AtomicRandom, FollowsXorshift64Star)
{
    volatile uint64_t state = 1;
    uint64_t x = 1;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    EXPECT_EQ(kq::atomicRandomNext(&state), x * 0x2545F4914F6CDD1DULL);
    EXPECT_EQ(state, x);
}

TEST(AtomicRandom, ZeroStateStaysZero)
{
    volatile uint64_t state = 0;
    EXPECT_EQ(kq::atomicRandomNext(&state), 0u);
    EXPECT_EQ(state, 0u);
}

TEST(AtomicRandom, SharedStateHandsEveryThreadDistinctNumbers)
{
    volatile uint64_t state = 0x1CAF6809FD6CD5C2ULL;
    std::vector<std::vector<uint64_t>> drawn(4);
    std::vector<std::thread> threads;
    for (auto& numbers : drawn)
        threads.emplace_back([&state, &numbers] {
            for (int i = 0; i < 5000; ++i)
                numbers.push_back(kq::atomicRandomNext(&state));
        });
    for (auto& thread : threads)
        thread.join();
    std::set<uint64_t> all;
    for (const auto& numbers : drawn)
        all.insert(numbers.begin(), numbers.end());
    EXPECT_EQ(all.size(), 20000u);
}

} // namespace

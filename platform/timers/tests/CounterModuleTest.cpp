#include "platform/timers/CounterModule.h"

#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;
using testing::ElementsAre;

constexpr uint64_t kTick = 1000000; // ps per tick of the 1 MHz clock

// The counter's own register block, as a parent that maps it reaches it.
class CounterRegistersTest : public testing::Test
{
protected:
    CounterRegistersTest() : clock(&simulation, 1000000)
    {
        counter = make<Component__CounterModule>(&CounterModule_GetFactory, &simulation, kq::Params(),
                                                 "board:counter");
        clock.drive(*counter, "clk_in");
        intr.attach(*counter, "intr_out");
        parent.reset(new Parent(*counter));
        parent->start();
    }

    kq_test::TestSimulation simulation;
    TestClock clock;
    SignalProbe intr;
    std::unique_ptr<Component__CounterModule> counter;
    std::unique_ptr<Parent> parent;
};

TEST_F(CounterRegistersTest, ReadsTheBlockDecodingTheLowEightBitsOfTheOffset)
{
    counter->writeLoad(0x40);
    const std::pair<uint64_t, uint32_t> reads[] = {
        {0x00, 0x40}, {0x04, 0x40}, {0x08, 0x20}, {0x0C, 0}, {0x10, 0}, {0x14, 0}, {0x18, 0x40},
        {0x1C, 0},    {0x20, 0},    {0x108, 0x20}, {0xF00, 0x40}, {0x100000018, 0x40}};
    for (const auto& read : reads)
        EXPECT_EQ(read.second, counter->readCounterRegister(read.first)) << std::hex << read.first;
}

TEST_F(CounterRegistersTest, WritesRunTheCounterOperations)
{
    counter->writeCounterRegister(0x100, 100);
    counter->writeCounterRegister(0x08, 0xE2);
    EXPECT_EQ(0xE2u, counter->readCounterRegister(0x08));
    runFor(30 * kTick);
    counter->writeCounterRegister(0x18, 20);
    counter->writeCounterRegister(0x04, 5);
    counter->writeCounterRegister(0x10, 1);
    EXPECT_EQ(20u, counter->readCounterRegister(0x00));
    EXPECT_EQ(70u, counter->readCounterRegister(0x04));
    runFor(70 * kTick);
    EXPECT_EQ(1u, counter->readCounterRegister(0x10));
    EXPECT_EQ(1u, counter->readCounterRegister(0x14));
    counter->writeCounterRegister(0x0C, 0);
    EXPECT_EQ(0u, counter->readCounterRegister(0x10));
    EXPECT_EQ(20u, counter->readCounterRegister(0x04));
    EXPECT_THAT(intr.times(), ElementsAre(0, 100 * kTick, 100 * kTick));
    EXPECT_THAT(intr.states(), ElementsAre(1, 0, 1));
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

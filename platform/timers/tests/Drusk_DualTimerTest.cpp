#include "platform/timers/Drusk_DualTimer.h"

#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;
using testing::ElementsAre;

constexpr uint64_t kTick = 1000000; // ps per tick of the 1 MHz clock
constexpr uint32_t kStart = 0xE2;   // enable, periodic, interrupt enable, 32-bit

class DruskTest : public testing::Test
{
protected:
    DruskTest()
    {
        drusk = make<Component__Drusk_DualTimer>(&Drusk_DualTimer_GetFactory, &simulation, kq::Params(),
                                                 "board:drusk_dualtimer");
        clock.drive(*drusk, "clock");
        for (int i = 0; i < 8; ++i)
            irq[i].attach(*drusk, "irq_out" + std::to_string(i));
        parent.reset(new Parent(*drusk));
        bus.reset(new BusDriver(&simulation, *drusk->findPort("pvbus")));
        parent->start();
    }
    // The outputs that were ever asserted.
    std::vector<int> asserted() const
    {
        std::vector<int> result;
        for (int i = 0; i < 8; ++i)
            for (const auto& event : irq[i].events)
                if (event.second == 0) {
                    result.push_back(i);
                    break;
                }
        return result;
    }

    kq_test::TestSimulation simulation;
    TestClock clock{&simulation, 1000000};
    SignalProbe irq[8];
    std::unique_ptr<Component__Drusk_DualTimer> drusk;
    std::unique_ptr<Parent> parent;
    std::unique_ptr<BusDriver> bus;
};

TEST_F(DruskTest, TheWindowsOfTheFourDualTimers)
{
    for (uint32_t control : {0x08u, 0x28u, 0x48u, 0x68u, 0x88u, 0xA8u, 0xC8u, 0xE8u})
        EXPECT_EQ(0x20u, bus->read(control)) << std::hex << control;
    const std::pair<uint32_t, uint32_t> values[] = {{0xCC, 0xFF}, {0xF0, 0},     {0xF4, 0},   {0xF8, 0},
                                                    {0xFC, 0},    {0xFE0, 0x23}, {0xFF0, 0x0D}};
    for (const auto& value : values)
        EXPECT_EQ(value.second, bus->read(value.first)) << std::hex << value.first;
    bus->write(0xF0, 5);
    EXPECT_EQ(0u, bus->read(0xF0));
    for (const SignalProbe& probe : irq)
        EXPECT_EQ(1u, probe.level());
}

TEST_F(DruskTest, EachCounterDrivesItsOwnOutput)
{
    bus->write(0x40, 0x100);
    bus->write(0x48, kStart);
    bus->write(0xE0, 0x80);
    bus->write(0xE8, kStart);
    runFor(0x100 * kTick);
    EXPECT_THAT(asserted(), ElementsAre(2, 7));
    EXPECT_EQ(0x100 * kTick, irq[2].events.back().first);
    EXPECT_EQ(2u, std::count_if(irq[7].events.begin(), irq[7].events.end(),
                                [](const std::pair<uint64_t, uint32_t>& e) { return e.second == 0; }));
    bus->write(0x4C, 0);
    bus->write(0xEC, 0);
    EXPECT_EQ(1u, irq[2].level());
    EXPECT_EQ(1u, irq[7].level());
}

TEST_F(DruskTest, NarrowReadsTakeTheirLaneOfTheInnerWord)
{
    bus->write(0x40, 0x12345678);
    bus->write(0x48, 0x82); // enabled, interrupt disabled, 32-bit
    uint8_t byte = 0;
    ASSERT_TRUE(bus->generator->read8(0x45, byte));
    EXPECT_EQ(0x56, byte);
    EXPECT_FALSE(bus->generator->write16(0x40, 1));
    EXPECT_FALSE(bus->generator->write32(0x42, 1));
    uint8_t wide[8];
    EXPECT_FALSE(bus->generator->readBeats(0x40, wide, 3, 1, 0));
    EXPECT_EQ(0x12345678u, bus->read(0x40));
    uint32_t value = 0;
    bus->write(0x00, 77);
    ASSERT_TRUE(bus->generator->read32(0x04, value, 1));
    EXPECT_EQ(77u, value);
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

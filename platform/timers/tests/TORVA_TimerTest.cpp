#include "platform/timers/TORVA_Timer.h"

#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;
using testing::ElementsAre;

constexpr uint64_t kTick = 1000000; // ps per tick of the 1 MHz clock

enum : uint32_t
{
    Control = 0x000,
    Value = 0x004,
    Reload = 0x008,
    StatusIntClr = 0x00C
};

class TimerTest : public testing::Test
{
protected:
    TimerTest()
    {
        timer = make<Component__TORVA_Timer>(&TORVA_Timer_GetFactory, &simulation, kq::Params(), "board:timer0");
        clock.drive(*timer, "clock");
        irq.attach(*timer, "irq_out");
        parent.reset(new Parent(*timer));
        bus.reset(new BusDriver(&simulation, *timer->findPort("pvbus")));
        parent->start();
    }

    kq_test::TestSimulation simulation;
    TestClock clock{&simulation, 1000000};
    SignalProbe irq;
    std::unique_ptr<Component__TORVA_Timer> timer;
    std::unique_ptr<Parent> parent;
    std::unique_ptr<BusDriver> bus;
};

TEST_F(TimerTest, ResetValues)
{
    const std::pair<uint32_t, uint32_t> values[] = {{Control, 0x8},  {Value, 0},       {Reload, 0},
                                                    {StatusIntClr, 0}, {0xFE0, 0x22},  {0xFE4, 0xB8},
                                                    {0xFE8, 0x1B},   {0xFD0, 0x04},    {0xFF0, 0x0D},
                                                    {0x010, 0},      {0x100, 0},       {0xFD4, 0}};
    for (const auto& value : values)
        EXPECT_EQ(value.second, bus->read(value.first)) << std::hex << value.first;
    EXPECT_THAT(irq.states(), ElementsAre(1));
}

TEST_F(TimerTest, InterruptsEveryReloadTicksUntilCleared)
{
    bus->write(Reload, 1000);
    bus->write(Control, 0x9);
    runFor(999 * kTick);
    EXPECT_EQ(1u, irq.events.size());
    EXPECT_EQ(1u, bus->read(Value));
    runFor(kTick);
    EXPECT_EQ(std::make_pair(1000 * kTick, 0u), irq.events.back());
    EXPECT_EQ(1u, bus->read(StatusIntClr));
    EXPECT_EQ(1000u, bus->read(Value));

    bus->write(StatusIntClr, 0);
    EXPECT_EQ(1u, bus->read(StatusIntClr));
    bus->write(StatusIntClr, 1);
    EXPECT_EQ(0u, bus->read(StatusIntClr));
    EXPECT_EQ(1u, irq.level());
    runFor(1000 * kTick);
    EXPECT_THAT(irq.times(), ElementsAre(0, 1000 * kTick, 1000 * kTick, 2000 * kTick));
}

TEST_F(TimerTest, ValueAndControlWritesRestartTheCount)
{
    bus->write(Reload, 1000);
    bus->write(Control, 0x9);
    runFor(400 * kTick);
    bus->write(Value, 50);
    EXPECT_EQ(50u, bus->read(Reload));
    runFor(30 * kTick);
    EXPECT_EQ(20u, bus->read(Value));
    bus->write(Control, 0x9);
    EXPECT_EQ(50u, bus->read(Value));
    runFor(50 * kTick);
    EXPECT_EQ(480 * kTick, irq.events.back().first);
}

TEST_F(TimerTest, InterruptEnableMasksTheLineButNotTheStatus)
{
    bus->write(Reload, 10);
    bus->write(Control, 0x1);
    runFor(10 * kTick);
    EXPECT_EQ(1u, bus->read(StatusIntClr));
    EXPECT_EQ(1u, irq.events.size());
    // Enabling the interrupt restarts the count and drives nothing.
    bus->write(Control, 0xF);
    EXPECT_EQ(0x9u, bus->read(Control));
    EXPECT_EQ(1u, irq.events.size());
    runFor(10 * kTick);
    EXPECT_EQ(std::make_pair(20 * kTick, 0u), irq.events.back());
}

TEST_F(TimerTest, ReloadZeroInterruptsOnceAtOnce)
{
    bus->write(Control, 0x9);
    runFor(0);
    EXPECT_EQ(std::make_pair(uint64_t(0), 0u), irq.events.back());
    runFor(100 * kTick);
    EXPECT_EQ(2u, irq.events.size());
    EXPECT_EQ(0u, bus->read(Value));
}

TEST_F(TimerTest, AClockRateChangeKeepsTheTicksStillToCount)
{
    bus->write(Reload, 100);
    bus->write(Control, 0x9);
    runFor(40 * kTick);
    clock.divider.setRate(2000000, 1);
    runFor(30 * kTick);
    EXPECT_EQ(std::make_pair(70 * kTick, 0u), irq.events.back());
}

TEST_F(TimerTest, AccessWidthsAndAlignment)
{
    uint8_t byte = 0;
    ASSERT_TRUE(bus->generator->read8(0xFE0, byte));
    EXPECT_EQ(0x22, byte);
    uint16_t half = 0;
    ASSERT_TRUE(bus->generator->read16(0x002, half));
    EXPECT_FALSE(bus->generator->read16(0x001, half));
    uint32_t word = 0;
    EXPECT_FALSE(bus->generator->read32(0x002, word));
    EXPECT_FALSE(bus->generator->write8(0x008, 5));
    EXPECT_FALSE(bus->generator->write16(0x008, 5));
    EXPECT_FALSE(bus->generator->write32(0x00A, 5));
    EXPECT_EQ(0u, bus->read(Reload));
    uint8_t wide[8];
    EXPECT_FALSE(bus->generator->readBeats(0x000, wide, 3, 1, 0));
    // The window is 4 KiB wide and repeats.
    EXPECT_EQ(0x8u, bus->read(0x1000 + Control));
}

TEST_F(TimerTest, DebugRegistersUseTheRegisterCode)
{
    kq::QEDIBase& view = *timer->getDebugView();
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, debugWrite(view, "TimerReload", 30));
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, debugWrite(view, "TimerControl", 0x9));
    runFor(10 * kTick);
    EXPECT_EQ(20u, debugRead(view, "TimerValue"));
    runFor(20 * kTick);
    EXPECT_EQ(1u, debugRead(view, "TimerStatusIntClr"));
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, debugWrite(view, "TimerStatusIntClr", 1));
    EXPECT_EQ(1u, irq.level());
}

TEST_F(TimerTest, ResetStopsARunningTimer)
{
    bus->write(Reload, 10);
    bus->write(Control, 0x9);
    runFor(5 * kTick);
    parent->port.reset(0);
    runFor(100 * kTick);
    EXPECT_EQ(0x8u, bus->read(Control));
    EXPECT_EQ(0u, bus->read(Value));
    // Only the deassertions of the two resets.
    EXPECT_THAT(irq.states(), ElementsAre(1, 1));
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

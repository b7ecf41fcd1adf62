#include "platform/timers/TORVA_DualTimer.h"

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
    Load = 0x00,
    Value = 0x04,
    Control = 0x08,
    IntClr = 0x0C,
    RIS = 0x10,
    MIS = 0x14,
    BGLoad = 0x18,
    Timer2 = 0x20
};

// Control bits.
constexpr uint32_t OneShot = 0x01, Size32 = 0x02, Prescale16 = 0x04, Prescale256 = 0x08, IntEnable = 0x20,
                   Periodic = 0x40, Enable = 0x80;

class DualTimerTest : public testing::Test
{
protected:
    explicit DualTimerTest(uint64_t hz = 1000000) : clock(&simulation, hz)
    {
        timer = make<Component__TORVA_DualTimer>(&TORVA_DualTimer_GetFactory, &simulation, kq::Params(),
                                                 "board:dual_timer");
        clock.drive(*timer, "clock");
        irq0.attach(*timer, "irq_out0");
        irq1.attach(*timer, "irq_out1");
        parent.reset(new Parent(*timer));
        bus.reset(new BusDriver(&simulation, *timer->findPort("pvbus")));
        parent->start();
    }

    kq_test::TestSimulation simulation;
    TestClock clock;
    SignalProbe irq0, irq1;
    std::unique_ptr<Component__TORVA_DualTimer> timer;
    std::unique_ptr<Parent> parent;
    std::unique_ptr<BusDriver> bus;
};

TEST_F(DualTimerTest, ResetValuesOfBothTimers)
{
    const std::pair<uint32_t, uint32_t> values[] = {
        {Load, 0},        {Value, 0xFFFFFFFF},         {Control, 0x20},        {IntClr, 0xFF},
        {RIS, 0},         {MIS, 0},                    {BGLoad, 0},            {0x1C, 0},
        {Timer2 + Load, 0}, {Timer2 + Value, 0xFFFFFFFF}, {Timer2 + Control, 0x20}, {Timer2 + IntClr, 0xFF},
        {0x3C, 0},        {0x40, 0},                   {0x108, 0},             {0xF00, 0},
        {0xFE0, 0x23},    {0xFE4, 0xB8},               {0xFE8, 0x1B},          {0xFFC, 0xB1}};
    for (const auto& value : values)
        EXPECT_EQ(value.second, bus->read(value.first)) << std::hex << value.first;
    EXPECT_THAT(irq0.states(), ElementsAre(1));
    EXPECT_THAT(irq1.states(), ElementsAre(1));
}

TEST_F(DualTimerTest, PeriodicWithPrescale16InterruptsEveryLoadTimes16Ticks)
{
    bus->write(Load, 0x10);
    bus->write(Control, Enable | Periodic | IntEnable | Prescale16 | Size32);
    EXPECT_EQ(0x10u, bus->read(Value));
    runFor(16 * kTick);
    EXPECT_EQ(0xFu, bus->read(Value));
    runFor(240 * kTick);
    EXPECT_EQ(1u, bus->read(RIS));
    EXPECT_EQ(1u, bus->read(MIS));
    bus->write(IntClr, 0x1234);
    runFor(256 * kTick);
    EXPECT_THAT(irq0.times(), ElementsAre(0, 256 * kTick, 256 * kTick, 512 * kTick));
    EXPECT_THAT(irq1.states(), ElementsAre(1));
}

TEST_F(DualTimerTest, OneShotStopsAtZeroUntilLoadIsWritten)
{
    bus->write(Timer2 + Load, 50);
    bus->write(Timer2 + Control, Enable | Periodic | IntEnable | OneShot);
    runFor(200 * kTick);
    EXPECT_EQ(0u, bus->read(Timer2 + Value));
    EXPECT_EQ(1u, bus->read(Timer2 + RIS));
    EXPECT_THAT(irq1.times(), ElementsAre(0, 50 * kTick));
    bus->write(Timer2 + Load, 50);
    runFor(50 * kTick);
    EXPECT_EQ(250 * kTick, irq1.events.back().first);
}

TEST_F(DualTimerTest, FreeRunningWrapsAt16Or32Bits)
{
    bus->write(Load, 10);
    bus->write(Control, Enable | IntEnable);
    bus->write(Timer2 + Load, 10);
    bus->write(Timer2 + Control, Enable | IntEnable | Size32);
    runFor(10 * kTick);
    EXPECT_EQ(0xFFFFu, bus->read(Value));
    EXPECT_EQ(0xFFFFFFFFu, bus->read(Timer2 + Value));
    runFor(0xFFFF * kTick);
    EXPECT_THAT(irq0.times(), ElementsAre(0, 10 * kTick, (10 + 0xFFFF) * kTick));
    EXPECT_THAT(irq1.times(), ElementsAre(0, 10 * kTick));
}

TEST_F(DualTimerTest, BackgroundLoadChangesOnlyTheNextPeriod)
{
    bus->write(Load, 100);
    bus->write(Control, Enable | Periodic | IntEnable | Size32);
    runFor(30 * kTick);
    bus->write(BGLoad, 20);
    EXPECT_EQ(20u, bus->read(Load));
    EXPECT_EQ(70u, bus->read(Value));
    runFor(90 * kTick);
    EXPECT_THAT(irq0.times(), ElementsAre(0, 100 * kTick, 120 * kTick));
}

TEST_F(DualTimerTest, ControlReadsBackItsFieldsAndEveryWriteRestarts)
{
    bus->write(Load, 100);
    bus->write(Control, 0x2C);
    EXPECT_EQ(0x2Cu, bus->read(Control));
    bus->write(Control, 0xFF);
    EXPECT_EQ(0xEFu, bus->read(Control));
    runFor(256 * 50 * kTick);
    // Writing only the interrupt enable again restarts from Load.
    bus->write(Control, 0xEF);
    EXPECT_EQ(100u, bus->read(Value));
}

TEST_F(DualTimerTest, EnablingTheInterruptAfterAnExpiryDrivesNothing)
{
    bus->write(Load, 5);
    bus->write(Control, Enable | Periodic | OneShot);
    runFor(5 * kTick);
    EXPECT_EQ(1u, bus->read(RIS));
    EXPECT_EQ(0u, bus->read(MIS));
    bus->write(Control, Periodic | IntEnable);
    EXPECT_EQ(1u, bus->read(MIS));
    EXPECT_THAT(irq0.states(), ElementsAre(1));
}

TEST_F(DualTimerTest, TimerEnRatioChangesOneTimerOnly)
{
    ClockRateControl_89 rate;
    rate.connectTo(*timer->findPort("timer_en", 0));
    rate.set(2, 1);
    bus->write(Load, 100);
    bus->write(Control, Enable | Periodic | IntEnable | Size32);
    bus->write(Timer2 + Load, 100);
    bus->write(Timer2 + Control, Enable | Periodic | IntEnable | Size32);
    runFor(100 * kTick);
    EXPECT_THAT(irq0.times(), ElementsAre(0, 50 * kTick, 100 * kTick));
    EXPECT_THAT(irq1.times(), ElementsAre(0, 100 * kTick));
}

TEST_F(DualTimerTest, AccessWidthsAndAlignment)
{
    uint8_t byte = 0;
    ASSERT_TRUE(bus->generator->read8(0xFE0, byte));
    EXPECT_EQ(0x23, byte);
    bus->write(Control, 0xE2);
    uint16_t half = 0xFFFF;
    ASSERT_TRUE(bus->generator->read16(0x0A, half));
    EXPECT_EQ(0u, half);
    EXPECT_FALSE(bus->generator->write16(Load, 7));
    EXPECT_FALSE(bus->generator->write8(Load, 7));
    EXPECT_FALSE(bus->generator->write32(0x02, 7));
    uint8_t wide[8];
    EXPECT_FALSE(bus->generator->readBeats(Load, wide, 3, 1, 0));
    EXPECT_EQ(0u, bus->read(Load));
    // The window is 4 KiB wide and repeats.
    EXPECT_EQ(0xE2u, bus->read(0x1000 + Control));
}

TEST_F(DualTimerTest, DebugRegistersHaveTheBusEffects)
{
    kq::QEDIBase& view = *timer->getDebugView();
    EXPECT_EQ(0xFFu, debugRead(view, "Timer1IntClr"));
    bus->write(Timer2 + Load, 3);
    bus->write(Timer2 + Control, Enable | Periodic | IntEnable);
    runFor(3 * kTick);
    EXPECT_EQ(0u, irq1.level());
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, debugWrite(view, "Timer2IntClr", 0));
    EXPECT_EQ(1u, irq1.level());
    EXPECT_EQ(0u, debugRead(view, "Timer2RIS"));
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, debugWrite(view, "Timer1Value", 5));
    EXPECT_EQ(0u, debugRead(view, "Timer1Load"));
    eslapi::QEDITargetFeatures_t features;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIXfaceGetFeatures(&features));
    EXPECT_EQ(registerNumber(view, "ETFR"), features.nExtendedTargetFeaturesRegNum);
}

class FastDualTimerTest : public DualTimerTest
{
protected:
    FastDualTimerTest() : DualTimerTest(1000000000) {}
};

TEST_F(FastDualTimerTest, APrescaledCountLongerThanOneTimerIntervalStaysExact)
{
    constexpr uint64_t tick = 1000; // ps at 1 GHz
    constexpr uint64_t total = 0xFFFFFFFFull << 8;
    bus->write(Load, 0xFFFFFFFF);
    bus->write(Control, Enable | Periodic | IntEnable | Size32 | Prescale256);
    const uint64_t part = 0xFFFFFFFFull + 12345;
    runFor(part * tick);
    EXPECT_EQ(static_cast<uint32_t>((total - part) >> 8), bus->read(Value));
    runFor((total - part - 1) * tick);
    EXPECT_THAT(irq0.states(), ElementsAre(1));
    runFor(tick);
    EXPECT_THAT(irq0.times(), ElementsAre(0, total * tick));
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

#include "platform/timers/TORVA_Watchdog.h"

#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;
using testing::ElementsAre;

constexpr uint64_t kTick = 1000000; // ps per tick of the 1 MHz clock
constexpr uint32_t kUnlockKey = 0x1ACCE551;

enum : uint32_t
{
    Load = 0x000,
    Value = 0x004,
    Control = 0x008,
    IntClr = 0x00C,
    RawIntStatus = 0x010,
    MaskedIntStatus = 0x014,
    Lock = 0xC00
};

class WatchdogTest : public testing::Test
{
protected:
    void build(const kq::Params& params = kq::Params())
    {
        watchdog = make<Component__TORVA_Watchdog>(&TORVA_Watchdog_GetFactory, &simulation, params, "board:wdog");
        clock.drive(*watchdog, "clk_in");
        irq.attach(*watchdog, "irq_out");
        reset.attach(*watchdog, "reset_out");
        resetIn.port.connectTo(*watchdog->findPort("reset_in"));
        parent.reset(new Parent(*watchdog));
        bus.reset(new BusDriver(&simulation, *watchdog->findPort("pvbus_s")));
        parent->start();
        engine.attach(*watchdog->getDebugView());
    }

    kq_test::TestSimulation simulation;
    TestClock clock{&simulation, 1000000};
    SignalProbe irq, reset, resetIn;
    EngineProbe engine;
    std::unique_ptr<Component__TORVA_Watchdog> watchdog;
    std::unique_ptr<Parent> parent;
    std::unique_ptr<BusDriver> bus;
};

TEST_F(WatchdogTest, ResetValues)
{
    build();
    const std::pair<uint32_t, uint32_t> values[] = {
        {Load, 0xFFFFFFFF}, {Value, 0}, {Control, 0}, {IntClr, 0}, {RawIntStatus, 0}, {MaskedIntStatus, 0},
        {Lock, 0},          {0xFE0, 0x24}, {0xFE4, 0xB8}, {0xFE8, 0x1B}, {0xFD0, 0x04}, {0xFF4, 0xF0},
        {0xF00, 0},         {0xF04, 0},    {0x018, 0},    {0xC04, 0}};
    for (const auto& value : values)
        EXPECT_EQ(value.second, bus->read(value.first)) << std::hex << value.first;
    EXPECT_THAT(irq.states(), ElementsAre(1));
    EXPECT_THAT(reset.states(), ElementsAre(1));
}

TEST_F(WatchdogTest, InterruptsThenRequestsAResetUntilCleared)
{
    build();
    bus->write(Load, 1000);
    bus->write(Control, 0x3);
    runFor(600 * kTick);
    EXPECT_EQ(400u, bus->read(Value));
    runFor(2400 * kTick);
    EXPECT_THAT(irq.times(), ElementsAre(0, 0, 1000 * kTick));
    EXPECT_EQ(0u, irq.level());
    // The reset request is driven again at every later time-out.
    EXPECT_THAT(reset.events, ElementsAre(std::make_pair(uint64_t(0), 1u), std::make_pair(uint64_t(0), 1u),
                                          std::make_pair(2000 * kTick, 0u), std::make_pair(3000 * kTick, 0u)));
}

TEST_F(WatchdogTest, ClearingTheInterruptWithdrawsTheResetAndRestarts)
{
    build();
    bus->write(Load, 100);
    bus->write(Control, 0x3);
    runFor(250 * kTick);
    EXPECT_EQ(0u, reset.level());
    bus->write(IntClr, 0);
    EXPECT_EQ(1u, reset.level());
    EXPECT_EQ(1u, irq.level());
    EXPECT_EQ(100u, bus->read(Value));
    runFor(100 * kTick);
    EXPECT_EQ(std::make_pair(350 * kTick, 0u), irq.events.back());
}

TEST_F(WatchdogTest, ControlRestartsOnlyWhenItEnables)
{
    build();
    bus->write(Load, 100);
    bus->write(Control, 0x1);
    runFor(30 * kTick);
    bus->write(Control, 0x1);
    EXPECT_EQ(70u, bus->read(Value));
    bus->write(Control, 0x0);
    EXPECT_EQ(0u, bus->read(Value));
    runFor(200 * kTick);
    EXPECT_EQ(0u, bus->read(RawIntStatus));
}

TEST_F(WatchdogTest, LoadZeroRaisesTheInterruptAtOnce)
{
    build();
    bus->write(Control, 0x1);
    bus->write(Load, 0);
    EXPECT_EQ(0u, irq.level());
    EXPECT_EQ(0u, bus->read(Value));
    bus->write(IntClr, 0);
    EXPECT_EQ(1u, bus->read(RawIntStatus));
    EXPECT_EQ(0u, irq.level());
}

TEST_F(WatchdogTest, ALoadWriteStartsADisabledWatchdogWithoutItsInterrupt)
{
    build();
    bus->write(Load, 10);
    runFor(10 * kTick);
    EXPECT_EQ(1u, bus->read(RawIntStatus));
    EXPECT_EQ(0u, bus->read(MaskedIntStatus));
    EXPECT_EQ(1u, irq.level());
}

TEST_F(WatchdogTest, TheLockGuardsEveryOtherRegister)
{
    build();
    kq::QEDIBase& view = *watchdog->getDebugView();
    bus->write(Load, 10);
    runFor(10 * kTick);
    bus->write(Lock, 1);
    EXPECT_EQ(1u, bus->read(Lock));
    bus->write(Load, 500);
    bus->write(IntClr, 0);
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, debugWrite(view, "TORVA_WDOG_Load", 600));
    EXPECT_EQ(10u, bus->read(Load));
    EXPECT_EQ(1u, bus->read(RawIntStatus));
    bus->write(Lock, kUnlockKey);
    EXPECT_EQ(0u, bus->read(Lock));
    bus->write(Load, 500);
    EXPECT_EQ(500u, debugRead(view, "TORVA_WDOG_Load"));
}

TEST_F(WatchdogTest, SimhaltStopsTheSimulationInsteadOfTheResetOutput)
{
    kq::Params params;
    params["simhalt"].assign("true");
    build(params);
    bus->write(Load, 100);
    bus->write(Control, 0x3);
    runFor(150 * kTick);
    EXPECT_EQ(0, engine.stops);
    runFor(50 * kTick);
    EXPECT_EQ(1, engine.stops);
    runFor(100 * kTick);
    EXPECT_EQ(2, engine.stops);
    EXPECT_TRUE(reset.events.empty());
}

TEST_F(WatchdogTest, ResetInputReturnsToTheResetState)
{
    build();
    bus->write(Lock, 7);
    bus->write(Load, 0);
    resetIn.port.setValue(kq::Signal::Deasserted);
    EXPECT_EQ(1u, bus->read(Lock));
    resetIn.port.setValue(kq::Signal::Asserted);
    EXPECT_EQ(0u, bus->read(Lock));
    bus->write(Load, 50);
    bus->write(Control, 0x1);
    runFor(20 * kTick);
    resetIn.port.setValue(kq::Signal::Asserted);
    EXPECT_EQ(0xFFFFFFFFu, bus->read(Load));
    EXPECT_EQ(0u, bus->read(Value));
    runFor(100 * kTick);
    EXPECT_EQ(0u, bus->read(RawIntStatus));
}

// The system's reset logic, which answers the watchdog's reset request at
// once by resetting the watchdog (as the secure subsystem does).
struct SystemReset
{
    Signal_89 port;
    Signal_89& resetIn;

    explicit SystemReset(Signal_89& resetIn) : resetIn(resetIn) { port.setValue.bind<&SystemReset::onRequest>(this); }
    void onRequest(kq::Signal::State state)
    {
        if (state == kq::Signal::Asserted)
            resetIn.setValue(kq::Signal::Asserted);
    }
};

TEST_F(WatchdogTest, AResetThatItsOwnRequestCausesLeavesItStopped)
{
    build();
    SystemReset system(resetIn.port);
    system.port.connectTo(*watchdog->findPort("reset_out"));
    bus->write(Load, 100);
    bus->write(Control, 0x3);
    runFor(200 * kTick);
    // Requested at the second time-out, and withdrawn by the reset it caused.
    EXPECT_THAT(reset.states(), ElementsAre(1, 1, 0, 1));
    EXPECT_EQ(0u, bus->read(Control));
    EXPECT_EQ(0u, bus->read(Value));
}

TEST_F(WatchdogTest, NarrowWritesAreRefused)
{
    build();
    uint8_t byte = 0;
    ASSERT_TRUE(bus->generator->read8(0xFE0, byte));
    EXPECT_EQ(0x24, byte);
    EXPECT_FALSE(bus->generator->write16(Load, 5));
    EXPECT_EQ(0xFFFFFFFFu, bus->read(Load));
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

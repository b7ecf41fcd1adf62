#include "platform/peripherals/FPGA_SysCtrl.h"

#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;
using testing::ElementsAre;

constexpr uint64_t kTick = 100000;               // ps per tick of the 10 MHz clock
constexpr uint64_t kStep = 100000 * kTick;        // one 100 Hz step

enum : uint32_t
{
    Led = 0x00,
    Button = 0x08,
    Clk1Hz = 0x10,
    Clk100Hz = 0x14,
    Counter = 0x18,
    Prescale = 0x1C,
    PsCntr = 0x20,
    Misc = 0x4C
};

// The front panel's end of the LED and button ports, and the LCD's lines,
// with one record of what was driven in which order.
struct Board
{
    Value_89 led;
    ValueState_89 buttons;
    Signal_89 lcdCs;
    Signal_89 lcdReset;
    std::vector<std::string> driven;
    uint32_t pressed = 0;

    Board()
    {
        led.setValue.bind<&Board::onLed>(this);
        buttons.getValue.bind<&Board::readButtons>(this);
        lcdCs.setValue.bind<&Board::onCs>(this);
        lcdReset.setValue.bind<&Board::onReset>(this);
    }
    void onLed(unsigned int value) { driven.push_back("led " + std::to_string(value)); }
    unsigned int readButtons() { return pressed; }
    void onCs(kq::Signal::State state) { driven.push_back("cs " + std::to_string(state)); }
    void onReset(kq::Signal::State state) { driven.push_back("reset " + std::to_string(state)); }
};

class FPGATest : public testing::Test
{
protected:
    FPGATest()
    {
        fpga = make<Component__FPGA_SysCtrl>(&FPGA_SysCtrl_GetFactory, &simulation, kq::Params(), "board:fpga");
        clock.drive(*fpga, "clock");
        board.led.connectTo(*fpga->findPort("FPGA_LED"));
        board.lcdCs.connectTo(*fpga->findPort("LCD_CS"));
        board.lcdReset.connectTo(*fpga->findPort("LCD_RESET"));
        parent.reset(new Parent(*fpga));
        bus.reset(new BusDriver(&simulation, *fpga->findPort("pvBus")));
        parent->port.configure(kq::Params());
        parent->port.init();
    }

    kq_test::TestSimulation simulation;
    TestClock clock{&simulation, 10000000};
    Board board;
    std::unique_ptr<Component__FPGA_SysCtrl> fpga;
    std::unique_ptr<Parent> parent;
    std::unique_ptr<BusDriver> bus;
};

TEST_F(FPGATest, TheCycleCounterCountsOneCycleAtATimeBetweenTicks)
{
    // After init: prescale 2, PSCNTR 2; the first counted cycle makes 3.
    EXPECT_EQ(1u, bus->read(Counter));
    EXPECT_EQ(1u, bus->read(PsCntr));
    // While the clock stands still, 24 cycles at the most are counted:
    // 2 + 24 cycles give 8 increments and 2 left over.
    for (int i = 0; i < 30; ++i)
        bus->read(PsCntr);
    EXPECT_EQ(8u, bus->read(Counter));
    EXPECT_EQ(2u, bus->read(PsCntr));
    runFor(kTick);
    EXPECT_EQ(9u, bus->read(Counter));
}

TEST_F(FPGATest, AfterResetTheCounterCounts25CyclesPerTick)
{
    parent->port.reset(0);
    runFor(4 * kTick);
    EXPECT_EQ(100u, bus->read(Counter));
    EXPECT_EQ(0u, bus->read(Prescale));
    EXPECT_EQ(0u, bus->read(PsCntr));
    // PSCNTR takes the written prescale, so the next counted cycle
    // increments the counter.
    const uint32_t before = bus->read(Counter);
    bus->write(Prescale, 9);
    EXPECT_EQ(before + 2, bus->read(Counter));
    EXPECT_EQ(1u, bus->read(PsCntr));
    // The largest prescale divides by 2^32.
    bus->write(Prescale, 0xFFFFFFFF);
    runFor(kTick);
    EXPECT_EQ(before + 3, bus->read(Counter));
}

TEST_F(FPGATest, The100HzCountersStepEvery100000ClockTicks)
{
    parent->port.reset(0);
    runFor(kStep - kTick);
    EXPECT_EQ(0u, bus->read(Clk100Hz));
    runFor(kTick);
    EXPECT_EQ(1u, bus->read(Clk100Hz));
    bus->write(Clk1Hz, 55);
    bus->write(Clk100Hz, 98);
    runFor(kStep);
    EXPECT_EQ(99u, bus->read(Clk100Hz));
    EXPECT_EQ(0u, bus->read(Clk1Hz));
    runFor(kStep);
    EXPECT_EQ(1u, bus->read(Clk1Hz));
    bus->write(Clk100Hz, 0xFFFFFFFF);
    runFor(kStep);
    EXPECT_EQ(0u, bus->read(Clk100Hz));
}

// A reset of the clocks, before or after the block's own, pushes no clock
// and then the clock again: the block's clock runs at 0 Hz for a moment.
TEST_F(FPGATest, AResetOfTheClocksIsNo100HzStep)
{
    kq::KQControlProtocol clockControl;
    clockControl.connectTo(*clock.divider.findPort("$control"));
    for (bool clocksFirst : {true, false}) {
        if (clocksFirst)
            clockControl.reset(0);
        parent->port.reset(0);
        if (!clocksFirst)
            clockControl.reset(0);
        runFor(kTick);
        EXPECT_EQ(0u, bus->read(Clk100Hz)) << clocksFirst;
        runFor(kStep - kTick);
        EXPECT_EQ(1u, bus->read(Clk100Hz)) << clocksFirst;
    }
}

TEST_F(FPGATest, MiscDrivesTheLcdResetThenTheChipSelect)
{
    bus->write(Misc, 0x9);
    bus->write(Misc, 0);
    EXPECT_THAT(board.driven, ElementsAre("reset 1", "cs 0", "reset 0", "cs 1"));
    EXPECT_EQ(0u, bus->read(Misc));
    bus->write(Led, 0xA5);
    EXPECT_EQ("led 165", board.driven.back());
    EXPECT_EQ(0xA5u, bus->read(Led));
}

TEST_F(FPGATest, ButtonsAreReadFromThePanel)
{
    bus->write(Button, 0x10);
    EXPECT_EQ(0x10u, bus->read(Button));
    board.buttons.connectTo(*fpga->findPort("FPGA_BUTTON"));
    board.pressed = 0x3;
    EXPECT_EQ(0x3u, bus->read(Button));
    EXPECT_EQ(0x3u, debugRead(*fpga->getDebugView(), "FpgaBUTTON"));
}

TEST_F(FPGATest, AccessesAndUnmappedOffsets)
{
    bus->write(Led, 0xA1B2C3D4);
    uint8_t byte = 0;
    ASSERT_TRUE(bus->generator->read8(0x01, byte));
    EXPECT_EQ(0xC3, byte);
    ASSERT_TRUE(bus->generator->write8(0x01, 0x55));
    EXPECT_EQ(0xA1B2C3D4u, bus->read(Led));
    for (uint32_t offset : {0x04u, 0x0Cu, 0x24u, 0x28u, 0x48u}) {
        bus->write(offset, 0xFFFFFFFF);
        EXPECT_EQ(0u, bus->read(offset)) << std::hex << offset;
    }
}

TEST_F(FPGATest, DebugAccessRunsTheCycleCounter)
{
    kq::QEDIBase& view = *fpga->getDebugView();
    EXPECT_EQ(1u, debugRead(view, "FpgaCOUNTER"));
    // The view reads before it writes: two updates, then this read's one.
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, debugWrite(view, "FpgaCOUNTER", 7));
    EXPECT_EQ(8u, bus->read(Counter));
    EXPECT_EQ(0u, debugRead(view, "FpgaRESERVED4"));
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, debugWrite(view, "FpgaMISC", 1));
    EXPECT_THAT(board.driven, ElementsAre("reset 0", "cs 0"));
}

// Off the board, with nothing on the clock and the LCD lines: the calls the
// block makes on them go through, so the framework reports each; the LED
// value has a default behaviour and goes nowhere without a word.
TEST(FPGAOffTheBoardTest, CallsOnUnconnectedLinesAndClockAreReported)
{
    const std::string report = "*** Call to undefined behaviour:\n";
    const ReportedAccess cases[] = {
        {Misc, true, report + report},
        {Misc, false, ""},
        {Counter, false, report},
        {Led, true, ""},
    };
    kq_test::TestSimulation simulation;
    std::unique_ptr<Component__FPGA_SysCtrl> fpga =
        make<Component__FPGA_SysCtrl>(&FPGA_SysCtrl_GetFactory, &simulation, kq::Params(), "board:fpga");
    Parent parent(*fpga);
    BusDriver bus(&simulation, *fpga->findPort("pvBus"));
    parent.port.configure(kq::Params());
    parent.port.init();
    for (const ReportedAccess& c : cases)
        expectReports(bus, c, 0x9);
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

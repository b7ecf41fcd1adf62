// The front panel in a real SDL window on a private Xvfb server, wired to
// the LCD controller, the VGA interface and the touch screen as the board
// wires them, and driven as target software drives them: frames to the LCD,
// console text and pixels through the VGA frame memory, the switches read
// back through the VGA registers and the touch position through the touch
// screen's two-wire bus. Screenshots go to test-artifacts/window.
#include "host/visualisation/SDLVisualisation.h"

#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/Scheduler/MasterClock.h"
#include "host/visualisation/tests/XvfbDisplay.h"
#include "platform/display/TKB2_LCD.h"
#include "platform/display/TKB2_TouchScreen.h"
#include "platform/display/TKB2_VGA.h"
#include "platform/display/TKB2_Visualisation.h"
#include "platform/display/tests/TouchScreenBus.h"
#include "platform/memory/tests/TestPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using kq_test::Screenshot;
using namespace std::chrono_literals;

const Screenshot::Pixel kGrey = {192, 192, 192};
const Screenshot::Pixel kBlack = {0, 0, 0};

class FrontPanelWindowTest : public ::testing::Test
{
protected:
    static kq::Params panelParams()
    {
        kq::Params params;
        params["cpu_name"].assign("GX9");
        params["rate_limit-enable"].assign("false");
        params["idler.delay_ms"].assign("20");
        return params;
    }

    FrontPanelWindowTest()
        : pictures(chdir(KQ_PANEL_PICTURES) == 0),
          fiftyHertz("board:clk50Hz", &simulation, 50, 1),
          panel(TKB2_Visualisation_GetFactory(), &simulation, "board:tkb2_visualisation", panelParams()),
          lcd(TKB2_LCD_GetFactory(), &simulation, "board:tkb2_lcd"),
          vga(TKB2_VGA_GetFactory(), &simulation, "board:VGA_interface"),
          touch(TKB2_TouchScreen_GetFactory(), &simulation, "board:touchscreen_interface")
    {
        clock.findPort("clk_out")->connectTo(*fiftyHertz.findPort("clk_in"));
        fiftyHertz.findPort("clk_out")->connectTo(panel.port("clock_50Hz"));
        lcd.port("LCD").connectTo(panel.port("LCD"));
        vga.port("VGA_memory").connectTo(panel.port("VGA_RAM"));
        vga.port("LEDS").connectTo(panel.port("LEDS"));
        vga.port("DIP_switches").connectTo(panel.port("DIP_switches"));
        touch.port("TouchX").connectTo(panel.port("TouchY"));
        touch.port("TouchY").connectTo(panel.port("TouchX"));
        touch.port("TouchPenDown").connectTo(panel.port("TouchPenDown"));
        serial.connectTo(lcd.port("rxData"));
        chipSelect.connectTo(lcd.port("LCD_CS"));
        fpgaButtons.connectTo(panel.port("FPGA_user_Buttons"));
        engine.connectTo(panel.port("$control"));
        lcd.start();
        vga.start();
        touch.start();
        panel.start();
        frameMemory.connectTo(vga.port("pvbus"));
        registers.connectTo(vga.port("leds"));
        touchRegisters.connectTo(touch.port("pvbus"));
    }

    void SetUp() override
    {
        ASSERT_TRUE(pictures);
        ASSERT_TRUE(x.running()) << "Xvfb is needed for the window tests";
        ASSERT_TRUE(panel->isPanelBuilt());
        // The window takes clicks once it shows the panel.
        ASSERT_TRUE(runUntil([&] {
            windowId = x.findWindow("CLCD GX9");
            return !windowId.empty() && x.capture(windowId, "front_panel_start").at(5, 400) != kBlack;
        }));
    }

    // The simulation runs, in short slices, for this much real time.
    void runFor(std::chrono::milliseconds span)
    {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            kq_test::runFor(1000000);
            std::this_thread::sleep_for(2ms);
        }
    }
    // Runs until the condition holds; the bound is for a loaded machine.
    bool runUntil(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            runFor(20ms);
        }
        return condition();
    }

    // Runs until a screenshot of the window passes the check, and returns
    // the last one taken.
    Screenshot runUntilScreen(const std::string& artifact, const std::function<bool(const Screenshot&)>& shows)
    {
        Screenshot screen;
        runUntil([&] {
            screen = x.capture(windowId, artifact);
            return shows(screen);
        });
        return screen;
    }

    void lcdRegister(uint32_t index, uint32_t data)
    {
        for (uint32_t frame : {0x70u, 0x00u, index})
            serial.setValue(frame);
        chipSelect.setValue(kq::Signal::Deasserted);
        serial.setValue(0x72);
        serial.setValue(data);
        chipSelect.setValue(kq::Signal::Deasserted);
    }
    void click(int32_t px, int32_t py)
    {
        ASSERT_TRUE(x.xdotool("mousemove --window " + windowId + " " + std::to_string(px) + " " +
                              std::to_string(py) + " click 1"));
    }
    uint32_t switchesRead()
    {
        uint32_t value = 0;
        EXPECT_TRUE(registers.generator->read32(0x00C, value));
        return value;
    }

    kq_test::XvfbDisplay x;
    bool pictures;
    kq_test::TestSimulation simulation;
    kq::MasterClock clock{"board:clock", &simulation};
    kq::ClockDivider fiftyHertz;
    kq_test::Hosted<Component__TKB2_Visualisation> panel;
    kq_test::Hosted<Component__TKB2_LCD> lcd;
    kq_test::Hosted<Component__TKB2_VGA> vga;
    kq_test::Hosted<Component__TKB2_TouchScreen> touch;
    Value_89 serial;
    Signal_89 chipSelect;
    ValueState_89 fpgaButtons;
    kq::KQControlProtocol engine;
    kq_test::TestMaster frameMemory;
    kq_test::TestMaster registers;
    kq_test::TestMaster touchRegisters;
    std::string windowId;
};

TEST_F(FrontPanelWindowTest, LcdAndVgaDrawingReachTheScreen)
{
    // A 10 × 10 green square at LCD (20, 30): window, then 100 pixels.
    lcdRegister(0x03, 20);
    lcdRegister(0x04, 0);
    lcdRegister(0x05, 29);
    lcdRegister(0x07, 30);
    for (uint32_t frame : {0x70u, 0x00u, 0x22u})
        serial.setValue(frame);
    chipSelect.setValue(kq::Signal::Deasserted);
    serial.setValue(0x72);
    for (int i = 0; i < 100; ++i) {
        serial.setValue(0x07);
        serial.setValue(0xE0);
    }
    chipSelect.setValue(kq::Signal::Deasserted);

    // Console text, then an 8 × 8 red square at VGA pixel (10, 5).
    for (char c : std::string("Hello TKB2\nsecond line"))
        ASSERT_TRUE(frameMemory.generator->write8(0, static_cast<uint8_t>(c)));
    for (uint32_t y = 5; y < 13; ++y)
        for (uint32_t x = 10; x < 18; ++x)
            ASSERT_TRUE(frameMemory.generator->write32(0x100000 + (y << 11) + (x << 2), 0xF00));
    // The user LEDs, as the target sets them.
    ASSERT_TRUE(registers.generator->write32(0x004, 0x81));

    // Drawn once the panel's next frames have shown both squares and the text.
    Screenshot screen = runUntilScreen("front_panel_drawing", [](const Screenshot& shot) {
        return shot.at(160 + 29, 522 + 39 + 10) == Screenshot::Pixel({0, 252, 0}) &&
               shot.at(64 + 17, 384 + 12) == Screenshot::Pixel({240, 0, 0}) && shot.at(112, 93) == kGrey;
    });
    ASSERT_EQ(640, screen.width);
    ASSERT_EQ(782, screen.height);
    // The LCD square, ten rows down in the LCD region.
    EXPECT_EQ(Screenshot::Pixel({0, 252, 0}), screen.at(160 + 25, 522 + 35 + 10));
    EXPECT_EQ(Screenshot::Pixel({0, 252, 0}), screen.at(160 + 29, 522 + 39 + 10));
    EXPECT_EQ(kBlack, screen.at(160 + 30, 522 + 35 + 10));
    // The VGA square.
    EXPECT_EQ(Screenshot::Pixel({240, 0, 0}), screen.at(64 + 10, 384 + 5));
    EXPECT_EQ(Screenshot::Pixel({240, 0, 0}), screen.at(64 + 17, 384 + 12));
    EXPECT_EQ(kBlack, screen.at(64 + 18, 384 + 12));
    // "H" at the start of the console's first line: its top row has the
    // outer columns set.
    EXPECT_EQ(kGrey, screen.at(111, 81));
    EXPECT_EQ(kBlack, screen.at(112, 81));
    EXPECT_EQ(kGrey, screen.at(115, 81));
    // "s" of the second line, ten rows further down: its third row is full.
    EXPECT_EQ(kGrey, screen.at(112, 93));
    // The panel picture shows around the regions.
    EXPECT_NE(kBlack, screen.at(5, 400));
}

TEST_F(FrontPanelWindowTest, ClicksOnSwitchesAndButtonsReachTheTarget)
{
    EXPECT_EQ(0u, switchesRead());
    click(151, 41);
    EXPECT_TRUE(runUntil([&] { return switchesRead() == 0x80; }));
    click(151 + 9 * 3, 44);
    EXPECT_TRUE(runUntil([&] { return switchesRead() == 0x90; }));

    EXPECT_EQ(0u, fpgaButtons.getValue());
    click(55, 36);
    EXPECT_TRUE(runUntil([&] { return fpgaButtons.getValue() == 1; }));
    Screenshot screen = runUntilScreen("front_panel_switches", [](const Screenshot& shot) {
        return shot.at(151 + 27, 41) == Screenshot::Pixel({200, 200, 200});
    });
    // Switch 0 and switch 3 up: their knobs in the upper half.
    EXPECT_EQ(Screenshot::Pixel({200, 200, 200}), screen.at(151, 41));
    EXPECT_EQ(Screenshot::Pixel({0, 0, 255}), screen.at(151, 49));
    EXPECT_EQ(Screenshot::Pixel({200, 200, 200}), screen.at(151 + 27, 41));
    EXPECT_EQ(Screenshot::Pixel({200, 200, 200}), screen.at(151 + 9, 49));
}

TEST_F(FrontPanelWindowTest, APressOnTheLcdIsReadFromTheTouchScreen)
{
    display_test::TouchScreenBus wire(*touchRegisters.generator);
    EXPECT_EQ(0u, wire.readValue(0x51, 1));
    ASSERT_TRUE(x.xdotool("mousemove --window " + windowId + " " + std::to_string(160 + 100) + " " +
                          std::to_string(522 + 50) + " mousedown 1"));
    EXPECT_TRUE(runUntil([&] { return panel->penDown(); }));
    // The controller's X is the panel's touch Y and the other way round.
    EXPECT_EQ(300u + 15 * 50, wire.readValue(0x4C, 2));
    EXPECT_EQ(3740u - 11 * 100, wire.readValue(0x4F, 2));
    EXPECT_EQ(100u, wire.readValue(0x51, 1));
    ASSERT_TRUE(x.xdotool("mouseup 1"));
    EXPECT_TRUE(runUntil([&] { return !panel->penDown(); }));
    EXPECT_EQ(0u, wire.readValue(0x51, 1));
}

TEST_F(FrontPanelWindowTest, WhileTheSimulationIsStoppedIdleKeepsTheWindowAnswering)
{
    // The kernel does not run; the engine's stop loop calls "idle".
    click(151, 41);
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end && switchesRead() != 0x80) {
        engine.idle();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(0x80u, switchesRead());
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

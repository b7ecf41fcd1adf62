#include "platform/display/TKB2_Visualisation.h"

#include "Framework/Core/Components/PeripheralProtocols.h"
#include "Framework/Core/Services/SCXStreamInterface.h"
#include "Framework/Core/Services/tests/CheckpointTestSupport.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "Framework/Core/Debug/QEDIBase.h"
#include "platform/display/tests/FakeWindow.h"
#include "platform/memory/tests/TestPlatform.h"
#include "platform/peripherals/tests/DeviceViews.h"
#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using display_test::FakeWindow;
using platform_test::checkpointOf;

constexpr size_t kMain = 0;
constexpr size_t kLcd = 1;

// The front panel with the peers the board gives it: the VGA interface's
// ports, the FPGA block's LEDs and buttons, the LCD, the touch screen's
// ports and the processor's instruction count.
class FrontPanelTest : public ::testing::Test
{
protected:
    explicit FrontPanelTest(const kq::Params& params = withoutIdler())
    {
        setVisualisationMaker(&display_test::makeFakeWindow);
        panel.reset(new Panel(TKB2_Visualisation_GetFactory(), &simulation, "board:tkb2_visualisation", params));
        leds.connectTo(panel->port("LEDS"));
        switches.connectTo(panel->port("DIP_switches"));
        buttons.connectTo(panel->port("FPGA_user_Buttons"));
        fpgaLeds.connectTo(panel->port("FPGA_LED"));
        lcd.connectTo(panel->port("LCD"));
        touchX.connectTo(panel->port("TouchY"));
        touchY.connectTo(panel->port("TouchX"));
        pen.connectTo(panel->port("TouchPenDown"));
        vga.connectTo(panel->port("VGA_RAM"));
        cpuTicks.getValue.bind<&FrontPanelTest::instructions>(this);
        cpuTicks.connectTo(panel->port("ticks"));
        guiTick.connectTo(panel->port("gui_callback"));
        panel->start();
        window = display_test::currentWindow();
    }
    ~FrontPanelTest() override
    {
        panel.reset();
        setVisualisationMaker(nullptr);
    }

    // The idler's thread stays out of the tests, which tick the panel
    // themselves.
    static kq::Params withoutIdler()
    {
        kq::Params params;
        params["idler.has_gui"].assign("false");
        params["cpu_name"].assign("GX9");
        return params;
    }

    uint64_t instructions() { return instructionCount; }
    void tick() { guiTick.gui_callback(); }
    void vgaWrite(uint64_t address, uint32_t data)
    {
        uint8_t bytes[4];
        std::memcpy(bytes, &data, 4);
        EXPECT_EQ(pv::Tx_Result::OK, vga.write(pv::WriteTransaction(address, 2, bytes)).getStatus());
    }
    void type(const std::string& text)
    {
        for (char c : text)
            vgaWrite(0, static_cast<uint8_t>(c));
    }
    void press(size_t region, int32_t x, int32_t y)
    {
        window->mouse(VisEvent::MouseDown, region, x, y);
        window->mouse(VisEvent::MouseUp, region, x, y);
        tick();
    }

    using Panel = kq_test::Hosted<Component__TKB2_Visualisation>;
    kq_test::TestSimulation simulation;
    std::unique_ptr<Panel> panel;
    FakeWindow* window = nullptr;
    ValueState_89 leds;
    ValueState_89 switches;
    ValueState_89 buttons;
    Value_89 fpgaLeds;
    ValueState_64_89 lcd;
    ValueState_89 touchX;
    ValueState_89 touchY;
    ValueState_89 pen;
    pv::Device vga;
    InstructionCount_89 cpuTicks;
    GUIPollCallback_89 guiTick;
    uint64_t instructionCount = 0;
};

TEST_F(FrontPanelTest, TheWindowIsBuiltWithThePanelPictureAndTheTitle)
{
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(window->opened);
    EXPECT_TRUE(window->hasBackground);
    EXPECT_EQ("TKB2_panel.bmp", window->loaded.front());
    ASSERT_EQ(2u, window->regions.size());
    EXPECT_EQ(160, window->regions[kLcd]->x);
    EXPECT_EQ(522, window->regions[kLcd]->y);
    // The labels drawn at creation, in turn on the shared places; the reset's
    // refresh then shows those of the mode and the rate limit.
    EXPECT_EQ((std::vector<std::string>{"Total Instr:", "Instr / sec:", "Total Instr:"}), window->textsAt(400, 20));
    EXPECT_EQ((std::vector<std::string>{"Rate Limit ON ", "Rate Limit OFF", "Rate Limit ON "}),
              window->textsAt(400, 50));
}

TEST_F(FrontPanelTest, LedsShowTheTargetsValuesAtTheNextUpdate)
{
    leds.setValue(0x81);
    EXPECT_EQ(0x81u, leds.getValue());
    fpgaLeds.setValue(2);
    for (int i = 0; i < 4; ++i)
        tick();
    // MCC lamp i shows bit 7 - i: the leftmost and the rightmost light.
    EXPECT_EQ(0x00FF00u, window->at(250 + 2, 40 + 2));
    EXPECT_EQ(0x003000u, window->at(250 + 15 + 2, 40 + 2));
    EXPECT_EQ(0x00FF00u, window->at(250 + 15 * 7 + 2, 40 + 2));
    EXPECT_EQ(0x003000u, window->at(100 + 2, 30 + 2));
    EXPECT_EQ(0x00FF00u, window->at(100 + 2, 50 + 2));

    // The same value again changes nothing, so nothing is redrawn.
    window->fill(0x123456, 250, 40, 1, 1);
    leds.setValue(0x81);
    for (int i = 0; i < 4; ++i)
        tick();
    EXPECT_EQ(0x123456u, window->at(250, 40));
}

TEST_F(FrontPanelTest, LcdPixelsAreDrawnTenRowsDownInTheirColour)
{
    // Red, green and blue 5-6-5 pixels.
    lcd.setValue((uint64_t(3) << 32) | (uint64_t(4) << 16) | 0xF800);
    lcd.setValue((uint64_t(319) << 32) | (uint64_t(0) << 16) | 0x07E0);
    lcd.setValue((uint64_t(0) << 32) | (uint64_t(249) << 16) | 0x001F);
    EXPECT_EQ(0xF80000u, window->at(160 + 3, 522 + 14));
    EXPECT_EQ(0x00FC00u, window->at(160 + 319, 522 + 10));
    EXPECT_EQ(0x0000F8u, window->at(160, 522 + 259));

    testing::internal::CaptureStdout();
    lcd.setValue((uint64_t(320) << 32) | 0x1234);
    lcd.setValue(uint64_t(260) << 16);
    EXPECT_EQ("OUT OF RANGE - LCD write x:320 y:0 data:1234\n\nOUT OF RANGE - LCD write x:0 y:260 data:0\n\n",
              testing::internal::GetCapturedStdout());
    // A row that falls below the region is accepted and shows nowhere.
    lcd.setValue(uint64_t(259) << 16 | 0xFFFF);
}

// Restored into a new window, the panel's first frame shows the LCD picture,
// the VGA console and pixels and the LEDs of the frame before the save.
TEST_F(FrontPanelTest, ARestoredPanelShowsThePictureOfTheSavedOne)
{
    lcd.setValue((uint64_t(3) << 32) | (uint64_t(4) << 16) | 0xF800);
    lcd.setValue((uint64_t(319) << 32) | (uint64_t(259) << 16) | 0x07E0);
    type("AB\nC");
    vgaWrite(0x100000 + (10 << 11) + (5 << 2), 0xF00);
    leds.setValue(0x81);
    fpgaLeds.setValue(2);
    tick();
    checkpoint_test::ScratchDirectory directory;
    scx::SCXStreamInterface saving(directory.path(), "board.tkb2_visualisation");
    ASSERT_TRUE(checkpointOf(**panel).save(&saving));

    Panel restored(TKB2_Visualisation_GetFactory(), &simulation, "board:restored", withoutIdler());
    restored.start();
    FakeWindow* restoredWindow = display_test::currentWindow();
    ASSERT_NE(window, restoredWindow);
    scx::SCXStreamInterface restoring(directory.path(), "board.tkb2_visualisation");
    ASSERT_TRUE(checkpointOf(*restored).restore(&restoring));
    GUIPollCallback_89 restoredTick;
    restoredTick.connectTo(restored.port("gui_callback"));
    restoredTick.gui_callback();

    const struct
    {
        const char* what;
        int32_t x, y, width, height;
    } areas[] = {{"LCD", 160, 522, 320, 260}, {"VGA pixels", 64, 384, 512, 128}, {"LEDs", 100, 30, 300, 25}};
    for (const auto& area : areas) {
        for (int32_t y = area.y; y < area.y + area.height; ++y)
            for (int32_t x = area.x; x < area.x + area.width; ++x)
                ASSERT_EQ(window->at(x, y), restoredWindow->at(x, y)) << area.what << " at " << x << ", " << y;
    }
    EXPECT_EQ(0xF80000u, restoredWindow->at(160 + 3, 522 + 14));
    EXPECT_EQ("AB", restoredWindow->textsAt(110, 80).back());
    EXPECT_EQ("C", restoredWindow->textsAt(110, 90).back());
}

// The counters' timer runs while a window shows: restored from a checkpoint
// saved without a window, where it was idle, it runs again.
TEST(FrontPanelCheckpointTest, ARestoredWindowKeepsItsCountersTimer)
{
    kq_test::TestSimulation simulation;
    checkpoint_test::ScratchDirectory directory;
    using Panel = kq_test::Hosted<Component__TKB2_Visualisation>;
    kq::Params windowless;
    windowless["disable-visualisation"].assign("true");
    Panel saved(TKB2_Visualisation_GetFactory(), &simulation, "board:saved", windowless);
    saved.start();
    scx::SCXStreamInterface saving(directory.path(), "board.tkb2_visualisation");
    ASSERT_TRUE(checkpointOf(*saved).save(&saving));
    ASSERT_NE(std::string::npos, directory.read("board.tkb2_visualisation-state").find("\"timer\" : \"None\""));

    setVisualisationMaker(&display_test::makeFakeWindow);
    kq::Params params;
    params["idler.has_gui"].assign("false");
    Panel restored(TKB2_Visualisation_GetFactory(), &simulation, "board:restored", params);
    platform_test::TestClock fiftyHertz(&simulation, 50);
    fiftyHertz.drive(*restored, "clock_50Hz");
    restored.start();
    scx::SCXStreamInterface restoring(directory.path(), "board.tkb2_visualisation");
    ASSERT_TRUE(checkpointOf(*restored).restore(&restoring));
    checkpoint_test::ScratchDirectory again;
    scx::SCXStreamInterface savingAgain(again.path(), "board.tkb2_visualisation");
    ASSERT_TRUE(checkpointOf(*restored).save(&savingAgain));
    setVisualisationMaker(nullptr);
    EXPECT_EQ(std::string::npos, again.read("board.tkb2_visualisation-state").find("\"timer\" : \"None\""));
}

TEST_F(FrontPanelTest, VgaWritesBecomeConsoleTextAndPixels)
{
    type("AB\nC");
    EXPECT_EQ("AB", (*panel)->consoleLine(0));
    EXPECT_EQ("C", (*panel)->consoleLine(1));
    tick();
    EXPECT_EQ((std::vector<std::string>{"AB"}), window->textsAt(110, 80));
    EXPECT_EQ((std::vector<std::string>{"C"}), window->textsAt(110, 90));

    vgaWrite(0x100000 + (10 << 11) + (5 << 2), 0xF00);
    EXPECT_EQ(0xF00000u, window->at(69, 394));
    vgaWrite(0x100000 + (127 << 11) + (511 << 2), 0x0F0);
    EXPECT_EQ(0x00F000u, window->at(64 + 511, 384 + 127));
    // Addresses between the two windows and reads change nothing.
    vgaWrite(0x20000, 'X');
    uint8_t data[4] = {};
    EXPECT_EQ(pv::Tx_Result::OK, vga.read(pv::ReadTransaction(0, 2, data)).getStatus());
    EXPECT_EQ("C", (*panel)->consoleLine(1));
}

TEST_F(FrontPanelTest, TheConsoleWrapsLongLinesAndScrolls)
{
    type(std::string(78, 'x'));
    EXPECT_EQ(std::string(77, 'x'), (*panel)->consoleLine(0));
    EXPECT_EQ("x", (*panel)->consoleLine(1));
    type("\n");
    for (int line = 2; line < 28; ++line)
        type((line > 2 ? "\nline " : "line ") + std::to_string(line));
    EXPECT_EQ("line 27", (*panel)->consoleLine(27));
    EXPECT_EQ(std::string(77, 'x'), (*panel)->consoleLine(0));
    // The 29th line scrolls the first away.
    type("\nlast");
    EXPECT_EQ("x", (*panel)->consoleLine(0));
    EXPECT_EQ("line 27", (*panel)->consoleLine(26));
    EXPECT_EQ("last", (*panel)->consoleLine(27));
}

TEST_F(FrontPanelTest, PressesOnTheLcdAreTheTouchScreen)
{
    const struct
    {
        int32_t x, y;
        uint32_t touchX, touchY;
    } cases[] = {{0, 0, 3740, 300}, {319, 239, 231, 3885}, {100, 50, 2640, 1050}};
    for (const auto& c : cases) {
        window->mouse(VisEvent::MouseDown, kLcd, c.x, c.y);
        tick();
        // The touch screen controller reads X from "TouchY" and Y from "TouchX".
        EXPECT_EQ(c.touchX, touchY.getValue());
        EXPECT_EQ(c.touchY, touchX.getValue());
        EXPECT_EQ(1u, pen.getValue());
        window->mouse(VisEvent::MouseUp, kMain, 5, 5);
        tick();
        EXPECT_EQ(0u, pen.getValue());
    }
    // Dragging moves the position and keeps the pen.
    window->mouse(VisEvent::MouseDown, kLcd, 0, 0);
    window->mouse(VisEvent::MouseMove, kLcd, 10, 10);
    tick();
    EXPECT_EQ(3740u - 110u, touchY.getValue());
    EXPECT_EQ(1u, pen.getValue());
}

TEST_F(FrontPanelTest, SwitchAndButtonPressesChangeWhatTheTargetReads)
{
    EXPECT_EQ(0u, switches.getValue());
    const struct
    {
        int32_t x, y;
        uint32_t switchesRead;
    } presses[] = {
        {150, 40, 0x80},          // switch 0 on, read as bit 7
        {220, 40, 0x81},          // switch 7 on
        {220, 55, 0x80},          // switch 7 off
        {221, 45, 0x80},          // no switch
        {159, 47, 0xC0},          // switch 1 on, upper half
    };
    for (const auto& p : presses) {
        press(kMain, p.x, p.y);
        EXPECT_EQ(p.switchesRead, switches.getValue()) << p.x << "," << p.y;
    }
    // The switch block shows switch 0 up and switch 7 down.
    EXPECT_EQ(0xC8C8C8u, window->at(150, 40));
    EXPECT_EQ(0xC8C8C8u, window->at(150 + 63, 48));

    EXPECT_EQ(0u, buttons.getValue());
    press(kMain, 55, 35);
    EXPECT_EQ(1u, buttons.getValue());
    EXPECT_EQ(0x404040u, window->at(50, 30));
    press(kMain, 64, 64);
    EXPECT_EQ(3u, buttons.getValue());
    press(kMain, 50, 30);
    EXPECT_EQ(2u, buttons.getValue());
    EXPECT_EQ(0xC0C0C0u, window->at(50, 30));
}

// A debugger sets what the target reads, and a click after it goes on from
// there; the LEDs read back as the target set them.
TEST_F(FrontPanelTest, ADebuggerSetsTheSwitchesAndButtonsAndReadsTheLeds)
{
    kq::QEDIBase& view = *(*panel)->getDebugView();
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, platform_test::debugWrite(view, "DIP_SWITCHES", 0x81));
    EXPECT_EQ(0x81u, switches.getValue());
    EXPECT_EQ(0x81u, platform_test::debugRead(view, "DIP_SWITCHES"));
    press(kMain, 159, 47);
    EXPECT_EQ(0xC1u, platform_test::debugRead(view, "DIP_SWITCHES"));

    EXPECT_EQ(eslapi::QEDI_STATUS_OK, platform_test::debugWrite(view, "PUSH_BUTTONS", 2));
    EXPECT_EQ(2u, buttons.getValue());
    EXPECT_EQ(0x404040u, window->at(50, 50));
    press(kMain, 55, 35);
    EXPECT_EQ(3u, platform_test::debugRead(view, "PUSH_BUTTONS"));

    leds.setValue(0x81);
    fpgaLeds.setValue(2);
    EXPECT_EQ(0x81u, platform_test::debugRead(view, "LEDS"));
    EXPECT_EQ(2u, platform_test::debugRead(view, "FPGA_LEDS"));
    EXPECT_NE(eslapi::QEDI_STATUS_OK, platform_test::debugWrite(view, "LEDS", 1));
}

TEST_F(FrontPanelTest, TheDebugViewListsThePanelsRegisters)
{
    EXPECT_EQ((std::vector<std::string>{
                  "LEDS 0x0 8 ro \"The user LEDs: bit n lit for LED n\"",
                  "FPGA_LEDS 0x4 2 ro \"The FPGA LEDs: bit n lit for LED n\"",
                  "DIP_SWITCHES 0x8 8 rw \"The DIP switches as the target reads them\"",
                  "PUSH_BUTTONS 0xc 2 rw \"The push buttons held down: bit 0 PB0, bit 1 PB1\"",
                  "ETFR - 0 ro \"Extended Target Features\"",
              }),
              platform_test::debugRegisterLines(**panel));
}

// The picture and what the user set, as a checkpoint saves them.
TEST_F(FrontPanelTest, TheCheckpointHoldsThePictureAndTheInputs)
{
    lcd.setValue((uint64_t(3) << 32) | (uint64_t(4) << 16) | 0xF800);
    type("AB");
    leds.setValue(0x81);
    fpgaLeds.setValue(2);
    kq::QEDIBase& view = *(*panel)->getDebugView();
    platform_test::debugWrite(view, "DIP_SWITCHES", 0x81);
    platform_test::debugWrite(view, "PUSH_BUTTONS", 1);
    const std::vector<std::string> saved = {
        "component \"\"",
        "console [28] 0=\"AB\"",
        "console_column 0x2",
        "console_line 0x0",
        "fpga_leds [2] 1=true",
        "inputs.buttons 0x1",
        "inputs.dip_switches 0x81",
        "inputs.pen_down false",
        "inputs.touch_x 0x0",
        "inputs.touch_y 0x0",
        "lcd_pixels [83200] 1283=0x1f800",
        "leds 0x81",
        "timer \"0\"",
        "timer_expiry.rest 0x0",
        "timer_expiry.set true",
        "timer_expiry.tick 0x0",
        "version [3] 0=0xb 1=0x6 2=0x24",
        "vga_pixels [65536]",
    };
    EXPECT_EQ(saved, platform_test::checkpointLines(**panel));
}

eslapi::QEDIAddrComplete_t lcdAddress(uint64_t address)
{
    eslapi::QEDIAddrComplete_t complete;
    complete.location = eslapi::QEDIAddr_t(0, address);
    return complete;
}

uint16_t lcdPixel(kq::QEDIBase& view, uint32_t x, uint32_t y)
{
    uint8_t bytes[2] = {};
    uint32_t read = 0;
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIMemRead(lcdAddress((y * 320 + x) * 2), 1, 2, bytes, &read, 0));
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

TEST_F(FrontPanelTest, TheLcdPictureIsAMemorySpaceOfPixels)
{
    kq::QEDIBase& view = *(*panel)->getDebugView();
    eslapi::QEDIMemSpaceInfo_t spaces[2];
    uint32_t count = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIMemGetSpaces(0, 2, &count, spaces));
    ASSERT_EQ(1u, count);
    EXPECT_STREQ("LCD", spaces[0].name);
    EXPECT_EQ(320u * 240 * 2 - 1, spaces[0].maxAddress);

    lcd.setValue((uint64_t(3) << 32) | (uint64_t(4) << 16) | 0xF800);
    lcd.setValue((uint64_t(319) << 32) | (uint64_t(239) << 16) | 0x07E0);
    EXPECT_EQ(0xF800u, lcdPixel(view, 3, 4));
    EXPECT_EQ(0x07E0u, lcdPixel(view, 319, 239));
    EXPECT_EQ(0u, lcdPixel(view, 4, 4));

    std::vector<uint8_t> picture(320 * 240 * 2 + 2);
    uint32_t read = 0;
    // A read past the picture ends at its last pixel.
    view.QEDIMemRead(lcdAddress(0), 320 * 240 + 1, 2, picture.data(), &read, 0);
    EXPECT_EQ(320u * 240, read);
    EXPECT_EQ(0xF8u, picture[(4 * 320 + 3) * 2 + 1]);
}

TEST_F(FrontPanelTest, TheLabelsSwitchTheRateLimitAndTheDisplayMode)
{
    EXPECT_TRUE((*panel)->rateLimitOn());
    EXPECT_TRUE((*panel)->displayMode());
    press(kMain, 420, 52);
    EXPECT_FALSE((*panel)->rateLimitOn());
    EXPECT_TRUE((*panel)->displayMode());
    EXPECT_EQ("Rate Limit OFF", window->textsAt(400, 50).back());
    press(kMain, 420, 30);
    EXPECT_FALSE((*panel)->displayMode());
    EXPECT_EQ("Instr / sec:", window->textsAt(400, 20).back());
    EXPECT_EQ("Perf Index :", window->textsAt(400, 35).back());
    EXPECT_EQ("0.00", std::string((*panel)->timeLabelText()));
    press(kMain, 420, 40);
    EXPECT_FALSE((*panel)->displayMode());
    EXPECT_FALSE((*panel)->rateLimitOn());
}

TEST_F(FrontPanelTest, TheCounterShowsInstructionsInGroupsOfThree)
{
    const struct
    {
        uint64_t count;
        const char* shown;
    } cases[] = {{1234567, "1,234,567"}, {0, "0"}, {999, "999"}, {1000, "1,000"},
                 {12345678901234ull, "2,345,678,901,234"}, {10000000000005ull, "0,000,000,000,005"},
                 {20000000000000ull, "0,000,000,000,000"}};
    for (const auto& c : cases) {
        instructionCount = c.count;
        // A press on the display mode forces an update; two presses keep the
        // mode.
        press(kMain, 420, 30);
        press(kMain, 420, 30);
        EXPECT_EQ(c.shown, window->textsAt(478, 20).back());
    }
}

TEST(FrontPanelElapsedTimeTest, ElapsedTimeIsShownInTheLargestUnits)
{
    const struct
    {
        uint32_t milliseconds;
        const char* shown;
    } cases[] = {{999, "0s"}, {59000, "59s"}, {61000, "1m 01s"}, {3723000, " 1:02:03"}, {90061000, "1d, 1:1:1"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, Component__TKB2_Visualisation::formatElapsed(c.milliseconds));
}

class DisabledFrontPanelTest : public FrontPanelTest
{
protected:
    static kq::Params disabled()
    {
        kq::Params params = withoutIdler();
        params["disable-visualisation"].assign("true");
        return params;
    }
    DisabledFrontPanelTest() : FrontPanelTest(disabled()) {}
};

TEST_F(DisabledFrontPanelTest, WithoutVisualisationNoWindowExistsButThePortsAnswer)
{
    EXPECT_EQ(nullptr, window);
    EXPECT_FALSE((*panel)->isPanelBuilt());
    type("still\n");
    EXPECT_EQ("still", (*panel)->consoleLine(0));
    leds.setValue(5);
    EXPECT_EQ(5u, leds.getValue());
    EXPECT_EQ(0u, buttons.getValue());
    lcd.setValue(1);
    vgaWrite(0x100000, 0xFFF);
    tick();
}

// The panel's inputs and outputs are the board's, window or not.
TEST_F(DisabledFrontPanelTest, ADebuggerSetsTheSwitchesAndButtonsAndReadsTheLeds)
{
    kq::QEDIBase& view = *(*panel)->getDebugView();
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, platform_test::debugWrite(view, "DIP_SWITCHES", 0x05));
    EXPECT_EQ(0x05u, switches.getValue());
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, platform_test::debugWrite(view, "PUSH_BUTTONS", 1));
    EXPECT_EQ(1u, buttons.getValue());
    fpgaLeds.setValue(1);
    EXPECT_EQ(1u, platform_test::debugRead(view, "FPGA_LEDS"));
    lcd.setValue((uint64_t(7) << 32) | 0x1234);
    EXPECT_EQ(0x1234u, lcdPixel(view, 7, 0));
}

TEST(FrontPanelWithoutWindowSystemTest, ThePanelRunsWithoutAWindowWhenTheProgramHasNone)
{
    kq_test::TestSimulation simulation;
    setVisualisationMaker(nullptr);
    kq::Params params;
    params["idler.has_gui"].assign("false");
    kq_test::Hosted<Component__TKB2_Visualisation> panel(TKB2_Visualisation_GetFactory(), &simulation,
                                                         "board:tkb2_visualisation", params);
    panel.start();
    EXPECT_FALSE(panel->isPanelBuilt());
    GUIPollCallback_89 tick;
    tick.connectTo(panel.port("gui_callback"));
    tick.gui_callback();
    ValueState_89 switches;
    switches.connectTo(panel.port("DIP_switches"));
    EXPECT_EQ(0u, switches.getValue());
}

// The poll's host thread wakes the simulation thread in host time; with no
// window to serve it must not run at all.
TEST(FrontPanelGuiPollTest, TheGuiPollRunsOnlyWhileAWindowShows)
{
    const struct
    {
        bool windowSystem;
        const char* disabled;
        bool polled;
    } cases[] = {{true, "false", true}, {true, "true", false}, {false, "false", false}};
    for (const auto& c : cases) {
        kq_test::TestSimulation simulation;
        setVisualisationMaker(c.windowSystem ? &display_test::makeFakeWindow : nullptr);
        kq::Params params;
        params["disable-visualisation"].assign(c.disabled);
        kq_test::Hosted<Component__TKB2_Visualisation> panel(TKB2_Visualisation_GetFactory(), &simulation,
                                                             "board:tkb2_visualisation", params);
        panel.start();
        EXPECT_EQ(c.polled, panel->isGuiPolled()) << "window system " << c.windowSystem << ", disabled "
                                                  << c.disabled;
        setVisualisationMaker(nullptr);
    }
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

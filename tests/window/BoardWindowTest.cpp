// The front-panel window of the real program on a private Xvfb server: the
// panel firmware's drawing on the LCD and through the VGA frame memory shows
// in screenshots, clicks on a DIP switch, a push button and the LCD reach the
// firmware through its registers, the window answers while the run stands at
// a breakpoint, and the run is held to real time. Without a display, and
// without the SDL2 library, the same firmware runs to its end. Screenshots go
// to test-artifacts/window.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "host/visualisation/tests/XvfbDisplay.h"
#include "tests/window/PanelProgram.h"
#include "zorvpelkor/tests/FirmwareSymbol.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

namespace {

using board_window::kNoDisplay;
using board_window::panelArguments;
using board_window::statisticSeconds;
using kq_test::Screenshot;
using namespace std::chrono_literals;

const char* const kTitle = "CLCD Gardix-GX9 TKB2";
// Generous for a loaded machine: every wait ends as soon as its condition holds.
constexpr double kPatience = 90;

const Screenshot::Pixel kBlack = {0, 0, 0};
const Screenshot::Pixel kGrey = {192, 192, 192};
const Screenshot::Pixel kKnob = {200, 200, 200};
const Screenshot::Pixel kSwitchBlue = {0, 0, 255};
const Screenshot::Pixel kLampOn = {40, 230, 40};
const Screenshot::Pixel kLampOff = {20, 60, 20};

struct Expected
{
    const char* what;
    int x, y;
    Screenshot::Pixel pixel;
};

// What the panel firmware draws, in window coordinates: the LCD region lies
// at (160, 522) and shows LCD row y at y + 10; the VGA pixel area at (64, 384).
const Expected kDrawing[] = {
    {"LCD red rectangle", 160 + 70, 532 + 60, {248, 0, 0}},
    {"LCD red rectangle's far corner", 160 + 119, 532 + 89, {248, 0, 0}},
    {"left of the red rectangle", 160 + 19, 532 + 60, kBlack},
    {"right of the red rectangle", 160 + 120, 532 + 60, kBlack},
    {"above the red rectangle", 160 + 70, 532 + 29, kBlack},
    {"below the red rectangle", 160 + 70, 532 + 90, kBlack},
    {"LCD blue rectangle", 160 + 250, 532 + 150, {0, 0, 248}},
    {"VGA green block", 64 + 120, 384 + 40, {0, 240, 0}},
    {"VGA green block's far corner", 64 + 139, 384 + 59, {0, 240, 0}},
    {"right of the green block", 64 + 140, 384 + 40, kBlack},
    {"VGA red block", 64 + 305, 384 + 105, {240, 0, 0}},
    // "H" at the start of the console's first line: its top row has the outer
    // columns set; the "s" of the second line, ten rows down, a full third row.
    {"console H, left stroke", 111, 81, kGrey},
    {"console H, between the strokes", 112, 81, kBlack},
    {"console H, right stroke", 115, 81, kGrey},
    {"console second line", 112, 93, kGrey},
    // User LEDs 0x81: the leftmost and the rightmost lamp lit.
    {"leftmost user LED", 257, 49, kLampOn},
    {"second user LED", 272, 49, kLampOff},
    {"rightmost user LED", 362, 49, kLampOn},
    {"panel picture around the regions", 5, 400, {16, 92, 58}},
};

// Switch 0 up: its knob in the upper half of the blue block.
const Expected kSwitchZeroOn[] = {
    {"switch 0 knob up", 151, 41, kKnob},
    {"switch 0 lower half", 151, 49, kSwitchBlue},
    {"switch 1 knob down", 160, 49, kKnob},
};

template <size_t N>
std::string mismatches(const Screenshot& screen, const Expected (&expected)[N])
{
    if (screen.width == 0)
        return "no screenshot";
    std::string text;
    for (const Expected& e : expected) {
        const Screenshot::Pixel seen = screen.at(e.x, e.y);
        if (seen != e.pixel)
            text += std::string(e.what) + " at (" + std::to_string(e.x) + ", " + std::to_string(e.y) + "): " +
                    std::to_string(seen.r) + "," + std::to_string(seen.g) + "," + std::to_string(seen.b) + "\n";
    }
    return text;
}

// Where the firmware's panel_drawn starts, for a breakpoint; empty when the
// symbol table has no such function.
std::string panelDrawnAddress()
{
    const uint64_t value = firmware_test::symbolValue(BOARD_TARGET_NM, BOARD_PANEL_IMAGE, "panel_drawn");
    if (!value)
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

class BoardWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::system("command -v import >/dev/null && command -v xdotool >/dev/null") != 0)
            GTEST_SKIP() << "the window tests need ImageMagick's import and xdotool";
        x.reset(new kq_test::XvfbDisplay);
        if (!x->running())
            GTEST_SKIP() << "the window tests need Xvfb, which did not start";
    }

    // Starts the program on the panel firmware and waits until the firmware
    // has drawn.
    void launch(const std::vector<std::string>& options = {})
    {
        program.reset(new rt_test::RunningProgram(rt_test::platformProgram(), panelArguments(true, options)));
        ASSERT_TRUE(program->waitForOutput("panel: drawn\n", kPatience)) << finish();
    }
    // And waits until the window shows everything the firmware drew.
    void start(const std::vector<std::string>& options = {})
    {
        launch(options);
        EXPECT_EQ("", waitForScreen("board_panel_drawing", kDrawing));
    }

    // Takes screenshots until the window shows the pixels; answers what
    // still differs at the time limit. The last one stays as the artifact.
    template <size_t N>
    std::string waitForScreen(const std::string& artifact, const Expected (&expected)[N])
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
        std::string differences;
        do {
            // The window may still be the size probe, or not be mapped yet.
            if (windowId.empty() || differences == "no screenshot")
                windowId = x->findWindow(kTitle);
            differences = windowId.empty() ? "no window titled " + std::string(kTitle)
                                           : mismatches(x->capture(windowId, artifact), expected);
            if (differences.empty())
                return differences;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < end);
        return differences;
    }

    void mouse(int px, int py, const std::string& action)
    {
        ASSERT_TRUE(x->xdotool("mousemove --window " + windowId + " " + std::to_string(px) + " " +
                               std::to_string(py) + " " + action));
    }

    std::string finish()
    {
        rt_test::ProgramResult result = program->finish(kPatience);
        status = result.status;
        return result.out + result.err;
    }

    std::unique_ptr<kq_test::XvfbDisplay> x;
    // Ends before the display does.
    std::unique_ptr<rt_test::RunningProgram> program;
    std::string windowId;
    int status = -1;
};

TEST_F(BoardWindowTest, TheFirmwaresClicksOnSwitchButtonAndLcdReachItsRegisters)
{
    start();
    // DIP switch 0, the leftmost: the VGA register reads it as bit 7.
    mouse(151, 41, "click 1");
    EXPECT_TRUE(program->waitForOutput("panel: DIP switches 0x80\n", kPatience));
    mouse(55, 36, "click 1");
    EXPECT_TRUE(program->waitForOutput("panel: push buttons 0x1\n", kPatience));
    // LCD position (100, 50): the panel's touch X 3740 - 11 * 100 and Y
    // 300 + 15 * 50 reach the controller crossed over.
    mouse(160 + 100, 522 + 50, "mousedown 1");
    EXPECT_TRUE(program->waitForOutput("panel: touch x=1050 y=2640 pen down\n", kPatience));
    const Expected pressed[] = {
        kSwitchZeroOn[0],
        kSwitchZeroOn[1],
        {"PB0 pushed: its dark red centre", 57, 37, {110, 20, 20}},
        {"PB1 not pushed", 57, 57, {200, 40, 40}},
    };
    EXPECT_EQ("", waitForScreen("board_panel_clicked", pressed));
    ASSERT_TRUE(x->xdotool("mouseup 1"));
    EXPECT_TRUE(program->waitForOutput("panel: pen up\n", kPatience));
    const std::string output = finish();
    EXPECT_EQ(0, status) << output;
}

TEST_F(BoardWindowTest, WhileTheRunStandsAtABreakpointTheWindowAnswersClicks)
{
    const std::string breakpoint = panelDrawnAddress();
    ASSERT_FALSE(breakpoint.empty());
    // A debug session that runs at once and stops where the drawing is done.
    start({"--allow-debug-plugin", "--run", "--break", breakpoint});
    mouse(151, 41, "click 1");
    EXPECT_EQ("", waitForScreen("board_panel_stopped", kSwitchZeroOn));
    program->signal(SIGINT);
    const std::string output = finish();
    EXPECT_EQ(0, status) << output;
    // The firmware never ran on to read the switch.
    EXPECT_EQ(std::string::npos, output.find("DIP switches")) << output;
}

TEST_F(BoardWindowTest, WithTheWindowShowingTheRunIsHeldToRealTime)
{
    // The firmware waits for a click that never comes, far faster than real
    // time on its own.
    launch({"--stat", "--simlimit", "3"});
    const std::string output = finish();
    EXPECT_EQ(0, status) << output;
    const double simulated = statisticSeconds(output, "Simulated time");
    const double wall = statisticSeconds(output, "Wall time");
    ASSERT_GT(simulated, 2.9) << output;
    // Never ahead of real time, however long the window took to open.
    EXPECT_GE(wall, simulated) << output;
}

// The SDL2 library's file, or empty when there is none.
std::string sdlLibraryFile()
{
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return "";
    std::string file;
    link_map* map = nullptr;
    char resolved[PATH_MAX];
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && realpath(map->l_name, resolved))
        file = resolved;
    dlclose(handle);
    return file;
}

std::string unsharePath()
{
    for (const char* path : {"/usr/bin/unshare", "/bin/unshare"})
        if (access(path, X_OK) == 0)
            return path;
    return "";
}

void expectTheFirmwareRanToItsEnd(const rt_test::ProgramResult& result)
{
    EXPECT_EQ(0, result.status) << result.out << result.err;
    EXPECT_EQ(1u, rt_test::occurrences(result.out, "panel: drawn\n")) << result.out;
    EXPECT_EQ(1u, rt_test::occurrences(result.out, "panel: DIP switches 0x00, push buttons 0x0, pen up\n"))
        << result.out;
}

TEST(BoardWithoutWindow, WithoutADisplayTheFirmwareRunsToItsEndWithoutAWordOfTheWindow)
{
    rt_test::ProgramResult result = rt_test::runPlatform(panelArguments(false), kNoDisplay, kPatience);
    expectTheFirmwareRanToItsEnd(result);
    EXPECT_EQ(0u, rt_test::occurrences(result.err, "Window not available")) << result.err;
    EXPECT_EQ(0u, rt_test::occurrences(result.err, "XDG_RUNTIME_DIR")) << result.err;
}

TEST(BoardWithoutWindow, WithoutTheSdlLibraryTheFirmwareRunsToItsEndAndTheMissingFunctionsAreListedOnce)
{
    std::string program = rt_test::platformProgram();
    std::vector<std::string> arguments = panelArguments(false);
    const std::string library = sdlLibraryFile();
    if (!library.empty()) {
        // The library's file reads empty in a mount namespace of the program's own.
        const std::string unshare = unsharePath();
        if (unshare.empty())
            GTEST_SKIP() << "no unshare program to hide " << library;
        const std::vector<std::string> hide = {"-rm", "--", "/bin/sh", "-c",
                                               "mount --bind /dev/null \"$0\" && exec \"$@\"", library};
        std::vector<std::string> probe = hide;
        probe.push_back("/bin/true");
        rt_test::ProgramResult seen = rt_test::RunningProgram(unshare, probe).finish(30);
        if (seen.status != 0)
            GTEST_SKIP() << "no mount namespace to hide " << library << " in: " << seen.err;
        arguments.insert(arguments.begin(), program);
        arguments.insert(arguments.begin(), hide.begin(), hide.end());
        program = unshare;
    }
    // A display is named, though none answers: without one the program would
    // not even look for the library.
    const std::map<std::string, std::string> unansweredDisplay = {{"DISPLAY", ":kq-none"}, {"WAYLAND_DISPLAY", ""}};
    rt_test::ProgramResult result =
        rt_test::RunningProgram(program, arguments, unansweredDisplay).finish(kPatience);
    expectTheFirmwareRanToItsEnd(result);
    EXPECT_EQ(1u, rt_test::occurrences(result.err, "Error loading sdl function SDL_Init()\n")) << result.err;
    EXPECT_EQ(38u, rt_test::occurrences(result.err, "Error loading sdl function ")) << result.err;
    EXPECT_EQ(0u, rt_test::occurrences(result.err, "Window not available")) << result.err;
}

TEST(BoardWithoutWindow, AHeadlessRunIsNotHeldToRealTime)
{
    // Twenty seconds of the firmware waiting for clicks take a small part of
    // that on the host when nothing holds the run back.
    rt_test::ProgramResult result =
        rt_test::runPlatform(panelArguments(true, {"--stat", "--simlimit", "20"}), kNoDisplay, kPatience);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    const double simulated = statisticSeconds(result.out, "Simulated time");
    const double wall = statisticSeconds(result.out, "Wall time");
    ASSERT_GT(simulated, 19.9) << result.out;
    EXPECT_LT(wall, simulated * 0.75) << result.out;
}

} // namespace

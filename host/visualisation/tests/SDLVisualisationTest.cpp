#include "host/visualisation/SDLVisualisation.h"

#include "host/visualisation/tests/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using kq_test::Screenshot;

size_t countLines(const std::string& text, const std::string& start)
{
    size_t count = 0;
    for (size_t at = 0; (at = text.find(start, at)) != std::string::npos; at += start.size())
        ++count;
    return count;
}

// ---- Loading ---------------------------------------------------------------

TEST(SDLLoadingTest, WithoutTheLibraryEveryEntryPointIsReportedAndNothingIsDrawn)
{
    ::testing::internal::CaptureStderr();
    SDLVisualisation window("title", {"libKqNoSuchSDL.so"});
    const std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_NE(std::string::npos, errors.find("libKqNoSuchSDL.so")) << errors;
    EXPECT_EQ(38u, countLines(errors, "##########----- Error loading sdl function "));
    EXPECT_NE(std::string::npos, errors.find("##########----- Error loading sdl function SDL_Init()\n"));
    EXPECT_NE(std::string::npos, errors.find("##########----- Error loading sdl function SDL_PauseAudio()\n"));
    EXPECT_EQ(std::string::npos, errors.find("SDL_GetWindowWMInfo"));
    EXPECT_EQ(std::string::npos, errors.find("SDL_GetCurrentVideoDriver"));
    EXPECT_EQ(0u, countLines(errors, "Could not resolve symbol"));

    EXPECT_FALSE(window.isAvailable());
    window.openWindow(640, 782, 24);
    VisEvent event;
    EXPECT_FALSE(window.pollEvent(&event));
    std::unique_ptr<VisBitmap> image(window.loadImage("TKB2_panel.bmp"));
    ASSERT_NE(nullptr, image);
    EXPECT_TRUE(image->empty());
    EXPECT_EQ(nullptr, window.loadKeyedImage("TKB2_panel.bmp", 0, 0, 0));
    const uint32_t pixel = 0;
    EXPECT_EQ(nullptr, window.createImage(1, 1, &pixel));
    std::unique_ptr<VisRenderRegion> region(window.createRenderRegion());
    region->setGeometry(0, 0, 10, 10);
    EXPECT_EQ(nullptr, region->lock());
    EXPECT_EQ(13, region->drawText(1, 2, "abc", 13, 0));
    EXPECT_EQ(0, region->textWidth("abc"));
    EXPECT_EQ(0u, region->mapColour(255, 255, 255));
}

TEST(SDLLoadingTest, ALibraryThatLacksEntryPointsIsReportedAndNeverCalledThere)
{
    const struct
    {
        const char* library;
        std::vector<std::string> unresolved;
        std::vector<std::string> missing;
        const char* probe;
    } cases[] = {
        // Only the native-window query is absent: the window needs nothing
        // else, starts SDL and finds that it can make no window.
        {KQ_FAKE_SDL_NO_WMINFO, {"SDL_GetWindowWMInfo"}, {}, "Window could not be created! SDL Error: fake\n"},
        // The video driver's name is the host's own question, not one of
        // the window's entry points: a library without it is not reported.
        {KQ_FAKE_SDL_NO_VIDEO_DRIVER, {}, {}, "Window could not be created! SDL Error: fake\n"},
        // Without SDL_Init nothing is started.
        {KQ_FAKE_SDL_NO_INIT, {"SDL_Init", "SDL_FillRect"}, {"SDL_Init", "SDL_FillRect"}, nullptr},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        std::unique_ptr<SDLVisualisation> window(new SDLVisualisation("title", {c.library}));
        const std::string errors = ::testing::internal::GetCapturedStderr();
        SCOPED_TRACE(errors);
        EXPECT_EQ(c.unresolved.size(), countLines(errors, "##########----- Could not resolve symbol "));
        for (const std::string& name : c.unresolved)
            EXPECT_NE(std::string::npos, errors.find("##########----- Could not resolve symbol '" + name + "'\n"));
        EXPECT_EQ(c.missing.size(), countLines(errors, "##########----- Error loading sdl function "));
        for (const std::string& name : c.missing)
            EXPECT_NE(std::string::npos, errors.find("##########----- Error loading sdl function " + name + "()\n"));
        if (c.probe)
            EXPECT_NE(std::string::npos, errors.find(c.probe));
        else
            EXPECT_EQ(std::string::npos, errors.find("could not be created"));
        EXPECT_FALSE(window->isAvailable());
        window->openWindow(100, 100, 32);
        VisEvent event;
        EXPECT_FALSE(window->pollEvent(&event));
    }
}

// Without a display the library is loaded all the same: a missing one is
// reported as anywhere, and the one there is starts no window and says
// nothing.
TEST(SDLLoadingTest, WithoutADisplayOnlyAMissingLibraryIsReported)
{
    if (access("/dev/dri", F_OK) == 0)
        GTEST_SKIP() << "this host renders directly to its console";
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"})
        unsetenv(name);
    const struct
    {
        std::vector<std::string> libraries;
        size_t missing;
    } cases[] = {{SDLLibrary::defaultNames(), 0}, {{"libKqNoSuchSDL.so"}, 38}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.libraries.front());
        ::testing::internal::CaptureStderr();
        {
            SDLVisualisation window("title", c.libraries);
            EXPECT_FALSE(window.isAvailable());
            window.openWindow(640, 782, 24);
            std::unique_ptr<VisRenderRegion> region(window.createRenderRegion());
            region->setGeometry(0, 0, 640, 782);
            region->fillRect(region->mapColour(255, 0, 0), 0, 0, 10, 10);
            region->markDirty(0, 0, 10, 10);
            VisEvent event;
            EXPECT_FALSE(window.pollEvent(&event));
        }
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.missing, countLines(errors, "##########----- Error loading sdl function ")) << errors;
        if (c.missing)
            EXPECT_NE(std::string::npos, errors.find("libKqNoSuchSDL.so")) << errors;
        else
            EXPECT_EQ("", errors);
    }
}

// ---- The real window on Xvfb ------------------------------------------------

class SDLWindowTest : public ::testing::Test
{
protected:
    static constexpr const char* kTitle = "kq window test";

    void SetUp() override
    {
        ASSERT_TRUE(x.running()) << "Xvfb is needed for the window tests";
        window.reset(new SDLVisualisation(kTitle));
        ASSERT_TRUE(window->isAvailable());
        window->openWindow(200, 120, 24);
        region.reset(window->createRenderRegion());
        region->setGeometry(0, 0, 200, 120);
        region->setVisible(true);
        drain();
        windowId = x.findWindow(kTitle);
        ASSERT_FALSE(windowId.empty());
    }

    void TearDown() override
    {
        region.reset();
        buttonRegion.reset();
        window.reset();
    }

    // Polls until the window has no more events and returns them.
    std::vector<VisEvent> drain()
    {
        std::vector<VisEvent> events;
        VisEvent event;
        while (window->pollEvent(&event))
            events.push_back(event);
        return events;
    }

    // Polls until an event of the type arrives; the events up to and
    // including it. The bound is for a loaded machine.
    std::vector<VisEvent> pollUntil(int32_t type)
    {
        std::vector<VisEvent> events;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            VisEvent event;
            while (window->pollEvent(&event)) {
                events.push_back(event);
                if (event.type == type)
                    return events;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return events;
    }

    Screenshot shot(const std::string& name)
    {
        drain();
        return x.capture(windowId, std::string("sdl_") + name);
    }

    uint32_t colour(uint8_t r, uint8_t g, uint8_t b) { return region->mapColour(r, g, b); }

    kq_test::XvfbDisplay x;
    std::unique_ptr<SDLVisualisation> window;
    std::unique_ptr<VisRenderRegion> region;
    std::unique_ptr<VisPushButtonRegion> buttonRegion;
    std::string windowId;
};

const Screenshot::Pixel kRed = {255, 0, 0};
const Screenshot::Pixel kGreen = {0, 255, 0};
const Screenshot::Pixel kBlue = {0, 0, 255};
const Screenshot::Pixel kWhite = {255, 255, 255};
const Screenshot::Pixel kBlack = {0, 0, 0};

TEST_F(SDLWindowTest, DrawingReachesTheScreenWhenTheWindowIsPolled)
{
    region->fillRect(colour(255, 0, 0), 10, 10, 20, 20);
    region->markDirty(10, 10, 20, 20);
    Screenshot screen = shot("fill");
    ASSERT_EQ(200, screen.width);
    ASSERT_EQ(120, screen.height);
    EXPECT_EQ(kRed, screen.at(10, 10));
    EXPECT_EQ(kRed, screen.at(29, 29));
    EXPECT_EQ(kBlack, screen.at(30, 30));
    EXPECT_EQ(kBlack, screen.at(9, 10));
}

TEST_F(SDLWindowTest, TextIsDrawnCellByCellInTheBuiltInFont)
{
    EXPECT_EQ(0, region->textWidth("abc"));
    region->fillRect(colour(0, 255, 0), 0, 0, 200, 40);
    EXPECT_EQ(28, region->drawText(colour(255, 255, 255), colour(0, 0, 255), "A B", 10, 20));
    EXPECT_EQ(18, region->textWidth("xyz"));
    region->markDirty(0, 0, 200, 40);
    Screenshot screen = shot("text");
    // "A" starts one row down: its top row is the single middle pixel.
    EXPECT_EQ(kWhite, screen.at(13, 21));
    EXPECT_EQ(kBlue, screen.at(12, 21));
    EXPECT_EQ(kWhite, screen.at(11, 25));
    EXPECT_EQ(kBlue, screen.at(10, 28));
    // The space draws no cell; the next letter's cell starts 12 further on.
    EXPECT_EQ(kGreen, screen.at(18, 24));
    EXPECT_EQ(kWhite, screen.at(25, 21));
    EXPECT_EQ(kGreen, screen.at(10, 20));
}

TEST_F(SDLWindowTest, ImagesAreBlittedClippedKeyedAndShared)
{
    const uint32_t red = colour(255, 0, 0);
    const uint32_t blue = colour(0, 0, 255);
    const uint32_t pixels[] = {red, blue, blue, red};
    VisBitmap* checker = window->createImage(2, 2, pixels);
    ASSERT_NE(nullptr, checker);
    region->drawImage(checker, 40, 40);
    // A view of one pixel of the same image.
    VisBitmap* corner = window->subImage(checker, 1, 0, 1, 1);
    window->releaseImage(checker);
    region->drawImage(corner, 50, 50);
    window->releaseImage(corner);
    // Clipped at the region's edge.
    std::unique_ptr<VisRenderRegion> small(window->createRenderRegion());
    small->setGeometry(100, 100, 1, 1);
    const uint32_t white[] = {colour(255, 255, 255), colour(255, 255, 255)};
    VisBitmap* bar = window->createImage(2, 1, white);
    small->drawImage(bar, 0, 0);
    window->releaseImage(bar);

    Screenshot screen = shot("images");
    EXPECT_EQ(kRed, screen.at(40, 40));
    EXPECT_EQ(kBlue, screen.at(41, 40));
    EXPECT_EQ(kBlue, screen.at(40, 41));
    EXPECT_EQ(kBlue, screen.at(50, 50));
    EXPECT_EQ(kBlack, screen.at(51, 50));
    EXPECT_EQ(kWhite, screen.at(100, 100));
    EXPECT_EQ(kBlack, screen.at(101, 100));
}

// A 4 × 2 BMP: a red and a white pixel on the top row, green below.
std::string writeBitmap()
{
    const std::string path = kq_test::artifactDirectory() + "sdl_test_image.bmp";
    const uint8_t header[54] = {'B', 'M', 86, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 2, 0,
                                0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0};
    // Bottom row first, blue-green-red.
    const uint8_t rows[32] = {0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0,
                              0, 0, 255, 255, 255, 255, 0, 0, 255, 0, 0, 255};
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(header, 1, sizeof header, file);
    std::fwrite(rows, 1, sizeof rows, file);
    std::fclose(file);
    return path;
}

TEST_F(SDLWindowTest, BackgroundAndKeyedImagesComeFromBitmapFiles)
{
    const std::string path = writeBitmap();
    EXPECT_EQ(nullptr, window->loadImage("/no/such/picture.bmp"));
    VisBitmap* picture = window->loadImage(path.c_str());
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(4, picture->width);
    EXPECT_EQ(2, picture->height);
    window->setBackground(picture, 60, 70);
    window->releaseImage(picture);

    region->fillRect(colour(0, 0, 255), 0, 0, 10, 10);
    VisBitmap* keyed = window->loadKeyedImage(path.c_str(), 255, 0, 0);
    ASSERT_NE(nullptr, keyed);
    region->drawImage(keyed, 0, 0);
    window->releaseImage(keyed);

    Screenshot screen = shot("bitmaps");
    EXPECT_EQ(kRed, screen.at(60, 70));
    EXPECT_EQ(kWhite, screen.at(61, 70));
    EXPECT_EQ(kGreen, screen.at(63, 71));
    // The key colour lets the blue fill show through.
    EXPECT_EQ(kBlue, screen.at(0, 0));
    EXPECT_EQ(kWhite, screen.at(1, 0));
    EXPECT_EQ(kGreen, screen.at(0, 1));
}

TEST_F(SDLWindowTest, MouseEventsGoToTheRegionUnderThePressUntilTheRelease)
{
    region.reset();
    std::unique_ptr<VisRenderRegion> target(window->createRenderRegion());
    target->setGeometry(100, 50, 60, 40);
    ASSERT_TRUE(x.xdotool("mousemove --window " + windowId + " 130 70"));
    std::vector<VisEvent> moves = pollUntil(VisEvent::MouseMove);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(target.get(), moves.back().region);
    EXPECT_EQ(30, moves.back().x);
    EXPECT_EQ(20, moves.back().y);

    ASSERT_TRUE(x.xdotool("mousedown 1"));
    std::vector<VisEvent> press = pollUntil(VisEvent::MouseDown);
    ASSERT_FALSE(press.empty());
    EXPECT_EQ(VisEvent::MouseDown, press.back().type);
    EXPECT_EQ(target.get(), press.back().region);
    EXPECT_EQ(1, press.back().button);
    EXPECT_EQ(30, press.back().x);

    // Held and dragged out of the region: still the region's, at its edge.
    ASSERT_TRUE(x.xdotool("mousemove --window " + windowId + " 190 110"));
    std::vector<VisEvent> drag = pollUntil(VisEvent::MouseMove);
    ASSERT_FALSE(drag.empty());
    EXPECT_EQ(target.get(), drag.back().region);
    EXPECT_EQ(59, drag.back().x);
    EXPECT_EQ(39, drag.back().y);

    ASSERT_TRUE(x.xdotool("mouseup 1"));
    std::vector<VisEvent> release = pollUntil(VisEvent::MouseUp);
    ASSERT_FALSE(release.empty());
    EXPECT_EQ(target.get(), release.back().region);

    // A press outside every region hits nothing.
    ASSERT_TRUE(x.xdotool("click 1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const VisEvent& event : drain()) {
        EXPECT_NE(VisEvent::MouseDown, event.type);
        EXPECT_NE(VisEvent::MouseUp, event.type);
    }
}

TEST_F(SDLWindowTest, APushButtonTurnsClicksIntoKeyEventsWithItsId)
{
    const uint32_t grey[] = {colour(128, 128, 128)};
    const uint32_t yellow[] = {colour(255, 255, 0)};
    const uint32_t cyan[] = {colour(0, 255, 255)};
    std::unique_ptr<VisBitmap> normal(window->createImage(1, 1, grey));
    std::unique_ptr<VisBitmap> pressed(window->createImage(1, 1, yellow));
    std::unique_ptr<VisBitmap> hover(window->createImage(1, 1, cyan));
    buttonRegion.reset(window->createPushButtonRegion());
    buttonRegion->setGeometry(20, 20, 10, 10);
    buttonRegion->setId(5);
    buttonRegion->setVisible(true);
    buttonRegion->setNormalImage(normal.get());
    buttonRegion->setPressedImage(pressed.get());
    buttonRegion->setHoverImage(hover.get());
    EXPECT_EQ(Screenshot::Pixel({128, 128, 128}), shot("button_normal").at(20, 20));

    ASSERT_TRUE(x.xdotool("mousemove --window " + windowId + " 25 25 mousedown 1"));
    std::vector<VisEvent> down = pollUntil(VisEvent::KeyDown);
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(VisEvent::KeyDown, down.back().type);
    EXPECT_EQ(5, down.back().code);
    EXPECT_EQ(Screenshot::Pixel({255, 255, 0}), shot("button_pressed").at(20, 20));

    ASSERT_TRUE(x.xdotool("mousemove --window " + windowId + " 150 100 mouseup 1"));
    std::vector<VisEvent> up = pollUntil(VisEvent::KeyUp);
    ASSERT_FALSE(up.empty());
    EXPECT_EQ(5, up.back().code);
    EXPECT_EQ(Screenshot::Pixel({0, 255, 255}), shot("button_released").at(20, 20));
}

TEST_F(SDLWindowTest, KeysCarryTheirKeyCodes)
{
    const struct
    {
        const char* key;
        int32_t code;
    } cases[] = {{"a", 49}, {"Escape", 1}, {"F12", 13}, {"KP_Enter", 103}, {"Print", 0}};
    ASSERT_TRUE(x.xdotool("mousemove --window " + windowId + " 10 10"));
    drain();
    for (const auto& c : cases) {
        ASSERT_TRUE(x.xdotool(std::string("key ") + c.key));
        std::vector<VisEvent> down = pollUntil(VisEvent::KeyDown);
        ASSERT_FALSE(down.empty()) << c.key;
        EXPECT_EQ(VisEvent::KeyDown, down.back().type) << c.key;
        EXPECT_EQ(c.code, down.back().code) << c.key;
        std::vector<VisEvent> up = pollUntil(VisEvent::KeyUp);
        ASSERT_FALSE(up.empty()) << c.key;
        EXPECT_EQ(c.code, up.back().code) << c.key;
    }
}

} // namespace

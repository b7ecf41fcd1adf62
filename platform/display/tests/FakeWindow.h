// A window in memory for the display components' tests: colours are 0xRRGGBB,
// rectangles and images land in a pixel array, text is kept with its place,
// and input events come from a queue the test fills. It is installed as the
// program's window maker, so components create it as they would the real one.
#pragma once

#include "host/visualisation/Visualisation.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace display_test {

class FakeWindow;

// The window the components made last, while it lives.
inline FakeWindow*& currentWindow()
{
    static FakeWindow* window = nullptr;
    return window;
}

struct DrawnText
{
    std::string text;
    int32_t x;
    int32_t y;
};

class FakeWindow : public Visualisation
{
public:
    static constexpr int32_t kWidth = 640;
    static constexpr int32_t kHeight = 782;

    class Region : public VisRenderRegion
    {
    public:
        explicit Region(FakeWindow& window) : window(window) {}
        void setVisible(bool) override {}
        void setGeometry(int32_t newX, int32_t newY, int32_t newWidth, int32_t newHeight) override
        {
            x = newX;
            y = newY;
            width = newWidth;
            height = newHeight;
        }
        VisFrameBuffer* lock() override { return nullptr; }
        void unlock() override {}
        void markDirty(int32_t dx, int32_t dy, int32_t dw, int32_t dh) override
        {
            window.dirty.push_back({x + dx, y + dy, dw, dh});
        }
        int32_t drawText(uint32_t, uint32_t, const char* text, int32_t tx, int32_t ty) override
        {
            window.texts.push_back({text, x + tx, y + ty});
            return x + tx + 6 * static_cast<int32_t>(std::strlen(text));
        }
        int32_t textWidth(const char* text) override { return 6 * static_cast<int32_t>(std::strlen(text)); }
        void drawImage(const VisBitmap* image, int32_t ix, int32_t iy) override
        {
            if (image && !image->empty())
                window.fill(*static_cast<uint32_t*>(image->surface()), x + ix, y + iy,
                            std::min(image->width, width - ix), std::min(image->height, height - iy));
        }
        uint32_t mapColour(uint8_t r, uint8_t g, uint8_t b) override { return r << 16 | g << 8 | b; }
        void fillRect(uint32_t colour, int32_t fx, int32_t fy, int32_t fw, int32_t fh) override
        {
            window.fill(colour, x + fx, y + fy, fw, fh);
        }

        FakeWindow& window;
        int32_t x = 0, y = 0, width = 0, height = 0;
    };

    struct Rectangle
    {
        int32_t x, y, width, height;
    };

    FakeWindow() : pixels(kWidth * kHeight, 0) { currentWindow() = this; }
    ~FakeWindow() override
    {
        if (currentWindow() == this)
            currentWindow() = nullptr;
    }

    void openWindow(int32_t, int32_t, int32_t) override { opened = true; }
    VisBitmap* createImage(uint32_t, uint32_t, const uint32_t*) override { return nullptr; }
    // Every picture is one colour, told apart by the file name.
    VisBitmap* loadImage(const char* fileName) override
    {
        loaded.push_back(fileName);
        const std::string name = fileName;
        uint32_t colour = name == "led_on.bmp" ? 0x00FF00 : name == "led_off.bmp" ? 0x003000
                         : name == "button0.bmp" ? 0xC0C0C0 : name == "button0_pushed.bmp" ? 0x404040 : 0x105020;
        auto* holder = new VisSurfaceHolder{this, 0, new uint32_t(colour)};
        return new VisBitmap(holder, 0, 0, name == "TKB2_panel.bmp" ? kWidth : 20, name == "TKB2_panel.bmp" ? kHeight : 20);
    }
    VisBitmap* loadKeyedImage(const char* fileName, uint8_t, uint8_t, uint8_t) override { return loadImage(fileName); }
    VisBitmap* subImage(const VisBitmap* image, int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        return image ? new VisBitmap(image->holder, image->x + x, image->y + y, w, h) : nullptr;
    }
    void releaseImage(VisBitmap* image) override { delete image; }
    void setBackground(const VisBitmap* image, int32_t, int32_t) override { hasBackground = image != nullptr; }
    VisRenderRegion* createRenderRegion() override
    {
        Region* region = new Region(*this);
        regions.push_back(region);
        return region;
    }
    VisPushButtonRegion* createPushButtonRegion() override { return nullptr; }
    bool pollEvent(VisEvent* event) override
    {
        ++polls;
        if (events.empty())
            return false;
        *event = events.front();
        events.pop_front();
        return true;
    }
    bool captureMouse(VisRegion*) override { return false; }
    void releaseMouse() override {}
    bool quitRequested() override { return false; }
    bool isAvailable() override { return true; }
    void freeSurface(VisSurfaceHolder* holder) override
    {
        delete static_cast<uint32_t*>(holder->surface);
        holder->surface = nullptr;
    }

    void fill(uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        for (int32_t row = std::max(y, 0); row < std::min(y + h, kHeight); ++row)
            for (int32_t column = std::max(x, 0); column < std::min(x + w, kWidth); ++column)
                pixels[row * kWidth + column] = colour;
    }
    uint32_t at(int32_t x, int32_t y) const { return pixels[y * kWidth + x]; }
    // A press or release in a region, at region coordinates.
    void mouse(int32_t type, size_t regionIndex, int32_t x, int32_t y)
    {
        VisEvent event;
        event.type = type;
        event.region = regions[regionIndex];
        event.x = x;
        event.y = y;
        event.button = type == VisEvent::MouseMove ? 0 : 1;
        events.push_back(event);
    }
    // The texts drawn at a place, oldest first.
    std::vector<std::string> textsAt(int32_t x, int32_t y) const
    {
        std::vector<std::string> found;
        for (const DrawnText& text : texts)
            if (text.x == x && text.y == y)
                found.push_back(text.text);
        return found;
    }

    std::vector<uint32_t> pixels;
    std::vector<Region*> regions;
    std::vector<DrawnText> texts;
    std::vector<Rectangle> dirty;
    std::vector<std::string> loaded;
    std::deque<VisEvent> events;
    bool opened = false;
    bool hasBackground = false;
    int polls = 0;
};

inline Visualisation* makeFakeWindow(const char*, const char*)
{
    return new FakeWindow;
}

} // namespace display_test

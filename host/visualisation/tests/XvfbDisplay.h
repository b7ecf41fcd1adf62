// A private X server for window tests: Xvfb on a display number it picks
// itself, with the X tools that look at it and click in it (ImageMagick's
// import for screenshots, xdotool for the mouse and keyboard).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kq_test {

struct Screenshot
{
    int width = 0;
    int height = 0;
    // Red, green, blue per pixel, row after row.
    std::vector<uint8_t> rgb;

    struct Pixel
    {
        uint8_t r, g, b;
        bool operator==(const Pixel& other) const { return r == other.r && g == other.g && b == other.b; }
        bool operator!=(const Pixel& other) const { return !(*this == other); }
    };
    // Black outside the picture.
    Pixel at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return {0, 0, 0};
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

class XvfbDisplay
{
public:
    // Starts the server and points DISPLAY at it.
    XvfbDisplay();
    // Stops the server and restores DISPLAY.
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool running() const { return pid > 0; }
    const std::string& name() const { return display; }

    // The id of the window with exactly this title, or empty when there is none.
    std::string findWindow(const std::string& title) const;
    // A screenshot of the window, also kept as a PNG file under the name.
    Screenshot capture(const std::string& windowId, const std::string& artifact) const;
    // Runs xdotool with the arguments; true when it succeeded.
    bool xdotool(const std::string& arguments) const;

private:
    int pid = -1;
    std::string display;
    std::string previousDisplay;
    bool hadDisplay = false;
};

// The directory where window tests keep their screenshots.
std::string artifactDirectory();

} // namespace kq_test

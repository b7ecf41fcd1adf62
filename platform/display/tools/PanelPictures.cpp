// Draws the pictures the front-panel window loads: the board picture
// "TKB2_panel.bmp", the push button in its two states and the LED lamp on
// and off, as 24-bit BMP files in the directory given on the command line.
// The board picture leaves the places the window draws itself (widgets,
// console, VGA pixels, LCD) dark and frames them.
#include "host/visualisation/VisFontGlyphs.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Colour
{
    uint8_t r, g, b;
};

const Colour kBoard = {16, 92, 58};
const Colour kBoardEdge = {10, 64, 40};
const Colour kTrace = {30, 118, 76};
const Colour kSilk = {236, 236, 226};
const Colour kGold = {212, 170, 72};
const Colour kChip = {32, 32, 36};
const Colour kChipMark = {150, 150, 156};
const Colour kBlack = {0, 0, 0};
const Colour kBezel = {52, 52, 58};
const Colour kMetal = {176, 180, 186};

class Canvas
{
public:
    Canvas(int width, int height, Colour fill) : width(width), height(height), pixels(width * height, fill) {}

    void set(int x, int y, Colour colour)
    {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[y * width + x] = colour;
    }

    void fill(int x, int y, int w, int h, Colour colour)
    {
        for (int row = y; row < y + h; ++row)
            for (int column = x; column < x + w; ++column)
                set(column, row, colour);
    }

    void frame(int x, int y, int w, int h, int thickness, Colour colour)
    {
        fill(x, y, w, thickness, colour);
        fill(x, y + h - thickness, w, thickness, colour);
        fill(x, y, thickness, h, colour);
        fill(x + w - thickness, y, thickness, h, colour);
    }

    // A filled disc, or a ring when inner is above 0.
    void disc(double cx, double cy, double outer, double inner, Colour colour)
    {
        for (int y = static_cast<int>(cy - outer) - 1; y <= cy + outer + 1; ++y) {
            for (int x = static_cast<int>(cx - outer) - 1; x <= cx + outer + 1; ++x) {
                const double distance = std::hypot(x - cx, y - cy);
                if (distance <= outer && distance >= inner)
                    set(x, y, colour);
            }
        }
    }

    // Text in the window's own font, each font pixel scale × scale.
    void text(int x, int y, const std::string& line, int scale, Colour colour)
    {
        for (char character : line) {
            const int code = static_cast<unsigned char>(character);
            if (code >= kVisFontFirst && code < kVisFontFirst + kVisFontGlyphs) {
                const uint8_t* rows = visFontGlyphs[code - kVisFontFirst];
                for (int row = 0; row < kVisFontCellHeight; ++row)
                    for (int column = 0; column < kVisFontCellWidth; ++column)
                        if (rows[row] & (0x40 >> column))
                            fill(x + column * scale, y + row * scale, scale, scale, colour);
            }
            x += kVisFontAdvance * scale;
        }
    }

    static int textWidth(const std::string& line, int scale)
    {
        return static_cast<int>(line.size()) * kVisFontAdvance * scale;
    }

    // A chip package with pins along two or four sides.
    void chip(int x, int y, int w, int h, const std::string& label, bool pinsAllAround)
    {
        for (int pin = x + 4; pin + 2 < x + w - 2; pin += 5) {
            fill(pin, y - 4, 2, 4, kMetal);
            fill(pin, y + h, 2, 4, kMetal);
        }
        if (pinsAllAround) {
            for (int pin = y + 4; pin + 2 < y + h - 2; pin += 5) {
                fill(x - 4, pin, 4, 2, kMetal);
                fill(x + w, pin, 4, 2, kMetal);
            }
        }
        fill(x, y, w, h, kChip);
        disc(x + 5, y + 5, 2, 0, kChipMark);
        text(x + (w - textWidth(label, 1)) / 2, y + (h - kVisFontCellHeight) / 2, label, 1, kChipMark);
    }

    // A pin header: two rows of gold pads.
    void header(int x, int y, int pins)
    {
        fill(x - 2, y - 2, pins * 8 + 2, 18, kChip);
        for (int pin = 0; pin < pins; ++pin) {
            fill(x + pin * 8, y, 6, 6, kGold);
            fill(x + pin * 8, y + 8, 6, 6, kGold);
        }
    }

    bool save(const std::string& path) const
    {
        const int rowBytes = (width * 3 + 3) & ~3;
        const uint32_t dataBytes = static_cast<uint32_t>(rowBytes * height);
        std::vector<uint8_t> file(54 + dataBytes, 0);
        auto put16 = [&file](size_t at, uint32_t value) {
            file[at] = value & 0xFF;
            file[at + 1] = (value >> 8) & 0xFF;
        };
        auto put32 = [&file](size_t at, uint32_t value) {
            for (int i = 0; i < 4; ++i)
                file[at + i] = (value >> (8 * i)) & 0xFF;
        };
        file[0] = 'B';
        file[1] = 'M';
        put32(2, static_cast<uint32_t>(file.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, static_cast<uint32_t>(width));
        put32(22, static_cast<uint32_t>(height));
        put16(26, 1);
        put16(28, 24);
        put32(34, dataBytes);
        put32(38, 2835);
        put32(42, 2835);
        // Rows bottom-up, pixels blue, green, red.
        for (int row = 0; row < height; ++row) {
            uint8_t* out = &file[54 + static_cast<size_t>(height - 1 - row) * rowBytes];
            for (int column = 0; column < width; ++column) {
                const Colour& pixel = pixels[row * width + column];
                *out++ = pixel.b;
                *out++ = pixel.g;
                *out++ = pixel.r;
            }
        }
        FILE* stream = std::fopen(path.c_str(), "wb");
        if (!stream)
            return false;
        const bool written = std::fwrite(file.data(), 1, file.size(), stream) == file.size();
        return std::fclose(stream) == 0 && written;
    }

private:
    int width;
    int height;
    std::vector<Colour> pixels;
};

Canvas drawPanel()
{
    Canvas panel(640, 782, kBoard);
    panel.frame(0, 0, 640, 782, 4, kBoardEdge);
    for (int corner = 0; corner < 4; ++corner) {
        const double cx = corner % 2 ? 622 : 18;
        const double cy = corner / 2 ? 764 : 18;
        panel.disc(cx, cy, 9, 5, kGold);
        panel.disc(cx, cy, 5, 0, kBoardEdge);
    }
    // Copper traces running under the parts.
    for (int trace = 0; trace < 6; ++trace) {
        panel.fill(30 + trace * 6, 372, 2, 150, kTrace);
        panel.fill(604 - trace * 6, 372, 2, 150, kTrace);
        panel.fill(20, 530 + trace * 40, 120, 2, kTrace);
        panel.fill(500, 530 + trace * 40, 120, 2, kTrace);
    }

    // The control strip: buttons, LEDs, switches and counters.
    panel.fill(40, 20, 560, 45, kBlack);
    panel.frame(36, 16, 568, 53, 2, kSilk);
    panel.text(42, 5, "USER I/O", 1, kSilk);

    // The VGA console.
    panel.fill(50, 80, 540, 280, kBlack);
    panel.frame(44, 74, 552, 292, 3, kBezel);
    panel.text(542, 367, "VGA", 1, kSilk);

    // The VGA pixel area the frame memory draws into.
    panel.fill(64, 384, 512, 128, kBlack);
    panel.frame(60, 380, 520, 136, 2, kBezel);

    // The colour LCD with its touch panel.
    panel.fill(150, 516, 340, 266, kBezel);
    panel.fill(160, 522, 320, 260, kBlack);
    panel.text(162, 505, "CLCD 320x240 TOUCH", 1, kSilk);

    // Parts around the LCD.
    panel.chip(30, 560, 90, 70, "FPGA", true);
    panel.chip(40, 672, 70, 50, "GX9", true);
    panel.chip(520, 560, 80, 40, "PSRAM", false);
    panel.chip(520, 626, 80, 40, "SSRAM", false);
    panel.header(516, 700, 11);
    panel.text(516, 722, "DEBUG", 1, kSilk);
    // Ethernet jack and USB sockets on the lower edge.
    panel.fill(20, 742, 60, 36, kMetal);
    panel.fill(28, 748, 44, 24, kChip);
    panel.text(26, 733, "ETH", 1, kSilk);
    panel.fill(96, 752, 40, 26, kMetal);
    panel.text(98, 743, "USB", 1, kSilk);

    // The board's name in the strip under the console, and large beside
    // the LCD.
    const std::string name = "QXT TKB2 Gardix GX9 HJV";
    panel.text(320 - Canvas::textWidth(name, 1) / 2, 367, name, 1, kSilk);
    panel.text(536, 528, "TKB2", 2, kSilk);
    return panel;
}

Canvas drawButton(bool pushed)
{
    Canvas button(15, 15, kBezel);
    button.frame(0, 0, 15, 15, 1, pushed ? kChip : kMetal);
    button.disc(7, 7, 5, 0, pushed ? Colour{110, 20, 20} : Colour{200, 40, 40});
    if (!pushed)
        button.disc(5.5, 5.5, 1.5, 0, Colour{240, 160, 160});
    return button;
}

Canvas drawLed(bool on)
{
    Canvas led(20, 20, kBlack);
    if (on) {
        led.disc(7, 9, 7, 0, Colour{0, 90, 0});
        led.disc(7, 9, 5, 0, Colour{40, 230, 40});
        led.disc(5.5, 7.5, 1.5, 0, Colour{200, 255, 200});
    } else {
        led.disc(7, 9, 5, 0, Colour{20, 60, 20});
        led.disc(7, 9, 5, 4, Colour{60, 80, 60});
    }
    return led;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 1;
    }
    const std::string directory = std::string(argv[1]) + "/";
    const struct
    {
        const char* file;
        Canvas picture;
    } pictures[] = {
        {"TKB2_panel.bmp", drawPanel()},
        {"button0.bmp", drawButton(false)},
        {"button0_pushed.bmp", drawButton(true)},
        {"led_on.bmp", drawLed(true)},
        {"led_off.bmp", drawLed(false)},
    };
    for (const auto& picture : pictures) {
        if (!picture.picture.save(directory + picture.file)) {
            std::fprintf(stderr, "cannot write %s%s\n", directory.c_str(), picture.file);
            return 1;
        }
    }
    return 0;
}

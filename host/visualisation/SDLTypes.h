// The parts of SDL2's binary interface that the window uses, declared here
// because the library is opened at run time and its headers need not be
// installed to build the program. Layouts and values are SDL2's (2.0.4 on).
#pragma once

#include <cstdint>

namespace sdl {

struct Window;
struct Renderer;
struct Texture;
struct RWops;
struct SysWMinfo;
struct AudioSpec;

struct Rect
{
    int x, y, w, h;
};

struct Color
{
    uint8_t r, g, b, a;
};

struct Palette
{
    int ncolors;
    Color* colors;
    uint32_t version;
    int refcount;
};

struct PixelFormat
{
    uint32_t format;
    Palette* palette;
    uint8_t BitsPerPixel;
    uint8_t BytesPerPixel;
    uint8_t padding[2];
    uint32_t Rmask, Gmask, Bmask, Amask;
    uint8_t Rloss, Gloss, Bloss, Aloss;
    uint8_t Rshift, Gshift, Bshift, Ashift;
    int refcount;
    PixelFormat* next;
};

struct Surface
{
    uint32_t flags;
    PixelFormat* format;
    int w, h;
    int pitch;
    void* pixels;
    void* userdata;
    int locked;
    void* list_blitmap;
    Rect clip_rect;
    void* map;
    int refcount;
};

struct CommonEvent
{
    uint32_t type;
    uint32_t timestamp;
};

struct WindowEvent
{
    uint32_t type;
    uint32_t timestamp;
    uint32_t windowID;
    uint8_t event;
    uint8_t padding1, padding2, padding3;
    int32_t data1;
    int32_t data2;
};

struct Keysym
{
    int32_t scancode;
    int32_t sym;
    uint16_t mod;
    uint32_t unused;
};

struct KeyboardEvent
{
    uint32_t type;
    uint32_t timestamp;
    uint32_t windowID;
    uint8_t state;
    uint8_t repeat;
    uint8_t padding2, padding3;
    Keysym keysym;
};

struct MouseMotionEvent
{
    uint32_t type;
    uint32_t timestamp;
    uint32_t windowID;
    uint32_t which;
    uint32_t state;
    int32_t x, y;
    int32_t xrel, yrel;
};

struct MouseButtonEvent
{
    uint32_t type;
    uint32_t timestamp;
    uint32_t windowID;
    uint32_t which;
    uint8_t button;
    uint8_t state;
    uint8_t clicks;
    uint8_t padding1;
    int32_t x, y;
};

union Event
{
    uint32_t type;
    CommonEvent common;
    WindowEvent window;
    KeyboardEvent key;
    MouseMotionEvent motion;
    MouseButtonEvent button;
    uint8_t padding[56];
};
static_assert(sizeof(Event) == 56, "SDL_Event is 56 bytes");

constexpr uint32_t INIT_VIDEO = 0x20;
constexpr int WINDOWPOS_UNDEFINED = 0x1FFF0000;
constexpr uint32_t WINDOW_SHOWN = 0x4;
constexpr uint32_t WINDOW_HIDDEN = 0x8;
constexpr uint32_t WINDOW_INPUT_FOCUS = 0x200;
constexpr uint32_t WINDOW_MOUSE_FOCUS = 0x400;
constexpr uint32_t RENDERER_SOFTWARE = 0x1;
constexpr int TEXTUREACCESS_STREAMING = 1;

constexpr uint32_t QUIT = 0x100;
constexpr uint32_t WINDOWEVENT = 0x200;
constexpr uint32_t KEYDOWN = 0x300;
constexpr uint32_t KEYUP = 0x301;
constexpr uint32_t MOUSEMOTION = 0x400;
constexpr uint32_t MOUSEBUTTONDOWN = 0x401;
constexpr uint32_t MOUSEBUTTONUP = 0x402;
constexpr uint32_t POLLSENTINEL = 0x7F00;
constexpr uint32_t FIRSTEVENT = 0;
constexpr uint32_t LASTEVENT = 0xFFFF;
constexpr int PEEKEVENT = 1;

constexpr uint8_t WINDOWEVENT_EXPOSED = 3;
constexpr uint8_t WINDOWEVENT_CLOSE = 14;

} // namespace sdl

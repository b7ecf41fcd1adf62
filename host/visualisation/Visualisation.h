// The window the display components draw into, as they see it: images,
// drawable render regions, clickable push-button regions and an event poll.
// SDLVisualisation implements it on the host's SDL2; a window that cannot be
// shown answers isAvailable() false and does nothing, so a simulation runs
// the same with or without one.
#pragma once

#include <cstdint>

class Visualisation;
class VisRenderRegion;

// The part of one image that all its handles share.
struct VisSurfaceHolder
{
    // Null once the visualisation that made the surface is gone.
    Visualisation* owner;
    int32_t refCount;
    // Null for an empty image.
    void* surface;
};

// A handle on a rectangle of an image; copies share the image, and the last
// handle to go frees it.
class VisBitmap
{
public:
    VisBitmap() = default;
    VisBitmap(VisSurfaceHolder* holder, int32_t x, int32_t y, int32_t width, int32_t height)
        : holder(holder), x(x), y(y), width(width), height(height)
    {
        if (holder)
            ++holder->refCount;
    }
    VisBitmap(const VisBitmap& other) : VisBitmap(other.holder, other.x, other.y, other.width, other.height) {}
    VisBitmap& operator=(const VisBitmap& other)
    {
        if (this != &other) {
            VisBitmap copy(other);
            release();
            holder = copy.holder;
            copy.holder = nullptr;
            x = copy.x;
            y = copy.y;
            width = copy.width;
            height = copy.height;
        }
        return *this;
    }
    ~VisBitmap() { release(); }

    void* surface() const { return holder ? holder->surface : nullptr; }
    bool empty() const { return surface() == nullptr; }

    VisSurfaceHolder* holder = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

private:
    inline void release();
};

// A locked view of the window's pixels under one render region.
struct VisFrameBuffer
{
    uint8_t* pixels = nullptr;
    uint32_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t redBits = 0;
    int32_t greenBits = 0;
    int32_t blueBits = 0;
    uint32_t redShift = 0;
    uint32_t greenShift = 0;
    uint32_t blueShift = 0;
    uint32_t bytesPerPixel = 0;
    // The window was made or redrawn since the region was last locked.
    bool redrawAll = false;
};

struct VisEvent
{
    enum Type : int32_t
    {
        None = 0,
        KeyDown = 1,
        KeyUp = 2,
        MouseDown = 3,
        MouseUp = 4,
        MouseMove = 5,
        Quit = 6
    };

    int32_t type = None;
    // The key code, or the id of the push button that made the key event.
    int32_t code = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    // Relative to the region, inside it.
    int32_t x = 0;
    int32_t y = 0;
    // 1 left, 2 middle, 3 right; 0 for motion.
    int32_t button = 0;
    VisRenderRegion* region = nullptr;
};

class VisRegion
{
public:
    virtual ~VisRegion() {}
    virtual void setVisible(bool visible) = 0;
    // In window coordinates.
    virtual void setGeometry(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
};

class VisPushButtonRegion : public VisRegion
{
public:
    // The images of the three states: 0 normal, 2 pressed, 1 mouse over it.
    virtual void setNormalImage(const VisBitmap* image) = 0;
    virtual void setPressedImage(const VisBitmap* image) = 0;
    virtual void setHoverImage(const VisBitmap* image) = 0;
    // The code that the button's key events carry.
    virtual void setId(int32_t id) = 0;
};

// Coordinates are the region's own unless said otherwise; colours are window
// pixel values from mapColour.
class VisRenderRegion : public VisRegion
{
public:
    // Null when the window cannot be locked or the region lies outside it.
    virtual VisFrameBuffer* lock() = 0;
    virtual void unlock() = 0;
    virtual void markDirty(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Answers the x after the last character, in window coordinates.
    virtual int32_t drawText(uint32_t foreground, uint32_t background, const char* text, int32_t x, int32_t y) = 0;
    virtual int32_t textWidth(const char* text) = 0;
    virtual void drawImage(const VisBitmap* image, int32_t x, int32_t y) = 0;
    virtual uint32_t mapColour(uint8_t red, uint8_t green, uint8_t blue) = 0;
    // Not marked dirty.
    virtual void fillRect(uint32_t colour, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
};

class Visualisation
{
public:
    virtual ~Visualisation() {}

    virtual void openWindow(int32_t width, int32_t height, int32_t bitsPerPixel) = 0;
    // Pixels in the window's format, row after row; the caller releases the
    // image with releaseImage.
    virtual VisBitmap* createImage(uint32_t width, uint32_t height, const uint32_t* pixels) = 0;
    virtual VisBitmap* loadImage(const char* fileName) = 0;
    // loadImage, and the colour becomes transparent; null for an empty image.
    virtual VisBitmap* loadKeyedImage(const char* fileName, uint8_t red, uint8_t green, uint8_t blue) = 0;
    virtual VisBitmap* subImage(const VisBitmap* image, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void releaseImage(VisBitmap* image) = 0;
    virtual void setBackground(const VisBitmap* image, int32_t x, int32_t y) = 0;
    // Regions belong to the caller.
    virtual VisRenderRegion* createRenderRegion() = 0;
    virtual VisPushButtonRegion* createPushButtonRegion() = 0;
    // Shows what was drawn, then takes at most one input event; false when
    // there was none.
    virtual bool pollEvent(VisEvent* event) = 0;
    // True when the region is a push-button region.
    virtual bool captureMouse(VisRegion* region) = 0;
    virtual void releaseMouse() = 0;
    virtual bool quitRequested() = 0;
    virtual bool isAvailable() = 0;

    // The last handle of an image made by this visualisation went away.
    virtual void freeSurface(VisSurfaceHolder* holder) = 0;
};

inline void VisBitmap::release()
{
    if (!holder || --holder->refCount > 0)
        return;
    if (holder->owner)
        holder->owner->freeSurface(holder);
    delete holder;
    holder = nullptr;
}

// The host's window, when the program has one: host/visualisation installs
// its maker at start-up. The title template's first "%cpu%" becomes the CPU
// name.
typedef Visualisation* (*VisualisationMaker)(const char* cpuName, const char* titleTemplate);

void setVisualisationMaker(VisualisationMaker maker);
// Null when the program has no window system.
Visualisation* createVisualisation(const char* cpuName, const char* titleTemplate);

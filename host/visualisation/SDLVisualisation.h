// The window on SDL2. Everything is drawn into the window surface in main
// memory; the changed area is collected in one dirty rectangle and shown only
// when the owner polls for input, so that single pixels can be drawn at
// simulation speed while the screen follows at the polling rate. Mouse events
// go to the regions; push-button regions turn clicks into key events that
// carry the button's id. All of it runs on one thread (the simulation thread).
#pragma once

#include "host/visualisation/SDLLibrary.h"
#include "host/visualisation/Visualisation.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class SDLVisualisation;

// What both kinds of region have: a place in the window and the window,
// which is null once the visualisation is gone (every operation then does
// nothing).
template <class Interface>
class SDLRegion : public Interface
{
public:
    void setVisible(bool newVisible) override;
    void setGeometry(int32_t newX, int32_t newY, int32_t newWidth, int32_t newHeight) override;
    bool contains(int32_t px, int32_t py) const { return x <= px && px < x + width && y <= py && py < y + height; }

protected:
    explicit SDLRegion(SDLVisualisation* owner) : owner(owner) {}

    friend class SDLVisualisation;

    SDLVisualisation* owner;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool visible = false;
};

class SDLRenderRegion : public SDLRegion<VisRenderRegion>
{
public:
    explicit SDLRenderRegion(SDLVisualisation* owner);
    ~SDLRenderRegion() override;

    VisFrameBuffer* lock() override;
    void unlock() override;
    void markDirty(int32_t x, int32_t y, int32_t width, int32_t height) override;
    int32_t drawText(uint32_t foreground, uint32_t background, const char* text, int32_t x, int32_t y) override;
    int32_t textWidth(const char* text) override;
    void drawImage(const VisBitmap* image, int32_t x, int32_t y) override;
    uint32_t mapColour(uint8_t red, uint8_t green, uint8_t blue) override;
    void fillRect(uint32_t colour, int32_t x, int32_t y, int32_t width, int32_t height) override;

private:
    friend class SDLVisualisation;

    bool redrawAllPending = false;
    bool locked = false;
    VisFrameBuffer frameBuffer;
};

class SDLPushButtonRegion : public SDLRegion<VisPushButtonRegion>
{
public:
    explicit SDLPushButtonRegion(SDLVisualisation* owner);
    ~SDLPushButtonRegion() override;

    void setNormalImage(const VisBitmap* image) override { setImage(0, image); }
    void setPressedImage(const VisBitmap* image) override { setImage(2, image); }
    void setHoverImage(const VisBitmap* image) override { setImage(1, image); }
    void setId(int32_t newId) override { id = newId; }

    int32_t getId() const { return id; }
    int32_t getState() const { return state; }
    // 0 normal, 1 hover, 2 pressed; redraws on a change.
    void setState(int32_t newState);

private:
    friend class SDLVisualisation;

    void setImage(int32_t forState, const VisBitmap* image);
    void redraw();

    int32_t id = 0;
    // By state: normal, hover, pressed.
    std::unique_ptr<VisBitmap> images[3];
    int32_t state = 0;
};

class SDLVisualisation : public Visualisation
{
public:
    // SDL key codes by SDL scan code; 0 for keys without a code.
    static int32_t scanCodeMap[512];

    explicit SDLVisualisation(const std::string& title,
                              const std::vector<std::string>& libraryNames = SDLLibrary::defaultNames());
    ~SDLVisualisation() override;

    void openWindow(int32_t width, int32_t height, int32_t bitsPerPixel) override;
    VisBitmap* createImage(uint32_t width, uint32_t height, const uint32_t* pixels) override;
    VisBitmap* loadImage(const char* fileName) override;
    VisBitmap* loadKeyedImage(const char* fileName, uint8_t red, uint8_t green, uint8_t blue) override;
    VisBitmap* subImage(const VisBitmap* image, int32_t x, int32_t y, int32_t width, int32_t height) override;
    void releaseImage(VisBitmap* image) override;
    void setBackground(const VisBitmap* image, int32_t x, int32_t y) override;
    VisRenderRegion* createRenderRegion() override;
    VisPushButtonRegion* createPushButtonRegion() override;
    bool pollEvent(VisEvent* event) override;
    bool captureMouse(VisRegion* region) override;
    void releaseMouse() override;
    bool quitRequested() override { return quitFlag; }
    bool isAvailable() override { return available; }
    void freeSurface(VisSurfaceHolder* holder) override;

private:
    friend class SDLRenderRegion;
    friend class SDLPushButtonRegion;
    template <class Interface>
    friend class SDLRegion;

    // A font for one pair of colours: the glyph cells drawn in them.
    struct VisFont
    {
        sdl::Surface* surface = nullptr;
        uint16_t advance = 6;
        uint16_t lineHeight = 10;
        uint16_t cellWidth = 7;
        uint16_t cellHeight = 8;
    };
    typedef std::tuple<uint32_t, uint32_t, bool> FontKey;

    // The name of the driver SDL started when it draws nowhere, else null.
    const char* invisibleDriver() const;
    bool createWindow(const char* windowTitle, int32_t windowWidth, int32_t windowHeight, bool shown);
    void destroyWindow();
    void applyWindowSettings();
    void present();
    void addDirty(int32_t x, int32_t y, int32_t width, int32_t height);
    void redrawBackground(int32_t x, int32_t y, int32_t width, int32_t height);
    void blit(const VisBitmap& image, int32_t x, int32_t y);
    VisBitmap* wrapSurface(sdl::Surface* surface);
    sdl::Surface* readBMP(const std::string& path);
    const VisFont* fontFor(uint32_t foreground, uint32_t background);
    int32_t drawText(uint32_t foreground, uint32_t background, const char* text, int32_t x, int32_t y);
    int32_t textWidth(const char* text) const;
    uint32_t mapColour(uint8_t red, uint8_t green, uint8_t blue);
    void fillRect(uint32_t colour, int32_t x, int32_t y, int32_t width, int32_t height);
    // Locks the window surface and describes all of it; null when it can't.
    VisFrameBuffer* lockSurface();
    void unlockSurface();
    void forget(SDLRenderRegion* region);
    void forget(SDLPushButtonRegion* button);
    // Whether the event at the head of the queue is this window's to take.
    bool isForThisWindow(const sdl::Event& event);
    void routeMouse(VisEvent& event, int32_t px, int32_t py, bool buttonDown, bool buttonUp, bool motion);
    static void rebuildScanCodeMap();

    std::unique_ptr<SDLLibrary> sdl;
    std::vector<SDLRenderRegion*> renderRegions;
    std::vector<SDLPushButtonRegion*> pushButtons;
    std::unique_ptr<VisBitmap> background;
    int32_t backgroundX = 0;
    int32_t backgroundY = 0;

    // The region that holds the mouse and whether it is a push button.
    SDLRenderRegion* capturedRender = nullptr;
    SDLPushButtonRegion* capturedButton = nullptr;
    // The region of the last press, until the release.
    SDLRenderRegion* pressedRender = nullptr;
    SDLPushButtonRegion* pressedButton = nullptr;
    SDLPushButtonRegion* hoveredButton = nullptr;

    bool available = false;
    bool quitFlag = false;
    bool dirty = true;
    bool creationPending = true;
    uint32_t dirtyX0 = 0;
    uint32_t dirtyY0 = 0;
    uint32_t dirtyX1 = 640;
    uint32_t dirtyY1 = 20;
    uint32_t windowWidth = 640;
    uint32_t windowHeight = 20;
    uint32_t colourDepth = 32;

    // Present only while the window system is available.
    std::unique_ptr<std::map<FontKey, VisFont>> fonts;

    sdl::Window* window = nullptr;
    sdl::Renderer* renderer = nullptr;
    sdl::Texture* texture = nullptr;
    sdl::Surface* windowSurface = nullptr;
    bool surfaceLocked = false;
    VisFrameBuffer frameBuffer;
    std::string title;
    // The images made here that still have handles.
    std::set<VisSurfaceHolder*> liveImages;
};

// The window titled by the template with its first "%cpu%" replaced by the
// CPU name.
Visualisation* createSDLVisualisation(const char* cpuName, const char* titleTemplate);

#include "host/visualisation/SDLVisualisation.h"

#include "host/visualisation/VisFontGlyphs.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

int32_t SDLVisualisation::scanCodeMap[512];

namespace {

// The SDL scan code of each key code from 1 up.
const int32_t kScanCodesByKeyCode[] = {
    41,                                                  // Escape
    58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69,      // F1 to F12
    154, 71, 72,                                         // SysReq, Scroll Lock, Pause
    104, 105, 106,                                       // F13 to F15
    53,                                                  // grave
    30, 31, 32, 33, 34, 35, 36, 37, 38, 39,              // 1 to 9, 0
    45, 46, 42, 43,                                      // minus, equals, Backspace, Tab
    20, 26, 8, 21, 23, 28, 24, 12, 18, 19,               // Q W E R T Y U I O P
    47, 48, 49, 224,                                     // brackets, backslash, left Ctrl
    4, 22, 7, 9, 10, 11, 13, 14, 15,                     // A S D F G H J K L
    51, 52, 40, 225,                                     // semicolon, apostrophe, Return, left Shift
    29, 27, 6, 25, 5, 17, 16,                            // Z X C V B N M
    54, 55, 56, 229,                                     // comma, period, slash, right Shift
    57, 226, 44, 230, 228,                               // Caps Lock, left Alt, Space, right Alt, right Ctrl
    73, 74, 75, 76, 77, 78,                              // Insert, Home, Page Up, Delete, End, Page Down
    82, 80, 81, 79,                                      // Up, Left, Down, Right
    83, 84, 85, 50,                                      // Num Lock, keypad / and *, non-US hash
    95, 96, 97, 86,                                      // keypad 7 8 9 -
    92, 93, 94, 87,                                      // keypad 4 5 6 +
    89, 90, 91, 88,                                      // keypad 1 2 3 Enter
    98, 99, 118,                                         // keypad 0 and period, Menu
};
static_assert(sizeof kScanCodesByKeyCode / sizeof kScanCodesByKeyCode[0] == 106, "106 keys have a code");

int32_t clampTo(int32_t value, int32_t low, int32_t high)
{
    return std::max(low, std::min(value, high));
}

// SDL must not take over the console's interrupt and termination signals: it
// does so only where it finds the default handling, so for the time it starts
// up those signals get a handler that does nothing.
class SignalGuard
{
public:
    SignalGuard()
    {
        for (int i = 0; i < 2; ++i) {
            struct sigaction ignore = {};
            ignore.sa_handler = &doNothing;
            sigemptyset(&ignore.sa_mask);
            struct sigaction previous = {};
            sigaction(kSignals[i], &ignore, &previous);
            wasDefault[i] = previous.sa_handler == SIG_DFL && !(previous.sa_flags & SA_SIGINFO);
            if (!wasDefault[i])
                sigaction(kSignals[i], &previous, nullptr);
        }
    }
    ~SignalGuard()
    {
        for (int i = 0; i < 2; ++i) {
            if (!wasDefault[i])
                continue;
            struct sigaction standard = {};
            standard.sa_handler = SIG_DFL;
            sigemptyset(&standard.sa_mask);
            sigaction(kSignals[i], &standard, nullptr);
        }
    }

private:
    static void doNothing(int) {}
    static constexpr int kSignals[2] = {SIGINT, SIGTERM};
    bool wasDefault[2] = {false, false};
};

// Runs the call with standard error gathered, then passes on every line but
// those of libwayland's "XDG_RUNTIME_DIR is invalid": SDL probes Wayland when
// no X display answers, and without a Wayland session that line is noise.
template <typename Call>
int withoutWaylandProbeNoise(Call call)
{
    std::fflush(stderr);
    FILE* gathered = std::tmpfile();
    const int saved = gathered ? dup(STDERR_FILENO) : -1;
    if (saved < 0 || dup2(fileno(gathered), STDERR_FILENO) < 0) {
        if (saved >= 0)
            close(saved);
        if (gathered)
            std::fclose(gathered);
        return call();
    }
    const int result = call();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::rewind(gathered);
    char line[1024];
    while (std::fgets(line, sizeof line, gathered))
        if (!std::strstr(line, "XDG_RUNTIME_DIR"))
            std::fputs(line, stderr);
    std::fclose(gathered);
    return result;
}

} // namespace

// ---- Regions ----------------------------------------------------------------

template <class Interface>
void SDLRegion<Interface>::setVisible(bool newVisible)
{
    visible = newVisible;
    if (owner)
        owner->applyWindowSettings();
}

template <class Interface>
void SDLRegion<Interface>::setGeometry(int32_t newX, int32_t newY, int32_t newWidth, int32_t newHeight)
{
    x = newX;
    y = newY;
    width = newWidth;
    height = newHeight;
    if (owner)
        owner->applyWindowSettings();
}

template class SDLRegion<VisRenderRegion>;
template class SDLRegion<VisPushButtonRegion>;

SDLRenderRegion::SDLRenderRegion(SDLVisualisation* owner) : SDLRegion(owner)
{
    owner->renderRegions.push_back(this);
}

SDLRenderRegion::~SDLRenderRegion()
{
    if (owner)
        owner->forget(this);
}

VisFrameBuffer* SDLRenderRegion::lock()
{
    if (!owner)
        return nullptr;
    owner->applyWindowSettings();
    VisFrameBuffer* whole = owner->lockSurface();
    if (!whole)
        return nullptr;
    const int32_t windowWidth = static_cast<int32_t>(owner->windowWidth);
    const int32_t windowHeight = static_cast<int32_t>(owner->windowHeight);
    if (x + width >= 0 && y + height >= 0 && 0 <= x && x <= windowWidth && 0 <= y && y <= windowHeight) {
        frameBuffer = *whole;
        frameBuffer.pixels = whole->pixels + x * whole->bytesPerPixel + y * whole->pitch;
        frameBuffer.width = static_cast<uint32_t>(x + width > windowWidth ? windowWidth - x : width);
        frameBuffer.height = static_cast<uint32_t>(y + height > windowHeight ? windowHeight - y : height);
        frameBuffer.redrawAll = redrawAllPending;
        redrawAllPending = false;
        locked = true;
        return &frameBuffer;
    }
    frameBuffer.width = 0;
    frameBuffer.height = 0;
    frameBuffer.redrawAll = false;
    locked = false;
    owner->unlockSurface();
    return nullptr;
}

void SDLRenderRegion::unlock()
{
    if (owner && locked)
        owner->unlockSurface();
    locked = false;
}

void SDLRenderRegion::markDirty(int32_t dirtyX, int32_t dirtyY, int32_t dirtyWidth, int32_t dirtyHeight)
{
    if (!owner)
        return;
    int32_t left = std::max(dirtyX, 0);
    int32_t top = std::max(dirtyY, 0);
    int32_t right = std::min(dirtyX + dirtyWidth, width);
    int32_t bottom = std::min(dirtyY + dirtyHeight, height);
    if (right <= left || bottom <= top)
        return;
    owner->addDirty(x + left, y + top, right - left, bottom - top);
}

int32_t SDLRenderRegion::drawText(uint32_t foreground, uint32_t background, const char* text, int32_t textX,
                                  int32_t textY)
{
    if (!owner)
        return x + textX;
    return owner->drawText(foreground, background, text, x + textX, y + textY);
}

int32_t SDLRenderRegion::textWidth(const char* text)
{
    return owner ? owner->textWidth(text) : 0;
}

void SDLRenderRegion::drawImage(const VisBitmap* image, int32_t imageX, int32_t imageY)
{
    if (!owner || !image || imageX > width || imageY > height)
        return;
    VisBitmap clipped(*image);
    clipped.width = std::min(clipped.width, width - imageX);
    clipped.height = std::min(clipped.height, height - imageY);
    owner->blit(clipped, x + imageX, y + imageY);
    markDirty(imageX, imageY, clipped.width, clipped.height);
}

uint32_t SDLRenderRegion::mapColour(uint8_t red, uint8_t green, uint8_t blue)
{
    return owner ? owner->mapColour(red, green, blue) : 0;
}

void SDLRenderRegion::fillRect(uint32_t colour, int32_t fillX, int32_t fillY, int32_t fillWidth, int32_t fillHeight)
{
    if (owner)
        owner->fillRect(colour, x + fillX, y + fillY, fillWidth, fillHeight);
}

// ---- Push-button regions ---------------------------------------------------

SDLPushButtonRegion::SDLPushButtonRegion(SDLVisualisation* owner) : SDLRegion(owner)
{
    owner->pushButtons.push_back(this);
}

SDLPushButtonRegion::~SDLPushButtonRegion()
{
    if (owner)
        owner->forget(this);
}

void SDLPushButtonRegion::setImage(int32_t forState, const VisBitmap* image)
{
    images[forState].reset(image ? new VisBitmap(*image) : nullptr);
    if (visible && forState == state)
        redraw();
}

void SDLPushButtonRegion::setState(int32_t newState)
{
    if (newState == state)
        return;
    state = newState;
    redraw();
}

void SDLPushButtonRegion::redraw()
{
    if (!owner)
        return;
    if (const VisBitmap* image = images[state].get()) {
        owner->blit(*image, x, y);
        owner->addDirty(x, y, image->width, image->height);
    } else {
        owner->redrawBackground(x, y, width, height);
    }
}

// ---- The window ------------------------------------------------------------

void SDLVisualisation::rebuildScanCodeMap()
{
    std::fill(std::begin(scanCodeMap), std::end(scanCodeMap), 0);
    int32_t keyCode = 1;
    for (int32_t scanCode : kScanCodesByKeyCode)
        scanCodeMap[scanCode] = keyCode++;
}

SDLVisualisation::SDLVisualisation(const std::string& windowTitle, const std::vector<std::string>& libraryNames)
{
    rebuildScanCodeMap();
    title = windowTitle;
    sdl.reset(new SDLLibrary(libraryNames));
    {
        SignalGuard signals;
        const bool complete = sdl->reportMissingEntryPoints();
        // Without a display the window is unavailable and says nothing.
        if (complete && withoutWaylandProbeNoise([this] { return sdl->SDL_Init(sdl::INIT_VIDEO); }) == 0) {
            if (invisibleDriver()) {
                sdl->SDL_Quit();
            } else {
                available = createWindow(windowTitle.c_str(), 1, 1, false);
                destroyWindow();
            }
        }
    }
    if (available)
        fonts.reset(new std::map<FontKey, VisFont>);
}

SDLVisualisation::~SDLVisualisation()
{
    if (capturedRender || capturedButton)
        releaseMouse();
    background.reset();
    if (fonts) {
        for (auto& entry : *fonts)
            sdl->SDL_FreeSurface(entry.second.surface);
        fonts.reset();
    }
    // Handles that outlive the window keep an empty image.
    for (VisSurfaceHolder* holder : liveImages) {
        if (available && holder->surface)
            sdl->SDL_FreeSurface(static_cast<sdl::Surface*>(holder->surface));
        holder->surface = nullptr;
        holder->owner = nullptr;
    }
    for (SDLRenderRegion* region : renderRegions)
        region->owner = nullptr;
    for (SDLPushButtonRegion* button : pushButtons)
        button->owner = nullptr;
    if (available) {
        destroyWindow();
        sdl->SDL_Quit();
    }
    sdl.reset();
}

const char* SDLVisualisation::invisibleDriver() const
{
    // Without a display SDL starts drivers that draw nowhere.
    const char* driver = sdl->SDL_GetCurrentVideoDriver ? sdl->SDL_GetCurrentVideoDriver() : nullptr;
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return driver;
    return nullptr;
}

bool SDLVisualisation::createWindow(const char* windowTitle, int32_t width, int32_t height, bool shown)
{
    window = sdl->SDL_CreateWindow(windowTitle, sdl::WINDOWPOS_UNDEFINED, sdl::WINDOWPOS_UNDEFINED, width, height,
                                   shown ? sdl::WINDOW_SHOWN | sdl::WINDOW_INPUT_FOCUS : sdl::WINDOW_HIDDEN);
    if (!window) {
        std::fprintf(stderr, "Window could not be created! SDL Error: %s\n", sdl->SDL_GetError());
        return false;
    }
    renderer = sdl->SDL_CreateRenderer(window, -1, sdl::RENDERER_SOFTWARE);
    if (!renderer) {
        std::fprintf(stderr, "Renderer could not be created! SDL Error: %s\n", sdl->SDL_GetError());
        return false;
    }
    texture = sdl->SDL_CreateTexture(renderer, sdl->SDL_GetWindowPixelFormat(window), sdl::TEXTUREACCESS_STREAMING,
                                     width, height);
    if (!texture) {
        std::fprintf(stderr, "Texture could not be created! SDL Error: %s\n", sdl->SDL_GetError());
        return false;
    }
    windowSurface = sdl->SDL_GetWindowSurface(window);
    if (!windowSurface) {
        std::fprintf(stderr, "Window surface could not be returned! SDL Error: %s\n", sdl->SDL_GetError());
        return false;
    }
    sdl->SDL_FillRect(windowSurface, nullptr, 0);
    return true;
}

void SDLVisualisation::destroyWindow()
{
    if (texture)
        sdl->SDL_DestroyTexture(texture);
    if (renderer)
        sdl->SDL_DestroyRenderer(renderer);
    if (window)
        sdl->SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    windowSurface = nullptr;
    surfaceLocked = false;
}

void SDLVisualisation::openWindow(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    windowWidth = static_cast<uint32_t>(width);
    windowHeight = static_cast<uint32_t>(height);
    colourDepth = static_cast<uint32_t>(bitsPerPixel);
    creationPending = true;
    if (!available)
        return;
    destroyWindow();
    if (createWindow(title.c_str(), width, height, true))
        applyWindowSettings();
}

void SDLVisualisation::applyWindowSettings()
{
    // Settings apply to a window that exists; one whose creation failed
    // waits for the next openWindow.
    if (!creationPending || !available || !windowSurface)
        return;
    colourDepth = colourDepth < 24 ? 16 : 32;
    frameBuffer.width = windowWidth;
    frameBuffer.height = windowHeight;
    dirty = false;
    if (background)
        redrawBackground(backgroundX, backgroundY, background->width, background->height);
    for (SDLRenderRegion* region : renderRegions)
        region->redrawAllPending = true;
    creationPending = false;
}

void SDLVisualisation::present()
{
    applyWindowSettings();
    if (!available || !dirty || creationPending || !texture)
        return;
    sdl::Rect area = {static_cast<int>(dirtyX0), static_cast<int>(dirtyY0), static_cast<int>(dirtyX1 - dirtyX0),
                      static_cast<int>(dirtyY1 - dirtyY0)};
    sdl->SDL_UpdateTexture(texture, nullptr, windowSurface->pixels, windowSurface->pitch);
    sdl->SDL_RenderCopy(renderer, texture, &area, &area);
    sdl->SDL_RenderPresent(renderer);
    dirty = false;
}

void SDLVisualisation::addDirty(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (width == 0 || height == 0 || !available)
        return;
    const int64_t maxX = windowWidth;
    const int64_t maxY = windowHeight;
    auto clamp = [](int64_t value, int64_t high) { return static_cast<uint32_t>(std::max<int64_t>(0, std::min(value, high))); };
    uint32_t x0 = clamp(x, maxX);
    uint32_t x1 = clamp(static_cast<int64_t>(x) + width, maxX);
    uint32_t y0 = clamp(y, maxY);
    uint32_t y1 = clamp(static_cast<int64_t>(y) + height, maxY);
    if (!dirty) {
        dirtyX0 = x0;
        dirtyY0 = y0;
        dirtyX1 = x1;
        dirtyY1 = y1;
    } else {
        dirtyX0 = std::min(dirtyX0, x0);
        dirtyY0 = std::min(dirtyY0, y0);
        dirtyX1 = std::max(dirtyX1, x1);
        dirtyY1 = std::max(dirtyY1, y1);
    }
    dirty = true;
}

void SDLVisualisation::redrawBackground(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (background) {
        VisBitmap view(*background);
        view.x += x - backgroundX;
        view.y += y - backgroundY;
        view.width = width;
        view.height = height;
        blit(view, x, y);
    }
    addDirty(x, y, static_cast<int32_t>(windowWidth), static_cast<int32_t>(windowHeight));
}

void SDLVisualisation::setBackground(const VisBitmap* image, int32_t x, int32_t y)
{
    background.reset(image ? new VisBitmap(*image) : nullptr);
    backgroundX = x;
    backgroundY = y;
    if (creationPending)
        applyWindowSettings();
    else
        redrawBackground(0, 0, static_cast<int32_t>(windowWidth), static_cast<int32_t>(windowHeight));
}

void SDLVisualisation::blit(const VisBitmap& image, int32_t x, int32_t y)
{
    if (!available || !windowSurface || image.empty())
        return;
    sdl::Rect source = {image.x, image.y, image.width, image.height};
    sdl::Rect destination = {x, y, image.width, image.height};
    sdl->SDL_UpperBlit(static_cast<sdl::Surface*>(image.surface()), &source, windowSurface, &destination);
}

// ---- Images ----------------------------------------------------------------

VisBitmap* SDLVisualisation::wrapSurface(sdl::Surface* surface)
{
    VisSurfaceHolder* holder = new VisSurfaceHolder{this, 0, surface};
    liveImages.insert(holder);
    return new VisBitmap(holder, 0, 0, surface->w, surface->h);
}

void SDLVisualisation::freeSurface(VisSurfaceHolder* holder)
{
    if (available && holder->surface)
        sdl->SDL_FreeSurface(static_cast<sdl::Surface*>(holder->surface));
    holder->surface = nullptr;
    liveImages.erase(holder);
}

VisBitmap* SDLVisualisation::createImage(uint32_t width, uint32_t height, const uint32_t* pixels)
{
    if (!available || !windowSurface)
        return nullptr;
    const sdl::PixelFormat* format = windowSurface->format;
    sdl::Surface* surface = sdl->SDL_CreateRGBSurface(0, static_cast<int>(width), static_cast<int>(height), 32,
                                                      format->Rmask, format->Gmask, format->Bmask, format->Amask);
    if (!surface)
        return nullptr;
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t column = 0; column < width; ++column) {
            sdl::Rect pixel = {static_cast<int>(column), static_cast<int>(row), 1, 1};
            sdl->SDL_FillRect(surface, &pixel, pixels[row * width + column]);
        }
    }
    return wrapSurface(surface);
}

sdl::Surface* SDLVisualisation::readBMP(const std::string& path)
{
    sdl::RWops* stream = sdl->SDL_RWFromFile(path.c_str(), "rb");
    return stream ? sdl->SDL_LoadBMP_RW(stream, 1) : nullptr;
}

VisBitmap* SDLVisualisation::loadImage(const char* fileName)
{
    if (!available)
        return new VisBitmap();
    const std::string name = fileName ? fileName : "";
    sdl::Surface* loaded = nullptr;
    if (name.empty() || name[0] != '/') {
        if (!sdl->programDirectory().empty())
            loaded = readBMP(sdl->programDirectory() + name);
    }
    if (!loaded)
        loaded = readBMP(name);
    if (!loaded)
        return nullptr;
    if (windowSurface) {
        if (sdl::Surface* converted = sdl->SDL_ConvertSurface(loaded, windowSurface->format, 0)) {
            sdl->SDL_FreeSurface(loaded);
            loaded = converted;
        }
    }
    return wrapSurface(loaded);
}

VisBitmap* SDLVisualisation::loadKeyedImage(const char* fileName, uint8_t red, uint8_t green, uint8_t blue)
{
    VisBitmap* image = loadImage(fileName);
    if (!image)
        return nullptr;
    if (image->empty()) {
        releaseImage(image);
        return nullptr;
    }
    sdl::Surface* surface = static_cast<sdl::Surface*>(image->surface());
    sdl->SDL_SetColorKey(surface, 1, sdl->SDL_MapRGB(surface->format, red, green, blue));
    return image;
}

VisBitmap* SDLVisualisation::subImage(const VisBitmap* image, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!image)
        return nullptr;
    return new VisBitmap(image->holder, image->x + x, image->y + y, width, height);
}

void SDLVisualisation::releaseImage(VisBitmap* image)
{
    delete image;
}

// ---- Regions, colours, text ------------------------------------------------

VisRenderRegion* SDLVisualisation::createRenderRegion()
{
    return new SDLRenderRegion(this);
}

VisPushButtonRegion* SDLVisualisation::createPushButtonRegion()
{
    return new SDLPushButtonRegion(this);
}

void SDLVisualisation::forget(SDLRenderRegion* region)
{
    renderRegions.erase(std::remove(renderRegions.begin(), renderRegions.end(), region), renderRegions.end());
    if (capturedRender == region)
        capturedRender = nullptr;
    if (pressedRender == region)
        pressedRender = nullptr;
}

void SDLVisualisation::forget(SDLPushButtonRegion* button)
{
    pushButtons.erase(std::remove(pushButtons.begin(), pushButtons.end(), button), pushButtons.end());
    if (capturedButton == button)
        capturedButton = nullptr;
    if (pressedButton == button)
        pressedButton = nullptr;
    if (hoveredButton == button)
        hoveredButton = nullptr;
}

uint32_t SDLVisualisation::mapColour(uint8_t red, uint8_t green, uint8_t blue)
{
    if (!available || !windowSurface)
        return 0;
    return sdl->SDL_MapRGB(windowSurface->format, red, green, blue);
}

void SDLVisualisation::fillRect(uint32_t colour, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!available || !windowSurface)
        return;
    sdl::Rect area = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height)};
    sdl->SDL_FillRect(windowSurface, &area, colour);
}

VisFrameBuffer* SDLVisualisation::lockSurface()
{
    if (!available || !windowSurface || creationPending)
        return nullptr;
    if (sdl->SDL_LockSurface(windowSurface) != 0)
        return nullptr;
    const sdl::PixelFormat* format = windowSurface->format;
    if (!format->palette) {
        frameBuffer.redBits = 8 - format->Rloss;
        frameBuffer.greenBits = 8 - format->Gloss;
        frameBuffer.blueBits = 8 - format->Bloss;
        frameBuffer.redShift = format->Rshift;
        frameBuffer.greenShift = format->Gshift;
        frameBuffer.blueShift = format->Bshift;
        frameBuffer.bytesPerPixel = format->BytesPerPixel;
    } else if (format->BitsPerPixel < 8) {
        sdl->SDL_UnlockSurface(windowSurface);
        return nullptr;
    }
    frameBuffer.pitch = static_cast<uint32_t>(windowSurface->pitch);
    frameBuffer.pixels = static_cast<uint8_t*>(windowSurface->pixels);
    surfaceLocked = true;
    return &frameBuffer;
}

void SDLVisualisation::unlockSurface()
{
    if (surfaceLocked && windowSurface)
        sdl->SDL_UnlockSurface(windowSurface);
    surfaceLocked = false;
}

const SDLVisualisation::VisFont* SDLVisualisation::fontFor(uint32_t foreground, uint32_t background)
{
    const FontKey key(foreground, background, false);
    auto found = fonts->find(key);
    if (found != fonts->end())
        return &found->second;
    if (!windowSurface)
        return nullptr;
    const sdl::PixelFormat* format = windowSurface->format;
    VisFont font;
    font.surface = sdl->SDL_CreateRGBSurface(0, 4 * kVisFontCellWidth, 24 * kVisFontCellHeight, 32, format->Rmask,
                                             format->Gmask, format->Bmask, format->Amask);
    if (!font.surface)
        return nullptr;
    for (int glyph = 0; glyph < kVisFontGlyphs; ++glyph) {
        const int cellX = (glyph % 4) * kVisFontCellWidth;
        const int cellY = (glyph / 4) * kVisFontCellHeight;
        for (int row = 0; row < kVisFontCellHeight; ++row) {
            for (int column = 0; column < kVisFontCellWidth; ++column) {
                const bool set = visFontGlyphs[glyph][row] & (0x40 >> column);
                sdl::Rect pixel = {cellX + column, cellY + row, 1, 1};
                sdl->SDL_FillRect(font.surface, &pixel, set ? foreground : background);
            }
        }
    }
    return &fonts->emplace(key, font).first->second;
}

int32_t SDLVisualisation::drawText(uint32_t foreground, uint32_t background, const char* text, int32_t x, int32_t y)
{
    if (!fonts || !text)
        return x;
    const VisFont* font = fontFor(foreground, background);
    if (!font)
        return x;
    int32_t cursor = static_cast<uint16_t>(x);
    const int32_t top = static_cast<uint16_t>(y + 1);
    for (const char* character = text; *character; ++character) {
        const int code = static_cast<unsigned char>(*character);
        if (code >= 33 && code <= 126) {
            const int glyph = code - kVisFontFirst;
            sdl::Rect cell = {(glyph % 4) * font->cellWidth, (glyph / 4) * font->cellHeight, font->cellWidth,
                              font->cellHeight};
            sdl::Rect destination = {cursor, top, font->cellWidth, font->cellHeight};
            sdl->SDL_UpperBlit(font->surface, &cell, windowSurface, &destination);
        }
        cursor += font->advance;
    }
    return cursor;
}

int32_t SDLVisualisation::textWidth(const char* text) const
{
    if (!fonts || fonts->empty() || !text)
        return 0;
    return static_cast<int32_t>(std::strlen(text)) * fonts->begin()->second.advance;
}

// ---- Input -----------------------------------------------------------------

bool SDLVisualisation::captureMouse(VisRegion* region)
{
    if (available) {
        sdl->SDL_ShowCursor(0);
        sdl->SDL_SetRelativeMouseMode(1);
    }
    capturedButton = dynamic_cast<SDLPushButtonRegion*>(region);
    capturedRender = capturedButton ? nullptr : dynamic_cast<SDLRenderRegion*>(region);
    return capturedButton != nullptr;
}

void SDLVisualisation::releaseMouse()
{
    if (available) {
        sdl->SDL_SetRelativeMouseMode(0);
        sdl->SDL_ShowCursor(1);
    }
    capturedButton = nullptr;
    capturedRender = nullptr;
}

bool SDLVisualisation::pollEvent(VisEvent* event)
{
    *event = VisEvent();
    if (!available)
        return false;
    present();
    sdl->SDL_PumpEvents();

    sdl::Event next;
    const int found = sdl->SDL_PeepEvents(&next, 1, sdl::PEEKEVENT, sdl::FIRSTEVENT, sdl::LASTEVENT);
    if (found == 0)
        return false;
    if (found < 0) {
        std::fprintf(stderr, "Error reading the event queue: %s\n", sdl->SDL_GetError());
        return false;
    }

    if (next.type == sdl::WINDOWEVENT && next.window.event == sdl::WINDOWEVENT_EXPOSED)
        dirty = true;
    if (!isForThisWindow(next))
        return false;

    // Polling pumps again and may hand out an end-of-cycle mark first; the
    // event looked at stays for the next call then.
    sdl->SDL_PollEvent(&next);
    const uint32_t type = next.type;
    if (type == sdl::QUIT || (type == sdl::WINDOWEVENT && next.window.event == sdl::WINDOWEVENT_CLOSE)) {
        quitFlag = true;
        event->type = VisEvent::Quit;
    } else if (type == sdl::KEYDOWN || type == sdl::KEYUP) {
        const int32_t scanCode = next.key.keysym.scancode;
        if (scanCode == 0) {
            event->type = VisEvent::None;
        } else if (scanCode >= 512 || scanCode < 0) {
            std::fprintf(stderr, "Warning! Undefined scan symbol: '%d'. Event will be discarded!\n", scanCode);
            event->type = VisEvent::None;
        } else {
            event->type = type == sdl::KEYDOWN ? VisEvent::KeyDown : VisEvent::KeyUp;
            event->code = scanCodeMap[scanCode];
        }
    } else if (type == sdl::MOUSEMOTION) {
        event->type = VisEvent::MouseMove;
        routeMouse(*event, next.motion.x, next.motion.y, false, false, true);
        if (event->region) {
            event->dx = next.motion.xrel;
            event->dy = next.motion.yrel;
        }
    } else if (type == sdl::MOUSEBUTTONDOWN || type == sdl::MOUSEBUTTONUP) {
        const bool down = type == sdl::MOUSEBUTTONDOWN;
        event->type = down ? VisEvent::MouseDown : VisEvent::MouseUp;
        routeMouse(*event, next.button.x, next.button.y, down, !down, false);
        if (event->region)
            event->button = next.button.button;
    }
    return true;
}

bool SDLVisualisation::isForThisWindow(const sdl::Event& event)
{
    const uint32_t windowId = window ? sdl->SDL_GetWindowID(window) : 0;
    const uint32_t flags = window ? sdl->SDL_GetWindowFlags(window) : 0;
    switch (event.type) {
    case sdl::POLLSENTINEL:
        // SDL's mark of the end of a poll cycle must never block the queue.
        return true;
    case sdl::WINDOWEVENT:
        return event.window.event != sdl::WINDOWEVENT_CLOSE || event.window.windowID == windowId;
    case sdl::MOUSEMOTION:
        return event.motion.windowID == windowId;
    case sdl::MOUSEBUTTONDOWN:
    case sdl::MOUSEBUTTONUP:
        return flags & sdl::WINDOW_MOUSE_FOCUS;
    default:
        return flags & sdl::WINDOW_INPUT_FOCUS;
    }
}

void SDLVisualisation::routeMouse(VisEvent& event, int32_t px, int32_t py, bool buttonDown, bool buttonUp,
                                  bool motion)
{
    SDLPushButtonRegion* targetButton = nullptr;
    SDLRenderRegion* targetRender = nullptr;
    if (buttonDown || (!pressedButton && !pressedRender)) {
        targetButton = capturedButton;
        for (auto it = pushButtons.begin(); !targetButton && it != pushButtons.end(); ++it) {
            if ((*it)->contains(px, py))
                targetButton = *it;
        }
        if (!targetButton) {
            targetRender = capturedRender;
            for (auto it = renderRegions.begin(); !targetRender && it != renderRegions.end(); ++it) {
                if ((*it)->contains(px, py))
                    targetRender = *it;
            }
        }
        if (buttonDown) {
            pressedButton = targetButton;
            pressedRender = targetRender;
        }
    } else {
        targetButton = pressedButton;
        targetRender = pressedRender;
    }
    if (buttonUp) {
        pressedButton = nullptr;
        pressedRender = nullptr;
    }
    if (hoveredButton && hoveredButton != targetButton) {
        hoveredButton->setState(0);
        hoveredButton = nullptr;
    }

    if (targetButton) {
        if (motion) {
            event.type = VisEvent::None;
            if (hoveredButton != targetButton) {
                targetButton->setState(1);
                hoveredButton = targetButton;
            }
        } else {
            event.code = targetButton->getId();
            event.type = buttonDown ? VisEvent::KeyDown : VisEvent::KeyUp;
            targetButton->setState(buttonDown ? 2 : 1);
        }
    } else if (targetRender) {
        event.region = targetRender;
        event.x = clampTo(px - targetRender->x, 0, targetRender->width - 1);
        event.y = clampTo(py - targetRender->y, 0, targetRender->height - 1);
    } else {
        event.type = VisEvent::None;
    }
}

Visualisation* createSDLVisualisation(const char* cpuName, const char* titleTemplate)
{
    std::string title = titleTemplate ? titleTemplate : "";
    const std::string marker = "%cpu%";
    size_t at = title.find(marker);
    if (at != std::string::npos)
        title.replace(at, marker.size(), cpuName ? cpuName : "");
    return new SDLVisualisation(title);
}

namespace {

// The program's display components find this window through the platform's
// maker hook.
const bool installed = (setVisualisationMaker(&createSDLVisualisation), true);

} // namespace

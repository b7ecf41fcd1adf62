// SDL2, opened by name at run time: the library handle and one function
// pointer per entry point the window uses, null where the library has none.
#pragma once

#include "host/visualisation/SDLTypes.h"

#include <string>
#include <vector>

// X(name, result, parameters), in the order of resolution.
#define KQ_SDL_ENTRY_POINTS(X)                                                                                       \
    X(SDL_Init, int, (uint32_t flags))                                                                               \
    X(SDL_Quit, void, ())                                                                                            \
    X(SDL_GetError, const char*, ())                                                                                 \
    X(SDL_RWFromFile, sdl::RWops*, (const char* file, const char* mode))                                             \
    X(SDL_GetWindowWMInfo, int, (sdl::Window * window, sdl::SysWMinfo* info))                                        \
    X(SDL_CreateWindow, sdl::Window*, (const char* title, int x, int y, int w, int h, uint32_t flags))               \
    X(SDL_CreateRenderer, sdl::Renderer*, (sdl::Window * window, int index, uint32_t flags))                         \
    X(SDL_CreateTexture, sdl::Texture*, (sdl::Renderer * renderer, uint32_t format, int access, int w, int h))       \
    X(SDL_GetWindowID, uint32_t, (sdl::Window * window))                                                             \
    X(SDL_GetWindowFlags, uint32_t, (sdl::Window * window))                                                          \
    X(SDL_HideWindow, void, (sdl::Window * window))                                                                  \
    X(SDL_CreateTextureFromSurface, sdl::Texture*, (sdl::Renderer * renderer, sdl::Surface* surface))                \
    X(SDL_DestroyWindow, void, (sdl::Window * window))                                                               \
    X(SDL_DestroyRenderer, void, (sdl::Renderer * renderer))                                                         \
    X(SDL_DestroyTexture, void, (sdl::Texture * texture))                                                            \
    X(SDL_SetRelativeMouseMode, int, (int enabled))                                                                  \
    X(SDL_RenderCopy, int, (sdl::Renderer * renderer, sdl::Texture* texture, const sdl::Rect* source,               \
                            const sdl::Rect* destination))                                                           \
    X(SDL_UpdateTexture, int, (sdl::Texture * texture, const sdl::Rect* rect, const void* pixels, int pitch))        \
    X(SDL_RenderPresent, void, (sdl::Renderer * renderer))                                                           \
    X(SDL_GetWindowPixelFormat, uint32_t, (sdl::Window * window))                                                    \
    X(SDL_ConvertSurface, sdl::Surface*, (sdl::Surface * surface, const sdl::PixelFormat* format, uint32_t flags))   \
    X(SDL_GetWindowSurface, sdl::Surface*, (sdl::Window * window))                                                   \
    X(SDL_PeepEvents, int, (sdl::Event * events, int count, int action, uint32_t minType, uint32_t maxType))         \
    X(SDL_PumpEvents, void, ())                                                                                      \
    X(SDL_UpperBlit, int, (sdl::Surface * source, const sdl::Rect* sourceRect, sdl::Surface* destination,           \
                           sdl::Rect* destinationRect))                                                              \
    X(SDL_ShowCursor, int, (int toggle))                                                                             \
    X(SDL_CreateRGBSurface, sdl::Surface*, (uint32_t flags, int w, int h, int depth, uint32_t rmask, uint32_t gmask, \
                                            uint32_t bmask, uint32_t amask))                                         \
    X(SDL_CreateRGBSurfaceFrom, sdl::Surface*, (void* pixels, int w, int h, int depth, int pitch, uint32_t rmask,   \
                                                uint32_t gmask, uint32_t bmask, uint32_t amask))                     \
    X(SDL_LoadBMP_RW, sdl::Surface*, (sdl::RWops * stream, int closeStream))                                         \
    X(SDL_MapRGB, uint32_t, (const sdl::PixelFormat* format, uint8_t r, uint8_t g, uint8_t b))                       \
    X(SDL_SetColorKey, int, (sdl::Surface * surface, int flag, uint32_t key))                                        \
    X(SDL_FillRect, int, (sdl::Surface * surface, const sdl::Rect* rect, uint32_t colour))                           \
    X(SDL_PollEvent, int, (sdl::Event * event))                                                                      \
    X(SDL_LockSurface, int, (sdl::Surface * surface))                                                                \
    X(SDL_UnlockSurface, void, (sdl::Surface * surface))                                                             \
    X(SDL_FreeSurface, void, (sdl::Surface * surface))                                                               \
    X(SDL_OpenAudio, int, (sdl::AudioSpec * desired, sdl::AudioSpec* obtained))                                      \
    X(SDL_CloseAudio, void, ())                                                                                      \
    X(SDL_PauseAudio, void, (int pause))

// Resolved after them without a word when missing: the video driver's name
// tells a real display from the invisible drivers SDL falls back to without
// one, and a library that cannot tell is taken for one with a display.
#define KQ_SDL_HOST_ENTRY_POINTS(X) X(SDL_GetCurrentVideoDriver, const char*, ())

class SDLLibrary
{
public:
    // The host's names of the SDL2 library, tried in turn.
    static const std::vector<std::string>& defaultNames();

    // Opens the first library of the names that loads, searching the
    // program's directory first, and resolves every entry point. A library
    // that loads nowhere leaves every pointer null; the reasons, and each
    // entry point the library lacks, are printed on standard error.
    explicit SDLLibrary(const std::vector<std::string>& names = defaultNames());
    ~SDLLibrary();
    SDLLibrary(const SDLLibrary&) = delete;
    SDLLibrary& operator=(const SDLLibrary&) = delete;

    // Prints a line on standard error for every entry point the window needs
    // that is missing (all but SDL_GetWindowWMInfo); true when none is.
    bool reportMissingEntryPoints() const;

    bool isLoaded() const { return handle != nullptr; }
    // Ends in the path separator; empty when it could not be found.
    const std::string& programDirectory() const { return directory; }

#define KQ_SDL_POINTER(name, result, parameters) result(*name) parameters = nullptr;
    KQ_SDL_ENTRY_POINTS(KQ_SDL_POINTER)
    KQ_SDL_HOST_ENTRY_POINTS(KQ_SDL_POINTER)
#undef KQ_SDL_POINTER

private:
    void* handle = nullptr;
    std::string directory;
};

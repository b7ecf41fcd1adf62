#include "host/visualisation/SDLLibrary.h"

#include "Framework/Core/Support/LibraryLoading.h"

#include <cstdio>
#include <sstream>

namespace {

// An address inside the module that holds the window code, so that the
// module's own directory is searched first.
void moduleAnchor() {}

} // namespace

const std::vector<std::string>& SDLLibrary::defaultNames()
{
    static const std::vector<std::string> names = {"libSDL2-2.0.so.0", "libSDL2.so"};
    return names;
}

SDLLibrary::SDLLibrary(const std::vector<std::string>& names)
{
    const void* anchor = reinterpret_cast<const void*>(&moduleAnchor);
    kq::getModuleDirectory(anchor, directory);

    std::ostringstream reasons;
    for (const std::string& name : names) {
        handle = kq::loadLibraryNearModule(anchor, name, reasons);
        if (handle)
            break;
    }
    if (!handle) {
        std::fprintf(stderr, "%s", reasons.str().c_str());
        std::fflush(stderr);
        return;
    }

#define KQ_SDL_RESOLVE(name, result, parameters)                                                                     \
    name = reinterpret_cast<result(*) parameters>(getProcAddress(handle, #name));                                   \
    if (!name) {                                                                                                     \
        std::fprintf(stderr, "##########----- Could not resolve symbol '%s'\n", #name);                             \
        std::fflush(stderr);                                                                                         \
    }
    KQ_SDL_ENTRY_POINTS(KQ_SDL_RESOLVE)
#undef KQ_SDL_RESOLVE
#define KQ_SDL_RESOLVE_QUIETLY(name, result, parameters)                                                             \
    name = reinterpret_cast<result(*) parameters>(getProcAddress(handle, #name));
    KQ_SDL_HOST_ENTRY_POINTS(KQ_SDL_RESOLVE_QUIETLY)
#undef KQ_SDL_RESOLVE_QUIETLY
}

SDLLibrary::~SDLLibrary()
{
    freeLibrary(handle);
}

bool SDLLibrary::reportMissingEntryPoints() const
{
    bool complete = true;
    auto check = [&complete](const void* pointer, const char* name) {
        if (pointer)
            return;
        std::fprintf(stderr, "##########----- Error loading sdl function %s()\n", name);
        std::fflush(stderr);
        complete = false;
    };
#define KQ_SDL_CHECK(name, result, parameters)                                                                       \
    if (std::string(#name) != "SDL_GetWindowWMInfo")                                                                \
        check(reinterpret_cast<const void*>(name), #name);
    KQ_SDL_ENTRY_POINTS(KQ_SDL_CHECK)
#undef KQ_SDL_CHECK
    return complete;
}

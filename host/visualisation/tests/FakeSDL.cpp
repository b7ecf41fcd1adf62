// A stand-in for the SDL2 library with every entry point of the window
// doing nothing; the build exports only some of them, so that a test can
// load a library that lacks the others.
#include "host/visualisation/SDLLibrary.h"

namespace {

template <class R>
R fakeResult()
{
    return R();
}

template <>
const char* fakeResult<const char*>()
{
    return "fake";
}

template <>
void fakeResult<void>()
{
}

} // namespace

#define KQ_FAKE_ENTRY_POINT(name, result, parameters)                                                                \
    extern "C" result name parameters { return fakeResult<result>(); }
KQ_SDL_ENTRY_POINTS(KQ_FAKE_ENTRY_POINT)
KQ_SDL_HOST_ENTRY_POINTS(KQ_FAKE_ENTRY_POINT)

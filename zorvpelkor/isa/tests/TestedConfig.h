#pragma once

// The engine configuration the engine's tests run: the interpreter, or the
// translation tier in the test programs built with PELKOR_TRANSLATE set.

#include "zorvpelkor/isa/Engine.h"

namespace pelkor {

inline EngineConfig testedConfig()
{
    EngineConfig config;
    config.translate = PELKOR_TRANSLATE != 0;
    config.translationEntries = 1; // straight-line test code runs on the tier too
    return config;
}

} // namespace pelkor

#include "Framework/Core/Support/PVCacheSettings.h"

#include "Framework/Core/Support/EnvironmentVariables.h"

#include <cstdlib>
#include <string>

namespace kq {

namespace {

int readPvCacheVerbosity()
{
    std::string text;
    if (!BKEnvironmentVariables::try_get_env("QUARN_PVCACHE_VERBOSE", text))
        return 0;
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 0));
}

int& verbosityLevel()
{
    static int level = readPvCacheVerbosity();
    return level;
}

} // namespace

int pvCacheVerbosity()
{
    return verbosityLevel();
}

void setPvCacheVerbosity(int level)
{
    verbosityLevel() = level;
}

bool pvCacheTestPreload()
{
    static const bool preload = BKEnvironmentVariables::is_env_present("CACHE_TEST_PRELOAD");
    return preload;
}

} // namespace kq

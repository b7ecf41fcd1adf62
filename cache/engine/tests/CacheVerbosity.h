// The cache family's diagnostic level for one test: QUARN_PVCACHE_VERBOSE as
// given while the object lives, as it was afterwards.
#pragma once

#include <cstdlib>
#include <string>

namespace cache_test {

class CacheVerbosity
{
public:
    explicit CacheVerbosity(const char* level)
    {
        const char* before = std::getenv(kName);
        wasSet = before != nullptr;
        if (wasSet)
            previous = before;
        setenv(kName, level, 1);
    }
    ~CacheVerbosity()
    {
        if (wasSet)
            setenv(kName, previous.c_str(), 1);
        else
            unsetenv(kName);
    }
    CacheVerbosity(const CacheVerbosity&) = delete;
    CacheVerbosity& operator=(const CacheVerbosity&) = delete;

private:
    static constexpr const char* kName = "QUARN_PVCACHE_VERBOSE";
    bool wasSet = false;
    std::string previous;
};

} // namespace cache_test

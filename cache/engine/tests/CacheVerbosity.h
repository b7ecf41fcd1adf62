// The cache family's diagnostic level for one test, as it was afterwards.
// The level is read from QUARN_PVCACHE_VERBOSE once, at start-up; a test
// sets it directly.
#pragma once

#include "Framework/Core/Support/PVCacheSettings.h"

#include <cstdlib>

namespace cache_test {

class CacheVerbosity
{
public:
    explicit CacheVerbosity(const char* level) : previous(kq::pvCacheVerbosity())
    {
        kq::setPvCacheVerbosity(static_cast<int>(std::strtol(level, nullptr, 0)));
    }
    ~CacheVerbosity() { kq::setPvCacheVerbosity(previous); }
    CacheVerbosity(const CacheVerbosity&) = delete;
    CacheVerbosity& operator=(const CacheVerbosity&) = delete;

private:
    int previous;
};

} // namespace cache_test

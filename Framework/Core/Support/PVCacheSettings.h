// Process-wide settings of the PV cache family, read once at start-up.
#pragma once

namespace kq {

// "QUARN_PVCACHE_VERBOSE" as a C integer literal (base 0); 0 when unset.
int pvCacheVerbosity();
// Replaces the level read at start-up for the rest of the process, as a
// test of the diagnostics does.
void setPvCacheVerbosity(int level);
// Whether "CACHE_TEST_PRELOAD" is set.
bool pvCacheTestPreload();

} // namespace kq

// Process-wide settings of the PV cache family, read once at start-up.
#pragma once

namespace kq {

// "QUARN_PVCACHE_VERBOSE" as a C integer literal (base 0); 0 when unset.
int pvCacheVerbosity();
// Whether "CACHE_TEST_PRELOAD" is set.
bool pvCacheTestPreload();

} // namespace kq

#pragma once

#include <cstdint>

namespace pelkor {

// How often Unicorn has called the replacement of its page locking: it
// grows with guest stores to RAM only while the replacement is in effect.
uint64_t unicornStoreFixCalls();

} // namespace pelkor

// Counts the heap allocations of a test binary that links AllocationCounter.cpp,
// which replaces the global operator new.
#pragma once

#include <cstdint>

namespace platform_test {

uint64_t allocationCount();

} // namespace platform_test

#pragma once

// The Unicorn-based engine as the benchmark's baseline. Its sources are built
// a second time under another namespace, so that it lives in one program
// beside the core's engine, whose classes have the same names.

#include "zorvpelkor/tests/BenchmarkSupport.h"

#include <cstdint>

namespace unicornbaseline {

// Runs a bare-metal image (code at 0, RAM at 0x20000000) until its SYS_EXIT,
// in quanta of `quantum` instructions.
engine_benchmark::Run runUnicornEngine(const char* image, uint64_t quantum);

} // namespace unicornbaseline

#pragma once

// The Unicorn-based engine as the benchmark's baseline. Its sources are built
// a second time under another namespace, so that it lives in one program
// beside this engine, whose classes have the same names.

#include <cstdint>
#include <ctime>

namespace unicornbaseline {

struct Run {
    bool ok = false;
    double seconds = 0;       // the thread's CPU time
    uint64_t instructions = 0;
    uint32_t checksum = 0;    // r2 at the end
};

inline double threadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs a bare-metal image (code at 0, RAM at 0x20000000) until its SYS_EXIT,
// in quanta of `quantum` instructions.
Run runUnicornEngine(const char* image, uint64_t quantum);

} // namespace unicornbaseline

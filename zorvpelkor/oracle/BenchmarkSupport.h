#pragma once

// What the engine benchmarks share: one run's figures in the thread's CPU
// time (so that a busy machine skews no figure), and the same bare-metal
// image on bare Unicorn, in one uc_emu_start with nothing around it, and on
// the Unicorn-based engine.

#include <cstdint>
#include <string>

namespace engine_benchmark {

struct Run {
    bool ok = false;          // the image ran to its SYS_EXIT
    double seconds = 0;       // the thread's CPU time
    uint64_t instructions = 0;
    uint32_t checksum = 0;    // r2 at the end
};

double threadSeconds();

// Runs a bare-metal image (code at 0, RAM at 0x20000000, 4 MiB each) until its
// SYS_EXIT. Bare Unicorn counts no instructions.
Run runBareUnicorn(const std::string& image);

// The same image on the Unicorn-based engine, in quanta of `quantum` instructions.
Run runUnicornEngine(const char* image, uint64_t quantum);

} // namespace engine_benchmark

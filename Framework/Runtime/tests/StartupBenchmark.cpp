// Start-up time of the platform program: from the start of the process to
// the first simulated instant, when the test platform's core first runs.
// Goal: under 200 ms for the board.
#include "Framework/Runtime/tests/ProgramRunner.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

void startupToFirstSimulatedInstant(benchmark::State& state)
{
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        rt_test::RunningProgram program(rt_test::platformProgram(), {"-C", "cpu.report_start=1"});
        if (!program.waitForOutput("cpu: running\n", 30)) {
            state.SkipWithError("the core never ran");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

BENCHMARK(startupToFirstSimulatedInstant)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// What the front-panel window costs the running core: the panel firmware,
// polling its inputs for clicks that never come, runs through the program
// without a display and with the window on a private Xvfb server, the rate
// limit off in both so that the core runs flat out. The CPU time (user and
// system) of the whole process counts, so the window's drawing and event
// handling are part of it. Opening the window costs a fixed amount; a short
// and a long run of each kind separate that from the running rate: the MIPS
// are the extra instructions of the long run over its extra CPU time. Prints
// both MIPS side by side, the share of the headless rate the window takes
// (goal: under 0.1) and the CPU seconds opening the window costs.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "host/visualisation/tests/XvfbDisplay.h"
#include "tests/window/PanelProgram.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using board_window::statisticInstructions;
using board_window::statisticSeconds;

// Simulated seconds of the short and the long run: the long one takes about
// a second of the host's time more.
const char* const kShortRun = "1";
const char* const kLongRun = "17";

struct Run
{
    uint64_t instructions;
    double cpuSeconds;
};

Run runPanel(const char* simulatedSeconds, const std::map<std::string, std::string>& environment)
{
    rt_test::ProgramResult result = rt_test::runPlatform(
        board_window::panelArguments(true, {"-C", "qxt_tkb2.tkb2_visualisation.rate_limit-enable=0", "--stat",
                                            "--simlimit", simulatedSeconds}),
        environment, 120);
    if (result.status != 0)
        throw std::runtime_error("the panel run failed:\n" + result.out + result.err);
    const uint64_t instructions = statisticInstructions(result.out);
    const double user = statisticSeconds(result.out, "User time");
    const double system = statisticSeconds(result.out, "System time");
    if (instructions == 0 || user < 0 || system < 0)
        throw std::runtime_error("no run statistics:\n" + result.out);
    return {instructions, user + system};
}

// The running rate and the fixed cost of one kind of run, summed over the
// iterations.
struct Rate
{
    uint64_t instructions = 0;
    double cpuSeconds = 0;
    double fixedSeconds = 0;

    void add(const std::map<std::string, std::string>& environment)
    {
        const Run small = runPanel(kShortRun, environment);
        const Run large = runPanel(kLongRun, environment);
        const uint64_t extraInstructions = large.instructions - small.instructions;
        const double extraSeconds = large.cpuSeconds - small.cpuSeconds;
        instructions += extraInstructions;
        cpuSeconds += extraSeconds;
        fixedSeconds += small.cpuSeconds - double(small.instructions) * extraSeconds / double(extraInstructions);
    }
    double mips() const { return double(instructions) / cpuSeconds / 1e6; }
};

void BM_PanelFirmwareHeadlessAndWithWindow(benchmark::State& state)
{
    kq_test::XvfbDisplay x;
    if (!x.running()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const std::map<std::string, std::string> xvfb = {{"DISPLAY", x.name()}, {"WAYLAND_DISPLAY", ""}};
    Rate headless, windowed;
    try {
        for (auto _ : state) {
            headless.add(board_window::kNoDisplay);
            windowed.add(xvfb);
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    state.counters["headless_MIPS"] = headless.mips();
    state.counters["window_MIPS"] = windowed.mips();
    state.counters["window_share"] = 1 - windowed.mips() / headless.mips();
    state.counters["window_open_cpu_s"] =
        (windowed.fixedSeconds - headless.fixedSeconds) / double(state.iterations());
}

BENCHMARK(BM_PanelFirmwareHeadlessAndWithWindow)->Unit(benchmark::kMillisecond);

} // namespace

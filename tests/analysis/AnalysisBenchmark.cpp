// The benchmark firmware on the board with no plug-in, with the CPI plug-in
// charging loads three cycles, and with a plug-in subscribed to every
// instruction. Prints each MIPS figure and the ratios to the run without a
// plug-in. Goals: no plug-in as fast as before the hooks existed (within 2%
// of board_benchmark's platform figure); the CPI plug-in costs under 2x.
#include "Framework/Runtime/tests/ProgramRunner.h"

#include <benchmark/benchmark.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kQuietBoard = {
    "-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C", "qxt_tkb2.telnetterminal1.start_telnet=0",
    "-C", "qxt_tkb2.telnetterminal2.start_telnet=0", "-C", "qxt_tkb2.tkb2_visualisation.rate_limit-enable=0"};

double statistic(const std::string& out, const char* pattern)
{
    std::smatch match;
    if (!std::regex_search(out, match, std::regex(pattern)))
        throw std::runtime_error(std::string("no ") + pattern + " in the statistics:\n" + out);
    return std::stod(match[1]);
}

// MIPS of one run with the extra arguments.
double mips(const std::vector<std::string>& extra)
{
    std::vector<std::string> arguments = kQuietBoard;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), {"--stat", BOARD_BENCH_IMAGE});
    rt_test::ProgramResult result = rt_test::runPlatform(arguments, {}, 300);
    if (result.status != 0)
        throw std::runtime_error("the platform run failed:\n" + result.out + result.err);
    const double seconds = statistic(result.out, "User time *: ([0-9.]+)s") +
                           statistic(result.out, "System time *: ([0-9.]+)s");
    return statistic(result.out, "MIPS \\( *([0-9]+) Inst\\)") / seconds / 1e6;
}

void BM_AnalysisPlugins(benchmark::State& state)
{
    rt_test::TemporaryDirectory directory;
    const std::string cpiFile = directory.write("loads.cpi", "Defaults ISet=* Cpi=1\n"
                                                             "DefineClass LdrImmediate Mask=0xF800 Value=0x6800 ISet=Tolva\n"
                                                             "DefineClass LdrWide Mask=0xFF700000 Value=0xF8500000 ISet=Tolva\n"
                                                             "DefineGroup Loads ISet=Tolva Classes=LdrImmediate,LdrWide\n"
                                                             "DefineCpi Loads ISet=Tolva Cpi=3\n");
    double none = 0, cpi = 0, trace = 0;
    for (auto _ : state) {
        none += mips({});
        cpi += mips({"--cpi-file", cpiFile});
        trace += mips({"--plugin", ANALYSIS_TRACE_PLUGIN});
    }
    state.counters["none_MIPS"] = none / double(state.iterations());
    state.counters["cpi_MIPS"] = cpi / double(state.iterations());
    state.counters["trace_MIPS"] = trace / double(state.iterations());
    state.counters["cpi_cost"] = none / cpi;
    state.counters["trace_cost"] = none / trace;
}

BENCHMARK(BM_AnalysisPlugins)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

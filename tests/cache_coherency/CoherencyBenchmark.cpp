// The board's benchmark firmware on the coherency platform: its MIPS with the
// core's RAM accesses going through the WQI31 with cache-state modelling on,
// with it off, and straight to RAM. Goal: modelling off within 1.5x of the
// run without the interconnect (a slowdown of at most 1.5).
#include "Framework/Runtime/tests/ProgramRunner.h"

#include <benchmark/benchmark.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

double statistic(const std::string& out, const char* pattern)
{
    std::smatch match;
    if (!std::regex_search(out, match, std::regex(pattern)))
        throw std::runtime_error(std::string("no ") + pattern + " in the statistics:\n" + out);
    return std::stod(match[1]);
}

// Instructions per second of simulation CPU time.
double runMips(const std::vector<std::string>& options)
{
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"--stat", COHERENCY_BENCH_IMAGE});
    rt_test::ProgramResult result = rt_test::runPlatform(arguments, {}, 120);
    if (result.status != 0)
        throw std::runtime_error("the platform run failed:\n" + result.out + result.err);
    const double seconds = statistic(result.out, "User time *: ([0-9.]+)s") +
                           statistic(result.out, "System time *: ([0-9.]+)s");
    const double instructions = statistic(result.out, "MIPS \\( *([0-9]+) Inst\\)");
    return instructions / seconds / 1e6;
}

void BM_InterconnectVersusDirectRam(benchmark::State& state)
{
    double modelled = 0;
    double notModelled = 0;
    double direct = 0;
    for (auto _ : state) {
        modelled += runMips({});
        notModelled += runMips({"-C", "wqi.cache_state_modelled=0"});
        direct += runMips({"-C", "bypass_interconnect=1"});
    }
    state.counters["modelled_MIPS"] = modelled / state.iterations();
    state.counters["not_modelled_MIPS"] = notModelled / state.iterations();
    state.counters["direct_MIPS"] = direct / state.iterations();
    state.counters["not_modelled_slowdown"] = direct / notModelled;
}
BENCHMARK(BM_InterconnectVersusDirectRam)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

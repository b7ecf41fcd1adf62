// The benchmark firmware on the cached platform: MIPS with the cache's state
// modelled, with it not modelled, and with the cache left out, from the
// program's statistics. Goal: not modelled within 1.3x of no cache.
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

// Instructions per second of CPU time, in millions.
double runMips(const std::vector<std::string>& settings)
{
    std::vector<std::string> arguments = settings;
    arguments.insert(arguments.end(), {"--stat", CACHED_BENCH_IMAGE});
    const rt_test::ProgramResult result = rt_test::runPlatform(arguments, {}, 120);
    if (result.status != 0)
        throw std::runtime_error("the platform run failed:\n" + result.out + result.err);
    const double seconds = statistic(result.out, "User time *: ([0-9.]+)s") +
                           statistic(result.out, "System time *: ([0-9.]+)s");
    return statistic(result.out, "MIPS \\( *([0-9]+) Inst\\)") / seconds / 1e6;
}

void BM_CacheStateModelledNotModelledAndNoCache(benchmark::State& state)
{
    double modelled = 0, notModelled = 0, none = 0;
    for (auto _ : state) {
        modelled += runMips({});
        notModelled += runMips({"-C", "cache.cache_state_modelled=0"});
        none += runMips({"-C", "bypass_cache=1"});
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["modelled_MIPS"] = modelled / runs;
    state.counters["not_modelled_MIPS"] = notModelled / runs;
    state.counters["no_cache_MIPS"] = none / runs;
    state.counters["no_cache_over_not_modelled"] = none / notModelled;
}

BENCHMARK(BM_CacheStateModelledNotModelledAndNoCache)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

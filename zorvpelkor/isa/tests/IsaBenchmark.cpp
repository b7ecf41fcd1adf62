// The core's engine against the Unicorn-based engine (both in quanta of
// 10000 instructions, with everything they model) and against bare Unicorn
// (one uc_emu_start with nothing around it), on the same bare-metal images in
// the same run; and the core's engine once more with CCR.DIV_0_TRP set, which
// start-up code commonly sets and which must not cost speed. Prints the MIPS
// of each and the ratios, in thread CPU time, each engine's fastest run of
// the iterations (on a busy machine, more iterations with
// --benchmark_min_time give steadier figures). And the core's engine with
// its translation tier, which must compute the same results in the same
// counts. A wrong result or count fails the run: a skipped benchmark would
// still exit 0.
#include "zorvpelkor/isa/Engine.h"

#include "zorvpelkor/support/ImageLoader.h"
#include "zorvpelkor/support/Semihosting.h"
#include "zorvpelkor/oracle/BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pelkor {
namespace {

using engine_benchmark::Run;
using engine_benchmark::threadSeconds;

constexpr uint32_t kRamBase = 0x20000000;
constexpr size_t kMemorySize = 4 << 20;
constexpr uint64_t kQuantum = 10000;
constexpr uint32_t kCcr = 0xE000ED14;
constexpr uint32_t kDivideByZeroTrap = 1u << 4;

bool resultsDiffered = false;

Run runIsa(const std::string& image, bool divideByZeroTrap, bool translate = false)
{
    EmptyBus bus;
    EngineConfig config;
    config.translate = translate;
    Engine engine(bus, config);
    std::vector<uint8_t> code(kMemorySize), ram(kMemorySize);
    engine.grantMemory(0, code.size(), code.data(), Engine::Read | Engine::Write);
    engine.grantMemory(kRamBase, ram.size(), ram.data(), Engine::Read | Engine::Write);
    Run run;
    if (!loadElf(image, engine).ok || !engine.reset()) return run;
    if (divideByZeroTrap) {
        uint32_t ccr = 0;
        if (!engine.readGuest(kCcr, &ccr, 4)) return run;
        ccr |= kDivideByZeroTrap;
        if (!engine.writeGuest(kCcr, &ccr, 4)) return run;
    }
    Semihosting semihosting(engine, Semihosting::Settings{});
    engine.setSemihosting(&semihosting);
    const double start = threadSeconds();
    RunResult result;
    do {
        result = engine.run(kQuantum);
    } while (result.reason == StopReason::QuantumEnd);
    run.seconds = threadSeconds() - start;
    run.ok = result.reason == StopReason::Exit;
    run.instructions = engine.instructionCount();
    run.checksum = engine.readRegister(Register::R2);
    return run;
}

void BM_IsaVersusUnicorn(benchmark::State& state, const std::string& image)
{
    // The fastest run of each: the others lost time to the rest of the machine.
    double isaSeconds = 1e300, trapSeconds = 1e300, tierSeconds = 1e300, engineSeconds = 1e300, bareSeconds = 1e300;
    uint64_t instructions = 0;
    for (auto _ : state) {
        const Run isa = runIsa(image, false);
        const Run trapping = runIsa(image, true);
        const Run tier = runIsa(image, false, true);
        const Run unicornEngine = engine_benchmark::runUnicornEngine(image.c_str(), kQuantum);
        const Run bare = engine_benchmark::runBareUnicorn(image);
        if (!isa.ok || !trapping.ok || !tier.ok || !unicornEngine.ok || !bare.ok) {
            state.SkipWithError(!isa.ok || !trapping.ok || !tier.ok ? "the core's engine did not run the image to its end"
                                : !unicornEngine.ok      ? "the Unicorn engine did not run the image to its end"
                                                         : "bare Unicorn did not run the image to its end");
            resultsDiffered = true;
            return;
        }
        if (isa.checksum != bare.checksum || trapping.checksum != bare.checksum ||
            tier.checksum != bare.checksum || unicornEngine.checksum != bare.checksum ||
            isa.instructions != unicornEngine.instructions || trapping.instructions != isa.instructions ||
            tier.instructions != isa.instructions) {
            state.SkipWithError("the engines computed different results or counts");
            resultsDiffered = true;
            return;
        }
        isaSeconds = std::min(isaSeconds, isa.seconds);
        trapSeconds = std::min(trapSeconds, trapping.seconds);
        tierSeconds = std::min(tierSeconds, tier.seconds);
        engineSeconds = std::min(engineSeconds, unicornEngine.seconds);
        bareSeconds = std::min(bareSeconds, bare.seconds);
        instructions = isa.instructions;
    }
    const double isaMips = static_cast<double>(instructions) / isaSeconds / 1e6;
    const double trapMips = static_cast<double>(instructions) / trapSeconds / 1e6;
    const double tierMips = static_cast<double>(instructions) / tierSeconds / 1e6;
    const double engineMips = static_cast<double>(instructions) / engineSeconds / 1e6;
    const double bareMips = static_cast<double>(instructions) / bareSeconds / 1e6;
    state.counters["isa_MIPS"] = isaMips;
    state.counters["div0trap_MIPS"] = trapMips;
    state.counters["div0trap_vs_isa"] = trapMips / isaMips;
    state.counters["unicorn_engine_MIPS"] = engineMips;
    state.counters["bare_MIPS"] = bareMips;
    state.counters["vs_unicorn_engine"] = isaMips / engineMips;
    state.counters["vs_bare"] = isaMips / bareMips;
    state.counters["tier_MIPS"] = tierMips;
    state.counters["tier_vs_bare"] = tierMips / bareMips;
}

BENCHMARK_CAPTURE(BM_IsaVersusUnicorn, crc_sort, std::string(PELKOR_FIRMWARE_DIR "/bench.elf"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IsaVersusUnicorn, matrix_float, std::string(PELKOR_FIRMWARE_DIR "/bench_math.elf"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IsaVersusUnicorn, stores, std::string(PELKOR_FIRMWARE_DIR "/bench_store.elf"))
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pelkor

extern "C" int sc_main(int argc, char* argv[])
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return pelkor::resultsDiffered ? 1 : 0;
}

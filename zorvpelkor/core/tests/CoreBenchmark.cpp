// The core component on its platform against bare Unicorn, on the same
// firmware in the same run: the component executes it from granted RAM in
// quanta at 25 MHz, with the scheduler, the bus master and everything else
// around it; bare Unicorn runs it in one call with nothing around it. Prints
// both MIPS and their ratio for the default quantum (100 us, 2,500 cycles)
// and for a quantum of 1 ms (100,000 ticks of 10 ns), in the thread's CPU
// time; and, to tell the component's share from the engine's, the engine
// alone on the same RAM in quanta of the same length.
#include "zorvpelkor/core/tests/CorePlatform.h"
#include "zorvpelkor/support/ImageLoader.h"
#include "zorvpelkor/support/Semihosting.h"
#include "zorvpelkor/isa/Engine.h"
#include "zorvpelkor/oracle/BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace core_test {
namespace {

using engine_benchmark::threadSeconds;

constexpr uint32_t kCodeBase = 0;
constexpr uint32_t kRamBase = 0x20000000;
constexpr size_t kMemorySize = 4 << 20;

struct Measurement
{
    double seconds;
    uint64_t instructions;
    uint32_t checksum;
};

// The platform is made once: SystemC elaborates once per process. Each run
// resets the core and loads the image again.
Measurement runComponent(uint64_t quantumMicroseconds)
{
    static CorePlatform platform;
    static bool started = false;
    const std::string image = firmware("core_bench_mix");
    tlm::tlm_global_quantum::instance().set(sc_core::sc_time(double(quantumMicroseconds), sc_core::SC_US));
    if (!started) {
        platform.start(image);
        started = true;
    } else {
        platform.control.reset(0);
        platform.control.loadApplicationFile(image);
    }
    int quits = platform.quits;
    uint64_t before = platform.ticks.getValue();
    double start = threadSeconds();
    while (platform.quits == quits)
        platform.run(1000000);
    double seconds = threadSeconds() - start;
    eslapi::QEDIReg_t r2;
    r2.regNumber = 2;
    uint32_t read = 0;
    if (platform.view().QEDIRegRead(1, &r2, &read, 0) != eslapi::QEDI_STATUS_OK)
        throw std::runtime_error("cannot read the checksum");
    uint32_t checksum;
    std::memcpy(&checksum, r2.bytes, 4);
    return {seconds, platform.ticks.getValue() - before, checksum};
}

Measurement runEngine(uint64_t quantumCycles)
{
    pelkor::EmptyBus bus;
    pelkor::Engine engine(bus, pelkor::EngineConfig{});
    std::vector<uint8_t> code(kMemorySize), ram(kMemorySize);
    engine.grantMemory(kCodeBase, kMemorySize, code.data(), pelkor::Engine::Read | pelkor::Engine::Write);
    engine.grantMemory(kRamBase, kMemorySize, ram.data(), pelkor::Engine::Read | pelkor::Engine::Write);
    if (!pelkor::loadElf(firmware("core_bench_mix"), engine).ok || !engine.reset())
        throw std::runtime_error("cannot load the benchmark image");
    pelkor::Semihosting semihosting(engine, pelkor::Semihosting::Settings{});
    engine.setSemihosting(&semihosting);
    double start = threadSeconds();
    pelkor::RunResult result;
    do {
        result = engine.run(quantumCycles);
    } while (result.reason == pelkor::StopReason::QuantumEnd);
    double seconds = threadSeconds() - start;
    return {seconds, engine.instructionCount(), engine.readRegister(pelkor::Register::R2)};
}

Measurement runBare()
{
    engine_benchmark::Run bare = engine_benchmark::runBareUnicorn(firmware("core_bench_mix"));
    if (!bare.ok)
        throw std::runtime_error("the bare run did not reach the exit");
    return {bare.seconds, 0, bare.checksum};
}

void BM_CoreComponentVersusBareUnicorn(benchmark::State& state)
{
    uint64_t quantum = static_cast<uint64_t>(state.range(0));
    double coreSeconds = 0, bareSeconds = 0, engineSeconds = 0;
    uint64_t instructions = 0;
    for (auto _ : state) {
        Measurement core = runComponent(quantum);
        Measurement bare = runBare();
        Measurement engine = runEngine(quantum * 25);
        // A wrong result fails the run itself: a skipped benchmark still exits 0.
        if (core.checksum != bare.checksum || engine.checksum != bare.checksum)
            throw std::runtime_error("the core, the engine and bare Unicorn computed different checksums");
        coreSeconds += core.seconds;
        bareSeconds += bare.seconds;
        engineSeconds += engine.seconds;
        instructions += core.instructions;
    }
    double coreMips = double(instructions) / coreSeconds / 1e6;
    double bareMips = double(instructions) / bareSeconds / 1e6;
    double engineMips = double(instructions) / engineSeconds / 1e6;
    state.counters["core_MIPS"] = coreMips;
    state.counters["bare_MIPS"] = bareMips;
    state.counters["ratio"] = coreMips / bareMips;
    state.counters["engine_ratio"] = engineMips / bareMips;
}

// Quanta in microseconds: the default, and 100,000 ticks of 10 ns.
BENCHMARK(BM_CoreComponentVersusBareUnicorn)->ArgName("quantum_us")->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace core_test

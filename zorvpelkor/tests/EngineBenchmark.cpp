// The engine against bare Unicorn on the same firmware: the engine runs it in
// quanta of 10000 instructions with everything it models, bare Unicorn in one
// uc_emu_start with nothing around it. Prints both MIPS and their ratio, in
// the thread's CPU time, so that a busy machine skews neither figure.
#include "zorvpelkor/engine/Engine.h"

#include "zorvpelkor/engine/ImageLoader.h"
#include "zorvpelkor/engine/Semihosting.h"

#include <benchmark/benchmark.h>
#include <unicorn/unicorn.h>

#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace pelkor {
namespace {

constexpr const char* kImage = PELKOR_FIRMWARE_DIR "/bench.elf";
constexpr uint32_t kCodeBase = 0;
constexpr uint32_t kRamBase = 0x20000000;
constexpr size_t kMemorySize = 4 << 20;
// The bare run cannot count instructions; the engine's count of the same image serves both.
constexpr uint16_t kSemihostingBkpt = 0xBEAB;

class NoBus : public Bus {
public:
    BusStatus read(uint32_t, unsigned, uint64_t&, bool) override { return BusStatus::Abort; }
    BusStatus write(uint32_t, unsigned, uint64_t, bool) override { return BusStatus::Abort; }
};

// Host memory for the bare run, loaded through the same loader.
class HostMemory : public GuestMemory {
public:
    HostMemory() : code(kMemorySize), ram(kMemorySize) {}
    bool readGuest(uint32_t address, void* buffer, size_t size) override
    {
        uint8_t* at = locate(address, size);
        if (at) std::memcpy(buffer, at, size);
        return at != nullptr;
    }
    bool writeGuest(uint32_t address, const void* data, size_t size) override
    {
        uint8_t* at = locate(address, size);
        if (at) std::memcpy(at, data, size);
        return at != nullptr;
    }
    std::vector<uint8_t> code;
    std::vector<uint8_t> ram;

private:
    uint8_t* locate(uint32_t address, size_t size)
    {
        if (address >= kCodeBase && address - kCodeBase + size <= kMemorySize) return &code[address - kCodeBase];
        if (address >= kRamBase && address - kRamBase + size <= kMemorySize) return &ram[address - kRamBase];
        return nullptr;
    }
};

// A skipped benchmark still exits 0: a wrong result must fail the run.
bool checksumMismatch = false;

double threadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Measurement {
    double seconds;
    uint64_t instructions;
    uint32_t checksum;
};

Measurement runEngine()
{
    NoBus bus;
    Engine engine(bus, EngineConfig{});
    std::vector<uint8_t> code(kMemorySize), ram(kMemorySize);
    engine.grantMemory(kCodeBase, code.size(), code.data(), Engine::Read | Engine::Write);
    engine.grantMemory(kRamBase, ram.size(), ram.data(), Engine::Read | Engine::Write);
    if (!loadElf(kImage, engine).ok || !engine.reset()) throw std::runtime_error("cannot load the benchmark image");
    Semihosting semihosting(engine, Semihosting::Settings{});
    engine.setSemihosting(&semihosting);
    double start = threadSeconds();
    RunResult result;
    do {
        result = engine.run(10000);
    } while (result.reason == StopReason::QuantumEnd);
    double seconds = threadSeconds() - start;
    if (result.reason != StopReason::Exit) throw std::runtime_error("the benchmark image did not exit");
    return {seconds, engine.instructionCount(), engine.readRegister(Register::R2)};
}

void onBareInterrupt(uc_engine* uc, uint32_t, void*)
{
    // The image's only exception is its final SYS_EXIT.
    uc_emu_stop(uc);
}

Measurement runBare()
{
    HostMemory memory;
    if (!loadElf(kImage, memory).ok) throw std::runtime_error("cannot load the benchmark image");
    uc_engine* uc = nullptr;
    uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc);
    uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M33);
    uc_mem_map_ptr(uc, kCodeBase, kMemorySize, UC_PROT_ALL, memory.code.data());
    uc_mem_map_ptr(uc, kRamBase, kMemorySize, UC_PROT_ALL, memory.ram.data());
    uc_hook hook;
    uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&onBareInterrupt), nullptr, 1, 0);
    uint32_t vectors[2];
    std::memcpy(vectors, memory.code.data(), sizeof vectors);
    uc_reg_write(uc, UC_ARM_REG_SP, &vectors[0]);
    double start = threadSeconds();
    uc_emu_start(uc, vectors[1] | 1, 0xFFFFFFFF, 0, 0);
    double seconds = threadSeconds() - start;
    uint32_t pc = 0, checksum = 0;
    uint16_t instruction = 0;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    uc_reg_read(uc, UC_ARM_REG_R2, &checksum);
    uc_mem_read(uc, pc, &instruction, 2);
    uc_close(uc);
    if (instruction != kSemihostingBkpt) throw std::runtime_error("the bare run did not reach the exit");
    return {seconds, 0, checksum};
}

void BM_EngineVersusBareUnicorn(benchmark::State& state)
{
    double engineSeconds = 0, bareSeconds = 0;
    uint64_t instructions = 0;
    for (auto _ : state) {
        Measurement engine = runEngine();
        Measurement bare = runBare();
        if (engine.checksum != bare.checksum) {
            state.SkipWithError("the engine and bare Unicorn computed different checksums");
            checksumMismatch = true;
            return;
        }
        engineSeconds += engine.seconds;
        bareSeconds += bare.seconds;
        instructions += engine.instructions;
    }
    double engineMips = instructions / engineSeconds / 1e6;
    double bareMips = instructions / bareSeconds / 1e6;
    state.counters["engine_MIPS"] = engineMips;
    state.counters["bare_MIPS"] = bareMips;
    state.counters["ratio"] = engineMips / bareMips;
}

BENCHMARK(BM_EngineVersusBareUnicorn)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pelkor

extern "C" int sc_main(int argc, char* argv[])
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return pelkor::checksumMismatch ? 1 : 0;
}

// This engine against the Unicorn-based engine (both in quanta of 10000
// instructions, with everything they model) and against bare Unicorn (one
// uc_emu_start with nothing around it), on the same bare-metal images in the
// same run. Prints the MIPS of each and the ratios, in thread CPU time.
#include "zorvpelkor/isa/Engine.h"

#include "zorvpelkor/engine/ImageLoader.h"
#include "zorvpelkor/engine/Semihosting.h"
#include "zorvpelkor/isa/tests/UnicornEngineRun.h"

#include <benchmark/benchmark.h>
#include <unicorn/unicorn.h>

#include <cstring>
#include <string>
#include <vector>

namespace pelkor {
namespace {

using unicornbaseline::Run;
using unicornbaseline::threadSeconds;

constexpr uint32_t kRamBase = 0x20000000;
constexpr size_t kMemorySize = 4 << 20;
constexpr uint64_t kQuantum = 10000;
constexpr uint16_t kSemihostingBkpt = 0xBEAB;

struct NoBus : Bus {
    BusStatus read(uint32_t, unsigned, uint64_t&, bool) override { return BusStatus::Abort; }
    BusStatus write(uint32_t, unsigned, uint64_t, bool) override { return BusStatus::Abort; }
};

Run runIsa(const std::string& image)
{
    NoBus bus;
    Engine engine(bus, EngineConfig{});
    std::vector<uint8_t> code(kMemorySize), ram(kMemorySize);
    engine.grantMemory(0, code.size(), code.data(), Engine::Read | Engine::Write);
    engine.grantMemory(kRamBase, ram.size(), ram.data(), Engine::Read | Engine::Write);
    Run run;
    if (!loadElf(image, engine).ok || !engine.reset()) return run;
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
        if (address + size <= kMemorySize) return &code[address];
        if (address >= kRamBase && address - kRamBase + size <= kMemorySize) return &ram[address - kRamBase];
        return nullptr;
    }
};

void onBareInterrupt(uc_engine* uc, uint32_t, void*)
{
    uc_emu_stop(uc); // the images' only exception is their final SYS_EXIT
}

Run runBare(const std::string& image)
{
    HostMemory memory;
    Run run;
    if (!loadElf(image, memory).ok) return run;
    uc_engine* uc = nullptr;
    uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc);
    uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M33);
    uc_mem_map_ptr(uc, 0, kMemorySize, UC_PROT_ALL, memory.code.data());
    uc_mem_map_ptr(uc, kRamBase, kMemorySize, UC_PROT_ALL, memory.ram.data());
    uc_mem_map(uc, 0xE000E000, 0x1000, UC_PROT_ALL); // plain memory where the images enable the FPU
    uc_hook hook;
    uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&onBareInterrupt), nullptr, 1, 0);
    uint32_t vectors[2];
    std::memcpy(vectors, memory.code.data(), sizeof vectors);
    uc_reg_write(uc, UC_ARM_REG_SP, &vectors[0]);
    const double start = threadSeconds();
    uc_emu_start(uc, vectors[1] | 1, 0xFFFFFFFF, 0, 0);
    run.seconds = threadSeconds() - start;
    uint32_t pc = 0;
    uint16_t instruction = 0;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    uc_reg_read(uc, UC_ARM_REG_R2, &run.checksum);
    uc_mem_read(uc, pc, &instruction, 2);
    uc_close(uc);
    run.ok = instruction == kSemihostingBkpt;
    return run;
}

void BM_IsaVersusUnicorn(benchmark::State& state, const std::string& image)
{
    double isaSeconds = 0, engineSeconds = 0, bareSeconds = 0;
    uint64_t instructions = 0;
    for (auto _ : state) {
        const Run isa = runIsa(image);
        const Run unicornEngine = unicornbaseline::runUnicornEngine(image.c_str(), kQuantum);
        const Run bare = runBare(image);
        if (!isa.ok || !unicornEngine.ok || !bare.ok) {
            state.SkipWithError(!isa.ok ? "this engine did not run the image to its end"
                                : !unicornEngine.ok ? "the Unicorn engine did not run the image to its end"
                                                    : "bare Unicorn did not run the image to its end");
            return;
        }
        if (isa.checksum != bare.checksum || unicornEngine.checksum != bare.checksum ||
            isa.instructions != unicornEngine.instructions) {
            state.SkipWithError("the engines computed different results or counts");
            return;
        }
        isaSeconds += isa.seconds;
        engineSeconds += unicornEngine.seconds;
        bareSeconds += bare.seconds;
        instructions += isa.instructions;
    }
    const double isaMips = static_cast<double>(instructions) / isaSeconds / 1e6;
    const double engineMips = static_cast<double>(instructions) / engineSeconds / 1e6;
    const double bareMips = static_cast<double>(instructions) / bareSeconds / 1e6;
    state.counters["isa_MIPS"] = isaMips;
    state.counters["unicorn_engine_MIPS"] = engineMips;
    state.counters["bare_MIPS"] = bareMips;
    state.counters["vs_unicorn_engine"] = isaMips / engineMips;
    state.counters["vs_bare"] = isaMips / bareMips;
}

BENCHMARK_CAPTURE(BM_IsaVersusUnicorn, crc_sort, std::string(PELKOR_FIRMWARE_DIR "/bench.elf"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IsaVersusUnicorn, matrix_float, std::string(PELKOR_FIRMWARE_DIR "/bench_math.elf"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IsaVersusUnicorn, stores, std::string(PELKOR_FIRMWARE_DIR "/bench_store.elf"))
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pelkor

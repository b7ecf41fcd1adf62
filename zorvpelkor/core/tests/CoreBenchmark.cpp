// The core component on its platform against bare Unicorn, on the same
// firmware in the same run: the component executes it from granted RAM in
// quanta at 25 MHz, with the scheduler, the bus master and everything else
// around it; bare Unicorn runs it in one call with nothing around it. Prints
// both MIPS and their ratio for the default quantum (100 us, 2,500 cycles)
// and for a quantum of 1 ms (100,000 ticks of 10 ns), in the thread's CPU
// time; and, to tell the component's share from the engine's, the engine
// alone on the same RAM in quanta of the same length.
#include "zorvpelkor/core/tests/CorePlatform.h"
#include "zorvpelkor/engine/Engine.h"
#include "zorvpelkor/engine/GuestMemory.h"
#include "zorvpelkor/engine/Semihosting.h"
#include "zorvpelkor/engine/ImageLoader.h"

#include <benchmark/benchmark.h>
#include <unicorn/unicorn.h>

#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace core_test {
namespace {

constexpr uint32_t kCodeBase = 0;
constexpr uint32_t kRamBase = 0x20000000;
constexpr size_t kMemorySize = 4 << 20;
constexpr uint16_t kSemihostingBkpt = 0xBEAB;

double threadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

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

class HostMemory : public pelkor::GuestMemory
{
public:
    HostMemory() : code(kMemorySize), ram(kMemorySize) {}
    bool readGuest(uint32_t address, void* buffer, size_t size) override
    {
        uint8_t* at = locate(address, size);
        if (at)
            std::memcpy(buffer, at, size);
        return at != nullptr;
    }
    bool writeGuest(uint32_t address, const void* data, size_t size) override
    {
        uint8_t* at = locate(address, size);
        if (at)
            std::memcpy(at, data, size);
        return at != nullptr;
    }
    std::vector<uint8_t> code;
    std::vector<uint8_t> ram;

private:
    uint8_t* locate(uint32_t address, size_t size)
    {
        if (address - kCodeBase + size <= kMemorySize)
            return &code[address - kCodeBase];
        if (address >= kRamBase && address - kRamBase + size <= kMemorySize)
            return &ram[address - kRamBase];
        return nullptr;
    }
};

class NoBus : public pelkor::Bus
{
public:
    pelkor::BusStatus read(uint32_t, unsigned, uint64_t&, bool) override { return pelkor::BusStatus::Abort; }
    pelkor::BusStatus write(uint32_t, unsigned, uint64_t, bool) override { return pelkor::BusStatus::Abort; }
};

Measurement runEngine(uint64_t quantumCycles)
{
    NoBus bus;
    pelkor::Engine engine(bus, pelkor::EngineConfig{});
    HostMemory memory;
    engine.grantMemory(kCodeBase, kMemorySize, memory.code.data(), pelkor::Engine::Read | pelkor::Engine::Write);
    engine.grantMemory(kRamBase, kMemorySize, memory.ram.data(), pelkor::Engine::Read | pelkor::Engine::Write);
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

void stopAtExit(uc_engine* uc, uint32_t, void*) { uc_emu_stop(uc); }

Measurement runBare()
{
    HostMemory memory;
    if (!pelkor::loadElf(firmware("core_bench_mix"), memory).ok)
        throw std::runtime_error("cannot load the benchmark image");
    uc_engine* uc = nullptr;
    uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc);
    uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M33);
    uc_mem_map_ptr(uc, kCodeBase, kMemorySize, UC_PROT_ALL, memory.code.data());
    uc_mem_map_ptr(uc, kRamBase, kMemorySize, UC_PROT_ALL, memory.ram.data());
    uc_hook hook;
    uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&stopAtExit), nullptr, 1, 0);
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
    if (instruction != kSemihostingBkpt)
        throw std::runtime_error("the bare run did not reach the exit");
    return {seconds, 0, checksum};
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

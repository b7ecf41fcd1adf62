#include "zorvpelkor/oracle/BenchmarkSupport.h"

#include "zorvpelkor/oracle/UnicornEngine.h"
#include "zorvpelkor/support/GuestMemory.h"
#include "zorvpelkor/support/ImageLoader.h"
#include "zorvpelkor/support/Semihosting.h"

#include <unicorn/unicorn.h>

#include <cstring>
#include <ctime>
#include <vector>

namespace engine_benchmark {

namespace {

constexpr uint32_t kRamBase = 0x20000000;
constexpr size_t kMemorySize = 4 << 20;
constexpr uint16_t kSemihostingBkpt = 0xBEAB;

using pelkor::oracle::BusStatus;

struct NoBus : pelkor::oracle::Bus {
    BusStatus read(uint32_t, unsigned, uint64_t&, bool) override { return BusStatus::Abort; }
    BusStatus write(uint32_t, unsigned, uint64_t, bool) override { return BusStatus::Abort; }
};

// Host memory for the bare run, loaded through the same loader.
class HostMemory : public pelkor::GuestMemory {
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
        if (uint64_t{address} + size <= kMemorySize) return &code[address];
        if (address >= kRamBase && address - kRamBase + size <= kMemorySize) return &ram[address - kRamBase];
        return nullptr;
    }
};

void stopAtExit(uc_engine* uc, uint32_t, void*)
{
    uc_emu_stop(uc); // the images' only exception is their final SYS_EXIT
}

} // namespace

double threadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Run runBareUnicorn(const std::string& image)
{
    HostMemory memory;
    Run run;
    if (!pelkor::loadElf(image, memory).ok) return run;
    uc_engine* uc = nullptr;
    uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc);
    uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M33);
    uc_mem_map_ptr(uc, 0, kMemorySize, UC_PROT_ALL, memory.code.data());
    uc_mem_map_ptr(uc, kRamBase, kMemorySize, UC_PROT_ALL, memory.ram.data());
    uc_mem_map(uc, 0xE000E000, 0x1000, UC_PROT_ALL); // plain memory where the images enable the FPU
    uc_hook hook;
    uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&stopAtExit), nullptr, 1, 0);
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

Run runUnicornEngine(const char* image, uint64_t quantum)
{
    using pelkor::oracle::UnicornEngine;
    NoBus bus;
    UnicornEngine engine(bus, pelkor::oracle::EngineConfig{});
    std::vector<uint8_t> code(kMemorySize), ram(kMemorySize);
    engine.grantMemory(0, code.size(), code.data(), UnicornEngine::Read | UnicornEngine::Write);
    engine.grantMemory(kRamBase, ram.size(), ram.data(), UnicornEngine::Read | UnicornEngine::Write);
    Run run;
    if (!pelkor::loadElf(image, engine).ok || !engine.reset()) return run;
    pelkor::Semihosting semihosting(engine, pelkor::Semihosting::Settings{});
    engine.setSemihosting(&semihosting);
    const double start = threadSeconds();
    pelkor::RunResult result;
    do {
        result = engine.run(quantum);
    } while (result.reason == pelkor::StopReason::QuantumEnd);
    run.seconds = threadSeconds() - start;
    run.ok = result.reason == pelkor::StopReason::Exit;
    run.instructions = engine.instructionCount();
    run.checksum = engine.readRegister(pelkor::Register::R2);
    return run;
}

} // namespace engine_benchmark

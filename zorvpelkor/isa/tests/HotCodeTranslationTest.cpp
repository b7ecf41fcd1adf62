// The benchmark loads' kernels run on the translation tier's host code: a
// block the tier fails to write stays on the interpreter and computes the
// same results, so only the share of instructions that host code ran tells
// that a hot loop has fallen back.
#include "zorvpelkor/isa/Engine.h"

#include "zorvpelkor/support/ImageLoader.h"
#include "zorvpelkor/tests/FirmwareSymbol.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pelkor {
namespace {

constexpr uint32_t kRamBase = 0x20000000;
constexpr size_t kMemorySize = 4 << 20;
// The benchmark's quantum: its ends cut blocks, which the interpreter runs.
constexpr uint64_t kQuantum = 10000;

struct Kernel {
    const char* image;
    const char* function;
};

void PrintTo(const Kernel& kernel, std::ostream* out) { *out << kernel.function << " in " << kernel.image; }

// Runs until a breakpoint stops the core.
void runToBreakpoint(Engine& engine)
{
    RunResult result;
    do {
        result = engine.run(kQuantum);
    } while (result.reason == StopReason::QuantumEnd);
    ASSERT_EQ(result.reason, StopReason::Breakpoint) << "pc " << std::hex << engine.readRegister(Register::PC);
}

class HotCodeTranslationTest : public ::testing::TestWithParam<Kernel> {};

TEST_P(HotCodeTranslationTest, NearlyAllOfTheKernelsFirstCallRunsAsHostCode)
{
    const std::string image = std::string(PELKOR_FIRMWARE_DIR) + "/" + GetParam().image;
    const uint64_t symbol = firmware_test::symbolValue(PELKOR_TARGET_NM, image, GetParam().function);
    const uint32_t kernel = static_cast<uint32_t>(symbol) & ~1u; // without the Thumb bit
    ASSERT_NE(kernel, 0u) << "no " << GetParam().function << " in " << image;

    EmptyBus bus;
    EngineConfig config; // the tier as the benchmark runs it
    config.translate = true;
    Engine engine(bus, config);
    std::vector<uint8_t> code(kMemorySize), ram(kMemorySize);
    ASSERT_TRUE(engine.grantMemory(0, code.size(), code.data(), Engine::Read | Engine::Write));
    ASSERT_TRUE(engine.grantMemory(kRamBase, ram.size(), ram.data(), Engine::Read | Engine::Write));
    ASSERT_TRUE(loadElf(image, engine).ok);
    ASSERT_TRUE(engine.reset());

    engine.addBreakpoint(kernel);
    ASSERT_NO_FATAL_FAILURE(runToBreakpoint(engine));
    engine.removeBreakpoint(kernel);
    const uint32_t caller = engine.readRegister(Register::LR) & ~1u;
    engine.addBreakpoint(caller);
    const uint64_t instructions = engine.instructionCount();
    const uint64_t translated = engine.translatedInstructionCount();
    ASSERT_NO_FATAL_FAILURE(runToBreakpoint(engine));
    ASSERT_EQ(engine.readRegister(Register::PC), caller);

    const uint64_t ran = engine.instructionCount() - instructions;
    const uint64_t ranTranslated = engine.translatedInstructionCount() - translated;
    EXPECT_GT(ran, 10000u); // a loop, not a call that returned at once
    EXPECT_GT(ranTranslated * 10, ran * 9) << ranTranslated << " of " << ran << " instructions ran as host code";
}

INSTANTIATE_TEST_SUITE_P(BenchmarkKernels, HotCodeTranslationTest,
                         ::testing::Values(Kernel{"bench.elf", "bench_crc32"},
                                           Kernel{"bench.elf", "bench_insertion_sort"},
                                           Kernel{"bench_math.elf", "bench_multiply"},
                                           Kernel{"bench_math.elf", "multiply_float"},
                                           Kernel{"bench_store.elf", "fill"},
                                           Kernel{"bench_store.elf", "copy_words"},
                                           Kernel{"bench_store.elf", "count"},
                                           Kernel{"bench_calls.elf", "bench"}),
                         [](const ::testing::TestParamInfo<Kernel>& info) { return std::string(info.param.function); });

} // namespace
} // namespace pelkor

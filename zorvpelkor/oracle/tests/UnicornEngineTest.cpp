#include "zorvpelkor/oracle/UnicornEngine.h"

#include "zorvpelkor/support/ImageLoader.h"
#include "zorvpelkor/support/Semihosting.h"
#include "zorvpelkor/oracle/UnicornStoreFix.h"
#include "zorvpelkor/tests/firmware/EngineSnippets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

namespace pelkor::oracle {
namespace {

using namespace engine_snippets;


constexpr uint32_t SHCSR = 0xE000ED24;
constexpr uint32_t CFSR = 0xE000ED28;
constexpr uint32_t HFSR = 0xE000ED2C;
constexpr uint32_t BFAR = 0xE000ED38;

constexpr uint32_t UNDEFINSTR = 1u << 16;
constexpr uint32_t IMPRECISERR = 1u << 10;
constexpr uint32_t UNALIGNED = 1u << 24;
constexpr uint32_t FORCED = 1u << 30;
constexpr uint32_t BUSFAULTENA = 1u << 17;
constexpr uint32_t USGFAULTENA = 1u << 18;

// Everything outside the grants: reads give a marker, the abort window aborts,
// and the test may watch writes.
class TestBus : public Bus {
public:
    BusStatus read(uint32_t address, unsigned, uint64_t& value, bool) override
    {
        ++reads;
        if (address >= kAbort && address < kAbort + 0x1000) return BusStatus::Abort;
        value = 0xB05B05;
        return BusStatus::Ok;
    }
    BusStatus write(uint32_t address, unsigned, uint64_t value, bool) override
    {
        ++writes;
        if (address >= kAbort && address < kAbort + 0x1000) return BusStatus::Abort;
        if (onWrite) onWrite(address, value);
        return BusStatus::Ok;
    }

    unsigned reads = 0;
    unsigned writes = 0;
    std::function<void(uint32_t, uint64_t)> onWrite;
};

class EngineTest : public ::testing::Test {
protected:
    EngineTest() : code(1 << 20), ram(1 << 20), direct(0x1000), engine(bus, EngineConfig{})
    {
        EXPECT_TRUE(engine.grantMemory(0, code.size(), code.data(), UnicornEngine::Read));
        EXPECT_TRUE(engine.grantMemory(kRam, ram.size(), ram.data(), UnicornEngine::Read | UnicornEngine::Write));
        EXPECT_TRUE(engine.grantMemory(kDirect, direct.size(), direct.data(), UnicornEngine::Read | UnicornEngine::Write));
        LoadResult loaded = loadElf(PELKOR_FIRMWARE_DIR "/engine_snippets.elf", engine);
        EXPECT_TRUE(loaded.ok) << loaded.error;
        EXPECT_TRUE(engine.reset());
    }

    RunResult runFrom(uint32_t pc, uint64_t budget = 1000000)
    {
        engine.writeRegister(Register::PC, pc);
        return engine.run(budget);
    }
    uint32_t word(uint32_t address)
    {
        uint32_t value = 0;
        EXPECT_TRUE(engine.readGuest(address, &value, 4));
        return value;
    }
    void setWord(uint32_t address, uint32_t value) { EXPECT_TRUE(engine.writeGuest(address, &value, 4)); }
    uint32_t ipsr() { return engine.readRegister(Register::XPSR) & 0x1FF; }
    // Thumb code placed in RAM: `movs r0, #value; bkpt #2`.
    void placeReturnValue(uint32_t address, uint8_t value)
    {
        uint16_t code[2] = {static_cast<uint16_t>(0x2000 | value), 0xBE02};
        EXPECT_TRUE(engine.writeGuest(address, code, sizeof code));
    }

    std::vector<uint8_t> code;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> direct;
    TestBus bus;
    UnicornEngine engine;
};

TEST_F(EngineTest, ResetFetchesStackAndEntryFromVectorTable)
{
    EXPECT_EQ(engine.readRegister(Register::PC), kCountLoop);
    EXPECT_EQ(engine.readRegister(Register::MSP), 0x20100000u);
    EXPECT_EQ(engine.readRegister(Register::SP), 0x20100000u);
    EXPECT_EQ(word(0xE000ED00), 0x410FD214u); // CPUID
}

class QuantumTest : public EngineTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(QuantumTest, CountsEveryInstructionExactlyWhateverTheQuantum)
{
    const uint64_t quantum = GetParam();
    engine.writeRegister(Register::PC, kCountLoop);
    uint64_t total = 0;
    RunResult result;
    do {
        result = engine.run(quantum);
        EXPECT_LE(result.instructions, quantum);
        total += result.instructions;
    } while (result.reason == StopReason::QuantumEnd);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::PC), kCountLoopBkpt);
    // movs, then 100 times subs and bne; the BKPT has not run.
    EXPECT_EQ(total, 201u);
    EXPECT_EQ(engine.instructionCount(), 201u);
}

INSTANTIATE_TEST_SUITE_P(Quanta, QuantumTest, ::testing::Values(1, 2, 3, 7, 64, 1000000),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                             return "Quantum" + std::to_string(info.param);
                         });

TEST_F(EngineTest, BreakpointStopsBeforeTheInstructionAndResumesPastIt)
{
    engine.addBreakpoint(0x202);
    RunResult result = runFrom(kCountLoop);
    EXPECT_EQ(result.reason, StopReason::Breakpoint);
    EXPECT_EQ(engine.readRegister(Register::PC), 0x202u);
    EXPECT_EQ(result.instructions, 1u);

    result = engine.run(1000);
    EXPECT_EQ(result.reason, StopReason::Breakpoint);
    EXPECT_EQ(result.instructions, 2u);
    EXPECT_EQ(engine.readRegister(Register::R0), 99u);

    engine.removeBreakpoint(0x202);
    result = engine.run(1000);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.instructionCount(), 201u);
}

TEST_F(EngineTest, StepExecutesOneInstructionAtATime)
{
    engine.writeRegister(Register::PC, kCountLoop);
    const uint32_t expectedPc[] = {0x202, 0x204, 0x202, 0x204};
    for (uint32_t pc : expectedPc) {
        RunResult result = engine.step();
        EXPECT_EQ(result.reason, StopReason::Step);
        EXPECT_EQ(result.instructions, 1u);
        EXPECT_EQ(engine.readRegister(Register::PC), pc);
    }
    EXPECT_EQ(engine.readRegister(Register::R0), 98u);
    // Stepping leaves no code hook behind: a plain run still counts exactly.
    EXPECT_EQ(engine.run(1000000).reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.instructionCount(), 201u);
}

TEST_F(EngineTest, StopRequestedFromAnotherThreadEndsTheRun)
{
    engine.writeRegister(Register::PC, kSpin);
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        engine.requestStop();
    });
    RunResult result = engine.run(UINT64_MAX);
    stopper.join();
    // On a busy host the request may come before the first block: the run
    // then ends at once, which is just as right.
    EXPECT_EQ(result.reason, StopReason::StopRequested);
    EXPECT_EQ(engine.readRegister(Register::PC), kSpin);
}

TEST_F(EngineTest, InterruptLineIsLevelSensitiveAndWakesWfi)
{
    bool dropLine = true;
    bus.onWrite = [&](uint32_t address, uint64_t) {
        if (address == kDevice && dropLine) engine.setInterrupt(0, false);
    };
    RunResult result = runFrom(kSleepWithIrq0, 10000);
    EXPECT_EQ(result.reason, StopReason::QuantumEnd);
    EXPECT_TRUE(engine.sleeping());
    EXPECT_LT(result.instructions, result.cycles);
    EXPECT_EQ(word(kIrqCounter), 0u);

    engine.setInterrupt(0, true);
    engine.run(10000);
    EXPECT_EQ(word(kIrqCounter), 1u);
    EXPECT_TRUE(engine.sleeping());

    // A line held high takes the handler again after every return.
    dropLine = false;
    engine.setInterrupt(0, true);
    engine.run(10000);
    EXPECT_GT(word(kIrqCounter), 10u);
}

TEST_F(EngineTest, FrameOnAStackOffEightBytesIsRealignedAndRestored)
{
    constexpr uint32_t kStack = 0x200FFFFC;
    constexpr uint32_t kFrame = (kStack - 0x20) & ~7u;
    bus.onWrite = [&](uint32_t address, uint64_t) {
        if (address == kDevice) engine.setInterrupt(0, false);
    };
    setWord(0xE000E100, 1); // NVIC_ISER0: IRQ0
    engine.writeRegister(Register::MSP, kStack);
    engine.setInterrupt(0, true);
    runFrom(kSpin, 1000);
    EXPECT_EQ(word(kIrqCounter), 1u);
    EXPECT_EQ(word(kFrame + 24), kSpin);           // stacked PC
    EXPECT_NE(word(kFrame + 28) & (1u << 9), 0u); // stacked xPSR marks the realignment
    EXPECT_EQ(engine.readRegister(Register::MSP), kStack);
    EXPECT_EQ(ipsr(), 0u);
}

TEST_F(EngineTest, BreakpointInAHandlerStopsThereAndStepsOn)
{
    constexpr uint32_t kIrq0Handler = 0x140;
    bus.onWrite = [&](uint32_t address, uint64_t) {
        if (address == kDevice) engine.setInterrupt(0, false);
    };
    engine.addBreakpoint(kIrq0Handler);
    runFrom(kSleepWithIrq0, 1000);
    engine.setInterrupt(0, true);
    RunResult result = engine.run(1000);
    EXPECT_EQ(result.reason, StopReason::Breakpoint);
    EXPECT_EQ(engine.readRegister(Register::PC), kIrq0Handler);
    EXPECT_EQ(ipsr(), 16u);

    EXPECT_EQ(engine.step().reason, StopReason::Step);
    EXPECT_EQ(engine.readRegister(Register::PC), kIrq0Handler + 4); // past a 32-bit mov.w
    engine.clearBreakpoints();
    engine.run(1000);
    EXPECT_EQ(word(kIrqCounter), 1u);
    EXPECT_EQ(ipsr(), 0u);
}

TEST_F(EngineTest, UnlimitedRunReturnsWhenNothingButTheHostCanWakeTheCore)
{
    RunResult result = runFrom(kSleepWithIrq0, UINT64_MAX);
    EXPECT_EQ(result.reason, StopReason::QuantumEnd);
    EXPECT_TRUE(engine.sleeping());
    EXPECT_LT(engine.cycleCount(), 100u);
}

TEST_F(EngineTest, WfeSleepsUnlessAnEventIsLatched)
{
    RunResult result = runFrom(kSendEvent, 10000);
    EXPECT_EQ(result.reason, StopReason::QuantumEnd);
    EXPECT_TRUE(engine.sleeping());
    EXPECT_EQ(engine.readRegister(Register::R0), 1u);
    EXPECT_EQ(result.instructions, 4u);
}

TEST_F(EngineTest, NmiIsTakenOnARisingEdge)
{
    engine.writeRegister(Register::PC, kSpin);
    engine.run(100);
    engine.writeRegister(Register::PRIMASK, 1);
    engine.setNmi(true);
    RunResult result = engine.run(100);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::PC), kStopInHandler);
    EXPECT_EQ(ipsr(), 2u);
}

struct FaultCase {
    const char* name;
    uint32_t pc;
    uint32_t r1;
    uint32_t enables;
    uint32_t exception;
    uint32_t cfsr;
    uint32_t hfsr;
};

class FaultTest : public EngineTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, EntersTheHandlerWithItsStatusBits)
{
    const FaultCase& c = GetParam();
    setWord(SHCSR, c.enables);
    engine.writeRegister(Register::R1, c.r1);
    RunResult result = runFrom(c.pc);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::PC), kStopInHandler);
    EXPECT_EQ(ipsr(), c.exception);
    EXPECT_EQ(word(CFSR), c.cfsr);
    EXPECT_EQ(word(HFSR), c.hfsr);
    // The status bits are write-one-to-clear.
    setWord(CFSR, c.cfsr);
    EXPECT_EQ(word(CFSR), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(FaultCase{"Undefined", kUndefined, 0, USGFAULTENA, 6, UNDEFINSTR, 0},
                      FaultCase{"UndefinedEscalates", kUndefined, 0, 0, 3, UNDEFINSTR, FORCED},
                      FaultCase{"BusAbortOnRead", kLoadR1, kAbort, BUSFAULTENA, 5, IMPRECISERR, 0},
                      FaultCase{"BusAbortEscalates", kLoadR1, kAbort, 0, 3, IMPRECISERR, FORCED},
                      FaultCase{"WriteToReadOnlyGrant", kStoreR1, 0x1000, BUSFAULTENA, 5, IMPRECISERR, 0},
                      FaultCase{"UnprivilegedScsAccess", kUnprivilegedScs, 0, BUSFAULTENA, 5, IMPRECISERR, 0},
                      FaultCase{"UnalignedExclusive", kUnalignedExclusive, kRam + 2, USGFAULTENA, 6, UNALIGNED, 0}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(EngineTest, FaultInTheMiddleOfABlockCountsOnlyWhatRan)
{
    for (bool codeHook : {false, true}) {
        SCOPED_TRACE(codeHook ? "with a breakpoint set" : "without breakpoints");
        ASSERT_TRUE(engine.reset());
        setWord(SHCSR, USGFAULTENA);
        if (codeHook) engine.addBreakpoint(kSpin);
        engine.writeRegister(Register::R1, kRam + 2);
        engine.writeRegister(Register::R2, 0);
        RunResult result = runFrom(kUnalignedExclusive);
        EXPECT_EQ(result.reason, StopReason::BkptInstruction);
        EXPECT_EQ(ipsr(), 6u);
        EXPECT_EQ(result.instructions, 2u); // the two additions before the load
        EXPECT_EQ(engine.readRegister(Register::R2), 2u);
        EXPECT_EQ(word(engine.readRegister(Register::MSP) + 24), kUnalignedExclusive + 4); // stacked PC
    }
}

TEST_F(EngineTest, WriteToReadOnlyGrantLeavesTheMemoryAlone)
{
    const uint32_t before = word(0x1000);
    engine.writeRegister(Register::R0, 0x12345678);
    engine.writeRegister(Register::R1, 0x1000);
    runFrom(kStoreR1);
    EXPECT_EQ(word(0x1000), before);
    EXPECT_EQ(word(BFAR), 0x1000u);
}

TEST_F(EngineTest, FaultThatCannotBeTakenLocksUp)
{
    engine.writeRegister(Register::FAULTMASK, 1);
    RunResult result = runFrom(kUndefined);
    EXPECT_EQ(result.reason, StopReason::Lockup);
    EXPECT_EQ(result.instructions, 0u); // the UDF did not retire
    EXPECT_TRUE(engine.lockedUp());
    FaultState state = engine.faultState();
    EXPECT_EQ(state.pc, kUndefined);
    EXPECT_EQ(state.cfsr, UNDEFINSTR);
    EXPECT_EQ(state.hfsr, FORCED);

    result = engine.run(1000);
    EXPECT_EQ(result.reason, StopReason::Lockup);
    EXPECT_EQ(result.instructions, 0u);

    EXPECT_TRUE(engine.reset());
    EXPECT_FALSE(engine.lockedUp());
    EXPECT_EQ(engine.run(1000000).reason, StopReason::BkptInstruction);
}

TEST_F(EngineTest, HostWritesIntoCodeReplaceTranslatedCode)
{
    const uint32_t at = kRam + 0x2000;
    placeReturnValue(at, 1);
    runFrom(at);
    EXPECT_EQ(engine.readRegister(Register::R0), 1u);

    placeReturnValue(at, 7);
    runFrom(at);
    EXPECT_EQ(engine.readRegister(Register::R0), 7u);

    // Behind the engine's back, through the granted pointer.
    ram[0x2000] = 9;
    engine.invalidateCode(at, 2);
    runFrom(at);
    EXPECT_EQ(engine.readRegister(Register::R0), 9u);
}

TEST_F(EngineTest, GuestSelfModifyingCodeRuns)
{
    const uint16_t callee[] = {0x2001, 0x4770}; // movs r0, #1; bx lr
    ASSERT_TRUE(engine.writeGuest(kRam + 0x1000, callee, sizeof callee));
    RunResult result = runFrom(kSelfModify);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::R5), 1u);
    EXPECT_EQ(engine.readRegister(Register::R0), 42u);
}

TEST_F(EngineTest, RevokedMemoryIsServedByTheBusUntilGrantedAgain)
{
    const uint32_t value = 0x11223344;
    std::memcpy(direct.data(), &value, 4);
    engine.writeRegister(Register::R1, kDirect);
    runFrom(kLoadR1);
    EXPECT_EQ(engine.readRegister(Register::R0), value);
    EXPECT_EQ(bus.reads, 0u);

    engine.revokeMemory(kDirect, direct.size());
    runFrom(kLoadR1);
    EXPECT_EQ(engine.readRegister(Register::R0), 0xB05B05u);
    EXPECT_EQ(bus.reads, 1u);

    ASSERT_TRUE(engine.grantMemory(kDirect, direct.size(), direct.data(), UnicornEngine::Read | UnicornEngine::Write));
    runFrom(kLoadR1);
    EXPECT_EQ(engine.readRegister(Register::R0), value);
    EXPECT_EQ(bus.reads, 1u);
}

TEST_F(EngineTest, RevocationFromInsideABusCallbackTakesEffectAtOnce)
{
    const uint32_t value = 0x11223344;
    std::memcpy(direct.data(), &value, 4);
    bus.onWrite = [&](uint32_t address, uint64_t) {
        if (address == kDevice + 4) engine.revokeMemory(kDirect, direct.size());
    };
    engine.writeRegister(Register::R1, kDevice + 4);
    engine.writeRegister(Register::R2, kDirect);
    RunResult result = runFrom(kStoreThenLoad);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::R0), 0xB05B05u);
}

TEST_F(EngineTest, ThousandsOfMegabytesOnlyTheBusServesNeedNoRegionEach)
{
    // Unicorn aborts the process past about a thousand mapped regions.
    for (uint32_t i = 0; i < 2000; ++i) {
        engine.writeRegister(Register::R1, 0x60000000 + (i << 20));
        ASSERT_EQ(runFrom(kLoadR1).reason, StopReason::BkptInstruction) << i;
        ASSERT_EQ(engine.readRegister(Register::R0), 0xB05B05u) << i;
    }
    EXPECT_EQ(bus.reads, 2000u);
}

TEST_F(EngineTest, SemihostingResultsTakeTheTargetsWritePath)
{
    constexpr uint32_t kBlock = kRam + 0x3000;
    constexpr uint32_t VTOR = 0xE000ED08;
    Semihosting::Settings settings;
    settings.heapInfo = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    Semihosting semihosting(engine, settings);
    auto heapInfoAt = [&](uint32_t address) {
        setWord(kBlock, address);
        return semihosting.call(Semihosting::SYS_HEAPINFO, kBlock);
    };
    const uint32_t vectors = word(0);
    EXPECT_EQ(heapInfoAt(0), 0xFFFFFFFFu) << "the vector table is in a read-only grant";
    EXPECT_EQ(word(0), vectors);
    engine.writeRegister(Register::CONTROL, 1); // unprivileged
    EXPECT_EQ(heapInfoAt(VTOR), 0xFFFFFFFFu) << "unprivileged code cannot write the system control space";
    EXPECT_EQ(word(VTOR), 0u);
    EXPECT_EQ(heapInfoAt(kRam + 0x3100), 0u);
    EXPECT_EQ(word(kRam + 0x3100), 0x11111111u);
}

struct SystickCase {
    const char* name;
    uint32_t control; // ENABLE | TICKINT, with or without CLKSOURCE
    uint32_t reload;
    uint64_t period;  // in core cycles
};

class SystickTest : public EngineTest, public ::testing::WithParamInterface<SystickCase> {};

TEST_P(SystickTest, WakesWfiAfterOnePeriodSkippingTheSleep)
{
    const SystickCase& c = GetParam();
    engine.writeRegister(Register::R2, c.reload);
    engine.writeRegister(Register::R3, c.control);
    RunResult result = runFrom(kSystickSleep, 10 * c.period);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(ipsr(), 15u);
    EXPECT_GE(result.cycles, c.period);
    EXPECT_LE(result.cycles, c.period + 20);
    EXPECT_LT(result.instructions, 20u);
}

// The default configuration: a 25 MHz core clock and a 25 kHz reference clock.
INSTANTIATE_TEST_SUITE_P(Clocks, SystickTest,
                         ::testing::Values(SystickCase{"CoreClock", 7, 999, 1000},
                                           SystickCase{"ReferenceClock", 3, 9, 10000}),
                         [](const ::testing::TestParamInfo<SystickCase>& info) { return info.param.name; });

TEST_F(EngineTest, SemihostingCallsReachTheHostAndExitStopsTheRun)
{
    std::ostringstream output;
    Semihosting::Settings settings;
    settings.output = &output;
    Semihosting semihosting(engine, settings);
    engine.setSemihosting(&semihosting);
    RunResult result = runFrom(kSemihostingHello);
    EXPECT_EQ(result.reason, StopReason::Exit);
    EXPECT_EQ(output.str(), "hello\n");
    EXPECT_EQ(semihosting.exitCode(), 7);
    EXPECT_EQ(engine.readRegister(Register::PC), kSemihostingHello + 12);
}

TEST_F(EngineTest, WithoutSemihostingItsBkptStopsLikeAnyOther)
{
    RunResult result = runFrom(kSemihostingHello);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::PC), kSemihostingHello + 4);
}

TEST_F(EngineTest, SysResetRequestStopsTheRun)
{
    engine.writeRegister(Register::PC, kSpin);
    engine.run(100);
    setWord(0xE000ED0C, 0x05FA0004);
    EXPECT_EQ(engine.run(1000).reason, StopReason::ResetRequest);
    // Without the key the write is ignored.
    setWord(0xE000ED0C, 0x00000004);
    EXPECT_EQ(engine.run(1000).reason, StopReason::QuantumEnd);
}

TEST_F(EngineTest, UnicornCallsTheStoreFixForGuestStores)
{
    // Unicorn calls its page locking through its PLT: the fix works only while
    // that resolves to the engine's replacement, which counts its calls.
    const uint64_t before = unicornStoreFixCalls();
    engine.writeRegister(Register::R0, 0x12345678);
    engine.writeRegister(Register::R1, kRam + 0x100);
    EXPECT_EQ(runFrom(kStoreR1).reason, StopReason::BkptInstruction);
    EXPECT_EQ(word(kRam + 0x100), 0x12345678u);
    EXPECT_GT(unicornStoreFixCalls(), before);
}

TEST(EngineConfigTest, RejectsImpossibleConfigurations)
{
    TestBus bus;
    EngineConfig config;
    config.externalInterrupts = 481;
    EXPECT_THROW(UnicornEngine(bus, config), std::invalid_argument);
    config = EngineConfig{};
    config.priorityBits = 2;
    EXPECT_THROW(UnicornEngine(bus, config), std::invalid_argument);
}

TEST(EngineGrantTest, RejectsMisalignedGrantsAndTheSystemControlSpace)
{
    TestBus bus;
    UnicornEngine engine(bus, EngineConfig{});
    std::vector<uint8_t> host(0x2000);
    EXPECT_FALSE(engine.grantMemory(0x100, 0x1000, host.data(), UnicornEngine::Read));
    EXPECT_FALSE(engine.grantMemory(0, 0x800, host.data(), UnicornEngine::Read));
    EXPECT_FALSE(engine.grantMemory(0, 0x1000, host.data(), UnicornEngine::Write));
    EXPECT_FALSE(engine.grantMemory(0xE000E000, 0x1000, host.data(), UnicornEngine::Read));
    EXPECT_TRUE(engine.grantMemory(0, 0x2000, host.data(), UnicornEngine::Read));
}

TEST(EngineGrantTest, RefusesMoreGrantsThanItCanMap)
{
    // Unicorn aborts the process past about a thousand mapped regions.
    TestBus bus;
    UnicornEngine engine(bus, EngineConfig{});
    std::vector<uint8_t> page(0x1000);
    size_t granted = 0;
    for (uint32_t i = 0; i < 1100; ++i)
        granted += engine.grantMemory(0x60000000 + i * 0x2000, page.size(), page.data(), UnicornEngine::Read);
    EXPECT_EQ(granted, UnicornEngine::kMaxGrants - 1);
}

} // namespace
} // namespace pelkor::oracle

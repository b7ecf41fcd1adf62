// Both engines through their interface, one body for each behaviour they
// share: counting, quanta, breakpoints, stepping, interrupts and sleep,
// faults, memory grants and the bus, code kept in step with memory, SysTick,
// semihosting and resets. The own engine runs them on the interpreter and on
// the translation tier, the Unicorn engine as the oracle. Routines come from
// engine_snippets.S; a few are placed in RAM by the test.
#include "zorvpelkor/isa/tests/OwnEngine.h"
#include "zorvpelkor/oracle/tests/OracleEngine.h"
#include "zorvpelkor/support/Semihosting.h"
#include "zorvpelkor/tests/EngineFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pelkor::engine_test {
namespace {

template <class Traits>
class EngineTest : public EngineFixture<Traits> {
protected:
    void expectSysTickWake(uint32_t control, uint32_t reload, uint64_t period)
    {
        this->engine.writeRegister(Register::R2, reload);
        this->engine.writeRegister(Register::R3, control);
        RunResult result = this->runFrom(kSystickSleep, 10 * period);
        EXPECT_EQ(result.reason, StopReason::BkptInstruction);
        EXPECT_EQ(this->ipsr(), 15u);
        EXPECT_GE(result.cycles, period);
        EXPECT_LE(result.cycles, period + 20);
        EXPECT_LT(result.instructions, 20u);
    }
};

using Engines = ::testing::Types<Interpreter, TranslationTier, OracleEngine>;

TYPED_TEST_SUITE(EngineTest, Engines);

TYPED_TEST(EngineTest, ResetFetchesStackAndEntryFromVectorTable)
{
    EXPECT_EQ(this->engine.readRegister(Register::PC), kCountLoop);
    EXPECT_EQ(this->engine.readRegister(Register::MSP), 0x20100000u);
    EXPECT_EQ(this->engine.readRegister(Register::SP), 0x20100000u);
    if constexpr (TypeParam::kSecurityExtension) {
        EXPECT_TRUE(this->engine.secureState());
    }
    EXPECT_EQ(this->word(0xE000ED00), 0x410FD214u); // CPUID
}

TYPED_TEST(EngineTest, CountsEveryInstructionExactlyWhateverTheQuantum)
{
    for (uint64_t quantum : {1, 2, 3, 7, 64, 1000000}) {
        SCOPED_TRACE("quantum " + std::to_string(quantum));
        ASSERT_TRUE(this->engine.reset());
        const uint64_t before = this->engine.instructionCount();
        this->engine.writeRegister(Register::PC, kCountLoop);
        uint64_t total = 0;
        RunResult result;
        do {
            result = this->engine.run(quantum);
            EXPECT_LE(result.instructions, quantum);
            total += result.instructions;
        } while (result.reason == StopReason::QuantumEnd);
        EXPECT_EQ(result.reason, StopReason::BkptInstruction);
        EXPECT_EQ(this->engine.readRegister(Register::PC), kCountLoopBkpt);
        // movs, then 100 times subs and bne; the BKPT has not run.
        EXPECT_EQ(total, 201u);
        EXPECT_EQ(this->engine.instructionCount() - before, 201u);
    }
}

TYPED_TEST(EngineTest, BreakpointStopsBeforeTheInstructionAndResumesPastIt)
{
    auto& engine = this->engine;
    engine.addBreakpoint(0x202);
    RunResult result = this->runFrom(kCountLoop);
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

TYPED_TEST(EngineTest, StepExecutesOneInstructionAtATime)
{
    auto& engine = this->engine;
    engine.writeRegister(Register::PC, kCountLoop);
    const uint32_t expectedPc[] = {0x202, 0x204, 0x202, 0x204};
    for (uint32_t pc : expectedPc) {
        RunResult result = engine.step();
        EXPECT_EQ(result.reason, StopReason::Step);
        EXPECT_EQ(result.instructions, 1u);
        EXPECT_EQ(engine.readRegister(Register::PC), pc);
    }
    EXPECT_EQ(engine.readRegister(Register::R0), 98u);
    // Stepping leaves nothing behind: a plain run still counts exactly.
    EXPECT_EQ(engine.run(1000000).reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.instructionCount(), 201u);
}

TYPED_TEST(EngineTest, StopRequestedFromAnotherThreadEndsTheRun)
{
    auto& engine = this->engine;
    engine.writeRegister(Register::PC, kSpin);
    std::thread stopper([&engine] {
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

TYPED_TEST(EngineTest, InterruptLineIsLevelSensitiveAndWakesWfi)
{
    auto& engine = this->engine;
    bool dropLine = true;
    this->bus.onWrite = [&](uint32_t address, uint64_t) {
        if (address == kDevice && dropLine) engine.setInterrupt(0, false);
    };
    RunResult result = this->runFrom(kSleepWithIrq0, 10000);
    EXPECT_EQ(result.reason, StopReason::QuantumEnd);
    EXPECT_TRUE(engine.sleeping());
    EXPECT_LT(result.instructions, result.cycles);
    EXPECT_EQ(this->word(kIrqCounter), 0u);

    engine.setInterrupt(0, true);
    engine.run(10000);
    EXPECT_EQ(this->word(kIrqCounter), 1u);
    EXPECT_TRUE(engine.sleeping());

    // A line held high takes the handler again after every return.
    dropLine = false;
    engine.setInterrupt(0, true);
    engine.run(10000);
    EXPECT_GT(this->word(kIrqCounter), 10u);
}

// Of interrupts of one priority pended one after the other, the lowest
// number is taken first, whichever came first.
TYPED_TEST(EngineTest, InterruptsOfEqualPriorityAreTakenLowestNumberFirst)
{
    auto& engine = this->engine;
    this->setWord(0xE000E100, (1u << 3) | (1u << 5)); // NVIC_ISER0: IRQ3 and IRQ5, both of priority 0
    this->runFrom(kSpin, 100);
    engine.setInterrupt(5, true);
    engine.setInterrupt(3, true);
    EXPECT_EQ(engine.step().reason, StopReason::Step);
    EXPECT_EQ(this->ipsr(), 16u + 3);
}

TYPED_TEST(EngineTest, FrameOnAStackOffEightBytesIsRealignedAndRestored)
{
    auto& engine = this->engine;
    constexpr uint32_t kStack = 0x200FFFFC;
    constexpr uint32_t kFrame = (kStack - 0x20) & ~7u;
    this->bus.onWrite = [&](uint32_t address, uint64_t) {
        if (address == kDevice) engine.setInterrupt(0, false);
    };
    this->setWord(0xE000E100, 1); // NVIC_ISER0: IRQ0
    engine.writeRegister(Register::MSP, kStack);
    engine.setInterrupt(0, true);
    this->runFrom(kSpin, 1000);
    EXPECT_EQ(this->word(kIrqCounter), 1u);
    EXPECT_EQ(this->word(kFrame + 24), kSpin);           // stacked PC
    EXPECT_NE(this->word(kFrame + 28) & (1u << 9), 0u); // stacked xPSR marks the realignment
    EXPECT_EQ(engine.readRegister(Register::MSP), kStack);
    EXPECT_EQ(this->ipsr(), 0u);
}

TYPED_TEST(EngineTest, NmiIsTakenOnARisingEdge)
{
    auto& engine = this->engine;
    engine.writeRegister(Register::PC, kSpin);
    engine.run(100);
    engine.writeRegister(Register::PRIMASK, 1);
    engine.setNmi(true);
    RunResult result = engine.run(100);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::PC), kStopInHandler);
    EXPECT_EQ(this->ipsr(), 2u);
}

// The exception that a mask held back is taken right after the instruction
// that lowers the mask, also in code that ran before and is chained.
TYPED_TEST(EngineTest, ExceptionHeldByBasepriIsTakenWhereBasepriFalls)
{
    this->setWord(0xE000ED20, 0x80u << 16); // SHPR3: PendSV at priority 0x80
    RunResult result = this->runFrom(kMaskedPend);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(this->engine.readRegister(Register::PC), kStopInHandler);
    EXPECT_EQ(this->ipsr(), 14u);
    EXPECT_EQ(this->engine.readRegister(Register::R4), 1u); // the last round, before its SUBS
    EXPECT_EQ(this->stackedPc(), kMaskedPend + 0x20);
}

// Unprivileged code cannot mask exceptions: its MSR to PRIMASK and BASEPRI
// and its CPSID are ignored, also in code run often enough to be translated.
TYPED_TEST(EngineTest, UnprivilegedCodeWritesNoMask)
{
    this->engine.writeRegister(Register::CONTROL, 1); // nPRIV
    RunResult result = this->runFrom(kMasksWritten);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(this->engine.readRegister(Register::R3), 0u);
    EXPECT_EQ(this->engine.readRegister(Register::R5), 0u);
    EXPECT_EQ(this->engine.readRegister(Register::BASEPRI), 0u);
    EXPECT_EQ(this->engine.readRegister(Register::PRIMASK), 0u);
}

// Where bus faults are precise, they stop at the faulting instruction with
// BFAR set; otherwise they are imprecise and neither is known.
TYPED_TEST(EngineTest, FaultsEnterTheHandlerWithTheirStatusBits)
{
    constexpr bool precise = TypeParam::kPreciseBusFaults;
    const uint32_t busError = precise ? PRECISERR | BFARVALID : IMPRECISERR;
    const struct {
        const char* name;
        uint32_t pc;
        uint32_t r1;
        uint32_t enables;
        uint32_t exception;
        uint32_t cfsr;
        uint32_t hfsr;
        uint32_t stackedPc; // the faulting instruction, where faults are precise
        uint32_t bfar;      // 0 when BFAR is not valid
    } cases[] = {
        {"Undefined", kUndefined, 0, USGFAULTENA, 6, UNDEFINSTR, 0, kUndefined, 0},
        {"UndefinedEscalates", kUndefined, 0, 0, 3, UNDEFINSTR, FORCED, kUndefined, 0},
        {"BusAbortOnRead", kLoadR1, kAbort, BUSFAULTENA, 5, busError, 0, kLoadR1, kAbort},
        {"BusAbortEscalates", kLoadR1, kAbort, 0, 3, busError, FORCED, kLoadR1, kAbort},
        {"WriteToReadOnlyGrant", kStoreR1, 0x1000, BUSFAULTENA, 5, busError, 0, kStoreR1, 0x1000},
        {"UnprivilegedScsAccess", kUnprivilegedScs, 0, BUSFAULTENA, 5, busError, 0, kUnprivilegedScs + 12,
         0xE000E100},
        {"UnalignedExclusive", kUnalignedExclusive, kRam + 2, USGFAULTENA, 6, UNALIGNED, 0, kUnalignedExclusive + 4,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(this->engine.reset());
        this->setWord(SHCSR, c.enables);
        this->engine.writeRegister(Register::R1, c.r1);
        RunResult result = this->runFrom(c.pc);
        EXPECT_EQ(result.reason, StopReason::BkptInstruction);
        EXPECT_EQ(this->engine.readRegister(Register::PC), kStopInHandler);
        EXPECT_EQ(this->ipsr(), c.exception);
        EXPECT_EQ(this->word(CFSR), c.cfsr);
        EXPECT_EQ(this->word(HFSR), c.hfsr);
        if (precise) {
            EXPECT_EQ(this->stackedPc(), c.stackedPc);
            if (c.bfar) {
                EXPECT_EQ(this->word(BFAR), c.bfar);
            }
        }
        // The status bits are write-one-to-clear.
        this->setWord(CFSR, c.cfsr);
        EXPECT_EQ(this->word(CFSR), 0u);
    }
}

TYPED_TEST(EngineTest, FaultInTheMiddleOfABlockCountsOnlyWhatRan)
{
    auto& engine = this->engine;
    for (bool breakpoint : {false, true}) {
        SCOPED_TRACE(breakpoint ? "with a breakpoint set" : "without breakpoints");
        ASSERT_TRUE(engine.reset());
        this->setWord(SHCSR, USGFAULTENA);
        if (breakpoint) engine.addBreakpoint(kSpin);
        engine.writeRegister(Register::R1, kRam + 2);
        engine.writeRegister(Register::R2, 0);
        RunResult result = this->runFrom(kUnalignedExclusive);
        EXPECT_EQ(result.reason, StopReason::BkptInstruction);
        EXPECT_EQ(this->ipsr(), 6u);
        EXPECT_EQ(result.instructions, 2u); // the two additions before the load
        EXPECT_EQ(engine.readRegister(Register::R2), 2u);
        EXPECT_EQ(this->stackedPc(), kUnalignedExclusive + 4);
    }
}

TYPED_TEST(EngineTest, WriteToReadOnlyGrantLeavesTheMemoryAlone)
{
    const uint32_t before = this->word(0x1000);
    this->engine.writeRegister(Register::R0, 0x12345678);
    this->engine.writeRegister(Register::R1, 0x1000);
    this->runFrom(kStoreR1);
    EXPECT_EQ(this->word(0x1000), before);
    EXPECT_EQ(this->word(BFAR), 0x1000u);
}

TYPED_TEST(EngineTest, FaultThatCannotBeTakenLocksUp)
{
    auto& engine = this->engine;
    engine.writeRegister(Register::FAULTMASK, 1);
    RunResult result = this->runFrom(kUndefined);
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

TYPED_TEST(EngineTest, HostWritesIntoCodeReplaceDecodedCode)
{
    auto& engine = this->engine;
    const uint32_t at = kRam + 0x2000;
    this->place(at, {0x2001, 0xBE02}); // movs r0, #1; bkpt #2
    this->runFrom(at);
    EXPECT_EQ(engine.readRegister(Register::R0), 1u);
    this->place(at, {0x2007, 0xBE02});
    this->runFrom(at);
    EXPECT_EQ(engine.readRegister(Register::R0), 7u);
    // Behind the engine's back, through the granted pointer.
    this->ram[0x2000] = 9;
    engine.invalidateCode(at, 2);
    this->runFrom(at);
    EXPECT_EQ(engine.readRegister(Register::R0), 9u);
}

TYPED_TEST(EngineTest, GuestSelfModifyingCodeRuns)
{
    this->place(kRam + 0x1000, {0x2001, 0x4770}); // movs r0, #1; bx lr
    RunResult result = this->runFrom(kSelfModify);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(this->engine.readRegister(Register::R5), 1u);
    EXPECT_EQ(this->engine.readRegister(Register::R0), 42u);
}

TYPED_TEST(EngineTest, RevokedMemoryIsServedByTheBusUntilGrantedAgain)
{
    using Engine = typename TypeParam::Engine;
    auto& engine = this->engine;
    const uint32_t value = 0x11223344;
    std::memcpy(this->direct.data(), &value, 4);
    engine.writeRegister(Register::R1, kDirect);
    this->runFrom(kLoadR1);
    EXPECT_EQ(engine.readRegister(Register::R0), value);
    EXPECT_EQ(this->bus.reads, 0u);

    engine.revokeMemory(kDirect, this->direct.size());
    this->runFrom(kLoadR1);
    EXPECT_EQ(engine.readRegister(Register::R0), 0xB05B05u);
    EXPECT_EQ(this->bus.reads, 1u);

    ASSERT_TRUE(engine.grantMemory(kDirect, this->direct.size(), this->direct.data(), Engine::Read | Engine::Write));
    this->runFrom(kLoadR1);
    EXPECT_EQ(engine.readRegister(Register::R0), value);
    EXPECT_EQ(this->bus.reads, 1u);
}

TYPED_TEST(EngineTest, RevocationFromInsideABusCallbackTakesEffectAtOnce)
{
    auto& engine = this->engine;
    const uint32_t value = 0x11223344;
    std::memcpy(this->direct.data(), &value, 4);
    this->bus.onWrite = [&](uint32_t address, uint64_t) {
        if (address == kDevice + 4) engine.revokeMemory(kDirect, this->direct.size());
    };
    engine.writeRegister(Register::R1, kDevice + 4);
    engine.writeRegister(Register::R2, kDirect);
    RunResult result = this->runFrom(kStoreThenLoad);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::R0), 0xB05B05u);
}

TYPED_TEST(EngineTest, ThousandsOfMegabytesOnlyTheBusServesNeedNoRegionEach)
{
    // Unicorn aborts the process past about a thousand mapped regions.
    for (uint32_t i = 0; i < 2000; ++i) {
        this->engine.writeRegister(Register::R1, 0x60000000 + (i << 20));
        ASSERT_EQ(this->runFrom(kLoadR1).reason, StopReason::BkptInstruction) << i;
        ASSERT_EQ(this->engine.readRegister(Register::R0), 0xB05B05u) << i;
    }
    EXPECT_EQ(this->bus.reads, 2000u);
}

// The default configuration: a 25 MHz core clock and a 25 kHz reference
// clock. `control` is ENABLE | TICKINT, with or without CLKSOURCE; the period
// is in core cycles.
TYPED_TEST(EngineTest, SysTickOnTheCoreClockWakesWfiAfterOnePeriodSkippingTheSleep)
{
    this->expectSysTickWake(7, 999, 1000);
}

TYPED_TEST(EngineTest, SysTickOnTheReferenceClockWakesWfiAfterOnePeriodSkippingTheSleep)
{
    this->expectSysTickWake(3, 9, 10000);
}

TYPED_TEST(EngineTest, BreakpointInAHandlerStopsThereAndStepsOn)
{
    auto& engine = this->engine;
    constexpr uint32_t kIrq0Handler = 0x140;
    this->bus.onWrite = [&](uint32_t address, uint64_t) {
        if (address == kDevice) engine.setInterrupt(0, false);
    };
    engine.addBreakpoint(kIrq0Handler);
    this->runFrom(kSleepWithIrq0, 1000);
    engine.setInterrupt(0, true);
    RunResult result = engine.run(1000);
    EXPECT_EQ(result.reason, StopReason::Breakpoint);
    EXPECT_EQ(engine.readRegister(Register::PC), kIrq0Handler);
    EXPECT_EQ(this->ipsr(), 16u);

    EXPECT_EQ(engine.step().reason, StopReason::Step);
    EXPECT_EQ(engine.readRegister(Register::PC), kIrq0Handler + 4); // past a 32-bit mov.w
    engine.clearBreakpoints();
    engine.run(1000);
    EXPECT_EQ(this->word(kIrqCounter), 1u);
    EXPECT_EQ(this->ipsr(), 0u);
}

TYPED_TEST(EngineTest, UnlimitedRunReturnsWhenNothingButTheHostCanWakeTheCore)
{
    RunResult result = this->runFrom(kSleepWithIrq0, UINT64_MAX);
    EXPECT_EQ(result.reason, StopReason::QuantumEnd);
    EXPECT_TRUE(this->engine.sleeping());
    EXPECT_LT(this->engine.cycleCount(), 100u);
}

TYPED_TEST(EngineTest, WfeSleepsUnlessAnEventIsLatched)
{
    RunResult result = this->runFrom(kSendEvent, 10000);
    EXPECT_EQ(result.reason, StopReason::QuantumEnd);
    EXPECT_TRUE(this->engine.sleeping());
    EXPECT_EQ(this->engine.readRegister(Register::R0), 1u);
    EXPECT_EQ(result.instructions, 4u);
}

TYPED_TEST(EngineTest, SemihostingCallsReachTheHostAndExitStopsTheRun)
{
    std::ostringstream output;
    Semihosting::Settings settings;
    settings.output = &output;
    Semihosting semihosting(this->engine, settings);
    this->engine.setSemihosting(&semihosting);
    RunResult result = this->runFrom(kSemihostingHello);
    EXPECT_EQ(result.reason, StopReason::Exit);
    EXPECT_EQ(output.str(), "hello\n");
    EXPECT_EQ(semihosting.exitCode(), 7);
    EXPECT_EQ(this->engine.readRegister(Register::PC), kSemihostingHello + 12);
}

TYPED_TEST(EngineTest, WithoutSemihostingItsBkptStopsLikeAnyOther)
{
    RunResult result = this->runFrom(kSemihostingHello);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(this->engine.readRegister(Register::PC), kSemihostingHello + 4);
}

TYPED_TEST(EngineTest, SemihostingResultsTakeTheTargetsWritePath)
{
    constexpr uint32_t kBlock = kRam + 0x3000;
    constexpr uint32_t VTOR = 0xE000ED08;
    Semihosting::Settings settings;
    settings.heapInfo = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    Semihosting semihosting(this->engine, settings);
    auto heapInfoAt = [&](uint32_t address) {
        this->setWord(kBlock, address);
        return semihosting.call(Semihosting::SYS_HEAPINFO, kBlock);
    };
    const uint32_t vectors = this->word(0);
    EXPECT_EQ(heapInfoAt(0), 0xFFFFFFFFu) << "the vector table is in a read-only grant";
    EXPECT_EQ(this->word(0), vectors);
    this->engine.writeRegister(Register::CONTROL, 1); // unprivileged
    EXPECT_EQ(heapInfoAt(VTOR), 0xFFFFFFFFu) << "unprivileged code cannot write the system control space";
    EXPECT_EQ(this->word(VTOR), 0u);
    EXPECT_EQ(heapInfoAt(kRam + 0x3100), 0u);
    EXPECT_EQ(this->word(kRam + 0x3100), 0x11111111u);
}

TYPED_TEST(EngineTest, SysResetRequestStopsTheRun)
{
    auto& engine = this->engine;
    engine.writeRegister(Register::PC, kSpin);
    engine.run(100);
    this->setWord(0xE000ED0C, 0x05FA0004);
    EXPECT_EQ(engine.run(1000).reason, StopReason::ResetRequest);
    this->setWord(0xE000ED0C, 0x00000004); // without the key the write is ignored
    EXPECT_EQ(engine.run(1000).reason, StopReason::QuantumEnd);
}

template <class Traits>
class EngineConstructionTest : public ::testing::Test {};

TYPED_TEST_SUITE(EngineConstructionTest, Engines);

TYPED_TEST(EngineConstructionTest, RejectsImpossibleConfigurations)
{
    using Engine = typename TypeParam::Engine;
    using Config = typename TypeParam::Config;
    TestBus<TypeParam> bus;
    Config config = TypeParam::config();
    config.externalInterrupts = 481;
    EXPECT_THROW(Engine(bus, config), std::invalid_argument);
    config = TypeParam::config();
    config.priorityBits = 2;
    EXPECT_THROW(Engine(bus, config), std::invalid_argument);
}

TYPED_TEST(EngineConstructionTest, RejectsMisalignedGrantsAndTheSystemControlSpace)
{
    using Engine = typename TypeParam::Engine;
    TestBus<TypeParam> bus;
    Engine engine(bus, TypeParam::config());
    std::vector<uint8_t> host(0x2000);
    EXPECT_FALSE(engine.grantMemory(0x100, 0x1000, host.data(), Engine::Read));
    EXPECT_FALSE(engine.grantMemory(0, 0x800, host.data(), Engine::Read));
    EXPECT_FALSE(engine.grantMemory(0, 0x1000, host.data(), Engine::Write));
    EXPECT_FALSE(engine.grantMemory(0xE000E000, 0x1000, host.data(), Engine::Read));
    EXPECT_TRUE(engine.grantMemory(0, 0x2000, host.data(), Engine::Read));
}

} // namespace
} // namespace pelkor::engine_test

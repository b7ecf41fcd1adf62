// What only the own engine does, through its interface: flags and
// compare-and-branch across budgets, traps, bus attributes and exclusive
// stores, grants by security, stores into running code, checkpoints, the
// configuration of the MPU, observers and cycle models. What both engines do
// is tested once for both in zorvpelkor/tests/EngineTest.cpp. Routines come
// from engine_snippets.S; a few are placed in RAM by the test.
#include "zorvpelkor/isa/Engine.h"

#include "zorvpelkor/isa/tests/OwnEngine.h"
#include "zorvpelkor/tests/EngineFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace pelkor {
namespace {

using namespace engine_snippets;
using namespace engine_test;

// The interpreter, or the translation tier in the test programs built with
// PELKOR_TRANSLATE set.
using Tested = OwnEngine<PELKOR_TRANSLATE != 0>;
using TestBus = engine_test::TestBus<Tested>;

class IsaEngineTest : public EngineFixture<Tested> {};

class IsaQuantumTest : public IsaEngineTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(IsaQuantumTest, CountsACompareAndBranchLoopExactly)
{
    // movs r0, #0; 1: adds r0, #1; cmp r0, #100; bne 1b; bkpt #2 -- the budget may end between cmp and bne.
    place(kPlaced, {0x2000, 0x3001, 0x2864, 0xD1FC, 0xBE02});
    engine.writeRegister(Register::PC, kPlaced);
    RunResult result;
    do {
        result = engine.run(GetParam());
        EXPECT_LE(result.instructions, GetParam());
    } while (result.reason == StopReason::QuantumEnd);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::R0), 100u);
    EXPECT_EQ(engine.instructionCount(), 301u);
}

INSTANTIATE_TEST_SUITE_P(Quanta, IsaQuantumTest, ::testing::Values(1, 2, 3, 7, 64, 1000000));

TEST_F(IsaEngineTest, FlagsAreExactAfterEveryStepEvenWhereTheBlockSkipsThem)
{
    // movs r0, #0; subs r0, #1; cmp r0, r0; bkpt #2 -- in one block, the compare
    // overwrites the subtraction's flags, which a run therefore never computes.
    place(kPlaced, {0x2000, 0x3801, 0x4280, 0xBE02});
    engine.writeRegister(Register::PC, kPlaced);
    engine.step();
    engine.step();
    EXPECT_EQ(engine.readRegister(Register::XPSR) >> 28, 0x8u); // N: 0 - 1
    engine.step();
    EXPECT_EQ(engine.readRegister(Register::XPSR) >> 28, 0x6u); // Z and C: equal
    engine.writeRegister(Register::PC, kPlaced);
    EXPECT_EQ(engine.run(100).reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::XPSR) >> 28, 0x6u);
}

// A loop whose compare and branch have an instruction between them:
// movs r2, #0; movs r3, #0; loop: adds r3, #1; cmp r3, #10;
// mla r2, r3, r3, r2; bne loop; bkpt #2. Budgets of every size cut its block
// between the compare and the instruction after it, and everywhere else.
TEST_F(IsaEngineTest, CompareAndBranchAcrossAnInstructionHoldInAnyBudget)
{
    place(kPlaced, {0x2200, 0x2300, 0x3301, 0x2B0A, 0xFB03, 0x2203, 0xD1FA, 0xBE02});
    for (uint64_t budget : {1, 2, 3, 4, 5, 7, 1000}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        engine.writeRegister(Register::PC, kPlaced);
        const uint64_t before = engine.instructionCount();
        RunResult result;
        do {
            result = engine.run(budget);
        } while (result.reason == StopReason::QuantumEnd);
        EXPECT_EQ(result.reason, StopReason::BkptInstruction);
        EXPECT_EQ(engine.readRegister(Register::R2), 385u); // 1 + 4 + ... + 100
        EXPECT_EQ(engine.instructionCount() - before, 42u);
        EXPECT_EQ(engine.readRegister(Register::XPSR) >> 28, 0x6u); // Z and C: 10 - 10
    }
}

// A compare and the conditional branch after it, run as one operation: the
// immediate and register forms, next to each other or with an instruction
// between them, branch as the condition says and leave the compare's flags.
TEST_F(IsaEngineTest, CompareAndBranchFollowTheCondition)
{
    struct Case {
        const char* name;
        unsigned condition;
        uint32_t a; // compared with 5
        bool taken;
        uint32_t nzcv;
    };
    const Case cases[] = {
        {"ne, equal", 0x1, 5, false, 0x6},
        {"ne, one above", 0x1, 6, true, 0x2},
        {"ne, below", 0x1, 4, true, 0x8},
        {"eq, equal", 0x0, 5, true, 0x6},
        {"hi, one above", 0x8, 6, true, 0x2},
        {"hi, equal", 0x8, 5, false, 0x6},
        {"lt, minus one", 0xB, 0xFFFFFFFF, true, 0xA},
        {"lo, minus one", 0x3, 0xFFFFFFFF, false, 0xA},
    };
    for (const Case& c : cases)
        for (bool immediate : {false, true})
            for (bool between : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (immediate ? ", cmp r0, #5" : ", cmp r0, r1") +
                             (between ? ", mov r3, r4 between" : ""));
                // cmp; [mov r3, r4;] b<c> over the next; bkpt #1; bkpt #2
                std::vector<uint16_t> code = {static_cast<uint16_t>(immediate ? 0x2805 : 0x4288)};
                if (between) code.push_back(0x4623);
                const uint32_t branch = kPlaced + 2 * static_cast<uint32_t>(code.size());
                code.push_back(static_cast<uint16_t>(0xD000 | c.condition << 8));
                code.insert(code.end(), {0xBE01, 0xBE02});
                EXPECT_TRUE(engine.writeGuest(kPlaced, code.data(), code.size() * 2));
                engine.writeRegister(Register::R0, c.a);
                engine.writeRegister(Register::R1, 5);
                engine.writeRegister(Register::R3, 0);
                engine.writeRegister(Register::R4, 44);
                EXPECT_EQ(runFrom(kPlaced).reason, StopReason::BkptInstruction);
                EXPECT_EQ(engine.readRegister(Register::PC), branch + (c.taken ? 4u : 2u));
                EXPECT_EQ(engine.readRegister(Register::XPSR) >> 28, c.nzcv);
                EXPECT_EQ(engine.readRegister(Register::R3), between ? 44u : 0u);
            }
}

// The compare runs before the FP instruction it was moved behind: when that
// instruction faults (the FPU is off), the stacked flags are the compare's.
TEST_F(IsaEngineTest, FlagsOfACompareHoldWhenTheFollowingFpInstructionFaults)
{
    // cmp r0, r1; vadd.f32 s0, s1, s2; bne +0; bkpt #2
    place(kPlaced, {0x4288, 0xEE30, 0x0A81, 0xD100, 0xBE02});
    setWord(SHCSR, USGFAULTENA);
    engine.writeRegister(Register::R0, 5);
    engine.writeRegister(Register::R1, 5);
    engine.writeRegister(Register::XPSR, 1u << 24); // Thumb, flags clear
    runFrom(kPlaced);
    EXPECT_EQ(ipsr(), 6u);
    EXPECT_EQ(word(CFSR), 1u << 19); // NOCP
    EXPECT_EQ(stackedPc(), kPlaced + 2);
    EXPECT_EQ(word(engine.readRegister(Register::MSP) + 28) >> 28, 0x6u); // Z and C
}

// Division by zero and unaligned single accesses trap only when CCR asks for
// it; unaligned multiple and dual accesses always do. A trapped instruction
// changes neither its destination registers nor memory.
constexpr uint32_t DIV_0_TRP = 1u << 4;
constexpr uint32_t UNALIGN_TRP = 1u << 3;

struct TrapCase {
    const char* name;
    std::vector<uint16_t> instruction; // operands: r0 = 7, r1 = 0 or an address in RAM
    uint32_t r1;
    uint32_t ccr;
    uint32_t cfsr; // 0: no fault
};

class IsaTrapTest : public IsaEngineTest, public ::testing::WithParamInterface<TrapCase> {};

TEST_P(IsaTrapTest, TrapsOnlyWhenEnabled)
{
    const TrapCase& c = GetParam();
    constexpr uint32_t kUntouched = 0x11111111;
    std::vector<uint16_t> code = {0x2007}; // movs r0, #7
    code.insert(code.end(), c.instruction.begin(), c.instruction.end());
    // b to the next instruction, bkpt #2: the branch ends the block, which
    // the translation tier then runs as host code.
    code.push_back(0xE7FF);
    code.push_back(0xBE02);
    EXPECT_TRUE(engine.writeGuest(kPlaced, code.data(), code.size() * 2));
    std::vector<uint8_t> memory(16, 0xA5);
    EXPECT_TRUE(engine.writeGuest(kRam, memory.data(), memory.size()));
    setWord(SHCSR, USGFAULTENA);
    setWord(CCR, c.ccr);
    setWord(CPACR, 0xFu << 20); // the FP cases: CP10 and CP11 fully accessible
    engine.writeRegister(Register::R1, c.r1);
    engine.writeRegister(Register::R2, kUntouched);
    engine.writeRegister(Register::R3, kUntouched);
    runFrom(kPlaced);
    if (c.cfsr) {
        EXPECT_EQ(ipsr(), 6u);
        EXPECT_EQ(word(CFSR), c.cfsr);
        EXPECT_EQ(stackedPc(), kPlaced + 2);
        EXPECT_EQ(engine.readRegister(Register::R1), c.r1); // no write-back
        EXPECT_EQ(engine.readRegister(Register::R2), kUntouched);
        EXPECT_EQ(engine.readRegister(Register::R3), kUntouched);
        std::vector<uint8_t> after(memory.size());
        EXPECT_TRUE(engine.readGuest(kRam, after.data(), after.size()));
        EXPECT_EQ(after, memory);
    } else {
        EXPECT_EQ(ipsr(), 0u);
        EXPECT_EQ(word(CFSR), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Traps, IsaTrapTest,
    ::testing::Values(
        TrapCase{"DivideByZeroGivesZero", {0xFBB0, 0xF2F1}, 0, 0, 0},                  // udiv r2, r0, r1
        TrapCase{"DivideByZeroTraps", {0xFBB0, 0xF2F1}, 0, DIV_0_TRP, DIVBYZERO},
        TrapCase{"SignedDivideByZeroTraps", {0xFB90, 0xF2F1}, 0, DIV_0_TRP, DIVBYZERO}, // sdiv r2, r0, r1
        TrapCase{"UnalignedLoadWorks", {0x680A}, kRam + 1, 0, 0},                      // ldr r2, [r1]
        TrapCase{"UnalignedLoadTraps", {0x680A}, kRam + 1, UNALIGN_TRP, UNALIGNED},
        TrapCase{"UnalignedHalfwordLoadTraps", {0x880A}, kRam + 1, UNALIGN_TRP, UNALIGNED}, // ldrh r2, [r1]
        TrapCase{"UnalignedStoreTraps", {0x6008}, kRam + 1, UNALIGN_TRP, UNALIGNED},    // str r0, [r1]
        TrapCase{"UnalignedLoadMultipleAlwaysTraps", {0xC904}, kRam + 2, 0, UNALIGNED}, // ldm r1!, {r2}
        TrapCase{"UnalignedStoreMultipleAlwaysTraps", {0xC101}, kRam + 2, 0, UNALIGNED}, // stm r1!, {r0}
        TrapCase{"UnalignedLoadDualAlwaysTraps", {0xE9D1, 0x2300}, kRam + 2, 0, UNALIGNED}, // ldrd r2, r3, [r1]
        TrapCase{"UnalignedStoreDualAlwaysTraps", {0xE9C1, 0x0300}, kRam + 2, 0, UNALIGNED}, // strd r0, r3, [r1]
        TrapCase{"WordAlignedLoadDualWorks", {0xE9D1, 0x2300}, kRam + 4, UNALIGN_TRP, 0},
        TrapCase{"UnalignedFpLoadAlwaysTraps", {0xED91, 0x0A00}, kRam + 2, 0, UNALIGNED},  // vldr s0, [r1]
        TrapCase{"UnalignedFpStoreAlwaysTraps", {0xED81, 0x0A00}, kRam + 2, 0, UNALIGNED}), // vstr s0, [r1]
    [](const ::testing::TestParamInfo<TrapCase>& info) { return info.param.name; });

// Transfers of several words that cross from the RAM into a page granted
// from other host memory: each word reaches the memory behind its own page.
TEST_F(IsaEngineTest, MultipleTransfersAcrossAPageReachEachPagesOwnMemory)
{
    constexpr uint32_t kNextPage = kRam + (1 << 20); // the first page past the RAM's grant
    std::vector<uint8_t> next(0x1000);
    ASSERT_TRUE(engine.grantMemory(kNextPage, next.size(), next.data(), Engine::Read | Engine::Write));
    setWord(CPACR, 0xFu << 20); // CP10 and CP11 fully accessible
    struct Case {
        const char* name;
        std::vector<uint16_t> instruction; // r1: the address
        uint32_t r1;
        bool isLoad;
        Register first; // the first of the registers transferred, r2 or s0
        unsigned words;
        uint32_t r1After;
    };
    const Case cases[] = {
        {"ldm r1!, {r2-r5}", {0xC93C}, kNextPage - 8, true, Register::R2, 4, kNextPage + 8},
        {"stm r1!, {r2-r5}", {0xC13C}, kNextPage - 8, false, Register::R2, 4, kNextPage + 8},
        {"ldm r1!, {r2-r5} ending at the page", {0xC93C}, kNextPage - 16, true, Register::R2, 4, kNextPage},
        {"ldrd r2, r3, [r1]", {0xE9D1, 0x2300}, kNextPage - 4, true, Register::R2, 2, kNextPage - 4},
        {"strd r2, r3, [r1]", {0xE9C1, 0x2300}, kNextPage - 4, false, Register::R2, 2, kNextPage - 4},
        // After vmov.f32 s6, s6, which leaves FP needing no checks for the rest of the block.
        {"vldmia r1!, {s0-s3}", {0xEEB0, 0x3A43, 0xECB1, 0x0A04}, kNextPage - 4, true, Register::S0, 4,
         kNextPage + 12},
        {"vstmia r1!, {s0-s3}", {0xEEB0, 0x3A43, 0xECA1, 0x0A04}, kNextPage - 12, false, Register::S0, 4,
         kNextPage + 4},
    };
    const uint32_t memory[] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    const uint32_t registers[] = {0xA2A2A2A2, 0xA3A3A3A3, 0xA4A4A4A4, 0xA5A5A5A5};
    auto numbered = [](Register first, unsigned i) {
        return static_cast<Register>(static_cast<unsigned>(first) + i);
    };
    // Twice each: the second time the pages are in the translation caches.
    for (const Case& c : cases) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(c.name) + (round ? ", again" : ""));
            for (unsigned i = 0; i < 4; ++i) {
                setWord(c.r1 + 4 * i, memory[i]);
                engine.writeRegister(numbered(c.first, i), registers[i]);
            }
            // The transfer; b.n to the next instruction, which ends the block
            // there so that the tier translates it; bkpt #2.
            std::vector<uint16_t> code = c.instruction;
            code.insert(code.end(), {0xE7FF, 0xBE02});
            ASSERT_TRUE(engine.writeGuest(kPlaced, code.data(), code.size() * 2));
            engine.writeRegister(Register::R1, c.r1);
            ASSERT_EQ(runFrom(kPlaced).reason, StopReason::BkptInstruction);
            EXPECT_EQ(engine.readRegister(Register::R1), c.r1After);
            for (unsigned i = 0; i < c.words; ++i) {
                const uint32_t expected = c.isLoad ? memory[i] : registers[i];
                if (c.isLoad) {
                    EXPECT_EQ(engine.readRegister(numbered(c.first, i)), expected) << "register " << i;
                }
                const uint32_t address = c.r1 + 4 * i;
                uint32_t stored = 0;
                if (address >= kNextPage)
                    std::memcpy(&stored, next.data() + (address - kNextPage), 4);
                else
                    std::memcpy(&stored, ram.data() + (address - kRam), 4);
                EXPECT_EQ(stored, expected) << std::hex << "at 0x" << address;
            }
        }
    }
}

// Instructions followed by a branch to a bkpt in a block of its own, so
// that the translation tier runs them as host code: on that tier every one
// of them must, since a block it leaves to the interpreter gives the same
// results and would hide a missing translation.
class IsaResultTest : public IsaEngineTest {
protected:
    void runPlaced(std::vector<uint16_t> code)
    {
        const uint32_t instructions = count(code);
        // b to the next instruction, bkpt #2
        code.push_back(0xE7FF);
        code.push_back(0xBE02);
        EXPECT_TRUE(engine.writeGuest(kPlaced, code.data(), code.size() * 2));
        const uint64_t translatedBefore = engine.translatedInstructionCount();
        EXPECT_EQ(runFrom(kPlaced).reason, StopReason::BkptInstruction);
        if (PELKOR_TRANSLATE) {
            EXPECT_EQ(engine.translatedInstructionCount() - translatedBefore, instructions + 1u);
        }
    }
    // Instructions in Thumb code: a halfword of 0xE800 and up starts a 32-bit one.
    static uint32_t count(const std::vector<uint16_t>& code)
    {
        uint32_t instructions = 0;
        for (size_t i = 0; i < code.size(); ++i, ++instructions)
            if (code[i] >= 0xE800) ++i;
        return instructions;
    }
};

// Divides, extensions, byte reversals, bit-field inserts and the long
// multiplies that accumulate: r0 to r3 as given, the results in r2 and r3,
// worked out by hand from the architecture's rules.
TEST_F(IsaResultTest, DataProcessingGivesTheArchitecturesResults)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> code;
        uint32_t r0, r1, r2, r3;
        uint32_t expectedR2, expectedR3;
    };
    const Case cases[] = {
        {"udiv r2, r0, r1", {0xFBB0, 0xF2F1}, 100, 7, 0, 0, 14, 0},
        {"udiv of the largest by 2", {0xFBB0, 0xF2F1}, 0xFFFFFFFF, 2, 0, 0, 0x7FFFFFFF, 0},
        {"udiv by 0 gives 0", {0xFBB0, 0xF2F1}, 5, 0, 9, 0, 0, 0},
        {"sdiv rounds towards zero", {0xFB90, 0xF2F1}, 0xFFFFFF9C, 7, 0, 0, 0xFFFFFFF2, 0}, // -100 / 7 = -14
        {"sdiv by a negative divisor", {0xFB90, 0xF2F1}, 100, 0xFFFFFFF9, 0, 0, 0xFFFFFFF2, 0},
        {"sdiv by -1", {0xFB90, 0xF2F1}, 0xFFFFFFF9, 0xFFFFFFFF, 0, 0, 7, 0},
        {"sdiv of the most negative by -1 overflows to itself", {0xFB90, 0xF2F1}, 0x80000000, 0xFFFFFFFF, 0, 0,
         0x80000000, 0},
        {"sdiv by 0 gives 0", {0xFB90, 0xF2F1}, 0xFFFFFFF9, 0, 9, 0, 0, 0},
        {"uxtb r2, r0", {0xB2C2}, 0x12345680, 0, 0, 0, 0x80, 0},
        {"sxtb r2, r0", {0xB242}, 0x12345680, 0, 0, 0, 0xFFFFFF80, 0},
        {"uxth r2, r0", {0xB282}, 0x12348001, 0, 0, 0, 0x8001, 0},
        {"sxth r2, r0", {0xB202}, 0x12348001, 0, 0, 0, 0xFFFF8001, 0},
        {"uxtb.w r2, r0, ror #8", {0xFA5F, 0xF290}, 0x12345680, 0, 0, 0, 0x56, 0},
        {"sxth.w r2, r0, ror #24", {0xFA0F, 0xF2B0}, 0x12000080, 0, 0, 0, 0xFFFF8012, 0},
        {"uxtab r2, r1, r0, ror #16", {0xFA51, 0xF2A0}, 0x12345680, 0x1000, 0, 0, 0x1034, 0},
        {"sxtah r2, r1, r0", {0xFA01, 0xF280}, 0x0000FFFF, 10, 0, 0, 9, 0},
        {"sxtab r2, r1, r0 wraps", {0xFA41, 0xF280}, 0x80, 0x10, 0, 0, 0xFFFFFF90, 0},
        {"rev r2, r0", {0xBA02}, 0x12345680, 0, 0, 0, 0x80563412, 0},
        {"rev16 r2, r0", {0xBA42}, 0x12345680, 0, 0, 0, 0x34128056, 0},
        {"revsh r2, r0", {0xBAC2}, 0x12345680, 0, 0, 0, 0xFFFF8056, 0},
        {"revsh to a positive halfword", {0xBAC2}, 0xFFFF8012, 0, 0, 0, 0x1280, 0},
        {"bfi r2, r0, #4, #8", {0xF360, 0x120B}, 0x12345680, 0, 0xFFFFFFFF, 0, 0xFFFFF80F, 0},
        {"bfi r2, r0, #0, #32", {0xF360, 0x021F}, 0x12345680, 0, 0xFFFFFFFF, 0, 0x12345680, 0},
        {"bfi r2, r0, #31, #1", {0xF360, 0x72DF}, 0x3, 0, 0, 0, 0x80000000, 0},
        {"bfc r2, #8, #16", {0xF36F, 0x2217}, 0, 0, 0xFFFFFFFF, 0, 0xFF0000FF, 0},
        {"umlal r2, r3, r0, r1 carries into the high word", {0xFBE0, 0x2301}, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
         0, 0, 0xFFFFFFFF},
        {"smlal r2, r3, r0, r1 with a negative product", {0xFBC0, 0x2301}, 0xFFFFFFFE, 3, 10, 0, 4, 0},
        {"smlal borrowing from the high word", {0xFBC0, 0x2301}, 0xFFFFFFFF, 1, 0, 5, 0xFFFFFFFF, 4},
        {"umaal r2, r3, r0, r1 at its largest", {0xFBE0, 0x2361}, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
         0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.writeRegister(Register::R0, c.r0);
        engine.writeRegister(Register::R1, c.r1);
        engine.writeRegister(Register::R2, c.r2);
        engine.writeRegister(Register::R3, c.r3);
        runPlaced(c.code);
        EXPECT_EQ(engine.readRegister(Register::R2), c.expectedR2);
        EXPECT_EQ(engine.readRegister(Register::R3), c.expectedR3);
    }
}

// Shifts by the bottom byte of a register: the forms that set flags take C
// from the last bit shifted out (none when the amount is 0) and keep V;
// the flags come first from an MSR of the APSR (r0) or a compare of r0
// with r3, which leaves V to the shift as its operands give it.
TEST_F(IsaResultTest, ShiftsByARegisterGiveTheirResultAndCarry)
{
    constexpr uint16_t kLsls = 0x408A, kLsrs = 0x40CA, kAsrs = 0x410A, kRors = 0x41CA; // <op>s r2, r1
    const std::vector<uint16_t> msr = {0xF380, 0x8800}, cmp = {0x4298}; // msr APSR_nzcvq, r0; cmp r0, r3
    struct Case {
        const char* name;
        std::vector<uint16_t> setter;
        uint32_t r0, r3;
        std::vector<uint16_t> shift;
        uint32_t value, amount;
        uint32_t result, nzcv;
    };
    const Case cases[] = {
        {"lsls by 1, V kept", msr, 0x10000000, 0, {kLsls}, 0x80000001, 1, 2, 0x3},
        {"lsls by 32", msr, 0, 0, {kLsls}, 1, 32, 0, 0x6},
        {"lsls by 33", msr, 0x20000000, 0, {kLsls}, 1, 33, 0, 0x4},
        {"lsls by 0 of the bottom byte keeps C", msr, 0x20000000, 0, {kLsls}, 0x80000000, 0x100, 0x80000000, 0xA},
        {"lsrs by 1", msr, 0, 0, {kLsrs}, 0x80000001, 1, 0x40000000, 0x2},
        {"lsrs by 32", msr, 0, 0, {kLsrs}, 0x80000000, 32, 0, 0x6},
        {"lsrs by 200", msr, 0x20000000, 0, {kLsrs}, 0x80000000, 200, 0, 0x4},
        {"asrs by 31", msr, 0x20000000, 0, {kAsrs}, 0x80000000, 31, 0xFFFFFFFF, 0x8},
        {"asrs by 40", msr, 0, 0, {kAsrs}, 0x80000000, 40, 0xFFFFFFFF, 0xA},
        {"asrs of a positive value by 255", msr, 0x20000000, 0, {kAsrs}, 0x40000000, 255, 0, 0x4},
        {"rors by 4", msr, 0x20000000, 0, {kRors}, 0xF1, 4, 0x1000000F, 0x0},
        {"rors by 1", msr, 0, 0, {kRors}, 0x80000001, 1, 0xC0000000, 0xA},
        {"rors by 32 sets C from bit 31", msr, 0, 0, {kRors}, 0x80000000, 32, 0x80000000, 0xA},
        {"lsls after a compare that overflowed", cmp, 0x80000000, 1, {kLsls}, 1, 1, 2, 0x1},
        {"lsrs by 0 after a compare keeps its C and V", cmp, 0x80000000, 1, {kLsrs}, 5, 0, 5, 0x3},
        {"lsl.w leaves the flags", msr, 0x30000000, 0, {0xFA02, 0xF201}, 1, 31, 0x80000000, 0x3},
        {"lsr.w by 33", msr, 0, 0, {0xFA22, 0xF201}, 0xFFFFFFFF, 33, 0, 0x0},
        {"asr.w by 255", msr, 0, 0, {0xFA42, 0xF201}, 0x80000000, 0xFF, 0xFFFFFFFF, 0x0},
        {"ror.w by 8", msr, 0, 0, {0xFA62, 0xF201}, 0x12345678, 8, 0x78123456, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> code = c.setter;
        code.insert(code.end(), c.shift.begin(), c.shift.end());
        engine.writeRegister(Register::R0, c.r0);
        engine.writeRegister(Register::R1, c.amount);
        engine.writeRegister(Register::R2, c.value);
        engine.writeRegister(Register::R3, c.r3);
        runPlaced(code);
        EXPECT_EQ(engine.readRegister(Register::R2), c.result);
        EXPECT_EQ(engine.readRegister(Register::XPSR) >> 28, c.nzcv);
    }
}

// vmov.f32 s0, s0 first: a block's first FP instruction checks the FP
// state (which a write of a register from outside makes the engine look at
// again), the ones after it take the quick forms under test.
constexpr uint16_t kFpFirst[] = {0xEEB0, 0x0A40};

// FP transfers of D registers, FPSCR and its flags to core registers, and
// pushes and pops of FP registers, in both directions between the FP
// registers, the core's and memory.
TEST_F(IsaResultTest, FpTransfersMoveEveryWordAndFlag)
{
    auto runAfterFirst = [&](std::initializer_list<uint16_t> transfer) {
        std::vector<uint16_t> code(std::begin(kFpFirst), std::end(kFpFirst));
        code.insert(code.end(), transfer);
        runPlaced(code);
    };
    setWord(CPACR, 0xFu << 20); // CP10 and CP11 fully accessible
    for (unsigned n = 0; n < 32; ++n) engine.writeRegister(static_cast<Register>(static_cast<unsigned>(Register::S0) + n), 0x5000 + n);
    std::vector<uint32_t> words(20);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0xA000 + i;
    EXPECT_TRUE(engine.writeGuest(kRam, words.data(), words.size() * 4));
    const uint32_t sp = kRam + 0x8000;
    engine.writeRegister(Register::SP, sp);
    engine.writeRegister(Register::R1, kRam + 8);

    runAfterFirst({0xED81, 0x1B02}); // vstr d1, [r1, #8]
    EXPECT_EQ(word(kRam + 16), 0x5002u);
    EXPECT_EQ(word(kRam + 20), 0x5003u);

    runAfterFirst({0xED11, 0x2B01}); // vldr d2, [r1, #-4]
    EXPECT_EQ(engine.readRegister(static_cast<Register>(static_cast<unsigned>(Register::S0) + 4)), 0xA001u);
    EXPECT_EQ(engine.readRegister(static_cast<Register>(static_cast<unsigned>(Register::S0) + 5)), 0xA002u);

    engine.writeRegister(Register::FPSCR, 0x60000000); // Z and C
    engine.writeRegister(Register::R2, 0);
    runAfterFirst({0xEEF1, 0xFA10, 0xEEF1, 0x2A10}); // vmrs APSR_nzcv, fpscr; vmrs r2, fpscr
    EXPECT_EQ(engine.readRegister(Register::XPSR) >> 28, 0x6u);
    EXPECT_EQ(engine.readRegister(Register::R2), 0x60000000u);

    runAfterFirst({0xED2D, 0x8B04}); // vpush {d8-d9}
    EXPECT_EQ(engine.readRegister(Register::SP), sp - 16);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(word(sp - 16 + 4 * i), 0x5010u + i);

    // vpop {s16-s31}: the four words pushed, then twelve more from above them
    const std::vector<uint32_t> above = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC};
    EXPECT_TRUE(engine.writeGuest(sp, above.data(), above.size() * 4));
    for (unsigned n = 16; n < 20; ++n) engine.writeRegister(static_cast<Register>(static_cast<unsigned>(Register::S0) + n), 0);
    runAfterFirst({0xECBD, 0x8A10});
    EXPECT_EQ(engine.readRegister(Register::SP), sp + 48);
    for (unsigned n = 16; n < 32; ++n)
        EXPECT_EQ(engine.readRegister(static_cast<Register>(static_cast<unsigned>(Register::S0) + n)),
                  n < 20 ? 0x5010u + (n - 16) : above[n - 20]);
}

// A push of FP registers that would go below the stack limit faults at
// the push and stores nothing there; the fault's own frame does not fit
// above the limit either, so only what lies below it is known.
TEST_F(IsaEngineTest, FpPushBelowTheStackLimitFaultsBeforeAnyStore)
{
    setWord(CPACR, 0xFu << 20);
    setWord(SHCSR, USGFAULTENA);
    const uint32_t sp = kRam + 0x8000;
    engine.writeRegister(Register::SP, sp);
    engine.writeRegister(Register::MSPLIM, sp - 8);
    const std::vector<uint32_t> before = {0x1111, 0x2222, 0x3333, 0x4444};
    EXPECT_TRUE(engine.writeGuest(sp - 16, before.data(), 16));
    // vmov.f32 s0, s0; vpush {d8-d9}; b to the next instruction; bkpt #2
    place(kPlaced, {kFpFirst[0], kFpFirst[1], 0xED2D, 0x8B04, 0xE7FF, 0xBE02});
    runFrom(kPlaced);
    EXPECT_EQ(ipsr(), 6u);
    EXPECT_EQ(word(CFSR), 1u << 20); // STKOF
    std::vector<uint32_t> after(2);
    EXPECT_TRUE(engine.readGuest(sp - 16, after.data(), 8));
    EXPECT_EQ(after, std::vector<uint32_t>(before.begin(), before.begin() + 2));
}

// A conditional mov in an IT block after the flags were set by a compare,
// a compare negative, an MSR of the APSR, or a compare and then a TST,
// which changes N and Z and keeps the compare's C and V.
TEST_F(IsaResultTest, ConditionsReadTheFlagsAsTheLastSetterLeftThem)
{
    constexpr uint16_t kCmp = 0x4288, kCmn = 0x42C8; // cmp r0, r1; cmn r0, r1
    constexpr uint16_t kTst = 0x421B;                // tst r3, r3
    enum Cond : uint16_t { VS = 6, VC, HI, LS, GE, LT, GT, LE };
    struct Case {
        const char* name;
        std::vector<uint16_t> setter;
        uint32_t r0, r1, r3;
        Cond cond;
        bool holds;
    };
    const std::vector<uint16_t> msr = {0xF380, 0x8800}; // msr APSR_nzcvq, r0
    const Case cases[] = {
        {"5 - 7 is lt", {kCmp}, 5, 7, 0, LT, true},
        {"5 - 7 is not ge", {kCmp}, 5, 7, 0, GE, false},
        {"5 - 7 is le", {kCmp}, 5, 7, 0, LE, true},
        {"5 - 7 is ls", {kCmp}, 5, 7, 0, LS, true},
        {"5 - 7 is not hi", {kCmp}, 5, 7, 0, HI, false},
        {"7 - 5 is hi", {kCmp}, 7, 5, 0, HI, true},
        {"7 - 5 is gt", {kCmp}, 7, 5, 0, GT, true},
        {"7 - 5 is not le", {kCmp}, 7, 5, 0, LE, false},
        {"5 - 5 is not hi", {kCmp}, 5, 5, 0, HI, false},
        {"5 - 5 is ls", {kCmp}, 5, 5, 0, LS, true},
        {"5 - 5 is ge", {kCmp}, 5, 5, 0, GE, true},
        {"5 - 5 is not gt", {kCmp}, 5, 5, 0, GT, false},
        {"-1 - 1 is lt, unsigned hi", {kCmp}, 0xFFFFFFFF, 1, 0, LT, true},
        {"-1 - 1 is hi", {kCmp}, 0xFFFFFFFF, 1, 0, HI, true},
        {"most negative - 1 overflows: vs", {kCmp}, 0x80000000, 1, 0, VS, true},
        {"most negative - 1 is lt through V", {kCmp}, 0x80000000, 1, 0, LT, true},
        {"most negative - 1 is not gt", {kCmp}, 0x80000000, 1, 0, GT, false},
        {"5 - 7 does not overflow: vc", {kCmp}, 5, 7, 0, VC, true},
        {"most positive + 1 overflows: vs", {kCmn}, 0x7FFFFFFF, 1, 0, VS, true},
        {"most positive + 1 is ge through V", {kCmn}, 0x7FFFFFFF, 1, 0, GE, true},
        {"most positive + 1 carries nothing: ls", {kCmn}, 0x7FFFFFFF, 1, 0, LS, true},
        {"-1 + 1 carries and is zero: not hi", {kCmn}, 0xFFFFFFFF, 1, 0, HI, false},
        {"-1 + 1 is zero: le", {kCmn}, 0xFFFFFFFF, 1, 0, LE, true},
        {"-1 + 1 does not overflow: not vs", {kCmn}, 0xFFFFFFFF, 1, 0, VS, false},
        {"V alone: vs", msr, 0x10000000, 0, 0, VS, true},
        {"V alone: lt", msr, 0x10000000, 0, 0, LT, true},
        {"V alone: not ge", msr, 0x10000000, 0, 0, GE, false},
        {"C alone: hi", msr, 0x20000000, 0, 0, HI, true},
        {"Z and C: ls", msr, 0x60000000, 0, 0, LS, true},
        {"N and V: gt", msr, 0x90000000, 0, 0, GT, true},
        {"N and V: not le", msr, 0x90000000, 0, 0, LE, false},
        {"N alone: lt", msr, 0x80000000, 0, 0, LT, true},
        {"none: vc", msr, 0, 0, 0, VC, true},
        {"compare's V with a negative test: ge", {kCmp, kTst}, 0x80000000, 1, 0x80000000, GE, true},
        {"compare's C with a test not zero: hi", {kCmp, kTst}, 0x80000000, 1, 0x80000000, HI, true},
        {"compare's C with a zero test: not hi", {kCmp, kTst}, 0x80000000, 1, 0, HI, false},
        {"compare's V with a zero test: not gt", {kCmp, kTst}, 0x80000000, 1, 0, GT, false},
        {"no V with a negative test: lt", {kCmp, kTst}, 7, 5, 0x80000000, LT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> code = c.setter;
        code.push_back(static_cast<uint16_t>(0xBF08 | c.cond << 4)); // it <cond>
        code.push_back(0x2201);                                      // mov<cond> r2, #1
        engine.writeRegister(Register::R0, c.r0);
        engine.writeRegister(Register::R1, c.r1);
        engine.writeRegister(Register::R2, 0);
        engine.writeRegister(Register::R3, c.r3);
        runPlaced(code);
        EXPECT_EQ(engine.readRegister(Register::R2), c.holds ? 1u : 0u);
    }
}

// TBB and TBH branch forward by twice their table's entry; each case runs
// a few times, so that the branch also finds its target's host code
// through the jump cache.
TEST_F(IsaResultTest, TableBranchesGoWhereTheirEntrySays)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> code;
    };
    const Case cases[] = {
        // tbb [pc, r0]; entries 1 and 3; 0: movs r2, #10; b end; 1: movs r2, #20; b end
        {"tbb", {0xE8DF, 0xF000, 0x0301, 0x220A, 0xE001, 0x2214, 0xE7FF}},
        // tbh [pc, r0, lsl #1]; entries 2 and 4; the same cases
        {"tbh", {0xE8DF, 0xF010, 0x0002, 0x0004, 0x220A, 0xE001, 0x2214, 0xE7FF}},
    };
    for (const Case& c : cases)
        for (unsigned round = 0; round < 3; ++round)
            for (uint32_t index : {0u, 1u}) {
                SCOPED_TRACE(std::string(c.name) + ", entry " + std::to_string(index));
                std::vector<uint16_t> code = c.code;
                code.push_back(0xE7FF); // end: b to the next instruction, then bkpt #2
                code.push_back(0xBE02);
                EXPECT_TRUE(engine.writeGuest(kPlaced, code.data(), code.size() * 2));
                engine.writeRegister(Register::R0, index);
                engine.writeRegister(Register::R2, 0);
                const uint64_t before = engine.instructionCount(), translated = engine.translatedInstructionCount();
                EXPECT_EQ(runFrom(kPlaced).reason, StopReason::BkptInstruction);
                EXPECT_EQ(engine.readRegister(Register::R2), index ? 20u : 10u);
                // The table branch, the mov, its branch and the one to the bkpt.
                EXPECT_EQ(engine.instructionCount() - before, 4u);
                if (PELKOR_TRANSLATE) {
                    EXPECT_EQ(engine.translatedInstructionCount() - translated, 4u);
                }
            }
}

TEST_F(IsaEngineTest, CodeServedOnlyByTheBusRuns)
{
    // movs r0, #5; adds r0, #3; bkpt #2
    bus.busCode = {0x2005, 0x3003, 0xBE02};
    RunResult result = runFrom(kBusCode);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::R0), 8u);
    EXPECT_TRUE(bus.last.instruction);
    EXPECT_FALSE(bus.last.nonSecure); // Secure state, and the attribution leaves it Secure
}

TEST_F(IsaEngineTest, BusAccessesCarryTheAccessAttributes)
{
    engine.writeRegister(Register::R1, kDevice);
    runFrom(kLoadR1);
    EXPECT_FALSE(bus.last.debug);
    EXPECT_TRUE(bus.last.privileged);
    EXPECT_FALSE(bus.last.instruction);
    uint32_t value = 0;
    EXPECT_TRUE(engine.readGuest(kDevice, &value, 4));
    EXPECT_TRUE(bus.last.debug);
}

// LDREX and STREX on the bus carry the exclusive bit; a store the bus's
// monitor refuses writes nothing and makes STREX report failure, no fault.
TEST_F(IsaEngineTest, ExclusiveStoresOnTheBusReportTheMonitorsAnswer)
{
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "passed");
        bus.refuseExclusiveStores = refused;
        std::vector<uint64_t> stored;
        bus.onWrite = [&](uint32_t, uint64_t value) { stored.push_back(value); };
        // ldrex r0, [r1]; strex r3, r2, [r1]; bkpt #2
        place(kPlaced, {0xE851, 0x0F00, 0xE841, 0x2300, 0xBE02});
        engine.writeRegister(Register::R1, kDevice);
        engine.writeRegister(Register::R2, 77);
        engine.writeRegister(Register::R3, 9);
        EXPECT_EQ(runFrom(kPlaced).reason, StopReason::BkptInstruction);
        EXPECT_EQ(engine.readRegister(Register::R0), 0xB05B05u);
        EXPECT_EQ(engine.readRegister(Register::R3), refused ? 1u : 0u);
        EXPECT_EQ(stored, refused ? std::vector<uint64_t>{} : std::vector<uint64_t>{77});
        EXPECT_TRUE(bus.last.exclusive);
        EXPECT_EQ(ipsr(), 0u);
    }
}

// A grant made for Secure accesses serves none that the SAU makes
// Non-secure: those reach the bus, with the non-secure bit.
TEST_F(IsaEngineTest, GrantsServeOnlyTheSecurityTheyWereMadeFor)
{
    ASSERT_TRUE(engine.grantMemory(kDirect, direct.size(), direct.data(), Engine::Read | Engine::Write,
                                   Engine::SecureAccesses));
    direct[0] = 0x5A;
    engine.writeRegister(Register::R1, kDirect);
    runFrom(kLoadR1);
    EXPECT_EQ(engine.readRegister(Register::R0), 0x5Au);
    const unsigned readsBefore = bus.reads;
    for (auto [address, value] : std::initializer_list<std::pair<uint32_t, uint32_t>>{
             {0xE000EDD8, 0}, {0xE000EDDC, kDirect}, {0xE000EDE0, (kDirect + 0xFE0) | 1}, {0xE000EDD0, 1}})
        setWord(address, value);
    runFrom(kLoadR1);
    EXPECT_EQ(engine.readRegister(Register::R0), 0xB05B05u);
    EXPECT_EQ(bus.reads, readsBefore + 1);
    EXPECT_TRUE(bus.last.nonSecure);

    ASSERT_TRUE(engine.grantMemory(kDirect, direct.size(), direct.data(), Engine::Read | Engine::Write,
                                   Engine::AnySecurity));
    runFrom(kLoadR1);
    EXPECT_EQ(engine.readRegister(Register::R0), 0x5Au);
}

TEST_F(IsaEngineTest, StoreIntoTheRunningBlockTakesEffectAtTheNextInstruction)
{
    // str r1, [r2]; movs r0, #1; bkpt #2 -- the store turns "movs r0, #1" into "movs r0, #2".
    place(kPlaced, {0x6011, 0x2001, 0xBE02});
    engine.writeRegister(Register::R1, 0xBE022002);
    engine.writeRegister(Register::R2, kPlaced + 2);
    runFrom(kPlaced);
    EXPECT_EQ(engine.readRegister(Register::R0), 2u);
    EXPECT_EQ(engine.instructionCount(), 2u);
}

// The same in a block that ends in a branch, which the translation tier runs
// whole: a store of each width rewrites the instruction after it.
TEST_F(IsaEngineTest, StoreOfAnyWidthIntoTheRunningBlockTakesEffectAtTheNextInstruction)
{
    struct Case {
        const char* name;
        uint16_t store; // of r1 at [r2]
        uint32_t value;
    };
    const Case cases[] = {
        {"str", 0x6011, 0xE7FF2002},
        {"strh", 0x8011, 0x2002},
        {"strb", 0x7011, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // <store>; movs r0, #1; b.n 1f; 1: bkpt #2 -- the store turns "movs r0, #1" into "movs r0, #2".
        place(kPlaced, {c.store, 0x2001, 0xE7FF, 0xBE02});
        engine.writeRegister(Register::R0, 0);
        engine.writeRegister(Register::R1, c.value);
        engine.writeRegister(Register::R2, kPlaced + 2);
        const uint64_t before = engine.instructionCount();
        EXPECT_EQ(runFrom(kPlaced).reason, StopReason::BkptInstruction);
        EXPECT_EQ(engine.readRegister(Register::R0), 2u);
        EXPECT_EQ(engine.instructionCount() - before, 3u);
    }
}

TEST_F(IsaEngineTest, LoopOntoRewrittenCodeRunsTheNewCode)
{
    // movs r4, #8; 1: b.w 2f; 3: subs r4, #1; bne 1b; bkpt #2 -- and on the next page
    // 2: adds r0, r0, r1; b.w 3b, which the test rewrites into adds r2, r2, r3 after two rounds.
    constexpr uint32_t kCalled = kPlaced + 0x1000;
    place(kPlaced, {0x2408, 0xF000, 0xBFFD, 0x3C01, 0xD1FB, 0xBE02});
    place(kCalled, {0x1840, 0xF7FF, 0xB800});
    engine.writeRegister(Register::R0, 0);
    engine.writeRegister(Register::R1, 1);
    engine.writeRegister(Register::R2, 0);
    engine.writeRegister(Register::R3, 10);
    EXPECT_EQ(runFrom(kPlaced, 11).reason, StopReason::QuantumEnd);
    place(kCalled, {0x18D2});
    EXPECT_EQ(engine.run(1000).reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::R0), 2u);
    EXPECT_EQ(engine.readRegister(Register::R2), 60u);
    EXPECT_EQ(engine.instructionCount(), 41u);
}

// One memory seen through several windows, as a board shows its SRAM at
// 0x20000000, 0x20400000 and 0x30000000: three granted to the engine and one
// that the bus serves (a window the board has not granted yet). The bus counts
// the writes it makes into the memory, and so does the test's DMA controller,
// which writes the memory behind the engine's back.
class WindowBus final : public Bus {
public:
    static constexpr uint32_t kBusWindow = 0x10000000;
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x1000);

    BusStatus read(uint32_t address, unsigned size, uint64_t& value, const BusAttributes&) override
    {
        if (address < kBusWindow || address + size > kBusWindow + memory.size()) return BusStatus::Abort;
        value = 0;
        std::memcpy(&value, memory.data() + (address - kBusWindow), size);
        return BusStatus::Ok;
    }
    BusStatus write(uint32_t address, unsigned size, uint64_t value, const BusAttributes&) override
    {
        if (address < kBusWindow || address + size > kBusWindow + memory.size()) return BusStatus::Abort;
        dma(address - kBusWindow, &value, size);
        return BusStatus::Ok;
    }
    void dma(uint32_t offset, const void* data, size_t size)
    {
        std::memcpy(memory.data() + offset, data, size);
        writes.push_back(offset);
        count = writes.size();
    }
    const std::atomic<uint64_t>* memoryWriteCount() override { return &count; }
    bool memoryWrittenSince(const uint8_t* page, uint64_t since) override
    {
        for (size_t i = since; i < writes.size(); ++i)
            if (memory.data() + writes[i] >= page && memory.data() + writes[i] < page + 0x1000) return true;
        return false;
    }

private:
    std::vector<uint32_t> writes; // offsets into the memory
    std::atomic<uint64_t> count{0};
};

// Code run hot through one window, rewritten through another, then run
// again: both tiers run the new code.
struct CodeWindowCase {
    const char* name;
    uint32_t runWindow;
    uint32_t writeWindow;
    enum Writer { Store, Dma, Debugger } writer;
    bool grantedLate; // the write window is granted after the code ran
};

class IsaCodeWindowTest : public ::testing::TestWithParam<CodeWindowCase> {
protected:
    WindowBus bus;
    Engine engine{bus, Tested::config()};
};

TEST_P(IsaCodeWindowTest, CodeRewrittenThroughAnyWindowRunsNew)
{
    const CodeWindowCase& c = GetParam();
    for (uint32_t window : {0x20000000u, 0x20400000u, 0x30000000u}) {
        if (window != c.writeWindow || !c.grantedLate) {
            ASSERT_TRUE(engine.grantMemory(window, bus.memory.size(), bus.memory.data(), Engine::Read | Engine::Write));
        }
    }
    // movs r0, #0; movs r1, #100; 1: adds r0, #1; subs r1, #1; bne 1b; bkpt #1 -- and at 0x20
    // strh r2, [r3]; dsb; isb; b 0, which rewrites the adds and runs the loop again.
    const uint16_t code[] = {0x2000, 0x2164, 0x3001, 0x3901, 0xD1FC, 0xBE01};
    const uint16_t store[] = {0x801A, 0xF3BF, 0x8F4F, 0xF3BF, 0x8F6F, 0xE7E9};
    std::memcpy(bus.memory.data(), code, sizeof code);
    std::memcpy(bus.memory.data() + 0x20, store, sizeof store);
    engine.writeRegister(Register::PC, c.runWindow);
    ASSERT_EQ(engine.run(100000).reason, StopReason::BkptInstruction);
    ASSERT_EQ(engine.readRegister(Register::R0), 100u); // 100 rounds of adds r0, #1

    if (c.grantedLate) {
        ASSERT_TRUE(engine.grantMemory(c.writeWindow, bus.memory.size(), bus.memory.data(),
                                       Engine::Read | Engine::Write));
    }
    const uint16_t addsTwo = 0x3002; // adds r0, #2
    // The store runs the loop again in the same run; the others write between runs.
    engine.writeRegister(Register::PC, c.runWindow);
    switch (c.writer) {
    case CodeWindowCase::Store:
        engine.writeRegister(Register::R2, addsTwo);
        engine.writeRegister(Register::R3, c.writeWindow + 4);
        engine.writeRegister(Register::PC, c.runWindow + 0x20);
        break;
    case CodeWindowCase::Dma: bus.dma(4, &addsTwo, 2); break;
    case CodeWindowCase::Debugger: ASSERT_TRUE(engine.writeGuest(c.writeWindow + 4, &addsTwo, 2)); break;
    }
    ASSERT_EQ(engine.run(100000).reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::PC), c.runWindow + 0xA);
    EXPECT_EQ(engine.readRegister(Register::R0), 200u); // 100 rounds of adds r0, #2
}

INSTANTIATE_TEST_SUITE_P(
    Windows, IsaCodeWindowTest,
    ::testing::Values(
        CodeWindowCase{"StoreThroughTheWindowItRuns", 0x30000000, 0x30000000, CodeWindowCase::Store, false},
        CodeWindowCase{"StoreThroughAnotherWindow", 0x30000000, 0x20000000, CodeWindowCase::Store, false},
        CodeWindowCase{"StoreThroughAWindowAtAnotherOffset", 0x20000000, 0x20400000, CodeWindowCase::Store, false},
        CodeWindowCase{"StoreThroughAWindowGrantedAfterTheCodeRan", 0x30000000, 0x20400000, CodeWindowCase::Store,
                       true},
        CodeWindowCase{"StoreThroughAWindowTheBusServes", 0x30000000, WindowBus::kBusWindow, CodeWindowCase::Store,
                       false},
        CodeWindowCase{"DmaCopy", 0x30000000, 0x20000000, CodeWindowCase::Dma, false},
        CodeWindowCase{"DebuggerWriteThroughAnotherWindow", 0x30000000, 0x20000000, CodeWindowCase::Debugger,
                       false},
        CodeWindowCase{"DebuggerWriteThroughAWindowTheBusServes", 0x30000000, WindowBus::kBusWindow,
                       CodeWindowCase::Debugger, false}),
    [](const ::testing::TestParamInfo<CodeWindowCase>& info) { return info.param.name; });

TEST_F(IsaEngineTest, WatchedStoreStopsBeforeItAndTheRunFromThereStoresOnce)
{
    // movs r0, #0; 1: adds r0, #1; str r0, [r1]; cmp r0, #100; bne 1b; bkpt #2
    place(kPlaced, {0x2000, 0x3001, 0x6008, 0x2864, 0xD1FB, 0xBE02});
    constexpr uint32_t kCounter = kRam + 0x100;
    engine.writeRegister(Register::R1, kCounter);
    // Hot first: on the tier, the loop runs as host code when the watch comes.
    EXPECT_EQ(runFrom(kPlaced, 200).reason, StopReason::QuantumEnd);
    engine.setWatchpoints({{kCounter + 1, kCounter + 1, Engine::Write}});
    for (int round = 0; round < 3; ++round) {
        const uint64_t before = engine.instructionCount();
        const uint32_t stored = word(kCounter);
        RunResult result = engine.run(1000);
        ASSERT_EQ(result.reason, StopReason::Watchpoint);
        EXPECT_EQ(engine.readRegister(Register::PC), kPlaced + 4);
        EXPECT_EQ(engine.watchHit().address, kCounter + 1);
        EXPECT_TRUE(engine.watchHit().write);
        // The store has not run: memory holds the last round's count.
        EXPECT_EQ(word(kCounter) + 1, engine.readRegister(Register::R0));
        if (round > 0) {
            EXPECT_EQ(engine.instructionCount() - before, 4u); // str, cmp, bne, adds
            EXPECT_EQ(word(kCounter), stored + 1);
        }
    }
    engine.setWatchpoints({});
    EXPECT_EQ(engine.run(1000).reason, StopReason::BkptInstruction);
    EXPECT_EQ(word(kCounter), 100u);
}

TEST_F(IsaEngineTest, ReadWatchpointsStopOnLoadsOnly)
{
    constexpr uint32_t kStored = kRam + 0x10, kLoaded = kRam + 0x20;
    setWord(kLoaded, 0x44332211);
    engine.writeRegister(Register::R0, 7);
    engine.writeRegister(Register::R1, kStored);
    engine.writeRegister(Register::R2, kLoaded);
    engine.setWatchpoints({{kStored, kStored + 3, Engine::Read}, {kLoaded + 2, kLoaded + 2, Engine::Read}});
    RunResult result = runFrom(kStoreThenLoad);
    ASSERT_EQ(result.reason, StopReason::Watchpoint);
    EXPECT_EQ(engine.readRegister(Register::PC), kStoreThenLoad + 2);
    EXPECT_EQ(engine.watchHit().address, kLoaded + 2);
    EXPECT_FALSE(engine.watchHit().write);
    EXPECT_EQ(word(kStored), 7u);
    EXPECT_EQ(engine.readRegister(Register::R0), 7u);
    EXPECT_EQ(engine.run(1000).reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::R0), 0x44332211u);
}

TEST_F(IsaEngineTest, RangeBreakpointsStopAtEveryInstructionInsideThem)
{
    // count_loop: movs r0, #100 at 0x200; subs at 0x202; bne at 0x204; bkpt at 0x206.
    engine.setBreakpoints({{kCountLoop + 2, kCountLoop + 4}});
    EXPECT_EQ(runFrom(kCountLoop).reason, StopReason::Breakpoint);
    EXPECT_EQ(engine.readRegister(Register::PC), kCountLoop + 2);
    for (uint32_t pc : {kCountLoop + 4, kCountLoop + 2}) {
        EXPECT_EQ(engine.run(1000).reason, StopReason::Breakpoint);
        EXPECT_EQ(engine.readRegister(Register::PC), pc);
    }
    EXPECT_EQ(engine.instructionCount(), 3u);
}

TEST_F(IsaEngineTest, RangesAroundCodeStopWhereTheRunLeavesIt)
{
    // Everything but count_loop's first three instructions: a step through them.
    engine.setBreakpoints({{0, kCountLoop - 1}, {kCountLoopBkpt, 0xFFFFFFFF}});
    RunResult result = runFrom(kCountLoop);
    EXPECT_EQ(result.reason, StopReason::Breakpoint);
    EXPECT_EQ(engine.readRegister(Register::PC), kCountLoopBkpt);
    EXPECT_EQ(engine.instructionCount(), 201u);
    engine.setBreakpoints({});
    EXPECT_EQ(engine.run(1000).reason, StopReason::BkptInstruction);
}

// Code running from writable memory at address 0, where an unaligned store
// shares its page (and the page's address bits) with the code.
struct CodePageStoreCase {
    const char* name;
    uint16_t store; // stores r1 at [r2]
    uint32_t address;
    uint32_t ccr;
    std::vector<uint8_t> written; // the bytes from the address on; empty: the store traps
};

class IsaCodePageStoreTest : public ::testing::TestWithParam<CodePageStoreCase> {};

TEST_P(IsaCodePageStoreTest, UnalignedStoreCompletesOrTraps)
{
    const CodePageStoreCase& c = GetParam();
    TestBus bus;
    Engine engine(bus, EngineConfig{});
    std::vector<uint8_t> memory(0x2000);
    ASSERT_TRUE(engine.grantMemory(0, memory.size(), memory.data(), Engine::Read | Engine::Write));
    const uint32_t vectors[4] = {0x1800, 0x501, 0, 0x601}; // stack, reset, NMI, HardFault: bkpt #3
    ASSERT_TRUE(engine.writeGuest(0, vectors, sizeof vectors));
    const uint16_t handler = 0xBE03;
    ASSERT_TRUE(engine.writeGuest(0x600, &handler, 2));
    // The store, then "movs r0, #1" that an unaligned word store at 0x501 rewrites into "movs r0, #2".
    const uint16_t code[] = {c.store, 0x2001, 0xBE02};
    ASSERT_TRUE(engine.writeGuest(0x500, code, sizeof code));
    ASSERT_TRUE(engine.reset());
    const uint32_t ccr = c.ccr;
    ASSERT_TRUE(engine.writeGuest(CCR, &ccr, 4));
    engine.writeRegister(Register::R1, 0x02200260);
    engine.writeRegister(Register::R2, c.address);
    engine.writeRegister(Register::PC, 0x500);
    const std::vector<uint8_t> before(memory.begin() + c.address, memory.begin() + c.address + 4);
    RunResult result = engine.run(100);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    if (c.written.empty()) {
        EXPECT_EQ(engine.readRegister(Register::XPSR) & 0x1FF, 3u);
        EXPECT_EQ(std::vector<uint8_t>(memory.begin() + c.address, memory.begin() + c.address + 4), before);
        return;
    }
    EXPECT_EQ(std::vector<uint8_t>(memory.begin() + c.address, memory.begin() + c.address + c.written.size()),
              c.written);
    EXPECT_EQ(engine.readRegister(Register::R0), c.address == 0x501 ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, IsaCodePageStoreTest,
    ::testing::Values(
        CodePageStoreCase{"WordIntoTheRunningCode", 0x6011, 0x501, 0, {0x60, 0x02, 0x20, 0x02}}, // str r1, [r2]
        CodePageStoreCase{"WordAtOneModFour", 0x6011, 0x52D, 0, {0x60, 0x02, 0x20, 0x02}},
        CodePageStoreCase{"WordAcrossTheEndOfThePage", 0x6011, 0xFFD, 0, {0x60, 0x02, 0x20, 0x02}},
        CodePageStoreCase{"HalfwordAtAnOddAddress", 0x8011, 0x52D, 0, {0x60, 0x02}}, // strh r1, [r2]
        CodePageStoreCase{"WordTrapsWhenAsked", 0x6011, 0x52D, 1u << 3, {}},
        CodePageStoreCase{"HalfwordTrapsWhenAsked", 0x8011, 0xFFD, 1u << 3, {}}),
    [](const ::testing::TestParamInfo<CodePageStoreCase>& info) { return info.param.name; });

// Keeps a checkpoint in memory, as the checkpoint files do on disk.
class MemoryCheckpoint : public StateVisitor {
public:
    void field(const char* name, uint64_t& value) override
    {
        if (restoring)
            value = fields.at(name);
        else
            fields[name] = value;
    }
    void bytes(const char* name, std::vector<uint8_t>& values) override
    {
        if (restoring)
            values = blobs.at(name);
        else
            blobs[name] = values;
    }
    bool optionalField(const char* name, uint64_t& value) override
    {
        if (restoring && !fields.count(name)) return false;
        field(name, value);
        return true;
    }
    bool restoring = false;
    std::map<std::string, uint64_t> fields;
    std::map<std::string, std::vector<uint8_t>> blobs;
};

// A breakpoint where a quantum's end left the run stops the next run before
// its instruction; only the run that resumes from that stop executes it.
TEST_F(IsaEngineTest, BreakpointWhereAQuantumEndedStopsTheNextRun)
{
    engine.addBreakpoint(kCountLoop + 2);
    engine.writeRegister(Register::PC, kCountLoop);
    EXPECT_EQ(engine.run(1).reason, StopReason::QuantumEnd);
    EXPECT_EQ(engine.readRegister(Register::PC), kCountLoop + 2);

    RunResult result = engine.run(1000);
    EXPECT_EQ(result.reason, StopReason::Breakpoint);
    EXPECT_EQ(result.instructions, 0u);
    // A stop request that ends a run before any instruction keeps the resume.
    engine.requestStop();
    EXPECT_EQ(engine.run(1000).reason, StopReason::StopRequested);
    result = engine.run(1000);
    EXPECT_EQ(result.reason, StopReason::Breakpoint);
    EXPECT_EQ(result.instructions, 2u);
}

TEST_F(IsaEngineTest, CheckpointRoundTripContinuesWhereTheRunStopped)
{
    setWord(0xE000E100, 1); // some NVIC state to carry
    engine.writeRegister(Register::PC, kCountLoop);
    EXPECT_EQ(engine.run(101).instructions, 101u);
    MemoryCheckpoint checkpoint;
    engine.saveState(checkpoint);
    EXPECT_EQ(engine.run(1000).reason, StopReason::BkptInstruction);

    ASSERT_TRUE(engine.reset());
    checkpoint.restoring = true;
    ASSERT_TRUE(engine.restoreState(checkpoint));
    EXPECT_EQ(engine.instructionCount(), 101u);
    EXPECT_EQ(word(0xE000E100), 1u);
    RunResult result = engine.run(1000);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(result.instructions, 100u);
    EXPECT_EQ(engine.readRegister(Register::R0), 0u);

    // A checkpoint of another configuration does not fit, and changes nothing.
    checkpoint.blobs["pending"].resize(3);
    const uint64_t before = engine.instructionCount();
    EXPECT_FALSE(engine.restoreState(checkpoint));
    EXPECT_EQ(engine.instructionCount(), before);
}

// FPCCR has fields of its own for each security state. A state saved when
// the engine kept one FPCCR for both gives its fields to both.
TEST_F(IsaEngineTest, CheckpointWithOneFpccrGivesItsFieldsToBothStates)
{
    constexpr uint32_t FPCCR = 0xE000EF34, FPCCR_NS = 0xE002EF34;
    setWord(FPCCR, 0x40000000);    // the Secure state's ASPEN clear
    setWord(FPCCR_NS, 0xC0000000); // the Non-secure state's set
    MemoryCheckpoint checkpoint;
    engine.saveState(checkpoint);
    checkpoint.restoring = true;
    setWord(FPCCR, 0xC0000000);
    ASSERT_TRUE(engine.restoreState(checkpoint));
    EXPECT_EQ(word(FPCCR), 0x40000000u);
    EXPECT_EQ(word(FPCCR_NS), 0xC0000000u);

    checkpoint.fields.erase("ns.fpccr");
    ASSERT_TRUE(engine.restoreState(checkpoint));
    EXPECT_EQ(word(FPCCR), 0x40000000u);
    EXPECT_EQ(word(FPCCR_NS), 0x40000000u);
}

// A flag is 0 or 1 and a 32-bit register holds 32 bits: anything else is
// no state of this engine, however it came into the file.
TEST_F(IsaEngineTest, CheckpointValuesTheirMembersCannotHoldAreRefused)
{
    engine.writeRegister(Register::PC, kCountLoop);
    EXPECT_EQ(engine.run(101).instructions, 101u);
    MemoryCheckpoint saved;
    engine.saveState(saved);
    saved.restoring = true;
    const struct
    {
        const char* name;
        uint64_t value;
    } cases[] = {{"locked_up", 2}, {"sleeping", 255}, {"r0", uint64_t(1) << 32}, {"xpsr", ~uint64_t(0)}};
    for (const auto& c : cases) {
        MemoryCheckpoint damaged = saved;
        damaged.fields[c.name] = c.value;
        EXPECT_FALSE(engine.restoreState(damaged)) << c.name;
        EXPECT_EQ(engine.instructionCount(), 101u) << c.name;
    }
    EXPECT_TRUE(engine.restoreState(saved));
}

// The MPU has 0, 4, 8, 12 or 16 regions, no other number.
TEST(IsaEngineConfigTest, RejectsAnMpuOfAnotherSize)
{
    TestBus bus;
    EngineConfig config;
    config.mpuRegions = 6;
    EXPECT_THROW(Engine(bus, config), std::invalid_argument);
    for (const unsigned entries : {0u, 256u}) {
        config = EngineConfig{};
        config.translationEntries = entries; // a block's entries count in a byte, the first one included
        EXPECT_THROW(Engine(bus, config), std::invalid_argument) << entries;
    }
}

// Records what the engine reports and charges a fixed number of cycles per instruction.
class RecordingObserver : public ExecutionObserver {
public:
    struct Instruction { uint32_t pc, opcode; unsigned size; uint32_t nextPc; };
    struct Access { uint32_t address; unsigned size; bool write; uint32_t value; };

    uint32_t instruction(uint32_t pc, uint32_t opcode, unsigned size, uint32_t nextPc) override
    {
        instructions.push_back({pc, opcode, size, nextPc});
        return cost;
    }
    void dataAccess(uint32_t address, unsigned size, bool write, uint32_t value) override
    {
        accesses.push_back({address, size, write, value});
    }
    void exceptionEntry(unsigned exception, uint32_t returnAddress, uint32_t handler) override
    {
        entries.push_back({exception, returnAddress, handler});
    }
    void exceptionReturn(unsigned exception, uint32_t returnPc) override { returns.push_back({exception, returnPc}); }

    uint32_t cost = 1;
    std::vector<Instruction> instructions;
    std::vector<Access> accesses;
    std::vector<std::vector<uint32_t>> entries;
    std::vector<std::vector<uint32_t>> returns;
};

TEST_F(IsaEngineTest, ObserverSeesEveryInstructionAndItsCostIsTheCycleCount)
{
    RecordingObserver observer;
    observer.cost = 3;
    engine.setObserver(&observer);
    // The budget is in cycles: 300 of them hold exactly 100 instructions.
    RunResult result = runFrom(kCountLoop, 300);
    EXPECT_EQ(result.instructions, 100u);
    EXPECT_EQ(result.cycles, 300u);
    EXPECT_EQ(engine.run(1000000).reason, StopReason::BkptInstruction);
    ASSERT_EQ(observer.instructions.size(), 201u);
    EXPECT_EQ(engine.cycleCount(), 3 * engine.instructionCount());
    // movs r0, #100; subs r0, #1; bne back: the loop's branch names where it went.
    EXPECT_EQ(observer.instructions[0].pc, kCountLoop);
    EXPECT_EQ(observer.instructions[0].opcode, 0x2064u);
    EXPECT_EQ(observer.instructions[1].opcode, 0x3801u);
    EXPECT_EQ(observer.instructions[2].pc, kCountLoop + 4);
    EXPECT_EQ(observer.instructions[2].nextPc, kCountLoop + 2);
    EXPECT_EQ(observer.instructions[200].nextPc, kCountLoopBkpt);

    // Detached, the engine counts a cycle per instruction again and reports nothing.
    engine.setObserver(nullptr);
    const uint64_t cycles = engine.cycleCount();
    runFrom(kCountLoop);
    EXPECT_EQ(observer.instructions.size(), 201u);
    EXPECT_EQ(engine.cycleCount() - cycles, 201u);
}

// Costs by opcode: the loop's subs two and a half cycles, everything else one.
class SubsCostModel : public CycleModel {
public:
    double cycles(uint32_t opcode, unsigned size) override
    {
        EXPECT_EQ(size, 2u);
        return opcode == 0x3801 ? 2.5 : 1.0;
    }
};

TEST_F(IsaEngineTest, CycleModelChargesEachInstructionItsCostWithFractionsCarried)
{
    SubsCostModel model;
    engine.setCycleModel(&model);
    for (uint64_t budget : {7u, 1000000u}) {
        const uint64_t cycles = engine.cycleCount();
        runFrom(kCountLoop, budget);
        while (engine.run(budget).reason != StopReason::BkptInstruction) {}
        // movs, then 100 times subs and bne.
        EXPECT_EQ(engine.cycleCount() - cycles, 1u + 100 * 2 + 150) << budget;
    }
    engine.setCycleModel(nullptr);
    const uint64_t cycles = engine.cycleCount();
    runFrom(kCountLoop);
    EXPECT_EQ(engine.cycleCount() - cycles, 201u);
}

class FreeCostModel : public CycleModel {
public:
    double cycles(uint32_t, unsigned) override { return 0; }
};

TEST_F(IsaEngineTest, InstructionsThatCostNothingEndARunAtItsInstructionLimit)
{
    // cpsid i; b . -- spins for ever without a cycle, in blocks for the cycle
    // model and instruction by instruction for the observer.
    place(kPlaced, {0xB672, 0xE7FE});
    FreeCostModel model;
    RecordingObserver observer;
    observer.cost = 0;
    for (const bool observed : {false, true}) {
        SCOPED_TRACE(observed ? "observer" : "cycle model");
        engine.setObserver(observed ? &observer : nullptr);
        engine.setCycleModel(observed ? nullptr : &model);
        engine.writeRegister(Register::PC, kPlaced);
        const uint64_t cycles = engine.cycleCount();
        for (const uint64_t limit : {1000u, 1u}) {
            const RunResult result = engine.run(1000000, limit);
            EXPECT_EQ(result.reason, StopReason::InstructionLimit);
            EXPECT_EQ(result.instructions, limit);
        }
        EXPECT_EQ(engine.cycleCount(), cycles);
    }
    engine.setObserver(nullptr);
    engine.setCycleModel(nullptr);
}

// A device sees an access at the cycle of the instruction that makes it,
// not at the start of the blocks the executor chained before it: how they
// chain differs between a run and its restored copy. The loop's second block
// is entered through a branch, so from the second round on the rounds chain.
TEST_F(IsaEngineTest, ADeviceSeesTheCycleOfTheAccessingInstruction)
{
    // movs r0, #4; 1: movs r3, #1; b 2f; 2: nop; nop; str r3, [r1]; subs r0, #1; bne 1b; bkpt #2
    place(kPlaced, {0x2004, 0x2301, 0xE7FF, 0xBF00, 0xBF00, 0x600B, 0x3801, 0xD1F8, 0xBE02});
    SubsCostModel model;
    for (CycleModel* cost : {static_cast<CycleModel*>(nullptr), static_cast<CycleModel*>(&model)}) {
        engine.setCycleModel(cost);
        std::vector<uint64_t> seen;
        bus.onWrite = [&](uint32_t, uint64_t) { seen.push_back(engine.cycleCount()); };
        engine.writeRegister(Register::R1, kDevice);
        const uint64_t start = engine.cycleCount();
        EXPECT_EQ(runFrom(kPlaced).reason, StopReason::BkptInstruction);
        ASSERT_EQ(seen.size(), 4u);
        for (uint64_t round = 0; round < 4; ++round) {
            // Five instructions before the first store, seven a round; the
            // model's subs costs a cycle and a half more.
            const uint64_t extra = cost ? round * 3 / 2 : 0;
            EXPECT_EQ(seen[round] - start, 5 + 7 * round + extra) << "round " << round << (cost ? " with costs" : "");
        }
    }
    engine.setCycleModel(nullptr);
}

// SysTick counts down once a cycle, one cycle an instruction: what an
// instruction reads of it, and when its write takes effect, is at that
// instruction's cycle, in a block or in the blocks chained before it.
TEST_F(IsaEngineTest, SysTickIsReadAndWrittenAtTheCycleOfTheAccessingInstruction)
{
    constexpr uint32_t SYST_CSR = 0xE000E010, SYST_RVR = 0xE000E014;
    constexpr uint16_t kReadR2 = 0x688A, kReadR3 = 0x688B, kWriteR0 = 0x6088, kNop = 0xBF00, kBranchOn = 0xE7FF,
                       kBkpt = 0xBE02;
    struct Case {
        const char* name;
        std::initializer_list<uint16_t> code;
        bool written;      // the first access writes SYST_CVR
        uint32_t expected; // the cycles between the reads, or the read after the write
    };
    // The counter runs from 999 down to 0 and reloads: a period of 1000.
    constexpr uint32_t kPeriod = 1000;
    const Case cases[] = {
        // ldr r2, [r1, #8]; five nops; ldr r3, [r1, #8]
        {"two reads six instructions apart", {kReadR2, kNop, kNop, kNop, kNop, kNop, kReadR3, kBkpt}, false, 6},
        // ldr r2, [r1, #8]; b 1f; 1: nop; ldr r3, [r1, #8]
        {"two reads in chained blocks", {kReadR2, kBranchOn, kNop, kReadR3, kBkpt}, false, 3},
        // str r0, [r1, #8] clears the counter, which reloads 999 at the next
        // cycle and counts down: the read four instructions later gives 996.
        {"a write and a read four instructions later", {kWriteR0, kNop, kNop, kNop, kReadR3, kBkpt}, true, 996},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place(kPlaced, c.code);
        setWord(SYST_RVR, kPeriod - 1);
        setWord(SYST_CSR, 5); // enabled, on the core clock, no interrupt
        engine.writeRegister(Register::R1, SYST_CSR);
        ASSERT_EQ(runFrom(kPlaced).reason, StopReason::BkptInstruction);
        const uint32_t first = engine.readRegister(Register::R2), second = engine.readRegister(Register::R3);
        EXPECT_EQ(c.written ? second : (first + kPeriod - second) % kPeriod, c.expected);
        setWord(SYST_CSR, 0);
    }
}

// A write of one byte of SHCSR changes what that byte holds: here
// SVCALLPENDED, while the enable bits and SysTick's active bit, in other
// bytes, stay.
TEST_F(IsaEngineTest, ByteWriteOfShcsrChangesThatByteAlone)
{
    constexpr uint32_t SHCSR = 0xE000ED24, SYSTICKACT = 1u << 11, SVCALLPENDED = 1u << 15, kEnables = 0x70000;
    setWord(SHCSR, kEnables | SYSTICKACT);
    const uint8_t pended = SVCALLPENDED >> 8 | SYSTICKACT >> 8;
    ASSERT_TRUE(engine.writeGuest(SHCSR + 1, &pended, 1));
    EXPECT_EQ(word(SHCSR), kEnables | SYSTICKACT | SVCALLPENDED);
    const uint8_t none = 0;
    ASSERT_TRUE(engine.writeGuest(SHCSR + 1, &none, 1));
    EXPECT_EQ(word(SHCSR), kEnables);
}

TEST_F(IsaEngineTest, ObserverSeesDataAccessesEvenToGrantedMemory)
{
    RecordingObserver observer;
    setWord(kRam + 0x40, 0x12345678);
    engine.writeRegister(Register::R0, 0xCAFE);
    engine.writeRegister(Register::R1, kRam + 0x20);
    engine.writeRegister(Register::R2, kRam + 0x40);
    // The pages were reached directly before: attaching must not let them pass unseen.
    runFrom(kStoreThenLoad);
    engine.setObserver(&observer);
    // Nor may the accesses observed fill the cache again.
    for (int run = 0; run < 2; ++run) {
        engine.writeRegister(Register::R0, 0xBEEF);
        engine.writeRegister(Register::R2, kRam + 0x40);
        runFrom(kStoreThenLoad);
    }
    ASSERT_EQ(observer.accesses.size(), 4u);
    EXPECT_EQ(observer.accesses[0].address, kRam + 0x20);
    EXPECT_TRUE(observer.accesses[0].write);
    EXPECT_EQ(observer.accesses[0].value, 0xBEEFu);
    EXPECT_EQ(observer.accesses[1].address, kRam + 0x40);
    EXPECT_FALSE(observer.accesses[1].write);
    EXPECT_EQ(observer.accesses[1].size, 4u);
    EXPECT_EQ(observer.accesses[1].value, 0x12345678u);
}

TEST_F(IsaEngineTest, ObserverSeesExceptionsTakenAndReturned)
{
    RecordingObserver observer;
    engine.setObserver(&observer);
    runFrom(kUndefined);
    ASSERT_EQ(observer.entries.size(), 1u);
    EXPECT_EQ(observer.entries[0], (std::vector<uint32_t>{3, kUndefined, kStopInHandler}));

    bus.onWrite = [&](uint32_t address, uint64_t) {
        if (address == kDevice) engine.setInterrupt(0, false);
    };
    engine.reset();
    runFrom(kSleepWithIrq0, 100);
    engine.setInterrupt(0, true);
    engine.run(100);
    ASSERT_EQ(observer.returns.size(), 1u);
    EXPECT_EQ(observer.returns[0][0], 16u);
    EXPECT_EQ(observer.entries.back()[0], 16u);
}

// Unaligned accesses to memory the translation cache holds read and write
// the bytes at their own address.
TEST_F(IsaEngineTest, UnalignedAccessesToCachedMemoryMoveTheirOwnBytes)
{
    const std::vector<uint8_t> memory = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    EXPECT_TRUE(engine.writeGuest(kRam, memory.data(), memory.size()));
    // ldr r2, [r1]; ldr r3, [r1, r4]; str r0, [r1, r5]; bkpt #2
    place(kPlaced, {0x680A, 0x590B, 0x5148, 0xBE02});
    engine.writeRegister(Register::R0, 0xAABBCCDD);
    engine.writeRegister(Register::R1, kRam);
    engine.writeRegister(Register::R4, 1);
    engine.writeRegister(Register::R5, 5);
    EXPECT_EQ(runFrom(kPlaced).reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::R2), 0x33221100u);
    EXPECT_EQ(engine.readRegister(Register::R3), 0x44332211u);
    std::vector<uint8_t> after(memory.size());
    EXPECT_TRUE(engine.readGuest(kRam, after.data(), after.size()));
    EXPECT_EQ(after, (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0xDD, 0xCC, 0xBB, 0xAA, 0x99}));
}

// The MPU's registers and the region encodings the tests below use.
constexpr uint32_t MPU_CTRL = 0xE000ED94, MPU_RNR = 0xE000ED98, MPU_RBAR = 0xE000ED9C, MPU_RLAR = 0xE000EDA0;
constexpr uint32_t kMpuEnable = 1, kPrivDefEna = 4;
constexpr uint32_t kPrivilegedReadWrite = 0 << 1, kPrivilegedReadOnly = 2 << 1;
constexpr uint32_t MEMFAULTENA = 1u << 16;
constexpr uint32_t kDataViolation = (1u << 1) | (1u << 7); // DACCVIOL, MMARVALID
constexpr uint32_t MMFAR = 0xE000ED34;

class IsaMpuCacheTest : public IsaEngineTest {
protected:
    void region(uint32_t number, uint32_t base, uint32_t last, uint32_t access)
    {
        setWord(MPU_RNR, number);
        setWord(MPU_RBAR, base | access);
        setWord(MPU_RLAR, (last & ~31u) | 1);
    }
    // Stopped in the MemManage handler on a data access to `address` made at
    // `pc`.
    void expectDataViolation(const RunResult& result, uint32_t pc, uint32_t address)
    {
        EXPECT_EQ(result.reason, StopReason::BkptInstruction);
        EXPECT_EQ(engine.readRegister(Register::PC), kStopInHandler);
        EXPECT_EQ(ipsr(), 4u);
        EXPECT_EQ(word(CFSR), kDataViolation);
        EXPECT_EQ(word(MMFAR), address);
        EXPECT_EQ(stackedPc(), pc);
    }
};

// The caches in front of memory hold what the context's own privilege may
// access: an unprivileged load of privileged data faults although a
// privileged load of the same page came first.
TEST_F(IsaMpuCacheTest, UnprivilegedLoadAfterAPrivilegedOneIsRefused)
{
    setWord(SHCSR, MEMFAULTENA);
    region(0, kRam, kRam + 0xFFFFF, kPrivilegedReadWrite);
    setWord(MPU_CTRL, kMpuEnable | kPrivDefEna);
    // ldr r1, [r0]; ldrt r2, [r0]; bkpt #2
    place(kPlaced, {0x6801, 0xF850, 0x2E00, 0xBE02});
    engine.writeRegister(Register::R0, kRam + 0x100);
    expectDataViolation(runFrom(kPlaced), kPlaced + 2, kRam + 0x100);
}

// A loop whose store enables the MPU finishes the pass it is in and faults
// on fetching its first instruction again, which the new region forbids:
// the loop's code was decoded before the store.
TEST_F(IsaMpuCacheTest, LoopThatEnablesTheMpuFaultsWhenItComesRound)
{
    constexpr uint32_t kExecuteNever = 1, IACCVIOL = 1;
    setWord(SHCSR, MEMFAULTENA);
    region(0, kPlaced, kPlaced + 0xFFF, kPrivilegedReadWrite | kExecuteNever);
    // 1: str r1, [r2]; adds r0, #1; cmp r0, #5; bne 1b; bkpt #2
    place(kPlaced, {0x6011, 0x3001, 0x2805, 0xD1FB, 0xBE02});
    engine.writeRegister(Register::R0, 0);
    engine.writeRegister(Register::R1, kMpuEnable | kPrivDefEna);
    engine.writeRegister(Register::R2, MPU_CTRL);
    EXPECT_EQ(runFrom(kPlaced).reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::PC), kStopInHandler);
    EXPECT_EQ(ipsr(), 4u);
    EXPECT_EQ(word(CFSR) & IACCVIOL, IACCVIOL);
    EXPECT_EQ(stackedPc(), kPlaced);
    EXPECT_EQ(engine.readRegister(Register::R0), 1u);
}

// With FAULTMASK set and HFNMIENA clear the MPU steps aside; what a load
// then reaches is not cached for the code after it, where the regions hold
// again.
TEST_F(IsaMpuCacheTest, LoadUnderFaultmaskLeavesNoAccessBehind)
{
    for (uint32_t target : {kRam + 0x100, kDevice}) {
        SCOPED_TRACE(target == kDevice ? "device" : "memory");
        ASSERT_TRUE(engine.reset());
        setWord(SHCSR, MEMFAULTENA);
        // Code, the placed code and the stack; nothing else, not even for
        // privileged code.
        region(0, 0, 0xFFFFF, kPrivilegedReadOnly);
        region(1, kPlaced, kPlaced + 0xFFF, kPrivilegedReadWrite);
        region(2, kRam + 0xF0000, kRam + 0xFFFFF, kPrivilegedReadWrite);
        setWord(MPU_CTRL, kMpuEnable);
        // cpsid f; ldr r1, [r0]; cpsie f; ldr r2, [r0]; bkpt #2
        place(kPlaced, {0xB671, 0x6801, 0xB661, 0x6802, 0xBE02});
        engine.writeRegister(Register::R0, target);
        const unsigned reads = bus.reads;
        expectDataViolation(runFrom(kPlaced), kPlaced + 6, target);
        if (target == kDevice) {
            EXPECT_EQ(bus.reads, reads + 1);
        }
    }
}

// A device page's checks are made once, but every access reaches the bus,
// and an MPU region written later holds for the page.
TEST_F(IsaMpuCacheTest, DeviceAccessesReachTheBusAndFollowTheMpu)
{
    setWord(SHCSR, MEMFAULTENA);
    engine.writeRegister(Register::R1, kDevice + 8);
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(runFrom(kStoreR1).reason, StopReason::BkptInstruction);
    EXPECT_EQ(bus.writes, 3u);
    region(0, kDevice, kDevice + 0xFFF, kPrivilegedReadOnly);
    setWord(MPU_CTRL, kMpuEnable | kPrivDefEna);
    expectDataViolation(runFrom(kStoreR1), kStoreR1, kDevice + 8);
    EXPECT_EQ(bus.writes, 3u);
}

} // namespace
} // namespace pelkor

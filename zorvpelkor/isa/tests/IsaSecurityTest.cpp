// Secure and Non-secure code side by side: TrustZone firmware built with
// -mcmse, and the Security Extension's rules one at a time.
#include "zorvpelkor/isa/Engine.h"

#include "zorvpelkor/support/ImageLoader.h"
#include "zorvpelkor/support/Semihosting.h"
#include "zorvpelkor/isa/tests/TestedConfig.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace pelkor {
namespace {

class IsaTrustZoneTest : public ::testing::Test {
protected:
    IsaTrustZoneTest() : code(4 << 20), ram(4 << 20), engine(bus, testedConfig())
    {
        EXPECT_TRUE(engine.grantMemory(0, code.size(), code.data(), Engine::Read));
        EXPECT_TRUE(engine.grantMemory(0x20000000, ram.size(), ram.data(), Engine::Read | Engine::Write));
    }

    std::vector<uint8_t> code;
    std::vector<uint8_t> ram;
    EmptyBus bus;
    Engine engine;
};

TEST_F(IsaTrustZoneTest, NonSecureCodeCallsSecureServicesUntilASecureFaultStopsIt)
{
    for (const char* image : {PELKOR_FIRMWARE_DIR "/tz_secure.elf", PELKOR_FIRMWARE_DIR "/tz_nonsecure.elf"}) {
        const LoadResult loaded = loadElf(image, engine);
        ASSERT_TRUE(loaded.ok) << loaded.error;
    }
    std::ostringstream output;
    Semihosting::Settings settings;
    settings.output = &output;
    Semihosting semihosting(engine, settings);
    engine.setSemihosting(&semihosting);
    ASSERT_TRUE(engine.reset());
    RunResult result;
    do {
        result = engine.run(10000);
    } while (result.reason == StopReason::QuantumEnd);
    EXPECT_EQ(result.reason, StopReason::Exit);
    EXPECT_EQ(semihosting.exitCode(), 0);
    EXPECT_EQ(output.str(),
              "secure: SAU configured\n"
              "nonsecure: hello\n"
              "nonsecure: secure_add(40, 2) = 0x0000002a\n"
              "secure: printed for Non-secure code\n"
              "nonsecure: secure_print returned 0x0000001c\n"
              "secure: refused a pointer into Secure memory\n"
              "nonsecure: secure_print of Secure memory returned 0xffffffff\n"
              "nonsecure: secure_scale(1.5) * 100 = 0x00000177\n"
              "nonsecure: called back\n"
              "nonsecure: secure_callback(triple, 5) = 0x00000010\n"
              "nonsecure: Secure code survived Non-secure interrupts\n"
              "nonsecure: reading Secure memory\n"
              "secure: SecureFault, SFSR 0x00000048 SFAR 0x20000000\n");
    EXPECT_TRUE(engine.secureState());
}

// Branches across the security boundary that the architecture refuses.
struct TransitionCase {
    const char* name;
    uint16_t secureCode;       // runs in Secure state at kSecureCode
    uint32_t r1, r2;           // its operands
    uint32_t sfsr;             // the SecureFault status
    uint32_t stackedPc;
};

constexpr uint32_t kSecureCode = 0x20003000;
constexpr uint32_t kNonSecureCode = 0x20008000; // a Non-secure SAU region holds it
constexpr uint32_t kHandler = 0x100;            // engine_snippets.S: every exception stops here

class IsaTransitionTest : public IsaTrustZoneTest, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(IsaTransitionTest, RaisesSecureFault)
{
    const TransitionCase& c = GetParam();
    ASSERT_TRUE(loadElf(PELKOR_FIRMWARE_DIR "/engine_snippets.elf", engine).ok);
    ASSERT_TRUE(engine.reset());
    const uint32_t setup[][2] = {
        {0xE000EDD8, 0},                            // SAU_RNR
        {0xE000EDDC, kNonSecureCode},               // SAU_RBAR
        {0xE000EDE0, (kNonSecureCode + 0xFE0) | 1}, // SAU_RLAR: enabled, not callable
        {0xE000EDD0, 1},                            // SAU_CTRL
        {0xE000ED24, 1u << 19},                     // SHCSR.SECUREFAULTENA
    };
    for (const auto& [address, value] : setup) ASSERT_TRUE(engine.writeGuest(address, &value, 4));
    const uint16_t secure[] = {c.secureCode, 0xBE01};
    const uint16_t nonSecure[] = {0x4710, 0xBE01}; // bx r2
    ASSERT_TRUE(engine.writeGuest(kSecureCode, secure, sizeof secure));
    ASSERT_TRUE(engine.writeGuest(kNonSecureCode, nonSecure, sizeof nonSecure));
    engine.writeRegister(Register::MSP_NS, kNonSecureCode + 0xF00);
    engine.writeRegister(Register::R1, c.r1);
    engine.writeRegister(Register::R2, c.r2);
    engine.writeRegister(Register::PC, kSecureCode);
    const RunResult result = engine.run(100);
    EXPECT_EQ(result.reason, StopReason::BkptInstruction);
    EXPECT_EQ(engine.readRegister(Register::PC), kHandler);
    EXPECT_EQ(engine.readRegister(Register::XPSR) & 0x1FF, 7u);
    EXPECT_TRUE(engine.secureState());
    EXPECT_EQ(engine.faultState().sfsr, c.sfsr);
    // The frame sits on the stack of the state the fault came from.
    const bool fromNonSecure = c.sfsr == 1;
    const uint32_t frame = engine.readRegister(fromNonSecure ? Register::MSP_NS : Register::MSP_S);
    uint32_t stackedPc = 0;
    ASSERT_TRUE(engine.readGuest(frame + 24, &stackedPc, 4));
    EXPECT_EQ(stackedPc, c.stackedPc);
}

INSTANTIATE_TEST_SUITE_P(
    Transitions, IsaTransitionTest,
    ::testing::Values(
        // bx r1 to Non-secure code without BXNS
        TransitionCase{"SecureBranchToNonSecureMemory", 0x4708, kNonSecureCode | 1, 0, 0x10, kNonSecureCode},
        // bxns r1 into Non-secure state, whose bx r2 lands in Secure code that is no gateway
        TransitionCase{"NonSecureBranchToSecureCode", 0x470C, kNonSecureCode, kSecureCode | 1, 0x01, kSecureCode}),
    [](const ::testing::TestParamInfo<TransitionCase>& info) { return info.param.name; });

TEST_F(IsaTrustZoneTest, NonSecureInterruptPreemptsSecureCodeWithoutSeeingItsRegisters)
{
    ASSERT_TRUE(loadElf(PELKOR_FIRMWARE_DIR "/engine_snippets.elf", engine).ok);
    ASSERT_TRUE(engine.reset());
    constexpr uint32_t kNsVectors = kNonSecureCode, kNsHandler = kNonSecureCode + 0x100;
    const uint32_t setup[][2] = {
        {0xE000EDD8, 0},
        {0xE000EDDC, kNonSecureCode},
        {0xE000EDE0, (kNonSecureCode + 0xFE0) | 1},
        {0xE000EDD0, 1},
        {0xE002ED08, kNsVectors},         // VTOR_NS, through the Non-secure alias
        {0xE000E380, 1},                  // NVIC_ITNS0: IRQ0 targets Non-secure state
        {0xE000E400, 0x80},               // its priority
        {0xE000E100, 1},                  // enabled
        {kNsVectors + 4 * 16, kNsHandler | 1},
    };
    for (const auto& [address, value] : setup) ASSERT_TRUE(engine.writeGuest(address, &value, 4));
    const uint16_t secure[] = {0x2444, 0xE7FE};          // movs r4, #0x44; b .
    const uint16_t handler[] = {0x4620, 0xBE03, 0x4770}; // mov r0, r4; bkpt #3; bx lr
    ASSERT_TRUE(engine.writeGuest(kSecureCode, secure, sizeof secure));
    ASSERT_TRUE(engine.writeGuest(kNsHandler, handler, sizeof handler));
    engine.writeRegister(Register::MSP_NS, kNonSecureCode + 0xF00);
    engine.writeRegister(Register::R0, 0x12345678);
    engine.writeRegister(Register::PC, kSecureCode);
    engine.run(10);

    engine.setInterrupt(0, true);
    EXPECT_EQ(engine.run(100).reason, StopReason::BkptInstruction);
    EXPECT_FALSE(engine.secureState());
    EXPECT_EQ(engine.readRegister(Register::PC), kNsHandler + 2);
    EXPECT_EQ(engine.readRegister(Register::XPSR) & 0x1FF, 16u);
    EXPECT_EQ(engine.readRegister(Register::R0), 0u); // r4 was cleared, r0 too
    // Returns to Secure Thread mode on MSP, no FP frame; the callee registers
    // are stacked, as the default rules have it for a Non-secure handler (DCRS set).
    EXPECT_EQ(engine.readRegister(Register::LR), 0xFFFFFFF8u);
    uint32_t signature = 0;
    ASSERT_TRUE(engine.readGuest(engine.readRegister(Register::MSP_S), &signature, 4));
    EXPECT_EQ(signature, 0xFEFA125Bu);

    engine.setInterrupt(0, false);
    engine.writeRegister(Register::PC, kNsHandler + 4);
    engine.run(20);
    EXPECT_TRUE(engine.secureState());
    EXPECT_EQ(engine.readRegister(Register::XPSR) & 0x1FF, 0u);
    EXPECT_EQ(engine.readRegister(Register::R4), 0x44u);
    EXPECT_EQ(engine.readRegister(Register::R0), 0x12345678u);
}

// AIRCR.PRIS and AIRCR.BFHFNMINS: which exception a Secure and a Non-secure
// instance contest, seen from the handler that runs first.
struct AircrCase {
    const char* name;
    uint32_t aircr;        // PRIS and BFHFNMINS bits
    bool undefinedInNs;    // Non-secure code runs UDF (with its UsageFault disabled); else two IRQs pend
    uint16_t firstBkpt;    // the BKPT of the handler expected first
    bool handlerSecure;
};

class IsaAircrTest : public IsaTrustZoneTest, public ::testing::WithParamInterface<AircrCase> {};

TEST_P(IsaAircrTest, DecidesWhichHandlerRuns)
{
    const AircrCase& c = GetParam();
    ASSERT_TRUE(engine.reset());
    constexpr uint32_t kSecureVectors = 0x20004000, kNsVectors = kNonSecureCode;
    const uint32_t setup[][2] = {
        {0xE000EDD8, 0},
        {0xE000EDDC, kNonSecureCode},
        {0xE000EDE0, (kNonSecureCode + 0xFE0) | 1},
        {0xE000EDD0, 1},
        {0xE000ED08, kSecureVectors},
        {0xE002ED08, kNsVectors},
        {0xE000E380, 2},             // IRQ1 targets Non-secure state
        {0xE000E400, 0x0040},        // IRQ0 (Secure) at 0x40, IRQ1 (Non-secure) at 0x00
        {0xE000E100, 3},
        {0xE000ED0C, 0x05FA0000u | c.aircr},
    };
    for (const auto& [address, value] : setup) ASSERT_TRUE(engine.writeGuest(address, &value, 4));
    // Every handler stops on a BKPT naming its exception and state.
    for (uint32_t exception = 2; exception < 48; ++exception) {
        const uint32_t secureHandler = (kSecureVectors + 0x200 + 2 * exception) | 1;
        const uint32_t nsHandler = (kNsVectors + 0x200 + 2 * exception) | 1;
        const uint16_t secureStop = static_cast<uint16_t>(0xBE00 | exception);
        const uint16_t nsStop = static_cast<uint16_t>(0xBE80 | exception);
        ASSERT_TRUE(engine.writeGuest(kSecureVectors + 4 * exception, &secureHandler, 4));
        ASSERT_TRUE(engine.writeGuest(kNsVectors + 4 * exception, &nsHandler, 4));
        ASSERT_TRUE(engine.writeGuest(secureHandler & ~1u, &secureStop, 2));
        ASSERT_TRUE(engine.writeGuest(nsHandler & ~1u, &nsStop, 2));
    }
    const uint16_t secure[] = {0x470C};          // bxns r1
    const uint16_t nonSecure[] = {0xDE00, 0xE7FE}; // udf #0; b .
    ASSERT_TRUE(engine.writeGuest(kSecureCode, secure, sizeof secure));
    ASSERT_TRUE(engine.writeGuest(kNonSecureCode + 0x800, nonSecure, sizeof nonSecure));
    engine.writeRegister(Register::MSP_NS, kNonSecureCode + 0xF00);
    engine.writeRegister(Register::MSP_S, 0x20003F00);
    engine.writeRegister(Register::R1, kNonSecureCode + (c.undefinedInNs ? 0x800 : 0x802));
    engine.writeRegister(Register::PC, kSecureCode);
    if (!c.undefinedInNs) {
        engine.setInterrupt(0, true);
        engine.setInterrupt(1, true);
    }
    EXPECT_EQ(engine.run(100).reason, StopReason::BkptInstruction);
    uint16_t bkpt = 0;
    ASSERT_TRUE(engine.readGuest(engine.readRegister(Register::PC), &bkpt, 2));
    EXPECT_EQ(bkpt, c.firstBkpt);
    EXPECT_EQ(engine.secureState(), c.handlerSecure);
}

INSTANTIATE_TEST_SUITE_P(
    Aircr, IsaAircrTest,
    ::testing::Values(
        // Priorities as programmed: the Non-secure IRQ1 at 0x00 beats the Secure IRQ0 at 0x40.
        AircrCase{"WithoutPrisNonSecureFirst", 0, false, 0xBE80 | 17, false},
        // PRIS moves Non-secure priorities to the lower half: 0x00 becomes 0x80.
        AircrCase{"PrisPutsSecureFirst", 1u << 14, false, 0xBE00 | 16, true},
        // A Non-secure fault escalates to the Secure HardFault...
        AircrCase{"HardFaultSecure", 0, true, 0xBE00 | 3, true},
        // ... or, with BFHFNMINS, to the Non-secure one.
        AircrCase{"HardFaultNonSecure", 1u << 13, true, 0xBE80 | 3, false}),
    [](const ::testing::TestParamInfo<AircrCase>& info) { return info.param.name; });

} // namespace
} // namespace pelkor

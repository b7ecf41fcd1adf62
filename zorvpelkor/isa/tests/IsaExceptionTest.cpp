// Exception entry, tail-chaining and return as the v8-M architecture defines
// them, one case per row: the code of exception_cases.S sets up its FP
// context and takes an exception in Thread or Handler mode, on the main or
// the process stack, in Secure or Non-secure state, and at each BKPT on the
// way the test compares registers, CONTROL, FPCCR, FPCAR, the FP registers
// and the stacked frame with values worked out by hand from the rules.
#include "zorvpelkor/isa/Engine.h"

#include "zorvpelkor/support/ImageLoader.h"
#include "zorvpelkor/isa/tests/TestedConfig.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace pelkor {
namespace {

// exception_cases.S: the same routines in Secure and in Non-secure code.
constexpr uint32_t kSecureCode = 0x100, kNonSecureCode = 0x1100;
constexpr uint32_t kThreadFp = 0x00, kThread = 0x04, kWaitEnd = 0x0C, kAfterReturn = 0x14;
constexpr uint32_t kHandler = 0x20, kHandlerFp = 0x28, kHandlerFpDone = 0x4A, kHandlerPendSv = 0x60,
                   kHandlerPendSvStop = 0x68, kClaimsCallee = 0x80, kClaimsSecure = 0x88, kNumbersFrame = 0x90,
                   kCallsNonSecure = 0xA0, kReturnsAsHandler = 0xA8, kHandlerTailCalls = 0xB0, kHandlerCalls = 0xB4,
                   kHandlerCallReturn = 0xB8, kHandlerWrites = 0xC0, kHandlerWritesStop = 0xC4,
                   kThreadSvc = 0xD0;
constexpr uint32_t kBranchNonSecure = 0x200, kCallNonSecure = 0x210, kCallNonSecureBack = 0x21E,
                   kBranchNonSecureFp = 0x220, kSetsControlStop = 0x238, kReadsStackStop = 0x246;
constexpr uint32_t kCallSecure = 0x1200, kGateway = 0x2000, kGatewaySetsControl = 0x2008,
                   kGatewayReadsStack = 0x2010;

// Memory: Secure RAM at 0x20000000, Non-secure RAM at 0x20200000.
constexpr uint32_t kSecureVectors = 0x20000000, kNonSecureVectors = 0x20200000;
constexpr uint32_t kFlag = 0x20201000;    // the interrupted code waits for it
constexpr uint32_t kScratch = 0x20201004; // a store that starts nothing
constexpr uint32_t kMspS = 0x20008000, kPspS = 0x2000A000, kMspNs = 0x20208000, kPspNs = 0x2020A000;
constexpr uint32_t kPattern = 0xA5A5A5A5; // what the stacks hold before a case

// System registers, in the Secure view; the Non-secure one is 0x20000 above.
constexpr uint32_t kNsAlias = 0x20000;
constexpr uint32_t SYST_CSR = 0xE000E010, SYST_RVR = 0xE000E014, SYST_CVR = 0xE000E018;
constexpr uint32_t NVIC_ISER0 = 0xE000E100, NVIC_ISPR0 = 0xE000E200, NVIC_ITNS0 = 0xE000E380, NVIC_IPR0 = 0xE000E400,
                   STIR = 0xE000EF00;
constexpr uint32_t ICSR = 0xE000ED04, VTOR = 0xE000ED08, AIRCR = 0xE000ED0C, CCR = 0xE000ED14, SHPR1 = 0xE000ED18,
                   SHPR2 = 0xE000ED1C, SHPR3 = 0xE000ED20, SHCSR = 0xE000ED24, CFSR = 0xE000ED28, HFSR = 0xE000ED2C,
                   CPACR = 0xE000ED88, NSACR = 0xE000ED8C, SFSR = 0xE000EDE4;
constexpr uint32_t SAU_CTRL = 0xE000EDD0, SAU_RNR = 0xE000EDD8, SAU_RBAR = 0xE000EDDC, SAU_RLAR = 0xE000EDE0;
constexpr uint32_t MPU_CTRL = 0xE000ED94, MPU_RNR = 0xE000ED98, MPU_RBAR = 0xE000ED9C, MPU_RLAR = 0xE000EDA0;
constexpr uint32_t FPCCR = 0xE000EF34, FPCAR = 0xE000EF38, FPDSCR = 0xE000EF3C;
constexpr uint32_t NMIPENDSET = 1u << 31, PENDSVSET = 1u << 28, PENDSTSET = 1u << 26, STKOF = 1u << 20,
                   INVPC = 1u << 18, STKERR = 1u << 12, MLSPERR = 1u << 5, MSTKERR = 1u << 4, MUNSTKERR = 1u << 3,
                   SFSR_INVIS = 2, SFSR_INVER = 4;
constexpr uint32_t FORCED = 1u << 30; // HFSR
constexpr uint32_t FNC_RETURN = 0xFEFFFFFF;

// What the interrupted code holds: R0 and R1 come from the case, R6 spins.
constexpr uint32_t kThreadRegisters[13] = {0, 0, 0x22222222, 0x33333333, 0x44444444, kFlag, 0,
                                           0x77777777, 0x60000000, 0x99999999, 0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC};
constexpr uint32_t kThreadLr = 0x12345679;
constexpr uint32_t kThreadFpscr = 0x60000000; // R8: the FPSCR of the thread's FP context
constexpr uint32_t kFpdscrS = 0x00C00000, kFpdscrNs = 0x02000000;
constexpr uint32_t kMarker = 0xC1C1C1C1;      // what a handler that uses FP leaves in S0, S15, S16, S31
uint32_t threadS(unsigned i) { return 0x3F800000 + i; }
Register fpRegister(unsigned i) { return static_cast<Register>(static_cast<unsigned>(Register::S0) + i); }

// What a check reads: registers as the debugger sees them, system registers
// in the view of the state the core stops in (the NS ones through the alias,
// from Secure state only), or a word of memory.
enum class What {
    R0, R1, R2, R4, R12, SP, LR, CONTROL, CONTROL_S, CONTROL_NS, MSP_S, PSP_S, MSP_NS, PSP_NS, FPSCR,
    S0, S1, S15, S16, S31, FPCCR, FPCCR_NS, FPCAR, FPCAR_NS, CFSR, SFSR, Word,
    // All the registers the interrupted code started with (no value).
    ThreadRegisters, FpRegisters,
};
const char* const kWhatNames[] = {"R0", "R1", "R2", "R4", "R12", "SP", "LR", "CONTROL", "CONTROL_S", "CONTROL_NS",
                                  "MSP_S", "PSP_S", "MSP_NS", "PSP_NS", "FPSCR", "S0", "S1", "S15", "S16", "S31",
                                  "FPCCR", "FPCCR_NS", "FPCAR", "FPCAR_NS", "CFSR", "SFSR", "word"};

struct Check {
    What what;
    uint32_t value;
    uint32_t address = 0; // of a Word
};

enum class FpArea { None, Reserved, ReservedHigh, Saved, SavedHigh };

// The frame as the architecture lays it out from `address` up: the integrity
// signature and R4-R11 when the callee registers are in it, the state
// context, then the FP area as `fp` says: reserved (untouched) or written.
struct Frame {
    uint32_t address;
    uint32_t signature; // 0: no callee registers
    uint32_t retpsr;
    FpArea fp;
    uint32_t lr = kThreadLr;
    uint32_t returnAddress = 0;     // 0: somewhere in the wait loop of `code`
    uint32_t code = kSecureCode;
    bool topmost = true;            // nothing is stacked below it
};

// Writes of system registers (address, value).
using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

// A BKPT the code reaches, what holds there, and what the test then does:
// raise (bit n: line n) or lower interrupt lines, write system registers.
struct Stop {
    uint32_t pc;
    unsigned ipsr;
    std::vector<Check> checks;
    std::optional<Frame> frame = std::nullopt;
    uint32_t raise = 0, lower = 0;
    Writes writes = {};
};

struct Vector {
    bool secure;
    unsigned exception;
    uint32_t handler;
};

struct ExceptionCase {
    const char* name;
    uint32_t start;                        // where the run starts, in Secure state
    uint32_t r0, r1;                       // the store that starts the exception
    std::vector<std::pair<Register, uint32_t>> registers; // beyond the common ones
    Writes writes;                         // system registers, from Secure state
    std::vector<Vector> vectors;           // every other exception stops on entry
    std::vector<Stop> stops;
};

std::ostream& operator<<(std::ostream& out, const ExceptionCase& c) { return out << c.name; }

constexpr uint32_t S(uint32_t offset) { return kSecureCode + offset; }
constexpr uint32_t NS(uint32_t offset) { return kNonSecureCode + offset; }
constexpr bool inNonSecureCode(uint32_t pc) { return pc >= 0x1000 && pc < 0x2000; }

// Exception numbers, as IPSR shows them.
constexpr unsigned NMI = 2, HardFault = 3, MemManage = 4, BusFault = 5, UsageFault = 6, SecureFault = 7, SVCall = 11,
                   PendSV = 14, SysTick = 15, Irq0 = 16, Irq1 = 17, Irq2 = 18, Irq3 = 19;
// SHCSR's bits the cases use; the board enables UsageFault and SecureFault.
constexpr uint32_t MEMFAULTACT = 1u << 0, BUSFAULTACT = 1u << 1, HARDFAULTACT = 1u << 2, USGFAULTACT = 1u << 3,
                   NMIACT = 1u << 5, SVCALLACT = 1u << 7, SYSTICKACT = 1u << 11, USGFAULTPENDED = 1u << 12,
                   MEMFAULTPENDED = 1u << 13, SVCALLPENDED = 1u << 15, MEMFAULTENA = 1u << 16, BUSFAULTENA = 1u << 17,
                   USGFAULTENA = 1u << 18, HARDFAULTPENDED = 1u << 21, kShcsrBoard = (1u << 18) | (1u << 19);
// AIRCR with its key: BusFault and NMI Non-secure, and faults of Non-secure code taken as the Non-secure HardFault.
constexpr uint32_t kBfhfnmins = 0x05FA0000 | (1u << 13);
// AIRCR with its key and PRIGROUP 6: bit 7 of a priority is its group priority, bits 6-0 its subpriority.
constexpr uint32_t kPrigroup6 = 0x05FA0000 | (6u << 8);

// Secure SysTick fires some 40 cycles after the code enables it, or after the run starts.
const Writes kSysTickFires = {{SYST_RVR, 40}, {SYST_CVR, 0}};
const Writes kSysTickRunning = {{SYST_RVR, 40}, {SYST_CVR, 0}, {SYST_CSR, 7}};

const ExceptionCase kCases[] = {
    // Secure code with live FP state, the RTOS case: SysTick fires, its
    // handler uses no FP. The FP area is only reserved; the return clears
    // LSPACT and gives back FPCA and SFPA, so that FPSCR keeps its value.
    {"SysTickWithoutFpKeepsTheSecureThreadsFpState", S(kThreadFp), SYST_CSR, 7, {}, kSysTickFires, {},
     {{S(kHandler), SysTick,
       {{What::LR, 0xFFFFFFE9}, {What::CONTROL, 0}, {What::FPCCR, 0xC000049D}, {What::FPCCR_NS, 0xC0000018},
        {What::FPCAR, 0x20007FB8}, {What::SP, 0x20007F98}, {What::FpRegisters, 0}},
       Frame{0x20007F98, 0, 0x61100000, FpArea::Reserved}},
      {S(kAfterReturn), 0,
       {{What::R0, 0xC}, {What::R2, kThreadFpscr}, {What::FPCCR, 0xC000049C}, {What::SP, kMspS},
        {What::ThreadRegisters, 0}, {What::FpRegisters, 0}}}}},
    {"SysTickOnTheProcessStack", S(kThreadFp), ICSR, PENDSTSET, {{Register::CONTROL_S, 2}}, {}, {},
     {{S(kHandler), SysTick,
       {{What::LR, 0xFFFFFFED}, {What::CONTROL, 0}, {What::FPCCR, 0xC000049D}, {What::FPCAR, 0x20009FB8},
        {What::SP, kMspS}, {What::PSP_S, 0x20009F98}},
       Frame{0x20009F98, 0, 0x61100000, FpArea::Reserved}},
      {S(kAfterReturn), 0,
       {{What::R0, 0xE}, {What::R2, kThreadFpscr}, {What::SP, kPspS}, {What::MSP_S, kMspS},
        {What::ThreadRegisters, 0}}}}},
    // The handler's first FP instruction writes the thread's registers into
    // the reserved area and starts the handler's own context from FPDSCR.
    {"HandlerFpPreservesTheThreadsContextLazily", S(kThreadFp), ICSR, PENDSTSET, {}, {},
     {{true, SysTick, S(kHandlerFp)}},
     {{S(kHandlerFp), SysTick, {{What::LR, 0xFFFFFFE9}, {What::FPCCR, 0xC000049D}},
       Frame{0x20007F98, 0, 0x61100000, FpArea::Reserved}},
      {S(kHandlerFpDone), SysTick,
       {{What::R0, kFpdscrS}, {What::R1, 0xC}, {What::FPCCR, 0xC000049C}, {What::FPCAR, 0x20007FB8}},
       Frame{0x20007F98, 0, 0x61100000, FpArea::Saved}},
      {S(kAfterReturn), 0,
       {{What::R0, 0xC}, {What::R2, kThreadFpscr}, {What::S0, threadS(0)}, {What::S1, threadS(1)},
        {What::S15, threadS(15)}, {What::S16, kMarker}, {What::S31, kMarker}, {What::ThreadRegisters, 0}}}}},
    {"WithoutLazyStackingTheEntryWritesTheFpContext", S(kThreadFp), ICSR, PENDSTSET, {}, {{FPCCR, 0x80000000}},
     {{true, SysTick, S(kHandlerFp)}},
     {{S(kHandlerFp), SysTick,
       {{What::LR, 0xFFFFFFE9}, {What::CONTROL, 0}, {What::FPCCR, 0x80000004}, {What::FPCAR, 0}},
       Frame{0x20007F98, 0, 0x61100000, FpArea::Saved}},
      {S(kHandlerFpDone), SysTick, {{What::R0, kFpdscrS}, {What::R1, 0xC}, {What::FPCCR, 0x80000004}}},
      {S(kAfterReturn), 0,
       {{What::R0, 0xC}, {What::R2, kThreadFpscr}, {What::S0, threadS(0)}, {What::S15, threadS(15)},
        {What::S16, kMarker}}}}},
    // SysTick pends PendSV, which tail-chains on the same frame, its FP area
    // still reserved; neither handler uses FP.
    {"SysTickTailChainedIntoPendSvKeepsTheFpState", S(kThreadFp), SYST_CSR, 7, {}, kSysTickFires,
     {{true, SysTick, S(kHandlerPendSv)}},
     {{S(kHandlerPendSvStop), SysTick, {{What::LR, 0xFFFFFFE9}, {What::SP, 0x20007F98}}},
      {S(kHandler), PendSV,
       {{What::LR, 0xFFFFFFE9}, {What::CONTROL, 0}, {What::FPCCR, 0xC000049D}, {What::FPCAR, 0x20007FB8},
        {What::SP, 0x20007F98}},
       Frame{0x20007F98, 0, 0x61100000, FpArea::Reserved}},
      {S(kAfterReturn), 0,
       {{What::R0, 0xC}, {What::R2, kThreadFpscr}, {What::FPCCR, 0xC000049C}, {What::SP, kMspS},
        {What::ThreadRegisters, 0}, {What::FpRegisters, 0}}}}},
    // Two exceptions pending at once, as when the more urgent arrives while
    // the other is being stacked: it is taken first, and the other
    // tail-chains on the one frame.
    {"MoreUrgentOfTwoTakenFirstOnOneFrame", S(kThreadFp), ICSR, PENDSVSET | PENDSTSET, {}, {}, {},
     {{S(kHandler), SysTick, {{What::LR, 0xFFFFFFE9}, {What::SP, 0x20007F98}, {What::FPCCR, 0xC000049D}},
       Frame{0x20007F98, 0, 0x61100000, FpArea::Reserved}},
      {S(kHandler), PendSV, {{What::LR, 0xFFFFFFE9}, {What::SP, 0x20007F98}, {What::FPCCR, 0xC000049D}},
       Frame{0x20007F98, 0, 0x61100000, FpArea::Reserved}},
      {S(kAfterReturn), 0,
       {{What::R0, 0xC}, {What::R2, kThreadFpscr}, {What::SP, kMspS}, {What::ThreadRegisters, 0},
        {What::FpRegisters, 0}}}}},
    {"TailChainedHandlerPreservesIntoTheFirstFrame", S(kThreadFp), ICSR, PENDSTSET, {}, {},
     {{true, SysTick, S(kHandlerPendSv)}, {true, PendSV, S(kHandlerFp)}},
     {{S(kHandlerPendSvStop), SysTick, {}},
      {S(kHandlerFp), PendSV, {{What::LR, 0xFFFFFFE9}, {What::FPCCR, 0xC000049D}, {What::SP, 0x20007F98}}},
      {S(kHandlerFpDone), PendSV, {{What::R0, kFpdscrS}, {What::FPCCR, 0xC000049C}},
       Frame{0x20007F98, 0, 0x61100000, FpArea::Saved}},
      {S(kAfterReturn), 0,
       {{What::R2, kThreadFpscr}, {What::S0, threadS(0)}, {What::S15, threadS(15)}, {What::S16, kMarker}}}}},
    // Without an FP context: a standard frame, and the thread's first FP
    // instruction after the return starts a new context from FPDSCR.
    {"ThreadWithoutFpGetsAStandardFrame", S(kThread), ICSR, PENDSTSET, {}, {}, {},
     {{S(kHandler), SysTick,
       {{What::LR, 0xFFFFFFF9}, {What::CONTROL, 0}, {What::FPCCR, 0xC0000004}, {What::SP, 0x20007FE0}},
       Frame{0x20007FE0, 0, 0x61000000, FpArea::None}},
      {S(kAfterReturn), 0, {{What::R0, 0}, {What::R2, kFpdscrS}, {What::SP, kMspS}, {What::ThreadRegisters, 0}}}}},
    // A stack pointer that is not 8-byte aligned: the frame is, and says so
    // in bit 9 of the stacked xPSR.
    {"FrameRealignedToEightBytes", S(kThreadFp), ICSR, PENDSTSET, {{Register::MSP_S, 0x20007FFC}}, {}, {},
     {{S(kHandler), SysTick, {{What::SP, 0x20007F90}, {What::FPCAR, 0x20007FB0}},
       Frame{0x20007F90, 0, 0x61100200, FpArea::Reserved}},
      {S(kAfterReturn), 0, {{What::R2, kThreadFpscr}, {What::SP, 0x20007FFC}}}}},
    // FPCCR.TS: Secure code treats its FP registers as Secure, and its frame
    // keeps S16-S31 too, so that they come back whatever the handler does.
    {"FpTreatedAsSecureKeepsS16ToS31InTheFrame", S(kThreadFp), ICSR, PENDSTSET, {}, {{FPCCR, 0xC4000000}},
     {{true, SysTick, S(kHandlerFp)}},
     {{S(kHandlerFp), SysTick,
       {{What::LR, 0xFFFFFFE9}, {What::FPCCR, 0xC400049D}, {What::FPCAR, 0x20007F78}, {What::SP, 0x20007F58}},
       Frame{0x20007F58, 0, 0x61100000, FpArea::ReservedHigh}},
      {S(kHandlerFpDone), SysTick, {{What::R0, kFpdscrS}, {What::FPCCR, 0xC400049C}},
       Frame{0x20007F58, 0, 0x61100000, FpArea::SavedHigh}},
      {S(kAfterReturn), 0,
       {{What::R2, kThreadFpscr}, {What::SP, kMspS}, {What::FpRegisters, 0}, {What::ThreadRegisters, 0}}}}},
    // Without automatic preservation (FPCCR.ASPEN clear) FP instructions
    // start no FP context: nothing of it is stacked, and FPSCR stays.
    {"WithoutAutomaticPreservationNothingIsStacked", S(kThreadFp), ICSR, PENDSTSET, {}, {{FPCCR, 0x40000000}}, {},
     {{S(kHandler), SysTick,
       {{What::LR, 0xFFFFFFF9}, {What::CONTROL, 0}, {What::FPCCR, 0x40000004}, {What::FPCCR_NS, 0xC0000000}},
       Frame{0x20007FE0, 0, 0x61000000, FpArea::None}},
      {S(kAfterReturn), 0, {{What::R0, 0}, {What::R2, kThreadFpscr}, {What::FpRegisters, 0}}}}},
    // FPCCR.CLRONRET: the handler's FP values do not reach the code it returns to.
    {"ClearOnReturnLeavesNoHandlerFpValues", S(kThread), ICSR, PENDSTSET, {}, {{FPCCR, 0xD0000000}},
     {{true, SysTick, S(kHandlerFp)}},
     {{S(kHandlerFp), SysTick, {{What::LR, 0xFFFFFFF9}}},
      {S(kHandlerFpDone), SysTick, {{What::R0, kFpdscrS}, {What::R1, 0xC}}},
      {S(kAfterReturn), 0,
       {{What::R0, 0}, {What::R2, kFpdscrS}, {What::S0, 0}, {What::S1, 0}, {What::S15, 0}, {What::S16, kMarker}}}}},
    {"WithoutClearOnReturnTheHandlersFpValuesStay", S(kThread), ICSR, PENDSTSET, {}, {},
     {{true, SysTick, S(kHandlerFp)}},
     {{S(kHandlerFp), SysTick, {}},
      {S(kHandlerFpDone), SysTick, {}},
      {S(kAfterReturn), 0, {{What::S0, kMarker}, {What::S1, threadS(1)}, {What::S15, kMarker}}}}},
    // Unprivileged code: FPCCR.USER, and the preservation is made with its privilege.
    {"UnprivilegedThreadIsRecordedInFpccr", S(kThreadFp), STIR, 0, {{Register::CONTROL_S, 3}}, {{CCR, 2}},
     {{true, Irq0, S(kHandlerFp)}},
     {{S(kHandlerFp), Irq0,
       {{What::LR, 0xFFFFFFED}, {What::FPCCR, 0xC000049F}, {What::FPCAR, 0x20009FB8}, {What::SP, kMspS}},
       Frame{0x20009F98, 0, 0x61100000, FpArea::Reserved}},
      {S(kHandlerFpDone), Irq0, {{What::FPCCR, 0xC000049E}}, Frame{0x20009F98, 0, 0x61100000, FpArea::Saved}},
      {S(kAfterReturn), 0, {{What::R0, 0xF}, {What::R2, kThreadFpscr}, {What::SP, kPspS}}}}},
    // An interrupt preempts a handler: the frame goes on the main stack,
    // EXC_RETURN names Handler mode, and the thread's FP area stays reserved
    // until the nested handler uses FP.
    {"NestedInterruptInHandlerMode", S(kThreadFp), ICSR, PENDSTSET, {}, {}, {{true, Irq0, S(kHandlerFp)}},
     {{S(kHandler), SysTick, {{What::LR, 0xFFFFFFE9}}, std::nullopt, 1},
      {S(kHandlerFp), Irq0,
       {{What::LR, 0xFFFFFFF1}, {What::CONTROL, 0}, {What::FPCCR, 0xC000049D}, {What::SP, 0x20007F78}},
       Frame{0x20007F78, 0, 0x6100000F, FpArea::None, 0xFFFFFFE9, S(kHandler) + 2}, 0, 1},
      {S(kHandlerFpDone), Irq0, {{What::R0, kFpdscrS}, {What::FPCCR, 0xC000049C}, {What::FPCAR, 0x20007FB8}},
       Frame{0x20007F98, 0, 0x61100000, FpArea::Saved, kThreadLr, 0, kSecureCode, false}},
      {S(kAfterReturn), 0,
       {{What::R0, 0xC}, {What::R2, kThreadFpscr}, {What::S0, threadS(0)}, {What::S15, threadS(15)},
        {What::S16, kMarker}, {What::SP, kMspS}}}}},

    // Secure code interrupted for a Non-secure handler: its callee registers
    // go under the integrity signature, and the handler sees none of its
    // values.
    {"NonSecureHandlerOfSecureCodeSeesNoSecureRegisters", S(kThreadFp), ICSR + kNsAlias, PENDSTSET, {}, {}, {},
     {{NS(kHandler), SysTick,
       {{What::LR, 0xFFFFFFE8}, {What::CONTROL, 0}, {What::CONTROL_S, 0}, {What::FPCCR, 0xC0000018},
        {What::FPCAR, 0}, {What::SP, kMspNs}, {What::R0, 0}, {What::R4, 0}, {What::R12, 0},
        {What::S1, threadS(1)}},
       Frame{0x20007F70, 0xFEFA125A, 0x61100000, FpArea::Reserved}},
      {S(kAfterReturn), 0,
       {{What::R0, 0xC}, {What::R2, kThreadFpscr}, {What::FPCCR, 0xC000049C}, {What::MSP_S, kMspS},
        {What::ThreadRegisters, 0}, {What::FpRegisters, 0}}}}},
    {"NonSecureHandlerPreservesTheSecureFpContext", S(kThreadFp), ICSR + kNsAlias, PENDSTSET, {}, {},
     {{false, SysTick, NS(kHandlerFp)}},
     {{NS(kHandlerFp), SysTick, {{What::LR, 0xFFFFFFE8}},
       Frame{0x20007F70, 0xFEFA125A, 0x61100000, FpArea::Reserved}},
      {NS(kHandlerFpDone), SysTick, {{What::R0, kFpdscrNs}, {What::R1, 4}, {What::FPCCR, 0xC0000018}},
       Frame{0x20007F70, 0xFEFA125A, 0x61100000, FpArea::Saved}},
      {S(kAfterReturn), 0,
       {{What::R0, 0xC}, {What::R2, kThreadFpscr}, {What::S0, threadS(0)}, {What::S15, threadS(15)},
        {What::S16, kMarker}, {What::ThreadRegisters, 0}}}}},
    {"FpTreatedAsSecureIsHiddenFromANonSecureHandler", S(kThreadFp), ICSR + kNsAlias, PENDSTSET, {},
     {{FPCCR, 0xC4000000}}, {{false, SysTick, NS(kHandlerFp)}},
     {{NS(kHandlerFp), SysTick, {{What::LR, 0xFFFFFFE8}, {What::FPCCR, 0xC0000018}},
       Frame{0x20007F30, 0xFEFA125A, 0x61100000, FpArea::ReservedHigh}},
      {NS(kHandlerFpDone), SysTick, {{What::R0, kFpdscrNs}, {What::S1, 0}},
       Frame{0x20007F30, 0xFEFA125A, 0x61100000, FpArea::SavedHigh}},
      {S(kAfterReturn), 0,
       {{What::R2, kThreadFpscr}, {What::MSP_S, kMspS}, {What::FpRegisters, 0}, {What::ThreadRegisters, 0}}}}},
    {"FpTreatedAsSecureWithoutLazyStackingIsClearedOnEntry", S(kThreadFp), ICSR + kNsAlias, PENDSTSET, {},
     {{FPCCR, 0x84000000}}, {},
     {{NS(kHandler), SysTick,
       {{What::LR, 0xFFFFFFE8}, {What::FPCCR, 0x80000000}, {What::S1, 0}, {What::S16, 0}, {What::FPSCR, 0}},
       Frame{0x20007F30, 0xFEFA125A, 0x61100000, FpArea::SavedHigh}},
      {S(kAfterReturn), 0, {{What::R2, kThreadFpscr}, {What::FpRegisters, 0}, {What::ThreadRegisters, 0}}}}},
    // A Secure handler that returns, and a Non-secure interrupt waiting
    // behind it: the callee registers are stacked on the tail-chain.
    {"TailChainIntoANonSecureHandlerStacksTheCalleeRegisters", S(kThreadFp), ICSR, PENDSTSET, {}, {}, {},
     {{S(kHandler), SysTick, {{What::LR, 0xFFFFFFE9}, {What::MSP_S, 0x20007F98}}, std::nullopt, 2},
      {NS(kHandler), Irq1,
       {{What::LR, 0xFFFFFFE8}, {What::FPCCR, 0xC0000018}, {What::R4, 0}, {What::R12, 0}},
       Frame{0x20007F70, 0xFEFA125A, 0x61100000, FpArea::Reserved}, 0, 2},
      {S(kAfterReturn), 0,
       {{What::R0, 0xC}, {What::R2, kThreadFpscr}, {What::MSP_S, kMspS}, {What::ThreadRegisters, 0},
        {What::FpRegisters, 0}}}}},
    // The other way: behind the Non-secure handler a Secure one, which finds
    // the callee registers stacked already (EXC_RETURN.DCRS clear).
    {"TailChainIntoASecureHandlerKeepsTheCalleeRegistersStacked", S(kThreadFp), ICSR + kNsAlias, PENDSTSET, {},
     {{NVIC_IPR0, 0xA0C0}}, {},
     {{NS(kHandler), SysTick, {{What::LR, 0xFFFFFFE8}}, std::nullopt, 1},
      {S(kHandler), Irq0,
       {{What::LR, 0xFFFFFFC9}, {What::CONTROL, 0}, {What::FPCCR, 0xC000049D}, {What::MSP_S, 0x20007F70}},
       Frame{0x20007F70, 0xFEFA125A, 0x61100000, FpArea::Reserved}, 0, 1},
      {S(kAfterReturn), 0,
       {{What::R0, 0xC}, {What::R2, kThreadFpscr}, {What::MSP_S, kMspS}, {What::ThreadRegisters, 0},
        {What::FpRegisters, 0}}}}},

    // Non-secure code with an FP context on its process stack and its own
    // SysTick: the lazy state goes into the Non-secure FPCCR and FPCAR, and
    // the Secure-only fields stay hidden from it.
    {"NonSecureSysTickOfNonSecureCode", kBranchNonSecure, ICSR, PENDSTSET,
     {{Register::R7, NS(kThreadFp)}, {Register::CONTROL_NS, 2}}, {}, {},
     {{NS(kHandler), SysTick,
       {{What::LR, 0xFFFFFFAC}, {What::CONTROL, 0}, {What::FPCCR, 0xC0000419}, {What::FPCAR, 0x20209FB8},
        {What::SP, kMspNs}, {What::PSP_NS, 0x20209F98}},
       Frame{0x20209F98, 0, 0x61000000, FpArea::Reserved, kThreadLr, 0, kNonSecureCode}},
      {NS(kAfterReturn), 0,
       {{What::R0, 6}, {What::R2, kThreadFpscr}, {What::FPCCR, 0xC0000418}, {What::SP, kPspNs},
        {What::ThreadRegisters, 0}, {What::FpRegisters, 0}}}}},
    // Non-secure code interrupted for a Secure handler: the frame goes on its
    // stack, the lazy FP state into the Non-secure FPCCR and FPCAR;
    // EXC_RETURN.SPSEL is the Secure state's, the stack the Non-secure one's.
    {"SecureHandlerOfNonSecureCode", kBranchNonSecure, kScratch, 0,
     {{Register::R7, NS(kThreadFp)}, {Register::CONTROL_NS, 2}}, kSysTickRunning, {},
     {{S(kHandler), SysTick,
       {{What::LR, 0xFFFFFFA9}, {What::CONTROL, 0}, {What::FPCCR, 0xC0000098}, {What::FPCCR_NS, 0xC0000419},
        {What::FPCAR_NS, 0x20209FB8}, {What::PSP_NS, 0x20209F98}},
       Frame{0x20209F98, 0, 0x61000000, FpArea::Reserved, kThreadLr, 0, kNonSecureCode}},
      {NS(kAfterReturn), 0,
       {{What::R0, 6}, {What::R2, kThreadFpscr}, {What::FPCCR, 0xC0000418}, {What::SP, kPspNs},
        {What::CONTROL_NS, 2}, {What::ThreadRegisters, 0}, {What::FpRegisters, 0}}}}},
    {"SecureHandlerPreservesTheNonSecureFpContext", kBranchNonSecure, kScratch, 0,
     {{Register::R7, NS(kThreadFp)}, {Register::CONTROL_NS, 2}}, kSysTickRunning, {{true, SysTick, S(kHandlerFp)}},
     {{S(kHandlerFp), SysTick, {{What::LR, 0xFFFFFFA9}}},
      {S(kHandlerFpDone), SysTick,
       {{What::R0, kFpdscrS}, {What::R1, 0xC}, {What::FPCCR, 0xC000009C}, {What::FPCCR_NS, 0xC0000418}},
       Frame{0x20209F98, 0, 0x61000000, FpArea::Saved, kThreadLr, 0, kNonSecureCode}},
      {NS(kAfterReturn), 0,
       {{What::R0, 6}, {What::R2, kThreadFpscr}, {What::S0, threadS(0)}, {What::S15, threadS(15)},
        {What::S16, kMarker}, {What::CONTROL_S, 4}}}}},
    // Secure code with an FP context calls Non-secure code (BLXNS), which a
    // Secure interrupt preempts: SFPA waits in the call's frame, not in the
    // exception's, and comes back with the function return.
    {"NonSecureCallKeepsSfpaAcrossAnInterrupt", kCallNonSecure, kScratch, 0, {{Register::R7, NS(kThread)}},
     kSysTickRunning, {},
     {{S(kHandler), SysTick,
       {{What::LR, 0xFFFFFFA9}, {What::CONTROL, 0}, {What::FPCCR_NS, 0xC0000419}, {What::FPCAR_NS, 0x20207FB8},
        {What::MSP_S, 0x20007FF8}, {What::Word, kCallNonSecure + 7, 0x20007FF8}, {What::Word, 0x00100000, 0x20007FFC}},
       Frame{0x20207F98, 0, 0x61000000, FpArea::Reserved, FNC_RETURN, 0, kNonSecureCode}},
      {NS(kAfterReturn), 0, {{What::R0, 4}, {What::R2, kThreadFpscr}}},
      {kCallNonSecureBack, 0, {{What::R0, 0xC}, {What::R2, kThreadFpscr}, {What::SP, kMspS}}}}},
    // Non-secure code on its process stack calls Secure code through the
    // gateway, which a Non-secure interrupt preempts: the frame goes on the
    // Secure main stack, EXC_RETURN.SPSEL keeps the Non-secure selection,
    // and the Secure code, its SFPA clear, starts a new FP context afterwards.
    {"NonSecureHandlerOfSecureCodeCalledThroughTheGateway", kBranchNonSecure, ICSR + kNsAlias, PENDSTSET,
     {{Register::R7, kCallSecure}, {Register::R9, kGateway + 1}, {Register::CONTROL_NS, 2}}, {}, {},
     {{NS(kHandler), SysTick,
       {{What::LR, 0xFFFFFFEC}, {What::CONTROL, 0}, {What::FPCCR, 0xC0000018}, {What::SP, kMspNs},
        {What::PSP_NS, kPspNs}, {What::R4, 0}},
       Frame{0x20007F70, 0xFEFA125A, 0x61000000, FpArea::Reserved, kCallSecure + 6}},
      {S(kAfterReturn), 0,
       {{What::R0, 4}, {What::R2, kFpdscrS}, {What::CONTROL_NS, 2}, {What::MSP_S, kMspS}, {What::PSP_NS, kPspNs},
        {What::ThreadRegisters, 0}}}}},
    // A Non-secure handler whose last call is a branch to a Secure function
    // (through its gateway): the function's BXNS LR returns from the
    // Non-secure exception, from Secure state, to Non-secure Thread mode.
    {"SecureFunctionTailCalledByANonSecureHandlerReturnsFromItsException", kBranchNonSecure, ICSR, PENDSTSET,
     {{Register::R7, NS(kThread)}, {Register::R9, kGatewaySetsControl + 1}, {Register::R10, 0},
      {Register::CONTROL_NS, 2}},
     {}, {{false, SysTick, NS(kHandlerTailCalls)}},
     {{kSetsControlStop, SysTick,
       {{What::LR, 0xFFFFFFBC}, {What::R0, 0}, {What::SP, kMspS}, {What::PSP_NS, 0x20209FE0}},
       Frame{0x20209FE0, 0, 0x61000000, FpArea::None, kThreadLr, 0, kNonSecureCode}},
      {NS(kAfterReturn), 0,
       {{What::R0, 2}, {What::SP, kPspNs}, {What::MSP_NS, kMspNs}, {What::MSP_S, kMspS},
        {What::ThreadRegisters, 0}}}}},
    // Secure code called from a Non-secure handler selects the process stack
    // for Secure Thread mode, as a secure-context manager does on a task
    // switch: Handler mode stays on the main stack, and Secure Thread mode,
    // entered from Non-secure Thread mode later, runs on PSP_S. The
    // Non-secure thread's FP instruction (VMRS) sets FPCA, not SFPA.
    {"SecureCodeUnderANonSecureHandlerSelectsTheStackOfSecureThreadMode", kBranchNonSecure, ICSR, PENDSTSET,
     {{Register::R7, NS(kThread)}, {Register::R9, kGatewaySetsControl + 1}, {Register::R10, 2},
      {Register::LR, kGatewayReadsStack + 1}},
     {}, {{false, SysTick, NS(kHandlerCalls)}},
     {{kSetsControlStop, SysTick,
       {{What::R0, 2}, {What::CONTROL_S, 2}, {What::SP, kMspS}, {What::PSP_S, kPspS},
        {What::LR, NS(kHandlerCallReturn)}}},
      {NS(kAfterReturn), 0,
       {{What::R0, 0}, {What::SP, kMspNs}, {What::CONTROL_S, 6}, {What::ThreadRegisters, 0}}},
      {kReadsStackStop, 0, {{What::R0, kPspS}, {What::R1, 6}, {What::SP, kPspS}, {What::MSP_S, kMspS}}}}},
    // BXNS into Non-secure code leaves no Secure FP context behind (SFPA):
    // a Non-secure exception stacks none in its frame, and CONTROL_S shows
    // FPCA alone after the return.
    {"BranchToNonSecureCodeClearsSfpa", kBranchNonSecureFp, ICSR, PENDSTSET, {{Register::R7, NS(kThread)}}, {}, {},
     {{NS(kHandler), SysTick, {{What::LR, 0xFFFFFFA8}, {What::CONTROL_S, 0}, {What::SP, 0x20207F98}},
       Frame{0x20207F98, 0, 0x61000000, FpArea::Reserved, kThreadLr, 0, kNonSecureCode}},
      {NS(kAfterReturn), 0,
       {{What::R0, 4}, {What::R2, kThreadFpscr}, {What::CONTROL_S, 4}, {What::SP, kMspNs},
        {What::ThreadRegisters, 0}}}}},

    // SHCSR's pended and active bits change the state they show, in the
    // view's own security state.
    {"SvcallPendedBitTakesSvcall", S(kThread), SHCSR, kShcsrBoard | SVCALLPENDED, {}, {}, {},
     {{S(kHandler), SVCall,
       {{What::LR, 0xFFFFFFF9}, {What::SP, 0x20007FE0}, {What::Word, kShcsrBoard | SVCALLACT, SHCSR}},
       Frame{0x20007FE0, 0, 0x61000000, FpArea::None}},
      {S(kAfterReturn), 0,
       {{What::R0, 0}, {What::SP, kMspS}, {What::Word, kShcsrBoard, SHCSR}, {What::ThreadRegisters, 0}}}}},
    {"UsageFaultPendedBitTakesUsageFaultWithoutAStatus", S(kThread), SHCSR, kShcsrBoard | USGFAULTPENDED, {}, {}, {},
     {{S(kHandler), UsageFault,
       {{What::LR, 0xFFFFFFF9}, {What::CFSR, 0}, {What::Word, kShcsrBoard | USGFAULTACT, SHCSR}},
       Frame{0x20007FE0, 0, 0x61000000, FpArea::None}}}},
    // Secure code pends the Non-secure SVCall through the alias: a
    // Non-secure handler of Secure code, the Secure SVCall untouched.
    {"NonSecureSvcallPendedThroughTheAlias", S(kThread), SHCSR + kNsAlias, USGFAULTENA | SVCALLPENDED, {}, {}, {},
     {{NS(kHandler), SVCall,
       {{What::LR, 0xFFFFFFF8}, {What::R4, 0}, {What::Word, USGFAULTENA | SVCALLACT, SHCSR}},
       Frame{0x20007FB8, 0xFEFA125B, 0x61000000, FpArea::None}},
      {S(kAfterReturn), 0,
       {{What::R0, 0}, {What::MSP_S, kMspS}, {What::Word, kShcsrBoard, SHCSR},
        {What::Word, USGFAULTENA, SHCSR + kNsAlias}, {What::ThreadRegisters, 0}}}}},
    // HARDFAULTPENDED pends the HardFault of the view's state, which is
    // taken as any pended exception: not a fault, so HFSR stays clear.
    {"HardFaultPendedBitTakesHardFault", S(kThread), SHCSR, kShcsrBoard | HARDFAULTPENDED, {}, {}, {},
     {{S(kHandler), HardFault,
       {{What::LR, 0xFFFFFFF9}, {What::SP, 0x20007FE0}, {What::Word, kShcsrBoard | HARDFAULTACT, SHCSR},
        {What::Word, 0, HFSR}},
       Frame{0x20007FE0, 0, 0x61000000, FpArea::None}},
      {S(kAfterReturn), 0,
       {{What::R0, 0}, {What::SP, kMspS}, {What::Word, kShcsrBoard, SHCSR}, {What::ThreadRegisters, 0}}}}},
    // Pended from NMI's handler, HardFault (-1) waits, shown pending, until
    // NMI (-2) returns, and then tail-chains on the thread's frame; cleared
    // before that, it is never taken.
    {"PendedHardFaultWaitsForNmiToReturn", S(kThread), ICSR, NMIPENDSET,
     {{Register::R9, SHCSR}, {Register::R10, kShcsrBoard | HARDFAULTPENDED}}, {}, {{true, NMI, S(kHandlerWrites)}},
     {{S(kHandlerWritesStop), NMI,
       {{What::LR, 0xFFFFFFF9}, {What::Word, kShcsrBoard | NMIACT | HARDFAULTPENDED, SHCSR}}},
      {S(kHandler), HardFault,
       {{What::LR, 0xFFFFFFF9}, {What::SP, 0x20007FE0}, {What::Word, kShcsrBoard | HARDFAULTACT, SHCSR}},
       Frame{0x20007FE0, 0, 0x61000000, FpArea::None}},
      {S(kAfterReturn), 0, {{What::Word, kShcsrBoard, SHCSR}, {What::ThreadRegisters, 0}}}}},
    {"HardFaultPendedBitClearedBeforeItIsTaken", S(kThread), ICSR, NMIPENDSET,
     {{Register::R9, SHCSR}, {Register::R10, kShcsrBoard | HARDFAULTPENDED}}, {}, {{true, NMI, S(kHandlerWrites)}},
     {{S(kHandlerWritesStop), NMI, {{What::Word, kShcsrBoard | NMIACT | HARDFAULTPENDED, SHCSR}}, std::nullopt, 0, 0,
       {{SHCSR, kShcsrBoard}}},
      {S(kAfterReturn), 0,
       {{What::R0, 0}, {What::SP, kMspS}, {What::Word, kShcsrBoard, SHCSR}, {What::ThreadRegisters, 0}}}}},
    // With AIRCR.BFHFNMINS set, the bit in the Non-secure view pends the
    // Non-secure HardFault: a Non-secure handler of Secure code.
    {"NonSecureHardFaultPendedThroughTheAlias", S(kThread), SHCSR + kNsAlias, USGFAULTENA | HARDFAULTPENDED, {},
     {{AIRCR, kBfhfnmins}}, {},
     {{NS(kHandler), HardFault,
       {{What::LR, 0xFFFFFFF8}, {What::R4, 0}, {What::Word, USGFAULTENA | HARDFAULTACT, SHCSR}},
       Frame{0x20007FB8, 0xFEFA125B, 0x61000000, FpArea::None}},
      {S(kAfterReturn), 0,
       {{What::R0, 0}, {What::MSP_S, kMspS}, {What::Word, kShcsrBoard, SHCSR},
        {What::Word, USGFAULTENA, SHCSR + kNsAlias}, {What::ThreadRegisters, 0}}}}},
    // Without it the Non-secure HardFault is never taken: its pended bit
    // holds what was written. The thread's store sets the flag it waits for.
    {"NonSecureHardFaultPendedWithoutBfhfnminsIsNotTaken", S(kThread), kFlag, 1, {},
     {{SHCSR + kNsAlias, USGFAULTENA | HARDFAULTPENDED}}, {},
     {{S(kAfterReturn), 0,
       {{What::R0, 0}, {What::Word, kShcsrBoard, SHCSR}, {What::Word, USGFAULTENA | HARDFAULTPENDED, SHCSR + kNsAlias},
        {What::ThreadRegisters, 0}}}}},
    // Each state has its own HardFault: the Non-secure thread pends its
    // one, whose handler calls Secure code (at the gateway), whose same
    // store pends the Secure one. That preempts (-3 against -1) on the
    // Secure main stack, and its return leaves the Non-secure one active.
    {"SecureHardFaultPreemptsTheNonSecureOne", kBranchNonSecure, SHCSR, kShcsrBoard | HARDFAULTPENDED,
     {{Register::R7, NS(kThread)}, {Register::R9, kGateway + 1}}, {{AIRCR, kBfhfnmins}},
     {{false, HardFault, NS(kHandlerCalls)}},
     {{S(kHandler), HardFault,
       {{What::LR, 0xFFFFFFF1}, {What::SP, 0x20007FE0}, {What::Word, kShcsrBoard | HARDFAULTACT, SHCSR},
        {What::Word, USGFAULTENA | HARDFAULTACT, SHCSR + kNsAlias}},
       Frame{0x20007FE0, 0, 0x61000003, FpArea::None, NS(kHandlerCallReturn)}},
      {S(kAfterReturn), HardFault,
       {{What::SP, kMspS}, {What::Word, kShcsrBoard, SHCSR},
        {What::Word, USGFAULTENA | HARDFAULTACT, SHCSR + kNsAlias}}}}},
    // A handler that clears its own active bit cannot return from its
    // exception: the return is refused with INVPC, taken from Handler mode.
    {"HandlerThatClearsItsOwnActiveBitCannotReturn", S(kThread), ICSR, PENDSTSET,
     {{Register::R9, SHCSR}, {Register::R10, kShcsrBoard}}, {}, {{true, SysTick, S(kHandlerWrites)}},
     {{S(kHandlerWritesStop), SysTick, {{What::LR, 0xFFFFFFF9}, {What::Word, kShcsrBoard, SHCSR}}},
      {S(kHandler), UsageFault,
       {{What::LR, 0xFFFFFFF1}, {What::CFSR, INVPC}, {What::SP, 0x20007FC0},
        {What::Word, kShcsrBoard | USGFAULTACT, SHCSR}}}}},
    // A handler that makes SVCall active raises the execution priority to
    // SVCall's (0) until the bit is cleared: IRQ0 (0x40) waits through its
    // return, and is taken once the debugger clears the bit (the thread
    // has used FP by then).
    {"ActiveBitWrittenByAHandlerHoldsOffWhatItOutranks", S(kThread), ICSR, PENDSTSET,
     {{Register::R9, SHCSR}, {Register::R10, kShcsrBoard | SYSTICKACT | SVCALLACT}}, {},
     {{true, SysTick, S(kHandlerWrites)}},
     {{S(kHandlerWritesStop), SysTick, {{What::Word, kShcsrBoard | SYSTICKACT | SVCALLACT, SHCSR}}, std::nullopt, 1},
      {S(kAfterReturn), 0, {{What::R0, 0}, {What::Word, kShcsrBoard | SVCALLACT, SHCSR}}, std::nullopt, 0, 0,
       {{SHCSR, kShcsrBoard}}},
      {S(kHandler), Irq0,
       {{What::LR, 0xFFFFFFE9}, {What::SP, 0x20007F98}, {What::Word, S(kAfterReturn) + 2, 0x20007F98 + 0x18}}}}},

    // Priority grouping: of pending exceptions of one group priority the
    // lower subpriority is taken first (IRQ3 at 0x20 before IRQ2 at 0x60,
    // both of group 0), and the other tail-chains, since a subpriority never
    // preempts; of equal ones, the lower number.
    {"SubpriorityOrdersPendingExceptionsOfOneGroup", S(kThread), NVIC_ISPR0, 0xC, {},
     {{AIRCR, kPrigroup6}, {NVIC_IPR0, 0x2060A040}, {NVIC_ISER0, 0xC}}, {},
     {{S(kHandler), Irq3, {{What::LR, 0xFFFFFFF9}, {What::SP, 0x20007FE0}, {What::Word, 4, NVIC_ISPR0}},
       Frame{0x20007FE0, 0, 0x61000000, FpArea::None}},
      {S(kHandler), Irq2, {{What::LR, 0xFFFFFFF9}, {What::SP, 0x20007FE0}, {What::Word, 0, NVIC_ISPR0}}},
      {S(kAfterReturn), 0, {{What::SP, kMspS}, {What::ThreadRegisters, 0}}}}},
    {"EqualPrioritiesOfOneGroupGoByNumber", S(kThread), NVIC_ISPR0, 0xC, {},
     {{AIRCR, kPrigroup6}, {NVIC_IPR0, 0x2020A040}, {NVIC_ISER0, 0xC}}, {},
     {{S(kHandler), Irq2, {{What::LR, 0xFFFFFFF9}, {What::Word, 8, NVIC_ISPR0}}},
      {S(kHandler), Irq3, {{What::LR, 0xFFFFFFF9}, {What::SP, 0x20007FE0}}}}},
    {"LowerSubpriorityDoesNotPreemptItsGroup", S(kThread), NVIC_ISPR0, 0x4, {},
     {{AIRCR, kPrigroup6}, {NVIC_IPR0, 0x2060A040}, {NVIC_ISER0, 0xC}}, {},
     {{S(kHandler), Irq2, {{What::LR, 0xFFFFFFF9}}, std::nullopt, 0, 0, {{NVIC_ISPR0, 0x8}}},
      {S(kHandler), Irq3, {{What::LR, 0xFFFFFFF9}, {What::SP, 0x20007FE0}}}}},

    // Stack limits: a frame that would cross the limit is not written at
    // all, the stack pointer stops at the limit, and a UsageFault more
    // urgent than the exception is taken in its place.
    // The FP area was reserved across the limit (FPCCR.SPLIMVIOL): the
    // handler's first FP instruction writes nothing there either.
    {"ProcessStackLimitOnEntry", S(kThreadFp), ICSR, PENDSTSET,
     {{Register::CONTROL_S, 2}, {Register::PSPLIM_S, 0x20009FC0}}, {}, {{true, UsageFault, S(kHandlerFp)}},
     {{S(kHandlerFp), UsageFault,
       {{What::LR, 0xFFFFFFED}, {What::PSP_S, 0x20009FC0}, {What::CFSR, STKOF}, {What::FPCCR, 0xC000069D},
        {What::FPCAR, 0x20009FB8}, {What::Word, kPattern, 0x20009FB4}, {What::Word, kPattern, 0x20009FC0}}},
      {S(kHandlerFpDone), UsageFault,
       {{What::FPCCR, 0xC000069C}, {What::Word, kPattern, 0x20009FB8}, {What::Word, kPattern, 0x20009FF8}}}}},
    {"MainStackLimitInHandlerMode", S(kThread), ICSR, PENDSTSET, {{Register::MSPLIM_S, 0x20007FD0}}, {}, {},
     {{S(kHandler), SysTick, {{What::SP, 0x20007FE0}}, std::nullopt, 1},
      {S(kHandler), UsageFault,
       {{What::LR, 0xFFFFFFF1}, {What::SP, 0x20007FD0}, {What::CFSR, STKOF}, {What::Word, kPattern, 0x20007FDC},
        {What::Word, kPattern, 0x20007FD0}}}}},

    // A fault while stacking (a stack limit, a bus error, the MPU) derives
    // an exception that arrives late, while the original one is entered.
    // The derived fault escalates to HardFault (HFSR.FORCED) when it is
    // disabled or its group priority could not preempt the interrupted code.
    // Then the derived and the original exception are two pending ones: the
    // lower group priority is taken first, then the lower subpriority, of
    // equal ones the lower exception number (so a fault before SVCall and
    // every interrupt), on the frame as far as it got; the other stays pending, and tail-chains when that
    // handler returns. The core locks up only when not even HardFault could
    // preempt the interrupted code. UsageFault, BusFault, MemManage and
    // SVCall all have priority 0 here unless a row says otherwise.
    {"SvcOverTheMainStackLimitTakesUsageFaultFirst", S(kThreadSvc), kScratch, 0,
     {{Register::MSPLIM_S, 0x20007FF0}}, {}, {},
     {{S(kHandler), UsageFault,
       {{What::LR, 0xFFFFFFF9}, {What::SP, 0x20007FF0}, {What::CFSR, STKOF},
        {What::Word, kShcsrBoard | USGFAULTACT | SVCALLPENDED, SHCSR}, {What::Word, kPattern, 0x20007FF8}}},
      {S(kHandler), SVCall, {{What::LR, 0xFFFFFFF9}, {What::Word, kShcsrBoard | SVCALLACT, SHCSR}}}}},
    {"SvcOverTheProcessStackLimitTakesUsageFaultFirst", S(kThreadSvc), kScratch, 0,
     {{Register::CONTROL_S, 2}, {Register::PSPLIM_S, 0x20009FF0}}, {}, {},
     {{S(kHandler), UsageFault,
       {{What::LR, 0xFFFFFFFD}, {What::PSP_S, 0x20009FF0}, {What::SP, kMspS}, {What::CFSR, STKOF},
        {What::Word, kShcsrBoard | USGFAULTACT | SVCALLPENDED, SHCSR}}}}},
    {"InterruptOverTheMainStackLimitTakesUsageFaultFirst", S(kThread), STIR, 0,
     {{Register::MSPLIM_S, 0x20007FF0}}, {{NVIC_IPR0, 0xA000}}, {},
     {{S(kHandler), UsageFault,
       {{What::LR, 0xFFFFFFF9}, {What::SP, 0x20007FF0}, {What::CFSR, STKOF},
        {What::Word, kShcsrBoard | USGFAULTACT, SHCSR}, {What::Word, 1, NVIC_ISPR0}}},
      {S(kHandler), Irq0, {{What::LR, 0xFFFFFFF9}, {What::Word, 0, NVIC_ISPR0}}}}},
    // An RTOS task overflows its stack, and the interrupt that finds it so
    // waits for the fault handler.
    {"InterruptOverTheProcessStackLimitTakesUsageFaultFirst", S(kThreadFp), STIR, 0,
     {{Register::CONTROL_S, 3}, {Register::PSPLIM_S, 0x20009FA0}}, {{CCR, 2}, {NVIC_IPR0, 0xA000}}, {},
     {{S(kHandler), UsageFault,
       {{What::LR, 0xFFFFFFED}, {What::PSP_S, 0x20009FA0}, {What::CFSR, STKOF}, {What::FPCCR, 0xC000069F},
        {What::Word, kShcsrBoard | USGFAULTACT, SHCSR}, {What::Word, 1, NVIC_ISPR0}}}}},
    // A Secure thread interrupted for a Non-secure handler: its callee
    // registers cross PSPLIM_S, and the Secure UsageFault is taken before the
    // Non-secure interrupt, which sees nothing of the Secure state.
    {"NonSecureInterruptOfSecureCodeOverItsProcessStackLimit", S(kThread), STIR, 1,
     {{Register::CONTROL_S, 2}, {Register::PSPLIM_S, 0x20009FC0}}, {{NVIC_IPR0, 0x0040}}, {},
     {{S(kHandler), UsageFault,
       {{What::LR, 0xFFFFFFFD}, {What::PSP_S, 0x20009FC0}, {What::CFSR, STKOF},
        {What::Word, kShcsrBoard | USGFAULTACT, SHCSR}, {What::Word, 2, NVIC_ISPR0}}}}},
    // The same on a tail-chain from a Secure handler: the callee registers
    // are stacked then, and UsageFault, given the interrupt's priority, wins
    // by its number.
    {"TailChainIntoANonSecureHandlerOverTheProcessStackLimit", S(kThread), ICSR, PENDSTSET,
     {{Register::CONTROL_S, 2}, {Register::PSPLIM_S, 0x20009FC0}}, {{SHPR1, 0x00A00000}}, {},
     {{S(kHandler), SysTick, {{What::LR, 0xFFFFFFFD}, {What::PSP_S, 0x20009FE0}}, std::nullopt, 2},
      {S(kHandler), UsageFault,
       {{What::LR, 0xFFFFFFFD}, {What::PSP_S, 0x20009FC0}, {What::CFSR, STKOF},
        {What::Word, kShcsrBoard | USGFAULTACT, SHCSR}, {What::Word, 2, NVIC_ISPR0}}}}},
    {"NonSecureSvcOverItsProcessStackLimitTakesItsUsageFaultFirst", kBranchNonSecure, kScratch, 0,
     {{Register::R7, NS(kThreadSvc)}, {Register::CONTROL_NS, 2}, {Register::PSPLIM_NS, 0x20209FF0}}, {}, {},
     {{NS(kHandler), UsageFault,
       {{What::LR, 0xFFFFFFBC}, {What::PSP_NS, 0x20209FF0}, {What::CFSR, STKOF},
        {What::Word, USGFAULTENA | USGFAULTACT | SVCALLPENDED, SHCSR}}},
      {NS(kHandler), SVCall, {{What::LR, 0xFFFFFFBC}, {What::Word, USGFAULTENA | SVCALLACT, SHCSR}}}}},
    // Non-secure code over its main stack limit when the Secure SysTick
    // (priority 0) fires: the Non-secure UsageFault first, then SysTick.
    {"SecureInterruptOfNonSecureCodeOverItsMainStackLimit", kBranchNonSecure, kScratch, 0,
     {{Register::R7, NS(kThread)}, {Register::MSPLIM_NS, 0x20207FF0}},
     {{SHPR3, 0x00E00000}, {SYST_RVR, 40}, {SYST_CVR, 0}, {SYST_CSR, 7}}, {},
     {{NS(kHandler), UsageFault,
       {{What::LR, 0xFFFFFFB8}, {What::MSP_NS, 0x20207FF0}, {What::CFSR, STKOF},
        {What::Word, USGFAULTENA | USGFAULTACT, SHCSR}}},
      {S(kHandler), SysTick, {{What::LR, 0xFFFFFFB9}, {What::MSP_NS, 0x20207FF0}}}}},
    // A stack at the bottom of RAM: the frame's first word is a bus error.
    {"SvcWhoseStackingIsABusErrorTakesBusFaultFirst", S(kThreadSvc), kScratch, 0,
     {{Register::MSP_S, 0x20000010}}, {{SHCSR, kShcsrBoard | BUSFAULTENA}}, {},
     {{S(kHandler), BusFault,
       {{What::LR, 0xFFFFFFF9}, {What::SP, 0x1FFFFFF0}, {What::CFSR, STKERR},
        {What::Word, kShcsrBoard | BUSFAULTENA | BUSFAULTACT | SVCALLPENDED, SHCSR}}},
      {S(kHandler), SVCall, {{What::LR, 0xFFFFFFF9}}}}},
    {"InterruptWhoseFrameTheMpuRefusesTakesMemManageFirst", S(kThread), STIR, 0, {},
     {{SHCSR, kShcsrBoard | MEMFAULTENA}, {NVIC_IPR0, 0xA000},
      {MPU_RNR, 0}, {MPU_RBAR, 0x20007000 | 4}, {MPU_RLAR, 0x20007FE0 | 1}, // the main stack, read-only
      {MPU_CTRL, 5}},
     {},
     {{S(kHandler), MemManage,
       {{What::LR, 0xFFFFFFF9}, {What::SP, 0x20007FE0}, {What::CFSR, MSTKERR},
        {What::Word, kShcsrBoard | MEMFAULTENA | MEMFAULTACT, SHCSR}, {What::Word, 1, NVIC_ISPR0},
        {What::Word, kPattern, 0x20007FE0}}},
      {S(kHandler), Irq0, {{What::LR, 0xFFFFFFF9}}}}},
    // A less urgent derived fault waits behind the original exception.
    {"SvcBeforeALessUrgentStackLimitFault", S(kThreadSvc), kScratch, 0,
     {{Register::MSPLIM_S, 0x20007FF0}}, {{SHPR1, 0x00400000}}, {},
     {{S(kHandler), SVCall,
       {{What::LR, 0xFFFFFFF9}, {What::SP, 0x20007FF0}, {What::CFSR, STKOF},
        {What::Word, kShcsrBoard | SVCALLACT | USGFAULTPENDED, SHCSR}}},
      {S(kHandler), UsageFault, {{What::LR, 0xFFFFFFF9}, {What::Word, kShcsrBoard | USGFAULTACT, SHCSR}}}}},
    // SVCall (0x20) and UsageFault (0x60) of one group: the subpriority decides.
    {"SvcBeforeAStackLimitFaultOfItsGroupByItsSubpriority", S(kThreadSvc), kScratch, 0,
     {{Register::MSPLIM_S, 0x20007FF0}}, {{AIRCR, kPrigroup6}, {SHPR1, 0x00600000}, {SHPR2, 0x20000000}}, {},
     {{S(kHandler), SVCall,
       {{What::LR, 0xFFFFFFF9}, {What::SP, 0x20007FF0}, {What::CFSR, STKOF},
        {What::Word, kShcsrBoard | SVCALLACT | USGFAULTPENDED, SHCSR}}},
      {S(kHandler), UsageFault, {{What::LR, 0xFFFFFFF9}, {What::Word, kShcsrBoard | USGFAULTACT, SHCSR}}}}},
    // Escalations: BusFault disabled; UsageFault (0x80) no more urgent than
    // the SysTick handler (0x80) that IRQ0 (0x40) preempts. HardFault (-1)
    // goes before SVCall and IRQ0, and the derived fault is not pending.
    {"SvcWithBusFaultDisabledTakesHardFaultFirst", S(kThreadSvc), kScratch, 0,
     {{Register::MSP_S, 0x20000010}}, {}, {},
     {{S(kHandler), HardFault,
       {{What::LR, 0xFFFFFFF9}, {What::CFSR, STKERR}, {What::Word, FORCED, HFSR},
        {What::Word, kShcsrBoard | HARDFAULTACT | SVCALLPENDED, SHCSR}}}}},
    {"DerivedFaultThatCannotPreemptTheInterruptedHandlerEscalates", S(kThread), ICSR, PENDSTSET,
     {{Register::MSPLIM_S, 0x20007FD0}}, {{SHPR1, 0x00800000}}, {},
     {{S(kHandler), SysTick, {{What::SP, 0x20007FE0}}, std::nullopt, 1},
      {S(kHandler), HardFault,
       {{What::LR, 0xFFFFFFF1}, {What::SP, 0x20007FD0}, {What::CFSR, STKOF}, {What::Word, FORCED, HFSR},
        {What::Word, kShcsrBoard | SYSTICKACT | HARDFAULTACT, SHCSR}, {What::Word, 1, NVIC_ISPR0}}}}},
    // NMI (-2) goes before the HardFault (-1) its stacking escalates to.
    {"NmiGoesBeforeTheHardFaultItsStackingEscalatesTo", S(kThread), ICSR, NMIPENDSET,
     {{Register::MSP_S, 0x20000010}}, {}, {},
     {{S(kHandler), NMI,
       {{What::LR, 0xFFFFFFF9}, {What::CFSR, STKERR}, {What::Word, FORCED, HFSR},
        {What::Word, kShcsrBoard | NMIACT | HARDFAULTPENDED, SHCSR}}},
      {S(kHandler), HardFault, {{What::LR, 0xFFFFFFF9}, {What::Word, kShcsrBoard | HARDFAULTACT, SHCSR}}}}},

    // A fault of the lazy preservation pends, as FPCCR's ready bits
    // recorded at the entry allow, and the handler's FP instruction goes on:
    // MemManage (0x60), which could preempt the thread but not IRQ0's
    // handler (0x40), is taken when the handler returns; not ready (it was
    // disabled), HardFault (FORCED), taken where the handler's block ends
    // and preempting it, FP context and all. Part of the FP area, from
    // 0x20009FC0, is read-only.
    {"LazyPreservationFaultWaitsForTheHandlersReturn", S(kThreadFp), STIR, 0, {{Register::CONTROL_S, 2}},
     {{SHCSR, kShcsrBoard | MEMFAULTENA}, {SHPR1, 0x60},
      {MPU_RNR, 0}, {MPU_RBAR, 0x20009FC0 | 4}, {MPU_RLAR, 0x20009FE0 | 1}, {MPU_CTRL, 5}},
     {{true, Irq0, S(kHandlerFp)}},
     {{S(kHandlerFp), Irq0, {{What::LR, 0xFFFFFFED}, {What::FPCCR, 0xC00004BD}, {What::FPCAR, 0x20009FB8}}},
      {S(kHandlerFpDone), Irq0,
       {{What::R0, kFpdscrS}, {What::FPCCR, 0xC00004BC}, {What::CFSR, MLSPERR},
        {What::Word, kShcsrBoard | MEMFAULTENA | MEMFAULTPENDED, SHCSR}, {What::Word, threadS(1), 0x20009FBC},
        {What::Word, kPattern, 0x20009FC0}}},
      {S(kHandler), MemManage,
       {{What::LR, 0xFFFFFFED}, {What::PSP_S, 0x20009F98},
        {What::Word, kShcsrBoard | MEMFAULTENA | MEMFAULTACT, SHCSR}}}}},
    {"LazyPreservationFaultNotReadyTakesHardFault", S(kThreadFp), STIR, 0, {{Register::CONTROL_S, 2}},
     {{MPU_RNR, 0}, {MPU_RBAR, 0x20009FC0 | 4}, {MPU_RLAR, 0x20009FE0 | 1}, {MPU_CTRL, 5}},
     {{true, Irq0, S(kHandlerFp)}},
     {{S(kHandlerFp), Irq0, {{What::FPCCR, 0xC000049D}}},
      {S(kHandlerFpDone), Irq0,
       {{What::R0, kFpdscrS}, {What::FPCCR, 0xC000049C}, {What::CFSR, MLSPERR}, {What::Word, FORCED, HFSR},
        {What::Word, kShcsrBoard | HARDFAULTPENDED, SHCSR}}},
      {S(kHandler), HardFault, {{What::LR, 0xFFFFFFE1}, {What::Word, kShcsrBoard | HARDFAULTACT, SHCSR}}}}},

    // Returns the architecture refuses.
    {"CalleeRegistersClaimedButNotStacked", S(kThread), ICSR, PENDSTSET, {}, {},
     {{true, SysTick, S(kClaimsCallee)}},
     {{S(kHandler), SecureFault, {{What::LR, 0xFFFFFFD9}, {What::SFSR, SFSR_INVIS}, {What::SP, 0x20007FE0}},
       Frame{0x20007FE0, 0, 0x61000000, FpArea::None}}}},
    {"NonSecureHandlerClaimsSecureState", kBranchNonSecure, ICSR, PENDSTSET, {{Register::R7, NS(kThread)}}, {},
     {{false, SysTick, NS(kClaimsSecure)}},
     {{S(kHandler), SecureFault, {{What::LR, 0xFFFFFFB1}, {What::SFSR, SFSR_INVER}, {What::MSP_NS, 0x20207FC0}}}}},
    {"ReturnToThreadModeWithAnExceptionNumber", S(kThread), ICSR, PENDSTSET, {}, {},
     {{true, SysTick, S(kNumbersFrame)}},
     {{S(kHandler), UsageFault, {{What::LR, 0xFFFFFFF9}, {What::CFSR, INVPC}, {What::SP, 0x20007FE0}},
       Frame{0x20007FE0, 0, 0x61000003, FpArea::None}}}},
    // A Secure handler calls Non-secure code, which sees exception number 1
    // and cannot return from the Secure exception.
    {"NonSecureCodeCalledFromAHandlerCannotReturnFromIt", S(kThread), ICSR, PENDSTSET,
     {{Register::R7, NS(kReturnsAsHandler)}}, {}, {{true, SysTick, S(kCallsNonSecure)}},
     {{NS(kHandler), UsageFault, {{What::LR, 0xFFFFFFB0}, {What::CFSR, INVPC}, {What::SP, 0x20207FE0}}}}},
    // Unstacking has the privilege of the code it returns to: a handler that
    // takes the unprivileged thread's stack away from it (as a scheduler
    // programs the MPU) gets a MemManage fault, tail-chained on the frame.
    {"UnstackingHasThePrivilegeOfTheCodeReturnedTo", S(kThread), STIR, 0, {{Register::CONTROL_S, 3}},
     {{CCR, 2}, {SHCSR, 0xD0000},
      {MPU_RNR, 0}, {MPU_RBAR, 0x20009000 | 2}, {MPU_RLAR, 0x20009FE0 | 1},  // the thread's stack, any privilege
      {MPU_RNR, 1}, {MPU_RBAR, 0x0 | 6}, {MPU_RLAR, 0x3FE0 | 1},            // code, read-only
      {MPU_RNR, 2}, {MPU_RBAR, kFlag | 2}, {MPU_RLAR, kFlag | 1},           // the flag
      {MPU_CTRL, 5}},
     {},
     {{S(kHandler), Irq0, {{What::LR, 0xFFFFFFFD}, {What::PSP_S, 0x20009FE0}}, std::nullopt, 0, 0,
       {{MPU_RNR, 0}, {MPU_RBAR, 0x20009000}}},
      {S(kHandler), MemManage, {{What::LR, 0xFFFFFFFD}, {What::CFSR, MUNSTKERR}, {What::PSP_S, 0x20009FE0}}}}},
};

class IsaExceptionTest : public ::testing::TestWithParam<ExceptionCase> {
protected:
    IsaExceptionTest() : code(4 << 20), ram(4 << 20), engine(bus, testedConfig())
    {
        EXPECT_TRUE(engine.grantMemory(0, code.size(), code.data(), Engine::Read));
        EXPECT_TRUE(engine.grantMemory(0x20000000, ram.size(), ram.data(), Engine::Read | Engine::Write));
    }

    uint32_t word(uint32_t address)
    {
        uint32_t value = 0;
        EXPECT_TRUE(engine.readGuest(address, &value, 4));
        return value;
    }
    void setWord(uint32_t address, uint32_t value) { ASSERT_TRUE(engine.writeGuest(address, &value, 4)); }

    // The board the cases share: Non-secure code, gateway and RAM; FP for
    // both states; vector tables in RAM whose entries all stop on entry;
    // SysTick at 0x80 and PendSV at 0xE0 in both states, IRQ0 (Secure) at
    // 0x40, IRQ1 (Non-secure) at 0xA0; UsageFault and SecureFault enabled.
    void prepare(const ExceptionCase& c)
    {
        ASSERT_TRUE(loadElf(PELKOR_FIRMWARE_DIR "/exception_cases.elf", engine).ok);
        ASSERT_TRUE(engine.reset());
        for (uint32_t at = 0x4000; at < 0xC000; at += 4) {
            setWord(0x20000000 + at, kPattern);
            setWord(0x20200000 + at, kPattern);
        }
        for (unsigned exception = 2; exception < 32; ++exception) {
            setWord(kSecureVectors + 4 * exception, S(kHandler) + 1);
            setWord(kNonSecureVectors + 4 * exception, NS(kHandler) + 1);
        }
        const Writes board = {
            {SAU_RNR, 0}, {SAU_RBAR, 0x1000}, {SAU_RLAR, 0x1FE0 | 1},
            {SAU_RNR, 1}, {SAU_RBAR, kGateway}, {SAU_RLAR, kGateway | 3},
            {SAU_RNR, 2}, {SAU_RBAR, 0x20200000}, {SAU_RLAR, 0x203FFFE0 | 1},
            {SAU_CTRL, 1},
            {CPACR, 0x00F00000}, {CPACR + kNsAlias, 0x00F00000}, {NSACR, 0xC00},
            {VTOR, kSecureVectors}, {VTOR + kNsAlias, kNonSecureVectors},
            {SHPR3, 0x80E00000}, {SHPR3 + kNsAlias, 0x80E00000},
            {SHCSR, (1u << 18) | (1u << 19)}, {SHCSR + kNsAlias, 1u << 18},
            {NVIC_ITNS0, 2}, {NVIC_IPR0, 0xA040}, {NVIC_ISER0, 3},
            {FPDSCR, kFpdscrS}, {FPDSCR + kNsAlias, kFpdscrNs},
        };
        for (const auto& [address, value] : board) setWord(address, value);
        for (const auto& [address, value] : c.writes) setWord(address, value);
        for (const Vector& v : c.vectors)
            setWord((v.secure ? kSecureVectors : kNonSecureVectors) + 4 * v.exception, v.handler + 1);

        for (unsigned i = 0; i < 13; ++i) initial[i] = kThreadRegisters[i];
        initial[0] = c.r0;
        initial[1] = c.r1;
        for (const auto& [reg, value] : c.registers)
            if (reg <= Register::R12) initial[static_cast<unsigned>(reg)] = value;
        for (unsigned i = 0; i < 13; ++i) engine.writeRegister(static_cast<Register>(i), initial[i]);
        engine.writeRegister(Register::LR, kThreadLr);
        engine.writeRegister(Register::XPSR, 0x61000000); // Z and C, as the wait loop's compare leaves them
        for (unsigned i = 0; i < 32; ++i) engine.writeRegister(fpRegister(i), threadS(i));
        engine.writeRegister(Register::MSP_S, kMspS);
        engine.writeRegister(Register::PSP_S, kPspS);
        engine.writeRegister(Register::MSP_NS, kMspNs);
        engine.writeRegister(Register::PSP_NS, kPspNs);
        for (const auto& [reg, value] : c.registers)
            if (reg > Register::R12) engine.writeRegister(reg, value);
        engine.writeRegister(Register::PC, c.start);
    }

    uint32_t read(const Check& check)
    {
        switch (check.what) {
        case What::R0: return engine.readRegister(Register::R0);
        case What::R1: return engine.readRegister(Register::R1);
        case What::R2: return engine.readRegister(Register::R2);
        case What::R4: return engine.readRegister(Register::R4);
        case What::R12: return engine.readRegister(Register::R12);
        case What::SP: return engine.readRegister(Register::SP);
        case What::LR: return engine.readRegister(Register::LR);
        case What::CONTROL: return engine.readRegister(Register::CONTROL);
        case What::CONTROL_S: return engine.readRegister(Register::CONTROL_S);
        case What::CONTROL_NS: return engine.readRegister(Register::CONTROL_NS);
        case What::MSP_S: return engine.readRegister(Register::MSP_S);
        case What::PSP_S: return engine.readRegister(Register::PSP_S);
        case What::MSP_NS: return engine.readRegister(Register::MSP_NS);
        case What::PSP_NS: return engine.readRegister(Register::PSP_NS);
        case What::FPSCR: return engine.readRegister(Register::FPSCR);
        case What::S0: return engine.readRegister(Register::S0);
        case What::S1: return engine.readRegister(fpRegister(1));
        case What::S15: return engine.readRegister(fpRegister(15));
        case What::S16: return engine.readRegister(fpRegister(16));
        case What::S31: return engine.readRegister(Register::S31);
        case What::FPCCR: return word(FPCCR);
        case What::FPCCR_NS: return word(FPCCR + kNsAlias);
        case What::FPCAR: return word(FPCAR);
        case What::FPCAR_NS: return word(FPCAR + kNsAlias);
        case What::CFSR: return word(CFSR);
        case What::SFSR: return word(SFSR);
        case What::Word: return word(check.address);
        default: return 0;
        }
    }

    // The registers the interrupted code started with, and its FP registers.
    void checkThreadRegisters()
    {
        for (unsigned i : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 10u, 11u, 12u})
            EXPECT_EQ(engine.readRegister(static_cast<Register>(i)), initial[i]) << "r" << i;
    }
    void checkFpRegisters()
    {
        for (unsigned i = 0; i < 32; ++i)
            EXPECT_EQ(engine.readRegister(fpRegister(i)), threadS(i)) << "s" << i;
    }

    void checkFrame(const Frame& f)
    {
        uint32_t at = f.address;
        if (f.topmost) {
            EXPECT_EQ(word(at - 4), kPattern) << "below the frame";
        }
        if (f.signature) {
            EXPECT_EQ(word(at), f.signature) << "integrity signature";
            EXPECT_EQ(word(at + 4), kPattern) << "reserved word after the signature";
            for (unsigned i = 4; i <= 11; ++i) EXPECT_EQ(word(at + 8 + 4 * (i - 4)), initial[i]) << "stacked r" << i;
            at += 0x28;
        }
        const uint32_t state[6] = {initial[0], initial[1], initial[2], initial[3], initial[12], f.lr};
        const char* names[6] = {"r0", "r1", "r2", "r3", "r12", "lr"};
        for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(word(at + 4 * i), state[i]) << "stacked " << names[i];
        const uint32_t returnAddress = word(at + 0x18);
        if (f.returnAddress) {
            EXPECT_EQ(returnAddress, f.returnAddress) << "stacked return address";
        } else {
            EXPECT_GE(returnAddress, f.code + kThread) << "stacked return address";
            EXPECT_LT(returnAddress, f.code + kWaitEnd) << "stacked return address";
        }
        EXPECT_EQ(word(at + 0x1C), f.retpsr) << "stacked xPSR";
        const uint32_t area = at + 0x20;
        const bool high = f.fp == FpArea::ReservedHigh || f.fp == FpArea::SavedHigh;
        const bool saved = f.fp == FpArea::Saved || f.fp == FpArea::SavedHigh;
        if (f.fp == FpArea::None) return;
        for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(word(area + 4 * i), saved ? threadS(i) : kPattern) << "stacked s" << i;
        EXPECT_EQ(word(area + 0x40), saved ? kThreadFpscr : kPattern) << "stacked FPSCR";
        EXPECT_EQ(word(area + 0x44), kPattern) << "reserved word after FPSCR";
        for (unsigned i = 16; i < 32 && high; ++i)
            EXPECT_EQ(word(area + 0x48 + 4 * (i - 16)), saved ? threadS(i) : kPattern) << "stacked s" << i;
    }

    std::vector<uint8_t> code;
    std::vector<uint8_t> ram;
    EmptyBus bus;
    Engine engine;
    uint32_t initial[13] = {};
};

TEST_P(IsaExceptionTest, FollowsTheArchitecture)
{
    const ExceptionCase& c = GetParam();
    prepare(c);
    for (const Stop& stop : c.stops) {
        SCOPED_TRACE(::testing::Message() << "at the stop at 0x" << std::hex << stop.pc);
        const RunResult result = engine.run(100000);
        ASSERT_EQ(result.reason, StopReason::BkptInstruction);
        ASSERT_EQ(engine.readRegister(Register::PC), stop.pc);
        EXPECT_EQ(engine.readRegister(Register::XPSR) & 0x1FF, stop.ipsr);
        EXPECT_EQ(engine.secureState(), !inNonSecureCode(stop.pc));
        for (const Check& check : stop.checks) {
            if (check.what == What::ThreadRegisters) checkThreadRegisters();
            else if (check.what == What::FpRegisters) checkFpRegisters();
            else
                EXPECT_EQ(read(check), check.value)
                    << kWhatNames[static_cast<int>(check.what)] << std::hex << " 0x" << check.address;
        }
        if (stop.frame) checkFrame(*stop.frame);
        // The interrupted code may go on, and SysTick fires once.
        setWord(kFlag, 1);
        setWord(SYST_CSR, 0);
        for (unsigned line = 0; line < 2; ++line) {
            if (stop.raise & (1u << line)) engine.setInterrupt(line, true);
            if (stop.lower & (1u << line)) engine.setInterrupt(line, false);
        }
        for (const auto& [address, value] : stop.writes) setWord(address, value);
        engine.writeRegister(Register::PC, stop.pc + 2);
    }
}

// A debugger's CONTROL in Non-secure state: nPRIV and SPSEL are that
// state's, FPCA is one bit for both.
TEST_F(IsaExceptionTest, DebuggerWritesControlInNonSecureState)
{
    prepare({"", kBranchNonSecure, kScratch, 0, {{Register::R7, NS(kHandler)}}, {}, {}, {}});
    ASSERT_EQ(engine.run(1000).reason, StopReason::BkptInstruction);
    ASSERT_FALSE(engine.secureState());
    engine.writeRegister(Register::CONTROL, 7);
    EXPECT_EQ(engine.readRegister(Register::CONTROL), 7u);
    EXPECT_EQ(engine.readRegister(Register::SP), kPspNs);
}

INSTANTIATE_TEST_SUITE_P(Cases, IsaExceptionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExceptionCase>& info) { return info.param.name; });

} // namespace
} // namespace pelkor

// The engine against Unicorn, instruction by instruction: every encoding
// class with random operands, then random mixed sequences, all in Secure
// privileged Thread mode. Registers, flags, FP state and memory must agree,
// except where Unicorn is known to be wrong (see kUnicornErrors). And the
// translation tier against the interpreter on the same code, quantum by
// quantum, where they must agree in everything.
#include "zorvpelkor/isa/Engine.h"

#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace pelkor {
namespace {

constexpr uint32_t kCode = 0x00010000;
constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kRamSize = 0x4000;
// Registers that memory instructions use as bases and offsets; other
// instructions leave them alone, so that every access stays inside the RAM.
constexpr unsigned kOffsetReg = 6, kLowBase = 7, kHighBase = 9;
constexpr uint32_t kLowBaseValue = kRam + 0x1000, kHighBaseValue = kRam + 0x2000, kStackValue = kRam + 0x3000;

// An encoding class: a pattern of '0'/'1' and letters, one letter per field.
// Letters name what a field holds:
//   d n m a t u l h  general registers (destinations and sources: never the
//                    reserved bases, SP or PC)
//   b  the low base (3 bits) or the high base (4 bits)   o  the offset register
//   other lowercase: random bits (values may be limited by the class's check)
//   uppercase: random bits too (FP register halves, flags of the encoding)
struct EncodingClass {
    const char* name;
    const char* pattern;
    // Rejects operand combinations the architecture calls UNPREDICTABLE.
    bool (*valid)(uint32_t instruction) = nullptr;
    // Changes the reserved registers (write-back, SP): never mixed with others.
    bool alone = false;
};

uint32_t field(uint32_t insn, int high, int low) { return (insn >> low) & ((1u << (high - low + 1)) - 1); }

bool lsbWidthFit(uint32_t insn) // SBFX, UBFX: lsb + width <= 32
{
    return ((field(insn, 14, 12) << 2) | field(insn, 7, 6)) + field(insn, 4, 0) + 1 <= 32;
}
bool msbNotBelowLsb(uint32_t insn) // BFI, BFC
{
    return field(insn, 4, 0) >= ((field(insn, 14, 12) << 2) | field(insn, 7, 6));
}
bool loDiffersHi(uint32_t insn) { return field(insn, 15, 12) != field(insn, 11, 8); }
bool sameRm(uint32_t insn) { return field(insn, 19, 16) == field(insn, 3, 0); } // REV, CLZ: Rn is Rm
bool statusApart(uint32_t insn) // STREX: status register differs from the data and the base
{
    return field(insn, 11, 8) != field(insn, 15, 12);
}
bool dualApart(uint32_t insn) { return field(insn, 15, 12) != field(insn, 11, 8); }
bool dataOpcode(uint32_t insn) // AND BIC ORR ORN EOR ADD ADC SBC SUB RSB
{
    const uint32_t op = field(insn, 24, 21);
    return op <= 4 || op == 8 || op == 10 || op == 11 || op == 13 || op == 14;
}
bool compareOpcode(uint32_t insn) // TST TEQ CMN CMP
{
    const uint32_t op = field(insn, 24, 21);
    return op == 0 || op == 4 || op == 8 || op == 13;
}
bool addwSubw(uint32_t insn) { return field(insn, 23, 23) == field(insn, 21, 21); }
bool extendOpcode(uint32_t insn) { return field(insn, 22, 20) <= 5; }
bool parallelOpcode(uint32_t insn) { return field(insn, 22, 20) != 3 && field(insn, 22, 20) != 7 && field(insn, 5, 4) != 3; }
bool dualOpcode(uint32_t insn) { return field(insn, 22, 22) != field(insn, 21, 21); } // SMLAD 010, SMLSD 100
bool sizeNot3(uint32_t insn) { return field(insn, 22, 21) != 3; }
bool multipleOpcode(uint32_t insn) { return field(insn, 24, 23) == 1 || field(insn, 24, 23) == 2; }
bool orderedSize(uint32_t insn) { return field(insn, 5, 4) != 3; }
bool saturateForm(uint32_t insn) // the halfword forms keep bit 4 of the saturation clear
{
    const bool halfwords = field(insn, 21, 21) && !field(insn, 14, 12) && !field(insn, 7, 6);
    return !halfwords || !field(insn, 4, 4);
}
bool fractionFits(uint32_t insn) // VCVT fixed point: no more fraction bits than the size
{
    const uint32_t imm5 = (field(insn, 3, 0) << 1) | field(insn, 5, 5);
    return imm5 <= (field(insn, 7, 7) ? 32u : 16u);
}
bool pairFits(uint32_t insn) { return loDiffersHi(insn) && ((field(insn, 3, 0) << 1) | field(insn, 5, 5)) < 31; }

const EncodingClass kClasses[] = {
    // 16-bit
    {"LSLS_imm", "00000iiiiimmmddd"},
    {"LSRS_imm", "00001iiiiimmmddd"},
    {"ASRS_imm", "00010iiiiimmmddd"},
    {"ADDS_reg", "0001100mmmnnnddd"},
    {"SUBS_reg", "0001101mmmnnnddd"},
    {"ADDS_imm3", "0001110iiinnnddd"},
    {"SUBS_imm3", "0001111iiinnnddd"},
    {"MOVS_imm8", "00100dddiiiiiiii"},
    {"CMP_imm8", "00101nnniiiiiiii"},
    {"ADDS_imm8", "00110dddiiiiiiii"},
    {"SUBS_imm8", "00111dddiiiiiiii"},
    {"DP_reg16", "010000ppppmmmddd"},
    {"ADD_hi", "01000100dmmmmddd"},
    {"CMP_hi", "01000101nmmmmnnn"},
    {"MOV_hi", "01000110dmmmmddd"},
    {"LDR_literal", "01001dddiiiiiiii"},
    {"LDST_reg16", "0101pppooobbbddd"},
    {"STR_imm5", "01100iiiiibbbddd"},
    {"LDR_imm5", "01101iiiiibbbddd"},
    {"STRB_imm5", "01110iiiiibbbddd"},
    {"LDRB_imm5", "01111iiiiibbbddd"},
    {"STRH_imm5", "10000iiiiibbbddd"},
    {"LDRH_imm5", "10001iiiiibbbddd"},
    {"STR_sp", "10010dddiiiiiiii"},
    {"LDR_sp", "10011dddiiiiiiii"},
    {"ADR", "10100dddiiiiiiii"},
    {"ADD_sp_imm8", "10101dddiiiiiiii"},
    {"ADD_sp_sp", "101100000iiiiiii", nullptr, true},
    {"SUB_sp_sp", "101100001iiiiiii", nullptr, true},
    {"EXTEND16", "10110010oommmddd"},
    {"REV16", "1011101000mmmddd"},
    {"REV16_16", "1011101001mmmddd"},
    {"REVSH", "1011101011mmmddd"},
    {"PUSH", "1011010Eiiiiiiii", nullptr, true},
    {"STMIA", "11000bbbiiiiiiii", nullptr, true},
    {"LDMIA", "11001bbbiiiiiiii", nullptr, true},
    // 32-bit data processing
    {"DP_modimm", "11110i0ppppSnnnn0iiiddddiiiiiiii", dataOpcode},
    {"MOV_MVN_imm", "11110i0001pS11110iiiddddiiiiiiii"},
    {"TST_TEQ_CMP_CMN_imm", "11110i0pppp1nnnn0iii1111iiiiiiii", compareOpcode},
    {"ADDW_SUBW", "11110i10p0p0nnnn0iiiddddiiiiiiii", addwSubw},
    {"MOVW_MOVT", "11110i10p100iiii0iiiddddiiiiiiii"},
    {"SSAT_USAT", "11110011p0s0nnnn0iiiddddii0sssss", saturateForm},
    {"SSAT16_USAT16", "11110011p010nnnn0000dddd0000ssss"},
    {"SBFX_UBFX", "11110011p100nnnn0iiiddddii0wwwww", lsbWidthFit},
    {"BFI", "111100110110nnnn0iiiddddii0wwwww", msbNotBelowLsb},
    {"BFC", "1111001101101111" "0iiiddddii0wwwww", msbNotBelowLsb},
    {"DP_shifted", "1110101ppppSnnnn0iiiddddiittmmmm", dataOpcode},
    {"MOV_MVN_shifted", "1110101001pS11110iiiddddiittmmmm"},
    {"TST_TEQ_CMP_CMN_shifted", "1110101pppp1nnnn0iii1111iittmmmm", compareOpcode},
    {"PKH", "111010101100nnnn0iiiddddiiT0mmmm"},
    {"SHIFT_reg", "111110100ppSnnnn1111dddd0000mmmm"},
    {"EXTEND_add", "111110100pppnnnn1111dddd10rrmmmm", extendOpcode},
    {"EXTEND32", "111110100ppp1111" "1111dddd10rrmmmm", extendOpcode},
    {"PARALLEL", "111110101pppnnnn1111dddd0Uqqmmmm", parallelOpcode},
    {"QADD_QSUB", "111110101000nnnn1111dddd10qqmmmm"},
    {"REV_RBIT", "111110101001nnnn1111dddd10qqmmmm", sameRm},
    {"SEL", "111110101010nnnn1111dddd1000mmmm"},
    {"CLZ", "111110101011nnnn1111dddd1000mmmm", sameRm},
    {"MUL_MLA_MLS", "111110110000nnnnaaaadddd000pmmmm"},
    {"SMLA_xy", "111110110001nnnnaaaadddd00NMmmmm"},
    {"SMUL_xy", "111110110001nnnn1111dddd00NMmmmm"},
    {"SMLAD_SMLSD", "111110110pq0nnnnaaaadddd000Xmmmm", dualOpcode},
    {"SMUAD_SMUSD", "111110110pq0nnnn1111dddd000Xmmmm", dualOpcode},
    {"SMLAW_SMULW", "111110110011nnnnaaaadddd000Mmmmm"},
    {"SMMLA", "111110110101nnnnaaaadddd000Rmmmm"},
    {"SMMLS", "111110110110nnnnaaaadddd000Rmmmm"},
    {"SMMUL", "111110110101nnnn1111dddd000Rmmmm"},
    {"USAD8_USADA8", "111110110111nnnnaaaadddd0000mmmm"},
    {"SMULL_UMULL", "1111101110p0nnnnllllhhhh0000mmmm", loDiffersHi},
    {"SDIV_UDIV", "1111101110p1nnnn1111dddd1111mmmm"},
    {"SMLAL_UMLAL", "1111101111p0nnnnllllhhhh0000mmmm", loDiffersHi},
    {"SMLAL_xy", "111110111100nnnnllllhhhh10NMmmmm", loDiffersHi},
    {"SMLALD_SMLSLD", "11111011110pnnnnllllhhhh110Xmmmm", loDiffersHi},
    {"UMAAL", "111110111110nnnnllllhhhh0110mmmm", loDiffersHi},
    // 32-bit loads and stores
    {"LDST_imm12", "111110001ppLbbbbddddiiiiiiiiiiii", sizeNot3},
    {"LDRS_imm12", "111110011p01bbbbddddiiiiiiiiiiii"},
    {"LDST_imm8_offset", "111110000ppLbbbbdddd1100iiiiiiii", sizeNot3},
    {"LDST_imm8_indexed", "111110000ppLbbbbdddd1PU1iiiiiiii", sizeNot3, true},
    {"LDST_reg", "111110000ppLbbbbdddd000000ssoooo", sizeNot3},
    {"LDRS_reg", "111110011p01bbbbdddd000000ssoooo"},
    {"LDR_literal32", "11111000U1011111ddddiiiiiiiiiiii"},
    {"LDRD_STRD", "11101001U10Lbbbbttttuuuuiiiiiiii", dualApart},
    {"LDRD_STRD_wback", "1110100PU11Lbbbbttttuuuuiiiiiiii", dualApart, true},
    {"LDM_STM32", "1110100pp01Lbbbb0i0iii0iiiiiiiii", multipleOpcode, true},
    {"LDREX", "111010000101bbbbtttt11110000iiii"},
    {"STREX", "111010000100bbbbttttdddd0000iiii", statusApart},
    {"LDA_STL", "11101000110pbbbbtttt111110qq1111", orderedSize},
    // floating point
    {"VFP_arith", "111011100Dppxxxxxxxx1010NqM0xxxx"},
    {"VFP_div_fused", "111011101D0pxxxxxxxx1010NqM0xxxx"},
    {"VFP_fused_neg", "111011101D10xxxxxxxx1010NqM0xxxx"},
    {"VFP_unary", "111011101D11000pxxxx1010q1M0xxxx"},
    {"VFP_compare", "111011101D110100xxxx1010q1M0xxxx"},
    {"VFP_compare_zero", "111011101D110101xxxx1010q1000000"},
    {"VFP_convert_int", "111011101D111000xxxx1010q1M0xxxx"},
    {"VFP_to_int", "111011101D11110pxxxx1010q1M0xxxx"},
    {"VFP_round", "111011101D11011pxxxx1010q1M0xxxx"},
    {"VFP_half", "111011101D11001pxxxx1010q1M0xxxx"},
    {"VFP_fixed", "111011101D111p1Uxxxx1010q1M0xxxx", fractionFits},
    {"VFP_mov_imm", "111011101D11xxxxxxxx10100000xxxx"},
    {"VFP_v8", "111111101D00xxxxxxxx1010NqM0xxxx"},
    {"VFP_vsel", "111111100Dppxxxxxxxx1010N0M0xxxx"},
    {"VFP_vrint_dir", "111111101D1110ppxxxx101001M0xxxx"},
    {"VFP_vcvt_dir", "111111101D1111ppxxxx1010q1M0xxxx"},
    {"VMOV_core", "11101110000pxxxxdddd1010x0010000"},
    {"VMOV_two", "11101100010pllllhhhh101000M1xxxx", pairFits},
    {"VLDR_VSTR", "111011010D0pbbbbxxxx1010iiiiiiii"},
    {"VLDM_VSTM_one", "111011001D1pbbbbxxxx101000000001", nullptr, true},
    {"VLDM_VSTM", "111011001D1pbbbbxxxx1010000001ii", nullptr, true},
};

// Where the engine's exceptions go: a handler that stops on BKPT #0x55.
constexpr uint32_t kVectors = kCode + 0x8000;
constexpr uint32_t kFaultHandler = kCode + 0x8100;
constexpr uint32_t kScratch = kCode + 0x9000; // Unicorn's FPSCR access

struct Machine {
    bool faulted = false; // the code raised an exception (UNDEFINED, a bad access)
    uint32_t r[16];
    uint32_t flags; // NZCVQ in 31:27, GE in 19:16
    uint32_t s[32];
    uint32_t fpscr;
    std::vector<uint8_t> ram;
    // How the SVCall handler returns: bx lr, pop {r4, pc} or ldr pc, [sp], #4.
    unsigned svcReturn = 0;
};

std::string describe(const std::vector<uint16_t>& code)
{
    std::ostringstream out;
    out << std::hex;
    for (uint16_t hw : code) out << hw << ' ';
    return out.str();
}

class IsaDifferential : public ::testing::Test {
protected:
    IsaDifferential()
        : code_(0x10000), ram_(kRamSize), tierCode_(0x10000), tierRam_(kRamSize), engine_(bus_, EngineConfig{}),
          tier_(bus_, translating())
    {
        engine_.grantMemory(kCode, code_.size(), code_.data(), Engine::Read | Engine::Write);
        engine_.grantMemory(kRam, ram_.size(), ram_.data(), Engine::Read | Engine::Write);
        tier_.grantMemory(kCode, tierCode_.size(), tierCode_.data(), Engine::Read | Engine::Write);
        tier_.grantMemory(kRam, tierRam_.size(), tierRam_.data(), Engine::Read | Engine::Write);
        uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_);
        uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M33);
        uc_mem_map(uc_, kCode, 0x10000, UC_PROT_ALL);
        uc_mem_map(uc_, kRam, kRamSize, UC_PROT_ALL);
        const uint16_t fpscrAccess[] = {0xEEE1, 0x0A10, 0xEEF1, 0x0A10}; // VMSR FPSCR, r0; VMRS r0, FPSCR
        uc_mem_write(uc_, kScratch, fpscrAccess, sizeof fpscrAccess);
    }
    ~IsaDifferential() override { uc_close(uc_); }

    static EngineConfig translating()
    {
        EngineConfig config;
        config.translate = true;
        config.translationEntries = 1;
        return config;
    }

    uint32_t pick(uint32_t limit) { return std::uniform_int_distribution<uint32_t>(0, limit - 1)(random_); }

    uint32_t interestingWord()
    {
        static const uint32_t special[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF, 0x8000, 0x7FFF, 0xFF80, 0x80};
        if (pick(4) == 0) return special[pick(sizeof special / sizeof special[0])];
        return static_cast<uint32_t>(random_());
    }

    uint32_t interestingFloat()
    {
        static const uint32_t special[] = {0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x7F800000, 0xFF800000,
                                           0x7FC00000, 0x7F800001, 0xFFC00123, 0x00000001, 0x807FFFFF, 0x00800000,
                                           0x7F7FFFFF, 0x4F000000, 0xCF000000, 0x3F000000, 0x4B800000, 0x38800000,
                                           0x33800000, 0x477FE000, 0x00400000};
        switch (pick(4)) {
        case 0: return special[pick(sizeof special / sizeof special[0])];
        case 1: return static_cast<uint32_t>(random_()) & 0x807FFFFF; // denormals and zeros
        default: { // ordinary values of moderate size
            const uint32_t exponent = 100 + pick(60);
            return (pick(2) << 31) | (exponent << 23) | (static_cast<uint32_t>(random_()) & 0x7FFFFF);
        }
        }
    }

    unsigned generalRegister(unsigned bitsWide)
    {
        static const unsigned low[] = {0, 1, 2, 3, 4, 5};
        static const unsigned high[] = {0, 1, 2, 3, 4, 5, 8, 10, 11, 12};
        return bitsWide == 3 ? low[pick(6)] : high[pick(10)];
    }

    // One instance of a class: its halfwords, or an empty vector when the random operands are invalid.
    std::vector<uint16_t> instance(const EncodingClass& c)
    {
        const std::string pattern = c.pattern;
        // Width of each letter's field.
        int width[128] = {};
        for (char ch : pattern)
            if (ch != '0' && ch != '1') ++width[static_cast<unsigned char>(ch)];
        uint32_t value[128] = {};
        for (int letter = 0; letter < 128; ++letter) {
            if (!width[letter]) continue;
            const unsigned w = static_cast<unsigned>(width[letter]);
            switch (letter) {
            case 'd': case 'n': case 'm': case 'a': case 't': case 'u': case 'l': case 'h':
                value[letter] = generalRegister(w);
                break;
            case 'b': value[letter] = w == 3 ? kLowBase : kHighBase; break;
            case 'o': value[letter] = kOffsetReg; break;
            default: value[letter] = w >= 32 ? static_cast<uint32_t>(random_()) : pick(1u << w); break;
            }
        }
        uint32_t instruction = 0;
        int seen[128] = {};
        for (char ch : pattern) {
            uint32_t bitValue;
            if (ch == '0' || ch == '1') {
                bitValue = ch == '1';
            } else {
                const int position = width[static_cast<unsigned char>(ch)] - 1 - seen[static_cast<unsigned char>(ch)]++;
                bitValue = (value[static_cast<unsigned char>(ch)] >> position) & 1;
            }
            instruction = (instruction << 1) | bitValue;
        }
        if (c.valid && !c.valid(instruction)) return {};
        if (pattern.size() == 16) return {static_cast<uint16_t>(instruction)};
        return {static_cast<uint16_t>(instruction >> 16), static_cast<uint16_t>(instruction)};
    }

    Machine randomMachine()
    {
        Machine m;
        for (uint32_t& reg : m.r) reg = interestingWord();
        m.r[kOffsetReg] = pick(64) * 4;
        m.r[kLowBase] = kLowBaseValue;
        m.r[kHighBase] = kHighBaseValue;
        m.r[13] = kStackValue;
        m.r[14] = 0x12345678;
        m.flags = static_cast<uint32_t>(random_()) & 0xF80F0000u;
        for (uint32_t& reg : m.s) reg = interestingFloat();
        static const uint32_t modes[] = {0, 1u << 22, 2u << 22, 3u << 22};
        m.fpscr = modes[pick(4)] | (pick(3) == 0 ? 1u << 24 : 0) | (pick(3) == 0 ? 1u << 25 : 0) |
                  (pick(4) == 0 ? 1u << 26 : 0) | (static_cast<uint32_t>(random_()) & 0xF000009F);
        m.ram.resize(kRamSize);
        for (uint8_t& byte : m.ram) byte = static_cast<uint8_t>(random_());
        return m;
    }

    // The engine at the start of the code, with every exception but SVCall
    // stopping in the fault handler; SVCall returns at once, in the way the
    // start names.
    static void prepare(Engine& engine, const Machine& start, const std::vector<uint16_t>& code)
    {
        engine.reset(); // out of any handler a fault left it in
        const uint32_t cpacr = 0xF << 20, vtor = kVectors;
        // bkpt #0x55; bx lr; push {r4, lr}; pop {r4, pc}; push {lr}; ldr pc, [sp], #4
        const uint16_t handlers[] = {0xBE55, 0x4770, 0xB510, 0xBD10, 0xB500, 0xF85D, 0xFB04};
        const uint32_t svcHandler[] = {2, 4, 8};
        engine.writeGuest(0xE000ED88, &cpacr, 4);
        engine.writeGuest(0xE000ED08, &vtor, 4);
        for (uint32_t i = 1; i < 16; ++i) {
            const uint32_t vector = (i == 11 ? kFaultHandler + svcHandler[start.svcReturn] : kFaultHandler) | 1;
            engine.writeGuest(kVectors + 4 * i, &vector, 4);
        }
        engine.writeGuest(kFaultHandler, handlers, sizeof handlers);
        engine.writeGuest(kCode, code.data(), code.size() * 2);
        engine.writeGuest(kRam, start.ram.data(), kRamSize);
        for (unsigned i = 0; i < 13; ++i) engine.writeRegister(static_cast<Register>(i), start.r[i]);
        engine.writeRegister(Register::SP, start.r[13]);
        engine.writeRegister(Register::LR, start.r[14]);
        engine.writeRegister(Register::PC, kCode);
        engine.writeRegister(Register::XPSR, start.flags | (1u << 24));
        for (unsigned i = 0; i < 32; ++i) engine.writeRegister(static_cast<Register>(static_cast<unsigned>(Register::S0) + i), start.s[i]);
        // As on Unicorn, whose VMSR opens the FP context (CONTROL.FPCA and
        // SFPA), the code runs in one: its FP instructions keep FPSCR.
        engine.writeRegister(Register::CONTROL, 0xC);
        engine.writeRegister(Register::FPSCR, start.fpscr);
    }

    static Machine state(Engine& engine)
    {
        Machine end;
        end.faulted = engine.readRegister(Register::PC) == kFaultHandler;
        for (unsigned i = 0; i < 16; ++i) end.r[i] = engine.readRegister(static_cast<Register>(i));
        end.flags = engine.readRegister(Register::XPSR) & 0xF80F0000u;
        for (unsigned i = 0; i < 32; ++i) end.s[i] = engine.readRegister(static_cast<Register>(static_cast<unsigned>(Register::S0) + i));
        end.fpscr = engine.readRegister(Register::FPSCR);
        end.ram.resize(kRamSize);
        engine.readGuest(kRam, end.ram.data(), kRamSize);
        return end;
    }

    Machine runEngine(const Machine& start, const std::vector<uint16_t>& code)
    {
        prepare(engine_, start, code);
        const RunResult result = engine_.run(1000);
        EXPECT_EQ(result.reason, StopReason::BkptInstruction) << describe(code);
        return state(engine_);
    }

    // The code on the interpreter and on the translation tier in the same
    // random quanta: after each, the two agree in the run's end, instruction
    // count, registers, flags, FP state and memory. True when they do.
    bool compareTiers(const Machine& start, const std::vector<uint16_t>& code)
    {
        prepare(engine_, start, code);
        prepare(tier_, start, code);
        const uint64_t startCount = engine_.instructionCount(), tierStartCount = tier_.instructionCount();
        for (unsigned quanta = 0; quanta < 1000; ++quanta) {
            const uint64_t quantum = 1 + pick(pick(2) ? 8 : 64);
            const RunResult interpreted = engine_.run(quantum);
            const RunResult translated = tier_.run(quantum);
            const Machine ours = state(engine_), tiers = state(tier_);
            std::ostringstream why;
            why << std::hex;
            if (interpreted.reason != translated.reason) why << " run end " << int(interpreted.reason) << " vs " << int(translated.reason);
            if (engine_.instructionCount() - startCount != tier_.instructionCount() - tierStartCount)
                why << " instructions " << std::dec << engine_.instructionCount() - startCount << " vs "
                    << tier_.instructionCount() - tierStartCount << std::hex;
            for (unsigned i = 0; i < 16; ++i)
                if (ours.r[i] != tiers.r[i]) why << " r" << std::dec << i << std::hex << ": " << ours.r[i] << " vs " << tiers.r[i];
            if (ours.flags != tiers.flags) why << " flags: " << ours.flags << " vs " << tiers.flags;
            if (engine_.readRegister(Register::XPSR) != tier_.readRegister(Register::XPSR)) why << " xPSR";
            for (unsigned i = 0; i < 32; ++i)
                if (ours.s[i] != tiers.s[i]) why << " s" << std::dec << i << std::hex << ": " << ours.s[i] << " vs " << tiers.s[i];
            if (ours.fpscr != tiers.fpscr) why << " fpscr: " << ours.fpscr << " vs " << tiers.fpscr;
            if (ours.ram != tiers.ram) why << " memory";
            if (!why.str().empty()) {
                ADD_FAILURE() << "code " << describe(code) << "differs after quantum " << std::dec << quanta << ":" << why.str();
                return false;
            }
            if (interpreted.reason != StopReason::QuantumEnd) return true;
        }
        return true;
    }

    Machine runUnicorn(const Machine& start, const std::vector<uint16_t>& code)
    {
        uc_mem_write(uc_, kCode, code.data(), code.size() * 2);
        uc_ctl_remove_cache(uc_, kCode, kCode + 0x10000);
        uc_mem_write(uc_, kRam, start.ram.data(), kRamSize);
        for (unsigned i = 0; i < 13; ++i) uc_reg_write(uc_, UC_ARM_REG_R0 + static_cast<int>(i), &start.r[i]);
        uc_reg_write(uc_, UC_ARM_REG_SP, &start.r[13]);
        uc_reg_write(uc_, UC_ARM_REG_LR, &start.r[14]);
        uc_reg_write(uc_, UC_ARM_REG_XPSR_NZCVQG, &start.flags);
        for (unsigned i = 0; i < 32; ++i) uc_reg_write(uc_, UC_ARM_REG_S0 + static_cast<int>(i), &start.s[i]);
        // Unicorn ignores FPSCR written from outside: VMSR sets it.
        uc_reg_write(uc_, UC_ARM_REG_R0, &start.fpscr);
        uc_emu_start(uc_, kScratch | 1, kScratch + 4, 0, 1);
        uc_reg_write(uc_, UC_ARM_REG_R0, &start.r[0]);
        const uint32_t stop = kCode + static_cast<uint32_t>(code.size() * 2) - 2; // the closing BKPT
        const uc_err err = uc_emu_start(uc_, kCode | 1, stop, 0, 1000);
        Machine end;
        end.faulted = err != UC_ERR_OK;
        for (unsigned i = 0; i < 13; ++i) uc_reg_read(uc_, UC_ARM_REG_R0 + static_cast<int>(i), &end.r[i]);
        uc_reg_read(uc_, UC_ARM_REG_SP, &end.r[13]);
        uc_reg_read(uc_, UC_ARM_REG_LR, &end.r[14]);
        uc_reg_read(uc_, UC_ARM_REG_PC, &end.r[15]);
        uint32_t xpsr = 0;
        uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
        end.flags = xpsr & 0xF80F0000u;
        for (unsigned i = 0; i < 32; ++i) uc_reg_read(uc_, UC_ARM_REG_S0 + static_cast<int>(i), &end.s[i]);
        uc_emu_start(uc_, (kScratch + 4) | 1, kScratch + 8, 0, 1); // VMRS r0, FPSCR
        uc_reg_read(uc_, UC_ARM_REG_R0, &end.fpscr);
        end.ram.resize(kRamSize);
        uc_mem_read(uc_, kRam, end.ram.data(), kRamSize);
        return end;
    }

    // Runs the code on both and reports the first difference; true when they agree.
    bool compare(const Machine& start, std::vector<uint16_t> code)
    {
        code.push_back(0xBE00); // BKPT #0 ends the run
        if (!compareTiers(start, code)) return false;
        const Machine ours = runEngine(start, code);
        const Machine theirs = runUnicorn(start, code);
        if (!ours.faulted) ++ran_;
        std::ostringstream why;
        why << std::hex;
        if (ours.faulted || theirs.faulted) {
            if (ours.faulted == theirs.faulted) return true; // both refuse the code
            why << (ours.faulted ? " only the engine faulted" : " only Unicorn faulted");
        } else {
        for (unsigned i = 0; i < 16; ++i)
            if (ours.r[i] != theirs.r[i]) why << " r" << std::dec << i << std::hex << ": " << ours.r[i] << " vs " << theirs.r[i];
        if (ours.flags != theirs.flags) why << " flags: " << ours.flags << " vs " << theirs.flags;
        for (unsigned i = 0; i < 32; ++i)
            if (ours.s[i] != theirs.s[i]) why << " s" << std::dec << i << std::hex << ": " << ours.s[i] << " vs " << theirs.s[i];
        if (ours.fpscr != theirs.fpscr) why << " fpscr: " << ours.fpscr << " vs " << theirs.fpscr;
        for (unsigned i = 0; i < kRamSize; ++i)
            if (ours.ram[i] != theirs.ram[i]) {
                why << " memory at " << kRam + i << ": " << unsigned{ours.ram[i]} << " vs " << unsigned{theirs.ram[i]};
                break;
            }
        }
        if (why.str().empty()) return true;
        std::ostringstream state;
        state << std::hex << "start:";
        for (unsigned i = 0; i < 15; ++i) state << " r" << std::dec << i << std::hex << "=" << start.r[i];
        state << " flags=" << start.flags << " fpscr=" << start.fpscr;
        ADD_FAILURE() << "code " << describe(code) << "differs:" << why.str() << "\n" << state.str();
        return false;
    }

    unsigned ran_ = 0; // runs that ended without an exception
    std::mt19937 random_{20261213};
    std::vector<uint8_t> code_;
    std::vector<uint8_t> ram_;
    std::vector<uint8_t> tierCode_;
    std::vector<uint8_t> tierRam_;
    EmptyBus bus_;
    Engine engine_;
    Engine tier_;
    uc_engine* uc_ = nullptr;
};

class IsaEncodingClassTest : public IsaDifferential, public ::testing::WithParamInterface<EncodingClass> {};

TEST_P(IsaEncodingClassTest, AgreesWithUnicornOnRandomOperands)
{
    const EncodingClass& c = GetParam();
    unsigned failures = 0;
    for (unsigned trial = 0, made = 0; made < 300 && trial < 3000 && failures < 3; ++trial) {
        std::vector<uint16_t> code = instance(c);
        if (code.empty()) continue;
        ++made;
        // Half the time an FP instruction runs first, which puts later ones on the quick path.
        if (made % 2) code.insert(code.begin(), {0xEEB0, 0x0A40}); // vmov.f32 s0, s0
        if (!compare(randomMachine(), code)) ++failures;
    }
    // Runs where both sides refuse the code prove nothing: most must run.
    EXPECT_GE(ran_, 100u);
}

INSTANTIATE_TEST_SUITE_P(Classes, IsaEncodingClassTest, ::testing::ValuesIn(kClasses),
                         [](const ::testing::TestParamInfo<EncodingClass>& info) { return std::string(info.param.name); });

TEST_F(IsaDifferential, RandomSequencesWithItBlocksAgree)
{
    const EncodingClass* compareClass = nullptr;
    std::vector<const EncodingClass*> mixable, narrow;
    for (const EncodingClass& c : kClasses) {
        if (c.alone) continue;
        mixable.push_back(&c);
        if (std::string(c.pattern).size() == 16) narrow.push_back(&c);
        if (std::string(c.name) == "CMP_imm8") compareClass = &c;
    }
    unsigned failures = 0;
    for (unsigned trial = 0; trial < 1500 && failures < 3; ++trial) {
        std::vector<uint16_t> code;
        while (code.size() < 40) {
            if (pick(8) == 0) {
                // A compare, a conditional branch (or CBZ/CBNZ) over the next 16-bit instruction, that instruction.
                std::vector<uint16_t> compare = instance(*compareClass);
                code.insert(code.end(), compare.begin(), compare.end());
                const uint16_t branches[] = {static_cast<uint16_t>(0xD000 | (pick(14) << 8)),
                                             static_cast<uint16_t>(0xB100 | pick(6)), static_cast<uint16_t>(0xB900 | pick(6))};
                code.push_back(branches[pick(3)]);
                std::vector<uint16_t> skipped;
                while (skipped.empty()) skipped = instance(*narrow[pick(static_cast<uint32_t>(narrow.size()))]);
                code.insert(code.end(), skipped.begin(), skipped.end());
                continue;
            }
            if (pick(6) == 0) {
                // An IT block of up to four 16-bit-safe or 32-bit instructions.
                const uint32_t cond = pick(14);
                const uint32_t count = 1 + pick(4);
                uint32_t mask = 0;
                for (uint32_t i = 1; i < count; ++i) mask |= (pick(2) ? (cond & 1) : !(cond & 1)) << (4 - i);
                mask |= 1u << (4 - count);
                code.push_back(static_cast<uint16_t>(0xBF00 | (cond << 4) | mask));
                for (uint32_t i = 0; i < count; ++i) {
                    std::vector<uint16_t> one;
                    while (one.empty()) one = instance(*mixable[pick(static_cast<uint32_t>(mixable.size()))]);
                    code.insert(code.end(), one.begin(), one.end());
                }
                continue;
            }
            std::vector<uint16_t> one = instance(*mixable[pick(static_cast<uint32_t>(mixable.size()))]);
            code.insert(code.end(), one.begin(), one.end());
        }
        if (!compare(randomMachine(), code)) ++failures;
    }
}

// Sequences of the instructions the translation tier translates, with loops
// (some of FP arithmetic on a few registers, some of several blocks that
// chain to each other), IT blocks, calls and the ways functions return, FP compares, loads and stores of
// several registers, flags set again before something reads them, faulting
// loads (a precise fault, the frame stacked), SVCs (exception entry and
// return by bx lr or a load into the PC), loops whose accesses alternate
// between pages, FP enabled, disabled or its lazy preservation changed
// between two blocks, and critical sections run twice (BASEPRI raised
// through MSR and restored, or PRIMASK through CPS, with an ISB after each
// change), the second time around a PendSV of a low priority made pending,
// which the fall of the mask lets in, on the tier against the interpreter.
TEST_F(IsaDifferential, TranslatedSequencesAgreeWithTheInterpreterAtEveryQuantum)
{
    static const char* const translated[] = {
        "LSLS_imm", "LSRS_imm", "ASRS_imm", "ADDS_reg", "SUBS_reg", "ADDS_imm3", "SUBS_imm3", "MOVS_imm8",
        "CMP_imm8", "ADDS_imm8", "SUBS_imm8", "DP_reg16", "ADD_hi", "CMP_hi", "MOV_hi", "LDST_reg16", "STR_imm5",
        "LDR_imm5", "STRB_imm5", "LDRB_imm5", "STRH_imm5", "LDRH_imm5", "DP_modimm", "MOV_MVN_imm",
        "TST_TEQ_CMP_CMN_imm", "ADDW_SUBW", "MOVW_MOVT", "DP_shifted", "MOV_MVN_shifted", "TST_TEQ_CMP_CMN_shifted",
        "MUL_MLA_MLS", "SMULL_UMULL", "CLZ",
        "LDST_imm12", "LDRS_imm12", "LDST_imm8_offset", "LDST_imm8_indexed", "LDST_reg", "LDRS_reg", "SHIFT_reg",
        "LDR_literal", "LDR_literal32", "STR_sp", "LDR_sp", "LDRD_STRD", "LDRD_STRD_wback", "PUSH", "STMIA", "LDMIA",
        "LDM_STM32",
        "VFP_arith", "VFP_div_fused", "VFP_fused_neg", "VFP_unary", "VFP_compare", "VFP_compare_zero",
        "VFP_convert_int", "VFP_to_int", "VFP_mov_imm", "VMOV_core", "VLDR_VSTR", "VLDM_VSTM_one", "VLDM_VSTM"};
    std::vector<const EncodingClass*> classes;
    for (const EncodingClass& c : kClasses)
        for (const char* name : translated)
            if (std::string(c.name) == name) classes.push_back(&c);
    ASSERT_EQ(classes.size(), sizeof translated / sizeof translated[0]);
    auto any = [&] {
        std::vector<uint16_t> one;
        while (one.empty()) one = instance(*classes[pick(static_cast<uint32_t>(classes.size()))]);
        return one;
    };
    // An FP instruction on s0 to s3, so that values flow from one to the next:
    // VADD, VSUB, VMUL, VFMA, VLDR and VSTR at the low base, VMOV from a core register.
    auto fpOnFour = [&] {
        auto high = [](unsigned s, unsigned at) { return static_cast<uint16_t>((s >> 1) << at); };
        auto low = [](unsigned s, unsigned at) { return static_cast<uint16_t>((s & 1) << at); };
        const unsigned d = pick(4), n = pick(4), m = pick(4);
        const uint16_t arithmetic = static_cast<uint16_t>(low(d, 6) | high(n, 0));
        const uint16_t operands = static_cast<uint16_t>(high(d, 12) | 0x0A00 | low(n, 7) | low(m, 5) | high(m, 0));
        const uint16_t transfer = static_cast<uint16_t>(low(d, 6) | kLowBase);
        const uint16_t offset = static_cast<uint16_t>(high(d, 12) | 0x0A00 | pick(64));
        switch (pick(8)) {
        case 0: return std::vector<uint16_t>{static_cast<uint16_t>(0xEE30 | arithmetic), operands};
        case 1: return std::vector<uint16_t>{static_cast<uint16_t>(0xEE30 | arithmetic), static_cast<uint16_t>(operands | 0x40)};
        case 2: return std::vector<uint16_t>{static_cast<uint16_t>(0xEE20 | arithmetic), operands};
        case 3: return std::vector<uint16_t>{static_cast<uint16_t>(0xEEA0 | arithmetic), operands};
        case 4: return std::vector<uint16_t>{static_cast<uint16_t>(0xED90 | transfer), offset};
        case 5: return std::vector<uint16_t>{static_cast<uint16_t>(0xED80 | transfer), offset};
        case 6: { // VLDM or VSTM of up to four registers at the low base, written back up or down
            static const uint16_t forms[] = {0xECB0, 0xECA0, 0xED30, 0xED20};
            return std::vector<uint16_t>{static_cast<uint16_t>(forms[pick(4)] | transfer),
                                         static_cast<uint16_t>(high(d, 12) | 0x0A00 | (1 + pick(4 - d)))};
        }
        default:
            return std::vector<uint16_t>{static_cast<uint16_t>(0xEE00 | high(n, 0)),
                                         static_cast<uint16_t>((pick(4) << 12) | 0x0A10 | low(n, 7))};
        }
    };
    // A flag-setting instruction on r0 to r2: all four flags, or N and Z only.
    auto setsFlags = [&] {
        static const uint16_t forms[] = {
            0x1800, // adds rd, rn, rm
            0x1A00, // subs rd, rn, rm
            0x4280, // cmp rn, rm
            0x42C0, // cmn rn, rm
            0x4000, // ands rd, rm
            0x4340, // muls rd, rm
            0x43C0, // mvns rd, rm
        };
        const uint16_t form = forms[pick(7)];
        const bool threeRegisters = form < 0x4000;
        const uint16_t regs = static_cast<uint16_t>(pick(3) | (pick(3) << 3) | (threeRegisters ? pick(3) << 6 : 0));
        return pick(4) ? static_cast<uint16_t>(form | regs) : static_cast<uint16_t>(0x2000 | (pick(3) << 8) | pick(256));
    };
    // Instructions that leave the stack and the bases alone, for the body of a called function.
    std::vector<const EncodingClass*> calm;
    for (const EncodingClass* c : classes)
        if (!c->alone) calm.push_back(c);
    // A call of a function after it, which returns in one of the ways
    // compilers write: bx lr, pop {r4, pc}, ldr pc, [sp], #4, mov pc, lr;
    // by blx lr; or by bx or blx to its return address with bit 0 cleared,
    // which faults.
    auto call = [&] {
        static const std::vector<uint16_t> prologues[] = {{}, {0xB510}, {0xB500}, {}, {}, {}, {}};
        static const std::vector<uint16_t> returns[] = {
            {0x4770}, {0xBD10}, {0xF85D, 0xFB04}, {0x46F7}, {0x47F0}, {0x4670, 0x3801, 0x4700}, {0x4670, 0x3801, 0x4780}};
        const unsigned form = pick(7);
        std::vector<uint16_t> function = prologues[form];
        for (unsigned i = 0, n = pick(4); i < n; ++i) {
            std::vector<uint16_t> one;
            while (one.empty()) one = instance(*calm[pick(static_cast<uint32_t>(calm.size()))]);
            function.insert(function.end(), one.begin(), one.end());
        }
        function.insert(function.end(), returns[form].begin(), returns[form].end());
        std::vector<uint16_t> part{0xF000, 0xF801,                                         // bl over the next instruction
                                   static_cast<uint16_t>(0xE000 | (function.size() - 1))}; // b past the function
        part.insert(part.end(), function.begin(), function.end());
        return part;
    };
    unsigned failures = 0;
    for (unsigned trial = 0; trial < 1500 && failures < 3; ++trial) {
        std::vector<uint16_t> code;
        while (code.size() < 48) {
            std::vector<uint16_t> part;
            const unsigned kind = pick(18);
            switch (kind) {
            case 0: case 12: case 15: { // a loop: r4 counts down, the body runs each time; or a loop of FP instructions
                part = std::vector<uint16_t>{static_cast<uint16_t>(0x2400 | (1 + pick(5)))}; // movs r4, #n
                const size_t bodyAt = part.size();
                for (unsigned i = 0, n = 1 + pick(kind ? 5 : 3); i < n; ++i) {
                    // Some of them calls: the return goes to a block found before.
                    std::vector<uint16_t> one = kind == 12 ? fpOnFour() : pick(4) ? any() : call();
                    part.insert(part.end(), one.begin(), one.end());
                    // A loop of several blocks, which chain to each other: a branch over the next instruction.
                    if (kind == 15 && pick(2)) {
                        const uint16_t n = static_cast<uint16_t>(pick(6));
                        part.push_back(static_cast<uint16_t>(0x2800 | (n << 8) | pick(256))); // cmp rn, #imm
                        part.push_back(static_cast<uint16_t>(0xD000 | (pick(14) << 8)));      // b<cond> over the next
                        do one = any();
                        while (one.size() != 1);
                        part.push_back(one[0]);
                    }
                }
                // The bases swapped, so that each access of the body alternates between two pages.
                if (pick(3) == 0) part.insert(part.end(), {0x46BC, 0x464F, 0x46E1}); // mov r12, r7; mov r7, r9; mov r9, r12
                part.push_back(0x3C01); // subs r4, #1
                const int back = -static_cast<int>(part.size() - bodyAt + 2);
                part.push_back(static_cast<uint16_t>(0xD100 | (back & 0xFF))); // bne body
                break;
            }
            case 1: { // an IT block
                const uint32_t cond = pick(14), count = 1 + pick(4);
                uint32_t mask = 0;
                for (uint32_t i = 1; i < count; ++i) mask |= (pick(2) ? (cond & 1) : !(cond & 1)) << (4 - i);
                mask |= 1u << (4 - count);
                part.push_back(static_cast<uint16_t>(0xBF00 | (cond << 4) | mask));
                for (uint32_t i = 0; i < count; ++i) {
                    std::vector<uint16_t> one = any();
                    part.insert(part.end(), one.begin(), one.end());
                }
                break;
            }
            case 2: { // a compare (or of a register with itself: a zero result), a conditional branch over the next instruction
                const uint16_t n = static_cast<uint16_t>(pick(6));
                part = std::vector<uint16_t>{pick(2) ? static_cast<uint16_t>(0x2800 | (n << 8) | pick(256))
                                                     : static_cast<uint16_t>(0x4280 | (n << 3) | n),
                        static_cast<uint16_t>(0xD000 | (pick(14) << 8))};
                part.push_back(0x2000 | static_cast<uint16_t>(pick(256))); // movs r0, #imm
                break;
            }
            case 3:
                if (pick(2)) {
                    part = std::vector<uint16_t>{0xF000, 0xF800}; // bl to the next instruction: a call that goes on at once
                } else {
                    // An FP compare whose flags a conditional instruction reads: vcmp s0, s1; vmrs APSR_nzcv, fpscr; it..
                    part = std::vector<uint16_t>{0xEEB4, 0x0A60, 0xEEF1, 0xFA10};
                    const uint32_t cond = pick(14);
                    part.push_back(static_cast<uint16_t>(0xBF08 | (cond << 4)));
                    std::vector<uint16_t> one = any();
                    part.insert(part.end(), one.begin(), one.end());
                }
                break;
            case 4:
                if (pick(4) == 0) {
                    part = std::vector<uint16_t>{0x2360, 0x061B, 0x6818}; // movs r3, #0x60; lsls r3, r3, #24; ldr r0, [r3]: a bus fault
                } else {
                    part = std::vector<uint16_t>{static_cast<uint16_t>(0xDF00 | pick(256))}; // svc: entry and return
                }
                break;
            case 13: case 14: { // flags set again before they are read: across a block edge, in an IT block, or by a fault's stacking
                const bool faults = pick(3) == 0;
                if (faults) part = {0x2360, 0x061B}; // movs r3, #0x60; lsls r3, r3, #24
                for (unsigned i = 0, n = 2 + pick(3); i < n; ++i) part.push_back(setsFlags());
                if (faults) {
                    part.push_back(0x6818); // ldr r0, [r3]: a bus fault
                    break;
                }
                if (pick(2)) part.push_back(0xE7FF); // b to the next instruction: a block edge
                part.push_back(static_cast<uint16_t>(0xBF08 | (pick(14) << 4))); // it<cond>
                part.push_back(setsFlags());
                break;
            }
            case 5: case 6: part = call(); break;
            case 16: {
                // CPACR (FP enabled again, or off) or FPCCR (lazy preservation
                // on or off) written after an FP instruction, then another, in
                // the same block or past a block edge.
                const bool cpacr = pick(2);
                part = fpOnFour();
                if (cpacr) part.insert(part.end(), {0xF64E, 0x5388, 0xF2CE, 0x0300}); // movw r3, #0xED88; movt r3, #0xE000
                else part.insert(part.end(), {0xF64E, 0x7334, 0xF2CE, 0x0300});       // movw r3, #0xEF34; movt r3, #0xE000
                if (pick(4) == 0) part.push_back(0x2200); // movs r2, #0
                else part.insert(part.end(), {static_cast<uint16_t>(cpacr ? 0x220F : 0x2203),
                                              static_cast<uint16_t>(cpacr ? 0x0512 : 0x0792)}); // movs r2, #n; lsls r2, r2, #20 or #30
                part.push_back(0x601A); // str r2, [r3]
                if (pick(2)) part.push_back(0xE7FF); // b to the next instruction
                const std::vector<uint16_t> fp = fpOnFour();
                part.insert(part.end(), fp.begin(), fp.end());
                break;
            }
            case 17: { // a critical section, twice: in the second round a PendSV of priority 0x80 made pending in it
                const bool cps = pick(2);
                part = {0x2402}; // movs r4, #2
                const size_t bodyAt = part.size();
                if (cps) part.push_back(0xB672); // cpsid i
                else part.insert(part.end(), {0xF3EF, 0x8511, 0x2240, 0xF382, 0x8811, 0xF3BF, 0x8F6F}); // mrs r5, basepri; movs r2, #0x40; msr basepri, r2; isb
                if (pick(2))
                    part.insert(part.end(), {0x2C01, 0xD10B, // cmp r4, #1; bne past the next twelve halfwords
                                             0xF64E, 0x5322, 0xF2CE, 0x0300, 0x2280, 0x701A, // movw r3, #0xED22; movt r3, #0xE000; movs r2, #0x80; strb r2, [r3]
                                             0x2201, 0x0712, 0x3B1E, 0x601A, // movs r2, #1; lsls r2, r2, #28; subs r3, #0x1E; str r2, [r3]: ICSR
                                             0xF3BF, 0x8F6F}); // isb: the fall of the mask comes in another block
                if (pick(2)) part.insert(part.end(), {0xF3EF, static_cast<uint16_t>(0x8000 | (pick(2) ? 0x310 : 0x314))}); // mrs r3, primask or control
                const std::vector<uint16_t> body = any();
                part.insert(part.end(), body.begin(), body.end());
                if (cps) part.push_back(0xB662); // cpsie i
                else part.insert(part.end(), {0xF385, 0x8811, 0xF3BF, 0x8F6F}); // msr basepri, r5; isb
                part.push_back(0x3C01); // subs r4, #1
                const int back = -static_cast<int>(part.size() - bodyAt + 2);
                part.push_back(static_cast<uint16_t>(0xD100 | (back & 0xFF))); // bne body
                break;
            }
            default: part = any(); break;
            }
            code.insert(code.end(), part.begin(), part.end());
        }
        code.push_back(0xBE00);
        Machine start = randomMachine();
        start.svcReturn = pick(3);
        // A third start in the modes most code runs in (round to nearest, no
        // flush to zero, inexact raised), where the host computes the FP arithmetic.
        if (trial % 3 == 0) start.fpscr = (start.fpscr & 0xF000008F) | 0x10;
        if (!compareTiers(start, code)) ++failures;
    }
}

} // namespace
} // namespace pelkor

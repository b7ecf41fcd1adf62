#include "zorvpelkor/isa/Decode.h"

#include "zorvpelkor/isa/Fp.h"

namespace pelkor::isa {
namespace {

uint32_t bits(uint32_t value, unsigned high, unsigned low) { return (value >> low) & ((1u << (high - low + 1)) - 1); }
uint32_t bit(uint32_t value, unsigned n) { return (value >> n) & 1; }
int32_t signExtend(uint32_t value, unsigned width)
{
    uint32_t shift = 32 - width;
    return static_cast<int32_t>(value << shift) >> shift;
}

struct Builder {
    Decoded d;
    Builder(uint32_t pc, unsigned size)
    {
        d.op.pc = pc;
        d.op.size = static_cast<uint8_t>(size);
        d.op.id = OP_UDF;
    }
    Builder& id(OpId value)
    {
        d.op.id = value;
        return *this;
    }
    Builder& regs(unsigned rd, unsigned rn = 0, unsigned rm = 0, unsigned ra = 0)
    {
        d.op.rd = static_cast<uint8_t>(rd);
        d.op.rn = static_cast<uint8_t>(rn);
        d.op.rm = static_cast<uint8_t>(rm);
        d.op.ra = static_cast<uint8_t>(ra);
        return *this;
    }
    Builder& imm(uint32_t value)
    {
        d.op.imm = value;
        return *this;
    }
    Builder& imm2(uint32_t value)
    {
        d.op.imm2 = value;
        return *this;
    }
    Builder& branch()
    {
        d.flow = Flow::Branch;
        return *this;
    }
    Builder& readsPc()
    {
        d.readsPc = true;
        d.pcValue = d.op.pc + 4;
        return *this;
    }
    Builder& readsAlignedPc()
    {
        d.readsPc = true;
        d.pcValue = (d.op.pc + 4) & ~3u;
        return *this;
    }
    Decoded done() { return d; }
};

// Reads of R15 as a register operand see the instruction's address plus 4.
void notePc(Builder& b, std::initializer_list<unsigned> sources)
{
    for (unsigned reg : sources)
        if (reg == 15) b.readsPc();
}

Decoded undefined(uint32_t pc, unsigned size) { return Builder(pc, size).id(OP_UDF).branch().done(); }

// One load or store of a single register; `size` is log2 bytes.
Decoded loadStore(uint32_t pc, unsigned width, unsigned rt, unsigned rn, unsigned size, bool load, bool sign,
                  bool add, bool index, bool wback, bool unpriv, int rm, unsigned shift, uint32_t offset)
{
    Builder b(pc, width);
    uint32_t flags = size | (sign ? LS_SIGNED : 0) | (load ? LS_LOAD : 0) | (add ? LS_ADD : 0) |
                     (index ? LS_INDEX : 0) | (wback ? LS_WBACK : 0) | (unpriv ? LS_UNPRIV : 0) |
                     (rm >= 0 ? LS_REGISTER : 0);
    if (load && rt == 15) {
        if (size != 2 || sign) return undefined(pc, width);
        b.id(OP_LOADPC).regs(15, rn, rm < 0 ? 0 : rm).imm(rm >= 0 ? shift : offset).imm2(flags).branch();
        if (rn == 15) b.readsAlignedPc();
        return b.done();
    }
    if (!load && rt == 15) return undefined(pc, width);
    static const OpId plainImm[2][2][3] = {{{OP_STRB_IMM, OP_STRH_IMM, OP_STR_IMM}, {OP_UDF, OP_UDF, OP_UDF}},
                                           {{OP_LDRB_IMM, OP_LDRH_IMM, OP_LDR_IMM}, {OP_LDRSB_IMM, OP_LDRSH_IMM, OP_UDF}}};
    static const OpId plainReg[2][2][3] = {{{OP_STRB_REG, OP_STRH_REG, OP_STR_REG}, {OP_UDF, OP_UDF, OP_UDF}},
                                           {{OP_LDRB_REG, OP_LDRH_REG, OP_LDR_REG}, {OP_LDRSB_REG, OP_LDRSH_REG, OP_UDF}}};
    // Post-indexed and written-back forms of the unsigned sizes: loops walk arrays with them.
    static const OpId post[2][3] = {{OP_STRB_POST, OP_STRH_POST, OP_STR_POST}, {OP_LDRB_POST, OP_LDRH_POST, OP_LDR_POST}};
    static const OpId preWrite[2][3] = {{OP_STRB_PREW, OP_STRH_PREW, OP_STR_PREW}, {OP_LDRB_PREW, OP_LDRH_PREW, OP_LDR_PREW}};
    if (wback && !unpriv && rm < 0 && !sign && rn != 15) {
        b.id(index ? preWrite[load][size] : post[load][size]).regs(rt, rn).imm(add ? offset : 0u - offset);
        if (!load) notePc(b, {rt});
        return b.done();
    }
    bool plain = index && !wback && !unpriv;
    if (plain && rm < 0) {
        b.id(plainImm[load][sign][size]).regs(rt, rn).imm(add ? offset : 0u - offset);
    } else if (plain && rm >= 0 && add) {
        b.id(plainReg[load][sign][size]).regs(rt, rn, rm).imm(shift);
    } else {
        b.id(OP_LDST).regs(rt, rn, rm < 0 ? 0 : rm).imm(rm >= 0 ? shift : offset).imm2(flags);
    }
    notePc(b, {static_cast<unsigned>(rm < 0 ? 0 : rm)});
    if (!load) notePc(b, {rt});
    if (rn == 15) b.readsAlignedPc();
    return b.done();
}

Decoded alu(uint32_t pc, unsigned width, AluKind kind, bool setFlags, unsigned rd, unsigned rn, unsigned rm,
            ShiftType type, unsigned amount)
{
    Builder b(pc, width);
    b.id(OP_ALU).regs(rd, rn, rm).imm(amount).imm2(kind | (setFlags ? ALU_S : 0) | (type << ALU_SHIFT_TYPE));
    notePc(b, {rn, rm});
    return b.done();
}

Decoded aluImmediate(uint32_t pc, AluKind kind, bool setFlags, unsigned rd, unsigned rn, uint32_t value,
                     bool carryValid, bool carry)
{
    Builder b(pc, 4);
    b.id(OP_ALU).regs(rd, rn).imm(value).imm2(kind | (setFlags ? ALU_S : 0) | ALU_IMMEDIATE |
                                             (carryValid ? ALU_IMM_CARRY : 0) | (carry ? ALU_IMM_CARRY_SET : 0));
    notePc(b, {rn});
    return b.done();
}

// DecodeImmShift.
void decodeShift(unsigned type, unsigned imm5, ShiftType& shift, unsigned& amount)
{
    switch (type) {
    case 0: shift = SHIFT_LSL, amount = imm5; break;
    case 1: shift = SHIFT_LSR, amount = imm5 ? imm5 : 32; break;
    case 2: shift = SHIFT_ASR, amount = imm5 ? imm5 : 32; break;
    default:
        if (imm5 == 0)
            shift = SHIFT_RRX, amount = 1;
        else
            shift = SHIFT_ROR, amount = imm5;
        break;
    }
}

Decoded decode16(uint32_t pc, uint16_t hw, bool inIt)
{
    Builder b(pc, 2);
    const bool setFlags = !inIt;
    const unsigned op6 = hw >> 10;
    if (op6 < 0x10) { // shift (immediate), add, subtract, move, compare
        const unsigned op5 = hw >> 11;
        const unsigned rd = bits(hw, 2, 0), rn = bits(hw, 5, 3);
        if (op5 <= 2) {
            ShiftType type;
            unsigned amount;
            decodeShift(op5, bits(hw, 10, 6), type, amount);
            if (op5 == 0 && amount == 0) // MOVS rd, rm
                return b.id(setFlags ? OP_MOVS_REG : OP_MOV_REG).regs(rd, 0, rn).done();
            static const OpId plain[] = {OP_LSL_IMM, OP_LSR_IMM, OP_ASR_IMM};
            static const OpId flagged[] = {OP_LSLS_IMM, OP_LSRS_IMM, OP_ASRS_IMM};
            return b.id(setFlags ? flagged[op5] : plain[op5]).regs(rd, 0, rn).imm(amount).done();
        }
        if (op5 == 3) {
            const bool immediate = bit(hw, 10), sub = bit(hw, 9);
            const unsigned rm = bits(hw, 8, 6);
            if (immediate)
                return b.id(sub ? (setFlags ? OP_SUBS_IMM : OP_SUB_IMM) : (setFlags ? OP_ADDS_IMM : OP_ADD_IMM))
                    .regs(rd, rn)
                    .imm(rm)
                    .done();
            return b.id(sub ? (setFlags ? OP_SUBS_REG : OP_SUB_REG) : (setFlags ? OP_ADDS_REG : OP_ADD_REG))
                .regs(rd, rn, rm)
                .done();
        }
        const unsigned rdn = bits(hw, 10, 8), imm8 = bits(hw, 7, 0);
        switch (op5) {
        case 4: return b.id(setFlags ? OP_MOVS_IMM : OP_MOV_IMM).regs(rdn).imm(imm8).done();
        case 5: return b.id(OP_CMP_IMM).regs(0, rdn).imm(imm8).done();
        case 6: return b.id(setFlags ? OP_ADDS_IMM : OP_ADD_IMM).regs(rdn, rdn).imm(imm8).done();
        default: return b.id(setFlags ? OP_SUBS_IMM : OP_SUB_IMM).regs(rdn, rdn).imm(imm8).done();
        }
    }
    if (op6 == 0x10) { // data processing
        const unsigned opc = bits(hw, 9, 6), rdn = bits(hw, 2, 0), rm = bits(hw, 5, 3);
        switch (opc) {
        case 0x0: return b.id(setFlags ? OP_ANDS_REG : OP_AND_REG).regs(rdn, rdn, rm).done();
        case 0x1: return b.id(setFlags ? OP_EORS_REG : OP_EOR_REG).regs(rdn, rdn, rm).done();
        case 0x2: return b.id(OP_SHIFT_REG).regs(rdn, rdn, rm).imm2(SHIFT_LSL | (setFlags ? ALU_S : 0)).done();
        case 0x3: return b.id(OP_SHIFT_REG).regs(rdn, rdn, rm).imm2(SHIFT_LSR | (setFlags ? ALU_S : 0)).done();
        case 0x4: return b.id(OP_SHIFT_REG).regs(rdn, rdn, rm).imm2(SHIFT_ASR | (setFlags ? ALU_S : 0)).done();
        case 0x5: return alu(pc, 2, ALU_ADC, setFlags, rdn, rdn, rm, SHIFT_LSL, 0);
        case 0x6: return alu(pc, 2, ALU_SBC, setFlags, rdn, rdn, rm, SHIFT_LSL, 0);
        case 0x7: return b.id(OP_SHIFT_REG).regs(rdn, rdn, rm).imm2(SHIFT_ROR | (setFlags ? ALU_S : 0)).done();
        case 0x8: return b.id(OP_TST_REG).regs(0, rdn, rm).done();
        case 0x9:
            if (setFlags) return b.id(OP_RSBS_IMM).regs(rdn, rm).imm(0).done();
            return b.id(OP_ALU).regs(rdn, rm).imm(0).imm2(ALU_RSB | ALU_IMMEDIATE).done();
        case 0xA: return b.id(OP_CMP_REG).regs(0, rdn, rm).done();
        case 0xB: return b.id(OP_CMN_REG).regs(0, rdn, rm).done();
        case 0xC: return b.id(setFlags ? OP_ORRS_REG : OP_ORR_REG).regs(rdn, rdn, rm).done();
        case 0xD: return b.id(setFlags ? OP_MULS : OP_MUL).regs(rdn, rm, rdn).done();
        case 0xE: return b.id(setFlags ? OP_BICS_REG : OP_BIC_REG).regs(rdn, rdn, rm).done();
        default:
            if (setFlags) return b.id(OP_MVNS_REG).regs(rdn, 0, rm).done();
            return alu(pc, 2, ALU_MVN, false, rdn, 0, rm, SHIFT_LSL, 0);
        }
    }
    if (op6 == 0x11) { // special data processing, branch and exchange
        const unsigned opc = bits(hw, 9, 8);
        const unsigned rdn = bits(hw, 2, 0) | (bit(hw, 7) << 3), rm = bits(hw, 6, 3);
        switch (opc) {
        case 0:
            if (rdn == 15) return b.id(OP_WRITEPC).regs(15, 15, rm).readsPc().branch().done();
            b.id(OP_ADD_REG).regs(rdn, rdn, rm);
            notePc(b, {rdn, rm});
            return b.done();
        case 1:
            b.id(OP_CMP_REG).regs(0, rdn, rm);
            notePc(b, {rdn, rm});
            return b.done();
        case 2:
            if (rdn == 15) return b.id(OP_WRITEPC).regs(15, 255, rm).branch().done();
            b.id(OP_MOV_REG).regs(rdn, 0, rm);
            notePc(b, {rm});
            return b.done();
        default:
            if (bits(hw, 2, 0) == 4) // BXNS, BLXNS
                return b.id(bit(hw, 7) ? OP_BLXNS : OP_BXNS).regs(0, 0, rm).branch().done();
            if (bits(hw, 2, 0)) return undefined(pc, 2);
            if (bit(hw, 7)) {
                if (rm == 15) return undefined(pc, 2);
                return b.id(OP_BLX).regs(0, 0, rm).branch().done();
            }
            b.id(OP_BX).regs(0, 0, rm).branch();
            notePc(b, {rm});
            return b.done();
        }
    }
    if (op6 == 0x12 || op6 == 0x13) // LDR (literal)
        return b.id(OP_LDR_LIT).regs(bits(hw, 10, 8)).imm(((pc + 4) & ~3u) + bits(hw, 7, 0) * 4).done();
    if (op6 >= 0x14 && op6 < 0x28) { // load/store single data item
        const unsigned opA = bits(hw, 15, 12), opB = bits(hw, 11, 9);
        const unsigned rt = bits(hw, 2, 0), rn = bits(hw, 5, 3), rm = bits(hw, 8, 6);
        if (opA == 5) {
            static const struct {
                unsigned size;
                bool load, sign;
            } forms[] = {{2, false, false}, {1, false, false}, {0, false, false}, {0, true, true},
                         {2, true, false},  {1, true, false},  {0, true, false},  {1, true, true}};
            const auto& f = forms[opB];
            return loadStore(pc, 2, rt, rn, f.size, f.load, f.sign, true, true, false, false, rm, 0, 0);
        }
        const unsigned imm5 = bits(hw, 10, 6);
        const bool load = bit(hw, 11);
        switch (opA) {
        case 6: return loadStore(pc, 2, rt, rn, 2, load, false, true, true, false, false, -1, 0, imm5 * 4);
        case 7: return loadStore(pc, 2, rt, rn, 0, load, false, true, true, false, false, -1, 0, imm5);
        case 8: return loadStore(pc, 2, rt, rn, 1, load, false, true, true, false, false, -1, 0, imm5 * 2);
        default: // SP-relative
            return loadStore(pc, 2, bits(hw, 10, 8), 13, 2, load, false, true, true, false, false, -1, 0,
                             bits(hw, 7, 0) * 4);
        }
    }
    if (op6 == 0x28 || op6 == 0x29) // ADR
        return b.id(OP_MOV_IMM).regs(bits(hw, 10, 8)).imm(((pc + 4) & ~3u) + bits(hw, 7, 0) * 4).done();
    if (op6 == 0x2A || op6 == 0x2B) // ADD rd, SP, #imm
        return b.id(OP_ADD_IMM).regs(bits(hw, 10, 8), 13).imm(bits(hw, 7, 0) * 4).done();
    if (op6 >= 0x2C && op6 < 0x30) { // miscellaneous
        const unsigned op7 = bits(hw, 11, 5);
        if ((op7 & 0x7C) == 0x00) return b.id(OP_ADD_IMM).regs(13, 13).imm(bits(hw, 6, 0) * 4).done();
        if ((op7 & 0x7C) == 0x04) return b.id(OP_SUB_IMM).regs(13, 13).imm(bits(hw, 6, 0) * 4).done();
        if ((op7 & 0x28) == 0x08) { // CBZ, CBNZ
            const uint32_t target = pc + 4 + ((bit(hw, 9) << 6) | (bits(hw, 7, 3) << 1));
            return b.id(bit(hw, 11) ? OP_CBNZ : OP_CBZ).regs(0, bits(hw, 2, 0)).imm(target).branch().done();
        }
        if ((op7 & 0x78) == 0x10) { // extend
            static const uint32_t kinds[] = {1, 0, 3, 2}; // SXTH SXTB UXTH UXTB
            return b.id(OP_EXTEND).regs(bits(hw, 2, 0), 255, bits(hw, 5, 3)).imm(0).imm2(kinds[bits(hw, 7, 6)]).done();
        }
        if ((op7 & 0x70) == 0x20) { // PUSH
            const uint32_t list = bits(hw, 7, 0) | (bit(hw, 8) << 14);
            if (!list) return undefined(pc, 2);
            return b.id(OP_STM).regs(0, 13).imm(list).imm2(3).done();
        }
        if (op7 == 0x33) { // CPS
            if (bits(hw, 3, 0) != 2 && bits(hw, 3, 0) != 1 && bits(hw, 3, 0) != 3) return undefined(pc, 2);
            return b.id(OP_CPS).imm(bits(hw, 1, 0)).imm2(bit(hw, 4)).branch().done();
        }
        if ((op7 & 0x78) == 0x50) { // REV, REV16, REVSH
            const unsigned kind = bits(hw, 7, 6);
            if (kind == 2) return undefined(pc, 2);
            static const uint32_t kinds[] = {0, 1, 0, 2};
            return b.id(OP_REV).regs(bits(hw, 2, 0), 0, bits(hw, 5, 3)).imm2(kinds[kind]).done();
        }
        if ((op7 & 0x70) == 0x60) { // POP
            const uint32_t list = bits(hw, 7, 0) | (bit(hw, 8) << 15);
            if (!list) return undefined(pc, 2);
            b.id(OP_LDM).regs(0, 13).imm(list).imm2(2);
            if (list & 0x8000) b.branch();
            return b.done();
        }
        if ((op7 & 0x78) == 0x70) return b.id(OP_BKPT).imm(bits(hw, 7, 0)).branch().done();
        if ((op7 & 0x78) == 0x78) { // IT, hints
            if (bits(hw, 3, 0)) {
                Decoded it = b.id(OP_NOP).done();
                it.flow = Flow::It;
                it.newIt = static_cast<uint8_t>(bits(hw, 7, 0));
                if (inIt || bits(hw, 7, 4) == 0xF || (bits(hw, 7, 4) == 0xE && __builtin_popcount(bits(hw, 3, 0)) != 1))
                    return undefined(pc, 2);
                return it;
            }
            switch (bits(hw, 7, 4)) {
            case 1: return b.id(OP_NOP).done(); // YIELD
            case 2: return b.id(OP_WFE).branch().done();
            case 3: return b.id(OP_WFI).branch().done();
            case 4: return b.id(OP_SEV).done();
            default: return b.id(OP_NOP).done();
            }
        }
        return undefined(pc, 2);
    }
    if (op6 >= 0x30 && op6 < 0x34) { // STM, LDM
        const unsigned rn = bits(hw, 10, 8);
        const uint32_t list = bits(hw, 7, 0);
        if (!list) return undefined(pc, 2);
        if (bit(hw, 11)) return b.id(OP_LDM).regs(0, rn).imm(list).imm2((list >> rn) & 1 ? 0 : 2).done();
        return b.id(OP_STM).regs(0, rn).imm(list).imm2(2).done();
    }
    if (op6 >= 0x34 && op6 < 0x38) { // conditional branch, UDF, SVC
        const unsigned cond = bits(hw, 11, 8);
        if (cond == 0xE) return undefined(pc, 2);
        if (cond == 0xF) return b.id(OP_SVC).imm(bits(hw, 7, 0)).branch().done();
        if (inIt) return undefined(pc, 2);
        const uint32_t target = pc + 4 + static_cast<uint32_t>(signExtend(bits(hw, 7, 0) << 1, 9));
        return b.id(OP_BCOND).imm(target).imm2(cond).branch().done();
    }
    if (op6 == 0x38 || op6 == 0x39) {
        const uint32_t target = pc + 4 + static_cast<uint32_t>(signExtend(bits(hw, 10, 0) << 1, 12));
        return b.id(OP_B).imm(target).branch().done();
    }
    return undefined(pc, 2);
}

// ---------------------------------------------------------------- 32-bit

Decoded loadStoreMultiple(uint32_t pc, uint32_t hw1, uint32_t hw2)
{
    Builder b(pc, 4);
    const unsigned op = bits(hw1, 8, 7);
    const bool load = bit(hw1, 4), wback = bit(hw1, 5);
    const unsigned rn = bits(hw1, 3, 0);
    uint32_t list = hw2;
    if (op == 0 || op == 3) return undefined(pc, 4);
    if (rn == 15 || (list & 0x2000)) return undefined(pc, 4);
    if (!list) return undefined(pc, 4);
    if (load) {
        b.id(OP_LDM).regs(0, rn).imm(list).imm2((op == 2 ? 1 : 0) | (wback ? 2 : 0));
        if (list & 0x8000) b.branch();
        return b.done();
    }
    if (list & 0x8000) return undefined(pc, 4);
    return b.id(OP_STM).regs(0, rn).imm(list).imm2((op == 2 ? 1 : 0) | (wback ? 2 : 0)).done();
}

Decoded dualExclusiveTable(uint32_t pc, uint32_t hw1, uint32_t hw2)
{
    Builder b(pc, 4);
    const unsigned op1 = bits(hw1, 8, 7), op2 = bits(hw1, 5, 4), op3 = bits(hw2, 7, 4);
    const unsigned rn = bits(hw1, 3, 0), rt = bits(hw2, 15, 12), rt2 = bits(hw2, 11, 8);
    if (hw1 == 0xE97F && hw2 == 0xE97F) return b.id(OP_SG).done();
    if (op1 == 0 && op2 == 0) {
        if (rt == 15 && bits(hw2, 5, 0) == 0) // TT, TTT, TTA, TTAT
            return b.id(OP_TT).regs(rt2, rn).imm2(bits(hw2, 7, 6)).done();
        return b.id(OP_EXCL).regs(rt, rn, rt2).imm(bits(hw2, 7, 0) * 4).imm2(2 | 8).done(); // STREX
    }
    if (op1 == 0 && op2 == 1) return b.id(OP_EXCL).regs(rt, rn).imm(bits(hw2, 7, 0) * 4).imm2(2 | 4 | 8).done();
    if (op1 == 1 && op2 <= 1) {
        // exclusive byte and halfword, table branch, acquire and release
        const bool load = op2 == 1;
        if (load && op3 <= 1) { // TBB, TBH
            b.id(op3 ? OP_TBH : OP_TBB).regs(0, rn, bits(hw2, 3, 0)).branch();
            notePc(b, {rn});
            return b.done();
        }
        const unsigned size = op3 & 3;
        const bool exclusive = (op3 & 4) != 0, ordered = (op3 & 8) != 0;
        if (size == 3 || (!ordered && (!exclusive || size == 2))) return undefined(pc, 4);
        return b.id(OP_EXCL)
            .regs(rt, rn, bits(hw2, 3, 0))
            .imm2(size | (load ? 4 : 0) | (exclusive ? 8 : 0) | (ordered ? 16 : 0))
            .done();
    }
    // LDRD, STRD (immediate and literal)
    const bool p = bit(hw1, 8), u = bit(hw1, 7), w = bit(hw1, 5), load = bit(hw1, 4);
    const uint32_t offset = bits(hw2, 7, 0) * 4;
    const uint32_t signedOffset = u ? offset : 0u - offset;
    if (rn == 15) {
        if (!load || w) return undefined(pc, 4);
        return b.id(OP_LDRD).regs(rt, 15, 0, rt2).imm(signedOffset).imm2(1).readsAlignedPc().done();
    }
    return b.id(load ? OP_LDRD : OP_STRD).regs(rt, rn, 0, rt2).imm(signedOffset).imm2((p ? 1 : 0) | (w ? 2 : 0)).done();
}

Decoded dataProcessingShifted(uint32_t pc, uint32_t hw1, uint32_t hw2)
{
    const unsigned op = bits(hw1, 8, 5), rn = bits(hw1, 3, 0), rd = bits(hw2, 11, 8), rm = bits(hw2, 3, 0);
    const bool s = bit(hw1, 4);
    ShiftType type;
    unsigned amount;
    decodeShift(bits(hw2, 5, 4), (bits(hw2, 14, 12) << 2) | bits(hw2, 7, 6), type, amount);
    switch (op) {
    case 0x0:
        if (rd == 15 && s) return alu(pc, 4, ALU_TST, true, 0, rn, rm, type, amount);
        return alu(pc, 4, ALU_AND, s, rd, rn, rm, type, amount);
    case 0x1: return alu(pc, 4, ALU_BIC, s, rd, rn, rm, type, amount);
    case 0x2:
        if (rn == 15) {
            if (!s && type == SHIFT_LSL && amount == 0) {
                Builder b(pc, 4);
                return b.id(OP_MOV_REG).regs(rd, 0, rm).done();
            }
            return alu(pc, 4, ALU_MOV, s, rd, 0, rm, type, amount);
        }
        return alu(pc, 4, ALU_ORR, s, rd, rn, rm, type, amount);
    case 0x3:
        if (rn == 15) return alu(pc, 4, ALU_MVN, s, rd, 0, rm, type, amount);
        return alu(pc, 4, ALU_ORN, s, rd, rn, rm, type, amount);
    case 0x4:
        if (rd == 15 && s) return alu(pc, 4, ALU_TEQ, true, 0, rn, rm, type, amount);
        return alu(pc, 4, ALU_EOR, s, rd, rn, rm, type, amount);
    case 0x6:
        if (s) return undefined(pc, 4);
        return alu(pc, 4, bit(hw2, 5) ? ALU_PKHTB : ALU_PKHBT, false, rd, rn, rm, type, amount);
    case 0x8:
        if (rd == 15 && s) return alu(pc, 4, ALU_CMN, true, 0, rn, rm, type, amount);
        return alu(pc, 4, ALU_ADD, s, rd, rn, rm, type, amount);
    case 0xA: return alu(pc, 4, ALU_ADC, s, rd, rn, rm, type, amount);
    case 0xB: return alu(pc, 4, ALU_SBC, s, rd, rn, rm, type, amount);
    case 0xD:
        if (rd == 15 && s) return alu(pc, 4, ALU_CMP, true, 0, rn, rm, type, amount);
        return alu(pc, 4, ALU_SUB, s, rd, rn, rm, type, amount);
    case 0xE: return alu(pc, 4, ALU_RSB, s, rd, rn, rm, type, amount);
    default: return undefined(pc, 4);
    }
}

Decoded modifiedImmediate(uint32_t pc, uint32_t hw1, uint32_t hw2)
{
    const unsigned op = bits(hw1, 8, 5), rn = bits(hw1, 3, 0), rd = bits(hw2, 11, 8);
    const bool s = bit(hw1, 4);
    const uint32_t imm12 = (bit(hw1, 10) << 11) | (bits(hw2, 14, 12) << 8) | bits(hw2, 7, 0);
    bool carryValid = false, carry = false;
    const uint32_t value = expandImmediate(imm12, carryValid, carry);
    Builder b(pc, 4);
    auto logical = [&](AluKind kind, OpId fast) {
        if (!s && fast != OP_UDF) {
            b.id(fast).regs(rd, rn).imm(kind == ALU_BIC ? ~value : value);
            notePc(b, {rn});
            return b.done();
        }
        return aluImmediate(pc, kind, s, rd, rn, value, carryValid, carry);
    };
    switch (op) {
    case 0x0:
        if (rd == 15 && s) return aluImmediate(pc, ALU_TST, true, 0, rn, value, carryValid, carry);
        return logical(ALU_AND, OP_AND_IMM);
    case 0x1: return logical(ALU_BIC, OP_AND_IMM);
    case 0x2:
        if (rn == 15) {
            if (!s) return b.id(OP_MOV_IMM).regs(rd).imm(value).done();
            return aluImmediate(pc, ALU_MOV, true, rd, 0, value, carryValid, carry);
        }
        return logical(ALU_ORR, OP_ORR_IMM);
    case 0x3:
        if (rn == 15) {
            if (!s) return b.id(OP_MOV_IMM).regs(rd).imm(~value).done();
            return aluImmediate(pc, ALU_MVN, true, rd, 0, value, carryValid, carry);
        }
        return aluImmediate(pc, ALU_ORN, s, rd, rn, value, carryValid, carry);
    case 0x4:
        if (rd == 15 && s) return aluImmediate(pc, ALU_TEQ, true, 0, rn, value, carryValid, carry);
        return logical(ALU_EOR, OP_EOR_IMM);
    case 0x8:
        if (rd == 15 && s) return b.id(OP_CMN_IMM).regs(0, rn).imm(value).done();
        b.id(s ? OP_ADDS_IMM : OP_ADD_IMM).regs(rd, rn).imm(value);
        notePc(b, {rn});
        return b.done();
    case 0xA: return aluImmediate(pc, ALU_ADC, s, rd, rn, value, false, false);
    case 0xB: return aluImmediate(pc, ALU_SBC, s, rd, rn, value, false, false);
    case 0xD:
        if (rd == 15 && s) return b.id(OP_CMP_IMM).regs(0, rn).imm(value).done();
        b.id(s ? OP_SUBS_IMM : OP_SUB_IMM).regs(rd, rn).imm(value);
        notePc(b, {rn});
        return b.done();
    case 0xE:
        if (s) return b.id(OP_RSBS_IMM).regs(rd, rn).imm(value).done();
        return aluImmediate(pc, ALU_RSB, false, rd, rn, value, false, false);
    default: return undefined(pc, 4);
    }
}

Decoded plainImmediate(uint32_t pc, uint32_t hw1, uint32_t hw2)
{
    Builder b(pc, 4);
    const unsigned op = bits(hw1, 8, 4), rn = bits(hw1, 3, 0), rd = bits(hw2, 11, 8);
    const uint32_t imm12 = (bit(hw1, 10) << 11) | (bits(hw2, 14, 12) << 8) | bits(hw2, 7, 0);
    const uint32_t imm16 = (bits(hw1, 3, 0) << 12) | imm12;
    const unsigned imm3imm2 = (bits(hw2, 14, 12) << 2) | bits(hw2, 7, 6);
    switch (op) {
    case 0x00: // ADDW, ADR
        if (rn == 15) return b.id(OP_MOV_IMM).regs(rd).imm(((pc + 4) & ~3u) + imm12).done();
        return b.id(OP_ADD_IMM).regs(rd, rn).imm(imm12).done();
    case 0x04: return b.id(OP_MOV_IMM).regs(rd).imm(imm16).done();
    case 0x0A:
        if (rn == 15) return b.id(OP_MOV_IMM).regs(rd).imm(((pc + 4) & ~3u) - imm12).done();
        return b.id(OP_SUB_IMM).regs(rd, rn).imm(imm12).done();
    case 0x0C: return b.id(OP_MOVT).regs(rd).imm(imm16).done();
    case 0x10:
    case 0x12: // SSAT, SSAT16
        if (op == 0x12 && imm3imm2 == 0)
            return b.id(OP_SAT).regs(rd, rn).imm(bits(hw2, 4, 0) + 1).imm2(2).done();
        return b.id(OP_SAT).regs(rd, rn).imm(bits(hw2, 4, 0) + 1).imm2(0 | (bit(hw1, 5) << 4) | (imm3imm2 << 8)).done();
    case 0x14: return b.id(OP_SBFX).regs(rd, rn).imm(imm3imm2).imm2(bits(hw2, 4, 0) + 1).done();
    case 0x16: // BFI, BFC
        return b.id(OP_BFI).regs(rd, rn).imm(imm3imm2).imm2(bits(hw2, 4, 0)).done();
    case 0x18:
    case 0x1A: // USAT, USAT16
        if (op == 0x1A && imm3imm2 == 0) return b.id(OP_SAT).regs(rd, rn).imm(bits(hw2, 3, 0)).imm2(3).done();
        return b.id(OP_SAT).regs(rd, rn).imm(bits(hw2, 4, 0)).imm2(1 | (bit(hw1, 5) << 4) | (imm3imm2 << 8)).done();
    case 0x1C: return b.id(OP_UBFX).regs(rd, rn).imm(imm3imm2).imm2(bits(hw2, 4, 0) + 1).done();
    default: return undefined(pc, 4);
    }
}

Decoded branchesAndControl(uint32_t pc, uint32_t hw1, uint32_t hw2)
{
    Builder b(pc, 4);
    const unsigned op1 = bits(hw2, 14, 12), op = bits(hw1, 10, 4);
    const uint32_t s = bit(hw1, 10), j1 = bit(hw2, 13), j2 = bit(hw2, 11);
    if (op1 & 1) { // B.W, BL
        const uint32_t i1 = !(j1 ^ s), i2 = !(j2 ^ s);
        const int32_t offset =
            signExtend((s << 24) | (i1 << 23) | (i2 << 22) | (bits(hw1, 9, 0) << 12) | (bits(hw2, 10, 0) << 1), 25);
        const uint32_t target = pc + 4 + static_cast<uint32_t>(offset);
        if (op1 & 4) return b.id(OP_BL).imm(target).branch().done();
        return b.id(OP_B).imm(target).branch().done();
    }
    if ((op1 & 5) == 4) return undefined(pc, 4); // BLX immediate: Arm state
    if (op1 == 0 || op1 == 2) {
        if ((op & 0x38) != 0x38) { // B<c>.W
            const int32_t offset =
                signExtend((s << 20) | (j2 << 19) | (j1 << 18) | (bits(hw1, 5, 0) << 12) | (bits(hw2, 10, 0) << 1), 21);
            return b.id(OP_BCOND).imm(pc + 4 + static_cast<uint32_t>(offset)).imm2(bits(hw1, 9, 6)).branch().done();
        }
        if (op1 == 2) {
            if (op == 0x7F) return b.id(OP_UDF).branch().done(); // UDF.W
            return undefined(pc, 4);
        }
        switch (op) {
        case 0x38:
        case 0x39: // MSR
            return b.id(OP_MSR).regs(0, bits(hw1, 3, 0)).imm(bits(hw2, 7, 0)).imm2(bits(hw2, 11, 10)).branch().done();
        case 0x3A: { // hints
            if (bits(hw2, 10, 8)) return undefined(pc, 4);
            switch (bits(hw2, 7, 0)) {
            case 2: return b.id(OP_WFE).branch().done();
            case 3: return b.id(OP_WFI).branch().done();
            case 4: return b.id(OP_SEV).done();
            default: return b.id(OP_NOP).done();
            }
        }
        case 0x3B: // CLREX, DSB, DMB, ISB
            switch (bits(hw2, 7, 4)) {
            case 2: return b.id(OP_CLREX).done();
            case 4:
            case 5: return b.id(OP_NOP).done();
            case 6: return b.id(OP_ISB).branch().done();
            default: return undefined(pc, 4);
            }
        case 0x3E:
        case 0x3F: // MRS
            return b.id(OP_MRS).regs(bits(hw2, 11, 8)).imm(bits(hw2, 7, 0)).done();
        default: return undefined(pc, 4);
        }
    }
    return undefined(pc, 4);
}

Decoded loadStoreSingle(uint32_t pc, uint32_t hw1, uint32_t hw2)
{
    const unsigned size = bits(hw1, 6, 5);
    const bool load = bit(hw1, 4), sign = bit(hw1, 8);
    const unsigned rn = bits(hw1, 3, 0), rt = bits(hw2, 15, 12);
    if (size == 3 || (!load && sign)) return undefined(pc, 4);
    if (load && rt == 15 && size != 2) { // PLD, PLI and the hint space
        return Builder(pc, 4).id(OP_NOP).done();
    }
    if (rn == 15) { // literal
        if (!load) return undefined(pc, 4);
        const uint32_t offset = bits(hw2, 11, 0);
        const uint32_t base = (pc + 4) & ~3u;
        const uint32_t address = bit(hw1, 7) ? base + offset : base - offset;
        if (rt == 15) return loadStore(pc, 4, rt, 15, size, true, sign, bit(hw1, 7), true, false, false, -1, 0, offset);
        if (size == 2 && !sign) return Builder(pc, 4).id(OP_LDR_LIT).regs(rt).imm(address).done();
        return loadStore(pc, 4, rt, 15, size, true, sign, bit(hw1, 7), true, false, false, -1, 0, offset);
    }
    if (bit(hw1, 7)) // imm12
        return loadStore(pc, 4, rt, rn, size, load, sign, true, true, false, false, -1, 0, bits(hw2, 11, 0));
    if (bit(hw2, 11)) {
        const bool p = bit(hw2, 10), u = bit(hw2, 9), w = bit(hw2, 8);
        const uint32_t imm8 = bits(hw2, 7, 0);
        if (p && u && !w) // LDRT and kin
            return loadStore(pc, 4, rt, rn, size, load, sign, true, true, false, true, -1, 0, imm8);
        if (!p && !w) return undefined(pc, 4);
        return loadStore(pc, 4, rt, rn, size, load, sign, u, p, w, false, -1, 0, imm8);
    }
    if (bits(hw2, 11, 6) == 0)
        return loadStore(pc, 4, rt, rn, size, load, sign, true, true, false, false, bits(hw2, 3, 0), bits(hw2, 5, 4), 0);
    return undefined(pc, 4);
}

Decoded dataProcessingRegister(uint32_t pc, uint32_t hw1, uint32_t hw2)
{
    Builder b(pc, 4);
    const unsigned op1 = bits(hw1, 7, 4), op2 = bits(hw2, 7, 4);
    const unsigned rn = bits(hw1, 3, 0), rd = bits(hw2, 11, 8), rm = bits(hw2, 3, 0);
    if (bits(hw2, 15, 12) != 0xF) return undefined(pc, 4);
    if ((op1 & 8) == 0 && op2 == 0) { // LSL, LSR, ASR, ROR (register)
        return b.id(OP_SHIFT_REG).regs(rd, rn, rm).imm2(bits(hw1, 6, 5) | (bit(hw1, 4) ? ALU_S : 0)).done();
    }
    if ((op1 & 8) == 0 && (op2 & 8)) { // extend and add
        static const int kinds[] = {1, 3, 4, 5, 0, 2, -1, -1}; // SXTAH UXTAH SXTAB16 UXTAB16 SXTAB UXTAB
        const int kind = kinds[bits(hw1, 6, 4)];
        if (kind < 0) return undefined(pc, 4);
        return b.id(OP_EXTEND).regs(rd, rn == 15 ? 255 : rn, rm).imm(bits(hw2, 5, 4) * 8).imm2(kind).done();
    }
    if ((op1 & 8) && (op2 & 0xC) == 0) { // parallel addition and subtraction, signed
        return b.id(OP_PARALLEL).regs(rd, rn, rm).imm2(bits(hw1, 6, 4) | (bits(hw2, 5, 4) << 4)).done();
    }
    if ((op1 & 8) && (op2 & 0xC) == 4) { // unsigned
        return b.id(OP_PARALLEL).regs(rd, rn, rm).imm2(bits(hw1, 6, 4) | ((4 + bits(hw2, 5, 4)) << 4)).done();
    }
    if ((op1 & 0xC) == 8 && (op2 & 0xC) == 8) { // miscellaneous
        const unsigned kind = (bits(hw1, 5, 4) << 2) | bits(hw2, 5, 4);
        switch (kind) {
        case 0: case 1: case 2: case 3: // QADD QDADD QSUB QDSUB
            return b.id(OP_MISC).regs(rd, rn, rm).imm2(kind).done();
        case 4: return b.id(OP_REV).regs(rd, 0, rm).imm2(0).done();
        case 5: return b.id(OP_REV).regs(rd, 0, rm).imm2(1).done();
        case 6: return b.id(OP_REV).regs(rd, 0, rm).imm2(3).done();
        case 7: return b.id(OP_REV).regs(rd, 0, rm).imm2(2).done();
        case 8: return b.id(OP_MISC).regs(rd, rn, rm).imm2(4).done(); // SEL
        case 12: return b.id(OP_CLZ).regs(rd, 0, rm).done();
        default: return undefined(pc, 4);
        }
    }
    return undefined(pc, 4);
}

// DSPMUL sub-operations.
enum DspMul : uint32_t {
    DSP_SMLA_XY, DSP_SMUL_XY, DSP_SMLAD, DSP_SMUAD, DSP_SMLAW, DSP_SMULW, DSP_SMLSD, DSP_SMUSD,
    DSP_SMMLA, DSP_SMMUL, DSP_SMMLS, DSP_USADA8, DSP_USAD8, DSP_SMLAL_XY, DSP_SMLALD, DSP_SMLSLD,
};

Decoded multiply(uint32_t pc, uint32_t hw1, uint32_t hw2)
{
    Builder b(pc, 4);
    const unsigned op1 = bits(hw1, 6, 4), op2 = bits(hw2, 5, 4);
    const unsigned rn = bits(hw1, 3, 0), ra = bits(hw2, 15, 12), rd = bits(hw2, 11, 8), rm = bits(hw2, 3, 0);
    if (bits(hw2, 7, 6)) return undefined(pc, 4);
    const uint32_t nm = op2; // N, M or X, R bits
    switch (op1) {
    case 0:
        if (op2 == 0) return ra == 15 ? b.id(OP_MUL).regs(rd, rn, rm).done() : b.id(OP_MLA).regs(rd, rn, rm, ra).done();
        if (op2 == 1) return b.id(OP_MLS).regs(rd, rn, rm, ra).done();
        return undefined(pc, 4);
    case 1: return b.id(OP_DSPMUL).regs(rd, rn, rm, ra).imm2((ra == 15 ? DSP_SMUL_XY : DSP_SMLA_XY) | (nm << 8)).done();
    case 2:
        if (op2 & 2) return undefined(pc, 4);
        return b.id(OP_DSPMUL).regs(rd, rn, rm, ra).imm2((ra == 15 ? DSP_SMUAD : DSP_SMLAD) | (nm << 8)).done();
    case 3:
        if (op2 & 2) return undefined(pc, 4);
        return b.id(OP_DSPMUL).regs(rd, rn, rm, ra).imm2((ra == 15 ? DSP_SMULW : DSP_SMLAW) | (nm << 8)).done();
    case 4:
        if (op2 & 2) return undefined(pc, 4);
        return b.id(OP_DSPMUL).regs(rd, rn, rm, ra).imm2((ra == 15 ? DSP_SMUSD : DSP_SMLSD) | (nm << 8)).done();
    case 5:
        if (op2 & 2) return undefined(pc, 4);
        return b.id(OP_DSPMUL).regs(rd, rn, rm, ra).imm2((ra == 15 ? DSP_SMMUL : DSP_SMMLA) | (nm << 8)).done();
    case 6:
        if (op2 & 2) return undefined(pc, 4);
        return b.id(OP_DSPMUL).regs(rd, rn, rm, ra).imm2(DSP_SMMLS | (nm << 8)).done();
    default:
        if (op2) return undefined(pc, 4);
        return b.id(OP_DSPMUL).regs(rd, rn, rm, ra).imm2(ra == 15 ? DSP_USAD8 : DSP_USADA8).done();
    }
}

Decoded longMultiply(uint32_t pc, uint32_t hw1, uint32_t hw2)
{
    Builder b(pc, 4);
    const unsigned op1 = bits(hw1, 6, 4), op2 = bits(hw2, 7, 4);
    const unsigned rn = bits(hw1, 3, 0), lo = bits(hw2, 15, 12), hi = bits(hw2, 11, 8), rm = bits(hw2, 3, 0);
    switch (op1) {
    case 0: return op2 == 0 ? b.id(OP_SMULL).regs(lo, rn, rm, hi).done() : undefined(pc, 4);
    case 1: return op2 == 0xF ? b.id(OP_SDIV).regs(hi, rn, rm).done() : undefined(pc, 4);
    case 2: return op2 == 0 ? b.id(OP_UMULL).regs(lo, rn, rm, hi).done() : undefined(pc, 4);
    case 3: return op2 == 0xF ? b.id(OP_UDIV).regs(hi, rn, rm).done() : undefined(pc, 4);
    case 4:
        if (op2 == 0) return b.id(OP_SMLAL).regs(lo, rn, rm, hi).done();
        if ((op2 & 0xC) == 8) return b.id(OP_DSPMUL).regs(lo, rn, rm, hi).imm2(DSP_SMLAL_XY | ((op2 & 3) << 8)).done();
        if ((op2 & 0xE) == 0xC) return b.id(OP_DSPMUL).regs(lo, rn, rm, hi).imm2(DSP_SMLALD | ((op2 & 1) << 8)).done();
        return undefined(pc, 4);
    case 5:
        if ((op2 & 0xE) == 0xC) return b.id(OP_DSPMUL).regs(lo, rn, rm, hi).imm2(DSP_SMLSLD | ((op2 & 1) << 8)).done();
        return undefined(pc, 4);
    case 6:
        if (op2 == 0) return b.id(OP_UMLAL).regs(lo, rn, rm, hi).done();
        if (op2 == 6) return b.id(OP_UMAAL).regs(lo, rn, rm, hi).done();
        return undefined(pc, 4);
    default: return undefined(pc, 4);
    }
}

Decoded decode32(uint32_t pc, uint16_t hw1, uint16_t hw2)
{
    const unsigned op1 = bits(hw1, 12, 11), op2 = bits(hw1, 10, 4);
    if (op1 == 1) {
        if ((op2 & 0x64) == 0x00) return loadStoreMultiple(pc, hw1, hw2);
        if ((op2 & 0x64) == 0x04) return dualExclusiveTable(pc, hw1, hw2);
        if ((op2 & 0x60) == 0x20) return dataProcessingShifted(pc, hw1, hw2);
        return decodeFp(pc, hw1, hw2);
    }
    if (op1 == 2) {
        if (bit(hw2, 15)) return branchesAndControl(pc, hw1, hw2);
        if (op2 & 0x20) return plainImmediate(pc, hw1, hw2);
        return modifiedImmediate(pc, hw1, hw2);
    }
    if ((op2 & 0x71) == 0x00 || (op2 & 0x67) == 0x01 || (op2 & 0x67) == 0x03 || (op2 & 0x67) == 0x05)
        return loadStoreSingle(pc, hw1, hw2);
    if ((op2 & 0x70) == 0x20) return dataProcessingRegister(pc, hw1, hw2);
    if ((op2 & 0x78) == 0x30) return multiply(pc, hw1, hw2);
    if ((op2 & 0x78) == 0x38) return longMultiply(pc, hw1, hw2);
    if (op2 & 0x40) return decodeFp(pc, hw1, hw2);
    return undefined(pc, 4);
}

} // namespace

bool writesSp(const Op& op)
{
    switch (op.id) {
    case OP_MOV_REG: case OP_ADD_IMM: case OP_SUB_IMM: case OP_ADD_REG: case OP_SUB_REG:
    case OP_ADDS_IMM: case OP_SUBS_IMM: case OP_ADDS_REG: case OP_SUBS_REG: case OP_ALU:
        return op.rd == 13;
    case OP_LDST: return op.rn == 13 && (op.imm2 & (1u << 6)) != 0;
    case OP_LDR_POST: case OP_LDRB_POST: case OP_LDRH_POST: case OP_STR_POST: case OP_STRB_POST: case OP_STRH_POST:
    case OP_LDR_PREW: case OP_LDRB_PREW: case OP_LDRH_PREW: case OP_STR_PREW: case OP_STRB_PREW: case OP_STRH_PREW:
        return op.rn == 13;
    case OP_LDRD: return op.rn == 13 && (op.imm2 & 2) != 0;
    case OP_VLDR_POST: case OP_VSTR_POST: return op.rn == 13;
    default: return false;
    }
}

uint32_t expandImmediate(uint32_t imm12, bool& carryValid, bool& carry)
{
    const uint32_t imm8 = imm12 & 0xFF;
    carryValid = false;
    if ((imm12 >> 10) == 0) {
        switch ((imm12 >> 8) & 3) {
        case 0: return imm8;
        case 1: return imm8 | (imm8 << 16);
        case 2: return (imm8 << 8) | (imm8 << 24);
        default: return imm8 | (imm8 << 8) | (imm8 << 16) | (imm8 << 24);
        }
    }
    const uint32_t unrotated = 0x80 | (imm12 & 0x7F);
    const unsigned rotation = imm12 >> 7;
    const uint32_t value = (unrotated >> rotation) | (unrotated << (32 - rotation));
    carryValid = true;
    carry = value >> 31;
    return value;
}

Decoded decode(uint32_t pc, uint16_t hw1, uint16_t hw2, bool inIt)
{
    if (isWide(hw1)) return decode32(pc, hw1, hw2);
    return decode16(pc, hw1, inIt);
}

} // namespace pelkor::isa

// Data processing that takes more than an instruction or two of the host's:
// the generic ALU forms, shifts by a register, the flag-setting additions
// and subtractions, and division.
#include "zorvpelkor/isa/BlockWriter.h"

#include "zorvpelkor/isa/Decode.h"

namespace pelkor::isa {

namespace {

void aluGeneric(Impl* engine, const Op* op) { engine->aluGeneric(*op); }

// A division by zero: true, with the fault, when CCR.DIV_0_TRP traps it;
// otherwise the quotient is 0.
bool divideByZero(Impl* engine)
{
    if (!(engine->ccr[engine->secure] & 0x10)) return false;
    engine->fault = MemoryFault{UsageFault, DIVBYZERO, 0, false};
    return true;
}

} // namespace

void BlockWriter::shiftByRegister(const Op& op)
{
    const unsigned kind = op.imm2 & 3;
    const bool flags = op.imm2 & ALU_S;
    Label unshifted;
    mov(ecx, reg(op.rm));
    movzx(ecx, cl);
    mov(eax, reg(op.rn));
    if (flags) {
        test(ecx, ecx);
        jz(unshifted, T_NEAR);
    }
    if (kind == SHIFT_ASR) movsxd(rax, eax);
    if (kind != SHIFT_ROR) {
        mov(edx, kind == SHIFT_ASR ? 32 : 33);
        cmp(ecx, edx);
        cmova(ecx, edx);
    }
    switch (kind) {
    case SHIFT_LSL:
        shl(rax, cl);
        if (flags) {
            mov(rdx, rax);
            shr(rdx, 32);
            and_(edx, 1);
        }
        break;
    case SHIFT_LSR: case SHIFT_ASR:
        // By one less first, so that the carry is bit 0.
        if (flags) {
            dec(ecx);
            kind == SHIFT_LSR ? shr(rax, cl) : sar(rax, cl);
            mov(edx, eax);
            and_(edx, 1);
            kind == SHIFT_LSR ? shr(rax, 1) : sar(rax, 1);
        } else {
            kind == SHIFT_LSR ? shr(rax, cl) : sar(rax, cl);
        }
        break;
    default:
        ror(eax, cl);
        if (flags) {
            mov(edx, eax);
            shr(edx, 31);
        }
        break;
    }
    if (flags) {
        setCarryFrom(edx);
        L(unshifted);
        setFlagsFrom(eax);
    }
    set(op.rd, eax);
}

void BlockWriter::divide(const Op& op)
{
    Label& byZero = label();
    Label& byMinusOne = label();
    Label done;
    mov(ecx, reg(op.rm));
    mov(eax, reg(op.rn));
    test(ecx, ecx);
    jz(byZero, T_NEAR);
    if (op.id == OP_UDIV) {
        xor_(edx, edx);
        div(ecx);
    } else {
        cmp(ecx, -1);
        je(byMinusOne, T_NEAR);
        cdq();
        idiv(ecx);
    }
    L(done);
    outOfLine([this, &op, &byZero, &byMinusOne, done]() mutable {
        L(byZero);
        mov(rdi, rbx);
        callOutOfLine(reinterpret_cast<const void*>(&divideByZero));
        test(al, al);
        jnz(exitFor(op, TranslatedExit::Fault), T_NEAR);
        xor_(eax, eax);
        jmp(done, T_NEAR);
        if (op.id == OP_UDIV) return;
        L(byMinusOne);
        neg(eax);
        jmp(done, T_NEAR);
    });
    set(op.rd, eax);
}

bool BlockWriter::inlineAlu(const Op& op)
{
    const uint32_t form = op.imm2, kind = form & 31;
    const bool flags = form & ALU_S, immediate = form & ALU_IMMEDIATE;
    bool logical = false, withCarry = false;
    switch (kind) {
    case ALU_AND: case ALU_BIC: case ALU_ORR: case ALU_ORN: case ALU_EOR: case ALU_MOV: case ALU_MVN:
    case ALU_TST: case ALU_TEQ:
        logical = true;
        break;
    case ALU_ADD: case ALU_SUB: case ALU_RSB: case ALU_CMP: case ALU_CMN: break;
    case ALU_ADC: case ALU_SBC:
        if (flags) return false;
        withCarry = true;
        break;
    default: return false;
    }
    const unsigned type = (form >> ALU_SHIFT_TYPE) & 7, n = op.imm;
    if (!immediate && type == SHIFT_RRX) return false;
    // A logical operation that sets the flags takes C from the shifter
    // when it shifts, from the constant when the constant says so, and
    // leaves it otherwise.
    const bool shifterCarry = flags && logical && !immediate && n != 0;
    unsigned carryBit = 0;
    if (shifterCarry) {
        switch (type) {
        case SHIFT_LSL: carryBit = 32 - n; break;
        case SHIFT_ROR:
            if (n >= 32) return false;
            [[fallthrough]];
        default: carryBit = n - 1; break;
        }
        if (n > 32) return false;
    }
    if (withCarry) {
        conditionToAl(2);
        movzx(edx, al);
    }
    // ecx: the second operand; edx: the carry in or the shifter's carry out.
    if (immediate) {
        mov(ecx, op.imm);
    } else {
        mov(ecx, reg(op.rm));
        if (shifterCarry) {
            mov(edx, ecx);
            if (carryBit) shr(edx, static_cast<uint8_t>(carryBit));
            and_(edx, 1);
        }
        switch (type) {
        case SHIFT_LSL:
            if (n >= 32) xor_(ecx, ecx);
            else if (n) shl(ecx, static_cast<uint8_t>(n));
            break;
        case SHIFT_LSR:
            if (n >= 32) xor_(ecx, ecx);
            else if (n) shr(ecx, static_cast<uint8_t>(n));
            break;
        case SHIFT_ASR:
            if (n) sar(ecx, static_cast<uint8_t>(n >= 32 ? 31 : n));
            break;
        default:
            if (n & 31) ror(ecx, static_cast<uint8_t>(n & 31));
            break;
        }
    }
    // The comparisons and tests compute in eax; the others in rd's place.
    const bool writes = kind != ALU_TST && kind != ALU_TEQ && kind != ALU_CMP && kind != ALU_CMN;
    Xbyak::Reg32 d = eax;
    if (kind == ALU_MOV || kind == ALU_MVN) {
        if (kind == ALU_MVN) not_(ecx);
        d = ecx;
    } else if (writes) {
        d = into(op.rd, op.rn);
    } else {
        mov(eax, reg(op.rn));
    }
    switch (kind) {
    case ALU_AND: case ALU_TST: and_(d, ecx); break;
    case ALU_BIC: not_(ecx), and_(d, ecx); break;
    case ALU_ORR: or_(d, ecx); break;
    case ALU_ORN: not_(ecx), or_(d, ecx); break;
    case ALU_EOR: case ALU_TEQ: xor_(d, ecx); break;
    case ALU_MOV: case ALU_MVN: break;
    case ALU_ADD: case ALU_CMN:
        if (flags) setOperands(d, ecx, Impl::kAdd);
        add(d, ecx);
        break;
    case ALU_SUB: case ALU_CMP:
        if (flags) setOperands(d, ecx, Impl::kSub);
        sub(d, ecx);
        break;
    case ALU_RSB:
        if (flags) setOperands(ecx, d, Impl::kSub);
        sub(ecx, d), mov(d, ecx);
        break;
    case ALU_ADC: add(d, ecx), add(d, edx); break;
    default: not_(ecx), add(d, ecx), add(d, edx); break; // SBC
    }
    if (flags) setFlagsFrom(d);
    // Before the carry, which takes ecx.
    if (d.getIdx() == ecx.getIdx()) set(op.rd, d);
    else if (writes) written(op.rd, d);
    if (shifterCarry) {
        setCarryFrom(edx);
    } else if (flags && logical && immediate && (form & ALU_IMM_CARRY)) {
        mov(edx, (form & ALU_IMM_CARRY_SET) ? 1 : 0);
        setCarryFrom(edx);
    }
    return true;
}

void BlockWriter::arithmetic(const Op& op, bool isAdd, bool writes)
{
    setOperands(ecx, edx, isAdd ? Impl::kAdd : Impl::kSub);
    mov(eax, ecx);
    if (isAdd) add(eax, edx);
    else sub(eax, edx);
    setFlagsFrom(eax);
    if (writes) set(op.rd, eax);
}

void BlockWriter::moveImmediate(const Op& op) { set(op.rd, op.imm); }

void BlockWriter::moveImmediateSettingFlags(const Op& op)
{
    mov(eax, op.imm);
    setFlagsFrom(eax);
    set(op.rd, eax);
}

void BlockWriter::moveRegister(const Op& op) { set(op.rd, reg(op.rm)); }

void BlockWriter::moveRegisterSettingFlags(const Op& op)
{
    const Xbyak::Reg32 d = into(op.rd, op.rm);
    setFlagsFrom(d);
    written(op.rd, d);
}

void BlockWriter::moveTop(const Op& op)
{
    mov(eax, reg(op.rd));
    and_(eax, 0xFFFF);
    or_(eax, op.imm << 16);
    set(op.rd, eax);
}

void BlockWriter::withImmediate(const Op& op)
{
    const Xbyak::Reg32 d = into(op.rd, op.rn);
    switch (op.id) {
    case OP_ADD_IMM: add(d, op.imm); break;
    case OP_SUB_IMM: sub(d, op.imm); break;
    case OP_AND_IMM: and_(d, op.imm); break;
    case OP_ORR_IMM: or_(d, op.imm); break;
    default: xor_(d, op.imm); break;
    }
    written(op.rd, d);
}

void BlockWriter::addOrSubtractImmediate(const Op& op)
{
    const bool isAdd = op.id == OP_ADDS_IMM || op.id == OP_CMN_IMM;
    const bool writes = op.id == OP_ADDS_IMM || op.id == OP_SUBS_IMM;
    const Xbyak::Reg32 d = writes ? into(op.rd, op.rn) : eax;
    if (!writes) mov(eax, reg(op.rn));
    setOperands(d, op.imm, isAdd ? Impl::kAdd : Impl::kSub);
    if (isAdd) add(d, op.imm);
    else sub(d, op.imm);
    setFlagsFrom(d);
    if (writes) written(op.rd, d);
}

void BlockWriter::addOrSubtractRegisters(const Op& op)
{
    mov(ecx, reg(op.rn));
    mov(edx, reg(op.rm));
    arithmetic(op, op.id == OP_ADDS_REG || op.id == OP_CMN_REG, op.id == OP_ADDS_REG || op.id == OP_SUBS_REG);
}

void BlockWriter::reverseSubtract(const Op& op)
{
    mov(ecx, op.imm);
    mov(edx, reg(op.rn));
    arithmetic(op, false, true);
}

void BlockWriter::withRegister(const Op& op)
{
    const bool writes = op.id != OP_TST_REG;
    const Xbyak::Reg32 d = writes ? into(op.rd, op.rn, op.rm) : eax;
    if (!writes) mov(eax, reg(op.rn));
    const Xbyak::Reg32 m = reg(op.rm);
    bool flags = false;
    switch (op.id) {
    case OP_ADD_REG: add(d, m); break;
    case OP_SUB_REG: sub(d, m); break;
    case OP_ANDS_REG: case OP_TST_REG: flags = true; [[fallthrough]];
    case OP_AND_REG: and_(d, m); break;
    case OP_ORRS_REG: flags = true; [[fallthrough]];
    case OP_ORR_REG: or_(d, m); break;
    case OP_EORS_REG: flags = true; [[fallthrough]];
    case OP_EOR_REG: xor_(d, m); break;
    case OP_BICS_REG: flags = true; [[fallthrough]];
    default: mov(ecx, m), not_(ecx), and_(d, ecx); break;
    }
    if (flags) setFlagsFrom(d);
    if (writes) written(op.rd, d);
}

void BlockWriter::moveNotSettingFlags(const Op& op)
{
    mov(eax, reg(op.rm));
    not_(eax);
    setFlagsFrom(eax);
    set(op.rd, eax);
}

void BlockWriter::shiftByImmediate(const Op& op)
{
    const bool left = op.id == OP_LSL_IMM || op.id == OP_LSLS_IMM;
    const bool logical = op.id == OP_LSR_IMM || op.id == OP_LSRS_IMM;
    const bool flags = op.id == OP_LSLS_IMM || op.id == OP_LSRS_IMM || op.id == OP_ASRS_IMM;
    if (flags) {
        // The carry is the last bit shifted out (the forms with flags shift by 1 to 32).
        mov(edx, reg(op.rm));
        shr(edx, static_cast<uint8_t>(left ? 32 - op.imm : op.imm - 1));
        and_(edx, 1);
        setCarryFrom(edx);
    }
    const Xbyak::Reg32 d = into(op.rd, op.rm);
    if (left) {
        if (op.imm) shl(d, static_cast<uint8_t>(op.imm));
    } else if (logical) {
        if (op.imm == 32) xor_(d, d);
        else if (op.imm) shr(d, static_cast<uint8_t>(op.imm));
    } else if (op.imm) {
        sar(d, static_cast<uint8_t>(op.imm == 32 ? 31 : op.imm));
    }
    if (flags) setFlagsFrom(d);
    written(op.rd, d);
}

void BlockWriter::alu(const Op& op)
{
    if (inlineAlu(op)) return;
    mov(rdi, rbx);
    mov(rsi, reinterpret_cast<uint64_t>(&op));
    callHelper(reinterpret_cast<const void*>(&aluGeneric));
}

void BlockWriter::multiply(const Op& op)
{
    if (op.id == OP_MLA && pinned(op.rd) && op.rd == op.ra) { // an accumulation in place
        mov(eax, reg(op.rn));
        imul(eax, reg(op.rm));
        add(holder(held_[op.rd]), eax);
        written(op.rd, holder(held_[op.rd]));
        return;
    }
    mov(eax, reg(op.rn));
    imul(eax, reg(op.rm));
    if (op.id == OP_MLA) {
        add(eax, reg(op.ra));
    } else if (op.id == OP_MLS) {
        mov(ecx, reg(op.ra));
        sub(ecx, eax);
        mov(eax, ecx);
    }
    if (op.id == OP_MULS) setFlagsFrom(eax);
    set(op.rd, eax);
}

void BlockWriter::multiplyLong(const Op& op)
{
    mov(eax, reg(op.rn));
    if (op.id == OP_UMULL) mul(reg(op.rm));
    else imul(reg(op.rm));
    set(op.rd, eax);
    set(op.ra, edx);
}

void BlockWriter::multiplyAccumulateLong(const Op& op)
{
    mov(eax, reg(op.rn));
    if (op.id == OP_SMLAL) imul(reg(op.rm));
    else mul(reg(op.rm));
    add(eax, reg(op.rd));
    if (op.id == OP_UMAAL) {
        adc(edx, 0);
        add(eax, reg(op.ra));
        adc(edx, 0);
    } else {
        adc(edx, reg(op.ra));
    }
    set(op.rd, eax);
    set(op.ra, edx);
}

void BlockWriter::countLeadingZeros(const Op& op)
{
    Label done;
    mov(ecx, reg(op.rm));
    mov(eax, 32);
    test(ecx, ecx);
    jz(done, T_NEAR);
    bsr(eax, ecx);
    xor_(eax, 31);
    L(done);
    set(op.rd, eax);
}

void BlockWriter::extractBits(const Op& op)
{
    const Xbyak::Reg32 d = into(op.rd, op.rn);
    if (op.imm) shr(d, static_cast<uint8_t>(op.imm));
    if (op.imm2 < 32) and_(d, (1u << op.imm2) - 1);
    written(op.rd, d);
}

void BlockWriter::extractSignedBits(const Op& op)
{
    if (op.imm + op.imm2 > 32) {
        set(op.rd, 0);
        return;
    }
    const Xbyak::Reg32 d = into(op.rd, op.rn);
    if (32 - op.imm - op.imm2) shl(d, static_cast<uint8_t>(32 - op.imm - op.imm2));
    if (32 - op.imm2) sar(d, static_cast<uint8_t>(32 - op.imm2));
    written(op.rd, d);
}

void BlockWriter::insertBits(const Op& op)
{
    const unsigned lsb = op.imm, msb = op.imm2;
    if (msb < lsb) return; // unpredictable: left as it is
    const uint32_t mask = (msb - lsb == 31 ? 0xFFFFFFFFu : (1u << (msb - lsb + 1)) - 1) << lsb;
    if (op.rn != 15) {
        mov(ecx, reg(op.rn));
        if (lsb) shl(ecx, static_cast<uint8_t>(lsb));
        and_(ecx, mask);
    }
    const Xbyak::Reg32 d = into(op.rd, op.rd);
    and_(d, ~mask);
    if (op.rn != 15) or_(d, ecx);
    written(op.rd, d);
}

void BlockWriter::extend(const Op& op)
{
    mov(ecx, reg(op.rm));
    if (op.imm) ror(ecx, static_cast<uint8_t>(op.imm));
    switch (op.imm2) {
    case 0: movsx(eax, cl); break;
    case 1: movsx(eax, cx); break;
    case 2: movzx(eax, cl); break;
    default: movzx(eax, cx); break;
    }
    if (op.rn != 255) add(eax, reg(op.rn));
    set(op.rd, eax);
}

void BlockWriter::reverseBytes(const Op& op)
{
    mov(eax, reg(op.rm));
    switch (op.imm2) {
    case 0: bswap(eax); break;
    case 1: // REV16: the bytes of each halfword
        mov(ecx, eax);
        shl(eax, 8);
        shr(ecx, 8);
        and_(eax, 0xFF00FF00u);
        and_(ecx, 0x00FF00FFu);
        or_(eax, ecx);
        break;
    default: // REVSH
        rol(ax, 8);
        movsx(eax, ax);
        break;
    }
    set(op.rd, eax);
}

} // namespace pelkor::isa

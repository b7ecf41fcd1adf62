// Data processing that takes more than an instruction or two of the host's:
// the generic ALU forms, shifts by a register, the flag-setting additions
// and subtractions, and division.
#include "zorvpelkor/isa/BlockWriter.h"

#include "zorvpelkor/isa/Decode.h"

namespace pelkor::isa {

namespace {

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
    Xbyak::Label unshifted;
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
    Xbyak::Label& byZero = label();
    Xbyak::Label& byMinusOne = label();
    Xbyak::Label done;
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

} // namespace pelkor::isa

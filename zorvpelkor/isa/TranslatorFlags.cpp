// The lazy flags: N and Z from a result, C and V from the operands of the
// last addition or subtraction until set explicitly, and the conditions
// that read them.
#include "zorvpelkor/isa/BlockWriter.h"

namespace pelkor::isa {

void BlockWriter::setFlagsFrom(const Xbyak::Reg32& result)
{
    mov(u32(engine_.nf), result);
    mov(u32(engine_.zf), result);
}

void BlockWriter::setOperands(const Xbyak::Reg32& a, const Xbyak::Reg32& b, uint8_t kind)
{
    mov(u32(engine_.fa), a);
    mov(u32(engine_.fb), b);
    mov(byte[rbx + field(&engine_.flagKind)], kind);
}

void BlockWriter::setOperands(const Xbyak::Reg32& a, uint32_t b, uint8_t kind)
{
    mov(u32(engine_.fa), a);
    mov(u32(engine_.fb), b);
    mov(byte[rbx + field(&engine_.flagKind)], kind);
}

void BlockWriter::conditionToAl(uint32_t cond)
{
    switch (cond) {
    case 0: case 1: // Z: zf is 0
        cmp(u32(engine_.zf), 0);
        if (cond == 0) sete(al);
        else setne(al);
        return;
    case 2: case 3: // C
        carryToAl();
        if (cond == 3) xor_(al, 1);
        return;
    case 4: case 5: // N: bit 31 of nf
        mov(eax, u32(engine_.nf));
        if (cond == 5) not_(eax);
        shr(eax, 31);
        return;
    case 6: case 7: // V
        overflowToDl();
        mov(al, dl);
        if (cond == 7) xor_(al, 1);
        return;
    case 8: case 9: // HI: C set and Z clear
        carryToAl();
        cmp(u32(engine_.zf), 0);
        setne(dl);
        and_(al, dl);
        if (cond == 9) xor_(al, 1);
        return;
    case 10: case 11: case 12: case 13: // LT: N differs from V; GT: Z clear and N equals V
        overflowToDl();
        mov(eax, u32(engine_.nf));
        shr(eax, 31);
        xor_(al, dl);
        if (cond >= 12) {
            xor_(al, 1);
            cmp(u32(engine_.zf), 0);
            setne(dl);
            and_(al, dl);
        }
        if (cond == 10 || cond == 13) xor_(al, 1);
        return;
    default:
        mov(eax, 1);
        return;
    }
}

void BlockWriter::lazyFlag(bool overflow)
{
    const Xbyak::Reg8 into = overflow ? dl : al;
    Label notAdd, explicitFlag, done;
    cmp(byte[rbx + field(&engine_.flagKind)], Impl::kAdd);
    jne(notAdd, T_NEAR);
    mov(eax, u32(engine_.fa));
    add(eax, u32(engine_.fb));
    overflow ? seto(into) : setc(into);
    jmp(done, T_NEAR);
    L(notAdd);
    cmp(byte[rbx + field(&engine_.flagKind)], Impl::kSub);
    jne(explicitFlag, T_NEAR);
    mov(eax, u32(engine_.fa));
    cmp(eax, u32(engine_.fb));
    overflow ? seto(into) : setae(into);
    jmp(done, T_NEAR);
    L(explicitFlag);
    cmp(u32(overflow ? engine_.vf : engine_.cf), 0);
    setne(into);
    L(done);
}

void BlockWriter::setCarryFrom(const Xbyak::Reg32& carry)
{
    Label explicitFlags, subtraction, overflow;
    cmp(byte[rbx + field(&engine_.flagKind)], Impl::kExplicit);
    je(explicitFlags, T_NEAR);
    mov(ecx, u32(engine_.fa));
    cmp(byte[rbx + field(&engine_.flagKind)], Impl::kAdd);
    jne(subtraction, T_NEAR);
    add(ecx, u32(engine_.fb));
    jmp(overflow, T_NEAR);
    L(subtraction);
    sub(ecx, u32(engine_.fb));
    L(overflow);
    seto(cl);
    movzx(ecx, cl);
    mov(u32(engine_.vf), ecx);
    mov(byte[rbx + field(&engine_.flagKind)], Impl::kExplicit);
    L(explicitFlags);
    mov(u32(engine_.cf), carry);
}

} // namespace pelkor::isa

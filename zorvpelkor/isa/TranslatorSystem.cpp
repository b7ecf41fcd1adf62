// The special registers that kernels' critical sections write and read:
// PRIMASK, BASEPRI and FAULTMASK of the current security state.
#include "zorvpelkor/isa/BlockWriter.h"

namespace pelkor::isa {

namespace {

void masksChanged(Impl* engine) { engine->masksChanged(); }

} // namespace

void BlockWriter::currentBank()
{
    static_assert(sizeof(Bank) == 32, "the bank is found by a shift");
    movzx(ecx, byte[rbx + field(&engine_.secure)]);
    shl(ecx, 5);
}

const uint32_t& BlockWriter::maskOf(unsigned sysm) const
{
    const Bank& first = engine_.bank[0];
    return sysm == 16 ? first.primask : sysm == 19 ? first.faultmask : first.basepri;
}

void BlockWriter::readMask(const Op& op)
{
    currentBank();
    mov(eax, bankWord(maskOf(op.imm)));
    set(op.rd, eax);
}

void BlockWriter::writeMask(const Op& op)
{
    const bool cps = op.id == OP_CPS;
    Xbyak::Label privileged, done;
    if (!cps) mov(eax, reg(op.rn));
    currentBank();
    cmp(u32(engine_.ipsr), 0);
    jne(privileged, T_NEAR);
    test(bankWord(engine_.bank[0].control), 1);
    jnz(done, T_NEAR);
    L(privileged);
    if (cps) mov(eax, op.imm2 ? 1 : 0);
    else and_(eax, op.imm == 17 ? engine_.priorityMask : 1u);
    mov(bankWord(maskOf(cps ? 16 : op.imm)), eax);
    Xbyak::Label ask;
    cmp(byte[rbx + field(&engine_.pendingStale)], 0);
    jne(ask, T_NEAR);
    cmp(dword[rbx + field(&engine_.pendingCache.exception)], 0);
    jl(done, T_NEAR);
    L(ask);
    mov(rdi, rbx);
    callOutOfLine(reinterpret_cast<const void*>(&masksChanged));
    L(done);
}

} // namespace pelkor::isa

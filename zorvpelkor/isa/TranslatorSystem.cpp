// The special registers: MRS, MSR and CPS inline for the masks kernels'
// critical sections use (PRIMASK, BASEPRI and FAULTMASK of the current
// security state), through the engine for the others.
#include "zorvpelkor/isa/BlockWriter.h"

namespace pelkor::isa {

namespace {

uint32_t readSpecial(Impl* engine, uint32_t sysm) { return engine->readSpecial(sysm); }

// MRS of PRIMASK, BASEPRI or FAULTMASK, MSR of PRIMASK or BASEPRI and CPS of
// PRIMASK, as kernels' critical sections use them: inline.
bool inlineMask(const Op& op)
{
    const unsigned sysm = op.imm;
    switch (op.id) {
    case OP_MRS: return sysm >= 16 && sysm <= 19;
    case OP_MSR: return sysm == 16 || sysm == 17;
    case OP_CPS: return op.imm == 2;
    default: return false;
    }
}

// MSR and CPS, which end their blocks: the end chains on only when the
// change needs nothing of the outer loop, as the interpreter's does.
void writeSpecial(Impl* engine, const Op* op)
{
    if (op->id == OP_MSR) engine->writeSpecial(op->imm, engine->r[op->rn], op->imm2);
    else engine->changeProcessorState(op->imm2 != 0, op->imm);
}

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
    Label privileged, done;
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
    Label ask;
    cmp(byte[rbx + field(&engine_.pendingStale)], 0);
    jne(ask, T_NEAR);
    cmp(dword[rbx + field(&engine_.pendingCache.exception)], 0);
    jl(done, T_NEAR);
    L(ask);
    mov(rdi, rbx);
    callOutOfLine(reinterpret_cast<const void*>(&masksChanged));
    L(done);
}

void BlockWriter::readSpecialRegister(const Op& op)
{
    if (inlineMask(op)) {
        readMask(op);
        return;
    }
    mov(rdi, rbx);
    mov(esi, op.imm);
    callHelper(reinterpret_cast<const void*>(&readSpecial));
    set(op.rd, eax);
}

void BlockWriter::writeSpecialRegister(const Op& op)
{
    if (inlineMask(op)) {
        writeMask(op);
        return;
    }
    mov(rdi, rbx);
    mov(rsi, reinterpret_cast<uint64_t>(&op));
    callHelper(reinterpret_cast<const void*>(&writeSpecial));
    fpQuickKnown_ = false; // CONTROL.FPCA may have changed
}

} // namespace pelkor::isa

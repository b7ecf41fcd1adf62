// FP operations inline on the host's unit while FP needs no checks
// (fpQuick), otherwise through the engine's exact path.
#include "zorvpelkor/isa/BlockWriter.h"

#include "zorvpelkor/isa/Fp.h"
#include "zorvpelkor/isa/FpQuick.h"

namespace pelkor::isa {

namespace {

// An FP instruction's status for host code: Next, Fault or CodeChanged.
uint32_t fpInstruction(Impl* engine, const Op* op, const TranslatedExit* exit)
{
    atAccess(engine, exit);
    if (!engine->fpInstruction(*op)) return TranslatedExit::Fault;
    return engine->codeChanged ? TranslatedExit::CodeChanged : TranslatedExit::Next;
}

} // namespace

void BlockWriter::fpTransfer(const Op& op, bool isLoad, bool post)
{
    Label exact;
    // Loaded into its host register on every path, the exact one too.
    const Xbyak::Reg32 base = reg(op.rn);
    quickOr(exact);
    mov(esi, base);
    if (!post && op.imm) add(esi, op.imm);
    if (isLoad && fpHeld(op.rd)) {
        load(op, 4, kAligned, false, fpHolder(op.rd));
        stale_.fp |= 1u << op.rd;
    } else if (isLoad) {
        load(op, 4, kAligned);
        setFp(op.rd, eax);
    } else {
        fpBits(op.rd);
        store(op, 4, kAligned);
    }
    if (post) add(esi, op.imm);
    endFpTransfer(op, isLoad, post, base, esi, exact);
}

void BlockWriter::endFpTransfer(const Op& op, bool isLoad, bool writesBack, const Xbyak::Reg32& base,
                   const Xbyak::Reg32& written, Label exact)
{
    Label done;
    if (writesBack) {
        if (pinned(op.rn)) {
            mov(base, written);
            stale_.core |= 1u << op.rn;
        } else {
            mov(guest(op.rn), written);
        }
    }
    if (!isLoad) codeChangedExit(op);
    L(done);
    // Written back in memory only where no holder is pinned to it: read it from there next time.
    if (writesBack && !pinned(op.rn)) forget(op.rn);
    fpQuickKnown_ = isLoad;
    outOfLine([this, &op, writesBack, base, exact, done]() mutable {
        L(exact);
        fpCall(op, true);
        if (writesBack && pinned(op.rn)) mov(base, guest(op.rn));
        jmp(done, T_NEAR);
    });
}

void BlockWriter::fpMultiple(const Op& op)
{
    if (!inlineFpList(op)) return fpCall(op);
    const bool isLoad = op.imm2 & 1, down = op.imm2 & 2, back = op.imm2 & 4;
    const uint32_t bytes = 4 * op.imm;
    Label exact;
    // Loaded into its host register on every path, the exact one too.
    const Xbyak::Reg32 base = reg(op.rn);
    quickOr(exact);
    if (op.rn == 13 && down && back) {
        mov(ecx, base);
        sub(ecx, bytes);
        stackLimitCheck(op, ecx);
    }
    mov(esi, base);
    if (down) sub(esi, bytes);
    // Loads land in the exit record first: a faulting read changes no register.
    transferWords(isLoad ? engine_.tlbRead : engine_.tlbWrite, op.imm,
                  [this, &op, isLoad](unsigned i, const Xbyak::Address* at) {
                      if (isLoad) {
                          if (at) mov(eax, *at);
                          else load(op, 4, kAligned);
                          mov(loaded(i), eax);
                      } else {
                          fpBits(op.rd + i);
                          if (at) mov(*at, eax);
                          else store(op, 4, kAligned);
                      }
                  });
    if (isLoad) {
        for (unsigned i = 0; i < op.imm; ++i) {
            mov(eax, loaded(i));
            setFp(op.rd + i, eax);
        }
    }
    if (back) {
        mov(ecx, base);
        if (down) sub(ecx, bytes);
        else add(ecx, bytes);
    }
    endFpTransfer(op, isLoad, back, base, ecx, exact);
}

void BlockWriter::fpDouble(const Op& op)
{
    const bool isLoad = op.imm2 & VLDST_LOAD;
    Label exact;
    const Xbyak::Reg32 base = reg(op.rn);
    quickOr(exact);
    mov(esi, base);
    if (op.imm) add(esi, op.imm);
    for (unsigned i = 0; i < 2; ++i) {
        if (i) add(esi, 4);
        if (isLoad) {
            load(op, 4, kAligned);
            setFp(op.rd + i, eax);
        } else {
            fpBits(op.rd + i);
            store(op, 4, kAligned);
        }
    }
    endFpTransfer(op, isLoad, false, base, esi, exact);
}

void BlockWriter::fpStatusMove(const Op& op)
{
    Label exact;
    const bool toFlags = op.rd == 15;
    quickOr(exact);
    mov(eax, u32(engine_.fpscr));
    if (toFlags) {
        mov(ecx, eax);
        and_(ecx, 0x80000000u);
        mov(u32(engine_.nf), ecx);
        mov(ecx, eax);
        shr(ecx, 30);
        and_(ecx, 1);
        xor_(ecx, 1);
        mov(u32(engine_.zf), ecx);
        mov(ecx, eax);
        shr(ecx, 29);
        and_(ecx, 1);
        mov(u32(engine_.cf), ecx);
        shr(eax, 28);
        and_(eax, 1);
        mov(u32(engine_.vf), eax);
        mov(byte[rbx + field(&engine_.flagKind)], Impl::kExplicit);
    } else {
        set(op.rd, eax);
    }
    Label done;
    L(done);
    fpQuickKnown_ = true;
    // The exact path writes the core register in memory.
    const bool toPinned = !toFlags && pinned(op.rd);
    if (!toFlags && !toPinned) forget(op.rd);
    outOfLine([this, &op, exact, done, toPinned]() mutable {
        L(exact);
        fpCall(op, true);
        if (toPinned) mov(holder(held_[op.rd]), guest(op.rd));
        jmp(done, T_NEAR);
    });
}

void BlockWriter::fpMove(const Op& op)
{
    if (op.imm2 != 0 && op.imm2 != 1 && op.imm2 != 4 && op.imm2 != 5) return fpCall(op);
    Label exact, done;
    const Xbyak::Reg32 source = op.imm2 == 0 ? reg(op.rn) : eax;
    quickOr(exact);
    switch (op.imm2) {
    case 0: setFp(op.rd, source); break;
    case 1:
        fpBits(op.rn);
        if (pinned(op.rd)) set(op.rd, eax);
        else mov(guest(op.rd), eax);
        break;
    case 4:
        mov(eax, op.imm);
        setFp(op.rd, eax);
        break;
    default:
        fpBits(op.rm);
        setFp(op.rd, eax);
        break;
    }
    L(done);
    const bool toPinned = op.imm2 == 1 && pinned(op.rd);
    if (op.imm2 == 1 && !toPinned) forget(op.rd);
    fpQuickKnown_ = true;
    outOfLine([this, &op, exact, done, toPinned]() mutable {
        L(exact);
        fpCall(op, true);
        if (toPinned) mov(holder(held_[op.rd]), guest(op.rd));
        jmp(done, T_NEAR);
    });
}

void BlockWriter::fpSign(const Op& op)
{
    Label exact;
    quickOr(exact);
    fpBits(op.rm);
    if (op.imm2 == FP_VNEG) xor_(eax, 0x80000000u);
    else and_(eax, 0x7FFFFFFFu);
    setFp(op.rd, eax);
    exactPathAfter(op, exact);
}

void BlockWriter::fpArithmetic(const Op& op)
{
    if (op.id == OP_VFMA && !quick::kHostHasFused) return fpCall(op);
    Label engine;
    quickOr(engine);
    mov(eax, u32(engine_.fpscr));
    and_(eax, quick::kRoundingAndFlush | quick::kIxc);
    cmp(eax, quick::kIxc);
    jne(engine, T_NEAR);
    // xmm0: the result, left in the destination only once it is known good.
    const Xbyak::Xmm second = fpValue(op.rm, xmm2);
    if (op.id == OP_VFMA) {
        const Xbyak::Xmm first = fpValue(op.rn, xmm1);
        fpCopy(xmm0, op.rd);
        vfmadd231ss(xmm0, first, second);
    } else {
        fpCopy(xmm0, op.rn);
        switch (op.id) {
        case OP_VADD: addss(xmm0, second); break;
        case OP_VSUB: subss(xmm0, second); break;
        default: mulss(xmm0, second); break;
        }
    }
    // Exponents 2 to 254, no rounding near the tiny range: the exponent,
    // shifted to the top byte past the sign, less 2 lies below 253.
    movd(eax, xmm0);
    lea(ecx, ptr[rax + rax - 0x02000000]);
    cmp(ecx, 0xFD000000);
    jae(engine, T_NEAR);
    if (op.id == OP_FP) { // VNMUL
        xor_(eax, 0x80000000u);
        setFp(op.rd, eax);
    } else if (fpHeld(op.rd)) {
        movaps(fpHolder(op.rd), xmm0);
        stale_.fp |= 1u << op.rd;
    } else {
        mov(u32(engine_.s[op.rd]), eax);
    }
    exactPathAfter(op, engine);
}

void BlockWriter::exactPathAfter(const Op& op, Label& exact)
{
    Label done;
    L(done);
    fpQuickKnown_ = true;
    outOfLine([this, &op, exact, done]() mutable {
        L(exact);
        fpCall(op, true);
        jmp(done, T_NEAR);
    });
}

void BlockWriter::quickOr(Label& exact)
{
    if (fpQuickKnown_) return;
    cmp(byte[rbx + field(&engine_.fpQuick)], 0);
    je(exact, T_NEAR);
}

void BlockWriter::fpCall(const Op& op, bool outOfLine)
{
    mov(rdi, rbx);
    passPosition(op, rdx);
    mov(rsi, reinterpret_cast<uint64_t>(&op));
    if (outOfLine) callOutOfLine(reinterpret_cast<const void*>(&fpInstruction));
    else callHelper(reinterpret_cast<const void*>(&fpInstruction));
    cmp(eax, TranslatedExit::Fault);
    je(exitFor(op, TranslatedExit::Fault), T_NEAR);
    cmp(eax, TranslatedExit::CodeChanged);
    je(exitFor(op, TranslatedExit::CodeChanged), T_NEAR);
    if (!outOfLine) {
        const bool stores = op.id == OP_VLDM && !(op.imm2 & 1);
        fpQuickKnown_ = !stores && !(op.id == OP_FP && op.imm2 == FP_VLSTM_VLLDM);
    }
}

void BlockWriter::fpOperation(const Op& op)
{
    if (op.imm2 == FP_VNMUL) fpArithmetic(op);
    else if (op.imm2 == FP_VNEG || op.imm2 == FP_VABS) fpSign(op);
    else fpCall(op);
}

} // namespace pelkor::isa

// The ways out of a block: direct, conditional and computed branches,
// chained straight into the successor's host code where the interpreter
// would chain, otherwise back to the executor.
#include "zorvpelkor/isa/BlockWriter.h"

#include "zorvpelkor/isa/Decode.h"

namespace pelkor::isa {

void BlockWriter::branch(uint32_t next, int32_t slot)
{
    const uint8_t nextIt = slot == 0 ? block_.exitIt : 0;
    if (next == block_.pc && nextIt == static_cast<uint8_t>(block_.key >> 32)) {
        Label unchained;
        // A loop onto this block, which the interpreter would find again
        // while it is current: its code and count are known here, and so
        // are the contexts it may be entered from, since dropping a block
        // closes chainMask. The registers go round in their holders.
        loopStale_.core |= stale_.core;
        loopStale_.fp |= stale_.fp;
        if (block_.enterMask) {
            test(byte[rbx + field(&engine_.chainMask)], block_.enterMask);
            jz(unchained, T_NEAR);
            sub(r14, static_cast<uint32_t>(block_.count));
            jae(body_, T_NEAR);
            add(r14, static_cast<uint32_t>(block_.count));
        }
        L(unchained);
        writeStale();
        mov(dword[rbp + offsetof(TranslatedExit, next)], next);
        mov(dword[rbp + offsetof(TranslatedExit, slot)], slot);
        xor_(eax, eax);
        jmp(leave_, T_NEAR);
        return;
    }
    writeStale();
    const auto known = engine_.blocks.find(next | uint64_t{nextIt} << 32);
    if (known != engine_.blocks.end()) enterKnown(*known->second);
    mov(rcx, reinterpret_cast<uint64_t>(&block_));
    mov(edx, next);
    jmp(shared_.linkedExit[slot], T_NEAR);
}

void BlockWriter::enterKnown(const Block& successor)
{
    if (!successor.enterMask || !translatable(successor)) return;
    // Where the successor cannot be entered now, the linked exit finds that too.
    Label other;
    const uint32_t& drops = engine_.pageDropsOf(successor.pc);
    cmp(u32(drops), drops);
    jne(other, T_NEAR);
    test(byte[rbx + field(&engine_.chainMask)], successor.enterMask);
    jz(other, T_NEAR);
    cmp(r14, successor.count);
    jb(other, T_NEAR);
    // Host code the successor has now it keeps while it stands.
    if (successor.body) {
        sub(r14, successor.count);
        moveIntoPlace(allocate(successor));
        jmp(successor.body, T_NEAR);
    } else {
        mov(rax, reinterpret_cast<uint64_t>(&successor));
        mov(rdx, qword[rax + offsetof(Block, body)]);
        test(rdx, rdx);
        jz(other, T_NEAR);
        sub(r14, successor.count);
        moveIntoPlace(allocate(successor));
        jmp(rdx);
    }
    L(other);
}

bool BlockWriter::translatable(const Block& block)
{
    for (const Op& op : block.ops)
        if (!translatable(op)) return false;
    return true;
}

void BlockWriter::moveIntoPlace(const Allocation& wanted)
{
    for (unsigned n = 0; n < 16; ++n)
        if (((wanted.pinned >> n) & 1) && held_[n] != wanted.held[n]) mov(holder(wanted.held[n]), guest(n));
    for (unsigned slot = 0; slot < wanted.fpPinned.size(); ++slot) {
        const unsigned n = wanted.fpPinned[slot];
        if (fpHeld_[n] != static_cast<int>(slot)) movss(Xbyak::Xmm(8 + slot), u32(engine_.s[n]));
    }
}

void BlockWriter::enterChained(Label& unchained)
{
    movzx(ecx, byte[rax + offsetof(Block, enterMask)]);
    test(byte[rbx + field(&engine_.chainMask)], cl);
    jz(unchained, T_NEAR);
    mov(rsi, qword[rax + offsetof(Block, code)]);
    test(rsi, rsi);
    jz(unchained, T_NEAR);
    takeBudget(unchained);
    add(rsi, static_cast<uint32_t>(shared_.chainedEntry));
    jmp(rsi);
}

void BlockWriter::takeBudget(Label& unchained)
{
    mov(ecx, dword[rax + offsetof(Block, count)]);
    cmp(rcx, r14);
    ja(unchained, T_NEAR);
    sub(r14, rcx);
}

void BlockWriter::branchOn(uint32_t cond, uint32_t taken, uint32_t fallThrough)
{
    Label notTaken;
    switch (cond) {
    case 0: case 1:
        cmp(u32(engine_.zf), 0);
        if (cond == 0) jne(notTaken, T_NEAR);
        else je(notTaken, T_NEAR);
        break;
    case 4: case 5:
        cmp(u32(engine_.nf), 0);
        if (cond == 4) jge(notTaken, T_NEAR);
        else jl(notTaken, T_NEAR);
        break;
    default:
        conditionToAl(cond);
        test(al, al);
        jz(notTaken, T_NEAR);
        break;
    }
    twoWay(taken, fallThrough, notTaken);
}

void BlockWriter::twoWay(uint32_t taken, uint32_t fallThrough, Label& notTaken)
{
    branch(taken, 1);
    L(notTaken);
    branch(fallThrough, 0);
}

void BlockWriter::tableBranch(const Op& op)
{
    mov(esi, reg(op.rn));
    const Xbyak::Reg64 index = reg(op.rm).cvt64();
    lea(esi, ptr[rsi + index * (op.id == OP_TBH ? 2 : 1)]);
    load(op, op.id == OP_TBH ? 2 : 1, kData);
    lea(eax, ptr[rax * 2 + static_cast<int32_t>(op.pc + 4)]);
    indirectBranch(Plain);
}

void BlockWriter::loadPc(const Op& op)
{
    const uint32_t flags = op.imm2;
    mov(esi, reg(op.rn));
    if (flags & LS_INDEX) applyOffset(op, esi);
    load(op, 4, kData);
    if (flags & LS_WBACK) {
        if (!(flags & LS_INDEX)) applyOffset(op, esi);
        set(op.rn, esi);
    }
    indirectBranch(Interworking);
}

void BlockWriter::applyOffset(const Op& op, const Xbyak::Reg32& address)
{
    if (op.imm2 & LS_REGISTER) {
        mov(ecx, reg(op.rm));
        if (op.imm) shl(ecx, static_cast<uint8_t>(op.imm));
        if (op.imm2 & LS_ADD) add(address, ecx);
        else sub(address, ecx);
    } else if (op.imm) {
        if (op.imm2 & LS_ADD) add(address, op.imm);
        else sub(address, op.imm);
    }
}

void BlockWriter::indirectBranch(IndirectKind kind)
{
    Label special, unchained;
    // Every way out reads the registers in memory.
    writeStale();
    if (kind == Plain) {
        and_(eax, ~1u);
    } else {
        test(al, 1);
        jz(special, T_NEAR);
        // The exception and function return values all lie at 0xFE000000 and up.
        if (kind == Interworking) {
            cmp(eax, 0xFE000000u);
            jae(special, T_NEAR);
        }
        dec(eax);
    }
    // edx keeps the target for the way back to the executor.
    mov(edx, eax);
    static_assert(Impl::kJumpCacheSize == 1 << 16, "the lookup takes the index from bits 16:1");
    shr(eax, 1);
    movzx(eax, ax);
    mov(rcx, reinterpret_cast<uint64_t>(engine_.jumpCache.data()));
    mov(rax, qword[rcx + rax * 8]);
    test(rax, rax);
    jz(unchained, T_NEAR);
    // The key of a block entered outside an IT block is its address alone.
    cmp(qword[rax + offsetof(Block, key)], rdx);
    jne(unchained, T_NEAR);
    enterChained(unchained);
    L(unchained);
    mov(dword[rbp + offsetof(TranslatedExit, next)], edx);
    mov(dword[rbp + offsetof(TranslatedExit, slot)], -1);
    xor_(eax, eax);
    jmp(leave_, T_NEAR);
    if (kind == Plain) return;
    L(special);
    mov(dword[rbp + offsetof(TranslatedExit, next)], eax);
    mov(eax, kind == Interworking ? TranslatedExit::Interworking : TranslatedExit::InvalidState);
    jmp(leave_, T_NEAR);
}

void BlockWriter::compareAndBranch(const Op& op)
{
    mov(ecx, reg(op.rn));
    // The subtraction sets the host's flags as a compare of the operands would.
    if (op.id == OP_CMP_BCOND_IMM) {
        setOperands(ecx, op.imm, Impl::kSub);
        sub(ecx, op.imm);
    } else {
        const Xbyak::Reg32 m = reg(op.rm);
        setOperands(ecx, m, Impl::kSub);
        sub(ecx, m);
    }
    setFlagsFrom(ecx);
    const uint32_t fallThrough = op.pc + op.size + op.rd;
    // The condition on the compared operands, as the jump past the taken branch when it fails.
    Label notTaken;
    switch (op.ra) {
    case 0: jne(notTaken, T_NEAR); break;
    case 1: je(notTaken, T_NEAR); break;
    case 2: jb(notTaken, T_NEAR); break;
    case 3: jae(notTaken, T_NEAR); break;
    case 8: jbe(notTaken, T_NEAR); break;
    case 9: ja(notTaken, T_NEAR); break;
    case 10: jl(notTaken, T_NEAR); break;
    case 11: jge(notTaken, T_NEAR); break;
    case 12: jle(notTaken, T_NEAR); break;
    case 13: jg(notTaken, T_NEAR); break;
    default:
        conditionToAl(op.ra);
        test(al, al);
        jz(notTaken, T_NEAR);
        break;
    }
    twoWay(op.imm2, fallThrough, notTaken);
}

void BlockWriter::conditionalSkip(const Op& op)
{
    const size_t at = static_cast<size_t>(&op - block_.ops.data());
    conditionToAl(op.imm);
    // Holders filled on the skipped instruction's path are not filled on the other.
    forgetAll();
    test(al, al);
    jz(labels_[at + 2], T_NEAR);
    skipTargets_[at + 2] = true;
    skipStale_[at + 2].core |= stale_.core;
    skipStale_[at + 2].fp |= stale_.fp;
}

void BlockWriter::endBlock(const Op& op) { branch(op.imm, 0); }

void BlockWriter::branchTo(const Op& op) { branch(op.imm, 1); }

void BlockWriter::branchWithLink(const Op& op)
{
    set(14, (op.pc + 4) | 1);
    branch(op.imm, 1);
}

void BlockWriter::conditionalBranch(const Op& op) { branchOn(op.imm2, op.imm, op.pc + op.size); }

void BlockWriter::compareWithZeroAndBranch(const Op& op)
{
    Label notTaken;
    cmp(reg(op.rn), 0);
    if (op.id == OP_CBZ) jne(notTaken, T_NEAR);
    else je(notTaken, T_NEAR);
    twoWay(op.imm, op.pc + 2, notTaken);
}

void BlockWriter::branchExchange(const Op& op)
{
    mov(eax, reg(op.rm));
    indirectBranch(Interworking);
}

void BlockWriter::branchWithLinkExchange(const Op& op)
{
    mov(eax, reg(op.rm));
    set(14, (op.pc + 2) | 1);
    indirectBranch(Exchange);
}

void BlockWriter::writePc(const Op& op)
{
    mov(eax, reg(op.rm));
    if (op.rn != 255) add(eax, reg(op.rn));
    indirectBranch(Plain);
}

void BlockWriter::instructionBarrier(const Op& op) { branch(op.pc + 4, 0); }

} // namespace pelkor::isa

// Memory accesses: the translation cache looked up inline, the engine's
// slow path on a miss, a failing access leaving the block as a precise fault
// and a store that rewrote code leaving it after the store; and the stack
// limit.
#include "zorvpelkor/isa/BlockWriter.h"

#include "zorvpelkor/isa/Decode.h"

#include <xbyak/xbyak_util.h>

#include <array>

namespace pelkor::isa {

namespace {

// The host rotates into another register (BMI2), which saves the copies.
const bool kHostHasRotate = Xbyak::util::Cpu().has(Xbyak::util::Cpu::tBMI2);

uint64_t slowLoad(Impl* engine, uint32_t address, uint32_t size, uint32_t kind, const TranslatedExit* exit)
{
    atAccess(engine, exit);
    uint32_t value = 0;
    if (!engine->slowRead(address, size, value, kind)) return uint64_t{1} << 32;
    return value;
}

bool slowStore(Impl* engine, uint32_t address, uint32_t size, uint32_t value, uint32_t kind, const TranslatedExit* exit)
{
    atAccess(engine, exit);
    return engine->slowWrite(address, size, value, kind);
}

void stackLimitFault(Impl* engine) { engine->fault = MemoryFault{UsageFault, STKOF, 0, false}; }

} // namespace

void BlockWriter::effectiveAddress(const Op& op, Addressing addressing)
{
    // In esi first: the holder of rn may go to rm.
    mov(esi, reg(op.rn));
    if (addressing == Post) return;
    if (addressing == RegisterOffset) {
        // The sum wraps at 32 bits as the guest's does.
        const Xbyak::Reg64 index = reg(op.rm).cvt64();
        lea(esi, ptr[rsi + index * (1 << op.imm)]);
    } else if (op.imm) {
        add(esi, op.imm);
    }
}

void BlockWriter::writeBackAt(const Op& op, Addressing addressing)
{
    if (addressing == Post) add(esi, op.imm);
    set(op.rn, esi);
}

void BlockWriter::lookUp(TlbEntry* const& cache, unsigned size, Label& miss)
{
    static_assert(sizeof(TlbEntry) == 16, "the lookup scales the index by 16");
    if (memosUsed_ == kMemoSlots) throw Xbyak::Error(Xbyak::ERR_CODE_IS_TOO_BIG);
    uint32_t* const memo = memos_ + memosUsed_++;
    Label other, found;
    mov(ecx, dword[rip + memo]);
    add(rcx, qword[rbx + field(&cache)]);
    mov(edx, esi);
    and_(edx, 0xFFFFF000u | (size - 1));
    cmp(edx, dword[rcx + offsetof(TlbEntry, tag)]);
    jne(other, T_NEAR);
    L(found);
    mov(rcx, qword[rcx + offsetof(TlbEntry, addend)]);
    outOfLine([this, &cache, size, memo, other, found, &miss]() mutable {
        L(other);
        // Bits 4 to 11 of each are the page bits the index folds; the rest are masked off.
        if (kHostHasRotate) {
            rorx(ecx, esi, kPageBits - 4);
            rorx(edx, esi, kTlbFoldBits - 4);
        } else {
            mov(ecx, esi);
            mov(edx, esi);
            shr(ecx, kPageBits - 4);
            shr(edx, kTlbFoldBits - 4);
        }
        xor_(ecx, edx);
        and_(ecx, (kTlbSize - 1) << 4);
        mov(dword[rip + memo], ecx);
        add(rcx, qword[rbx + field(&cache)]);
        mov(edx, esi);
        and_(edx, 0xFFFFF000u | (size - 1));
        cmp(edx, dword[rcx + offsetof(TlbEntry, tag)]);
        jne(miss, T_NEAR);
        jmp(found, T_NEAR);
    });
}

void BlockWriter::writeBack(const Op& op)
{
    mov(ecx, reg(op.rn));
    add(ecx, op.imm);
    set(op.rn, ecx);
}

void BlockWriter::loadOp(const Op& op, unsigned size, bool isSigned, Addressing addressing)
{
    effectiveAddress(op, addressing);
    const bool writesBack = addressing == Post || addressing == Pre;
    const Xbyak::Reg32 value = pinned(op.rd) && !(writesBack && op.rd == op.rn) ? holder(held_[op.rd]) : eax;
    load(op, size, kData, isSigned, value);
    if (writesBack) writeBackAt(op, addressing);
    written(op.rd, value);
}

void BlockWriter::storeOp(const Op& op, unsigned size, Addressing addressing)
{
    effectiveAddress(op, addressing);
    mov(eax, reg(op.rd));
    const bool writesBack = addressing == Post || addressing == Pre;
    store(op, size, kData, !writesBack);
    if (!writesBack) return;
    writeBackAt(op, addressing);
    codeChangedExit(op);
}

void BlockWriter::load(const Op& op, unsigned size, unsigned kind, bool isSigned,
          const Xbyak::Reg& into)
{
    const bool toFp = into.isXMM();
    const Xbyak::Reg32 value(toFp ? eax.getIdx() : into.getIdx());
    const Xbyak::Xmm fpValue(into.getIdx());
    Label& miss = label();
    Label done;
    lookUp(engine_.tlbRead, size, miss);
    switch (size) {
    case 1: isSigned ? movsx(value, byte[rcx + rsi]) : movzx(value, byte[rcx + rsi]); break;
    case 2: isSigned ? movsx(value, word[rcx + rsi]) : movzx(value, word[rcx + rsi]); break;
    default:
        if (toFp) movss(fpValue, dword[rcx + rsi]);
        else mov(value, dword[rcx + rsi]);
        break;
    }
    L(done);
    outOfLine([this, &op, size, kind, isSigned, toFp, value, fpValue, &miss, done]() mutable {
        L(miss);
        writeStale();
        saveHolders();
        mov(rdi, rbx);
        mov(edx, size);
        mov(ecx, kind);
        passPosition(op, r8);
        mov(rax, reinterpret_cast<uint64_t>(&slowLoad));
        call(rax);
        restoreHolders();
        bt(rax, 32);
        jc(exitFor(op, TranslatedExit::Fault), T_NEAR);
        if (toFp) movd(fpValue, eax);
        else if (isSigned && size == 1) movsx(value, al);
        else if (isSigned && size == 2) movsx(value, ax);
        else if (value.getIdx() != eax.getIdx()) mov(value, eax);
        jmp(done, T_NEAR);
    });
}

void BlockWriter::store(const Op& op, unsigned size, unsigned kind, bool ends)
{
    Label& miss = label();
    Label done;
    // The FP controls live in the SCS: a store may change them.
    fpQuickKnown_ = false;
    lookUp(engine_.tlbWrite, size, miss);
    switch (size) {
    case 1: mov(byte[rcx + rsi], al); break;
    case 2: mov(word[rcx + rsi], ax); break;
    default: mov(dword[rcx + rsi], eax); break;
    }
    L(done);
    outOfLine([this, &op, size, kind, ends, &miss, done]() mutable {
        L(miss);
        writeStale();
        saveHolders();
        mov(rdi, rbx);
        mov(edx, size);
        if (size == 1) movzx(ecx, al);
        else if (size == 2) movzx(ecx, ax);
        else mov(ecx, eax);
        mov(r8d, kind);
        passPosition(op, r9);
        mov(rax, reinterpret_cast<uint64_t>(&slowStore));
        call(rax);
        restoreHolders();
        test(al, al);
        jz(exitFor(op, TranslatedExit::Fault), T_NEAR);
        if (ends) {
            cmp(byte[rbx + field(&engine_.codeChanged)], 0);
            jne(exitFor(op, TranslatedExit::CodeChanged), T_NEAR);
        }
        jmp(done, T_NEAR);
    });
}

void BlockWriter::codeChangedExit(const Op& op)
{
    fpQuickKnown_ = false;
    cmp(byte[rbx + field(&engine_.codeChanged)], 0);
    jne(exitFor(op, TranslatedExit::CodeChanged), T_NEAR);
}

void BlockWriter::stackLimitCheck(const Op& op, const Xbyak::Reg32& address)
{
    Label fine;
    cmp(address, u32(engine_.spLimit));
    jae(fine, T_NEAR);
    stackLimitExit(op);
    L(fine);
}

void BlockWriter::stackLimitExit(const Op& op)
{
    const Stale stale = stale_;
    mov(rdi, rbx);
    callHelper(reinterpret_cast<const void*>(&stackLimitFault));
    jmp(exitFor(op, TranslatedExit::Fault), T_NEAR);
    stale_ = stale;
}

void BlockWriter::dualOp(const Op& op, bool isLoad)
{
    mov(esi, reg(op.rn));
    if (op.imm2 & 1) add(esi, op.imm);
    if (!isLoad && op.rn == 13 && (op.imm2 & 2)) {
        mov(ecx, reg(13));
        add(ecx, op.imm);
        stackLimitCheck(op, ecx);
    }
    transferWords(isLoad ? engine_.tlbRead : engine_.tlbWrite, 2,
                  [this, &op, isLoad](unsigned i, const Xbyak::Address* at) {
                      if (isLoad) {
                          if (at) mov(eax, *at);
                          else load(op, 4, kAligned);
                          if (i == 0) mov(loaded(0), eax);
                      } else {
                          valueOf(i == 0 ? op.rd : op.ra);
                          if (at) mov(*at, eax);
                          else store(op, 4, kAligned);
                      }
                  });
    if (op.imm2 & 2) writeBack(op);
    if (isLoad) {
        mov(ecx, loaded(0));
        set(op.rd, ecx);
        set(op.ra, eax);
    } else {
        codeChangedExit(op);
    }
}

void BlockWriter::multipleOp(const Op& op, bool isLoad)
{
    const uint32_t list = op.imm, bytes = 4 * static_cast<uint32_t>(__builtin_popcount(list));
    const bool down = op.imm2 & 1, back = op.imm2 & 2;
    mov(esi, reg(op.rn));
    if (down) sub(esi, bytes);
    if (!isLoad && op.rn == 13 && down && back) stackLimitCheck(op, esi);
    std::array<unsigned, 16> registers{};
    unsigned count = 0;
    for (uint32_t pending = list; pending; pending &= pending - 1)
        registers[count++] = static_cast<unsigned>(__builtin_ctz(pending));
    if (count) {
        transferWords(isLoad ? engine_.tlbRead : engine_.tlbWrite, count,
                      [this, &op, isLoad, registers](unsigned i, const Xbyak::Address* at) {
                          if (isLoad) {
                              if (at) mov(eax, *at);
                              else load(op, 4, kAligned);
                              mov(loaded(registers[i]), eax);
                          } else {
                              valueOf(registers[i]);
                              if (at) mov(*at, eax);
                              else store(op, 4, kAligned);
                          }
                      });
    }
    if (back) {
        mov(ecx, reg(op.rn));
        if (down) sub(ecx, bytes);
        else add(ecx, bytes);
        set(op.rn, ecx);
    }
    if (isLoad) {
        for (uint32_t pending = list & 0x7FFF; pending; pending &= pending - 1) {
            const unsigned n = static_cast<unsigned>(__builtin_ctz(pending));
            mov(eax, loaded(n));
            set(n, eax);
        }
        if (list & 0x8000) {
            mov(eax, loaded(15));
            indirectBranch(Interworking);
        }
    } else {
        codeChangedExit(op);
    }
}

void BlockWriter::saveStackPointer(const Op& op)
{
    mov(eax, reg(13));
    mov(dword[rbp + offsetof(TranslatedExit, stackPointer)], eax);
}

void BlockWriter::checkStackPointer(const Op& op)
{
    Label fine;
    mov(eax, reg(13));
    cmp(eax, u32(engine_.spLimit));
    jae(fine, T_NEAR);
    // On the way out only: the holders stay as they are. The others
    // go to memory first, and SP as it was over them.
    const Stale stale = stale_;
    writeStale();
    stale_ = Stale{};
    mov(ecx, dword[rbp + offsetof(TranslatedExit, stackPointer)]);
    mov(guest(13), ecx);
    stackLimitExit(op);
    stale_ = stale;
    L(fine);
}

void BlockWriter::loadLiteral(const Op& op)
{
    mov(esi, op.imm);
    const Xbyak::Reg32 value = pinned(op.rd) ? holder(held_[op.rd]) : eax;
    load(op, 4, kData, false, value);
    written(op.rd, value);
}

} // namespace pelkor::isa

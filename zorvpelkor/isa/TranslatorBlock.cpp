// A block's frame: the entry from the executor and the way back, the walk
// of its operations, the exits that report an operation, the paths written
// out of line after the block and the calls into the engine.
#include "zorvpelkor/isa/BlockWriter.h"

namespace pelkor::isa {

void BlockWriter::entry()
{
    push(rbx), push(rbp), push(r12), push(r13), push(r14), push(r15);
    sub(rsp, 8); // calls find the stack 16-byte aligned
    mov(rbx, rdi);
    mov(rbp, rsi);
    mov(r14, qword[rbp + offsetof(TranslatedExit, left)]);
}

void BlockWriter::write()
{
    entry();
    const std::vector<Op>& ops = block_.ops;
    labels_.resize(ops.size() + 1);
    pin();
    L(body_);
    skipTargets_.assign(ops.size() + 1, false);
    skipStale_.assign(ops.size() + 1, Stale{});
    for (size_t i = 0; i < ops.size(); ++i) {
        // Reached past a skipped instruction too: what it cached may not hold.
        if (skipTargets_[i]) {
            forgetAll();
            fpQuickKnown_ = false;
            stale_.core |= skipStale_[i].core;
            stale_.fp |= skipStale_[i].fp;
        }
        L(labels_[i]);
        operation(ops[i]);
    }
    L(labels_[ops.size()]);
    L(leave_);
    mov(rcx, reinterpret_cast<uint64_t>(&block_));
    mov(qword[rbp + offsetof(TranslatedExit, block)], rcx);
    leave();
    // A path may add paths of its own.
    for (size_t i = 0; i < slowPaths_.size(); ++i) slowPaths_[i]();
    for (const Stub& stub : stubs_) {
        L(*stub.label);
        stale_ = stub.stale;
        writeStale();
        mov(rax, reinterpret_cast<uint64_t>(stub.op));
        mov(qword[rbp + offsetof(TranslatedExit, op)], rax);
        mov(eax, stub.status);
        jmp(leave_, T_NEAR);
    }
    resolveJumps();
}

void BlockWriter::leave()
{
    mov(qword[rbp + offsetof(TranslatedExit, left)], r14);
    add(rsp, 8);
    pop(r15), pop(r14), pop(r13), pop(r12), pop(rbp), pop(rbx);
    ret();
}

void BlockWriter::linkedExit(int32_t slot)
{
    Label unchained;
    mov(qword[rbp + offsetof(TranslatedExit, block)], rcx);
    mov(rax, qword[rcx + offsetof(Block, link) + 8 * slot]);
    test(rax, rax);
    jz(unchained, T_NEAR);
    mov(ecx, dword[rcx + offsetof(Block, linkEpoch) + 4 * slot]);
    cmp(ecx, u32(engine_.epoch));
    jne(unchained, T_NEAR);
    enterChained(unchained);
    L(unchained);
    mov(dword[rbp + offsetof(TranslatedExit, next)], edx);
    mov(dword[rbp + offsetof(TranslatedExit, slot)], slot);
    xor_(eax, eax);
    leave();
}

BlockWriter::Label& BlockWriter::label()
{
    labelsKept_.emplace_back();
    return labelsKept_.back();
}

BlockWriter::Label& BlockWriter::exitFor(const Op& op, uint32_t status)
{
    Label& exit = label();
    stubs_.push_back(Stub{&exit, &op, status, stale_});
    return exit;
}

void BlockWriter::outOfLine(std::function<void()> path)
{
    slowPaths_.push_back([this, path, stale = stale_]() {
        stale_ = stale;
        path();
    });
}

void BlockWriter::callHelper(const void* helper)
{
    writeStale();
    mov(rax, reinterpret_cast<uint64_t>(helper));
    call(rax);
    stale_ = Stale{};
    reloadAll();
}

void BlockWriter::callOutOfLine(const void* helper)
{
    writeStale();
    saveHolders();
    mov(rax, reinterpret_cast<uint64_t>(helper));
    call(rax);
    restoreHolders();
}

void BlockWriter::passPosition(const Op& op, const Xbyak::Reg64& argument)
{
    mov(qword[rbp + offsetof(TranslatedExit, left)], r14);
    mov(dword[rbp + offsetof(TranslatedExit, notRun)], block_.count - op.index);
    mov(argument, rbp);
}

} // namespace pelkor::isa

// Host code for decoded blocks. Each operation becomes what its interpreter
// handler does, on the same fields of the engine, so that the interpreter,
// the exception model and the host see one state whoever ran the last block.
// Within a block, host registers hold the guest registers it uses most, and
// XMM registers its FP registers, for its whole length: those it writes
// reach memory only on the paths that leave the block or call the engine,
// so that a loop onto the block keeps them in the host's registers. The
// lazy flags are written to memory as they change. Memory accesses look up
// the translation caches inline and call the engine's slow path on a miss;
// a failing access leaves the block as a precise fault at its operation, and
// a store that rewrote code leaves it after the store.
#include "zorvpelkor/isa/Translator.h"

#include "zorvpelkor/isa/BlockWriter.h"
#include "zorvpelkor/isa/Decode.h"

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <vector>

namespace pelkor::isa {

namespace {

// Host code memory for all blocks; when it is full the blocks start again.
constexpr size_t kCodeBytes = 32u << 20;
// The most one block may need: 64 instructions and their slow paths.
constexpr size_t kBlockBytes = 64u << 10;
constexpr size_t kMappedBytes = kCodeBytes + kMemoSlots * sizeof(uint32_t);
constexpr size_t kHostPage = 4096;

} // namespace

Translator::Translator(Impl& engine) : engine_(engine)
{
    void* memory = mmap(nullptr, kMappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    code_ = static_cast<uint8_t*>(memory);
    memos_ = reinterpret_cast<uint32_t*>(code_ + kCodeBytes);
    // The entry's length, measured in memory that is never executed.
    Block measure;
    size_t noMemos = 0;
    BlockWriter writer(engine_, measure, Xbyak::DontSetProtectRWE, kHostPage, shared_, memos_, noMemos);
    writer.entry();
    shared_.chainedEntry = writer.getSize();
    // The blocks' shared code, in the first page, executable from here on;
    // without it no block gets host code.
    BlockWriter exits(engine_, measure, code_, kHostPage, shared_, memos_, noMemos);
    const uint8_t* linkedExit[2];
    for (int32_t slot = 0; slot < 2; ++slot) {
        linkedExit[slot] = exits.getCurr();
        exits.linkedExit(slot);
    }
    exits.resolveJumps();
    shared_.bytes = kHostPage;
    used_ = shared_.bytes;
    if (mprotect(code_, shared_.bytes, PROT_READ | PROT_EXEC) != 0) return;
    shared_.linkedExit[0] = linkedExit[0];
    shared_.linkedExit[1] = linkedExit[1];
}

Translator::~Translator() { munmap(code_, kMappedBytes); }

void Translator::dropCode(Block& block)
{
    block.code = nullptr;
    block.body = nullptr;
}

void Translator::reclaim()
{
    if (mprotect(code_ + shared_.bytes, kCodeBytes - shared_.bytes, PROT_READ | PROT_WRITE) != 0) return;
    for (auto& entry : engine_.blocks) {
        Block& block = *entry.second;
        if (!block.code) continue;
        dropCode(block);
        block.awaitingCode = true;
        block.heat = 0;
        queued_.push_back(block.key);
    }
    for (auto& dead : engine_.graveyard) dropCode(*dead);
    used_ = shared_.bytes;
    memosUsed_ = 0;
}

void Translator::queue(Block& block)
{
    if (!BlockWriter::translatable(block)) return;
    block.awaitingCode = true;
    block.heat = 0;
    queued_.push_back(block.key);
}

bool Translator::warm(Block& block)
{
    const unsigned hot = engine_.config.translationEntries;
    if (block.awaitingCode && block.heat < hot && ++block.heat >= hot) translateQueued();
    return block.code != nullptr;
}

bool Translator::write(Block& block)
{
    if (!shared_.linkedExit[0]) return false;
    try {
        // A loop onto the block carries registers round in their holders:
        // written again, its start knows them stale in memory. Twice is
        // enough, since the second pass's start assumes what its loop carries.
        Stale entryStale;
        const size_t memosBefore = memosUsed_;
        for (unsigned pass = 0; pass < 2; ++pass) {
            memosUsed_ = memosBefore;
            BlockWriter writer(engine_, block, code_ + used_, kBlockBytes, shared_, memos_, memosUsed_, entryStale);
            writer.write();
            const Stale more = writer.loopStale();
            if (more.core | more.fp) {
                entryStale.core |= more.core;
                entryStale.fp |= more.fp;
                continue;
            }
            block.code = code_ + used_;
            block.body = code_ + used_ + writer.bodyOffset();
            used_ = (used_ + writer.getSize() + 15) & ~size_t{15};
            return true;
        }
        return false;
    } catch (const Xbyak::Error&) {
        return false;
    }
}

bool Translator::full() const { return used_ + kBlockBytes > kCodeBytes || memosUsed_ + kBlockMemos > kMemoSlots; }

void Translator::translateQueued()
{
    if (full()) reclaim();
    std::vector<uint64_t> keys;
    keys.swap(queued_);
    const size_t start = used_;
    std::vector<Block*> written;
    for (const uint64_t key : keys) {
        const auto found = engine_.blocks.find(key);
        if (found == engine_.blocks.end() || !found->second->awaitingCode) continue;
        Block& block = *found->second;
        if (full()) {
            queued_.push_back(key); // the next stretch, after a reclaim
            continue;
        }
        block.awaitingCode = false;
        if (write(block)) written.push_back(&block);
    }
    // The stretch's last page becomes executable too: the next one starts past it.
    used_ = (used_ + kHostPage - 1) & ~(kHostPage - 1);
    if (used_ > start && mprotect(code_ + start, used_ - start, PROT_READ | PROT_EXEC) != 0) {
        for (Block* block : written) dropCode(*block);
        used_ = start;
    }
}

Translator::Impl::Exit Translator::run(Block* block, uint64_t& executedOut, uint64_t budget)
{
    using Exit = Impl::Exit;
    Impl& e = engine_;
    uint64_t executed = 0;
    Block* cur = block;
    warm(*cur);
    while (true) {
        uint32_t next = 0;
        int slot = 0;
        if (!cur->code) {
            // The interpreter runs until it leaves; it leaves for host code
            // at a block end where it would have chained.
            uint64_t ran = 0;
            e.handToTier = false;
            e.enteredAfter = executed;
            const Exit exit = e.execute(cur, ran, budget - executed);
            executed += ran;
            e.tierInterpreted += ran;
            if (exit != Exit::Attention || !e.handToTier) {
                executedOut += executed;
                return exit;
            }
            e.handToTier = false;
            cur = e.findBlock(e.r[15], e.itstate);
            // The interpreter counted this entry already.
            if (cur && cur->awaitingCode && cur->heat >= engine_.config.translationEntries) translateQueued();
            if (!cur || !cur->code) {
                executedOut += executed;
                return Exit::Attention;
            }
            continue;
        }
        TranslatedExit out;
        out.block = cur;
        out.budget = budget;
        out.left = budget - executed - cur->count;
        const uint32_t status = reinterpret_cast<Code>(cur->code)(&e, &out);
        // Host code may have gone on into linked blocks: the last one ran.
        cur = out.block;
        executed = budget - out.left - cur->count;
        if (status == TranslatedExit::Fault) {
            const Op& op = *out.op;
            executed += op.index;
            e.r[15] = op.pc;
            e.itstate = op.it;
            e.faultPc = op.pc;
            executedOut += executed;
            return Exit::Fault;
        }
        if (status == TranslatedExit::Interworking || status == TranslatedExit::InvalidState) {
            // The branch, the block's last instruction, has run.
            if (status == TranslatedExit::InvalidState) e.invalidState(out.next);
            if (status == TranslatedExit::InvalidState || e.interworkingSpecial(out.next)) {
                executedOut += executed + cur->count;
                return Exit::Special;
            }
            out.next &= ~1u;
            out.slot = -1;
        } else if (status == TranslatedExit::CodeChanged) {
            const Op& op = *out.op;
            e.codeChanged = false;
            executed += op.index + 1;
            e.r[15] = op.pc + op.size;
            e.itstate = advanceIt(op.it);
            executedOut += executed;
            return Exit::Attention;
        }
        executed += cur->count;
        next = out.next;
        slot = out.slot;
        // The interpreter's block end: chained when nothing needs the outer
        // loop, the successor may run in this context and fits the budget.
        Block* successor;
        if (slot >= 0 && cur->linkEpoch[slot] == e.epoch && cur->link[slot]) {
            successor = cur->link[slot];
        } else {
            successor = e.findBlock(next, slot == 0 ? cur->exitIt : 0);
            if (successor && slot >= 0) {
                cur->link[slot] = successor;
                cur->linkEpoch[slot] = e.epoch;
            }
        }
        if (!successor || !(successor->enterMask & e.chainMask.load(std::memory_order_relaxed)) ||
            successor->count > budget - executed) {
            e.r[15] = next;
            e.itstate = slot == 0 ? cur->exitIt : 0;
            executedOut += executed;
            return Exit::Attention;
        }
        cur = successor;
        warm(*cur);
    }
}

} // namespace pelkor::isa

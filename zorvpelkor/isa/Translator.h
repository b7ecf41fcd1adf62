#pragma once

// The translation tier: decoded blocks whose every operation it knows become
// x86-64 host code, which runs them with the interpreter's counts, faults and
// block boundaries; every other block is the interpreter's, and the two hand
// execution to each other where one block ends and the next begins.

#include "zorvpelkor/isa/Machine.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelkor::isa {

// Between the executor and host code: the block running and the budget left
// after it (host code goes on into linked blocks that have host code and fit
// the budget, as the interpreter chains; a block names itself here as it
// leaves, not as it is entered); at the end, how the last block ended, and
// where execution goes on (next, slot as the interpreter's block end takes
// them) or the operation that faulted or wrote code. A branch to a
// register's or loaded value that may be special (an exception or function
// return, a target without the Thumb bit) leaves with the value in next.
struct TranslatedExit {
    enum Status : uint32_t { Next = 0, Fault = 1, CodeChanged = 2, Interworking = 3, InvalidState = 4 };
    Block* block = nullptr;
    // The budget host code was entered with, and the part of it left after
    // the block running.
    uint64_t budget = 0;
    uint64_t left = 0;
    uint32_t next = 0;
    int32_t slot = 0;
    const Op* op = nullptr;
    // At a call of the engine for an operation: the block's instructions
    // from that operation on, which the budget left counts as run.
    uint32_t notRun = 0;
    // The stack pointer before an instruction that writes it, for its stack-limit fault.
    uint32_t stackPointer = 0;
    // What a load of several registers has read, until none of its reads can fault.
    uint32_t loaded[16] = {};
};

// Host code that every block's code goes on into, written once at the start
// of the code memory.
struct SharedCode {
    // Where host code entered from another block's begins: past the entry
    // that sets up the registers, which are set up already.
    size_t chainedEntry = 0;
    // A block's end through link `slot` (0, 1), entered with rcx the block,
    // edx the address it leaves for and every guest register in memory: on
    // into the linked block's host code where the executor would chain to
    // it, otherwise back to the executor.
    const uint8_t* linkedExit[2] = {};
    // The code memory's first bytes it takes, a whole number of pages.
    size_t bytes = 0;
};

class Translator {
public:
    // The engine's insides, for the host code and its helpers.
    using Impl = Engine::Impl;
    // Host code of a block: its Status.
    using Code = uint32_t (*)(Impl* engine, TranslatedExit* exit);

    explicit Translator(Impl& engine);
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Marks the block for translation when the tier knows all its operations.
    void queue(Block& block);
    // execute() with host code for the blocks that have it.
    Impl::Exit run(Block* block, uint64_t& executed, uint64_t budget);

private:
    // Gives every queued block host code, in one stretch of code memory that
    // becomes executable once: changing a page's protection costs the host far
    // more than writing a block. Only where no host code runs: it may drop all
    // of it.
    void translateQueued();
    // No room for another block's code or memos.
    bool full() const;
    // Writes the block's host code at used_; false when it could not.
    bool write(Block& block);
    // The block has no host code any more.
    static void dropCode(Block& block);
    // Forgets every block's host code and starts the code memory afresh; the
    // blocks are queued again.
    void reclaim();
    // Enters `block` from outside host code: true when it has host code now.
    bool warm(Block& block);

    Impl& engine_;
    SharedCode shared_;
    // Host code memory: the pages below used_ executable, the rest writable,
    // never both.
    uint8_t* code_ = nullptr;
    size_t used_ = 0;
    // Past the code memory, never executable: what each memory access of
    // host code remembers, memosUsed_ of them taken.
    uint32_t* memos_ = nullptr;
    size_t memosUsed_ = 0;
    // Keys of the blocks awaiting code.
    std::vector<uint64_t> queued_;
};

} // namespace pelkor::isa

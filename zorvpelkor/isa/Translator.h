#pragma once

// The translation tier: decoded blocks whose every operation it knows become
// x86-64 host code, which runs them with the interpreter's counts, faults and
// block boundaries; every other block is the interpreter's, and the two hand
// execution to each other where one block ends and the next begins.

#include "zorvpelkor/isa/Machine.h"

#include <cstddef>
#include <cstdint>

namespace pelkor::isa {

// Between the executor and host code: the block running and the budget left
// after it (host code goes on into linked blocks that have host code and fit
// the budget, as the interpreter chains); at the end, how the last block
// ended, and where execution goes on (next, slot as the interpreter's block
// end takes them) or the operation that faulted or wrote code.
struct TranslatedExit {
    enum Status : uint32_t { Next = 0, Fault = 1, CodeChanged = 2 };
    Block* block = nullptr;
    uint64_t left = 0;
    uint32_t next = 0;
    int32_t slot = 0;
    const Op* op = nullptr;
    // What a load of several registers has read, until none of its reads can fault.
    uint32_t loaded[16] = {};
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

    // Gives the complete block host code when the tier knows all its
    // operations. Only where no host code runs: it may drop all of it.
    void translate(Block& block);
    // execute() with host code for the blocks that have it.
    Impl::Exit run(Block* block, uint64_t& executed, uint64_t budget);

private:
    // Forgets every block's host code and starts the code memory afresh.
    void reclaim();

    Impl& engine_;
    // Where host code entered from another block's begins: past the entry
    // that sets up the registers, which are set up already.
    size_t chainedEntry_ = 0;
    // Host code memory: writable while a block is written into it, executable
    // otherwise, never both.
    uint8_t* code_ = nullptr;
    size_t used_ = 0;
};

} // namespace pelkor::isa

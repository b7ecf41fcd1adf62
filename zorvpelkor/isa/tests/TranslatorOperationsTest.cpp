// The translation tier's operations: each one it accepts has host code of
// its own, and one it does not take leaves its block to the interpreter
// rather than being written as nothing.

#include "zorvpelkor/isa/BlockWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelkor::isa {
namespace {

const char* const kNames[] = {
#define PELKOR_ISA_NAME(name) #name,
    PELKOR_ISA_OPS(PELKOR_ISA_NAME)
#undef PELKOR_ISA_NAME
};

// Nothing answers: the blocks are written, never run.
class NoBus : public Bus {
public:
    BusStatus read(uint32_t, unsigned, uint64_t&, const BusAttributes&) override { return BusStatus::Abort; }
    BusStatus write(uint32_t, unsigned, uint64_t, const BusAttributes&) override { return BusStatus::Abort; }
};

class TranslatorOperationsTest : public ::testing::Test {
protected:
    static constexpr size_t kCodeBytes = 64u << 10;

    // The length of the host code written for a block of `ops` and the END
    // that closes it; throws Xbyak::Error when the writer refuses the block.
    size_t codeLength(const std::vector<Op>& ops)
    {
        Block block;
        block.pc = block.key = 0x1000;
        block.ops = ops;
        Op end{};
        end.id = OP_END;
        end.imm = 0x2000;
        block.ops.push_back(end);
        // The memory accesses' memos lie past the code, within reach of it.
        std::vector<uint8_t> memory(kCodeBytes + kBlockMemos * sizeof(uint32_t));
        size_t memosUsed = 0;
        // The block's ends go on into shared code, here the memory's start.
        SharedCode shared;
        shared.linkedExit[0] = shared.linkedExit[1] = memory.data();
        BlockWriter writer(engine_, block, memory.data(), kCodeBytes, shared,
                           reinterpret_cast<uint32_t*>(memory.data() + kCodeBytes), memosUsed);
        writer.write();
        return writer.getSize();
    }

    NoBus bus_;
    Impl engine_{bus_, EngineConfig{}};
};

// The forms the tier may take of an operation: its fields hold distinct
// registers and small values, imm2 (a sub-operation, flags or a field
// width) each of its low values.
std::vector<Op> formsOf(uint16_t id)
{
    std::vector<Op> forms;
    for (uint32_t imm2 = 0; imm2 < 8; ++imm2) {
        Op op{};
        op.id = id;
        op.rd = 0, op.rn = 1, op.rm = 2, op.ra = 3;
        op.imm = 2;
        op.imm2 = imm2;
        op.pc = 0x1000;
        op.size = 2;
        forms.push_back(op);
    }
    return forms;
}

TEST_F(TranslatorOperationsTest, EveryAcceptedOperationWritesHostCodeOfItsOwn)
{
    for (uint16_t id = 0; id < OP_COUNT; ++id) {
        bool accepted = false, written = false;
        for (const Op& op : formsOf(id)) {
            if (!BlockWriter::translatable(op)) continue;
            accepted = true;
            // Twice the operation is longer than once by what it writes.
            written |= codeLength({op, op}) > codeLength({op});
        }
        // A NOP is the one operation with nothing to do.
        if (accepted && id != OP_NOP) {
            EXPECT_TRUE(written) << kNames[id] << " is accepted and writes nothing";
        }
    }
}

TEST_F(TranslatorOperationsTest, AnOperationNotTakenLeavesTheBlockUnwritten)
{
    struct Case {
        const char* what;
        uint16_t id;
        uint8_t rd, rn;
        uint32_t imm2;
    };
    const Case cases[] = {
        {"a move to the PC", OP_MOV_IMM, 15, 1, 0},
        {"a packed extension", OP_EXTEND, 0, 1, 4},
        {"a load of several registers based on the PC", OP_LDM, 0, 15, 0},
        {"an operation with no emitter", OP_SAT, 0, 1, 0},
    };
    for (const Case& c : cases) {
        Op op = formsOf(c.id)[c.imm2];
        op.rd = c.rd;
        op.rn = c.rn;
        EXPECT_FALSE(BlockWriter::translatable(op)) << c.what;
        EXPECT_THROW(codeLength({op}), Xbyak::Error) << c.what;
    }
}

} // namespace
} // namespace pelkor::isa

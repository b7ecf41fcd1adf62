// The block emitter's labels: each conditional jump tests its condition,
// jumps forward and back land on their labels, and a label never bound or
// bound twice is an error rather than a jump into the wrong place.

#include "zorvpelkor/isa/BlockEmitter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace pelkor::isa {
namespace {

using Label = BlockEmitter::Label;
using JumpTo = void (BlockEmitter::*)(const Label&, Xbyak::CodeGenerator::LabelType);

// Host code of `int taken(uint32_t a, uint32_t b)`: 1 when `jump` takes its
// branch after comparing a with b, else 0. The taken path jumps forward to a
// label, then back to one bound before it.
class Comparison : public BlockEmitter {
public:
    explicit Comparison(JumpTo jump) : BlockEmitter(4096, nullptr)
    {
        Label taken, back, done;
        jmp(taken);
        L(back);
        mov(eax, 1);
        jmp(done);
        L(taken);
        cmp(edi, esi);
        (this->*jump)(back, T_NEAR);
        xor_(eax, eax);
        L(done);
        ret();
        resolveJumps();
    }
    int run(uint32_t a, uint32_t b) { return getCode<int (*)(uint32_t, uint32_t)>()(a, b); }
};

TEST(BlockEmitterTest, EachConditionalJumpTakesItsBranchWhenItsConditionHolds)
{
    struct Case {
        const char* name;
        JumpTo jump;
        uint32_t a, b;
        bool taken;
    };
    const Case cases[] = {
        {"jmp", &BlockEmitter::jmp, 1, 2, true},
        {"je on equal", &BlockEmitter::je, 5, 5, true},
        {"je on different", &BlockEmitter::je, 5, 6, false},
        {"jz on equal", &BlockEmitter::jz, 5, 5, true},
        {"jne on different", &BlockEmitter::jne, 5, 6, true},
        {"jnz on equal", &BlockEmitter::jnz, 5, 5, false},
        {"jb below", &BlockEmitter::jb, 1, 0x80000000u, true},
        {"jb above", &BlockEmitter::jb, 0x80000000u, 1, false},
        {"jc borrow", &BlockEmitter::jc, 1, 2, true},
        {"jae equal", &BlockEmitter::jae, 7, 7, true},
        {"jae below", &BlockEmitter::jae, 6, 7, false},
        {"jbe equal", &BlockEmitter::jbe, 7, 7, true},
        {"jbe above", &BlockEmitter::jbe, 8, 7, false},
        {"ja above", &BlockEmitter::ja, 8, 7, true},
        {"ja equal", &BlockEmitter::ja, 7, 7, false},
        {"jl less, signed", &BlockEmitter::jl, 0xFFFFFFFFu, 1, true},
        {"jl greater, signed", &BlockEmitter::jl, 1, 0xFFFFFFFFu, false},
        {"jge equal", &BlockEmitter::jge, 3, 3, true},
        {"jge less, signed", &BlockEmitter::jge, 0x80000000u, 3, false},
        {"jle equal", &BlockEmitter::jle, 3, 3, true},
        {"jle greater", &BlockEmitter::jle, 4, 3, false},
        {"jg greater, signed", &BlockEmitter::jg, 1, 0xFFFFFFFFu, true},
        {"jg equal", &BlockEmitter::jg, 3, 3, false},
        {"jo overflow", &BlockEmitter::jo, 0x80000000u, 1, true},
        {"jo none", &BlockEmitter::jo, 2, 1, false},
    };
    for (const Case& c : cases) {
        Comparison code(c.jump);
        EXPECT_EQ(code.run(c.a, c.b), c.taken ? 1 : 0) << c.name;
    }
}

TEST(BlockEmitterTest, ALabelBoundAtTheJumpsPlaceIsReportedByItsOffset)
{
    BlockEmitter code(4096, nullptr);
    Label here;
    code.nop();
    code.L(here);
    code.jmp(here);
    code.resolveJumps();
    EXPECT_EQ(code.offsetOf(here), 1u);
    // A jump to itself: its displacement is minus its length.
    EXPECT_EQ(code.getCode()[1], 0xE9);
    EXPECT_EQ(static_cast<int32_t>(code.getCode()[2] | code.getCode()[3] << 8 | code.getCode()[4] << 16 |
                                   static_cast<uint32_t>(code.getCode()[5]) << 24),
              -5);
}

TEST(BlockEmitterTest, ALabelJumpedToButNeverBoundOrBoundTwiceIsAnError)
{
    BlockEmitter unbound(4096, nullptr);
    Label nowhere;
    unbound.jne(nowhere);
    EXPECT_THROW(unbound.resolveJumps(), Xbyak::Error);

    BlockEmitter twice(4096, nullptr);
    Label once;
    twice.L(once);
    EXPECT_THROW(twice.L(once), Xbyak::Error);
}

} // namespace
} // namespace pelkor::isa

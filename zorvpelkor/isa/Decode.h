#pragma once

// Thumb decoding: one instruction at a time into pre-decoded operations.

#include "zorvpelkor/isa/Ops.h"

#include <cstdint>
#include <vector>

namespace pelkor::isa {

// Sub-operations of the generic data-processing handler (Op::imm2 bits 4:0).
enum AluKind : uint8_t {
    ALU_AND, ALU_BIC, ALU_ORR, ALU_ORN, ALU_EOR, ALU_ADD, ALU_ADC, ALU_SBC, ALU_SUB, ALU_RSB,
    ALU_MOV, ALU_MVN, ALU_TST, ALU_TEQ, ALU_CMP, ALU_CMN, ALU_PKHBT, ALU_PKHTB,
};
// Op::imm2 of ALU: kind | flags below | shift type << ALU_SHIFT_TYPE; the shift amount
// is in Op::imm for register operands, the constant in Op::imm for immediate ones.
constexpr uint32_t ALU_S = 1u << 5;
constexpr uint32_t ALU_IMMEDIATE = 1u << 8;
constexpr uint32_t ALU_IMM_CARRY = 1u << 9;    // the constant sets C ...
constexpr uint32_t ALU_IMM_CARRY_SET = 1u << 10; // ... to 1
constexpr unsigned ALU_SHIFT_TYPE = 12;
// Shift types after decoding: LSL, LSR, ASR, ROR, and RRX.
// LDST and LOADPC flags (Op::imm2): the size (log2 bytes) in bits 0 and 1.
constexpr uint32_t LS_LOAD = 1u << 3, LS_SIGNED = 1u << 2, LS_ADD = 1u << 4, LS_INDEX = 1u << 5, LS_WBACK = 1u << 6,
                   LS_UNPRIV = 1u << 7, LS_REGISTER = 1u << 8;
enum ShiftType : uint8_t { SHIFT_LSL, SHIFT_LSR, SHIFT_ASR, SHIFT_ROR, SHIFT_RRX };

// What one instruction does to the block it sits in.
enum class Flow : uint8_t {
    Next,      // execution goes on with the next instruction
    Branch,    // it ends the block (branches, PC writes, system instructions)
    It,        // an IT instruction: the block follows its ITSTATE
};

struct Decoded {
    Op op{};
    Flow flow = Flow::Next;
    bool readsPc = false; // reads R15 as a register: the executor must set it first ...
    uint32_t pcValue = 0; // ... to this (word-aligned for literal addressing)
    uint8_t newIt = 0;    // for Flow::It
};

// True when the operation may lower SP, which the stack limit checks.
bool writesSp(const Op& op);

// Decodes the instruction made of `hw1` (and `hw2` when it is 32 bits wide)
// at `pc`; `inIt` makes the 16-bit data-processing forms leave the flags alone.
Decoded decode(uint32_t pc, uint16_t hw1, uint16_t hw2, bool inIt);

inline bool isWide(uint16_t hw1) { return (hw1 >> 11) >= 0x1D; }

// ITSTATE after one instruction of an IT block.
inline uint8_t advanceIt(uint8_t it)
{
    return (it & 7) == 0 ? 0 : static_cast<uint8_t>((it & 0xE0) | ((it << 1) & 0x1F));
}

uint32_t expandImmediate(uint32_t imm12, bool& carryValid, bool& carry);

} // namespace pelkor::isa

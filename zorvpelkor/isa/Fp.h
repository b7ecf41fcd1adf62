#pragma once

// Single-precision floating point (FPv5-SP): decoding of the coprocessor
// space, and the arithmetic with the rounding modes, flush-to-zero, default
// NaN and cumulative exception flags of FPSCR.

#include "zorvpelkor/isa/Decode.h"

#include <cstdint>

namespace pelkor::isa {

// FP sub-operations (Op::imm2 of OP_FP).
enum FpOp : uint32_t {
    FP_VMLA, FP_VMLS, FP_VNMLS, FP_VNMLA, FP_VMUL, FP_VNMUL, FP_VADD, FP_VSUB, FP_VDIV,
    FP_VFNMS, FP_VFNMA, FP_VFMA, FP_VFMS,
    FP_VABS, FP_VNEG, FP_VSQRT, FP_VCMP, FP_VCMPE, FP_VCMP0, FP_VCMPE0,
    FP_VCVTB_TO_F32, FP_VCVTT_TO_F32, FP_VCVTB_TO_F16, FP_VCVTT_TO_F16,
    FP_VRINTR, FP_VRINTZ, FP_VRINTX, FP_VRINT_MODE, // VRINTA/N/P/M: mode in Op::imm
    FP_VCVT_FROM_U32, FP_VCVT_FROM_S32,
    FP_VCVT_TO_U32, FP_VCVT_TO_S32,       // rounding: Op::imm 0 FPSCR, 1 towards zero, 2 + mode for VCVTA/N/P/M
    FP_VCVT_FIXED,                        // fixed point: Op::imm bits [5:0] fraction bits, [6] to fixed, [7] unsigned, [8] 32-bit
    FP_VSEL, FP_VMAXNM, FP_VMINNM,
    FP_VLSTM_VLLDM,                       // Op::imm 1 for VLLDM
};

// Rounding modes as FPSCR.RMode numbers them, plus ties-away.
enum Rounding : uint32_t { ROUND_NEAREST, ROUND_UP, ROUND_DOWN, ROUND_ZERO, ROUND_AWAY };


// The arithmetic: `fpscr` supplies RMode, FZ and DN.
uint32_t fpBinary(uint32_t op, uint32_t a, uint32_t b, uint32_t fpscr, uint32_t& flags);
uint32_t fpFused(uint32_t addend, uint32_t a, uint32_t b, uint32_t fpscr, uint32_t& flags);
uint32_t fpSqrt(uint32_t a, uint32_t fpscr, uint32_t& flags);
uint32_t fpCompare(uint32_t a, uint32_t b, bool signalQuiet, uint32_t fpscr, uint32_t& flags); // NZCV << 28
uint32_t fpToInt(uint32_t a, bool isSigned, Rounding rounding, uint32_t fpscr, uint32_t& flags);
uint32_t fpFromInt(uint32_t a, bool isSigned, uint32_t fpscr, uint32_t& flags);
uint32_t fpToFixed(uint32_t a, unsigned fractionBits, bool isUnsigned, bool wide, uint32_t fpscr, uint32_t& flags);
uint32_t fpFromFixed(uint32_t a, unsigned fractionBits, bool isUnsigned, bool wide, uint32_t fpscr, uint32_t& flags);
uint32_t fpRoundInt(uint32_t a, Rounding rounding, bool exact, uint32_t fpscr, uint32_t& flags);
uint32_t fpToHalf(uint32_t a, uint32_t fpscr, uint32_t& flags);
uint32_t fpFromHalf(uint32_t half, uint32_t fpscr, uint32_t& flags);
uint32_t fpMaxMinNum(uint32_t a, uint32_t b, bool max, uint32_t fpscr, uint32_t& flags);

// OP_VLDST (D registers), OP_VLDR, OP_VSTR and their _POST forms: Op::imm2
// bit 0 load, bit 1 a D register (two words), bit 2 the base moves on by
// Op::imm after the access (else Op::imm is the offset).
constexpr uint32_t VLDST_LOAD = 1, VLDST_DOUBLE = 2, VLDST_POST = 4;

Decoded decodeFp(uint32_t pc, uint32_t hw1, uint32_t hw2);

} // namespace pelkor::isa

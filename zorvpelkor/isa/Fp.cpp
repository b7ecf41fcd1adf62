// Single-precision arithmetic as the architecture defines it, without the
// host's floating-point environment: each operation's exact value is worked
// out in double precision (as the double nearest to it and the sign of what
// is left over), and rounded to single precision in the guest's rounding mode
// here, with the guest's rules for NaNs, flush-to-zero and the exception
// flags applied around it. The host stays in its default mode (round to
// nearest), which the exact values rely on.
#include "zorvpelkor/isa/Fp.h"

#include "zorvpelkor/isa/FpQuick.h"

#include <cmath>

namespace pelkor::isa {
namespace {

constexpr uint32_t IOC = 1, DZC = 2, OFC = 4, UFC = 8, IXC = 16, IDC = 128;
constexpr uint32_t FPSCR_FZ = 1u << 24, FPSCR_DN = 1u << 25, FPSCR_AHP = 1u << 26;
constexpr uint32_t kDefaultNaN = 0x7FC00000;
constexpr uint32_t kSign = 0x80000000;
constexpr uint32_t kInfinity = 0x7F800000;
constexpr uint32_t kLargest = 0x7F7FFFFF;
constexpr double kMinNormal = 1.1754943508222875e-38; // 2^-126

using quick::asBits;
using quick::asFloat;

bool isNan(uint32_t x) { return (x & 0x7F800000) == 0x7F800000 && (x & 0x7FFFFF); }
bool isSignalling(uint32_t x) { return isNan(x) && !(x & 0x400000); }
bool isDenormal(uint32_t x) { return (x & 0x7F800000) == 0 && (x & 0x7FFFFF); }
bool isInfinite(uint32_t x) { return (x & 0x7FFFFFFF) == kInfinity; }
bool isZero(uint32_t x) { return (x & 0x7FFFFFFF) == 0; }

uint32_t flushInput(uint32_t x, uint32_t fpscr, uint32_t& flags)
{
    if ((fpscr & FPSCR_FZ) && isDenormal(x)) {
        flags |= IDC;
        return x & kSign;
    }
    return x;
}

uint32_t processNaN(uint32_t x, uint32_t fpscr, uint32_t& flags)
{
    if (isSignalling(x)) flags |= IOC;
    return (fpscr & FPSCR_DN) ? kDefaultNaN : x | 0x400000;
}

// The first signalling NaN, else the first quiet one, decides the result.
bool processNaNs(const uint32_t* operands, unsigned count, uint32_t fpscr, uint32_t& flags, uint32_t& result)
{
    for (unsigned i = 0; i < count; ++i)
        if (isSignalling(operands[i])) {
            result = processNaN(operands[i], fpscr, flags);
            return true;
        }
    for (unsigned i = 0; i < count; ++i)
        if (isNan(operands[i])) {
            result = processNaN(operands[i], fpscr, flags);
            return true;
        }
    return false;
}

uint32_t invalid(uint32_t& flags)
{
    flags |= IOC;
    return kDefaultNaN;
}

// The exact value of a result: `nearest`, the double nearest to it, plus
// something of the sign of `rest` (nothing when 0).
struct Exact {
    double nearest;
    int rest;
};

int signOf(double value) { return (value > 0) - (value < 0); }

// a + b exactly (TwoSum, in the host's round to nearest).
Exact sum(double a, double b)
{
    const double s = a + b, back = s - a;
    return {s, signOf((a - (s - back)) + (b - back))};
}

// The next single-precision values towards plus and minus infinity.
uint32_t stepUp(uint32_t bits)
{
    if (bits == kSign) return 1;
    return (bits & kSign) ? bits - 1 : bits + 1;
}

uint32_t stepDown(uint32_t bits)
{
    if (bits == 0) return kSign | 1;
    return (bits & kSign) ? bits + 1 : bits - 1;
}

// The single-precision value of x in the mode, where the exponent's range has
// no top (gradual underflow at the bottom); `inexact` when it differs from x.
uint32_t roundWithoutTop(Exact x, Rounding mode, bool& inexact)
{
    const float nearest = static_cast<float>(x.nearest); // the host's round to nearest, ties to even
    uint32_t bits = asBits(nearest);
    const double back = nearest;
    const int above = back != x.nearest ? (x.nearest > back ? 1 : -1) : x.rest; // of x over `nearest`
    inexact = above != 0;
    if (!inexact) return bits;
    switch (mode) {
    case ROUND_UP: return above > 0 ? stepUp(bits) : bits;
    case ROUND_DOWN: return above < 0 ? stepDown(bits) : bits;
    case ROUND_ZERO:
        if (x.nearest > 0 && above < 0) return stepDown(bits);
        if (x.nearest < 0 && above > 0) return stepUp(bits);
        return bits;
    default: {
        // A double halfway between two single values went to the even one:
        // what it leaves out of x decides instead.
        if (back == x.nearest || x.rest == 0) return bits;
        const uint32_t other = x.nearest > back ? stepUp(bits) : stepDown(bits);
        const double otherValue = asFloat(other);
        if (2 * x.nearest != back + otherValue) return bits;
        const bool otherIsAbove = otherValue > back;
        return (x.rest > 0) == otherIsAbove ? other : bits;
    }
    }
}

// x rounded to single precision in the mode, with IXC and, past the largest
// finite value, OFC. Large values are rounded 2^64 lower, where the format
// does not overflow, so that overflow is judged on the rounded value.
uint32_t roundToSingle(Exact x, Rounding mode, uint32_t& flags, bool& inexact)
{
    constexpr double kLarge = 0x1p100;
    constexpr uint32_t kShift = 64u << 23;
    if (std::fabs(x.nearest) < kLarge) {
        const uint32_t bits = roundWithoutTop(x, mode, inexact);
        if (inexact) flags |= IXC;
        return bits;
    }
    const uint32_t scaled = roundWithoutTop({x.nearest * 0x1p-64, x.rest}, mode, inexact);
    if ((scaled & ~kSign) <= kLargest - kShift) {
        if (inexact) flags |= IXC;
        return scaled + kShift;
    }
    inexact = true;
    flags |= OFC | IXC;
    const uint32_t sign = scaled & kSign;
    const bool toInfinity = mode == ROUND_NEAREST || (mode == ROUND_UP && !sign) || (mode == ROUND_DOWN && sign);
    return sign | (toInfinity ? kInfinity : kLargest);
}

Rounding modeOf(uint32_t fpscr) { return static_cast<Rounding>((fpscr >> 22) & 3); }

// The guest's result for a finite exact value: underflow detected before
// rounding, flush-to-zero of tiny results, the rounding and its flags.
uint32_t finish(Exact x, uint32_t fpscr, uint32_t& flags)
{
    const double magnitude = std::fabs(x.nearest);
    const bool smaller = x.rest != 0 && (x.rest < 0) == (x.nearest > 0); // |x| below |nearest|
    const bool tiny = x.nearest != 0 && (magnitude < kMinNormal || (magnitude == kMinNormal && smaller));
    if (tiny && (fpscr & FPSCR_FZ)) {
        flags |= UFC;
        return std::signbit(x.nearest) ? kSign : 0;
    }
    bool inexact;
    const uint32_t bits = roundToSingle(x, modeOf(fpscr), flags, inexact);
    if (tiny && inexact) flags |= UFC;
    return bits;
}

// An exact zero sum of operands of opposite signs, or of two zeros of
// opposite signs, is -0 when rounding down and +0 otherwise; the host's
// round to nearest gave +0.
Exact zeroSum(Exact x, bool bothPositiveZeros, uint32_t fpscr)
{
    if (x.nearest == 0 && x.rest == 0 && modeOf(fpscr) == ROUND_DOWN && !bothPositiveZeros) x.nearest = -0.0;
    return x;
}

double roundToIntegral(double value, Rounding rounding)
{
    switch (rounding) {
    case ROUND_UP: return std::ceil(value);
    case ROUND_DOWN: return std::floor(value);
    case ROUND_ZERO: return std::trunc(value);
    case ROUND_AWAY: return std::round(value);
    default: return std::nearbyint(value); // the host is in round-to-nearest
    }
}

} // namespace

uint32_t fpBinary(uint32_t op, uint32_t a, uint32_t b, uint32_t fpscr, uint32_t& flags)
{
    a = flushInput(a, fpscr, flags);
    b = flushInput(b, fpscr, flags);
    const uint32_t operands[2] = {a, b};
    uint32_t result;
    if (processNaNs(operands, 2, fpscr, flags, result)) return result;
    if (op == FP_VSUB) {
        b ^= kSign;
        op = FP_VADD;
    }
    const uint32_t sign = (a ^ b) & kSign;
    const double x = asFloat(a), y = asFloat(b);
    switch (op) {
    case FP_VADD:
        if (isInfinite(a) && isInfinite(b) && sign) return invalid(flags);
        if (isInfinite(a)) return a;
        if (isInfinite(b)) return b;
        return finish(zeroSum(sum(x, y), !(a | b), fpscr), fpscr, flags);
    case FP_VMUL:
        if ((isInfinite(a) && isZero(b)) || (isZero(a) && isInfinite(b))) return invalid(flags);
        if (isInfinite(a) || isInfinite(b)) return sign | kInfinity;
        return finish({x * y, 0}, fpscr, flags); // 48 bits: exact
    default: {
        if ((isZero(a) && isZero(b)) || (isInfinite(a) && isInfinite(b))) return invalid(flags);
        if (isInfinite(a)) return sign | kInfinity;
        if (isInfinite(b)) return sign;
        if (isZero(b)) {
            flags |= DZC;
            return sign | kInfinity;
        }
        // The remainder of the double quotient is exact, and gives the sign of what the quotient leaves out.
        const double quotient = x / y;
        const double remainder = std::fma(-quotient, y, x);
        return finish({quotient, signOf(remainder) * signOf(y)}, fpscr, flags);
    }
    }
}

uint32_t fpFused(uint32_t addend, uint32_t a, uint32_t b, uint32_t fpscr, uint32_t& flags)
{
    addend = flushInput(addend, fpscr, flags);
    a = flushInput(a, fpscr, flags);
    b = flushInput(b, fpscr, flags);
    const bool infTimesZero = (isInfinite(a) && isZero(b)) || (isZero(a) && isInfinite(b));
    if (isNan(addend) && !isSignalling(addend) && !isSignalling(a) && !isSignalling(b) && infTimesZero) {
        flags |= IOC;
        return kDefaultNaN;
    }
    const uint32_t operands[3] = {addend, a, b};
    uint32_t result;
    if (processNaNs(operands, 3, fpscr, flags, result)) return result;
    if (infTimesZero) return invalid(flags);
    const uint32_t productSign = (a ^ b) & kSign;
    if (isInfinite(a) || isInfinite(b)) {
        if (isInfinite(addend) && (addend & kSign) != productSign) return invalid(flags);
        return productSign | kInfinity;
    }
    if (isInfinite(addend)) return addend;
    const double product = static_cast<double>(asFloat(a)) * asFloat(b); // 48 bits: exact
    const bool bothPositiveZeros = (isZero(a) || isZero(b)) && !productSign && addend == 0;
    return finish(zeroSum(sum(product, asFloat(addend)), bothPositiveZeros, fpscr), fpscr, flags);
}

uint32_t fpSqrt(uint32_t a, uint32_t fpscr, uint32_t& flags)
{
    a = flushInput(a, fpscr, flags);
    if (isNan(a)) return processNaN(a, fpscr, flags);
    if (isZero(a)) return a;
    if (a & kSign) return invalid(flags);
    if (isInfinite(a)) return a;
    const double x = asFloat(a);
    const double root = std::sqrt(x);
    // The remainder is exact, and gives the sign of what the root leaves out.
    return finish({root, signOf(std::fma(-root, root, x))}, fpscr, flags);
}

uint32_t fpCompare(uint32_t a, uint32_t b, bool signalQuiet, uint32_t fpscr, uint32_t& flags)
{
    a = flushInput(a, fpscr, flags);
    b = flushInput(b, fpscr, flags);
    if (isNan(a) || isNan(b)) {
        if (signalQuiet || isSignalling(a) || isSignalling(b)) flags |= IOC;
        return 0x3u << 28;
    }
    const float x = asFloat(a), y = asFloat(b);
    if (x == y) return 0x6u << 28;
    if (x < y) return 0x8u << 28;
    return 0x2u << 28;
}

uint32_t fpToInt(uint32_t a, bool isSigned, Rounding rounding, uint32_t fpscr, uint32_t& flags)
{
    a = flushInput(a, fpscr, flags);
    if (isNan(a)) {
        flags |= IOC;
        return 0;
    }
    const double value = asFloat(a);
    const double rounded = roundToIntegral(value, rounding);
    const double low = isSigned ? -2147483648.0 : 0.0, high = isSigned ? 2147483647.0 : 4294967295.0;
    if (rounded < low || rounded > high) {
        flags |= IOC;
        if (isSigned) return rounded < low ? 0x80000000u : 0x7FFFFFFFu;
        return rounded < low ? 0 : 0xFFFFFFFFu;
    }
    if (rounded != value) flags |= IXC;
    if (isSigned) return static_cast<uint32_t>(static_cast<int32_t>(rounded));
    return static_cast<uint32_t>(rounded);
}

uint32_t fpFromInt(uint32_t a, bool isSigned, uint32_t fpscr, uint32_t& flags)
{
    const double exact = isSigned ? static_cast<double>(static_cast<int32_t>(a)) : static_cast<double>(a);
    bool inexact;
    return roundToSingle({exact, 0}, modeOf(fpscr), flags, inexact);
}

uint32_t fpToFixed(uint32_t a, unsigned fractionBits, bool isUnsigned, bool wide, uint32_t fpscr, uint32_t& flags)
{
    a = flushInput(a, fpscr, flags);
    if (isNan(a)) {
        flags |= IOC;
        return 0;
    }
    const double value = std::ldexp(static_cast<double>(asFloat(a)), static_cast<int>(fractionBits));
    const double rounded = std::trunc(value);
    const unsigned width = wide ? 32 : 16;
    const double low = isUnsigned ? 0.0 : -std::ldexp(1.0, static_cast<int>(width) - 1);
    const double high = isUnsigned ? std::ldexp(1.0, static_cast<int>(width)) - 1 : std::ldexp(1.0, static_cast<int>(width) - 1) - 1;
    double clamped = rounded;
    if (rounded < low || rounded > high) {
        flags |= IOC;
        clamped = rounded < low ? low : high;
    } else if (rounded != value) {
        flags |= IXC;
    }
    const int64_t integer = static_cast<int64_t>(clamped);
    if (wide) return static_cast<uint32_t>(integer);
    // A 16-bit result is extended to the register as its signedness says.
    return isUnsigned ? static_cast<uint32_t>(integer) & 0xFFFF : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(integer)));
}

uint32_t fpFromFixed(uint32_t a, unsigned fractionBits, bool isUnsigned, bool wide, uint32_t fpscr, uint32_t& flags)
{
    int64_t integer;
    if (wide)
        integer = isUnsigned ? int64_t{a} : int64_t{static_cast<int32_t>(a)};
    else
        integer = isUnsigned ? int64_t{a & 0xFFFF} : int64_t{static_cast<int16_t>(a)};
    const double exact = std::ldexp(static_cast<double>(integer), -static_cast<int>(fractionBits));
    return finish({exact, 0}, fpscr, flags);
}

uint32_t fpRoundInt(uint32_t a, Rounding rounding, bool exact, uint32_t fpscr, uint32_t& flags)
{
    a = flushInput(a, fpscr, flags);
    if (isNan(a)) return processNaN(a, fpscr, flags);
    if ((a & 0x7FFFFFFF) >= 0x7F800000 || (a & 0x7FFFFFFF) == 0) return a;
    const double value = asFloat(a);
    const double rounded = roundToIntegral(value, rounding);
    if (exact && rounded != value) flags |= IXC;
    return asBits(static_cast<float>(rounded)) | (a & kSign); // a zero result keeps the sign
}

uint32_t fpToHalf(uint32_t a, uint32_t fpscr, uint32_t& flags)
{
    a = flushInput(a, fpscr, flags);
    const bool alternative = (fpscr & FPSCR_AHP) != 0;
    const uint32_t sign = (a >> 16) & 0x8000;
    if (isNan(a)) {
        if (alternative) {
            flags |= IOC;
            return sign;
        }
        if (isSignalling(a)) flags |= IOC;
        if (fpscr & FPSCR_DN) return 0x7E00;
        return sign | 0x7E00 | ((a >> 13) & 0x1FF);
    }
    if ((a & 0x7FFFFFFF) == 0x7F800000) {
        if (alternative) {
            flags |= IOC;
            return sign | 0x7FFF;
        }
        return sign | 0x7C00;
    }
    if ((a & 0x7FFFFFFF) == 0) return sign;
    const double magnitude = std::fabs(static_cast<double>(asFloat(a)));
    int exponent;
    std::frexp(magnitude, &exponent);
    --exponent; // magnitude = 1.f * 2^exponent
    const double quantum = std::ldexp(1.0, exponent < -14 ? -24 : exponent - 10);
    const double scaled = magnitude / quantum;
    const auto rounding = static_cast<Rounding>((fpscr >> 22) & 3);
    double rounded;
    switch (rounding) {
    case ROUND_UP: rounded = sign ? std::floor(scaled) : std::ceil(scaled); break;
    case ROUND_DOWN: rounded = sign ? std::ceil(scaled) : std::floor(scaled); break;
    case ROUND_ZERO: rounded = std::floor(scaled); break;
    default: {
        rounded = std::floor(scaled);
        const double rest = scaled - rounded;
        if (rest > 0.5 || (rest == 0.5 && std::fmod(rounded, 2.0) != 0)) rounded += 1;
        break;
    }
    }
    const bool inexact = rounded != scaled;
    if (exponent < -14 && inexact) flags |= UFC;
    const double result = rounded * quantum;
    const double largest = alternative ? 131008.0 : 65504.0;
    if (result > largest) {
        if (alternative) {
            flags |= IOC;
            return sign | 0x7FFF;
        }
        flags |= OFC | IXC;
        const bool toInfinity = rounding == ROUND_NEAREST || (rounding == ROUND_UP && !sign) || (rounding == ROUND_DOWN && sign);
        return sign | (toInfinity ? 0x7C00 : 0x7BFF);
    }
    if (inexact) flags |= IXC;
    if (result == 0) return sign;
    if (result < std::ldexp(1.0, -14)) return sign | static_cast<uint32_t>(result / std::ldexp(1.0, -24));
    int resultExponent;
    const double fraction = std::frexp(result, &resultExponent); // [0.5, 1)
    const uint32_t biased = static_cast<uint32_t>(resultExponent - 1 + 15);
    const uint32_t mantissa = static_cast<uint32_t>((fraction * 2 - 1) * 1024);
    return sign | (biased << 10) | mantissa;
}

uint32_t fpFromHalf(uint32_t half, uint32_t fpscr, uint32_t& flags)
{
    half &= 0xFFFF;
    const uint32_t sign = (half & 0x8000) << 16;
    const uint32_t exponent = (half >> 10) & 0x1F, mantissa = half & 0x3FF;
    if (exponent == 0x1F && !(fpscr & FPSCR_AHP)) {
        if (mantissa == 0) return sign | 0x7F800000;
        const uint32_t nan = sign | 0x7F800000 | (mantissa << 13);
        return processNaN(nan, fpscr, flags);
    }
    const double value = std::ldexp(exponent ? 1024.0 + mantissa : static_cast<double>(mantissa),
                                    exponent ? static_cast<int>(exponent) - 25 : -24);
    return sign | asBits(static_cast<float>(value));
}

uint32_t fpMaxMinNum(uint32_t a, uint32_t b, bool max, uint32_t fpscr, uint32_t& flags)
{
    a = flushInput(a, fpscr, flags);
    b = flushInput(b, fpscr, flags);
    // A quiet NaN against a number gives the number.
    if (isNan(a) && !isSignalling(a) && !isNan(b)) return b;
    if (isNan(b) && !isSignalling(b) && !isNan(a)) return a;
    const uint32_t operands[2] = {a, b};
    uint32_t result;
    if (processNaNs(operands, 2, fpscr, flags, result)) return result;
    const float x = asFloat(a), y = asFloat(b);
    if (x == y) return max ? (a & b) : (a | b); // +0 against -0: the sign bits decide
    return (x > y) == max ? a : b;
}

// ---------------------------------------------------------------- decoding

namespace {

uint32_t bits(uint32_t value, unsigned high, unsigned low) { return (value >> low) & ((1u << (high - low + 1)) - 1); }
uint32_t bit(uint32_t value, unsigned n) { return (value >> n) & 1; }

Decoded fpOp(uint32_t pc, OpId id, unsigned rd, unsigned rn, unsigned rm, uint32_t imm, uint32_t imm2)
{
    Decoded d;
    d.op.pc = pc;
    d.op.size = 4;
    d.op.id = id;
    d.op.rd = static_cast<uint8_t>(rd);
    d.op.rn = static_cast<uint8_t>(rn);
    d.op.rm = static_cast<uint8_t>(rm);
    d.op.imm = imm;
    d.op.imm2 = imm2;
    return d;
}

Decoded fpUndefined(uint32_t pc)
{
    Decoded d = fpOp(pc, OP_UDF, 0, 0, 0, 0, 0);
    d.flow = Flow::Branch;
    return d;
}

// VFPExpandImm for single precision.
uint32_t expandFpImmediate(uint32_t imm8)
{
    const uint32_t sign = bit(imm8, 7) << 31;
    const uint32_t b6 = bit(imm8, 6);
    const uint32_t exponent = ((b6 ^ 1) << 7) | (b6 ? 0x7C : 0) | bits(imm8, 5, 4);
    return sign | (exponent << 23) | (bits(imm8, 3, 0) << 19);
}

Decoded dataProcessing(uint32_t pc, uint32_t hw1, uint32_t hw2)
{
    const unsigned d = (bits(hw2, 15, 12) << 1) | bit(hw1, 6);
    const unsigned n = (bits(hw1, 3, 0) << 1) | bit(hw2, 7);
    const unsigned m = (bits(hw2, 3, 0) << 1) | bit(hw2, 5);
    const unsigned opc1 = (bit(hw1, 7) << 2) | bits(hw1, 5, 4);
    const unsigned opc2 = bits(hw1, 3, 0);
    const bool op = bit(hw2, 6);
    if (bit(hw2, 8)) return fpUndefined(pc); // double precision
    // The most frequent operations get handlers of their own.
    switch (opc1) {
    case 0: return op ? fpOp(pc, OP_FP, d, n, m, 0, FP_VMLS) : fpOp(pc, OP_VMLA, d, n, m, 0, FP_VMLA);
    case 1: return fpOp(pc, OP_FP, d, n, m, 0, op ? FP_VNMLA : FP_VNMLS);
    case 2: return op ? fpOp(pc, OP_FP, d, n, m, 0, FP_VNMUL) : fpOp(pc, OP_VMUL, d, n, m, 0, FP_VMUL);
    case 3: return op ? fpOp(pc, OP_VSUB, d, n, m, 0, FP_VSUB) : fpOp(pc, OP_VADD, d, n, m, 0, FP_VADD);
    case 4: return op ? fpUndefined(pc) : fpOp(pc, OP_FP, d, n, m, 0, FP_VDIV);
    case 5: return fpOp(pc, OP_FP, d, n, m, 0, op ? FP_VFNMA : FP_VFNMS);
    case 6: return op ? fpOp(pc, OP_FP, d, n, m, 0, FP_VFMS) : fpOp(pc, OP_VFMA, d, n, m, 0, FP_VFMA);
    default: break;
    }
    // The "other" group.
    if (!bit(hw2, 6)) { // VMOV immediate
        Decoded v = fpOp(pc, OP_VMOV, d, 0, 0, expandFpImmediate((opc2 << 4) | bits(hw2, 3, 0)), 4);
        return bits(hw2, 5, 4) == 0 && !bit(hw2, 7) ? v : fpUndefined(pc);
    }
    const bool t = bit(hw2, 7);
    switch (opc2) {
    case 0x0: return t ? fpOp(pc, OP_FP, d, 0, m, 0, FP_VABS) : fpOp(pc, OP_VMOV, d, 0, m, 0, 5);
    case 0x1: return fpOp(pc, OP_FP, d, 0, m, 0, t ? FP_VSQRT : FP_VNEG);
    case 0x2: return fpOp(pc, OP_FP, d, 0, m, 0, t ? FP_VCVTT_TO_F32 : FP_VCVTB_TO_F32);
    case 0x3: return fpOp(pc, OP_FP, d, 0, m, 0, t ? FP_VCVTT_TO_F16 : FP_VCVTB_TO_F16);
    case 0x4: return fpOp(pc, OP_VCMP, d, 0, m, 0, t ? FP_VCMPE : FP_VCMP);
    case 0x5: // the compare with zero wants the Vm field clear
        if (bits(hw2, 3, 0) || bit(hw2, 5)) return fpUndefined(pc);
        return fpOp(pc, OP_FP, d, 0, 0, 0, t ? FP_VCMPE0 : FP_VCMP0);
    case 0x6: return fpOp(pc, OP_FP, d, 0, m, 0, t ? FP_VRINTZ : FP_VRINTR);
    case 0x7: return t ? fpUndefined(pc) : fpOp(pc, OP_FP, d, 0, m, 0, FP_VRINTX);
    case 0x8: return fpOp(pc, OP_FP, d, 0, m, 0, t ? FP_VCVT_FROM_S32 : FP_VCVT_FROM_U32);
    case 0xC:
    case 0xD: return fpOp(pc, OP_FP, d, 0, m, t ? 1 : 0, opc2 == 0xD ? FP_VCVT_TO_S32 : FP_VCVT_TO_U32);
    case 0xA:
    case 0xB:
    case 0xE:
    case 0xF: { // fixed point, in place
        const bool toFixed = bit(opc2, 2), isUnsigned = bit(opc2, 0), wide = bit(hw2, 7);
        const unsigned imm5 = (bits(hw2, 3, 0) << 1) | bit(hw2, 5);
        const unsigned size = wide ? 32 : 16;
        if (imm5 > size) return fpUndefined(pc);
        const unsigned fraction = size - imm5;
        return fpOp(pc, OP_FP, d, 0, d, fraction | (toFixed ? 1u << 6 : 0) | (isUnsigned ? 1u << 7 : 0) | (wide ? 1u << 8 : 0),
                    FP_VCVT_FIXED);
    }
    default: return fpUndefined(pc);
    }
}

// The v8 additions in the unconditional space: VSEL, VMAXNM, VMINNM, VCVTA/N/P/M, VRINTA/N/P/M.
Decoded armv8(uint32_t pc, uint32_t hw1, uint32_t hw2)
{
    if (bit(hw2, 8) || bit(hw2, 4)) return fpUndefined(pc);
    const unsigned d = (bits(hw2, 15, 12) << 1) | bit(hw1, 6);
    const unsigned n = (bits(hw1, 3, 0) << 1) | bit(hw2, 7);
    const unsigned m = (bits(hw2, 3, 0) << 1) | bit(hw2, 5);
    if (!bit(hw1, 7)) { // VSEL
        if (bit(hw2, 6)) return fpUndefined(pc);
        static const uint32_t conditions[] = {0, 6, 10, 12}; // EQ VS GE GT
        return fpOp(pc, OP_FP, d, n, m, conditions[bits(hw1, 5, 4)], FP_VSEL);
    }
    if (bits(hw1, 5, 4) == 0) return fpOp(pc, OP_FP, d, n, m, 0, bit(hw2, 6) ? FP_VMINNM : FP_VMAXNM);
    if (bits(hw1, 5, 4) == 3 && bit(hw2, 6)) {
        static const uint32_t modes[] = {ROUND_AWAY, ROUND_NEAREST, ROUND_UP, ROUND_DOWN};
        const uint32_t mode = modes[bits(hw1, 1, 0)];
        if (bits(hw1, 3, 2) == 3)
            return fpOp(pc, OP_FP, d, 0, m, 2 + mode, bit(hw2, 7) ? FP_VCVT_TO_S32 : FP_VCVT_TO_U32);
        if (bits(hw1, 3, 2) == 2 && !bit(hw2, 7)) return fpOp(pc, OP_FP, d, 0, m, mode, FP_VRINT_MODE);
    }
    return fpUndefined(pc);
}

} // namespace

Decoded decodeFp(uint32_t pc, uint32_t hw1, uint32_t hw2)
{
    const unsigned coproc = bits(hw2, 11, 8);
    if ((coproc & 0xE) != 0xA) return fpUndefined(pc);
    const bool unconditional = bits(hw1, 15, 12) == 0xF;
    const unsigned op1 = bits(hw1, 9, 4);
    if (unconditional) {
        if (bits(hw1, 11, 8) == 0xE && !bit(hw2, 4)) return armv8(pc, hw1, hw2);
        return fpUndefined(pc);
    }
    const unsigned rn = bits(hw1, 3, 0), rt = bits(hw2, 15, 12);
    const bool dbl = bit(hw2, 8);
    if ((op1 & 0x3E) == 0x04) { // 64-bit transfers
        const unsigned rt2 = rn;
        const bool toCore = bit(hw1, 4);
        const unsigned m = dbl ? (bit(hw2, 5) << 4 | bits(hw2, 3, 0)) * 2 : (bits(hw2, 3, 0) << 1) | bit(hw2, 5);
        if (bits(hw2, 7, 6) != 0 || !bit(hw2, 4) || m > 30 || rt == 15 || rt2 == 15) return fpUndefined(pc);
        return toCore ? fpOp(pc, OP_VMOV, rt, m, rt2, 0, 3) : fpOp(pc, OP_VMOV, m, rt, rt2, 0, 2);
    }
    if ((op1 & 0x20) == 0) { // extension register loads and stores
        const bool p = bit(hw1, 8), u = bit(hw1, 7), w = bit(hw1, 5), load = bit(hw1, 4);
        const unsigned imm8 = bits(hw2, 7, 0);
        const unsigned vd = dbl ? (bit(hw1, 6) << 4 | rt) * 2 : (rt << 1) | bit(hw1, 6);
        if (p && !w) { // VLDR, VSTR
            if (vd > 31) return fpUndefined(pc);
            const OpId id = dbl ? OP_VLDST : load ? OP_VLDR : OP_VSTR;
            Decoded v = fpOp(pc, id, vd, rn, 0, u ? imm8 * 4 : 0u - imm8 * 4, (load ? 1 : 0) | (dbl ? 2 : 0));
            if (rn == 15) {
                v.readsPc = true;
                v.pcValue = (pc + 4) & ~3u;
            }
            return v;
        }
        if (!p && !u && w && hw2 == 0x0A00) // VLSTM, VLLDM
            return fpOp(pc, OP_FP, 0, rn, 0, load ? 1 : 0, FP_VLSTM_VLLDM);
        if (p == u && w) return fpUndefined(pc);
        const unsigned words = imm8;
        if (words == 0 || vd + words > 32 || (dbl && (imm8 & 1)) || rn == 15) return fpUndefined(pc);
        if (words == 1 && !p && w) // one register, incrementing: what loops walk arrays with
            return fpOp(pc, load ? OP_VLDR_POST : OP_VSTR_POST, vd, rn, 0, 4, (load ? 1 : 0) | 4);
        return fpOp(pc, OP_VLDM, vd, rn, 0, words, (load ? 1 : 0) | (p ? 2 : 0) | (w ? 4 : 0));
    }
    if (!bit(hw2, 4)) { // data processing
        if (bits(hw1, 11, 8) != 0xE) return fpUndefined(pc);
        return dataProcessing(pc, hw1, hw2);
    }
    // 8, 16 and 32-bit transfers
    if (bits(hw1, 11, 8) != 0xE || bits(hw2, 3, 0) != 0) return fpUndefined(pc);
    const unsigned a = bits(hw1, 7, 5);
    const bool toCore = bit(hw1, 4);
    if (!dbl) {
        if (a == 0) { // VMOV between a core register and S
            if (rt == 15) return fpUndefined(pc);
            const unsigned s = (rn << 1) | bit(hw2, 7);
            return toCore ? fpOp(pc, OP_VMOV, rt, s, 0, 0, 1) : fpOp(pc, OP_VMOV, s, rt, 0, 0, 0);
        }
        if (a == 7 && rn == 1) { // VMRS, VMSR of FPSCR
            if (toCore) return fpOp(pc, OP_VMRS, rt, 0, 0, 1, 0);
            if (rt == 15) return fpUndefined(pc);
            return fpOp(pc, OP_VMSR, 0, rt, 0, 1, 0);
        }
        return fpUndefined(pc);
    }
    // VMOV between a core register and half of a D register
    if (bits(hw2, 6, 5) != 0 || bit(hw1, 6) != 0 || rt == 15) return fpUndefined(pc);
    const unsigned dreg = (bit(hw2, 7) << 4) | rn;
    if (dreg > 15) return fpUndefined(pc);
    const unsigned s = dreg * 2 + bit(hw1, 5);
    return toCore ? fpOp(pc, OP_VMOV, rt, s, 0, 0, 1) : fpOp(pc, OP_VMOV, s, rt, 0, 0, 0);
}

} // namespace pelkor::isa

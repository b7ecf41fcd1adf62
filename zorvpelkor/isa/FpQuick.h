#pragma once

// The common case of the FP arithmetic on the host's own unit, without
// touching its rounding mode or flags: round to nearest, no flush-to-zero,
// operands and results finite and normal (or zero where that is exact).
// Each function returns false for anything else, which the exact path
// (Fp.cpp) then handles; the results are the same either way.

#include <cstdint>
#include <cstring>

#include <xmmintrin.h>

namespace pelkor::isa::quick {

constexpr uint32_t kIxc = 16;
constexpr uint32_t kRoundingAndFlush = 0x01C00000; // FPSCR.FZ and RMode

inline float asFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

inline uint32_t asBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Normal or zero: no NaN, infinity or denormal.
inline bool plain(uint32_t x)
{
    const uint32_t exponent = (x >> 23) & 0xFF;
    return exponent != 0xFF && (exponent != 0 || (x & 0x7FFFFF) == 0);
}

inline bool normal(uint32_t x)
{
    const uint32_t exponent = (x >> 23) & 0xFF;
    return exponent != 0xFF && exponent != 0;
}

// A result safely above the smallest normal: rounding cannot have lifted it out of the tiny range.
inline bool safeResult(uint32_t x)
{
    const uint32_t exponent = (x >> 23) & 0xFF;
    return exponent > 1 && exponent != 0xFF;
}

// a + b (or a - b with b negated by the caller).
inline bool add(uint32_t a, uint32_t b, uint32_t fpscr, uint32_t& result, uint32_t& flags)
{
    if ((fpscr & kRoundingAndFlush) || !plain(a) || !plain(b)) return false;
    const float x = asFloat(a), y = asFloat(b);
    const float r = x + y;
    const uint32_t bits = asBits(r);
    if (!safeResult(bits) && (bits & 0x7FFFFFFF)) return false;
    if (!(fpscr & kIxc)) {
        // TwoSum in double: the exact sum is s + error.
        const double dx = x, dy = y, s = dx + dy, bb = s - dx, error = (dx - (s - bb)) + (dy - bb);
        if (error != 0 || static_cast<double>(r) != s) flags |= kIxc;
    }
    result = bits;
    return true;
}

// A zero times a normal number or zero: the signed zero, exact.
inline bool zeroProduct(uint32_t a, uint32_t b)
{
    return plain(a) && plain(b) && (!(a & 0x7FFFFFFF) || !(b & 0x7FFFFFFF));
}

inline bool multiply(uint32_t a, uint32_t b, uint32_t fpscr, uint32_t& result, uint32_t& flags)
{
    if (fpscr & kRoundingAndFlush) return false;
    if (zeroProduct(a, b)) {
        result = (a ^ b) & 0x80000000u;
        return true;
    }
    if (!normal(a) || !normal(b)) return false;
    const float r = asFloat(a) * asFloat(b);
    const uint32_t bits = asBits(r);
    if (!safeResult(bits)) return false;
    if (!(fpscr & kIxc) && static_cast<double>(r) != static_cast<double>(asFloat(a)) * asFloat(b)) flags |= kIxc;
    result = bits;
    return true;
}

inline bool divide(uint32_t a, uint32_t b, uint32_t fpscr, uint32_t& result, uint32_t& flags)
{
    if ((fpscr & kRoundingAndFlush) || !normal(a) || !normal(b)) return false;
    const float r = asFloat(a) / asFloat(b);
    const uint32_t bits = asBits(r);
    if (!safeResult(bits)) return false;
    if (!(fpscr & kIxc) && static_cast<double>(r) * asFloat(b) != static_cast<double>(asFloat(a))) flags |= kIxc;
    result = bits;
    return true;
}

// The host's fused multiply-add, where it has one: rounds once, in the
// default (nearest) mode the quick path requires. The instruction is written
// out, so that it inlines into code built for any x86-64 host; it runs only
// where the host has it.
inline const bool kHostHasFused = (__builtin_cpu_init(), __builtin_cpu_supports("fma"));
inline float hostFused(float a, float b, float c)
{
    __asm__("vfmadd231ss %2, %1, %0" : "+x"(c) : "x"(a), "x"(b));
    return c;
}

// addend + a * b rounded once.
inline bool fused(uint32_t addend, uint32_t a, uint32_t b, uint32_t fpscr, uint32_t& result, uint32_t& flags)
{
    if ((fpscr & kRoundingAndFlush) || !plain(addend)) return false;
    if (zeroProduct(a, b)) {
        // The addend itself; two zeros of opposite signs sum to +0 when rounding to nearest.
        const uint32_t productSign = (a ^ b) & 0x80000000u;
        result = (addend & 0x7FFFFFFF) || addend == productSign ? addend : 0;
        return true;
    }
    if (!normal(a) || !normal(b)) return false;
    const bool knownInexact = (fpscr & kIxc) != 0;
    if (kHostHasFused) {
        const float r = hostFused(asFloat(a), asFloat(b), asFloat(addend));
        const uint32_t bits = asBits(r);
        if (!safeResult(bits)) return false;
        if (!knownInexact) {
            const double p = static_cast<double>(asFloat(a)) * asFloat(b), z = asFloat(addend);
            const double s = p + z, bb = s - p, error = (p - (s - bb)) + (z - bb);
            if (error != 0 || static_cast<double>(r) != s) flags |= kIxc;
        }
        result = bits;
        return true;
    }
    // Without a host FMA: only when the sum is exact in double, so that it is rounded once.
    const double p = static_cast<double>(asFloat(a)) * asFloat(b), z = asFloat(addend);
    const double s = p + z, bb = s - p, error = (p - (s - bb)) + (z - bb);
    if (error != 0) return false;
    const float r = static_cast<float>(s);
    const uint32_t bits = asBits(r);
    if (!safeResult(bits)) return false;
    if (static_cast<double>(r) != s) flags |= kIxc;
    result = bits;
    return true;
}

inline bool squareRoot(uint32_t a, uint32_t fpscr, uint32_t& result, uint32_t& flags)
{
    if ((fpscr & kRoundingAndFlush) || !normal(a) || (a & 0x80000000u)) return false;
    // The host's instruction itself: a call to the library would keep a frame around every quick path.
    const float r = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(asFloat(a)))); // never tiny: the operand is normal
    if (!(fpscr & kIxc) && static_cast<double>(r) * r != static_cast<double>(asFloat(a))) flags |= kIxc;
    result = asBits(r);
    return true;
}

// VCMP, VCMPE: NZCV, when neither operand is a NaN (nor a denormal to flush).
inline bool compare(uint32_t a, uint32_t b, uint32_t fpscr, uint32_t& nzcv)
{
    if ((fpscr & (1u << 24)) || (!plain(a) && (a & 0x7FFFFFFF) != 0x7F800000)) return false;
    if (!plain(b) && (b & 0x7FFFFFFF) != 0x7F800000) return false;
    const float x = asFloat(a), y = asFloat(b);
    nzcv = x == y ? 0x60000000u : x < y ? 0x80000000u : 0x20000000u;
    return true;
}

// VCVT to a 32-bit integer, rounding towards zero, inside the range.
inline bool toIntTowardsZero(uint32_t a, bool isSigned, uint32_t fpscr, uint32_t& result, uint32_t& flags)
{
    if (!plain(a)) return false;
    // Truncated through a 64-bit integer, which holds every value of the
    // ranges below: a call to the library would keep a frame around every
    // quick path.
    const double value = asFloat(a);
    if (!(value > -8589934592.0 && value < 8589934592.0)) return false;
    const double rounded = static_cast<double>(static_cast<int64_t>(value));
    if (isSigned ? (rounded < -2147483648.0 || rounded > 2147483647.0) : (rounded < 0 || rounded > 4294967295.0))
        return false;
    if (!(fpscr & kIxc) && rounded != value) flags |= kIxc;
    result = isSigned ? static_cast<uint32_t>(static_cast<int32_t>(rounded)) : static_cast<uint32_t>(rounded);
    return true;
}

inline bool fromInt(uint32_t a, bool isSigned, uint32_t fpscr, uint32_t& result, uint32_t& flags)
{
    if (fpscr & 0x00C00000) return false;
    const double exact = isSigned ? static_cast<double>(static_cast<int32_t>(a)) : static_cast<double>(a);
    const float r = static_cast<float>(exact);
    if (!(fpscr & kIxc) && static_cast<double>(r) != exact) flags |= kIxc;
    result = asBits(r);
    return true;
}

} // namespace pelkor::isa::quick

// Lock-free primitives shared by the runtime: full-barrier compare-and-
// exchange and loads on 8- to 128-bit words, a shared xorshift64* generator
// and table-driven bit counting.
#pragma once

#include "Framework/Core/Os/CompareExchange128.h"

#include <cstdint>

namespace kq {

// 16-byte aligned; low is the word at the lower address.
typedef os::Word128 Atomic128;

namespace os {
// Beside the type, where argument-dependent lookup finds them.
inline bool operator==(const Word128& a, const Word128& b)
{
    return a.low == b.low && a.high == b.high;
}
inline bool operator!=(const Word128& a, const Word128& b)
{
    return !(a == b);
}
} // namespace os

// ---- 8 to 64 bits -------------------------------------------------------

// True when *target held expected and now holds desired.
template <class T>
inline bool atomicCompareExchange(volatile T* target, T expected, T desired)
{
    return __atomic_compare_exchange_n(target, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// As atomicCompareExchange; on failure expected receives the value found.
template <class T>
inline bool atomicCompareExchangeUpdate(volatile T* target, T& expected, T desired)
{
    return __atomic_compare_exchange_n(target, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// The value found in *target.
template <class T>
inline T atomicCompareExchangeOld(volatile T* target, T expected, T desired)
{
    __atomic_compare_exchange_n(target, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

template <class T>
inline T atomicLoad(const volatile T* source)
{
    return *source;
}

// ---- 128 bits -----------------------------------------------------------

inline bool atomicCompareExchange(volatile Atomic128* target, Atomic128 expected, Atomic128 desired)
{
    return os::compareExchange128(target, expected, desired);
}

inline bool atomicCompareExchangeUpdate(volatile Atomic128* target, Atomic128& expected, Atomic128 desired)
{
    return os::compareExchange128(target, expected, desired);
}

inline Atomic128 atomicCompareExchangeOld(volatile Atomic128* target, Atomic128 expected, Atomic128 desired)
{
    os::compareExchange128(target, expected, desired);
    return expected;
}

// A compare-and-exchange of 0 with 0: one indivisible read of both words.
inline Atomic128 atomicLoad(volatile Atomic128* source)
{
    Atomic128 value{0, 0};
    os::compareExchange128(source, value, value);
    return value;
}

// ---- Generator and bit counting -----------------------------------------

// The next xorshift64* number of a state that any number of threads share.
// A zero state stays zero and yields zero.
inline uint64_t atomicRandomNext(volatile uint64_t* state)
{
    uint64_t seen = *state;
    uint64_t next;
    do {
        next = seen;
        next ^= next >> 12;
        next ^= next << 25;
        next ^= next >> 27;
    } while (!atomicCompareExchangeUpdate(state, seen, next));
    return next * 0x2545F4914F6CDD1DULL;
}

// Entry i is the number of set bits of i.
extern const uint8_t bitCountTable[256];

inline unsigned bitCount(uint8_t value)
{
    return bitCountTable[value];
}

inline unsigned bitCount(uint16_t value)
{
    return bitCountTable[value & 0xFF] + bitCountTable[value >> 8];
}

inline unsigned bitCount(uint32_t value)
{
    return bitCountTable[value & 0xFF] + bitCountTable[(value >> 8) & 0xFF] + bitCountTable[(value >> 16) & 0xFF] +
           bitCountTable[value >> 24];
}

} // namespace kq

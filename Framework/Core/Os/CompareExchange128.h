// The host's 128-bit compare-and-exchange, for lock-free tables whose
// entries are two words wide.
#pragma once

#include <cstdint>

namespace kq {
namespace os {

struct alignas(16) Word128
{
    uint64_t low;
    uint64_t high;
};

// A full-barrier compare-and-exchange: replaces *target by desired when it
// holds expected; returns true then, and otherwise stores the value found in
// expected.
inline bool compareExchange128(volatile Word128* target, Word128& expected, Word128 desired)
{
#if defined(__x86_64__)
    // One locked cmpxchg16b, without a detour through libatomic.
    bool swapped;
    __asm__ __volatile__("lock cmpxchg16b %1"
                         : "=@ccz"(swapped), "+m"(*target), "+a"(expected.low), "+d"(expected.high)
                         : "b"(desired.low), "c"(desired.high)
                         : "memory");
    return swapped;
#else
    unsigned __int128 want = (static_cast<unsigned __int128>(expected.high) << 64) | expected.low;
    unsigned __int128 put = (static_cast<unsigned __int128>(desired.high) << 64) | desired.low;
    bool swapped = __atomic_compare_exchange_n(reinterpret_cast<volatile unsigned __int128*>(target), &want, put,
                                               false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    expected.low = static_cast<uint64_t>(want);
    expected.high = static_cast<uint64_t>(want >> 64);
    return swapped;
#endif
}

} // namespace os
} // namespace kq

// An inclusive address range of the cache family: bit 63 of both words is
// the non-secure flag, bits 55..0 the address. Any pair whose end is below
// its start is empty.
#pragma once

#include <cstdint>
#include <iosfwd>

struct ns_addr_range_t
{
    static constexpr uint64_t NonSecure = 1ull << 63;

    uint64_t lo = 0x8000000000000001ull;
    uint64_t hi = 0x8000000000000000ull;

    static ns_addr_range_t emptyRange() { return ns_addr_range_t(); }
    // Every secure and every non-secure address.
    static ns_addr_range_t whole() { return ns_addr_range_t{0, 0x80FFFFFFFFFFFFFFull}; }

    bool empty() const { return hi < lo; }
    bool overlaps(const ns_addr_range_t& other) const
    {
        return other.hi >= lo && hi >= other.lo && other.hi >= other.lo && hi >= lo;
    }
};

// One slot of a dirty write buffer: the bytes it holds and the engine's
// code for why it holds them.
struct dirty_transaction_buffer_t
{
    ns_addr_range_t ns_addr_range;
    uint8_t situation = 0;
};

// "[empty]", or "[" then "n" or "s" by bit 63, the low 56 bits of both ends
// in hexadecimal without leading zeros, joined by "-", then "]".
std::ostream& operator<<(std::ostream& os, const ns_addr_range_t& range);

namespace cache {

// "ns-" or " s-" by bit 63, then bits 55..0 as sixteen digits.
std::ostream& printNsAddr(std::ostream& os, uint64_t word);
// "[" then "ns-" or " s-" by bit 63 and sixteen digits of the start, ", ",
// the same for the end, "]"; "[empty]" for an empty range.
std::ostream& printNsAddrRange(std::ostream& os, const ns_addr_range_t& range);
// "dirty_transaction_buffer_t(ns_addr_range=", the range, ", situation=" and
// the situation as one character; no closing bracket.
std::ostream& printDirtyTransactionBuffer(std::ostream& os, const dirty_transaction_buffer_t& slot);

} // namespace cache

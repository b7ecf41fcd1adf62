#include "cache/coherency/NsAddrRange.h"

#include "cache/coherency/ValuePrinters.h"

#include <ostream>

namespace {

constexpr uint64_t kAddressBits = 0x00FFFFFFFFFFFFFFull;

} // namespace

std::ostream& operator<<(std::ostream& os, const ns_addr_range_t& range)
{
    if (range.empty())
        return os << "[empty]";
    std::ios_base::fmtflags flags = os.flags();
    os << "[" << ((range.lo & ns_addr_range_t::NonSecure) ? "n" : "s") << std::hex << (range.lo & kAddressBits) << "-"
       << (range.hi & kAddressBits) << "]";
    os.flags(flags);
    return os;
}

namespace cache {

std::ostream& printNsAddr(std::ostream& os, uint64_t word)
{
    os << ((word & ns_addr_range_t::NonSecure) ? "ns-" : " s-");
    // Bits 62..56 carry no address.
    return kq::printHex64Digits(os, word & kAddressBits);
}

std::ostream& printNsAddrRange(std::ostream& os, const ns_addr_range_t& range)
{
    if (range.empty())
        return os << "[empty]";
    os << "[";
    printNsAddr(os, range.lo);
    os << ", ";
    printNsAddr(os, range.hi);
    return os << "]";
}

std::ostream& printDirtyTransactionBuffer(std::ostream& os, const dirty_transaction_buffer_t& slot)
{
    printNsAddrRange(os << "dirty_transaction_buffer_t(ns_addr_range=", slot.ns_addr_range);
    return os << ", situation=" << static_cast<char>(slot.situation);
}

} // namespace cache

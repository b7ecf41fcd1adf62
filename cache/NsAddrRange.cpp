#include "cache/NsAddrRange.h"

#include "cache/ValuePrinters.h"

#include <ostream>

namespace {

constexpr uint64_t kAddressBits = 0x00FFFFFFFFFFFFFFull;

void printEnd(std::ostream& os, uint64_t word)
{
    os << ((word & ns_addr_range_t::NonSecure) ? "ns-" : " s-");
    uint64_t address = word & ~ns_addr_range_t::NonSecure;
    kq::printHex32(os, static_cast<uint32_t>(address >> 32));
    kq::printHex32(os, static_cast<uint32_t>(address));
}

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

std::ostream& printNsAddrRange(std::ostream& os, const ns_addr_range_t& range)
{
    if (range.empty())
        return os << "[empty]";
    os << "[";
    printEnd(os, range.lo);
    os << ", ";
    printEnd(os, range.hi);
    return os << "]";
}

} // namespace cache

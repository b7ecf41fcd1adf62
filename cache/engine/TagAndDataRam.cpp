#include "cache/engine/TagAndDataRam.h"

#include <cstring>
#include <iomanip>
#include <ostream>
#include <utility>

namespace cache {

namespace {

constexpr uint64_t kAddressMask = 0x00FFFFFFFFFFFFFFull;

uint32_t significantBits(uint32_t value)
{
    uint32_t bits = 0;
    while (value >> bits)
        ++bits;
    return bits;
}

} // namespace

std::ostream& printTag(std::ostream& os, uint64_t word)
{
    if ((word & tag::Valid) == 0)
        return os << "<invalid>";
    static const char* const domains[] = {"nsh", "ish", "osh", "sys"};
    const std::ios_base::fmtflags flags = os.flags();
    const char fill = os.fill();
    os << ((word & tag::Unique) ? "U" : "u") << ((word & tag::Dirty) ? "D" : "d") << "-"
       << ((word & tag::NonSecure) ? "ns-" : " s-") << std::hex << std::setw(16) << std::setfill('0')
       << (word & 0x00FFFFFFFFFFFFF8ull) << "-" << domains[tag::shareability(word)];
    os.flags(flags);
    os.fill(fill);
    const std::pair<uint64_t, const char*> marks[] = {{tag::IHittable, "-iHittable"},
                                                      {tag::OHittable, "-oHittable"},
                                                      {tag::ReadMonitored, "-rmon"},
                                                      {tag::WriteMonitored, "-wmon"},
                                                      {tag::Prefetched, "-prefetched"}};
    for (const auto& mark : marks)
        if (word & mark.first)
            os << mark.second;
    return os;
}

bool TagAndDataRam::configure(uint32_t newSets, uint32_t newWays, uint32_t lineLength, uint32_t phantomEntries,
                              std::string& error)
{
    if (lineLength < 8 || lineLength > kMaxLineLength || (lineLength & (lineLength - 1)) != 0) {
        error = "the line length must be a power of two from 8 to 4096 bytes, not " + std::to_string(lineLength);
        return false;
    }
    if (phantomEntries == 0) {
        error = "the cache needs at least one phantom entry";
        return false;
    }
    uint64_t realCount = static_cast<uint64_t>(newSets) * newWays;
    uint64_t totalCount = realCount + phantomEntries;
    // The entry index must stay below kNoEntry and the data must fit memory.
    if (totalCount >= kNoEntry || totalCount > (uint64_t(1) << 40) / lineLength) {
        error = "the cache geometry " + std::to_string(newSets) + " sets x " + std::to_string(newWays) + " ways x " +
                std::to_string(lineLength) + " bytes is too large";
        return false;
    }
    sets = newSets;
    ways = newWays;
    lineBytes = lineLength;
    indexShift = significantBits(lineLength - 1);
    uint64_t rounded = 1;
    while (rounded < sets)
        rounded <<= 1;
    setIndexMask = sets == 0 ? static_cast<uint32_t>(0xFFFFFFFFull << indexShift)
                             : static_cast<uint32_t>((rounded - 1) << indexShift);
    real = static_cast<uint32_t>(realCount);
    total = static_cast<uint32_t>(totalCount);
    // Fresh vectors, so that a smaller store gives its memory back.
    tags = std::vector<uint64_t>(total, 0);
    data = std::vector<uint8_t>(static_cast<size_t>(total) * lineBytes, 0);
    granuleTags = std::vector<uint8_t>(static_cast<size_t>(total) * granulesPerLine(), 0);
    line_record_t fresh;
    fresh.attributes.masterId = 0xFFFFFFFFu;
    records = std::vector<line_record_t>(total, fresh);
    return true;
}

void TagAndDataRam::setOf(uint64_t address, uint32_t& first, uint32_t& last) const
{
    first = 1;
    last = 0;
    if (ways == 0 || sets == 0)
        return;
    uint32_t set = (static_cast<uint32_t>(address) & setIndexMask) >> indexShift;
    if (set >= sets)
        set -= sets;
    uint64_t begin = static_cast<uint64_t>(set) * ways;
    uint64_t end = begin + ways - 1;
    if (end > 0xFFFFFFFFull)
        return;
    first = static_cast<uint32_t>(begin);
    last = static_cast<uint32_t>(end);
}

uint32_t TagAndDataRam::findEntry(uint64_t key, uint32_t inUse) const
{
    uint64_t wanted = (key & tag::LineAddress) | tag::Valid;
    uint32_t first;
    uint32_t last;
    setOf(key & kAddressMask, first, last);
    for (uint64_t entry = first; entry <= last; ++entry) {
        if ((tags[entry] & tag::Match) == wanted)
            return static_cast<uint32_t>(entry);
    }
    for (uint32_t entry = real; entry < inUse && entry < total; ++entry) {
        if ((tags[entry] & tag::Match) == wanted)
            return entry;
    }
    return kNoEntry;
}

ns_addr_range_t TagAndDataRam::lineRangeOf(uint64_t word) const
{
    uint64_t start = word & tag::LineAddress;
    uint64_t end = start | lineMask();
    return end < start ? ns_addr_range_t::emptyRange() : ns_addr_range_t{start, end};
}

entry_view_t TagAndDataRam::view(uint32_t entry)
{
    entry_view_t view;
    view.entry = entry;
    view.tag = &tags[entry];
    view.data = data.data() + static_cast<size_t>(entry) * lineBytes;
    view.granuleTags = granuleTags.data() + static_cast<size_t>(entry) * granulesPerLine();
    view.record = &records[entry];
    view.range = lineRangeOf(tags[entry]);
    return view;
}

void TagAndDataRam::writeTag(uint32_t entry, uint64_t key, const pv::TransactionAttributes& attributes, bool unique,
                             bool dirty)
{
    tags[entry] = (key & tag::LineAndAttributes) | tag::Valid | (unique ? tag::Unique : 0) | (dirty ? tag::Dirty : 0);
    records[entry].attributes = attributes;
}

void TagAndDataRam::setState(uint32_t entry, uint64_t bits, bool on)
{
    tags[entry] = on ? (tags[entry] | bits) : (tags[entry] & ~bits);
}

void TagAndDataRam::clearGranuleTags(const entry_view_t& view) const
{
    std::memset(view.granuleTags, 0, granulesPerLine());
}

void TagAndDataRam::clearTag(uint32_t entry)
{
    tags[entry] &= 0x8FFFFFFFFFFFFFFEull;
    records[entry].mismatchCount = 0;
}

void TagAndDataRam::resetTag(uint32_t entry)
{
    tags[entry] = 0;
    records[entry].mismatchCount = 0;
}

} // namespace cache

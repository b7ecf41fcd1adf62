// The tag and data store of the cache engine: one tag word, one line of data,
// one granule tag byte per 16 bytes of the line and one line record per
// entry. Entries 0 to sets x ways - 1 are the cache's lines, set by set;
// phantom entries follow them and carry lines of requests in flight.
#pragma once

#include "cache/coherency/NsAddrRange.h"
#include "pv/TransactionAttributes.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace pv {
class ChannelBase;
}

namespace cache {

// The tag word of an entry.
namespace tag {
constexpr uint64_t Valid = 1ull << 0;
constexpr uint64_t Unique = 1ull << 1;
constexpr uint64_t Dirty = 1ull << 2;
constexpr uint64_t IHittable = 1ull << 56;
constexpr uint64_t OHittable = 1ull << 57;
constexpr uint32_t ShareabilityShift = 58;
constexpr uint64_t ReadMonitored = 1ull << 60;
constexpr uint64_t WriteMonitored = 1ull << 61;
constexpr uint64_t Prefetched = 1ull << 62;
constexpr uint64_t NonSecure = 1ull << 63;
// The line's address and security state.
constexpr uint64_t LineAddress = 0x80FFFFFFFFFFFFF8ull;
// What a lookup compares, with the valid bit.
constexpr uint64_t Match = 0x80FFFFFFFFFFFFF9ull;
// The line, its hittable bits and its shareability: what a tag write keeps.
constexpr uint64_t LineAndAttributes = 0x8FFFFFFFFFFFFFF8ull;

inline uint32_t shareability(uint64_t word)
{
    return static_cast<uint32_t>(word >> ShareabilityShift) & 3;
}
} // namespace tag

// "<invalid>", or "U"/"u", "D"/"d", "-", "ns-"/" s-", the line address as
// sixteen digits, "-", the shareability ("nsh", "ish", "osh", "sys") and
// "-iHittable", "-oHittable", "-rmon", "-wmon", "-prefetched" for the bits
// that are set.
std::ostream& printTag(std::ostream& os, uint64_t word);

// What the engine keeps beside the tag of a line.
struct line_record_t
{
    // The attributes of the access that installed the line.
    pv::TransactionAttributes attributes;
    // The page record the line holds a reference on, while pageLinked.
    uint64_t page = 0;
    bool pageLinked = false;
    // Bit 0: the line was reached with mixed attributes.
    uint32_t mismatchCount = 0;
    // The channels that read or write the line's storage directly.
    std::vector<pv::ChannelBase*> grants;
    bool writeGranted = false;
};

// An entry as the data steps see it: tag, data, granule tags, record and the
// line's range.
struct entry_view_t
{
    uint32_t entry = 0xFFFFFFFFu;
    uint64_t* tag = nullptr;
    uint8_t* data = nullptr;
    uint8_t* granuleTags = nullptr;
    line_record_t* record = nullptr;
    ns_addr_range_t range;
};

class TagAndDataRam
{
public:
    static constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
    static constexpr uint32_t kMaxLineLength = 4096;

    // Sizes the store; all lines are lost. False, with the reason, for a
    // geometry that cannot be built: nothing is allocated then.
    bool configure(uint32_t sets, uint32_t ways, uint32_t lineLength, uint32_t phantomEntries, std::string& error);
    // Bytes held for the entries' tags, lines, granule tags and records.
    size_t storageBytes() const
    {
        return tags.capacity() * sizeof(uint64_t) + data.capacity() + granuleTags.capacity() +
               records.capacity() * sizeof(line_record_t);
    }

    uint32_t lineLength() const { return lineBytes; }
    uint32_t lineMask() const { return lineBytes - 1; }
    // A line shorter than a granule lies in one.
    uint32_t granulesPerLine() const { return (lineBytes + 15) / 16; }
    // The line in the view carries no granule tags.
    void clearGranuleTags(const entry_view_t& view) const;
    uint32_t setCount() const { return sets; }
    uint32_t wayCount() const { return ways; }
    uint32_t realEntries() const { return real; }
    uint32_t totalEntries() const { return total; }

    // The set of an address: its first and last entry, or first 1, last 0
    // when the set has no ways.
    void setOf(uint64_t address, uint32_t& first, uint32_t& last) const;
    // The entry that holds the key's line: the set first, then the phantom
    // entries below inUse; kNoEntry when none.
    uint32_t findEntry(uint64_t key, uint32_t inUse) const;

    uint64_t tagOf(uint32_t entry) const { return tags[entry]; }
    bool isValid(uint32_t entry) const { return (tags[entry] & tag::Valid) != 0; }
    entry_view_t view(uint32_t entry);
    // The line's range of a tag word: empty when it would wrap.
    ns_addr_range_t lineRangeOf(uint64_t word) const;

    // Stores the key's line and attributes in the entry, valid, with the
    // monitor and prefetched bits clear.
    void writeTag(uint32_t entry, uint64_t key, const pv::TransactionAttributes& attributes, bool unique, bool dirty);
    void setState(uint32_t entry, uint64_t bits, bool on);
    // Clears valid and the monitor and prefetched bits, keeping the rest of
    // the word for diagnostics.
    void clearTag(uint32_t entry);
    // The tag word as a fresh store has it: 0.
    void resetTag(uint32_t entry);

private:
    uint32_t lineBytes = 0;
    uint32_t indexShift = 0;
    uint32_t setIndexMask = 0;
    uint32_t sets = 0;
    uint32_t ways = 0;
    uint32_t real = 0;
    uint32_t total = 0;
    std::vector<uint64_t> tags;
    std::vector<uint8_t> data;
    std::vector<uint8_t> granuleTags;
    std::vector<line_record_t> records;
};

} // namespace cache

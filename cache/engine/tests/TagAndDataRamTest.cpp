#include "cache/engine/TagAndDataRam.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

namespace {

using cache::TagAndDataRam;

TEST(TagAndDataRam, AddressesMapToTheirSet)
{
    struct Case
    {
        uint32_t sets;
        uint32_t ways;
        uint64_t address;
        uint32_t first;
        uint32_t last;
    };
    // 64-byte lines: the set field starts at bit 6 and is as wide as the set
    // count rounded up to a power of two; a field beyond the sets wraps once.
    const Case cases[] = {
        {1, 1, 0x12345, 0, 0},      {4, 2, 0x0C0, 6, 7},       {4, 2, 0x100, 0, 1},
        {6, 1, 0x180, 0, 0},        {6, 1, 0x1C0, 1, 1},       {6, 1, 0x140, 5, 5},
        {2, 0, 0x40, 1, 0},         {0, 4, 0x40, 1, 0},
    };
    for (const Case& c : cases) {
        TagAndDataRam ram;
        std::string error;
        ASSERT_TRUE(ram.configure(c.sets, c.ways, 64, 4, error)) << error;
        uint32_t first;
        uint32_t last;
        ram.setOf(c.address, first, last);
        EXPECT_EQ(c.first, first) << c.sets << "x" << c.ways << " " << std::hex << c.address;
        EXPECT_EQ(c.last, last) << c.sets << "x" << c.ways << " " << std::hex << c.address;
    }
}

TEST(TagAndDataRam, LookupMatchesLineAndSecurityOnly)
{
    TagAndDataRam ram;
    std::string error;
    ASSERT_TRUE(ram.configure(1, 1, 64, 32, error)) << error;
    EXPECT_EQ(33u, ram.totalEntries());
    EXPECT_EQ(1u, ram.realEntries()) << "the first phantom entry is entry 1";

    pv::TransactionAttributes attributes;
    attributes.masterId = 7;
    uint64_t key = cache::tag::NonSecure | 0x1000 | cache::tag::IHittable | (2ull << cache::tag::ShareabilityShift);
    ram.writeTag(0, key | cache::tag::ReadMonitored, attributes, true, false);
    EXPECT_EQ(key | cache::tag::Valid | cache::tag::Unique, ram.tagOf(0)) << "monitor bits start clear";
    EXPECT_EQ(7u, ram.view(0).record->attributes.masterId);

    struct Case
    {
        uint64_t key;
        uint32_t entry;
    };
    const Case cases[] = {
        {cache::tag::NonSecure | 0x1000, 0},
        {cache::tag::NonSecure | 0x1000 | cache::tag::Dirty | cache::tag::OHittable | cache::tag::Prefetched, 0},
        {0x1000, TagAndDataRam::kNoEntry},
        {cache::tag::NonSecure | 0x1040, TagAndDataRam::kNoEntry},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.entry, ram.findEntry(c.key, ram.realEntries())) << std::hex << c.key;

    ram.writeTag(5, 0x2000, attributes, false, false);
    EXPECT_EQ(TagAndDataRam::kNoEntry, ram.findEntry(0x2000, 5)) << "phantom entries above the in-use mark";
    EXPECT_EQ(5u, ram.findEntry(0x2000, 6));

    ram.clearTag(0);
    EXPECT_EQ(TagAndDataRam::kNoEntry, ram.findEntry(cache::tag::NonSecure | 0x1000, 1));
    EXPECT_EQ(key & ~cache::tag::Valid, ram.tagOf(0) & ~cache::tag::Unique) << "the line stays for diagnostics";
}

} // namespace

namespace {

TEST(TagAndDataRam, TagsPrintTheirStateAddressAndMarks)
{
    struct Case
    {
        uint64_t word;
        const char* text;
    } cases[] = {
        {0x0000000000001046ull, "<invalid>"},
        {0x0000000000001041ull, "ud- s-0000000000001040-nsh"},
        {0x8900000000ABCDC7ull, "UD-ns-0000000000abcdc0-osh-iHittable"},
        {0x7E00000000000043ull, "Ud- s-0000000000000040-sys-oHittable-rmon-wmon-prefetched"},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        os << std::dec << std::setfill('*');
        cache::printTag(os, c.word) << 17;
        EXPECT_EQ(std::string(c.text) + "17", os.str());
    }
}

} // namespace

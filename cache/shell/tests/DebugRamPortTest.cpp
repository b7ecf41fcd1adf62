// The "debug_ram" port of the cache shell: lines read and written directly
// by address, by entry and by set and way.
#include "cache/shell/CacheBase.h"
#include "cache/shell/tests/MasterAccess.h"

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "pv/BusSlave.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using pv::PVCache_DebugFilter;
using pv::PVCache_DebugLine;

// Inner and outer write-back read- and write-allocate, non-shareable.
constexpr uint32_t kCached = 0xFF;
constexpr uint32_t kLine = 64;

struct LinePolicies
{
    static constexpr bool selectsInnerMemoryType = true;
    static constexpr bool allocatesLines = true;
};

kq_test::TestSimulation& simulation()
{
    static kq_test::TestSimulation instance;
    return instance;
}

// 4 sets x 2 ways x 64-byte lines in front of RAM.
class LineCache : public pv::CacheBase
{
public:
    LineCache()
        : CacheBase("board:cache", &simulation(), true, geometry(), kq::Params(),
                    &CacheBase::makeEngine<cache::GCache<LinePolicies>>)
    {
    }
    void enableLocalDVMMessageProcessing(bool) override {}

private:
    static geometry_t geometry()
    {
        geometry_t geometry;
        geometry.sets = 4;
        geometry.ways = 2;
        geometry.lineLength = kLine;
        return geometry;
    }
};

class DebugRamPortTest : public testing::Test
{
public:
    DebugRamPortTest() : ram(pv::createBusSlave("board:ram", nullptr, 0x100000, 3)), masters("board:masters", nullptr)
    {
        ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        cache.findPort("downstream", 0)->connectTo(ram->pvbus_s);
        master.init(0, "pvbus_m", &masters, nullptr, nullptr, false);
        master.connectTo(*cache.findPort("upstream", 0));
        debug.connectTo(*cache.findPort("debug_ram"));
        cache.interconnect();
    }

    uint32_t access(bool isRead, uint64_t address, uint32_t value = 0)
    {
        pv::TransactionAttributes attributes;
        attributes.flags = kCached;
        EXPECT_TRUE(cache_test::masterAccess(master, isRead, attributes, address, &value).isOK()) << std::hex
                                                                                                 << address;
        return value;
    }
    uint32_t memory(uint64_t address)
    {
        uint64_t end = 0;
        uint32_t value;
        std::memcpy(&value, ram->getReadStorage(address, &end), 4);
        return value;
    }
    static PVCache_DebugFilter filter(uint32_t kind, uint32_t selector, uint32_t way = 0, uint64_t address = 0)
    {
        PVCache_DebugFilter result;
        result.kind = kind;
        result.selector = selector;
        result.way = way;
        result.address = address;
        return result;
    }

    std::unique_ptr<pv::BusSlave> ram;
    LineCache cache;
    kq::Component masters;
    pv::pvbusmaster_t master;
    pv::PVCache_DebugRamPort debug;
    uint8_t buffer[kLine] = {};
};

TEST_F(DebugRamPortTest, PeekShowsTheHeldLineAndTheSetOfAMiss)
{
    access(false, 0x1044, 0xC0FFEE);
    PVCache_DebugLine line;
    line.data = buffer;
    ASSERT_TRUE(debug.peekLine(filter(0, 0, 0, 0x1044), line));
    EXPECT_TRUE(line.valid);
    EXPECT_TRUE(line.dirty) << "the write stayed in the cache";
    EXPECT_FALSE(line.nonSecure);
    EXPECT_FALSE(line.phantom);
    EXPECT_EQ(0x1040u, line.address);
    EXPECT_EQ(1, line.set);
    EXPECT_EQ(line.entryIndex, 2u * 1 + static_cast<uint32_t>(line.way));
    uint32_t word;
    std::memcpy(&word, buffer + 4, 4);
    EXPECT_EQ(0xC0FFEEu, word);
    EXPECT_EQ(0u, memory(0x1044));

    // The same entry by index and by set and way.
    const uint32_t held = line.entryIndex;
    for (const PVCache_DebugFilter& other : {filter(1, held), filter(2, 1, held % 2)}) {
        PVCache_DebugLine again;
        ASSERT_TRUE(debug.peekLine(other, again)) << other.kind;
        EXPECT_EQ(held, again.entryIndex) << other.kind;
        EXPECT_EQ(0x1040u, again.address) << other.kind;
    }

    // The non-secure line of the same address is another line.
    EXPECT_FALSE(debug.peekLine(filter(0, 1, 0, 0x1044), line));
    // A miss names the first entry of the address's set.
    EXPECT_FALSE(debug.peekLine(filter(0, 0, 0, 0x20C0), line));
    EXPECT_EQ(6u, line.entryIndex);
    EXPECT_EQ(3, line.set);
    EXPECT_EQ(0, line.way);
    EXPECT_FALSE(line.valid);
}

TEST_F(DebugRamPortTest, FiltersOutsideTheStoreSelectNothing)
{
    pv::PVCache_DebugConfig config;
    debug.getConfig(config);
    // With no phantom entry in use, the 4 x 2 lines are the entries in use.
    struct Case
    {
        const char* name;
        PVCache_DebugFilter filter;
    } cases[] = {
        {"index of the entries in use", filter(1, 8)},
        {"index of the entry count", filter(1, config.totalEntries)},
        {"set beyond the store", filter(2, 4, 0)},
        {"set and way just past the store", filter(2, 3, 2)},
        {"unknown kind", filter(3, 0)},
    };
    for (const Case& c : cases) {
        PVCache_DebugLine line;
        line.entryIndex = 5;
        line.valid = 1;
        EXPECT_FALSE(debug.peekLine(c.filter, line)) << c.name;
        EXPECT_EQ(0u, line.entryIndex) << c.name;
        EXPECT_EQ(-1, line.set) << c.name;
        EXPECT_EQ(-1, line.way) << c.name;
        EXPECT_FALSE(line.valid) << c.name;
        EXPECT_FALSE(debug.pokeLine(c.filter, line)) << c.name;
    }

    // A phantom entry in use, with nothing in flight, reads as invalid.
    cache.engine().pokeEntry(9, 0, nullptr);
    PVCache_DebugLine phantom;
    EXPECT_TRUE(debug.peekLine(filter(1, 8), phantom));
    EXPECT_EQ(-1, phantom.set);
    EXPECT_FALSE(phantom.valid);
}

TEST_F(DebugRamPortTest, PeekByAddressShowsALineOnItsWayOutAsItsPhantomEntryHoldsIt)
{
    // Entry 8, the first phantom entry above the 4 x 2 lines, holds the
    // line on its way out.
    for (uint32_t i = 0; i < kLine; ++i)
        buffer[i] = static_cast<uint8_t>(0x80 + i);
    cache.engine().pokeEntry(8, cache::tag::Valid | cache::tag::Dirty | 0x5000, buffer);

    uint8_t seen[kLine] = {};
    PVCache_DebugLine found;
    found.data = seen;
    ASSERT_TRUE(debug.peekLine(filter(0, 0, 0, 0x5010), found));
    EXPECT_EQ(8u, found.entryIndex);
    EXPECT_EQ(-1, found.set);
    EXPECT_TRUE(found.valid);
    EXPECT_TRUE(found.dirty);
    EXPECT_EQ(0x5000u, found.address);
    EXPECT_EQ(0, std::memcmp(buffer, seen, kLine));
}

TEST_F(DebugRamPortTest, PeekOfAnInvalidEntryLeavesTheBufferAlone)
{
    std::memset(buffer, 0xAB, sizeof buffer);
    PVCache_DebugLine line;
    line.data = buffer;
    ASSERT_TRUE(debug.peekLine(filter(2, 0, 1), line));
    EXPECT_FALSE(line.valid);
    EXPECT_EQ(1u, line.entryIndex);
    EXPECT_EQ(0xAB, buffer[0]);
    EXPECT_EQ(0xAB, buffer[kLine - 1]);
}

TEST_F(DebugRamPortTest, PeekOfAnInvalidatedEntryShowsOnlyWhereItIs)
{
    access(false, 0x2044, 5);
    PVCache_DebugLine held;
    ASSERT_TRUE(debug.peekLine(filter(0, 0, 0, 0x2040), held));
    ASSERT_TRUE(held.valid && held.dirty);
    cache.engine().invalidateAll(false);
    PVCache_DebugLine line;
    ASSERT_TRUE(debug.peekLine(filter(1, held.entryIndex), line));
    EXPECT_FALSE(line.valid);
    EXPECT_EQ(held.entryIndex, line.entryIndex);
    EXPECT_EQ(held.set, line.set);
    EXPECT_EQ(held.way, line.way);
    EXPECT_FALSE(line.dirty);
    EXPECT_FALSE(line.unique);
    EXPECT_FALSE(line.iHittable || line.oHittable);
    EXPECT_EQ(0u, line.shareability);
    EXPECT_FALSE(line.nonSecure);
    EXPECT_EQ(0u, line.address);
}

TEST_F(DebugRamPortTest, PokedLinesServeRequestsUntilPokedInvalid)
{
    for (uint32_t i = 0; i < kLine; ++i)
        buffer[i] = static_cast<uint8_t>(i + 1);
    PVCache_DebugLine line;
    line.valid = line.unique = 1;
    line.address = 0x3000;
    line.data = buffer;
    ASSERT_TRUE(debug.pokeLine(filter(2, 0, 1), line));
    EXPECT_EQ(0x08070605u, access(true, 0x3004)) << "the read hits the poked line, not memory";

    PVCache_DebugLine held;
    ASSERT_TRUE(debug.peekLine(filter(0, 0, 0, 0x3000), held));
    EXPECT_EQ(1u, held.entryIndex);
    EXPECT_TRUE(held.unique);
    EXPECT_FALSE(held.dirty);

    line.valid = 0;
    ASSERT_TRUE(debug.pokeLine(filter(1, 1), line));
    EXPECT_FALSE(debug.peekLine(filter(0, 0, 0, 0x3000), held));
    PVCache_DebugLine cleared;
    ASSERT_TRUE(debug.peekLine(filter(1, 1), cleared));
    EXPECT_FALSE(cleared.valid);
    EXPECT_EQ(0u, cleared.address) << "an invalid entry shows no address";
    EXPECT_EQ(0u, access(true, 0x3004)) << "memory answers again";
}

TEST_F(DebugRamPortTest, ALinePokedAwayGivesItsPageReferenceUp)
{
    struct Case
    {
        const char* name;
        bool valid;
        uint64_t address;
        bool pageKept;
    };
    const Case cases[] = {
        {"poked invalid", false, 0x3000, false},
        {"poked with another line", true, 0x9000, false},
        {"poked with its own line", true, 0x3000, true},
    };
    for (const Case& c : cases) {
        cache.engine().invalidateAll(false);
        access(true, 0x3000);
        ASSERT_NE(nullptr, cache.engine().pageRecord(0x3000, false)) << c.name;
        PVCache_DebugLine line;
        line.valid = c.valid;
        line.address = c.address;
        line.data = buffer;
        ASSERT_TRUE(debug.pokeLine(filter(0, 0, 0, 0x3000), line)) << c.name;
        EXPECT_EQ(c.pageKept, cache.engine().pageRecord(0x3000, false) != nullptr) << c.name;
        cache.engine().invalidateAll(false);
        EXPECT_EQ(nullptr, cache.engine().pageRecord(0x3000, false)) << c.name << ": no reference left behind";
    }
}

} // namespace

#include "cache/engine/GCache.h"

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "cache/coherency/OutstandingSnoopTracker.h"
#include "cache/coherency/pvbusslave_t.h"
#include "cache/engine/DiagnosticText.h"
#include "cache/engine/TagAndDataRam.h"
#include "cache/engine/tests/CacheVerbosity.h"
#include "cache/engine/tests/GranuleTags.h"
#include "cache/engine/tests/LineSnoop.h"
#include "cache/engine/tests/TraceLog.h"
#include "pv/BusSlave.h"
#include "pv/FarAtomic.h"
#include "pv/pvbusmaster_t.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using pv::Tx_Result;

constexpr uint32_t kLine = 64;
// Inner-shareable write-back memory.
constexpr uint32_t kCoherent = 0x1FF;

struct TestPolicies
{
    static constexpr bool selectsInnerMemoryType = true;
};

// An engine that keeps lines of its own.
struct CachingPolicies
{
    static constexpr bool selectsInnerMemoryType = true;
    static constexpr bool allocatesLines = true;
};

// A downstream port that counts the writes sent through it.
class CountingDownstreamPort : public pv::pvbusmaster_t
{
public:
    void write(Tx_Result& status, const pv::TransactionAttributes& attributes, ACE::ace_operation_t& op,
               uint64_t address, access_descriptor_t& descriptor) override
    {
        ++writes;
        pv::pvbusmaster_t::write(status, attributes, op, address, descriptor);
    }

    uint32_t writes = 0;
};

// An interconnect made of the engine alone: two upstream ports that snoop
// each other and one downstream port to memory.
template <class Policies>
class InterconnectOf : public kq::Component,
                       public pv::pvbusslave_t::device_if,
                       public pv::pvbusmaster_t::device_if,
                       public cache::engine_owner_if
{
public:
    explicit InterconnectOf(uint32_t sets = 1, uint32_t ways = 1)
        : kq::Component("board:interconnect", nullptr), engine(*this)
    {
        std::string error;
        EXPECT_TRUE(engine.configureGeometry(sets, ways, kLine, 4, error)) << error;
        pv::slave_config_t config;
        config.operationMask = 0x00DFFFFF;
        for (uint32_t i = 0; i < 2; ++i) {
            upstream[i].initialise(nullptr, i, "upstream", 0, this, this, false, config);
            publishPeerPort("upstream", i, &upstream[i]);
        }
        downstream.init(0, "downstream", this, nullptr, this, false);
    }

    Tx_Result read(uint32_t port, pv::ReadTransaction transaction) override
    {
        return engine.serveReadPiece(port, transaction);
    }
    Tx_Result write(uint32_t port, pv::WriteTransaction transaction) override
    {
        return engine.serveWritePiece(port, transaction);
    }
    Tx_Result debugRead(uint32_t port, pv::ReadTransaction transaction) override
    {
        return engine.serveReadPiece(port, transaction);
    }
    Tx_Result debugWrite(uint32_t port, pv::WriteTransaction transaction) override
    {
        return engine.serveWritePiece(port, transaction);
    }
    uint32_t remapPage(uint32_t, const pv::TransactionAttributes&, uint64_t, bool) override { return 0; }

    void aceSnoopRequest(uint32_t port, ACE::SnoopRequest* snoop, void*) override
    {
        engine.snoopFromDownstream(port, *snoop);
    }
    void debugACESnoopRequest(uint32_t port, ACE::SnoopRequest* snoop, void*) override
    {
        engine.snoopFromDownstream(port, *snoop);
    }

    uint32_t snoopEnabledPorts() const override { return 0x3; }
    void snoopUpstreamPort(uint32_t port, ACE::SnoopRequest& snoop) override
    {
        if (!upstream[port].aceSnoopRequest.isUnbound())
            upstream[port].aceSnoopRequest(&snoop);
    }
    uint32_t decodeDownstream(int32_t, uint64_t, bool, bool) override { return 0; }
    pv::pvbusmaster_t& downstreamPort(uint32_t) override { return downstream; }

    cache::GCache<Policies> engine;
    pv::pvbusslave_t upstream[2];
    CountingDownstreamPort downstream;
};
using Interconnect = InterconnectOf<TestPolicies>;

// A master with a write-back cache of whole lines: loads fill lines shared,
// stores take them unique and dirty, snoops give lines up as ACE asks.
class CachingMaster : public kq::Component, public pv::pvbusmaster_t::device_if
{
public:
    struct Line
    {
        bool unique = false;
        bool dirty = false;
        std::array<uint8_t, kLine> data{};
    };

    CachingMaster(const std::string& name, uint32_t masterId) : kq::Component(name, nullptr), masterId(masterId)
    {
        port.init(0, "pvbus_m", this, nullptr, this, false);
    }

    uint32_t load(uint64_t address)
    {
        Line& line = fill(address, ACE::ReadShared);
        uint32_t value;
        std::memcpy(&value, line.data.data() + (address % kLine), 4);
        return value;
    }
    void store(uint64_t address, uint32_t value)
    {
        auto found = lines.find(address / kLine);
        if (found == lines.end() || !found->second.unique) {
            lines.erase(address / kLine);
            fill(address, ACE::ReadUnique).unique = true;
        }
        Line& line = lines[address / kLine];
        std::memcpy(line.data.data() + (address % kLine), &value, 4);
        line.dirty = true;
    }
    // One access of its own, around its cache.
    Tx_Result access(bool isRead, ACE::ace_operation_t op, uint64_t address, uint32_t& value, uint32_t flags)
    {
        return transfer(isRead, op, address, reinterpret_cast<uint8_t*>(&value), 4, flags);
    }
    // Bytes of their own, in 4-byte beats up to 8 bytes and 8-byte beats
    // beyond, with an operation on their granule tags when one is given.
    Tx_Result transfer(bool isRead, ACE::ace_operation_t op, uint64_t address, uint8_t* data, uint32_t bytes,
                       uint32_t flags, pv::MetaData::MetaDataOpInterface* tags = nullptr)
    {
        pv::TransactionAttributes attributes;
        attributes.flags = flags;
        attributes.masterId = masterId;
        pv::pvbusmaster_t::access_descriptor_t descriptor;
        descriptor.log2ElementSize = bytes > 8 ? 3 : 2;
        descriptor.data = data;
        descriptor.count = bytes >> descriptor.log2ElementSize;
        descriptor.metaData = tags;
        Tx_Result status;
        if (isRead)
            port.read(status, attributes, op, address, descriptor);
        else
            port.write(status, attributes, op, address, descriptor);
        response = descriptor.response;
        return status;
    }
    // A maintenance operation on the line; it carries no data.
    Tx_Result maintain(ACE::ace_operation_t op, uint64_t address)
    {
        pv::TransactionAttributes attributes;
        attributes.flags = kCoherent;
        attributes.masterId = masterId;
        pv::pvbusmaster_t::access_descriptor_t descriptor;
        descriptor.log2ElementSize = 3;
        descriptor.count = 1;
        Tx_Result status;
        port.write(status, attributes, op, address, descriptor);
        return status;
    }

    void aceSnoopRequest(uint32_t, ACE::SnoopRequest* snoop, void*) override
    {
        ++snoops;
        if (duringSnoop)
            duringSnoop();
        uint64_t address = snoop->start & 0x00FFFFFFFFFFFFFFull;
        auto found = lines.find(address / kLine);
        if (found == lines.end())
            return;
        Line& line = found->second;
        uint64_t bytes = snoop->end - snoop->start + 1;
        if (snoop->op == ACE::DebugWrite) {
            // A debugger's bytes, taken without a change of state.
            std::memcpy(line.data.data() + (address % kLine), snoop->data, bytes);
            snoop->setResponse(ACE::SnoopRequest::IsShared | (line.unique ? ACE::SnoopRequest::WasUnique : 0));
            return;
        }
        bool givesData = snoop->op != ACE::MakeInvalid && snoop->data;
        if (givesData)
            std::memcpy(snoop->data, line.data.data() + (address % kLine), bytes);
        snoop->response = 0;
        if (givesData)
            snoop->addFlags(ACE::SnoopRequest::DataTransfer);
        if (line.unique)
            snoop->addFlags(ACE::SnoopRequest::WasUnique);
        switch (snoop->op) {
        case ACE::ReadOnce:
        case ACE::DebugRead:
            snoop->addFlags(ACE::SnoopRequest::IsShared);
            break;
        case ACE::ReadClean:
        case ACE::ReadShared:
        case ACE::ReadNotSharedDirty:
            line.unique = false;
            snoop->addFlags(ACE::SnoopRequest::IsShared);
            break;
        case ACE::CleanShared:
            if (line.dirty)
                snoop->addFlags(ACE::SnoopRequest::PassDirty);
            snoop->addFlags(ACE::SnoopRequest::IsShared);
            line.dirty = false;
            break;
        default:
            if (line.dirty)
                snoop->addFlags(ACE::SnoopRequest::PassDirty);
            lines.erase(found);
            break;
        }
    }
    void debugACESnoopRequest(uint32_t port, ACE::SnoopRequest* snoop, void* passedOn) override
    {
        aceSnoopRequest(port, snoop, passedOn);
    }

    pv::pvbusmaster_t port;
    std::map<uint64_t, Line> lines;
    uint32_t masterId;
    int snoops = 0;
    // The coherent response to the last access of its own.
    uint8_t response = 0;
    std::function<void()> duringSnoop;

private:
    Line& fill(uint64_t address, ACE::ace_operation_t op)
    {
        auto found = lines.find(address / kLine);
        if (found != lines.end())
            return found->second;
        Line line;
        pv::TransactionAttributes attributes;
        attributes.flags = kCoherent;
        attributes.masterId = masterId;
        pv::pvbusmaster_t::access_descriptor_t descriptor;
        descriptor.log2ElementSize = 3;
        descriptor.data = line.data.data();
        descriptor.count = kLine / 8;
        Tx_Result status;
        port.read(status, attributes, op, address & ~uint64_t(kLine - 1), descriptor);
        EXPECT_TRUE(status.isOK());
        return lines[address / kLine] = line;
    }
};

// An inner-shareable snoop of one line, as memory below sends it.
ACE::SnoopRequest lineSnoop(ACE::ace_operation_t op, uint64_t line, uint8_t* data)
{
    return cache_test::lineSnoop(op, data, line, kLine, 1);
}

class GCacheTest : public testing::Test
{
public:
    GCacheTest() : ram(pv::createBusSlave("board:ram", nullptr, 0x100000, 3)), a("board:a", 1), b("board:b", 2)
    {
        ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        interconnect.downstream.connectTo(ram->pvbus_s);
        a.port.connectTo(interconnect.upstream[0]);
        b.port.connectTo(interconnect.upstream[1]);
    }

    uint32_t memory(uint64_t address)
    {
        uint64_t end = 0;
        uint32_t value;
        std::memcpy(&value, ram->getReadStorage(address, &end), 4);
        return value;
    }
    uint8_t& memoryByte(uint64_t address)
    {
        uint64_t end = 0;
        return *ram->getWriteStorage(address, &end);
    }

    std::unique_ptr<pv::BusSlave> ram;
    Interconnect interconnect;
    CachingMaster a;
    CachingMaster b;
};

TEST_F(GCacheTest, LineWrittenByOneMasterIsReadByTheOther)
{
    a.store(0x1004, 0xA11CE);
    EXPECT_TRUE(a.lines[0x1004 / kLine].dirty);
    EXPECT_EQ(0xA11CEu, b.load(0x1004)) << "b's fill finds the dirty line in a's cache";
    EXPECT_EQ(0u, memory(0x1004)) << "the dirty data stays above the interconnect";
    EXPECT_FALSE(a.lines[0x1004 / kLine].unique);

    // b takes the line for its own store: a gives it up, and its dirty data
    // reaches memory as the line moves.
    b.store(0x1008, 0xB0B);
    EXPECT_EQ(0u, a.lines.count(0x1004 / kLine));
    EXPECT_EQ(0xA11CEu, b.load(0x1004));
    EXPECT_EQ(0xB0Bu, b.load(0x1008));
    EXPECT_EQ(0xA11CEu, a.load(0x1004));
    EXPECT_EQ(0xB0Bu, a.load(0x1008));
}

TEST_F(GCacheTest, CleanInvalidWritesDirtyDataBack)
{
    a.store(0x2010, 0xD1127);
    EXPECT_EQ(0u, memory(0x2010));
    EXPECT_TRUE(b.maintain(ACE::CleanInvalid, 0x2000).isOK());
    EXPECT_EQ(0xD1127u, memory(0x2010));
    EXPECT_EQ(0u, a.lines.count(0x2010 / kLine));
    EXPECT_EQ(1u, interconnect.engine.statistics().write_back_of_passed_dirty_count);

    // A CleanShared keeps the copy, now clean; a MakeInvalid drops dirty data.
    a.store(0x2010, 0x5EC0D);
    EXPECT_TRUE(b.maintain(ACE::CleanShared, 0x2000).isOK());
    EXPECT_EQ(0x5EC0Du, memory(0x2010));
    EXPECT_FALSE(a.lines[0x2010 / kLine].dirty);
    a.store(0x2010, 0xDEAD);
    EXPECT_TRUE(b.maintain(ACE::MakeInvalid, 0x2000).isOK());
    EXPECT_EQ(0x5EC0Du, memory(0x2010));
    EXPECT_EQ(0u, a.lines.count(0x2010 / kLine));
}

TEST_F(GCacheTest, FarAtomicIsPerformedBelowOnTheNewestData)
{
    // a holds the line dirty: it reaches memory before the atomic does.
    a.store(0x3000, 40);
    uint32_t operand = 2;
    pv::FarAtomicRequest add(far_atomic::add, 4, reinterpret_cast<const uint8_t*>(&operand), nullptr, true);
    pv::TransactionAttributes attributes;
    attributes.flags = kCoherent;
    attributes.masterId = 2;
    EXPECT_TRUE(b.port.farAtomic(add, attributes, 0x3000).isOK());
    EXPECT_TRUE(add.isPerformed());
    EXPECT_EQ(42u, memory(0x3000));
    EXPECT_EQ(0u, a.lines.count(0x3000 / kLine)) << "a gave its copy up";
    uint32_t before = 0;
    std::memcpy(&before, add.getReturnedValue(), 4);
    EXPECT_EQ(40u, before);
}

TEST_F(GCacheTest, SnoopFromBelowIsAnsweredByTheCachesAbove)
{
    a.store(0x3000, 0x5A5A);
    uint8_t line[kLine] = {};
    ACE::SnoopRequest snoop = lineSnoop(ACE::ReadShared, 0x3000, line);
    interconnect.downstream.aceSnoopRequest(&snoop);
    EXPECT_TRUE(snoop.flags() & ACE::SnoopRequest::DataTransfer);
    EXPECT_EQ(0x5A, line[0]);
    EXPECT_EQ(1, a.snoops);
    EXPECT_EQ(1u, interconnect.engine.statistics().snoop_read_shared_count);

    // A CleanInvalid from below takes the dirty data with it.
    std::memset(line, 0, sizeof line);
    snoop.op = ACE::CleanInvalid;
    interconnect.downstream.aceSnoopRequest(&snoop);
    EXPECT_TRUE(snoop.flags() & ACE::SnoopRequest::PassDirty);
    EXPECT_EQ(0x5A, line[0]);
    EXPECT_TRUE(a.lines.empty());

    snoop.op = ACE::CleanUnique;
    interconnect.downstream.aceSnoopRequest(&snoop);
    EXPECT_TRUE(snoop.flags() & ACE::SnoopRequest::Error) << "not a snoop operation";
}

TEST_F(GCacheTest, ExclusivePairIsBrokenByTheOtherMastersStore)
{
    const uint32_t exclusive = kCoherent | pv::TransactionAttributes::Exclusive;
    uint32_t value = 0;
    ASSERT_TRUE(a.access(true, ACE::ReadNoSnoop, 0x4000, value, exclusive).isOK());
    value = 1;
    EXPECT_EQ(Tx_Result::OK, a.access(false, ACE::WriteNoSnoop, 0x4000, value, exclusive).getStatus());
    EXPECT_EQ(1u, memory(0x4000));
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, a.access(false, ACE::WriteNoSnoop, 0x4000, value, exclusive).getStatus())
        << "the pair ended with the store";

    ASSERT_TRUE(a.access(true, ACE::ReadNoSnoop, 0x4000, value, exclusive).isOK());
    value = 2;
    ASSERT_TRUE(b.access(false, ACE::WriteNoSnoop, 0x4000, value, kCoherent).isOK());
    value = 3;
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, a.access(false, ACE::WriteNoSnoop, 0x4000, value, exclusive).getStatus());
    EXPECT_EQ(2u, memory(0x4000));
    EXPECT_EQ(1u, interconnect.engine.statistics().exclusive_store_pass_count);
    EXPECT_EQ(2u, interconnect.engine.statistics().exclusive_store_fail_count);

    // An exclusive store to another line fails and ends the reservation.
    ASSERT_TRUE(a.access(true, ACE::ReadNoSnoop, 0x4000, value, exclusive).isOK());
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, a.access(false, ACE::WriteNoSnoop, 0x5000, value, exclusive).getStatus());
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, a.access(false, ACE::WriteNoSnoop, 0x4000, value, exclusive).getStatus());

    // The monitor watches the line: other bytes of it pass, and end the
    // reservation as the store of the loaded bytes does.
    ASSERT_TRUE(a.access(true, ACE::ReadNoSnoop, 0x4000, value, exclusive).isOK());
    value = 4;
    EXPECT_EQ(Tx_Result::OK, a.access(false, ACE::WriteNoSnoop, 0x4004, value, exclusive).getStatus());
    EXPECT_EQ(4u, memory(0x4004));
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, a.access(false, ACE::WriteNoSnoop, 0x4000, value, exclusive).getStatus());
    ASSERT_TRUE(a.access(true, ACE::ReadNoSnoop, 0x4000, value, exclusive).isOK());
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT,
              a.access(false, ACE::WriteNoSnoop, 0x4000 + kLine, value, exclusive).getStatus())
        << "the next line is another line";
    // A pair of two beats reserves and stores both of them.
    uint8_t pair[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(a.transfer(true, ACE::ReadNoSnoop, 0x4008, pair, sizeof pair, exclusive).isOK());
    EXPECT_EQ(Tx_Result::OK, a.transfer(false, ACE::WriteNoSnoop, 0x4008, pair, sizeof pair, exclusive).getStatus());
}

TEST_F(GCacheTest, TheExclusiveMonitorLooksForAFreeSlotOnlyBelowTheHighestInUse)
{
    const uint32_t exclusive = kCoherent | pv::TransactionAttributes::Exclusive;
    cache::GCacheCore& engine = interconnect.engine;
    auto load = [&](uint32_t master) {
        a.masterId = master;
        uint32_t value = 0;
        EXPECT_TRUE(a.access(true, ACE::ReadNoSnoop, 0x10000 + master * kLine, value, exclusive).isOK());
    };
    auto store = [&](uint32_t master) {
        a.masterId = master;
        uint32_t value = master;
        return a.access(false, ACE::WriteNoSnoop, 0x10000 + master * kLine, value, exclusive).getStatus();
    };
    auto slotOf = [&](uint32_t n) {
        uint32_t master = 0;
        uint64_t address = 0;
        return engine.exclusiveReservation(n, master, address) ? master : 0u;
    };
    for (uint32_t master = 1; master <= 48; ++master)
        load(master);
    ASSERT_EQ(Tx_Result::OK, store(48)) << "the store frees the highest slot";
    load(49);
    EXPECT_EQ(49u, slotOf(0)) << "the round-robin slot, not the free one above the walk";
    EXPECT_EQ(0u, slotOf(47));
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, store(1));
    EXPECT_EQ(Tx_Result::OK, store(2));

    // The reset frees the slots and keeps the round-robin position.
    engine.clearExclusiveMonitor();
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, store(49));
    load(50);
    EXPECT_EQ(50u, slotOf(1));
    load(51);
    EXPECT_EQ(51u, slotOf(0)) << "a free slot below the highest in use";
}

TEST_F(GCacheTest, AnExclusiveAccessThatCrossesALineIsRefusedWhole)
{
    const uint32_t exclusive = kCoherent | pv::TransactionAttributes::Exclusive;
    uint8_t pair[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT,
              a.transfer(true, ACE::ReadNoSnoop, 0x403C, pair, sizeof pair, exclusive).getStatus());
    EXPECT_EQ(0, b.snoops) << "no piece of it was served";
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT,
              a.transfer(false, ACE::WriteNoSnoop, 0x403C, pair, sizeof pair, exclusive).getStatus());
    EXPECT_EQ(0u, memory(0x403C) | memory(0x4040)) << "nothing was written";
    EXPECT_EQ(0u, interconnect.engine.statistics().exclusive_store_pass_count +
                      interconnect.engine.statistics().exclusive_store_fail_count)
        << "the store reached no monitor";
}

TEST_F(GCacheTest, WithoutTheCacheEnableAnExclusivePairIsStillDecidedHere)
{
    interconnect.engine.setCacheEnable(false, false);
    const uint32_t exclusive = kCoherent | pv::TransactionAttributes::Exclusive;
    uint32_t value = 0;
    ASSERT_TRUE(a.access(true, ACE::ReadNoSnoop, 0x4000, value, exclusive).isOK());
    value = 2;
    ASSERT_TRUE(b.access(false, ACE::WriteNoSnoop, 0x4000, value, kCoherent).isOK());
    value = 3;
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, a.access(false, ACE::WriteNoSnoop, 0x4000, value, exclusive).getStatus());
    EXPECT_EQ(2u, memory(0x4000)) << "a refused store does not reach memory";

    ASSERT_TRUE(a.access(true, ACE::ReadNoSnoop, 0x4000, value, exclusive).isOK());
    value = 4;
    EXPECT_EQ(Tx_Result::OK, a.access(false, ACE::WriteNoSnoop, 0x4000, value, exclusive).getStatus());
    EXPECT_EQ(4u, memory(0x4000));
}


TEST_F(GCacheTest, UniqueRequestsCountHowTheCachesAboveHeldTheLine)
{
    cache_test::TraceLog log({&interconnect.engine.traces().cache_read_miss});
    const cache::stats_t& stats = interconnect.engine.statistics();
    // a's store finds no copy above; b's store finds a's unique dirty line.
    a.store(0x1000, 1);
    b.store(0x1000, 2);
    // b's load leaves b shared dirty; a's store then takes dirty data from
    // a copy that was not unique. a's load leaves a clean shared copy.
    a.load(0x1000);
    a.store(0x1000, 3);
    b.store(0x2000, 4);
    b.lines.erase(0x2000 / kLine);
    a.load(0x2000);
    b.load(0x2000);
    b.store(0x2000, 5);
    EXPECT_EQ(2u, stats.read_unique_outcome.miss_below);
    EXPECT_EQ(1u, stats.read_unique_outcome.miss_unique_above);
    EXPECT_EQ(1u, stats.read_unique_outcome.miss_dirty_above);
    EXPECT_EQ(1u, stats.read_unique_outcome.miss_clean_above);
    EXPECT_EQ(5u, log.events.size()) << "each ReadUnique is a miss of the interconnect";
    EXPECT_EQ(1u, log.last("CACHE_READ_MISS").field<uint32_t>("IS_SHARED"));

    // A write merges into the dirty line above, or goes below alone.
    uint32_t value = 6;
    ASSERT_TRUE(a.access(false, ACE::WriteUnique, 0x2004, value, kCoherent).isOK());
    ASSERT_TRUE(a.access(false, ACE::WriteUnique, 0x3004, value, kCoherent).isOK());
    EXPECT_EQ(1u, stats.write_unique_merge_count);
    EXPECT_EQ(1u, stats.write_unique_forward_count);
    EXPECT_EQ(5u, memory(0x2000)) << "b's dirty data reached memory with the write";

    // Preloads count as the reads they ask for.
    pv::TransactionAttributes attributes;
    attributes.flags = kCoherent;
    interconnect.engine.preload(0x4000, attributes, false);
    attributes.flags = 0x0FF;
    interconnect.engine.preload(0x4000, attributes, false);
    EXPECT_EQ(1u, stats.read_once_preload_count);
    EXPECT_EQ(1u, stats.read_no_snoop_preload_count);
}

TEST_F(GCacheTest, AReadBelowThatFailsPartWayServesTheBeatsBeforeTheFailure)
{
    for (uint32_t i = 0; i < kLine / 4; ++i)
        memoryByte(0x1000 + 4 * i) = static_cast<uint8_t>(i);
    ram->setAccess(0x1028, 0x103F, pv::ACCESSTYPE_RW, pv::ACCESSMODE_ABORT);
    pv::TransactionAttributes attributes;
    attributes.flags = kCoherent;
    // A ReadUnique reads the whole line below and answers each of the
    // requester's beats as the line's bytes it takes came.
    for (ACE::ace_operation_t op : {ACE::ReadShared, ACE::ReadUnique}) {
        SCOPED_TRACE(ACE::operationName(op));
        std::array<uint8_t, kLine> line{};
        uint8_t beats[kLine / 4] = {};
        pv::pvbusmaster_t::access_descriptor_t descriptor;
        descriptor.log2ElementSize = 2;
        descriptor.data = line.data();
        descriptor.count = kLine / 4;
        descriptor.status = beats;
        Tx_Result status;
        ACE::ace_operation_t sent = op;
        a.port.read(status, attributes, sent, 0x1000, descriptor);
        EXPECT_EQ(Tx_Result::ABORT, status.getStatus());
        EXPECT_EQ((std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}), std::vector<uint8_t>(beats, beats + 11));
        EXPECT_EQ(9, line[36]) << "the beats before the failure have their data";
        // A ReadUnique hands over the line it read, failed or not; a read
        // answers as the level below did.
        const uint8_t handedOver = op == ACE::ReadUnique ? uint8_t(ACE::SnoopRequest::DataTransfer) : 0;
        EXPECT_EQ(handedOver, descriptor.response);
        // One beat of the bytes that came answers OK.
        uint32_t word = 0;
        ASSERT_TRUE(a.access(true, op, 0x1004, word, kCoherent).isOK());
        EXPECT_EQ(1u, word);
        if (op == ACE::ReadUnique)
            EXPECT_EQ(handedOver, a.response) << "the requester holds its bytes of the line";
    }
}

TEST_F(GCacheTest, AWriteBelowRefusedAtOneBeatAnswersEachBeatAsMemoryDid)
{
    ram->setAccess(0x1028, 0x102F, pv::ACCESSTYPE_RW, pv::ACCESSMODE_ABORT);
    // A unique write, a non-shareable one and one past the disabled cache.
    const struct
    {
        const char* road;
        uint32_t flags;
        bool cacheEnabled;
    } roads[] = {{"unique write", kCoherent, true}, {"non-shareable", 0x0FF, true}, {"uncached", kCoherent, false}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        interconnect.engine.setCacheEnable(false, road.cacheEnabled);
        std::array<uint8_t, kLine> line;
        line.fill(0x5A);
        uint8_t beats[kLine / 8] = {};
        pv::pvbusmaster_t::access_descriptor_t descriptor;
        descriptor.log2ElementSize = 3;
        descriptor.data = line.data();
        descriptor.count = kLine / 8;
        descriptor.status = beats;
        pv::TransactionAttributes attributes;
        attributes.flags = road.flags;
        Tx_Result status;
        ACE::ace_operation_t op = ACE::WriteNoSnoop;
        a.port.write(status, attributes, op, 0x1000, descriptor);
        EXPECT_EQ(Tx_Result::ABORT, status.getStatus());
        EXPECT_EQ((std::vector<uint8_t>{1, 1, 1, 1, 1, 2, 1, 1}), std::vector<uint8_t>(beats, beats + kLine / 8));
        EXPECT_EQ(0x5A5A5A5Au, memory(0x1000) & memory(0x1020) & memory(0x1030) & memory(0x103C));
        std::memset(&memoryByte(0x1000), 0, kLine);
    }
}

TEST_F(GCacheTest, OperationsRouteByShareabilityAndKind)
{
    uint32_t value = 0x77;
    // Non-shareable accesses go straight down; shareable ones snoop.
    ASSERT_TRUE(a.access(false, ACE::WriteNoSnoop, 0x5000, value, 0x0FF).isOK());
    EXPECT_EQ(0, b.snoops);
    EXPECT_EQ(1u, interconnect.engine.statistics().write_no_snoop_count);
    ASSERT_TRUE(a.access(false, ACE::WriteNoSnoop, 0x5000, value, kCoherent).isOK());
    EXPECT_EQ(1, b.snoops);
    // Non-cacheable memory is never snooped.
    ASSERT_TRUE(a.access(true, ACE::ReadNoSnoop, 0x5000, value, 0x100).isOK());
    EXPECT_EQ(1, b.snoops);
    EXPECT_EQ(Tx_Result::OK, a.access(false, ACE::Evict, 0x5000, value, kCoherent).getStatus());
    EXPECT_EQ(1u, interconnect.engine.statistics().evict_count);
    EXPECT_EQ(0x77u, memory(0x5000));
}

TEST_F(GCacheTest, ARequestCountsOnceAsTheOperationThatServesIt)
{
    const cache::stats_t& stats = interconnect.engine.statistics();
    uint32_t value = 0;
    ASSERT_TRUE(a.access(true, ACE::ReadNoSnoop, 0x5000, value, kCoherent).isOK());
    EXPECT_EQ(1u, stats.operation_count[ACE::ReadOnce]) << "a shareable ReadNoSnoop is served as ReadOnce";
    EXPECT_EQ(0u, stats.operation_count[ACE::ReadNoSnoop]);
}

TEST_F(GCacheTest, DebugAccessesSeeTheCachesAboveAndPassReset)
{
    a.store(0x6000, 0xDEB);
    interconnect.engine.setHeldInReset(true);
    uint32_t value = 0;
    EXPECT_EQ(Tx_Result::ABORT, b.access(true, ACE::ReadNoSnoop, 0x6000, value, kCoherent).getStatus());
    const uint32_t debug = kCoherent | pv::TransactionAttributes::Debug;
    ASSERT_TRUE(b.access(true, ACE::ReadNoSnoop, 0x6000, value, debug).isOK());
    EXPECT_EQ(0xDEBu, value);
    EXPECT_TRUE(a.lines[0x6000 / kLine].unique) << "a debug read changes no line";
    interconnect.engine.setHeldInReset(false);

    // Without the cache enable, requests go down without snooping.
    interconnect.engine.setCacheEnable(false, false);
    ASSERT_TRUE(b.access(true, ACE::ReadNoSnoop, 0x6000, value, kCoherent).isOK());
    EXPECT_EQ(0u, value);
}

TEST_F(GCacheTest, DebugWritesReachDataInFlightAndTheCachesAbove)
{
    // a holds the line dirty, not unique. A CleanInvalid from below takes
    // a's dirty data first, then asks b, while a debugger writes.
    a.store(0x3000, 0xA);
    b.load(0x3000);
    b.lines.clear();
    const uint32_t debug = kCoherent | pv::TransactionAttributes::Debug;
    b.duringSnoop = [&] {
        uint32_t value = 0xDEB6;
        EXPECT_TRUE(b.access(false, ACE::WriteNoSnoop, 0x3004, value, debug).isOK());
    };
    uint8_t line[kLine] = {};
    ACE::SnoopRequest snoop = lineSnoop(ACE::CleanInvalid, 0x3000, line);
    interconnect.downstream.aceSnoopRequest(&snoop);
    b.duringSnoop = nullptr;
    EXPECT_TRUE(snoop.flags() & ACE::SnoopRequest::PassDirty);
    uint32_t passed[2];
    std::memcpy(passed, line, sizeof passed);
    EXPECT_EQ(0xAu, passed[0]);
    EXPECT_EQ(0xDEB6u, passed[1]) << "the debugger's bytes joined the dirty data on its way";
    EXPECT_EQ(0xDEB6u, memory(0x3004));

    // A debugger's write from below reaches the copy above, whose answer it
    // passes on, and leaves memory to its requester.
    a.store(0x5000, 0xA);
    uint32_t value = 0xDEB7;
    snoop = lineSnoop(ACE::DebugWrite, 0x5004, reinterpret_cast<uint8_t*>(&value));
    snoop.end = snoop.start + 3;
    interconnect.downstream.aceSnoopRequest(&snoop);
    EXPECT_EQ(ACE::SnoopRequest::IsShared | ACE::SnoopRequest::WasUnique, snoop.flags());
    EXPECT_EQ(0xDEB7u, a.load(0x5004));
    EXPECT_TRUE(a.lines[0x5000 / kLine].dirty) << "the line's state stays";
    EXPECT_EQ(0u, memory(0x5004));

    // A debugger's read answers as a read of the copy it found would.
    ASSERT_TRUE(b.access(true, ACE::ReadNoSnoop, 0x5004, value, debug).isOK());
    EXPECT_EQ(0xDEB7u, value);
    EXPECT_EQ(ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared | ACE::SnoopRequest::WasUnique,
              b.response);
}

TEST_F(GCacheTest, ADebugWriteFromBelowNeitherInnerNorOuterShareableGoesOnBelow)
{
    ram->setAccess(0x9000, 0x9FFF, pv::ACCESSTYPE_RW, pv::ACCESSMODE_ABORT);
    struct Case
    {
        uint32_t domain;
        uint64_t address;
        bool refused;
    } cases[] = {{0, 0x5000, false}, {3, 0x6000, false}, {0, 0x9000, true}};
    for (const Case& c : cases) {
        if (!c.refused)
            a.store(c.address, 0xA);
        uint32_t value = 0xDEB0 + c.domain;
        ACE::SnoopRequest snoop =
            cache_test::lineSnoop(ACE::DebugWrite, reinterpret_cast<uint8_t*>(&value), c.address, 4, c.domain);
        interconnect.downstream.aceSnoopRequest(&snoop);
        EXPECT_EQ(c.refused ? ACE::SnoopRequest::responseWord(ACE::SnoopRequest::Error) : 0u, snoop.response)
            << std::hex << c.address;
        if (c.refused)
            continue;
        EXPECT_EQ(value, memory(c.address)) << std::hex << c.address;
        EXPECT_EQ(0xAu, a.load(c.address)) << "no cache above holds such a line: none is asked";
    }
}

TEST_F(GCacheTest, EnableChangeCompletesOnlyWhenTheSnoopsBeforeItHaveEnded)
{
    struct Tracker : outstanding_snoop_tracker::change_pending_state_machine_t
    {
        void allChangesSynced() override { ++synced; }
        int synced = 0;
    } tracker;
    interconnect.engine.setSnoopTracker(&tracker);
    using machine = outstanding_snoop_tracker::change_pending_state_machine_t;
    uint32_t portStatusInFlight = 0;
    bool changed = false;
    // Software stops snoops to b while the first snoop to b is in flight.
    b.duringSnoop = [&] {
        if (changed)
            return;
        changed = true;
        tracker.enablesChanged(0x3, 0x1, machine::SnoopControlRegister);
        portStatusInFlight = tracker.portStatus(1);
    };
    a.load(0x8000);
    EXPECT_EQ(4u, portStatusInFlight) << "the snoop to b was in flight";
    EXPECT_EQ(3u, tracker.portStatus(1)) << "drained once the snoops ended, waiting for software";
    EXPECT_EQ(1, tracker.synced);
}

TEST_F(GCacheTest, RefusalInResetIsReportedWhenTheCacheVerbosityAsks)
{
    cache_test::CacheVerbosity verbose("1");
    interconnect.engine.setHeldInReset(true);
    std::array<uint8_t, kLine> line{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(Tx_Result::ABORT,
              a.transfer(false, ACE::WriteNoSnoop, 0x7000, line.data(), kLine, kCoherent).getStatus());
    std::string report = testing::internal::GetCapturedStderr();
    // The access's beats in the line, as the one request they make.
    EXPECT_EQ("Cache contents: Received a downstream request whilst cache is held in reset.\n"
              "This implies that the upstream system is not in reset but we are.\n"
              "The request from upstream was:-\n    id:1 s-0000000000007000 8Bx8-iSp-icf-ocf\n",
              report);
    // A far atomic is shown as the atomic it is.
    uint32_t operand = 1;
    pv::FarAtomicRequest add(far_atomic::add, 4, reinterpret_cast<const uint8_t*>(&operand));
    pv::TransactionAttributes attributes;
    attributes.flags = kCoherent;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Tx_Result::ABORT, a.port.farAtomic(add, attributes, 0x7000).getStatus());
    report = testing::internal::GetCapturedStderr();
    std::ostringstream atomic;
    cache::printFarAtomicRequest(atomic, add, attributes, 0x7000);
    EXPECT_NE(std::string::npos, report.find("was:-\n    " + atomic.str() + "\n")) << report;
    EXPECT_EQ(0u, interconnect.engine.statistics().operation_count[ACE::PseudoWriteOnce])
        << "nothing reached the engine";
}

TEST_F(GCacheTest, TheCacheVerbosityIsTheLevelReadAtStartUp)
{
    cache_test::CacheVerbosity quiet("0");
    const char* before = std::getenv("QUARN_PVCACHE_VERBOSE");
    const std::string was = before ? before : "";
    setenv("QUARN_PVCACHE_VERBOSE", "2", 1);
    interconnect.engine.setHeldInReset(true);
    std::array<uint8_t, kLine> line{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(Tx_Result::ABORT,
              a.transfer(false, ACE::WriteNoSnoop, 0x7000, line.data(), kLine, kCoherent).getStatus());
    EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "the environment changed after start-up";
    if (before)
        setenv("QUARN_PVCACHE_VERBOSE", was.c_str(), 1);
    else
        unsetenv("QUARN_PVCACHE_VERBOSE");
}

// Memory whose writes take ten ticks of the writing thread before they land;
// debug reads see what has landed.
class SlowMemory
{
public:
    explicit SlowMemory(kq::v1_scheduler::SchedulerInterfaceForComponents& scheduler) : scheduler(scheduler)
    {
        port.read.bind<&SlowMemory::read>(this);
        port.write.bind<&SlowMemory::write>(this);
        port.debugRead.bind<&SlowMemory::read>(this);
    }

    pv::Device port;
    std::map<uint64_t, uint32_t> words;

private:
    Tx_Result read(pv::ReadTransaction transaction)
    {
        return transaction.setReturnData32(words[transaction.getAddress() & ~3ull]);
    }
    Tx_Result write(pv::WriteTransaction transaction)
    {
        uint64_t value = transaction.getData64();
        scheduler.wait(uint64_t(10));
        uint64_t address = transaction.getAddress() & ~3ull;
        words[address] = static_cast<uint32_t>(value);
        if (transaction.getAccessByteWidth() == 8)
            words[address + 4] = static_cast<uint32_t>(value >> 32);
        return Tx_Result::OK;
    }

    kq::v1_scheduler::SchedulerInterfaceForComponents& scheduler;
};

template <class InterconnectType>
class ThreadedFixture : public testing::Test
{
public:
    ThreadedFixture()
        : memory(*scheduler), slave(pv::createBusSlave("board:slow", nullptr, 0x100000, 3)), a("board:a", 1),
          b("board:b", 2)
    {
        slave->device.connectTo(memory.port);
        interconnect.downstream.connectTo(slave->pvbus_s);
        a.port.connectTo(interconnect.upstream[0]);
        b.port.connectTo(interconnect.upstream[1]);
        interconnect.engine.hazardChecker().setup(&interconnect, scheduler.get(), "on");
    }

    void thread(uint64_t start, std::function<void()> body)
    {
        runnables.emplace_back(new kq_test::LambdaRunnable([this, start, body] {
            if (start)
                scheduler->wait(start);
            body();
        }));
        threads.emplace_back(scheduler->createThread("master", runnables.back().get()));
        threads.back()->start();
    }

    kq_test::FreshKernel kernel;
    kq_test::RecordingReportHandler reports;
    kq_test::PausingController controller;
    std::unique_ptr<scx::scheduler_mapping> scheduler{new scx::scheduler_mapping(&controller)};
    SlowMemory memory;
    std::unique_ptr<pv::BusSlave> slave;
    InterconnectType interconnect;
    CachingMaster a;
    CachingMaster b;
    std::vector<std::unique_ptr<kq_test::LambdaRunnable>> runnables;
    std::vector<std::unique_ptr<kq_test::SchedulerThread>> threads;
};

class ThreadedTest : public ThreadedFixture<Interconnect>
{
};

// The engine with one line of its own in front of the slow memory.
class CachingThreadedTest : public ThreadedFixture<InterconnectOf<CachingPolicies>>
{
};

TEST_F(CachingThreadedTest, ReadOfALineBeingEvictedWaitsAndFindsItsData)
{
    std::vector<std::string> log;
    thread(0, [&] {
        uint32_t value = 0x1111;
        b.access(false, ACE::WriteNoSnoop, 0x100, value, 0x0FF);
        value = 0x2222;
        b.access(false, ACE::WriteNoSnoop, 0x200, value, 0x0FF);
        log.push_back("second write done at " + std::to_string(kq_test::now()));
    });
    thread(5, [&] {
        uint32_t value = 0;
        a.access(true, ACE::ReadNoSnoop, 0x100, value, 0x0FF);
        log.push_back("read " + std::to_string(value) + " at " + std::to_string(kq_test::now()));
    });
    kq_test::runFor(1000);
    EXPECT_EQ((std::vector<std::string>{"second write done at 80", "read 4369 at 160"}), log);
    EXPECT_EQ(0x1111u, memory.words[0x100]);
    EXPECT_EQ(0x2222u, memory.words[0x200]) << "the second line was evicted in turn";
    EXPECT_EQ(2u, interconnect.engine.statistics().eviction_write_back_count);
}

TEST_F(CachingThreadedTest, FindInCacheWaitsForTheLinesRequestUnlessItsCallerCannotWait)
{
    std::vector<std::string> log;
    auto find = [&](const std::string& who, uint64_t address, bool debug) {
        pv::TransactionAttributes attributes;
        attributes.set(pv::TransactionAttributes::Debug, debug);
        const bool found = interconnect.engine.findInCache(attributes, address);
        log.push_back(who + (found ? " found " : " missed ") + std::to_string(address) + " at " +
                      std::to_string(kq_test::now()));
    };
    thread(0, [&] {
        uint32_t value = 0x1111;
        b.access(false, ACE::WriteNoSnoop, 0x100, value, 0x0FF);
        // The only line is written back to make room for 0x200 until 80.
        value = 0x2222;
        b.access(false, ACE::WriteNoSnoop, 0x200, value, 0x0FF);
    });
    // While the eviction holds the entry, the line there is still 0x100.
    thread(5, [&] {
        find("debug", 0x100, true);
        find("thread", 0x100, false);
    });
    kq_test::LambdaTimerCallback method([&] {
        find("method", 0x100, false);
        std::thread host([&] { find("host", 0x100, false); });
        host.join();
        return uint64_t(0);
    });
    std::unique_ptr<kq::v1_scheduler::Timer> timer(scheduler->createTimer("method", &method));
    timer->set(6);
    kq_test::runFor(1000);
    EXPECT_EQ((std::vector<std::string>{"debug found 256 at 5", "method found 256 at 6", "host found 256 at 6",
                                        "thread missed 256 at 80"}),
              log);
}

// A maintenance operation issued at 5, while the write of 0x200 holds the
// only entry to write back the dirty line 0x100 (until 80).
struct MaintenanceCase
{
    const char* name;
    std::function<void(cache::GCacheCore&)> operation;
    // Issued from a thread process; otherwise from a method process, which
    // cannot wait.
    bool fromThread;
    uint64_t doneAt;
    bool valid;
    bool dirty;
    // Memory at 0x200 at the end.
    uint32_t memory;
};

class MaintenanceInFlightTest : public ThreadedFixture<InterconnectOf<CachingPolicies>>,
                                public testing::WithParamInterface<MaintenanceCase>
{
};

TEST_P(MaintenanceInFlightTest, WaitsForTheRequestThatHoldsTheLineUnlessItsCallerCannotWait)
{
    const MaintenanceCase& c = GetParam();
    thread(0, [&] {
        uint32_t value = 0x1111;
        b.access(false, ACE::WriteNoSnoop, 0x100, value, 0x0FF);
        value = 0x2222;
        b.access(false, ACE::WriteNoSnoop, 0x200, value, 0x0FF);
    });
    uint64_t doneAt = 0;
    auto maintain = [&] {
        c.operation(interconnect.engine);
        doneAt = kq_test::now();
    };
    kq_test::LambdaTimerCallback method([&] {
        maintain();
        return uint64_t(0);
    });
    std::unique_ptr<kq::v1_scheduler::Timer> timer(scheduler->createTimer("method", &method));
    if (c.fromThread)
        thread(5, maintain);
    else
        timer->set(5);
    kq_test::runFor(1000);
    EXPECT_EQ(c.doneAt, doneAt);
    const uint32_t entry = interconnect.engine.lookup(0x200, false);
    EXPECT_EQ(c.valid, entry != cache::GCacheCore::kNoEntry);
    if (c.valid) {
        EXPECT_EQ(c.dirty, (interconnect.engine.entryTag(entry) & cache::tag::Dirty) != 0);
    }
    EXPECT_EQ(c.memory, memory.words[0x200]);
    EXPECT_EQ(0x1111u, memory.words[0x100]) << "the victim reached memory once";
}

// Cleaning writes the line back in eight 8-byte writes of ten ticks each.
const MaintenanceCase maintenanceCases[] = {
    {"CleanByAddressThread", [](cache::GCacheCore& e) { e.cleanByAddress(0x200, false); }, true, 160, true, false,
     0x2222},
    {"InvalidateByAddressThread", [](cache::GCacheCore& e) { e.invalidateByAddress(0x200, false, false); }, true, 80,
     false, false, 0},
    {"CleanAllThread", [](cache::GCacheCore& e) { e.cleanAll(); }, true, 160, true, false, 0x2222},
    {"InvalidateAllThread", [](cache::GCacheCore& e) { e.invalidateAll(false); }, true, 80, false, false, 0},
    {"CleanByAddressMethod", [](cache::GCacheCore& e) { e.cleanByAddress(0x200, false); }, false, 5, true, true, 0},
    {"InvalidateByAddressMethod", [](cache::GCacheCore& e) { e.invalidateByAddress(0x200, false, false); }, false, 5,
     true, true, 0},
    {"CleanAllMethod", [](cache::GCacheCore& e) { e.cleanAll(); }, false, 5, true, true, 0},
    {"InvalidateAllMethod", [](cache::GCacheCore& e) { e.invalidateAll(false); }, false, 5, true, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Operations, MaintenanceInFlightTest, testing::ValuesIn(maintenanceCases),
                         [](const testing::TestParamInfo<MaintenanceCase>& info) { return std::string(info.param.name); });

TEST_F(ThreadedTest, ReadOfALineWaitsForTheWriteInFlightToIt)
{
    std::vector<std::string> log;
    thread(0, [&] {
        uint32_t value = 0x1111;
        a.access(false, ACE::WriteNoSnoop, 0x100, value, kCoherent);
        log.push_back("write done " + std::to_string(kq_test::now()));
    });
    thread(1, [&] {
        uint32_t value = 0;
        b.access(true, ACE::ReadNoSnoop, 0x104, value, kCoherent);
        value = 0;
        b.access(true, ACE::ReadNoSnoop, 0x100, value, kCoherent);
        log.push_back("read " + std::to_string(value) + " at " + std::to_string(kq_test::now()));
    });
    thread(2, [&] {
        uint32_t value = 0;
        b.access(true, ACE::ReadNoSnoop, 0x200, value, kCoherent);
        log.push_back("other line at " + std::to_string(kq_test::now()));
    });
    kq_test::runFor(100);
    EXPECT_EQ((std::vector<std::string>{"other line at 2", "write done 10", "read 4369 at 10"}), log);
}

TEST_F(ThreadedTest, SnoopFromBelowWaitsForTheWriteBackOfItsLine)
{
    a.store(0x300, 0xAAAA);
    std::vector<std::string> log;
    thread(0, [&] {
        // a passes its dirty line up; merged with b's word it goes to memory.
        uint32_t value = 0xBBBB;
        b.access(false, ACE::WriteNoSnoop, 0x304, value, kCoherent);
        log.push_back("write done " + std::to_string(kq_test::now()));
    });
    thread(5, [&] {
        uint8_t line[kLine] = {};
        ACE::SnoopRequest snoop = lineSnoop(ACE::ReadShared, 0x300, line);
        interconnect.downstream.aceSnoopRequest(&snoop);
        log.push_back("snoop answered " + std::to_string(kq_test::now()) + " from " +
                      std::to_string(memory.words[0x300]) + " and " + std::to_string(memory.words[0x304]));
    });
    kq_test::runFor(1000);
    // The line goes down as eight 8-byte writes of ten ticks each.
    EXPECT_EQ((std::vector<std::string>{"write done 80", "snoop answered 80 from 43690 and 48059"}), log);
}

TEST_F(ThreadedTest, CallersThatCannotWaitForABusyLineAreAnsweredAtOnce)
{
    std::vector<std::string> log;
    thread(0, [&] {
        uint32_t value = 0x1111;
        a.access(false, ACE::WriteNoSnoop, 0x100, value, kCoherent);
        log.push_back("write done " + std::to_string(kq_test::now()));
    });
    // While the write is in flight: a method process, a host thread and a
    // debug read of the same line.
    kq_test::LambdaTimerCallback method([&] {
        uint32_t value = 0;
        bool refused = !b.access(true, ACE::ReadNoSnoop, 0x100, value, kCoherent).isOK();
        log.push_back(std::string("method ") + (refused ? "refused" : "served") + " at " +
                      std::to_string(kq_test::now()));
        bool debugServed =
            b.access(true, ACE::ReadNoSnoop, 0x100, value, kCoherent | pv::TransactionAttributes::Debug).isOK();
        log.push_back(std::string("debug read ") + (debugServed ? "served" : "refused") + " at " +
                      std::to_string(kq_test::now()));
        std::thread host([&] {
            uint32_t hostValue = 0;
            refused = !b.access(true, ACE::ReadNoSnoop, 0x100, hostValue, kCoherent).isOK();
        });
        host.join();
        log.push_back(std::string("host thread ") + (refused ? "refused" : "served"));
        return uint64_t(0);
    });
    std::unique_ptr<kq::v1_scheduler::Timer> timer(scheduler->createTimer("method", &method));
    timer->set(5);
    // Nothing of the refused requests stays behind to hold up a later read.
    thread(20, [&] {
        uint32_t value = 0;
        b.access(true, ACE::ReadNoSnoop, 0x100, value, kCoherent);
        log.push_back("read " + std::to_string(value) + " at " + std::to_string(kq_test::now()));
    });
    kq_test::runFor(100);
    EXPECT_EQ((std::vector<std::string>{"method refused at 5", "debug read served at 5", "host thread refused",
                                        "write done 10", "read 4369 at 20"}),
              log);
}

// Non-shareable write-back memory and its inner-shareable twin.
constexpr uint32_t kPrivate = 0x0FF;
constexpr uint32_t kShared = 0x1FF;

using GranuleTags = cache_test::GranuleTags<kLine>;

// The engine with lines of its own, 2 sets of 2 ways, between a caching
// master and a master that reads and writes around any cache.
class CachingEngineTest : public testing::Test
{
public:
    CachingEngineTest()
        : ram(pv::createBusSlave("board:ram", nullptr, 0x100000, 3)), interconnect(2, 2), a("board:a", 1),
          b("board:b", 2)
    {
        ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        interconnect.downstream.connectTo(ram->pvbus_s);
        a.port.connectTo(interconnect.upstream[0]);
        b.port.connectTo(interconnect.upstream[1]);
        // Every access reaches the engine unless a test lets the masters
        // keep lines they may use directly.
        engine().setDirectAccessEnabled(false);
    }

    uint32_t memory(uint64_t address)
    {
        uint64_t end = 0;
        uint32_t value;
        std::memcpy(&value, ram->getReadStorage(address, &end), 4);
        return value;
    }
    void setMemory(uint64_t address, uint32_t value)
    {
        uint64_t end = 0;
        std::memcpy(ram->getWriteStorage(address, &end), &value, 4);
    }
    uint32_t read(uint64_t address, uint32_t flags = kPrivate)
    {
        uint32_t value = 0;
        EXPECT_TRUE(b.access(true, ACE::ReadNoSnoop, address, value, flags).isOK());
        return value;
    }
    void write(uint64_t address, uint32_t value, uint32_t flags = kPrivate)
    {
        EXPECT_TRUE(b.access(false, ACE::WriteNoSnoop, address, value, flags).isOK());
    }
    // A whole line as one piece, as a component that hands the engine
    // whole lines does.
    void writeLine(uint64_t address, uint8_t* data)
    {
        pv::TransactionAttributes attributes;
        attributes.flags = kPrivate;
        attributes.masterId = b.masterId;
        pv::AccessWrite access;
        EXPECT_TRUE(engine().serveWritePiece(1, pv::WriteTransaction(address, 6, data, &attributes, &access)).isOK());
    }
    uint64_t held(uint64_t address)
    {
        uint32_t entry = engine().lookup(address, false);
        return entry == cache::GCacheCore::kNoEntry ? 0 : engine().entryTag(entry);
    }
    cache::GCacheCore& engine() { return interconnect.engine; }

    std::unique_ptr<pv::BusSlave> ram;
    InterconnectOf<CachingPolicies> interconnect;
    CachingMaster a;
    CachingMaster b;
};

TEST_F(CachingEngineTest, LineIsFilledOnceThenReadAndWrittenInTheEngine)
{
    setMemory(0x1004, 0x1234);
    EXPECT_EQ(0x1234u, read(0x1004));
    setMemory(0x1004, 0x9999);
    EXPECT_EQ(0x1234u, read(0x1004)) << "the second read is served from the engine's line";
    EXPECT_EQ(1u, engine().statistics().linefill_count);
    EXPECT_EQ(1u, engine().statistics().read_miss_allocating_count);
    EXPECT_EQ(1u, engine().statistics().read_hit_count);

    write(0x1008, 0x5678);
    EXPECT_EQ(0u, memory(0x1008)) << "a write to a held line stays in it";
    EXPECT_EQ(cache::tag::Valid | cache::tag::Unique | cache::tag::Dirty, held(0x1000) & 7);
    EXPECT_EQ(0x5678u, read(0x1008));
    // A reader of a shareable line is told that the engine keeps a copy.
    write(0x2008, 0x5678, kShared);
    EXPECT_EQ(0x5678u, read(0x2008, kShared));
    EXPECT_EQ(ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared, b.response);

    EXPECT_TRUE(b.maintain(ACE::CleanInvalid, 0x1000).isOK());
    EXPECT_EQ(0x5678u, memory(0x1008)) << "cleaning writes the dirty line back";
    EXPECT_EQ(0x1234u, memory(0x1004)) << "the whole line goes back, as the engine held it";
    EXPECT_EQ(0u, held(0x1000));
}

TEST_F(CachingEngineTest, InvalidateBySetWayDiscardsTheLineAndReportsADirtyOne)
{
    cache_test::CacheVerbosity verbose("2");
    engine().setComponentName("board.cache");
    struct Case
    {
        uint64_t address;
        bool dirty;
    } cases[] = {{0x2000, false}, {0x2040, true}};
    for (const Case& c : cases) {
        read(c.address);
        if (c.dirty)
            write(c.address + 8, 0x77);
        const uint32_t entry = engine().lookup(c.address, false);
        ASSERT_NE(cache::GCacheCore::kNoEntry, entry);
        const uint64_t word = engine().entryTag(entry);
        const uint32_t set = entry / engine().numberOfWays();
        const uint32_t way = entry % engine().numberOfWays();
        std::ostringstream expected;
        if (c.dirty)
            cache::printTag(expected << "board.cache: invalidate-by-set" << set << "-way" << way
                                     << " hit a dirty line ",
                            word)
                << "\n";
        const uint32_t messages = engine().statistics().diagnostic_message_count;

        testing::internal::CaptureStderr();
        engine().invalidateBySetWay(set, way, false);
        EXPECT_EQ(expected.str(), testing::internal::GetCapturedStderr()) << c.address;
        EXPECT_EQ(messages + (c.dirty ? 1 : 0), engine().statistics().diagnostic_message_count) << c.address;
        EXPECT_EQ(0u, held(c.address)) << c.address;
        EXPECT_EQ(0u, memory(c.address + 8)) << "the dirty data is discarded, not written back";
    }
}

TEST_F(CachingEngineTest, MaintenanceCleansOrDropsTheHeldLine)
{
    struct Case
    {
        ACE::ace_operation_t op;
        bool written;
        uint64_t stateAfter;
    };
    const Case cases[] = {
        {ACE::CleanShared, true, cache::tag::Valid | cache::tag::Unique},
        {ACE::CleanInvalid, true, 0},
        {ACE::MakeInvalid, false, 0},
    };
    uint64_t address = 0x3000;
    for (const Case& c : cases) {
        write(address, 0xD1);
        EXPECT_TRUE(b.maintain(c.op, address).isOK());
        EXPECT_EQ(c.written ? 0xD1u : 0u, memory(address)) << ACE::operationName(c.op);
        EXPECT_EQ(c.stateAfter, held(address) & 7) << ACE::operationName(c.op);
        address += 0x1000;
    }
}

// Memory below that answers its reads with coherent flags, as a cache below
// that hands a line over would, and counts the writes that reach it.
class AnsweringMemory
{
public:
    AnsweringMemory()
    {
        port.read.bind<&AnsweringMemory::read>(this);
        port.write.bind<&AnsweringMemory::write>(this);
    }

    pv::Device port;
    uint8_t answer = 0;
    uint32_t writes = 0;

private:
    Tx_Result read(pv::ReadTransaction transaction)
    {
        transaction.getAccess()->response |= answer;
        return transaction.setReturnData(0xD1D1D1D1D1D1D1D1ull);
    }
    Tx_Result write(pv::WriteTransaction)
    {
        ++writes;
        return Tx_Result::OK;
    }
};

TEST(CachingEngineBelow, ALineFilledFromBelowIsHeldAsTheLevelBelowSays)
{
    struct Case
    {
        uint8_t answer;
        uint64_t state;
        // Eight 8-byte beats when the evicted line goes back.
        uint32_t writesOnEviction;
    };
    const Case cases[] = {
        {0, cache::tag::Valid | cache::tag::Unique, 0},
        {ACE::SnoopRequest::IsShared, cache::tag::Valid, 0},
        {ACE::SnoopRequest::PassDirty, cache::tag::Valid | cache::tag::Unique | cache::tag::Dirty, kLine / 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        AnsweringMemory memory;
        memory.answer = c.answer;
        std::unique_ptr<pv::BusSlave> slave(pv::createBusSlave("board:memory", nullptr, 0x100000, 3));
        slave->device.connectTo(memory.port);
        InterconnectOf<CachingPolicies> interconnect(1, 1);
        interconnect.downstream.connectTo(slave->pvbus_s);
        CachingMaster master("board:a", 1);
        master.port.connectTo(interconnect.upstream[0]);
        uint32_t value = 0;
        ASSERT_TRUE(master.access(true, ACE::ReadNoSnoop, 0x1000, value, 0x0FF).isOK());
        const uint32_t entry = interconnect.engine.lookup(0x1000, false);
        ASSERT_NE(cache::GCacheCore::kNoEntry, entry);
        EXPECT_EQ(c.state, interconnect.engine.entryTag(entry) & 7);
        // The next line takes the only entry.
        ASSERT_TRUE(master.access(true, ACE::ReadNoSnoop, 0x2000, value, 0x0FF).isOK());
        EXPECT_EQ(c.writesOnEviction, memory.writes) << "dirty data passed from below is written back";
    }
}

TEST_F(CachingEngineTest, VictimChoiceWritesADirtyLineBackAndKeepsToAllowedWays)
{
    // Lines 0x000, 0x080 and 0x100 share set 0 of two ways.
    write(0x000, 0xA0);
    write(0x080, 0xA1);
    EXPECT_EQ(0u, memory(0x000) | memory(0x080));
    write(0x100, 0xA2);
    EXPECT_EQ(1u, engine().statistics().eviction_write_back_count);
    EXPECT_EQ(1, (memory(0x000) == 0xA0u) + (memory(0x080) == 0xA1u)) << "exactly one of the two went to memory";
    EXPECT_EQ(0xA0u, read(0x000));
    EXPECT_EQ(0xA1u, read(0x080));
    EXPECT_EQ(0xA2u, read(0x100));

    // With way 0 locked down every new line of set 0 takes way 1.
    engine().setAllocationWayMask(0x2);
    for (uint64_t address : {0x200, 0x280, 0x300}) {
        read(address);
        EXPECT_EQ(1u, engine().lookup(address, false)) << std::hex << address;
    }
}

TEST_F(CachingEngineTest, ShareableLineComesFromThePeerAndSnoopsFromBelowSeeTheNewerCopy)
{
    a.store(0x4004, 0xFEED);
    EXPECT_EQ(0xFEEDu, read(0x4004, kShared)) << "the peer's copy fills the line";
    EXPECT_EQ(0u, memory(0x4004));
    EXPECT_EQ(0u, held(0x4000) & cache::tag::Unique) << "the peer keeps its copy";

    a.store(0x4008, 0xBEEF);
    std::array<uint8_t, kLine> data{};
    ACE::SnoopRequest snoop = lineSnoop(ACE::CleanInvalid, 0x4000, data.data());
    interconnect.downstream.aceSnoopRequest(&snoop);
    uint32_t value;
    std::memcpy(&value, data.data() + 8, 4);
    EXPECT_EQ(0xBEEFu, value) << "the dirty copy above answers, not the engine's older one";
    EXPECT_TRUE(snoop.flags() & ACE::SnoopRequest::PassDirty);
    EXPECT_EQ(0u, held(0x4000)) << "the engine's stale copy is gone";
}

TEST_F(CachingEngineTest, ASnoopFromBelowSeesALineThatCameInWhileTheCachesAboveWereAsked)
{
    // Requests run inside the snoop of a cache above.
    engine().hazardChecker().readReentrancyMode("off", false);
    uint64_t address = 0x4000;
    for (ACE::ace_operation_t op : {ACE::ReadShared, ACE::DebugRead}) {
        SCOPED_TRACE(ACE::operationName(op));
        setMemory(address, 0x600D);
        bool filled = false;
        a.duringSnoop = [&] {
            if (!filled) {
                filled = true;
                read(address, kShared);
            }
        };
        std::array<uint8_t, kLine> data{};
        ACE::SnoopRequest snoop = lineSnoop(op, address, data.data());
        interconnect.downstream.aceSnoopRequest(&snoop);
        a.duringSnoop = nullptr;
        ASSERT_TRUE(filled);
        EXPECT_EQ(ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared, snoop.flags());
        uint32_t value = 0;
        std::memcpy(&value, data.data(), 4);
        EXPECT_EQ(0x600Du, value);
        address += 0x1000;
    }
}

TEST_F(CachingEngineTest, AMakeInvalidSnoopDropsADirtyLineAsCleanAndReportsItsOtherSecurityState)
{
    cache::engine_traces_t& traces = engine().traces();
    cache_test::TraceLog log({&traces.ns_s_dirty_hit, &traces.entry_set_dirty, &traces.entry_becomes_invalid});
    write(0x5000, 1, kShared);
    write(0x5000, 2, kShared | pv::TransactionAttributes::NonSecure);
    log.events.clear();
    ACE::SnoopRequest snoop = lineSnoop(ACE::MakeInvalid, 0x5000, nullptr);
    interconnect.downstream.aceSnoopRequest(&snoop);
    EXPECT_EQ((std::vector<std::string>{"ArchMsg.Warning.ns_s_dirty_hit", "ENTRY_SET_DIRTY", "ENTRY_BECOMES_INVALID"}),
              log.names());
    EXPECT_EQ(0u, held(0x5000));
    EXPECT_EQ(0u, memory(0x5000)) << "the dirty data went unwritten";
}

TEST_F(CachingEngineTest, SnoopFromBelowTakesTheEnginesDirtyLine)
{
    write(0x5010, 0x51, kShared);
    std::array<uint8_t, kLine> data{};
    ACE::SnoopRequest snoop = lineSnoop(ACE::CleanShared, 0x5000, data.data());
    interconnect.downstream.aceSnoopRequest(&snoop);
    uint32_t value;
    std::memcpy(&value, data.data() + 0x10, 4);
    EXPECT_EQ(0x51u, value);
    // The response word: the flags in bits 39..32, and the dirty line's
    // attributes, which go with it, in bits 31..0.
    constexpr uint64_t kFlags = ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty |
                                ACE::SnoopRequest::IsShared | ACE::SnoopRequest::WasUnique;
    EXPECT_EQ(kFlags << 32 | kShared, snoop.response);
    EXPECT_EQ(cache::tag::Valid, held(0x5000) & 7) << "CleanShared leaves the line clean and shared";
}

// A cache below with longer lines snoops more than one line of the engine:
// only the bytes of the snoop's first line move, from or into that line.
TEST_F(CachingEngineTest, ASnoopLongerThanALineMovesOnlyItsFirstLinesBytes)
{
    const ACE::ace_operation_t ops[] = {ACE::ReadShared, ACE::ReadUnique, ACE::DebugRead, ACE::DebugWrite};
    for (ACE::ace_operation_t op : ops) {
        SCOPED_TRACE(ACE::operationName(op));
        engine().resetLines();
        setMemory(0x1000, 0x1111);
        setMemory(0x1080, 0x2222);
        // The two lines of set 0 sit side by side in the engine's storage.
        read(0x1000);
        read(0x1080);
        ASSERT_EQ(0u, engine().lookup(0x1000, false));
        ASSERT_EQ(1u, engine().lookup(0x1080, false));
        std::array<uint8_t, 2 * kLine> data;
        data.fill(0xEE);
        ACE::SnoopRequest snoop = lineSnoop(op, 0x1000, data.data());
        snoop.end = snoop.start + data.size() - 1;
        snoop.attributes = 3;
        interconnect.downstream.aceSnoopRequest(&snoop);
        const bool reads = op != ACE::DebugWrite;
        EXPECT_EQ(reads ? 0x11 : 0xEE, data[0]);
        EXPECT_EQ(std::vector<uint8_t>(kLine, 0xEE), std::vector<uint8_t>(data.begin() + kLine, data.end()))
            << "nothing beyond the line";
        EXPECT_EQ(0x2222u, read(0x1080)) << "the neighbouring line keeps its bytes";
    }
    // A length of 2^32 bytes counts as none.
    engine().resetLines();
    read(0x1000);
    std::array<uint8_t, kLine> data;
    data.fill(0xEE);
    ACE::SnoopRequest snoop = lineSnoop(ACE::ReadShared, 0x1000, data.data());
    snoop.end = snoop.start + (1ull << 32) - 1;
    snoop.attributes = 3;
    interconnect.downstream.aceSnoopRequest(&snoop);
    EXPECT_EQ(0xEE, data[0]);
}

TEST_F(CachingEngineTest, SnoopsOfAnotherDomainSeeTheLineOnlyToCleanIt)
{
    struct Case
    {
        ACE::ace_operation_t op;
        uint32_t domain;
        bool seesLine;
    };
    // The lines are non-shareable.
    const Case cases[] = {
        {ACE::ReadShared, 1, false}, {ACE::ReadUnique, 2, false}, {ACE::ReadShared, 0, true},
        {ACE::ReadShared, 3, true},  {ACE::CleanInvalid, 1, true},
    };
    uint64_t address = 0x20000;
    for (const Case& c : cases) {
        write(address, 0x77);
        std::array<uint8_t, kLine> data{};
        ACE::SnoopRequest snoop = lineSnoop(c.op, address, data.data());
        snoop.attributes = c.domain;
        interconnect.downstream.aceSnoopRequest(&snoop);
        EXPECT_EQ(c.seesLine, (snoop.flags() & ACE::SnoopRequest::DataTransfer) != 0)
            << ACE::operationName(c.op) << " in domain " << c.domain;
        EXPECT_EQ(c.seesLine ? 0x77 : 0, data[0]) << ACE::operationName(c.op) << " in domain " << c.domain;
        address += 0x1000;
    }
}

TEST_F(CachingEngineTest, ALineFilledDirtyIsTracedAsItsAllocationAlone)
{
    cache::engine_traces_t& traces = interconnect.engine.traces();
    std::vector<kq::EventSourceBase*> engineSources = traces.statisticsSources();
    cache_test::TraceLog log(std::vector<XTV::v1::TraceSource*>(engineSources.begin(), engineSources.end()));
    // a's dirty copy comes down with the fill that b's write makes.
    a.store(0x7004, 0xD1);
    log.events.clear();
    uint32_t value = 0xD2;
    ASSERT_TRUE(b.access(false, ACE::WriteNoSnoop, 0x7008, value, kCoherent).isOK());
    EXPECT_TRUE(held(0x7000) & cache::tag::Dirty);
    EXPECT_EQ((std::vector<std::string>{"CACHE_WRITE_MISS", "ALLOC_LINEFILL", "entry_after_write"}), log.names());
}

TEST_F(CachingEngineTest, AccessesRaiseTheirTraces)
{
    cache::engine_traces_t& traces = interconnect.engine.traces();
    std::vector<kq::EventSourceBase*> engineSources = traces.statisticsSources();
    std::vector<XTV::v1::TraceSource*> sources(engineSources.begin(), engineSources.end());
    sources.push_back(&traces.global_monitor);
    cache_test::TraceLog log(sources);
    struct Case
    {
        const char* what;
        std::function<void()> run;
        std::vector<std::string> events;
    };
    std::array<uint8_t, kLine> line{};
    // Lines 0x6000, 0x7000, 0x8000 and 0x9000 share set 0 of two ways.
    const Case cases[] = {
        {"read miss", [&] { read(0x6004); },
         {"CACHE_READ_MISS", "ALLOC_LINEFILL", "entry_after_read"}},
        {"read hit", [&] { read(0x6008); }, {"CACHE_READ_HIT", "entry_after_read"}},
        {"write hit", [&] { write(0x6008, 1); }, {"CACHE_WRITE_HIT", "ENTRY_SET_DIRTY", "entry_after_write"}},
        {"whole-line write", [&] { writeLine(0x7000, line.data()); },
         {"CACHE_WRITE_MISS", "ALLOC_WRITE", "ENTRY_SET_DIRTY", "entry_after_write"}},
        {"MakeInvalid", [&] { b.maintain(ACE::MakeInvalid, 0x7000); }, {"ENTRY_BECOMES_INVALID"}},
        {"CleanShared", [&] { b.maintain(ACE::CleanShared, 0x6000); }, {"ENTRY_SET_DIRTY", "entry_after_read"}},
        {"snoop from below",
         [&] {
             ACE::SnoopRequest snoop = lineSnoop(ACE::ReadShared, 0x6000, line.data());
             snoop.attributes = 3;
             interconnect.downstream.aceSnoopRequest(&snoop);
         },
         {"entry_after_read"}},
        {"second line of the set", [&] { read(0x8000); },
         {"CACHE_READ_MISS", "ALLOC_LINEFILL", "entry_after_read"}},
        {"eviction of a clean line", [&] { read(0x9000); },
         {"CACHE_READ_MISS", "EVICTION", "ENTRY_BECOMES_INVALID", "ALLOC_LINEFILL", "entry_after_read"}},
    };
    for (const Case& c : cases) {
        log.events.clear();
        c.run();
        EXPECT_EQ(c.events, log.names()) << c.what;
    }

    // Lines of set 1 from here on.
    log.events.clear();
    write(0x6044, 5);
    ASSERT_EQ((std::vector<std::string>{"CACHE_WRITE_MISS", "ALLOC_LINEFILL", "ENTRY_SET_DIRTY", "entry_after_write"}),
              log.names())
        << "a fill from below is traced as its allocation alone";
    EXPECT_EQ(ACE::WriteNoSnoop,
              static_cast<ACE::ace_operation_t>(log.events[3].field<uint32_t>("ace_operation")));
    EXPECT_EQ(0x6044u, log.events[3].field<uint64_t>("trans_begin_address"));
    const cache_test::TraceLog::Event& allocation = log.last("ALLOC_LINEFILL");
    EXPECT_EQ(0x6040u, allocation.field<uint64_t>("NS_ADDR"));
    EXPECT_EQ(engine().lookup(0x6040, false), allocation.field<uint32_t>("ENTRY_INDEX"));
    EXPECT_EQ(kPrivate, allocation.field<uint32_t>("MEMORY_ATTRIBUTES"));
    EXPECT_EQ(2u, allocation.field<uint32_t>("MASTER_ID"));

    log.events.clear();
    read(0x6044);
    const cache_test::TraceLog::Event& access = log.last("entry_after_read");
    EXPECT_EQ(engine().lookup(0x6040, false), access.field<uint32_t>("entry_index"));
    EXPECT_EQ(0x6040u, access.field<uint64_t>("entry_begin_address"));
    EXPECT_EQ(0x6044u, access.field<uint64_t>("trans_begin_address"));
    EXPECT_EQ(1, access.field<uint8_t>("dirty")) << "the state after the step";
    EXPECT_EQ(0, access.field<uint8_t>("snoop"));
    EXPECT_EQ(ACE::ReadNoSnoop, static_cast<ACE::ace_operation_t>(access.field<uint32_t>("ace_operation")));

    log.events.clear();
    ACE::SnoopRequest snoop = lineSnoop(ACE::ReadShared, 0x6040, line.data());
    snoop.attributes = 3;
    interconnect.downstream.aceSnoopRequest(&snoop);
    EXPECT_EQ(1, log.last("entry_after_read").field<uint8_t>("snoop"));
}

TEST_F(CachingEngineTest, AnExclusiveReservationWatchesItsLineUntilAStoreEndsIt)
{
    const uint32_t exclusive = kPrivate | pv::TransactionAttributes::Exclusive;
    struct Case
    {
        const char* what;
        // The line is held before the exclusive load.
        bool heldBefore;
    };
    const Case cases[] = {{"a held line", true}, {"a line the load brings in", false}};
    uint64_t address = 0xC000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.heldBefore)
            read(address);
        uint32_t value = 0;
        ASSERT_TRUE(b.access(true, ACE::ReadNoSnoop, address, value, exclusive).isOK());
        EXPECT_TRUE(held(address) & cache::tag::WriteMonitored);
        // The other master's store ends the reservation, and the watch.
        ASSERT_TRUE(a.access(false, ACE::WriteNoSnoop, address, value, kPrivate).isOK());
        EXPECT_FALSE(held(address) & cache::tag::WriteMonitored);
        address += 0x1000;
    }
}

TEST_F(CachingEngineTest, AnExclusiveLoadEndsTheReadGrantsOfItsLine)
{
    engine().setDirectAccessEnabled(true);
    read(0x1004);
    ASSERT_TRUE(held(0x1000) & cache::tag::Prefetched);
    const uint32_t exclusive = kPrivate | pv::TransactionAttributes::Exclusive;
    uint32_t value = 0;
    ASSERT_TRUE(a.access(true, ACE::ReadNoSnoop, 0x1008, value, exclusive).isOK());
    EXPECT_FALSE(held(0x1000) & cache::tag::Prefetched);
    EXPECT_TRUE(held(0x1000) & cache::tag::WriteMonitored);
}

TEST_F(CachingEngineTest, AnExclusiveLoadThatItsLineCannotServeFailsAsExclusive)
{
    read(0xA000);
    uint32_t value = 0;
    GranuleTags refusing(false, 0xA000);
    refusing.answer = 1;
    EXPECT_EQ(Tx_Result::ABORT,
              b.transfer(true, ACE::ReadNoSnoop, 0xA000, reinterpret_cast<uint8_t*>(&value), 4, kPrivate, &refusing)
                  .getStatus());
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT,
              b.transfer(true, ACE::ReadNoSnoop, 0xA000, reinterpret_cast<uint8_t*>(&value), 4,
                         kPrivate | pv::TransactionAttributes::Exclusive, &refusing)
                  .getStatus());
}

TEST_F(CachingEngineTest, LinesOfOnePageShareOnePageRecord)
{
    // The second line is reached unprivileged and non-shareable; bit 24 is
    // no memory attribute.
    read(0x9000, kShared | 0x400 | 0x01000000);
    read(0x9040, kPrivate);
    const cache::page_record_t* page = engine().pageRecord(0x9FFF, false);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(2u, page->references);
    EXPECT_EQ(kShared | 0x400u, page->attributes) << "the attributes of the first line";
    EXPECT_EQ(nullptr, engine().pageRecord(0x9000, true)) << "the other security state has its own pages";

    b.maintain(ACE::MakeInvalid, 0x9000);
    EXPECT_EQ(1u, engine().pageRecord(0x9000, false)->references);
    b.maintain(ACE::MakeInvalid, 0x9040);
    EXPECT_EQ(nullptr, engine().pageRecord(0x9000, false));
}

TEST_F(CachingEngineTest, GranuleTagsTravelWithTheLine)
{
    // Tags written into a held line reach memory when the line is cleaned,
    // and come back with the next fill.
    read(0xA000);
    std::array<uint8_t, kLine> data{};
    GranuleTags set(true, 0xA000);
    for (uint8_t i = 0; i < kLine / 16; ++i)
        set.tags[i] = static_cast<uint8_t>(0xA + i);
    ASSERT_TRUE(b.transfer(false, ACE::WriteNoSnoop, 0xA000, data.data(), kLine, kPrivate, &set).isOK());
    ASSERT_TRUE(b.maintain(ACE::CleanInvalid, 0xA000).isOK());
    EXPECT_EQ(0u, held(0xA000));

    GranuleTags get(false, 0xA000);
    ASSERT_TRUE(b.transfer(true, ACE::ReadNoSnoop, 0xA000, data.data(), kLine, kPrivate, &get).isOK());
    EXPECT_EQ(2u, engine().statistics().linefill_count) << "the second read filled the line again";
    EXPECT_EQ((std::vector<uint8_t>{0xA, 0xB, 0xC, 0xD}), std::vector<uint8_t>(get.tags, get.tags + kLine / 16));
}

TEST_F(CachingEngineTest, AMaintenanceCleanWhoseWriteBackFailsKeepsTheLineDirty)
{
    // The line holds the only copy of its data: it is forgotten only once
    // memory has taken it.
    for (ACE::ace_operation_t op : {ACE::CleanShared, ACE::CleanInvalid}) {
        SCOPED_TRACE(ACE::operationName(op));
        write(0xC008, 0x55);
        ram->setAccess(0xC000, 0xCFFF, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_ABORT);
        EXPECT_EQ(Tx_Result::ABORT, b.maintain(op, 0xC000).getStatus());
        EXPECT_EQ(cache::tag::Valid | cache::tag::Unique | cache::tag::Dirty, held(0xC000) & 7);
        EXPECT_EQ(0x55u, read(0xC008));

        ram->setAccess(0xC000, 0xCFFF, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_MEMORY);
        EXPECT_TRUE(b.maintain(op, 0xC000).isOK());
        EXPECT_EQ(0x55u, memory(0xC008));
        EXPECT_EQ(0u, held(0xC000) & cache::tag::Dirty);
        setMemory(0xC008, 0);
        b.maintain(ACE::MakeInvalid, 0xC000);
    }
}

TEST_F(CachingEngineTest, ARequestersTagOperationIsAskedAboutTheGranulesOfItsBytes)
{
    // Tags belong to whole granules: the operation is asked about the
    // granules that hold the access's bytes, and sees their tags.
    struct AskedTags : GranuleTags
    {
        using GranuleTags::GranuleTags;
        uint32_t ask(Arguments& arguments, uint64_t bytes, uint64_t firstAddress) override
        {
            asked.push_back({bytes, firstAddress, arguments.view->range.first, arguments.view->range.last});
            return GranuleTags::ask(arguments, bytes, firstAddress);
        }
        std::vector<std::array<uint64_t, 4>> asked;
    };
    struct Case
    {
        const char* what;
        bool isRead;
        uint64_t address;
        uint32_t bytes;
        std::array<uint64_t, 4> asked;
    } cases[] = {
        {"a read inside one granule", true, 0xA014, 4, {16, 0xA010, 0xA010, 0xA01F}},
        {"a write across two granules", false, 0xA018, 16, {32, 0xA010, 0xA010, 0xA02F}},
    };
    read(0xA000);
    for (const Case& c : cases) {
        uint8_t data[16] = {};
        AskedTags tags(!c.isRead, 0xA000);
        ASSERT_TRUE(b.transfer(c.isRead, c.isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop, c.address, data, c.bytes,
                               kPrivate, &tags)
                        .isOK())
            << c.what;
        EXPECT_EQ((std::vector<std::array<uint64_t, 4>>{c.asked}), tags.asked) << c.what;
    }
}

TEST_F(CachingEngineTest, SystemShareableAndNonCacheableAccessesPassThrough)
{
    const uint32_t flags[] = {kPrivate | 0x300, 0x011};
    for (uint32_t f : flags) {
        write(0xB000, f, f);
        EXPECT_EQ(f, memory(0xB000)) << std::hex << f;
        EXPECT_EQ(0u, held(0xB000)) << std::hex << f;
    }
}

TEST_F(CachingEngineTest, MastersUseHeldLinesDirectlyUntilTheLineChangesHands)
{
    engine().setDirectAccessEnabled(true);
    setMemory(0x1004, 0x11);
    EXPECT_EQ(0x11u, read(0x1004));
    EXPECT_TRUE(held(0x1000) & cache::tag::Prefetched);
    EXPECT_EQ(0x11u, read(0x1004));
    EXPECT_EQ(0u, engine().statistics().read_hit_count) << "the second read used the line directly";

    // Only a line that is unique and dirty is handed out for writes: a's
    // write makes it so, b's first write takes the line's storage.
    uint32_t value = 0xA;
    ASSERT_TRUE(a.access(false, ACE::WriteNoSnoop, 0x1008, value, kPrivate).isOK());
    write(0x100C, 0xB1);
    uint32_t hits = engine().statistics().write_hit_count;
    write(0x100C, 0xB2);
    EXPECT_EQ(hits, engine().statistics().write_hit_count) << "the second write went to the line directly";
    EXPECT_EQ(0xB2u, read(0x100C));

    // Cleaning the line ends both; memory has the data.
    ASSERT_TRUE(a.maintain(ACE::CleanShared, 0x1000).isOK());
    EXPECT_EQ(0xB2u, memory(0x100C));
    EXPECT_FALSE(held(0x1000) & cache::tag::Prefetched);

    // A clean line read directly stops being read so once it leaves.
    EXPECT_EQ(0xB2u, read(0x100C));
    EXPECT_TRUE(held(0x1000) & cache::tag::Prefetched);
    ASSERT_TRUE(a.maintain(ACE::MakeInvalid, 0x1000).isOK());
    setMemory(0x100C, 0xC);
    EXPECT_EQ(0xCu, read(0x100C));
    EXPECT_EQ(2u, engine().statistics().linefill_count);
}

TEST_F(CachingEngineTest, ALatencyChangeEndsTheGrantsOfAnAccountedAccessOnce)
{
    engine().setDirectAccessEnabled(true);
    cache::LatencyStore latency;
    latency.setChangeListener(&engine().grantRevoker());
    auto grantedRead = [&] {
        const uint64_t before = engine().grantsMade();
        read(0x1004);
        pv::AccessRead access;
        latency.account(ACE::ReadNoSnoop, 0, 4, access, engine().grantsMade() != before);
    };
    grantedRead();
    ASSERT_TRUE(held(0x1000) & cache::tag::Prefetched);
    latency.port.setLatency(pv::CacheLatencyPort::Read, 0);
    EXPECT_TRUE(held(0x1000) & cache::tag::Prefetched) << "the latency did not change";
    latency.port.setLatency(pv::CacheLatencyPort::Read, 3);
    EXPECT_FALSE(held(0x1000) & cache::tag::Prefetched) << "timed with the old latency";

    // Granted again but not accounted: the store is disarmed.
    read(0x1004);
    ASSERT_TRUE(held(0x1000) & cache::tag::Prefetched);
    latency.port.setLatency(pv::CacheLatencyPort::Read, 4);
    EXPECT_TRUE(held(0x1000) & cache::tag::Prefetched);
}

TEST_F(CachingEngineTest, ListenersToTheHitAndEntrySourcesKeepLinesFromDirectAccess)
{
    engine().setDirectAccessEnabled(true);
    cache::engine_traces_t& traces = engine().traces();
    uint32_t hits = 0;
    uint32_t reads = 0;
    read(0x1004);
    ASSERT_TRUE(held(0x1000) & cache::tag::Prefetched);
    traces.cache_read_hit.RegisterCounter32(&hits);
    EXPECT_FALSE(held(0x1000) & cache::tag::Prefetched) << "the grant given before ends";
    traces.entry_after_read.RegisterCounter32(&reads);
    read(0x1004);
    traces.cache_read_hit.UnregisterCounter32(&hits);
    read(0x1004);
    EXPECT_EQ(1u, hits);
    EXPECT_EQ(2u, reads) << "one source listened to still keeps the line from direct access";
    EXPECT_FALSE(held(0x1000) & cache::tag::Prefetched);
    traces.entry_after_read.UnregisterCounter32(&reads);
    // b's port no longer offers its channel for the line it was refused.
    uint32_t value = 0;
    ASSERT_TRUE(a.access(true, ACE::ReadNoSnoop, 0x1004, value, kPrivate).isOK());
    EXPECT_TRUE(held(0x1000) & cache::tag::Prefetched) << "granted again once nobody listens";
}

TEST_F(CachingEngineTest, TracesThatSeeEveryAccessKeepMastersFromUsingLinesDirectly)
{
    engine().setDirectAccessEnabled(true);
    setMemory(0x1004, 0x11);
    EXPECT_EQ(0x11u, read(0x1004));
    ASSERT_TRUE(held(0x1000) & cache::tag::Prefetched);

    struct Listener
    {
        static void receive(void*, const XTV::v1::EventClass*, const uint8_t*) {}
        explicit Listener(kq::EventSourceBase& source)
            : eventClass(source.CreateEventClass(kq::fieldMaskForCount(source.GetNumFields())))
        {
            eventClass->RegisterCallback(&Listener::receive, this);
        }
        ~Listener() { eventClass->UnregisterCallback(&Listener::receive, this); }
        XTV::v1::EventClass* eventClass;
    };
    cache::engine_traces_t& traces = engine().traces();
    auto hits = std::make_unique<Listener>(traces.cache_read_hit);
    EXPECT_FALSE(held(0x1000) & cache::tag::Prefetched) << "enabling a hit trace ends the direct use";
    auto entries = std::make_unique<Listener>(traces.entry_after_read);
    const uint32_t before = engine().statistics().read_hit_count;
    EXPECT_EQ(0x11u, read(0x1004));
    EXPECT_EQ(0x11u, read(0x1004));
    EXPECT_EQ(before + 2, engine().statistics().read_hit_count) << "every read reaches the engine";
    hits.reset();
    EXPECT_EQ(0x11u, read(0x1004));
    EXPECT_EQ(before + 3, engine().statistics().read_hit_count) << "one such trace still enabled";
    EXPECT_FALSE(held(0x1000) & cache::tag::Prefetched);
}

TEST_F(CachingEngineTest, LosingAReservedLineEndsTheReservation)
{
    const uint32_t exclusive = kPrivate | pv::TransactionAttributes::Exclusive;
    uint32_t value = 0;
    ASSERT_TRUE(b.access(true, ACE::ReadNoSnoop, 0x6000, value, exclusive).isOK());
    ASSERT_NE(0u, held(0x6000));
    // Reads of two more lines of the set evict it; reads end no reservation.
    read(0x6080);
    read(0x6100);
    ASSERT_EQ(0u, held(0x6000));
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, b.access(false, ACE::WriteNoSnoop, 0x6000, value, exclusive).getStatus());
}

TEST_F(CachingEngineTest, WriteBackIntoAHeldLineDirtiesItAndDirtyOnesShowMixedAttributes)
{
    cache_test::CacheVerbosity verbose("2");
    engine().setComponentName("board.cache");
    EXPECT_EQ(0u, read(0xF000, kShared));
    uint32_t entry = engine().lookup(0xF000, false);
    ASSERT_NE(cache::GCacheCore::kNoEntry, entry);
    uint32_t value = 0x5B;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(a.access(false, ACE::WriteBack, 0xF000, value, kShared).isOK());
    EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "a clean shared line takes a write-back";
    EXPECT_EQ(0u, memory(0xF000));
    EXPECT_EQ(cache::tag::Valid | cache::tag::Dirty, held(0xF000) & 7);
    EXPECT_EQ(0u, engine().lineRecord(entry).mismatchCount);

    testing::internal::CaptureStderr();
    ASSERT_TRUE(a.access(false, ACE::WriteBack, 0xF000, value, kShared).isOK());
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, report.find("board.cache-entry" + std::to_string(entry) +
                              " [ s-000000000000f000,  s-000000000000f003]: A WriteClean/WriteBack was received "
                              "from upstream port0 but hit in the cache as:-\n"
                              "    uD- s-000000000000f000-ish-iHittable-oHittable\n"
                              "This is incompatible"))
        << report;
    EXPECT_EQ(1u, engine().lineRecord(entry).mismatchCount);
}

TEST_F(CachingEngineTest, PreloadBringsTheLineInWithoutData)
{
    pv::TransactionAttributes attributes;
    attributes.flags = kShared;
    attributes.masterId = 9;
    setMemory(0xC000, 0xC0);
    EXPECT_EQ(Tx_Result::OK, engine().preload(0xC010, attributes, false).getStatus());
    setMemory(0xC000, 0xC1);
    EXPECT_EQ(0xC0u, read(0xC000, kShared)) << "the read hits the preloaded line";
    EXPECT_EQ(1u, engine().statistics().linefill_count);

    // A line a peer holds: a plain preload shares it, a unique one takes it.
    a.load(0xD000);
    EXPECT_EQ(Tx_Result::OK, engine().preload(0xD000, attributes, false).getStatus());
    EXPECT_EQ(1u, a.lines.count(0xD000 / kLine));
    EXPECT_EQ(Tx_Result::OK, engine().preload(0xD000, attributes, true).getStatus());
    EXPECT_EQ(0u, a.lines.count(0xD000 / kLine));
    EXPECT_EQ(cache::tag::Valid | cache::tag::Unique, held(0xD000) & 7);

    struct Case
    {
        const char* what;
        uint32_t flags;
        bool enabled;
        bool reset;
        Tx_Result::Status status;
    };
    const Case refused[] = {
        {"non-cacheable", 0x011, true, false, Tx_Result::WONTPREFETCH},
        {"system shareable", 0x3FF, true, false, Tx_Result::WONTPREFETCH},
        {"cache disabled", kShared, false, false, Tx_Result::WONTPREFETCH},
        {"held in reset", kShared, true, true, Tx_Result::ABORT},
    };
    for (const Case& c : refused) {
        attributes.flags = c.flags;
        engine().setCacheEnable(false, c.enabled);
        engine().setHeldInReset(c.reset);
        EXPECT_EQ(c.status, engine().preload(0xE000, attributes, false).getStatus()) << c.what;
        EXPECT_EQ(0u, held(0xE000)) << c.what;
    }
}

// Memory that records what reaches it: read or write, address, operation and
// attribute flags.
class RecordingMemory
{
public:
    struct Arrival
    {
        bool isRead;
        uint64_t address;
        ACE::ace_operation_t op;
        uint32_t flags;
    };

    RecordingMemory()
    {
        port.read.bind<&RecordingMemory::read>(this);
        port.write.bind<&RecordingMemory::write>(this);
    }

    pv::Device port;
    std::vector<Arrival> arrivals;
    // What it answers.
    Tx_Result::Status answer = Tx_Result::OK;

private:
    Tx_Result read(pv::ReadTransaction transaction)
    {
        record(true, transaction.getAddress(), transaction.getAccess(), transaction.getAttributes());
        transaction.setReturnData32(0);
        return answer;
    }
    Tx_Result write(pv::WriteTransaction transaction)
    {
        record(false, transaction.getAddress(), transaction.getAccess(), transaction.getAttributes());
        return answer;
    }
    void record(bool isRead, uint64_t address, const pv::AccessBase* access, const pv::TransactionAttributes* attrs)
    {
        arrivals.push_back({isRead, address, access->op, attrs->flags});
    }
};

TEST(DownstreamForwarding, OperationsLeaveAsThePortTakesThem)
{
    RecordingMemory memory;
    std::unique_ptr<pv::BusSlave> slave(pv::createBusSlave("board:memory", nullptr, 0x100000, 3));
    // It sees every operation, NoOperation too.
    pv::slave_config_t config;
    config.operationMask = 0x00FFFFFF;
    slave->configure(&config);
    slave->device.connectTo(memory.port);
    Interconnect interconnect;
    interconnect.downstream.connectTo(slave->pvbus_s);
    CachingMaster master("board:a", 1);
    master.port.connectTo(interconnect.upstream[0]);

    struct Case
    {
        const char* what;
        bool isRead;
        ACE::ace_operation_t op;
        uint64_t address;
        uint32_t flags;
        uint64_t arrivesAt;
        ACE::ace_operation_t arrivesAs;
        uint32_t arrivingFlags;
        // Operations the port terminates besides CleanUnique, MakeUnique and
        // Evict.
        uint32_t terminated;
    };
    const Case cases[] = {
        {"non-shareable read", true, ACE::ReadNoSnoop, 0x1000, 0x0FF, 0x1000, ACE::ReadNoSnoop, 0x0FF, 0},
        {"shareable read", true, ACE::ReadShared, 0x1000, 0x1FF, 0x1000, ACE::ReadNoSnoop, 0x0FF, 0},
        {"shareable write-back", false, ACE::WriteBack, 0x1000, 0x2FF, 0x1000, ACE::WriteNoSnoop, 0x0FF, 0},
        {"non-shareable write-back", false, ACE::WriteBack, 0x1000, 0x0FF, 0x1000, ACE::WriteNoSnoop, 0x0FF, 0},
        // A system write-back is a WriteNoSnoop by its operation class, and
        // arrives as the system write it is.
        {"system write-back", false, ACE::WriteBack, 0x1000, 0x3FF, 0x1000, ACE::WriteNoSnoop, 0x3FF, 0},
        {"system write-clean the port would terminate", false, ACE::WriteClean, 0x1000, 0x3FF, 0x1000,
         ACE::WriteNoSnoop, 0x3FF, 1u << ACE::WriteClean},
        {"system write keeps its shareability", false, ACE::WriteNoSnoop, 0x1000, 0x3FF, 0x1000, ACE::WriteNoSnoop,
         0x3FF, 0},
        {"interleaved port", true, ACE::ReadNoSnoop, 0x3004, 0x0FF, 0x1004, ACE::ReadNoSnoop, 0x0FF, 0},
        {"write to an attribute-clearing port", false, ACE::WriteNoSnoop, 0x1000, 0x0FF, 0x1000, ACE::WriteNoSnoop,
         0x0EF, 0},
        {"write-back the port terminates", false, ACE::WriteBack, 0x1000, 0x2FF, 0x1000, ACE::NoOperation, 0x0FF,
         1u << ACE::WriteBack},
        {"shared read the port terminates", true, ACE::ReadShared, 0x1000, 0x1FF, 0x1000, ACE::NoOperation, 0x0FF,
         1u << ACE::ReadNoSnoop},
    };
    for (const Case& c : cases) {
        interconnect.engine.setTerminatedOperations(0, 0x00020600 | c.terminated);
        bool interleaved = std::string(c.what) == "interleaved port";
        interconnect.engine.setInterleave(0, interleaved ? 12 : 0, interleaved ? 1 : 0);
        interconnect.engine.setAttributeClearMask(std::string(c.what) == "write to an attribute-clearing port");
        memory.arrivals.clear();
        uint32_t value = 0;
        EXPECT_TRUE(master.access(c.isRead, c.op, c.address, value, c.flags).isOK()) << c.what;
        ASSERT_EQ(1u, memory.arrivals.size()) << c.what;
        const RecordingMemory::Arrival& arrival = memory.arrivals.front();
        EXPECT_EQ(c.isRead, arrival.isRead) << c.what;
        EXPECT_EQ(c.arrivesAt, arrival.address) << c.what;
        EXPECT_EQ(c.arrivesAs, arrival.op) << c.what;
        EXPECT_EQ(c.arrivingFlags, arrival.flags & 0xFFFF) << c.what;
    }
    // A write-back of a beat without bytes has nothing to send: the port is
    // not called.
    interconnect.engine.setTerminatedOperations(0, 0x00020600);
    const uint32_t sentBefore = interconnect.downstream.writes;
    const cache::stats_t& counts = interconnect.engine.statistics();
    const uint64_t reachedBefore = counts.write_back_count + counts.write_clean_count;
    for (ACE::ace_operation_t op : {ACE::WriteBack, ACE::WriteClean}) {
        pv::TransactionAttributes attributes;
        attributes.flags = 0x2FF;
        pv::pvbusmaster_t::access_descriptor_t nothing;
        nothing.count = 1;
        Tx_Result status;
        master.port.write(status, attributes, op, 0x1000, nothing);
        EXPECT_EQ(Tx_Result::WONTPREFETCH, status.getStatus()) << op;
    }
    EXPECT_EQ(sentBefore, interconnect.downstream.writes);
    EXPECT_EQ(reachedBefore + 2, counts.write_back_count + counts.write_clean_count) << "the engine answered them";
    // What the port terminates never arrives.
    for (ACE::ace_operation_t op : {ACE::CleanUnique, ACE::MakeUnique, ACE::Evict, ACE::Default,
                                    ACE::SynchronisationBarrier, ACE::NoOperation})
        EXPECT_EQ(ACE::NoOperation, interconnect.engine.mapDownstreamOperation(0, op).op) << op;
    interconnect.engine.setTerminatedOperations(0, 1u << ACE::CleanShared);
    EXPECT_EQ(ACE::NoOperation, interconnect.engine.mapDownstreamOperation(0, ACE::CleanShared).op);
    EXPECT_EQ(ACE::CleanInvalid, interconnect.engine.mapDownstreamOperation(0, ACE::CleanInvalid).op);
}

// A requester and a peer above the engine, and below it memory that records
// what reaches it and takes maintenance, as a cache below would.
template <class Policies>
struct RecordingBelowOf
{
    explicit RecordingBelowOf(uint32_t sets = 1, uint32_t ways = 1)
        : slave(pv::createBusSlave("board:memory", nullptr, 0x100000, 3)), interconnect(sets, ways),
          requester("board:a", 1), peer("board:b", 2)
    {
        pv::slave_config_t config;
        config.operationMask = 0x00DFFFFF;
        slave->configure(&config);
        slave->device.connectTo(memory.port);
        interconnect.downstream.connectTo(slave->pvbus_s);
        requester.port.connectTo(interconnect.upstream[0]);
        peer.port.connectTo(interconnect.upstream[1]);
    }

    RecordingMemory memory;
    std::unique_ptr<pv::BusSlave> slave;
    InterconnectOf<Policies> interconnect;
    CachingMaster requester;
    CachingMaster peer;
};
using RecordingBelow = RecordingBelowOf<TestPolicies>;


TEST(DownstreamForwarding, MaintenanceSnoopsShareableLinesOnlyAndMakingUniqueEndsHere)
{
    RecordingBelow below;
    RecordingMemory& memory = below.memory;
    CachingMaster& requester = below.requester;
    CachingMaster& peer = below.peer;

    struct Case
    {
        ACE::ace_operation_t op;
        uint32_t flags;
        bool snoops;
        // NoOperation: nothing arrives below.
        ACE::ace_operation_t arrivesAs;
    };
    const Case cases[] = {
        {ACE::CleanShared, 0x1FF, true, ACE::CleanShared},  {ACE::CleanInvalid, 0x2FF, true, ACE::CleanInvalid},
        {ACE::CleanInvalid, 0x0FF, false, ACE::CleanInvalid}, {ACE::MakeInvalid, 0x3FF, false, ACE::MakeInvalid},
        {ACE::CleanUnique, 0x1FF, true, ACE::NoOperation},  {ACE::MakeUnique, 0x2FF, true, ACE::NoOperation},
        {ACE::CleanUnique, 0x0FF, false, ACE::NoOperation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ACE::operationName(c.op)) + " of shareability " + std::to_string(c.flags >> 8));
        memory.arrivals.clear();
        peer.snoops = 0;
        uint32_t value = 0;
        EXPECT_TRUE(requester.access(false, c.op, 0x1000, value, c.flags).isOK());
        EXPECT_EQ(c.snoops ? 1 : 0, peer.snoops);
        if (c.arrivesAs == ACE::NoOperation) {
            EXPECT_TRUE(memory.arrivals.empty());
            continue;
        }
        ASSERT_EQ(1u, memory.arrivals.size());
        EXPECT_TRUE(memory.arrivals.front().isRead) << "maintenance takes the read channel";
        EXPECT_EQ(c.arrivesAs, memory.arrivals.front().op);
    }
}

TEST(DownstreamForwarding, ALineTakenFromASharedCopyAboveIsMadeUniqueWithoutAskingBelow)
{
    RecordingBelowOf<CachingPolicies> below;
    below.interconnect.engine.setDirectAccessEnabled(false);
    // The peer keeps a shared copy of 0x4000 that the engine no longer holds.
    below.peer.load(0x4000);
    below.peer.load(0x4080);
    ASSERT_EQ(cache::GCacheCore::kNoEntry, below.interconnect.engine.lookup(0x4000, false));
    below.memory.arrivals.clear();
    uint32_t value = 0x5A;
    ASSERT_TRUE(below.requester.access(false, ACE::WriteNoSnoop, 0x4004, value, kCoherent).isOK());
    const uint32_t entry = below.interconnect.engine.lookup(0x4000, false);
    ASSERT_NE(cache::GCacheCore::kNoEntry, entry);
    EXPECT_EQ(cache::tag::Valid | cache::tag::Unique | cache::tag::Dirty,
              below.interconnect.engine.entryTag(entry) & 7);
    for (const RecordingMemory::Arrival& arrival : below.memory.arrivals)
        EXPECT_NE(0x4000u, arrival.address & ~uint64_t(kLine - 1)) << arrival.op;
}

TEST(DownstreamForwarding, AShareableMakeInvalidAnswersOkWhateverTheCachesBelowSay)
{
    RecordingBelow below;
    below.memory.answer = Tx_Result::ABORT;
    struct Case
    {
        ACE::ace_operation_t op;
        uint32_t flags;
        Tx_Result::Status status;
    };
    const Case cases[] = {
        {ACE::MakeInvalid, 0x1FF, Tx_Result::OK},
        {ACE::MakeInvalid, 0x0FF, Tx_Result::ABORT},
        {ACE::CleanInvalid, 0x1FF, Tx_Result::ABORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ACE::operationName(c.op)) + " of shareability " + std::to_string(c.flags >> 8));
        below.memory.arrivals.clear();
        uint32_t value = 0;
        EXPECT_EQ(c.status, below.requester.access(true, c.op, 0x1000, value, c.flags).getStatus());
        EXPECT_EQ(1u, below.memory.arrivals.size()) << "it went below all the same";
    }
}

TEST(DownstreamForwarding, DirtyDataAMaintenanceOperationTakesGoesBelowWithTheMemoryTypesOfTheSetting)
{
    RecordingBelow below;
    RecordingMemory& memory = below.memory;
    CachingMaster& requester = below.requester;
    CachingMaster& holder = below.peer;
    Interconnect& interconnect = below.interconnect;

    struct Case
    {
        ACE::ace_operation_t op;
        cache::GCacheCore::cmo_eviction_attributes_t setting;
        uint32_t memoryTypes;
    };
    const Case cases[] = {
        {ACE::CleanInvalid, cache::GCacheCore::CmoEvictWriteThrough, 0x66},
        {ACE::CleanShared, cache::GCacheCore::CmoEvictWriteBack, 0xFF},
        // The holder names no attributes of its own in its answer.
        {ACE::CleanInvalid, cache::GCacheCore::CmoEvictSnoopedAttributes, 0x00},
        // A CleanUnique writes with the request's own.
        {ACE::CleanUnique, cache::GCacheCore::CmoEvictWriteThrough, 0x55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ACE::operationName(c.op)) + " with setting " + std::to_string(c.setting));
        interconnect.engine.setCmoEvictionAttributes(c.setting);
        holder.lines[0x1000 / kLine] = CachingMaster::Line{true, true, {}};
        memory.arrivals.clear();
        uint32_t value = 0;
        EXPECT_TRUE(requester.access(false, c.op, 0x1000, value, 0x155).isOK());
        ASSERT_FALSE(memory.arrivals.empty());
        EXPECT_FALSE(memory.arrivals.front().isRead);
        EXPECT_EQ(c.memoryTypes, memory.arrivals.front().flags & 0xFF);
    }
}

TEST(GCacheGeometry, RefusesGeometryThatCannotBeBuilt)
{
    struct Case
    {
        uint32_t sets;
        uint32_t ways;
        uint32_t line;
        uint32_t phantom;
        bool built;
    };
    const Case cases[] = {
        {128, 4, 64, 32, true},    {1, 1, 64, 1, true},        {0, 0, 64, 4, true},
        {128, 4, 48, 32, false},   {128, 4, 4, 32, false},     {128, 4, 8192, 32, false},
        {1, 1, 64, 0, false},      {0xFFFFFFFF, 0xFFFFFFFF, 64, 1, false}, {1u << 20, 1u << 10, 4096, 1, false},
    };
    class NoOwner : public cache::engine_owner_if
    {
        uint32_t snoopEnabledPorts() const override { return 0; }
        void snoopUpstreamPort(uint32_t, ACE::SnoopRequest&) override {}
        uint32_t decodeDownstream(int32_t, uint64_t, bool, bool) override { return 0; }
        pv::pvbusmaster_t& downstreamPort(uint32_t) override { return port; }
        pv::pvbusmaster_t port;
    } owner;
    for (const Case& c : cases) {
        cache::GCache<TestPolicies> engine(owner);
        std::string error;
        EXPECT_EQ(c.built, engine.configureGeometry(c.sets, c.ways, c.line, c.phantom, error))
            << c.sets << "x" << c.ways << "x" << c.line;
        EXPECT_EQ(c.built, error.empty());
    }
}

// Upstream ports that answer snoops from a script, for the walk over them.
class ScriptedPorts : public cache::engine_owner_if
{
public:
    uint32_t snoopEnabledPorts() const override { return 0x7; }
    void snoopUpstreamPort(uint32_t port, ACE::SnoopRequest& snoop) override
    {
        visited.push_back(port);
        inFlightSeen.push_back(engine ? engine->requestsInFlight() : 0);
        snoop.setResponse(answers[port]);
    }
    uint64_t snoopIssueLatency() override { return 7; }
    uint32_t decodeDownstream(int32_t, uint64_t, bool, bool) override { return 0; }
    pv::pvbusmaster_t& downstreamPort(uint32_t) override { return port; }

    uint8_t answers[3] = {};
    std::vector<uint32_t> visited;
    std::vector<uint32_t> inFlightSeen;
    cache::GCacheCore* engine = nullptr;
    pv::pvbusmaster_t port;
};

TEST(UpstreamSnoopWalk, StopsWhenTheAnswerCannotImproveAndChargesEachSnoop)
{
    constexpr uint8_t Data = ACE::SnoopRequest::DataTransfer;
    constexpr uint8_t Dirty = ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty;
    constexpr uint8_t Unique = ACE::SnoopRequest::WasUnique;
    constexpr uint8_t Shared = ACE::SnoopRequest::IsShared;
    struct Case
    {
        const char* what;
        ACE::ace_operation_t op;
        uint8_t answers[3];
        std::vector<uint32_t> visited;
        // Requests in flight that the third port's snoop sees.
        uint32_t inFlightAtThird;
    };
    const Case cases[] = {
        {"a read stops at the first data", ACE::ReadShared, {0, Data | Shared, Data}, {0, 1}, 0},
        {"a read without data asks every port", ACE::ReadShared, {0, Shared, 0}, {0, 1, 2}, 0},
        {"a ReadUnique goes on past dirty data, which stays visible", ACE::ReadUnique, {0, Dirty, 0}, {0, 1, 2}, 1},
        {"a CleanShared stops at the first dirty data", ACE::CleanShared, {Data, Dirty, 0}, {0, 1}, 0},
        {"every snoop stops at WasUnique", ACE::CleanInvalid, {Unique, Dirty, 0}, {0}, 0},
    };
    for (const Case& c : cases) {
        ScriptedPorts owner;
        cache::GCache<TestPolicies> engine(owner);
        std::string error;
        ASSERT_TRUE(engine.configureGeometry(1, 1, kLine, 4, error)) << error;
        owner.engine = &engine;
        std::copy(std::begin(c.answers), std::end(c.answers), owner.answers);
        std::array<uint8_t, kLine> data{};
        ACE::SnoopRequest snoop = lineSnoop(c.op, 0x4000, data.data());
        engine.snoopFromDownstream(0, snoop);
        EXPECT_EQ(c.visited, owner.visited) << c.what;
        EXPECT_EQ(7u * c.visited.size(), snoop.latency) << c.what;
        if (c.visited.size() == 3) {
            EXPECT_EQ(c.inFlightAtThird, owner.inFlightSeen[2]) << c.what;
        }
        EXPECT_EQ(0u, engine.requestsInFlight()) << c.what;
    }
}

TEST(UpstreamSnoopWalk, AnErrorFromAnyPortFailsTheSnoop)
{
    ScriptedPorts owner;
    cache::GCache<TestPolicies> engine(owner);
    std::string error;
    ASSERT_TRUE(engine.configureGeometry(1, 1, kLine, 4, error)) << error;
    owner.answers[1] = ACE::SnoopRequest::Error;
    owner.answers[2] = ACE::SnoopRequest::DataTransfer;
    std::array<uint8_t, kLine> data{};
    ACE::SnoopRequest snoop = lineSnoop(ACE::CleanInvalid, 0x4000, data.data());
    engine.snoopFromDownstream(0, snoop);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), owner.visited);
    EXPECT_TRUE(snoop.flags() & ACE::SnoopRequest::Error);
}

} // namespace

namespace {

// The engine with three upstream ports whose snoops a test answers, and
// memory below; requests are handed to the engine as the ports' devices
// would.
class ScriptedInterconnect : public kq::Component, public cache::engine_owner_if
{
public:
    ScriptedInterconnect()
        : kq::Component("board:interconnect", nullptr), engine(*this),
          ram(pv::createBusSlave("board:ram", nullptr, 0x100000, 3))
    {
        std::string error;
        EXPECT_TRUE(engine.configureGeometry(1, 1, kLine, 4, error)) << error;
        ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        downstream.init(0, "downstream", this, nullptr, nullptr, false);
        downstream.connectTo(ram->pvbus_s);
    }

    uint32_t snoopEnabledPorts() const override { return 0x7; }
    void snoopUpstreamPort(uint32_t port, ACE::SnoopRequest& snoop) override
    {
        if (snoop.op != ACE::DebugRead && snoop.op != ACE::DebugWrite && answer[port])
            answer[port](snoop);
    }
    uint32_t decodeDownstream(int32_t, uint64_t, bool, bool) override { return 0; }
    pv::pvbusmaster_t& downstreamPort(uint32_t) override { return downstream; }

    // A whole line of port's, or one word when a debugger's.
    Tx_Result access(uint32_t port, bool isRead, ACE::ace_operation_t op, uint64_t address, uint8_t* data,
                     uint32_t bytes, uint32_t flags, uint8_t* response = nullptr)
    {
        pv::TransactionAttributes attributes;
        attributes.flags = flags;
        attributes.masterId = port;
        pv::AccessBase access;
        access.op = op;
        access.data = data;
        access.log2BeatSize = bytes == 4 ? 2 : 3;
        access.beats = bytes >> access.log2BeatSize;
        const Tx_Result status =
            isRead ? engine.serveReadPiece(port, pv::ReadTransaction(address, access.log2BeatSize, data, &attributes,
                                                                     static_cast<pv::AccessRead*>(&access)))
                   : engine.serveWritePiece(port, pv::WriteTransaction(address, access.log2BeatSize, data,
                                                                       &attributes,
                                                                       static_cast<pv::AccessWrite*>(&access)));
        if (response)
            *response = access.response;
        return status;
    }
    Tx_Result farAtomic(uint32_t port, uint64_t address, pv::FarAtomicRequest& request, uint32_t flags)
    {
        pv::TransactionAttributes attributes;
        attributes.flags = flags;
        attributes.masterId = port;
        pv::AccessRead access;
        access.farAtomic = &request;
        access.log2BeatSize = __builtin_ctz(request.getSize());
        return engine.serveReadPiece(port,
                                     pv::ReadTransaction(address, access.log2BeatSize, nullptr, &attributes, &access));
    }
    uint8_t& memory(uint64_t address)
    {
        uint64_t end = 0;
        return *ram->getWriteStorage(address, &end);
    }
    // Port 0 holds every line alone and dirty, each byte 0xD1, and passes
    // it to the snoops, which it counts.
    void portZeroHoldsDirty(uint32_t& snoops)
    {
        answer[0] = [&snoops](ACE::SnoopRequest& snoop) {
            ++snoops;
            std::memset(snoop.data, 0xD1, kLine);
            snoop.setResponse(ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty |
                              ACE::SnoopRequest::WasUnique);
        };
    }

    cache::GCache<TestPolicies> engine;
    std::function<void(ACE::SnoopRequest&)> answer[3];
    std::unique_ptr<pv::BusSlave> ram;
    pv::pvbusmaster_t downstream;
};

TEST(RequestsInFlight, DebuggersSeeAndChangeTheLineOfARequestWhileItsSnoopsGoOn)
{
    ScriptedInterconnect interconnect;
    std::memset(&interconnect.memory(0x8000), 0x77, kLine);
    std::memset(&interconnect.memory(0x4000), 0x5A, kLine);
    std::array<uint8_t, kLine> line{};
    // The phantom entry that the next request takes holds this line's bytes.
    ASSERT_TRUE(interconnect.access(2, true, ACE::ReadUnique, 0x8000, line.data(), kLine, kCoherent).isOK());

    const uint32_t debug = kCoherent | pv::TransactionAttributes::Debug;
    uint32_t beforeData = 0;
    uint32_t afterData = 0;
    uint8_t afterDataResponse = 0;
    // Port 0 is asked first and gives its clean copy up, then port 1.
    interconnect.answer[0] = [&](ACE::SnoopRequest& snoop) {
        interconnect.access(1, true, ACE::ReadNoSnoop, 0x4008, reinterpret_cast<uint8_t*>(&beforeData), 4, debug);
        std::memset(snoop.data, 0x11, kLine);
        snoop.setResponse(ACE::SnoopRequest::DataTransfer);
    };
    interconnect.answer[1] = [&](ACE::SnoopRequest&) {
        interconnect.access(1, true, ACE::ReadNoSnoop, 0x4008, reinterpret_cast<uint8_t*>(&afterData), 4, debug,
                            &afterDataResponse);
        uint32_t value = 0xDEB6;
        interconnect.access(1, false, ACE::WriteNoSnoop, 0x4004, reinterpret_cast<uint8_t*>(&value), 4, debug);
    };
    ASSERT_TRUE(interconnect.access(2, true, ACE::ReadUnique, 0x4000, line.data(), kLine, kCoherent).isOK());
    EXPECT_EQ(0x5A5A5A5Au, beforeData) << "before any data came, the line's buffer showed nothing";
    EXPECT_EQ(0x11111111u, afterData) << "the data the first port passed";
    EXPECT_EQ(ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared, afterDataResponse);
    uint32_t delivered = 0;
    std::memcpy(&delivered, line.data() + 4, 4);
    EXPECT_EQ(0xDEB6u, delivered) << "the debugger's bytes joined the line on its way";
    EXPECT_EQ(0xB6, interconnect.memory(0x4004)) << "and reached memory";
}

TEST(RequestsInFlight, AReadUniqueTakesTheWholeLineIntoAPhantomEntry)
{
    struct Case
    {
        const char* what;
        uint32_t flags;
        // Port 0 holds the line dirty and passes it.
        bool dirtyAbove;
        uint8_t response;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"a miss reads the line below", kCoherent, false, ACE::SnoopRequest::DataTransfer,
         {"CACHE_READ_MISS", "ALLOC_WRITE", "entry_after_read", "ENTRY_BECOMES_INVALID"}},
        {"dirty data above goes to the requester", kCoherent, true,
         ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty,
         {"CACHE_READ_MISS", "ALLOC_WRITE", "entry_after_read", "ENTRY_BECOMES_INVALID"}},
        {"non-cacheable memory is snooped too", 0x111, true,
         ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty,
         {"CACHE_READ_MISS", "ALLOC_WRITE", "entry_after_read", "ENTRY_BECOMES_INVALID"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedInterconnect interconnect;
        cache::engine_traces_t& traces = interconnect.engine.traces();
        cache_test::TraceLog log({&traces.cache_read_miss, &traces.alloc_write, &traces.entry_after_read,
                                  &traces.entry_becomes_invalid});
        std::memset(&interconnect.memory(0x4000), 0x5A, kLine);
        uint32_t snoops = 0;
        interconnect.answer[0] = [&](ACE::SnoopRequest& snoop) {
            ++snoops;
            if (!c.dirtyAbove)
                return;
            std::memset(snoop.data, 0xD1, kLine);
            snoop.setResponse(ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty |
                              ACE::SnoopRequest::WasUnique);
        };
        std::array<uint8_t, kLine> line{};
        uint8_t response = 0;
        ASSERT_TRUE(
            interconnect.access(2, true, ACE::ReadUnique, 0x4000, line.data(), kLine, c.flags, &response).isOK());
        EXPECT_EQ(1u, snoops);
        EXPECT_EQ(c.dirtyAbove ? 0xD1 : 0x5A, line[0x20]);
        EXPECT_EQ(c.response, response);
        EXPECT_EQ(c.events, log.names());
        EXPECT_EQ(0u, interconnect.engine.requestsInFlight());
    }
}

TEST(RequestsInFlight, DirtyDataPassedUpIsHeldDirtyInAPhantomEntryOnItsWayDown)
{
    // What the engine holds of the line when it announces the allocation.
    struct Allocation
    {
        static void receive(void* self, const XTV::v1::EventClass*, const uint8_t*)
        {
            Allocation& allocation = *static_cast<Allocation*>(self);
            const uint32_t entry = allocation.engine->lookupWithPhantoms(0x4000, false);
            allocation.states.push_back(entry == cache::GCacheCore::kNoEntry ? 0
                                                                              : allocation.engine->entryTag(entry) & 7);
            const cache::page_record_t* page = allocation.engine->pageRecord(0x4000, false);
            allocation.pageReferences.push_back(page ? page->references : 0);
        }
        cache::GCacheCore* engine;
        std::vector<uint64_t> states;
        std::vector<uint32_t> pageReferences;
    };
    struct Case
    {
        const char* what;
        bool isRead;
        ACE::ace_operation_t op;
        uint64_t state;
    };
    const Case cases[] = {
        {"a unique write merged into the line", false, ACE::WriteUnique,
         cache::tag::Valid | cache::tag::Dirty | cache::tag::Unique},
        {"a CleanInvalid of a unique line", true, ACE::CleanInvalid,
         cache::tag::Valid | cache::tag::Dirty | cache::tag::Unique},
        {"a CleanShared", true, ACE::CleanShared, cache::tag::Valid | cache::tag::Dirty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedInterconnect interconnect;
        Allocation allocation{&interconnect.engine, {}, {}};
        XTV::v1::TraceSource& source = interconnect.engine.traces().alloc_write;
        source.CreateEventClass(kq::fieldMaskForCount(source.GetNumFields()))
            ->RegisterCallback(&Allocation::receive, &allocation);
        interconnect.answer[0] = [&](ACE::SnoopRequest& snoop) {
            std::memset(snoop.data, 0xD1, kLine);
            snoop.setResponse(ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty |
                              (c.op == ACE::CleanShared ? 0 : ACE::SnoopRequest::WasUnique));
        };
        std::array<uint8_t, kLine> line{};
        const bool maintenance = ACE::isCacheMaintenance(c.op);
        ASSERT_TRUE(interconnect
                        .access(2, c.isRead, c.op, 0x4000, maintenance ? nullptr : line.data(), maintenance ? 8 : 4,
                                kCoherent)
                        .isOK());
        EXPECT_EQ(std::vector<uint64_t>{c.state}, allocation.states);
        EXPECT_EQ(std::vector<uint32_t>{1}, allocation.pageReferences) << "the page knows the line";
        EXPECT_EQ(nullptr, interconnect.engine.pageRecord(0x4000, false)) << "and forgets it once it went";
        EXPECT_EQ(0xD1, interconnect.memory(0x4010));
    }
}

TEST(RequestsInFlight, AFarAtomicOfMemoryACacheAboveMayHoldTakesTheCopiesAboveFirst)
{
    struct Case
    {
        const char* what;
        uint32_t flags;
        bool snoops;
    };
    const Case cases[] = {
        {"inner and outer write-back", kCoherent, true},
        {"outer non-cacheable, inner write-back", 0x13F, true},
        {"outer device memory", 0x10F, false},
        {"non-cacheable at both levels", 0x133, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedInterconnect interconnect;
        std::memset(&interconnect.memory(0x4000), 0x5A, kLine);
        uint32_t snoops = 0;
        interconnect.portZeroHoldsDirty(snoops);
        const uint32_t operand = 2;
        pv::FarAtomicRequest add(far_atomic::add, 4, reinterpret_cast<const uint8_t*>(&operand), nullptr, true);
        EXPECT_TRUE(interconnect.farAtomic(2, 0x4004, add, c.flags).isOK());
        EXPECT_EQ(Tx_Result::OK, add.getResponse().getStatus());
        EXPECT_EQ(c.snoops ? 1u : 0u, snoops);
        uint32_t prior = 0;
        std::memcpy(&prior, add.getReturnedValue(), 4);
        uint32_t after = 0;
        std::memcpy(&after, &interconnect.memory(0x4004), 4);
        const uint32_t newest = c.snoops ? 0xD1D1D1D1 : 0x5A5A5A5A;
        EXPECT_EQ(newest, prior) << "performed on the newest data";
        EXPECT_EQ(newest + 2, after);
        EXPECT_EQ(c.snoops ? 0xD1 : 0x5A, interconnect.memory(0x4020)) << "the rest of the dirty line went along";
    }
}

TEST(RequestsInFlight, AFarAtomicWiderThanARequestHoldsIsRefusedBeforeItTouchesAnything)
{
    ScriptedInterconnect interconnect;
    std::memset(&interconnect.memory(0x4000), 0x5A, kLine);
    uint32_t snoops = 0;
    // The atomic would be performed on the dirty line port 0 passes.
    interconnect.portZeroHoldsDirty(snoops);
    uint8_t operand[32];
    std::memset(operand, 1, sizeof operand);
    pv::FarAtomicRequest wide(far_atomic::compare_and_swap, sizeof operand, operand, operand, true);
    EXPECT_EQ(Tx_Result::ABORT, interconnect.farAtomic(2, 0x4000, wide, kCoherent).getStatus());
    EXPECT_EQ(Tx_Result::ABORT, wide.getResponse().getStatus());
    EXPECT_EQ(0u, snoops) << "no cache above was asked";
    EXPECT_EQ(0x5A, interconnect.memory(0x4000));
}

TEST(RequestsInFlight, AFarAtomicOfNoBytesHoldsOneLineOnItsWayDown)
{
    ScriptedInterconnect interconnect;
    // The atomic reaches a device below, which looks at what the engine
    // holds on its way down meanwhile.
    struct Device
    {
        Tx_Result read(pv::ReadTransaction transaction)
        {
            std::ostringstream printed;
            engine->hazardChecker().print(printed, nullptr);
            records = printed.str();
            transaction.getAccess()->farAtomic->setResponse(Tx_Result::OK);
            return Tx_Result::OK;
        }
        cache::GCacheCore* engine;
        pv::Device port;
        std::string records;
    } device;
    device.engine = &interconnect.engine;
    device.port.read.bind<&Device::read>(&device);
    interconnect.ram->setDeviceTakesFarAtomics(true);
    interconnect.ram->setAccess(0x7000, 0x7FFF, pv::ACCESSTYPE_RW, pv::ACCESSMODE_DEVICE);
    interconnect.ram->device.connectTo(device.port);

    pv::FarAtomicRequest none(far_atomic::none, 0, nullptr);
    pv::TransactionAttributes attributes;
    attributes.flags = kPrivate;
    pv::AccessRead access;
    access.farAtomic = &none;
    ASSERT_TRUE(
        interconnect.engine.serveReadPiece(2, pv::ReadTransaction(0x7010, -1, nullptr, &attributes, &access)).isOK());
    EXPECT_NE(std::string::npos, device.records.find("out_d  : WriteUnique[s7000-703f]R")) << device.records;
}

TEST(RequestsInFlight, AFarAtomicWithAnOperationOnItsTagsIsPerformedWithTheTagsOfItsGranule)
{
    struct Case
    {
        const char* what;
        bool toMemory;
        uint32_t answer;
        Tx_Result::Status status;
        uint32_t value;
        uint8_t memoryTag;
        uint8_t requesterTag;
    } cases[] = {
        {"the requester reads the tag", false, 0, Tx_Result::OK, 0x5A5A5A5C, 0x7, 0x7},
        {"the requester writes the tag", true, 0, Tx_Result::OK, 0x5A5A5A5C, 0x3, 0x3},
        {"the requester refuses the tag", false, 1, Tx_Result::ABORT, 0x5A5A5A5A, 0x7, 0x3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedInterconnect interconnect;
        std::memset(&interconnect.memory(0x4000), 0x5A, kLine);
        auto tagsBelow = [&](bool write, GranuleTags& tags) {
            pv::TransactionAttributes plain;
            uint8_t data[16] = {};
            std::memcpy(data, &interconnect.memory(0x4000), sizeof data);
            pv::pvbusmaster_t::access_descriptor_t descriptor;
            descriptor.log2ElementSize = 3;
            descriptor.data = data;
            descriptor.count = 2;
            descriptor.metaData = &tags;
            ACE::ace_operation_t op = write ? ACE::WriteNoSnoop : ACE::ReadNoSnoop;
            Tx_Result status;
            if (write)
                interconnect.downstream.write(status, plain, op, 0x4000, descriptor);
            else
                interconnect.downstream.read(status, plain, op, 0x4000, descriptor);
            EXPECT_TRUE(status.isOK());
        };
        GranuleTags seven(true, 0x4000);
        seven.tags[0] = 0x7;
        tagsBelow(true, seven);

        const uint32_t operand = 2;
        pv::FarAtomicRequest add(far_atomic::add, 4, reinterpret_cast<const uint8_t*>(&operand), nullptr, true);
        GranuleTags requester(c.toMemory, 0x4000);
        requester.answer = c.answer;
        requester.tags[0] = 0x3;
        pv::TransactionAttributes attributes;
        attributes.flags = kPrivate;
        attributes.masterId = 2;
        pv::AccessRead access;
        access.farAtomic = &add;
        access.log2BeatSize = 2;
        access.metaData = &requester;
        EXPECT_EQ(c.status,
                  interconnect.engine.serveReadPiece(2, pv::ReadTransaction(0x4004, 2, nullptr, &attributes, &access))
                      .getStatus());
        EXPECT_EQ(c.status, add.getResponse().getStatus());
        uint32_t value = 0;
        std::memcpy(&value, &interconnect.memory(0x4004), 4);
        EXPECT_EQ(c.value, value);
        GranuleTags below(false, 0x4000);
        tagsBelow(false, below);
        EXPECT_EQ(c.memoryTag, below.tags[0]);
        EXPECT_EQ(c.requesterTag, requester.tags[0]);
    }
}

} // namespace

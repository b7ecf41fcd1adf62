#include "cache/engine/DiagnosticText.h"
#include "cache/engine/tests/CacheVerbosity.h"
#include "cache/engine/tests/LineSnoop.h"
#include "cache/engine/tests/TraceLog.h"
#include "cache/pvcache/PVCache.h"
#include "cache/shell/tests/DvmMaster.h"
#include "cache/shell/tests/MasterAccess.h"
#include "debug/vessa/services/VessaInstanceTable.h"
#include "pv/PVBusExclusiveMonitor.h"

#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/Signal.h"
#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/Components/ValuePort.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "pv/BusSlave.h"
#include "pv/DVMMessage.h"
#include "pv/FarAtomic.h"
#include "pv/RemapRequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pv::Tx_Result;

// Inner and outer write-back read- and write-allocate, non-shareable.
constexpr uint32_t kCached = 0xFF;
// Write-back read-allocate only: looked up, but a write does not bring a
// line in.
constexpr uint32_t kReadAllocating = 0x55;
// Device memory: never looked up.
constexpr uint32_t kDevice = 0x00;
constexpr uint32_t kLine = 64;
constexpr uint64_t kAddressMask = 0x00FFFFFFFFFFFFFFull;

kq_test::TestSimulation& simulation()
{
    static kq_test::TestSimulation instance;
    return instance;
}

// A snoop from below of the whole line at the address, into data.
ACE::SnoopRequest lineSnoop(ACE::ace_operation_t op, uint8_t* data, uint64_t line, uint32_t shareability = 0)
{
    return cache_test::lineSnoop(op, data, line, kLine, shareability);
}

// A master without a cache of its own: it takes no snoops.
class Master : public kq::Component
{
public:
    Master() : kq::Component("board:cpu", nullptr) { port.init(0, "pvbus_m", this, nullptr, nullptr, false); }

    Tx_Result access(bool isRead, uint64_t address, uint32_t& value, uint32_t flags, uint32_t masterId = 1)
    {
        pv::TransactionAttributes attributes;
        attributes.flags = flags;
        attributes.masterId = masterId;
        return cache_test::masterAccess(port, isRead, attributes, address, &value, 2, 1,
                                        isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop);
    }
    uint32_t load(uint64_t address, uint32_t flags = kCached)
    {
        uint32_t value = 0;
        EXPECT_TRUE(access(true, address, value, flags).isOK());
        return value;
    }
    void store(uint64_t address, uint32_t value, uint32_t flags = kCached)
    {
        EXPECT_TRUE(access(false, address, value, flags).isOK());
    }

    pv::pvbusmaster_t port;
};

// A master with a cache of one line of its own, which it gives up or shares
// as the snoops ask; debug snoops read or write its bytes and change nothing
// else.
class CachingMaster : public kq::Component, public pv::pvbusmaster_t::device_if
{
public:
    CachingMaster() : kq::Component("board:peer", nullptr) { port.init(0, "pvbus_m", this, nullptr, this, false); }

    void aceSnoopRequest(uint32_t, ACE::SnoopRequest* snoop, void*) override
    {
        ops.push_back(snoop->op);
        const uint64_t offset = (snoop->start & kAddressMask) - line;
        if (!holds || offset >= kLine)
            return;
        const uint64_t bytes = snoop->end - snoop->start + 1;
        if (snoop->op == ACE::DebugWrite) {
            std::memcpy(data + offset, snoop->data, bytes);
            snoop->setResponse(ACE::SnoopRequest::IsShared);
            return;
        }
        std::memcpy(snoop->data, data + offset, bytes);
        if (snoop->op == ACE::DebugRead) {
            snoop->setResponse(ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared);
            return;
        }
        snoop->setResponse(ACE::SnoopRequest::DataTransfer | (dirty ? ACE::SnoopRequest::PassDirty : 0));
        dirty = false;
        if (snoop->op == ACE::ReadShared || snoop->op == ACE::ReadOnce)
            snoop->addFlags(ACE::SnoopRequest::IsShared);
        else
            holds = false;
    }
    void debugACESnoopRequest(uint32_t port, ACE::SnoopRequest* snoop, void* passedOn) override
    {
        aceSnoopRequest(port, snoop, passedOn);
    }

    pv::pvbusmaster_t port;
    uint64_t line = 0;
    uint8_t data[kLine] = {};
    bool holds = false;
    bool dirty = false;
    std::vector<ACE::ace_operation_t> ops;
};

// A DVM node below the cache, on a bus port that takes no accesses.
class DvmBelow : public kq::Component,
                 public pv::pvbusslave_t::device_if,
                 public pv::pvbusslave_t::dvm_handler_if
{
public:
    DvmBelow() : kq::Component("board:below", nullptr)
    {
        port.initialiseWithDVM(nullptr, 0, "pvbus_s", 0, this, this, this, pv::slave_config_t());
    }
    Tx_Result read(uint32_t, pv::ReadTransaction) override { return Tx_Result::ABORT; }
    Tx_Result write(uint32_t, pv::WriteTransaction) override { return Tx_Result::ABORT; }
    Tx_Result debugRead(uint32_t, pv::ReadTransaction) override { return Tx_Result::ABORT; }
    Tx_Result debugWrite(uint32_t, pv::WriteTransaction) override { return Tx_Result::ABORT; }
    uint32_t remapPage(uint32_t, const pv::TransactionAttributes&, uint64_t, bool) override { return 0; }
    bool handleDVMMessage(uint32_t, DVM::Message* message) override
    {
        received.push_back(message->type);
        return true;
    }

    pv::pvbusslave_t port;
    std::vector<int32_t> received;
};

// The test bench's ends of the cache's maintenance port, reset input and
// imprecise-error output.
struct Controls
{
    Controls() { impreciseError.setValueConnector.bind<&Controls::onImpreciseError>(this); }
    void onImpreciseError(kq::Signal::State state) { impreciseErrorLevels.push_back(state); }

    pv::PVCacheMaintenance maintenance;
    pv::CacheLatencyPort latency;
    kq::Signal reset;
    kq::Signal impreciseError;
    kq::Signal broadcastInner;
    kq::Signal broadcastOuter;
    kq::Signal broadcastCacheMaint;
    std::vector<kq::Signal::State> impreciseErrorLevels;
};

// The test bench as the simulation engine: the messages the cache sends
// through its control port.
struct MessageListener
{
    MessageListener() { control.message.bind<&MessageListener::onMessage>(this); }
    void onMessage(const std::string& text, int level) { messages.emplace_back(text, level); }

    kq::KQControlProtocol control;
    std::vector<std::pair<std::string, int>> messages;
};

// A cache of 2 sets x 2 ways x 64-byte lines between one master and RAM.
class PVCacheTest : public testing::Test
{
public:
    PVCacheTest() { build(true); }

    // With exclusiveMonitorBelow a global exclusive monitor stands between
    // the cache and RAM.
    void build(bool modelled, kq::Params params = kq::Params(), uint32_t sets = 2, uint32_t upstreamPorts = 1,
               uint32_t downstreamPorts = 1, bool exclusiveMonitorBelow = false)
    {
        cache.reset();
        monitorBelow.reset();
        ram.reset(pv::createBusSlave("board:ram", nullptr, 0x100000, 3));
        ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        cache.reset(PVCache::createCache("board:cache", &simulation(), sets, 2, lineLength, modelled,
                                         ignoreLocalDvmMessages, 0, upstreamPorts, downstreamPorts, params));
        if (exclusiveMonitorBelow) {
            kq::ComponentFactory* monitorFactory = pv::PVBusExclusiveMonitor_GetFactory();
            monitorBelow.reset(
                static_cast<kq::Component*>(monitorFactory->instantiate("board:monitor", &simulation(), kq::Params())));
            monitorFactory->release();
            cache->findPort("downstream", 0)->connectTo(*monitorBelow->findPort("pvbus_s"));
            monitorBelow->findPort("pvbus_m")->connectTo(ram->pvbus_s);
        } else {
            cache->findPort("downstream", 0)->connectTo(ram->pvbus_s);
        }
        master = std::make_unique<Master>();
        master->port.connectTo(*cache->findPort("upstream", 0));
        controls = std::make_unique<Controls>();
        controls->maintenance.connectTo(*cache->findPort("maintenance"));
        controls->reset.connectTo(*cache->findPort("reset_in"));
        controls->impreciseError.connectTo(*cache->findPort("imprecise_error"));
        controls->latency.connectTo(*cache->findPort("ta_latency"));
        cache->interconnect();
    }

    // What memory below the cache holds.
    uint32_t memory(uint64_t address)
    {
        uint64_t end = 0;
        uint32_t value;
        std::memcpy(&value, ram->getReadStorage(address, &end), 4);
        return value;
    }
    const cache::stats_t& stats() const { return cache->statistics(); }
    // A master on upstream port `port`, connected as a platform connects
    // it: before the interconnect step, which finds its snoop channel.
    void connectAbove(kq::Port& above, int port)
    {
        above.connectTo(*cache->findPort("upstream", port));
        cache->interconnect();
    }
    // A caching master on upstream port 1 that holds `line`.
    void peerHolds(CachingMaster& peer, uint64_t line, bool dirty)
    {
        connectAbove(peer.port, 1);
        peer.line = line;
        peer.holds = true;
        peer.dirty = dirty;
    }
    // Cache maintenance from the master, without data.
    Tx_Result maintain(ACE::ace_operation_t op, uint64_t address, uint32_t flags = kCached)
    {
        pv::TransactionAttributes attributes;
        attributes.flags = flags | pv::TransactionAttributes::CacheMaintenance;
        attributes.masterId = 1;
        return cache_test::masterAccess(master->port, true, attributes, address, nullptr, -1, 0, op);
    }
    // What the cache prints for a snoop from below of the line at 0x1000.
    std::string printedForASnoop(ACE::ace_operation_t op)
    {
        uint8_t line[kLine] = {};
        ACE::SnoopRequest snoop = lineSnoop(op, line, 0x1000);
        testing::internal::CaptureStderr();
        cache->aceSnoopRequest(0, &snoop, nullptr);
        return testing::internal::GetCapturedStderr();
    }
    // Inner shareable requests stay within the cache's domain.
    void keepInnerShareableRequestsInTheDomain()
    {
        controls->broadcastInner.connectTo(*cache->findPort("broadcastinner"));
        controls->broadcastOuter.connectTo(*cache->findPort("broadcastouter"));
        controls->broadcastInner.setValueConnector(kq::Signal::Deasserted);
        controls->broadcastOuter.setValueConnector(kq::Signal::Deasserted);
    }
    // A cache of one set of two lines on upstream port 1.
    std::unique_ptr<PVCache::ZeroAndNonZeroCache> cacheAbove()
    {
        std::unique_ptr<PVCache::ZeroAndNonZeroCache> above(
            PVCache::createCache("board:above", &simulation(), 1, 2, kLine, true, false, 0, 1, 1, kq::Params()));
        connectAbove(*above->findPort("downstream", 0), 1);
        above->interconnect();
        return above;
    }

    // The line length of the caches build makes, and whether they act on
    // the DVM messages that reach them.
    uint32_t lineLength = kLine;
    bool ignoreLocalDvmMessages = false;
    std::unique_ptr<pv::BusSlave> ram;
    std::unique_ptr<kq::Component> monitorBelow;
    std::unique_ptr<PVCache::ZeroAndNonZeroCache> cache;
    std::unique_ptr<Master> master;
    std::unique_ptr<Controls> controls;
};

struct Step
{
    bool isRead;
    uint64_t address;
    uint32_t flags = kCached;
};

struct Pattern
{
    const char* name;
    std::vector<Step> steps;
    uint32_t readHits;
    uint32_t readMisses;
    uint32_t writeHits;
    uint32_t writeMisses;
    uint32_t writeBacks;
};

TEST_F(PVCacheTest, HitAndMissCountsFollowTheAccessPattern)
{
    // Lines 0x000, 0x080 and 0x100 share set 0. A full set gives way
    // (counter mod 2) of its victims: the first two fills take the invalid
    // ways 0 and 1, the third evicts way 0 and the fourth way 1. A line the
    // master has read is read through its window after: those reads reach
    // the engine only once the line has left.
    const Pattern patterns[] = {
        {"one line read twice", {{true, 0x1000}, {true, 0x1004}}, 0, 1, 0, 0, 0},
        {"read then write in the line", {{true, 0x1000}, {false, 0x1008}}, 0, 1, 1, 0, 0},
        {"a write miss allocates", {{false, 0x2000}, {true, 0x2000}}, 1, 0, 0, 1, 0},
        {"two lines of a set stay", {{true, 0x000}, {true, 0x080}, {true, 0x000}, {true, 0x080}}, 0, 2, 0, 0, 0},
        {"a third line evicts", {{true, 0x000}, {true, 0x080}, {true, 0x100}, {true, 0x000}, {true, 0x100}}, 0, 4, 0, 0,
         0},
        {"a dirty victim is written back", {{false, 0x000}, {true, 0x080}, {true, 0x100}}, 0, 2, 0, 1, 1},
        {"device memory is never looked up", {{true, 0x3000, kDevice}, {true, 0x3000, kDevice}}, 0, 0, 0, 0, 0},
    };
    for (const Pattern& pattern : patterns) {
        build(true);
        uint32_t value = 0x11;
        for (const Step& step : pattern.steps)
            ASSERT_TRUE(master->access(step.isRead, step.address, value, step.flags).isOK()) << pattern.name;
        EXPECT_EQ(pattern.readHits, stats().read_hit_count) << pattern.name;
        EXPECT_EQ(pattern.readMisses, stats().read_miss_allocating_count) << pattern.name;
        EXPECT_EQ(pattern.writeHits, stats().write_hit_count) << pattern.name;
        EXPECT_EQ(pattern.writeMisses, stats().write_miss_allocating_count) << pattern.name;
        EXPECT_EQ(pattern.writeBacks, stats().eviction_write_back_count) << pattern.name;
    }
}

TEST_F(PVCacheTest, HitsGiveTheLineToThePlainReadsAndToTheWritesOfALineDirtyHere)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        bool traced;
        // A parameter set to 1.
        const char* parameter;
        bool readsGranted;
        bool writesGranted;
    };
    // Write-through, read- and write-allocating.
    const uint32_t writeThrough = 0xEE;
    const Case cases[] = {
        {"write-back memory", kCached, false, nullptr, true, true},
        {"write-through memory", writeThrough, false, nullptr, true, false},
        {"while a trace sees every hit", kCached, true, nullptr, false, false},
        {"reads charged per byte", kCached, false, "read_latency", false, true},
        {"writes charged per access", kCached, false, "write_access_latency", true, false},
        {"a read-only cache", kCached, false, "is_read_only", true, false},
    };
    for (const Case& c : cases) {
        kq::Params params;
        params["supports_wt"].assignCString("true");
        params["allocate_excl_wt_read"].assignCString("true");
        if (c.parameter)
            params[c.parameter].assignCString("1");
        build(true, params);
        uint32_t traced = 0;
        if (c.traced)
            cache->debugView().getComponentTrace().GetTraceSource("CACHE_READ_HIT")->RegisterCounter32(&traced);
        // Another master's exclusive pair brings the line in and makes it
        // dirty, written through or not, so that master 1's first write of
        // the page finds it so.
        const uint32_t exclusive = c.flags | pv::TransactionAttributes::Exclusive;
        uint32_t value = 0;
        ASSERT_TRUE(master->access(true, 0x5000, value, exclusive, 2).isOK());
        value = 1;
        ASSERT_TRUE(master->access(false, 0x5000, value, exclusive, 2).isOK());
        master->load(0x5008, c.flags);
        const uint32_t readHits = stats().read_hit_count;
        EXPECT_EQ(0u, master->load(0x5008, c.flags)) << c.name;
        EXPECT_EQ(c.readsGranted ? 0u : 1u, stats().read_hit_count - readHits) << c.name;
        master->store(0x5008, 2, c.flags);
        const uint32_t writeHits = stats().write_hit_count;
        master->store(0x5008, 3, c.flags);
        EXPECT_EQ(c.writesGranted ? 0u : 1u, stats().write_hit_count - writeHits) << c.name;
        EXPECT_EQ(c.flags == writeThrough ? 3u : 0u, memory(0x5008))
            << c.name << ": a write-through line writes every write below, dirty or not";
        EXPECT_EQ(3u, master->load(0x5008, c.flags)) << c.name;
        // The line that leaves takes its windows along.
        controls->maintenance.clean_by_addr(0x5000, false);
        controls->maintenance.invalidate_by_addr(0x5000, false);
        EXPECT_EQ(3u, memory(0x5008)) << c.name;
        const uint32_t misses = stats().read_miss_allocating_count;
        EXPECT_EQ(3u, master->load(0x5008, c.flags)) << c.name;
        EXPECT_EQ(misses + 1, stats().read_miss_allocating_count) << c.name;
    }
}

TEST_F(PVCacheTest, ALinePokedAwayTakesItsGrantsAlong)
{
    pv::PVCache_DebugRamPort debug;
    debug.connectTo(*cache->findPort("debug_ram"));
    // The fill hands the line's storage to the master, whose next read
    // passes the engine by.
    master->load(0x5008);
    const uint32_t hits = stats().read_hit_count;
    master->load(0x5008);
    ASSERT_EQ(hits, stats().read_hit_count);

    pv::PVCache_DebugFilter byAddress;
    byAddress.address = 0x5000;
    pv::PVCache_DebugLine invalid;
    ASSERT_TRUE(debug.pokeLine(byAddress, invalid));
    uint64_t end = 0;
    const uint32_t value = 0x77;
    std::memcpy(ram->getWriteStorage(0x5008, &end), &value, 4);
    const uint32_t misses = stats().read_miss_allocating_count;
    EXPECT_EQ(0x77u, master->load(0x5008)) << "memory, not the storage of an entry the line left";
    EXPECT_EQ(misses + 1, stats().read_miss_allocating_count);
}

TEST_F(PVCacheTest, AnExclusiveAccessWhoseBeatsSpanLinesIsRefusedWhole)
{
    // Eight 8-byte beats from 32 bytes before a line's end: each beat lies
    // within one line, the access does not.
    for (bool isRead : {true, false}) {
        pv::TransactionAttributes attributes;
        attributes.flags = kCached | pv::TransactionAttributes::Exclusive;
        uint8_t data[64];
        std::memset(data, 0x5A, sizeof data);
        uint8_t status[8] = {};
        const pv::Tx_Result result = cache_test::masterAccess(master->port, isRead, attributes, 0x5000 + kLine - 32,
                                                              data, 3, 8, ACE::Default, nullptr, status);
        EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, result.getStatus()) << isRead;
        for (uint8_t beat : status)
            EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, beat) << isRead;
        EXPECT_FALSE(controls->maintenance.find_in_cache(pv::MemoryAttributes(), 0x5000)) << isRead;
        EXPECT_EQ(0u, memory(0x5000 + kLine - 32)) << isRead << ": nothing written";
    }
}

TEST_F(PVCacheTest, AWriteWindowGoesOnlyToAWriteThatFindsItsLineUniqueAndDirty)
{
    // The read fills the line unique and clean. The first store finds it
    // clean and only makes it dirty; the second, which comes by the route
    // the first found, finds it dirty and takes the window that the third
    // writes through.
    master->load(0x5000);
    for (uint32_t value : {1u, 2u, 3u})
        master->store(0x5008, value);
    EXPECT_EQ(2u, stats().write_hit_count);
    EXPECT_EQ(3u, master->load(0x5008));
    controls->maintenance.clean_by_addr(0x5000, false);
    EXPECT_EQ(3u, memory(0x5008));
}

TEST_F(PVCacheTest, AReservationLeavesTheReadWindowsOfItsLine)
{
    master->load(0x5000);
    uint32_t value = 0;
    const uint32_t exclusive = kCached | pv::TransactionAttributes::Exclusive;
    ASSERT_TRUE(master->access(true, 0x5000, value, exclusive, 2).isOK());
    const uint32_t hits = stats().read_hit_count;
    master->load(0x5004);
    master->load(0x5008);
    EXPECT_EQ(hits, stats().read_hit_count);
}

TEST_F(PVCacheTest, AReservationTakesTheWriteWindowOfItsLineAway)
{
    // Master 3 makes the line dirty here; master 1's first write of the
    // page finds it so and may keep writing it directly.
    uint32_t value = 1;
    ASSERT_TRUE(master->access(false, 0x5000, value, kCached, 3).isOK());
    const uint64_t grants = cache->engine().grantsMade();
    master->store(0x5000, 2);
    ASSERT_EQ(grants + 1, cache->engine().grantsMade());
    const uint32_t exclusive = kCached | pv::TransactionAttributes::Exclusive;
    ASSERT_TRUE(master->access(true, 0x5000, value, exclusive, 2).isOK());
    // Master 1's next write reaches the engine and ends master 2's
    // reservation.
    master->store(0x5000, 3);
    value = 4;
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, master->access(false, 0x5000, value, exclusive, 2).getStatus());
    EXPECT_EQ(3u, master->load(0x5000));
}

TEST_F(PVCacheTest, BeatsThatCrossALineReachBothLinesAndNothingElse)
{
    enum Kind { Read, Write, DebugRead, DebugWrite };
    struct Crossing
    {
        uint32_t line;
        uint32_t offset; // in the first line
        int32_t widthCode;
    };
    const Crossing crossings[] = {
        {8, 6, 2}, {8, 7, 1}, {8, 4, 3}, {8, 7, 3}, {64, 62, 2}, {64, 60, 3}, {64, 57, 3},
    };
    for (const Crossing& row : crossings)
        for (Kind kind : {Read, Write, DebugRead, DebugWrite})
            for (bool held : {true, false}) {
                const std::string name = "line " + std::to_string(row.line) + " offset " +
                                         std::to_string(row.offset) + " width " +
                                         std::to_string(1 << row.widthCode) + " kind " + std::to_string(kind) +
                                         (held ? " held" : " not held");
                lineLength = row.line;
                build(true);
                const uint32_t span = 4 * row.line;
                std::vector<uint8_t> image(span);
                uint64_t end = 0;
                uint8_t* storage = ram->getWriteStorage(0, &end);
                for (uint32_t i = 0; i < span; ++i)
                    image[i] = storage[i] = static_cast<uint8_t>(i * 7 + 3);
                // Four held lines fill both sets, so a piece that ran past
                // its line would land in another held line.
                for (uint32_t line = 0; held && line < 4; ++line)
                    master->load(line * row.line);

                const uint64_t address = row.line + row.offset;
                const uint32_t width = 1u << row.widthCode;
                uint8_t beat[8];
                pv::TransactionAttributes attributes;
                attributes.flags = kCached;
                Tx_Result status;
                if (kind == Read || kind == DebugRead) {
                    pv::ReadTransaction transaction(address, row.widthCode, beat, &attributes);
                    status = kind == Read ? cache->read(0, transaction) : cache->debugRead(0, transaction);
                    EXPECT_EQ(0, std::memcmp(beat, &image[address], width)) << name;
                } else {
                    for (uint32_t i = 0; i < width; ++i)
                        image[address + i] = beat[i] = static_cast<uint8_t>(0xA0 + i);
                    pv::WriteTransaction transaction(address, row.widthCode, beat, &attributes);
                    status = kind == Write ? cache->write(0, transaction) : cache->debugWrite(0, transaction);
                }
                EXPECT_EQ(Tx_Result::OK, status.getStatus()) << name;

                std::vector<uint8_t> seen(span);
                for (uint32_t i = 0; i < span; ++i)
                    EXPECT_TRUE(cache->debugRead(0, pv::ReadTransaction(i, 0, &seen[i], &attributes)).isOK());
                EXPECT_EQ(image, seen) << name << ": what the cache shows";
                controls->maintenance.clean_all();
                EXPECT_EQ(0, std::memcmp(image.data(), storage, span)) << name << ": memory after a clean";
            }
    lineLength = kLine;
}

TEST_F(PVCacheTest, AnAccessRefusedInResetIsReportedOncePerLine)
{
    cache_test::CacheVerbosity verbose("1");
    controls->reset.setValueConnector(kq::Signal::Asserted);
    uint8_t beat[4] = {};
    const uint8_t one[4] = {1, 0, 0, 0};
    pv::FarAtomicRequest add(far_atomic::add, 4, one);
    pv::AccessRead atomic;
    atomic.farAtomic = &add;
    pv::TransactionAttributes attributes;
    attributes.flags = kCached;
    attributes.masterId = 3;
    // A far atomic that a route brought keeps its marks: it is refused
    // before the cache takes it.
    pv::TransactionAttributes routed = attributes;
    routed.flags |= pv::TransactionAttributes::NonAddressRouted;
    routed.user = uint64_t(pv::TransactionAttributes::KindFarAtomic) << 32;
    const std::string header = "Cache contents: Received a downstream request whilst cache is held in reset.\n"
                               "This implies that the upstream system is not in reset but we are.\n"
                               "The request from upstream was:-\n    ";
    struct Case
    {
        const char* name;
        pv::AccessRead* access;
        pv::TransactionAttributes* attributes;
        std::string request;
    } cases[] = {
        {"beat", nullptr, &attributes, "id:3 s-0000000000001006 4Bx1-iSp-icf-ocf"},
        {"far atomic", &atomic, &routed, ""},
    };
    std::ostringstream printed;
    cache::printFarAtomicRequest(printed, add, routed, 0x1006);
    cases[1].request = printed.str();
    for (const Case& c : cases) {
        const uint32_t diagnostics = stats().diagnostic_message_count;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Tx_Result::ABORT,
                  cache->read(0, pv::ReadTransaction(0x1006, 2, beat, c.attributes, c.access)).getStatus())
            << c.name;
        EXPECT_EQ(header + c.request + "\n", testing::internal::GetCapturedStderr()) << c.name;
        EXPECT_EQ(diagnostics + 1, stats().diagnostic_message_count) << c.name;
    }
    // A burst over two lines, beat by beat as the bus brings it, is reported
    // once for each line, as the beats it has there.
    {
        const uint32_t diagnostics = stats().diagnostic_message_count;
        uint8_t burst[48] = {};
        pv::AccessRead access;
        access.data = burst;
        access.beats = 6;
        access.log2BeatSize = 3;
        testing::internal::CaptureStderr();
        for (uint32_t beat = 0; beat < access.beats; ++beat)
            EXPECT_EQ(Tx_Result::ABORT,
                      cache->read(0, pv::ReadTransaction(0x1030 + 8 * beat, 3, burst + 8 * beat, &attributes, &access))
                          .getStatus());
        EXPECT_EQ(header + "id:3 s-0000000000001030 8Bx2-iSp-icf-ocf\n" + header +
                      "id:3 s-0000000000001040 8Bx4-iSp-icf-ocf\n",
                  testing::internal::GetCapturedStderr());
        EXPECT_EQ(diagnostics + 2, stats().diagnostic_message_count);
    }
    // A snoop from below in reset is reported and counted alike.
    const uint32_t diagnostics = stats().diagnostic_message_count;
    EXPECT_EQ("\n\n*** ERROR: Cache board.cache received a snoop request whilst it was in reset!\n\n",
              printedForASnoop(ACE::ReadShared));
    EXPECT_EQ(diagnostics + 1, stats().diagnostic_message_count);
}

TEST_F(PVCacheTest, ASnoopInResetIsReportedOnlyWithModelledState)
{
    cache_test::CacheVerbosity verbose("1");
    for (bool modelled : {true, false}) {
        build(modelled);
        controls->reset.setValueConnector(kq::Signal::Asserted);
        EXPECT_EQ(modelled ? "\n\n*** ERROR: Cache board.cache received a snoop request whilst it was in reset!\n\n" : "",
                  printedForASnoop(ACE::CleanInvalid))
            << modelled;
        EXPECT_EQ(modelled ? 1u : 0u, stats().diagnostic_message_count) << modelled;
    }
}

TEST_F(PVCacheTest, EachHitOrMissCountsInTheCounterOfItsKind)
{
    using Counter = uint32_t cache::stats_t::*;
    static const Counter counters[] = {&cache::stats_t::read_miss_allocating_count,
                                       &cache::stats_t::read_miss_allocating_preload_count,
                                       &cache::stats_t::read_miss_not_allocating_count,
                                       &cache::stats_t::read_miss_not_allocating_preload_count,
                                       &cache::stats_t::read_hit_count,
                                       &cache::stats_t::read_hit_preload_count,
                                       &cache::stats_t::shared_read_hit_count,
                                       &cache::stats_t::shared_read_hit_preload_count,
                                       &cache::stats_t::snoop_hit_count,
                                       &cache::stats_t::shared_read_miss_allocating_count,
                                       &cache::stats_t::shared_read_miss_allocating_preload_count,
                                       &cache::stats_t::shared_read_miss_not_allocating_count,
                                       &cache::stats_t::shared_read_miss_not_allocating_preload_count,
                                       &cache::stats_t::snoop_miss_count,
                                       &cache::stats_t::write_miss_allocating_count,
                                       &cache::stats_t::write_miss_allocating_preload_count,
                                       &cache::stats_t::write_miss_not_allocating_count,
                                       &cache::stats_t::write_miss_not_allocating_preload_count,
                                       &cache::stats_t::write_hit_count,
                                       &cache::stats_t::write_hit_preload_count};
    // Inner types: 0xF write-back with both allocation hints, 0xB without
    // read allocation, 0x7 without write allocation; 0x100 inner shareable.
    constexpr uint32_t kShared = kCached | 0x100;
    constexpr uint32_t kNoReadAllocate = 0xBB;
    constexpr uint32_t kNoWriteAllocate = 0x77;
    constexpr uint64_t kAddress = 0x1000;
    auto preload = [this](uint32_t flags, bool makeUnique) {
        pv::TransactionAttributes attributes;
        attributes.flags = flags;
        uint64_t state = 0;
        EXPECT_TRUE(controls->maintenance.preload(attributes, kAddress, makeUnique, state).isOK());
    };
    auto writeBack = [this] {
        pv::TransactionAttributes attributes;
        attributes.flags = kShared;
        uint32_t value = 0;
        EXPECT_TRUE(
            cache_test::masterAccess(master->port, false, attributes, kAddress, &value, 2, 1, ACE::WriteBack).isOK());
    };
    auto snoop = [this] {
        uint8_t line[kLine] = {};
        ACE::SnoopRequest request = lineSnoop(ACE::ReadShared, line, kAddress, 1);
        cache->aceSnoopRequest(0, &request, nullptr);
    };
    // A read with a size but no buffer.
    auto noBytes = [this](uint32_t flags) {
        pv::TransactionAttributes attributes;
        attributes.flags = flags;
        EXPECT_EQ(Tx_Result::WONTPREFETCH,
                  cache_test::masterAccess(master->port, true, attributes, kAddress, nullptr, 2, 1, ACE::ReadNoSnoop)
                      .getStatus());
    };
    struct Case
    {
        const char* what;
        std::function<void()> before;
        std::function<void()> access;
        Counter counter;
        // The event the access fires, with its IS_SHARED and IS_PRELOAD;
        // none for snoops, hits of preloads and the unique writes that
        // preloads make.
        const char* event;
        uint8_t shared;
        uint8_t preload;
    };
    const std::function<void()> nothing = [] {};
    const Case cases[] = {
        {"read of an absent line", nothing, [&] { master->load(kAddress); },
         &cache::stats_t::read_miss_allocating_count, "CACHE_READ_MISS", 0, 0},
        {"read without read allocation", nothing, [&] { master->load(kAddress, kNoReadAllocate); },
         &cache::stats_t::read_miss_not_allocating_count, "CACHE_READ_MISS", 0, 0},
        {"read of a held line", [&] { master->load(kAddress); }, [&] { master->load(kAddress + 4); },
         &cache::stats_t::read_hit_count, "CACHE_READ_HIT", 0, 0},
        {"shared read of an absent line", nothing, [&] { master->load(kAddress, kShared); },
         &cache::stats_t::shared_read_miss_allocating_count, "CACHE_READ_MISS", 1, 0},
        {"shared read without read allocation", nothing, [&] { master->load(kAddress, kNoReadAllocate | 0x100); },
         &cache::stats_t::shared_read_miss_not_allocating_count, "CACHE_READ_MISS", 1, 0},
        // A read that would pass the cache without bytes to move is no miss.
        {"read of no bytes without read allocation", nothing, [&] { noBytes(kNoReadAllocate); }, nullptr, nullptr,
         0, 0},
        {"shared read of no bytes without read allocation", nothing, [&] { noBytes(kNoReadAllocate | 0x100); },
         nullptr, nullptr, 0, 0},
        {"shared read of a held line", [&] { master->load(kAddress, kShared); },
         [&] { master->load(kAddress, kShared); }, &cache::stats_t::shared_read_hit_count, "CACHE_READ_HIT", 1, 0},
        {"write to an absent line", nothing, [&] { master->store(kAddress, 1); },
         &cache::stats_t::write_miss_allocating_count, "CACHE_WRITE_MISS", 0, 0},
        {"write without write allocation", nothing, [&] { master->store(kAddress, 1, kNoWriteAllocate); },
         &cache::stats_t::write_miss_not_allocating_count, "CACHE_WRITE_MISS", 0, 0},
        {"write to a held unique line", [&] { master->store(kAddress, 1); }, [&] { master->store(kAddress, 2); },
         &cache::stats_t::write_hit_count, "CACHE_WRITE_HIT", 0, 0},
        {"preload of an absent line", nothing, [&] { preload(kCached, false); },
         &cache::stats_t::read_miss_allocating_preload_count, "CACHE_READ_MISS", 0, 1},
        {"preload of a held line", [&] { master->load(kAddress); }, [&] { preload(kCached, false); },
         &cache::stats_t::read_hit_preload_count, nullptr, 0, 0},
        {"shared preload of an absent line", nothing, [&] { preload(kShared, false); },
         &cache::stats_t::shared_read_miss_allocating_preload_count, "CACHE_READ_MISS", 1, 1},
        {"shared preload of a held line", [&] { master->load(kAddress, kShared); }, [&] { preload(kShared, false); },
         &cache::stats_t::shared_read_hit_preload_count, nullptr, 0, 0},
        {"preload for writing of an absent line", nothing, [&] { preload(kCached, true); },
         &cache::stats_t::write_miss_allocating_preload_count, "CACHE_WRITE_MISS", 0, 1},
        {"preload for writing of a held line", [&] { master->store(kAddress, 1); }, [&] { preload(kCached, true); },
         &cache::stats_t::write_hit_preload_count, nullptr, 0, 0},
        {"shared preload for writing of an absent line", nothing, [&] { preload(kShared, true); },
         &cache::stats_t::write_miss_allocating_preload_count, nullptr, 0, 0},
        // Unique writes and write-backs count apart, and are traced as
        // shared.
        {"shared write to a held line", [&] { master->store(kAddress, 1, kShared); },
         [&] { master->store(kAddress, 2, kShared); }, nullptr, "CACHE_WRITE_HIT", 1, 0},
        {"write-back to a held line", [&] { master->load(kAddress, kShared); },
         writeBack, nullptr, "CACHE_WRITE_HIT", 1, 0},
        {"snoop of a held shareable line", [&] { master->load(kAddress, kShared); }, snoop,
         &cache::stats_t::snoop_hit_count, nullptr, 0, 0},
        {"snoop of an absent line", nothing, snoop, &cache::stats_t::snoop_miss_count, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        build(true);
        keepInnerShareableRequestsInTheDomain();
        c.before();
        kq::ComponentTrace& trace = cache->debugView().getComponentTrace();
        std::vector<XTV::v1::TraceSource*> sources;
        for (const char* name : {"CACHE_READ_MISS", "CACHE_WRITE_MISS", "CACHE_READ_HIT", "CACHE_WRITE_HIT"})
            sources.push_back(trace.GetTraceSource(name));
        cache_test::TraceLog log(sources);
        const cache::stats_t before = stats();
        c.access();
        for (Counter counter : counters)
            EXPECT_EQ(before.*counter + (counter == c.counter ? 1 : 0), stats().*counter) << c.what;
        if (!c.event) {
            EXPECT_TRUE(log.events.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(std::vector<std::string>{c.event}, log.names()) << c.what;
        EXPECT_EQ(c.shared, log.events[0].field<uint8_t>("IS_SHARED")) << c.what;
        EXPECT_EQ(c.preload, log.events[0].field<uint8_t>("IS_PRELOAD")) << c.what;
    }
}

TEST_F(PVCacheTest, AFailedLineFillHandsTheReadTheBytesThatCame)
{
    // Of line 0x8000 only the first half can be read.
    const uint32_t shared = kCached | 0x100;
    for (uint32_t flags : {kCached, shared}) {
        build(true);
        ram->setAccess(0x8020, 0x803F, pv::ACCESSTYPE_RW, pv::ACCESSMODE_ABORT);
        uint64_t end = 0;
        std::memset(ram->getWriteStorage(0x8000, &end), 0x5A, 0x20);
        uint32_t value = 0;
        EXPECT_EQ(Tx_Result::OK, master->access(true, 0x8004, value, flags).getStatus()) << flags;
        EXPECT_EQ(0x5A5A5A5Au, value) << flags;
        EXPECT_EQ(Tx_Result::ABORT, master->access(true, 0x8024, value, flags).getStatus()) << flags;
        EXPECT_EQ(2u, stats().linefill_failed_count) << flags;
        EXPECT_FALSE(controls->maintenance.find_in_cache(pv::MemoryAttributes(), 0x8000)) << flags;
    }
}

TEST_F(PVCacheTest, AReadUniqueWhoseFillFailsPartWayAnswersEachBeatAsItsBytesCame)
{
    ram->setAccess(0x8020, 0x803F, pv::ACCESSTYPE_RW, pv::ACCESSMODE_ABORT);
    uint64_t end = 0;
    std::memset(ram->getWriteStorage(0x8000, &end), 0x5A, 0x20);
    pv::TransactionAttributes attributes;
    attributes.flags = kCached | 0x100;
    attributes.masterId = 1;
    uint64_t data[kLine / 8] = {};
    uint8_t statuses[kLine / 8] = {};
    pv::pvbusmaster_t::access_descriptor_t descriptor;
    descriptor.log2ElementSize = 3;
    descriptor.data = reinterpret_cast<uint8_t*>(data);
    descriptor.count = kLine / 8;
    descriptor.status = statuses;
    ACE::ace_operation_t op = ACE::ReadUnique;
    Tx_Result status;
    master->port.read(status, attributes, op, 0x8000, descriptor);
    EXPECT_EQ(Tx_Result::ABORT, status.getStatus());
    EXPECT_EQ((std::vector<uint8_t>{Tx_Result::OK, Tx_Result::OK, Tx_Result::OK, Tx_Result::OK, Tx_Result::ABORT}),
              std::vector<uint8_t>(statuses, statuses + 5));
    for (int beat = 0; beat < 4; ++beat)
        EXPECT_EQ(0x5A5A5A5A5A5A5A5Aull, data[beat]) << beat;
}

TEST_F(PVCacheTest, APreloadForAReadIsTracedAndAnsweredAsThatRead)
{
    cache_test::TraceLog log({cache->debugView().getComponentTrace().GetTraceSource("entry_after_read")});
    constexpr uint64_t kHeldAlone = ACE::SnoopRequest::responseWord(
        ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared | ACE::SnoopRequest::WasUnique);
    struct Case
    {
        const char* what;
        uint32_t flags;
        uint64_t address;
        ACE::ace_operation_t op;
        uint64_t response;
    } cases[] = {
        {"non-shareable", kCached, 0x3004, ACE::ReadNoSnoop, 0},
        {"inner shareable", kCached | 0x100, 0x3044, ACE::ReadOnce, kHeldAlone},
    };
    for (const Case& c : cases) {
        pv::TransactionAttributes attributes;
        attributes.flags = c.flags;
        // The preload that brings the line in, then one that finds it.
        for (int preload = 0; preload < 2; ++preload) {
            log.events.clear();
            uint64_t response = 0;
            EXPECT_TRUE(controls->maintenance.preload(attributes, c.address, false, response).isOK());
            EXPECT_EQ(c.response, response) << c.what << " " << preload;
            ASSERT_EQ(1u, log.events.size()) << c.what << " " << preload;
            EXPECT_EQ(c.op, log.events[0].field<uint32_t>("ace_operation")) << c.what;
            EXPECT_EQ(c.address, log.events[0].field<uint64_t>("trans_begin_address")) << c.what;
        }
    }
}

TEST_F(PVCacheTest, MemoryBehindTheCacheIsStaleUntilTheLineIsCleaned)
{
    // "is_read_only" only marks direct-access grants, which no hit here
    // hands out: a read-only cache keeps the lines written too.
    for (const bool readOnly : {true, false}) {
        kq::Params params;
        params["is_read_only"].setBool(readOnly);
        build(true, params);
        master->store(0x4000, 0xCAFE);
        EXPECT_EQ(0u, memory(0x4000)) << "the dirty line stays in the cache, read-only " << readOnly;
    }
    EXPECT_EQ(0xCAFEu, master->load(0x4000, kCached | pv::TransactionAttributes::Debug))
        << "a debug read through the cache sees the line";
    EXPECT_EQ(1u, stats().write_miss_allocating_count) << "a debug read counts nothing";

    controls->maintenance.clean_by_addr(0x4000, false);
    EXPECT_EQ(0xCAFEu, memory(0x4000));
    EXPECT_EQ(1u, stats().clean_count);
    EXPECT_TRUE(controls->maintenance.find_in_cache(pv::MemoryAttributes(), 0x4000)) << "a clean keeps the line";

    // An invalidate drops dirty data; a clean-all writes every dirty line.
    master->store(0x4000, 0xBAD);
    controls->maintenance.invalidate_by_addr(0x4000, false);
    EXPECT_EQ(0xCAFEu, master->load(0x4000));
    master->store(0x4040, 0x600D);
    controls->maintenance.clean_all();
    EXPECT_EQ(0x600Du, memory(0x4040));

    // A debug write reaches a clean line and memory alike.
    master->store(0x4080, 0xDEB, kCached | pv::TransactionAttributes::Debug);
    EXPECT_EQ(0xDEBu, memory(0x4080));
}

TEST_F(PVCacheTest, MaintenanceWithoutDataFromAboveReachesTheLine)
{
    struct Case
    {
        ACE::ace_operation_t op;
        uint32_t below;
        bool held;
    } cases[] = {{ACE::CleanShared, 0xCAFE, true}, {ACE::CleanInvalid, 0xCAFE, false}, {ACE::MakeInvalid, 0, false}};
    for (const Case& c : cases) {
        build(true);
        master->store(0x4000, 0xCAFE);
        ASSERT_EQ(0u, memory(0x4000)) << c.op;
        EXPECT_TRUE(maintain(c.op, 0x4000).isOK()) << c.op;
        EXPECT_EQ(c.below, memory(0x4000)) << c.op;
        EXPECT_EQ(c.held, controls->maintenance.find_in_cache(pv::MemoryAttributes(), 0x4000)) << c.op;
        EXPECT_EQ(1u, stats().operation_count[c.op]) << c.op;
    }
}

TEST_F(PVCacheTest, ACleanFromAboveWritesTheDirtyDataOfTheCachesAboveBelow)
{
    build(true, kq::Params(), 2, 2);
    CachingMaster peer;
    peerHolds(peer, 0xB000, true);
    peer.data[0] = 0x0D;
    peer.data[1] = 0x60;
    kq::ComponentTrace& trace = cache->debugView().getComponentTrace();
    cache_test::TraceLog log({trace.GetTraceSource("ALLOC_WRITE")});

    EXPECT_TRUE(maintain(ACE::CleanInvalid, 0xB000, kCached | 0x100).isOK());
    EXPECT_EQ((std::vector<ACE::ace_operation_t>{ACE::CleanInvalid}), peer.ops);
    EXPECT_FALSE(peer.holds);
    EXPECT_EQ(0x600Du, memory(0xB000));
    EXPECT_EQ(1u, stats().write_back_of_passed_dirty_count);
    ASSERT_EQ(std::vector<std::string>{"ALLOC_WRITE"}, log.names()) << "the passed line, on its way below";
    EXPECT_EQ(0xB000u, log.events[0].field<uint64_t>("NS_ADDR"));
    EXPECT_LE(4u, log.events[0].field<uint32_t>("ENTRY_INDEX")) << "a phantom entry above the 2 x 2 lines";
    EXPECT_FALSE(controls->maintenance.find_in_cache(pv::MemoryAttributes(), 0xB000));
}

TEST_F(PVCacheTest, ALineTheCachesAbovePassIntoAPhantomEntryIsTracedAsAnAllocation)
{
    struct Row
    {
        const char* what;
        bool isRead;
        ACE::ace_operation_t op;
        uint32_t flags;
    } rows[] = {
        {"a ReadUnique that misses", true, ACE::ReadUnique, kCached | 0x100},
        {"a shareable write of a type that does not write-allocate", false, ACE::WriteNoSnoop, 0x77 | 0x100},
    };
    for (const Row& row : rows) {
        build(true, kq::Params(), 2, 2);
        CachingMaster peer;
        peerHolds(peer, 0xB000, true);
        kq::ComponentTrace& trace = cache->debugView().getComponentTrace();
        cache_test::TraceLog log({trace.GetTraceSource("ALLOC_WRITE"), trace.GetTraceSource("ENTRY_SET_DIRTY")});
        pv::TransactionAttributes attributes;
        attributes.flags = row.flags;
        uint32_t value = 0;
        ASSERT_TRUE(cache_test::masterAccess(master->port, row.isRead, attributes, 0xB004, &value, 2, 1, row.op).isOK())
            << row.what;
        ASSERT_EQ(std::vector<std::string>{"ALLOC_WRITE"}, log.names()) << row.what;
        EXPECT_EQ(0xB004u, log.events[0].field<uint64_t>("NS_ADDR")) << row.what;
        EXPECT_LE(4u, log.events[0].field<uint32_t>("ENTRY_INDEX")) << row.what << ": a phantom entry";
        EXPECT_EQ(nullptr, cache->engine().pageRecord(0xB000, false)) << row.what << ": the page let go with the line";
    }
}

TEST_F(PVCacheTest, ShareableMissesAskTheCachesAbove)
{
    build(true, kq::Params(), 2, 2);
    CachingMaster peer;
    peerHolds(peer, 0xB000, true);
    peer.data[0] = 0x0D;
    peer.data[1] = 0x60;
    // Inner shareable.
    constexpr uint32_t kShared = kCached | 0x100;

    EXPECT_EQ(0x600Du, master->load(0xB000, kShared)) << "the peer's dirty copy answers";
    EXPECT_EQ(0u, memory(0xB000)) << "the dirty data moved into the cache";
    EXPECT_EQ((std::vector<ACE::ace_operation_t>{ACE::ReadShared}), peer.ops);
    EXPECT_EQ(1u, stats().upstream_snoop_data_count);
    EXPECT_TRUE(peer.holds) << "a shared copy stays";

    // A store to the shared line takes the peer's copy away first.
    master->store(0xB004, 0x77, kShared);
    EXPECT_EQ(ACE::CleanInvalid, peer.ops.back());
    EXPECT_FALSE(peer.holds);
    controls->maintenance.clean_by_addr(0xB000, false);
    EXPECT_EQ(0x600Du, memory(0xB000));
    EXPECT_EQ(0x77u, memory(0xB004));

    // Non-shareable requests snoop nobody.
    const size_t snoops = peer.ops.size();
    master->load(0xC000);
    EXPECT_EQ(snoops, peer.ops.size());
}

TEST_F(PVCacheTest, DebugAccessesReachTheCopyInTheCacheAboveWithoutTakingIt)
{
    // Inner shareable.
    constexpr uint32_t kSharedDebug = kCached | 0x100 | pv::TransactionAttributes::Debug;
    // A cache with lines, and one without.
    for (uint32_t sets : {2u, 0u}) {
        build(true, kq::Params(), sets, 2);
        CachingMaster peer;
        peerHolds(peer, 0xB000, true);
        peer.data[4] = 0x0D;
        peer.data[5] = 0x60;
        const std::string what = std::to_string(sets) + " sets";

        EXPECT_EQ(0x600Du, master->load(0xB004, kSharedDebug)) << what;
        master->store(0xB008, 0xBEEF, kSharedDebug);
        EXPECT_EQ((std::vector<ACE::ace_operation_t>{ACE::DebugRead, ACE::DebugWrite}), peer.ops) << what;
        EXPECT_TRUE(peer.holds && peer.dirty) << what << ": the peer keeps its dirty line";
        EXPECT_EQ(0xEF, peer.data[8]) << what;
        EXPECT_EQ(0xBEEFu, memory(0xB008)) << what;
        EXPECT_FALSE(controls->maintenance.find_in_cache(pv::MemoryAttributes(), 0xB000))
            << what << ": nothing was allocated";
        EXPECT_EQ(1u, stats().upstream_snoop_data_count) << what;
        EXPECT_EQ(0u, stats().upstream_snoop_count) << what << ": debug snoops are not counted as snoops";
    }
}

TEST_F(PVCacheTest, ASnoopOfAnOperationNoCacheAnswersIsRefusedAndTouchesNothing)
{
    master->store(0x1000, 0x11);
    const uint64_t held = cache->engine().entryTag(cache->engine().lookup(0x1000, false));
    for (ACE::ace_operation_t op : {ACE::ReadNoSnoop, ACE::CleanUnique, ACE::MakeUnique, ACE::WriteUnique,
                                    ACE::WriteBack, ACE::Evict, ACE::Default, ACE::MemoryBarrier, ACE::NoOperation}) {
        uint8_t line[kLine] = {};
        ACE::SnoopRequest snoop = lineSnoop(op, line, 0x1000);
        cache->aceSnoopRequest(0, &snoop, nullptr);
        EXPECT_EQ(op == ACE::NoOperation ? 0 : ACE::SnoopRequest::Error, snoop.flags()) << ACE::operationName(op);
        EXPECT_EQ(held, cache->engine().entryTag(cache->engine().lookup(0x1000, false))) << ACE::operationName(op);
    }
}

TEST_F(PVCacheTest, SnoopsFromBelowReachTheCachesAbove)
{
    build(true, kq::Params(), 2, 2);
    CachingMaster peer;
    peerHolds(peer, 0xD000, true);
    peer.data[4] = 0x42;

    uint8_t line[kLine] = {};
    ACE::SnoopRequest snoop = lineSnoop(ACE::ReadShared, line, 0xD000, 1);
    cache->aceSnoopRequest(0, &snoop, nullptr);
    EXPECT_EQ(ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty | ACE::SnoopRequest::IsShared,
              snoop.flags())
        << "not held here: the peer answers";
    EXPECT_EQ(0x42, line[4]);

    // A line held here and above: an invalidating snoop takes both.
    master->load(0xD000, kCached | 0x100);
    snoop.op = ACE::CleanInvalid;
    cache->aceSnoopRequest(0, &snoop, nullptr);
    EXPECT_FALSE(peer.holds);
    EXPECT_FALSE(controls->maintenance.find_in_cache(pv::MemoryAttributes(), 0xD000));
    EXPECT_EQ(ACE::CleanInvalid, peer.ops.back());
}

TEST_F(PVCacheTest, SnoopsCarryTheirLatency)
{
    kq::Params params;
    params["snoop_data_transfer_latency"].setUInt64(2);
    params["cache_maintenance_latency"].setUInt64(30);
    params["snoop_issue_latency"].setUInt64(5);
    // Of the 32 ports above only the peer's takes snoops: the plain master
    // on port 0 has no snoop channel, and the others are not connected.
    build(true, params, 2, 32);
    CachingMaster peer;
    peerHolds(peer, 0xD000, false);

    // From below: data by the byte, maintenance as one latency, and each
    // snoop sent to the one port above that takes it.
    struct Case
    {
        const char* what;
        ACE::ace_operation_t op;
        uint64_t line;
        uint64_t latency;
    };
    const Case cases[] = {
        {"a read snoop that gets data", ACE::ReadShared, 0xD000, 5 + 2 * kLine},
        {"a read snoop that gets none", ACE::ReadShared, 0xE000, 5},
        {"a cleaning snoop", ACE::CleanInvalid, 0xE000, 5 + 30},
    };
    for (const Case& c : cases) {
        uint8_t line[kLine] = {};
        ACE::SnoopRequest snoop = lineSnoop(c.op, line, c.line, 1);
        cache->aceSnoopRequest(0, &snoop, nullptr);
        EXPECT_EQ(c.latency, snoop.latency) << c.what;
    }

    // From above: a shareable miss snoops the one other port.
    pv::TransactionAttributes attributes;
    attributes.flags = kCached | 0x100;
    uint32_t value = 0;
    uint64_t latency = 0;
    ASSERT_TRUE(cache_test::masterAccess(master->port, true, attributes, 0xF000, &value, 2, 1, ACE::ReadNoSnoop,
                                         &latency)
                    .isOK());
    EXPECT_EQ(5u, latency);
    // Maintenance from above: the snoop, then the maintenance latency.
    latency = 0;
    attributes.flags |= pv::TransactionAttributes::CacheMaintenance;
    ASSERT_TRUE(cache_test::masterAccess(master->port, true, attributes, 0xF000, nullptr, -1, 0, ACE::CleanInvalid,
                                         &latency)
                    .isOK());
    EXPECT_EQ(5u + 30, latency);
}

TEST_F(PVCacheTest, TraceSourcesAreListedByName)
{
    kq::ComponentTrace& trace = cache->debugView().getComponentTrace();
    for (const char* name :
         {"entry_after_read", "entry_after_write", "ALLOC_WRITE", "ALLOC_LINEFILL", "CACHE_READ_MISS",
          "CACHE_WRITE_MISS", "CACHE_READ_HIT", "CACHE_WRITE_HIT", "ArchMsg.Warning.ns_s_dirty_hit",
          "ERROR_MIXED_ATTRIBUTES_LINE", "ERROR_MIXED_ATTRIBUTES_PAGE", "ArchMsg.Error.cached_attributes_mismatch",
          "ArchMsg.Error.cached_attributes_mismatch#lineinfo", "MAINTENANCE_INVALIDATE_ALL", "IMPRECISE_ABORT",
          "change_upstream_disabled_ports", "change_dvm_disabled_ports"})
        EXPECT_NE(nullptr, trace.GetTraceSource(name)) << name;

    uint32_t invalidations = 0;
    trace.GetTraceSource("MAINTENANCE_INVALIDATE_ALL")->RegisterCounter32(&invalidations);
    controls->maintenance.invalidate_all();
    EXPECT_EQ(1u, invalidations);
}

TEST_F(PVCacheTest, ADirtyLineDroppedUnwrittenIsMarkedCleanFirst)
{
    controls->reset.setValueConnector(kq::Signal::Deasserted);
    kq::ComponentTrace& trace = cache->debugView().getComponentTrace();
    cache_test::TraceLog log({trace.GetTraceSource("ENTRY_SET_DIRTY"), trace.GetTraceSource("ENTRY_BECOMES_INVALID")});
    struct Case
    {
        const char* what;
        std::function<void()> drop;
    };
    const Case cases[] = {
        {"invalidate all", [&] { controls->maintenance.invalidate_all(); }},
        {"invalidate by address", [&] { controls->maintenance.invalidate_by_addr(0x5000, false); }},
        {"invalidate by set/way",
         [&] {
             const uint32_t entry = cache->engine().lookup(0x5000, false);
             controls->maintenance.invalidate_by_set_way(entry / 2, entry % 2, false);
         }},
        {"reset",
         [&] {
             controls->reset.setValueConnector(kq::Signal::Asserted);
             controls->reset.setValueConnector(kq::Signal::Deasserted);
         }},
        {"a MakeInvalid from above", [&] { maintain(ACE::MakeInvalid, 0x5000); }},
        {"a MakeUnique from above", [&] { maintain(ACE::MakeUnique, 0x5000, kCached | 0x100); }},
    };
    for (const Case& c : cases) {
        master->store(0x5000, 1);
        log.events.clear();
        c.drop();
        ASSERT_EQ((std::vector<std::string>{"ENTRY_SET_DIRTY", "ENTRY_BECOMES_INVALID"}), log.names()) << c.what;
        EXPECT_EQ(0u, log.events[0].field<uint8_t>("STATUS")) << c.what;
        EXPECT_EQ(0u, memory(0x5000)) << c.what << ": its data is discarded";
    }
}

TEST_F(PVCacheTest, InvalidateBySetWayTracesADirtyLineOnceItIsMarkedClean)
{
    controls->reset.setValueConnector(kq::Signal::Deasserted);
    kq::ComponentTrace& trace = cache->debugView().getComponentTrace();
    cache_test::TraceLog log({trace.GetTraceSource("ENTRY_SET_DIRTY"), trace.GetTraceSource("MAINTENANCE_INV_SET_WAY"),
                              trace.GetTraceSource("ENTRY_BECOMES_INVALID")});
    master->store(0x5000, 1);
    const uint32_t entry = cache->engine().lookup(0x5000, false);
    log.events.clear();
    controls->maintenance.invalidate_by_set_way(entry / 2, entry % 2, false);
    ASSERT_EQ((std::vector<std::string>{"ENTRY_SET_DIRTY", "MAINTENANCE_INV_SET_WAY", "ENTRY_BECOMES_INVALID"}),
              log.names());
    EXPECT_EQ('x', log.events[1].field<uint8_t>("STATE")) << "was dirty, now invalid";
}

TEST_F(PVCacheTest, ADirtyLineInFlightForTheOtherSecurityStateIsReportedOnAHit)
{
    kq::ComponentTrace& trace = cache->debugView().getComponentTrace();
    // Listening to the hits keeps every load reaching the engine.
    cache_test::TraceLog log({trace.GetTraceSource("ArchMsg.Warning.ns_s_dirty_hit"),
                              trace.GetTraceSource("CACHE_READ_HIT")});
    master->load(0x5000);
    // The non-secure copy of the line, dirty, on its way out.
    const uint32_t phantom = cache->engine().tagAndDataRam().realEntries();
    cache->engine().pokeEntry(phantom, cache::tag::Valid | cache::tag::Dirty | cache::tag::NonSecure | 0x5000,
                              nullptr);
    log.events.clear();
    master->load(0x5004);
    ASSERT_EQ((std::vector<std::string>{"ArchMsg.Warning.ns_s_dirty_hit", "CACHE_READ_HIT"}), log.names());
    EXPECT_EQ(phantom, log.events[0].field<uint32_t>("INDEX1"));
    EXPECT_EQ(1u, stats().ns_s_dirty_hit_count);
}

TEST_F(PVCacheTest, ASnoopChecksALineOnItsWayOutAsAHeldOne)
{
    kq::ComponentTrace& trace = cache->debugView().getComponentTrace();
    cache_test::TraceLog log({trace.GetTraceSource("ArchMsg.Warning.ns_s_dirty_hit"),
                              trace.GetTraceSource("ERROR_MIXED_ATTRIBUTES_LINE")});
    master->load(0x5000);
    // The non-secure copy of the line, dirty and non-shareable, on its way
    // out.
    const uint32_t phantom = cache->engine().tagAndDataRam().realEntries();
    cache->engine().pokeEntry(phantom, cache::tag::Valid | cache::tag::Dirty | cache::tag::NonSecure | 0x5000,
                              nullptr);
    uint8_t line[kLine] = {};
    ACE::SnoopRequest snoop = lineSnoop(ACE::ReadShared, line, 0x5000 | cache::tag::NonSecure, 1);
    cache->aceSnoopRequest(0, &snoop, nullptr);
    ASSERT_EQ((std::vector<std::string>{"ArchMsg.Warning.ns_s_dirty_hit", "ERROR_MIXED_ATTRIBUTES_LINE"}),
              log.names());
    EXPECT_EQ(phantom, log.events[0].field<uint32_t>("INDEX0"));
    EXPECT_EQ(phantom, log.events[1].field<uint32_t>("ENTRY_INDEX"));
    EXPECT_EQ(0, snoop.flags() & ACE::SnoopRequest::DataTransfer) << "an inner shareable snoop sees no such line";
}

TEST_F(PVCacheTest, ALineMarkedForMixedAttributesStillGivesReadWindows)
{
    kq::ComponentTrace& trace = cache->debugView().getComponentTrace();
    cache_test::TraceLog log({trace.GetTraceSource("ERROR_MIXED_ATTRIBUTES_LINE")});
    master->load(0x5000);
    // An inner shareable read of the non-shareable line marks it.
    master->load(0x5000, kCached | 0x100);
    ASSERT_EQ(1u, log.events.size());
    log.events.clear();
    // The mark watches the line's writes only: the next plain read is
    // reported again and takes a read window, which the later ones use.
    for (int read = 0; read < 3; ++read)
        master->load(0x5004);
    EXPECT_EQ(1u, log.events.size());
}

TEST_F(PVCacheTest, ACleanFromAboveLeavesASystemShareableLineAsItIs)
{
    constexpr uint32_t kSystem = kCached | 0x300;
    constexpr uint64_t kDirtySystemLine = cache::tag::Valid | cache::tag::Unique | cache::tag::Dirty |
                                          uint64_t(3) << cache::tag::ShareabilityShift | 0x5000;
    uint8_t line[kLine];
    std::memset(line, 0x77, sizeof line);
    for (ACE::ace_operation_t op : {ACE::CleanShared, ACE::CleanInvalid, ACE::CleanUnique}) {
        cache->engine().pokeEntry(0, kDirtySystemLine, line);
        EXPECT_TRUE(maintain(op, 0x5000, kSystem).isOK()) << ACE::operationName(op);
        EXPECT_EQ(kDirtySystemLine, cache->engine().entryTag(0) & (kDirtySystemLine | cache::tag::LineAddress))
            << ACE::operationName(op) << ": neither written back nor dropped";
        EXPECT_EQ(0u, memory(0x5000)) << ACE::operationName(op);
    }
}

TEST_F(PVCacheTest, ASystemShareableVictimIsWrittenBackAndDroppedBeforeItsWayIsReused)
{
    // Lines 0x000, 0x080 and 0x100 share set 0 of two ways; the third line
    // evicts way 0, which holds the dirty system-shareable line.
    constexpr uint32_t kSystem = kCached | 0x300;
    master->store(0x000, 0x5A5A5A5A, kSystem);
    master->load(0x080);
    ASSERT_EQ(0u, memory(0x000)) << "the line is dirty in the cache";
    master->load(0x100);
    EXPECT_EQ(0x5A5A5A5Au, memory(0x000));
    EXPECT_EQ(cache::GCacheCore::kNoEntry, cache->engine().lookup(0x000, false));
    EXPECT_EQ(0x5A5A5A5Au, master->load(0x000, kSystem));
}

TEST_F(PVCacheTest, AccessesAndMaintenanceRaiseTheirTraces)
{
    kq::Params params;
    params["enable_global_monitor_registers_and_tracker"].assignCString("true");
    build(true, params);
    kq::ComponentTrace& trace = cache->debugView().getComponentTrace();
    std::vector<XTV::v1::TraceSource*> sources;
    for (const char* name :
         {"ALLOC_LINEFILL", "ALLOC_WRITE", "ENTRY_BECOMES_INVALID", "ENTRY_SET_DIRTY", "ERROR_MIXED_ATTRIBUTES_LINE",
          "CACHE_READ_MISS", "CACHE_WRITE_MISS", "CACHE_READ_HIT", "CACHE_WRITE_HIT",
          "ArchMsg.Warning.ns_s_dirty_hit", "entry_after_read", "entry_after_write", "entry_after_far_atomic",
          "ATOMIC_SLAVE_ACCESS", "MAINTENANCE_INV_SET_WAY", "MAINTENANCE_CLEAN_SET_WAY", "MAINTENANCE_INVALIDATE_ALL",
          "IMPRECISE_ABORT", "EVICTION", "GLOBAL_MONITOR"}) {
        sources.push_back(trace.GetTraceSource(name));
        ASSERT_NE(nullptr, sources.back()) << name;
    }
    cache_test::TraceLog log(sources);
    const uint32_t exclusive = kCached | pv::TransactionAttributes::Exclusive;
    auto setWay = [this](uint64_t address, const std::function<void(uint32_t, uint32_t)>& operation) {
        const uint32_t entry = cache->engine().lookup(address, false);
        ASSERT_NE(cache::GCacheCore::kNoEntry, entry);
        operation(entry / 2, entry % 2);
    };
    // An add of three bytes is not one the line can take.
    auto farAdd = [this](uint64_t address, uint32_t flags, uint32_t size = 4) {
        const uint8_t one[4] = {1, 0, 0, 0};
        pv::FarAtomicRequest add(far_atomic::add, size, one);
        pv::TransactionAttributes attributes;
        attributes.flags = flags;
        attributes.masterId = 1;
        EXPECT_EQ(size == 4, master->port.farAtomic(add, attributes, address).isOK());
    };
    struct Case
    {
        const char* what;
        std::function<void()> run;
        std::vector<std::string> events;
    };
    // Lines 0x000, 0x080 and 0x100 share set 0 of two ways; the third line
    // evicts way 0.
    const Case cases[] = {
        {"read miss", [&] { master->load(0x000); },
         {"CACHE_READ_MISS", "ALLOC_LINEFILL", "entry_after_read"}},
        {"read hit", [&] { master->load(0x004); }, {"CACHE_READ_HIT", "entry_after_read"}},
        {"debug read hit", [&] { master->load(0x004, kCached | pv::TransactionAttributes::Debug); },
         {"entry_after_read"}},
        {"debug write hit", [&] { master->store(0x00C, 5, kCached | pv::TransactionAttributes::Debug); },
         {"entry_after_write"}},
        {"write hit", [&] { master->store(0x008, 1); }, {"CACHE_WRITE_HIT", "ENTRY_SET_DIRTY", "entry_after_write"}},
        {"write miss", [&] { master->store(0x080, 2); },
         {"CACHE_WRITE_MISS", "ALLOC_LINEFILL", "ENTRY_SET_DIRTY", "entry_after_write"}},
        {"dirty victim", [&] { master->load(0x100); },
         {"CACHE_READ_MISS", "EVICTION", "ENTRY_SET_DIRTY", "ENTRY_BECOMES_INVALID", "ALLOC_LINEFILL",
          "entry_after_read"}},
        {"exclusive load",
         [&] {
             uint32_t value = 0;
             master->access(true, 0x100, value, exclusive, 7);
         },
         {"CACHE_READ_HIT", "GLOBAL_MONITOR", "entry_after_read"}},
        {"another master's store",
         [&] {
             uint32_t value = 3;
             master->access(false, 0x110, value, kCached, 2);
         },
         {"CACHE_WRITE_HIT", "ENTRY_SET_DIRTY", "GLOBAL_MONITOR", "entry_after_write"}},
        {"far atomic on a held line", [&] { farAdd(0x104, kCached); },
         {"entry_after_far_atomic"}},
        {"refused far atomic on a held line", [&] { farAdd(0x104, kCached, 3); }, {"entry_after_far_atomic"}},
        {"far atomic performed by the cache", [&] { farAdd(0x4000, kReadAllocating); }, {"ATOMIC_SLAVE_ACCESS"}},
        {"clean by set/way",
         [&] {
             setWay(0x100, [&](uint32_t set, uint32_t way) { controls->maintenance.clean_by_set_way(set, way, false); });
         },
         {"ENTRY_SET_DIRTY", "MAINTENANCE_CLEAN_SET_WAY"}},
        {"invalidate by set/way",
         [&] {
             setWay(0x100,
                    [&](uint32_t set, uint32_t way) { controls->maintenance.invalidate_by_set_way(set, way, false); });
         },
         {"MAINTENANCE_INV_SET_WAY", "ENTRY_BECOMES_INVALID"}},
        {"invalidate all", [&] { controls->maintenance.invalidate_all(); },
         {"MAINTENANCE_INVALIDATE_ALL", "ENTRY_SET_DIRTY", "ENTRY_BECOMES_INVALID"}},
        {"a clean from above of a dirty line",
         [&] {
             master->store(0x1C0, 5);
             maintain(ACE::CleanShared, 0x1C0);
         },
         {"CACHE_WRITE_MISS", "ALLOC_LINEFILL", "ENTRY_SET_DIRTY", "entry_after_write", "ENTRY_SET_DIRTY"}},
        {"an invalidate from above", [&] { maintain(ACE::CleanInvalid, 0x1C0); }, {"ENTRY_BECOMES_INVALID"}},
        {"preload",
         [&] {
             pv::TransactionAttributes attributes;
             attributes.flags = kCached;
             uint64_t state = 0;
             controls->maintenance.preload(attributes, 0x140, false, state);
         },
         {"CACHE_READ_MISS", "ALLOC_LINEFILL", "entry_after_read"}},
    };
    std::vector<cache_test::TraceLog::Event> events;
    for (const Case& c : cases) {
        log.events.clear();
        c.run();
        EXPECT_EQ(c.events, log.names()) << c.what;
        events.insert(events.end(), log.events.begin(), log.events.end());
    }
    auto first = [&events](const std::string& source) {
        for (const cache_test::TraceLog::Event& event : events)
            if (event.source == source)
                return event;
        ADD_FAILURE() << "no " << source;
        return events.front();
    };
    const cache_test::TraceLog::Event debugRead = events[5];
    EXPECT_EQ(ACE::DebugRead, debugRead.field<uint32_t>("ace_operation"));
    EXPECT_EQ(0x004u, debugRead.field<uint64_t>("trans_begin_address"));
    EXPECT_EQ(ACE::DebugWrite, events[6].field<uint32_t>("ace_operation"));
    EXPECT_EQ(5u, memory(0x00C)) << "a debug write of a clean line reaches memory";
    const cache_test::TraceLog::Event eviction = first("EVICTION");
    EXPECT_EQ(0x000u, eviction.field<uint64_t>("ADDRESS"));
    EXPECT_EQ(0, eviction.field<uint8_t>("CLEAN")) << "a dirty victim";
    const cache_test::TraceLog::Event reserved = first("GLOBAL_MONITOR");
    EXPECT_EQ(7u, reserved.field<uint32_t>("MASTER_ID"));
    EXPECT_EQ(1u, reserved.field<uint32_t>("STATE")) << "Exclusive";
    EXPECT_EQ(0x100u, reserved.field<uint64_t>("PADDR"));
    EXPECT_EQ(kLine, reserved.field<uint32_t>("SIZE"));
    EXPECT_EQ('x', first("MAINTENANCE_CLEAN_SET_WAY").field<uint8_t>("STATE")) << "was dirty, now clean";
    EXPECT_EQ('X', first("MAINTENANCE_INV_SET_WAY").field<uint8_t>("STATE")) << "was clean, now invalid";
    const cache_test::TraceLog::Event atomic = first("ATOMIC_SLAVE_ACCESS");
    EXPECT_EQ(0x4000u, atomic.field<uint64_t>("PADDR"));
    EXPECT_EQ(0u, atomic.field<uint32_t>("ACCESS_RESULT")) << "SUCCESS";
    EXPECT_EQ(1u, memory(0x4000));
    EXPECT_EQ(0, first("CACHE_READ_MISS").field<uint8_t>("IS_PRELOAD")) << "a load";
    EXPECT_EQ(1, events[events.size() - 3].field<uint8_t>("IS_PRELOAD")) << "the preload's miss";
    EXPECT_EQ(1u, stats().read_miss_allocating_preload_count);
    EXPECT_EQ(1u, stats().reservation_recorded_count);
    EXPECT_EQ(1u, stats().invalidate_set_way_count);

    build(true);
    EXPECT_EQ(nullptr, cache->debugView().getComponentTrace().GetTraceSource("GLOBAL_MONITOR"))
        << "only a tracked monitor is traced";
}

TEST_F(PVCacheTest, AFailedCleanPulsesTheImpreciseErrorAndKeepsTheLineDirty)
{
    struct Case
    {
        const char* what;
        std::function<void(PVCacheTest&, uint32_t entry)> clean;
        // A clean-and-invalidate gives the line up once memory has it.
        bool keptAfterwards;
    } cases[] = {
        {"clean_by_addr", [](PVCacheTest& t, uint32_t) { t.controls->maintenance.clean_by_addr(0x8000, false); },
         true},
        {"clean_by_set_way",
         [](PVCacheTest& t, uint32_t entry) { t.controls->maintenance.clean_by_set_way(entry / 2, entry % 2, false); },
         true},
        {"clean_all", [](PVCacheTest& t, uint32_t) { t.controls->maintenance.clean_all(); }, true},
        {"CleanShared from above", [](PVCacheTest& t, uint32_t) { t.maintain(ACE::CleanShared, 0x8000); }, true},
        {"CleanInvalid from above", [](PVCacheTest& t, uint32_t) { t.maintain(ACE::CleanInvalid, 0x8000); },
         false},
    };
    for (const Case& c : cases) {
        build(true);
        uint32_t traced = 0;
        cache->debugView().getComponentTrace().GetTraceSource("IMPRECISE_ABORT")->RegisterCounter32(&traced);
        master->store(0x8000, 0x1);
        const uint32_t entry = cache->engine().lookup(0x8000, false);
        ASSERT_NE(cache::GCacheCore::kNoEntry, entry) << c.what;
        ram->setAccess(0x8000, 0x8FFF, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_ABORT);
        c.clean(*this, entry);
        EXPECT_EQ(1u, stats().imprecise_error_count) << c.what;
        EXPECT_EQ(1u, traced) << c.what;
        EXPECT_EQ((std::vector<kq::Signal::State>{kq::Signal::Asserted, kq::Signal::Deasserted}),
                  controls->impreciseErrorLevels)
            << c.what;
        ASSERT_EQ(entry, cache->engine().lookup(0x8000, false)) << c.what << ": the line stays";
        EXPECT_NE(0u, cache->engine().entryTag(entry) & cache::tag::Dirty) << c.what << ": and stays dirty";
        EXPECT_EQ(0x1u, master->load(0x8000)) << c.what;

        // Once memory takes writes again, the same clean delivers the data.
        ram->setAccess(0x8000, 0x8FFF, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_MEMORY);
        c.clean(*this, entry);
        EXPECT_EQ(0x1u, memory(0x8000)) << c.what;
        EXPECT_EQ(1u, stats().imprecise_error_count) << c.what;
        const uint32_t held = cache->engine().lookup(0x8000, false);
        EXPECT_EQ(c.keptAfterwards, held != cache::GCacheCore::kNoEntry) << c.what;
        if (held != cache::GCacheCore::kNoEntry) {
            EXPECT_EQ(0u, cache->engine().entryTag(held) & cache::tag::Dirty) << c.what;
        }
    }
}

TEST_F(PVCacheTest, ExclusivePairsAreDecidedWithAndWithoutModelledState)
{
    const uint32_t exclusive = kCached | pv::TransactionAttributes::Exclusive;
    for (bool modelled : {true, false}) {
        build(modelled);
        uint32_t value = 0;
        ASSERT_TRUE(master->access(true, 0x5000, value, exclusive).isOK());
        value = 1;
        EXPECT_EQ(Tx_Result::OK, master->access(false, 0x5000, value, exclusive).getStatus()) << modelled;
        EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, master->access(false, 0x5000, value, exclusive).getStatus())
            << "the pair ended with the store; modelled " << modelled;

        // Another master's store to the line breaks the reservation.
        ASSERT_TRUE(master->access(true, 0x5000, value, exclusive).isOK());
        value = 2;
        ASSERT_TRUE(master->access(false, 0x5010, value, kCached, 2).isOK());
        value = 3;
        EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, master->access(false, 0x5000, value, exclusive).getStatus())
            << modelled;
        EXPECT_EQ(1u, master->load(0x5000)) << modelled;
        // Without modelled state the bus library's monitor on the route
        // past the cache decides, and the cache counts nothing.
        EXPECT_EQ(modelled ? 1u : 0u, stats().exclusive_store_pass_count) << modelled;
        EXPECT_EQ(modelled ? 2u : 0u, stats().exclusive_store_fail_count) << modelled;
    }
}

TEST_F(PVCacheTest, AStoreExclusiveToOtherBytesOfTheReservedLinePasses)
{
    const uint32_t exclusive = kCached | pv::TransactionAttributes::Exclusive;
    uint32_t value = 0;
    ASSERT_TRUE(master->access(true, 0x5000, value, exclusive).isOK());
    value = 7;
    EXPECT_EQ(Tx_Result::OK, master->access(false, 0x5008, value, exclusive).getStatus());
    EXPECT_EQ(7u, master->load(0x5008));
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, master->access(false, 0x5000, value, exclusive).getStatus())
        << "the store used the reservation up";
}

TEST_F(PVCacheTest, ALoneMastersExclusivePairsPassOnEveryMemoryTypeAndSetting)
{
    const std::vector<std::pair<const char*, const char*>> settings[] = {
        {},
        {{"supports_ra", "false"}},
        {{"supports_wa", "false"}},
        {{"supports_wt", "true"}},
        {{"supports_wt", "true"}, {"allocate_excl_wt_read", "true"}},
        {{"supports_wt", "true"}, {"supports_wb", "false"}, {"supports_ra", "false"}},
        {{"is_always_buffered", "true"}},
        {{"ignore_allocation_hints", "true"}},
    };
    for (const auto& setting : settings) {
        kq::Params params;
        std::string name;
        for (const auto& [key, value] : setting) {
            params[key].assignCString(value);
            name += std::string(key) + "=" + value + " ";
        }
        for (uint32_t type = 0; type < 16; ++type) {
            for (uint32_t shareability : {0x000u, 0x100u, 0x200u, 0x300u}) {
                // Memory below takes exclusive pairs only through a monitor.
                build(true, params, 2, 1, 1, true);
                const uint32_t flags = type | type << 4 | shareability;
                const uint32_t exclusive = flags | pv::TransactionAttributes::Exclusive;
                const std::string what = name + "type " + std::to_string(type) + " shareability " +
                                         std::to_string(shareability >> 8);
                uint32_t passed = 0;
                for (uint32_t pair = 0; pair < 5; ++pair) {
                    uint32_t value = 0;
                    ASSERT_TRUE(master->access(true, 0x5000, value, exclusive).isOK()) << what;
                    ++value;
                    passed += master->access(false, 0x5000, value, exclusive).isOK();
                }
                EXPECT_EQ(5u, passed) << what;
                EXPECT_EQ(5u, master->load(0x5000, flags)) << what;
            }
        }
    }
}

TEST_F(PVCacheTest, AccessesWithOtherAttributesThanTheirPagesLinesAreReported)
{
    build(true, kq::Params(), 64);
    pv::mismatched_attribute_checker_t& checker = cache->mismatchedAttributeChecker();
    uint32_t pageEvents = 0;
    uint32_t lineEvents = 0;
    checker.errorMixedAttributesPage.RegisterCounter32(&pageEvents);
    checker.cachedAttributesMismatchLineInfo.RegisterCounter32(&lineEvents);
    const uint32_t innerShared = kCached | 0x100;
    const uint32_t nonSecure = kCached | pv::TransactionAttributes::NonSecure;
    struct Step
    {
        const char* name;
        uint64_t address;
        uint32_t flags;
        uint32_t lines;
    } steps[] = {
        {"the first line of the page", 0x7000, kCached, 0},
        {"a second line with another shareability", 0x7040, innerShared, 1},
        {"the first line's attributes again", 0x7080, kCached, 0},
        {"read-allocate hint alone", 0x70C0, 0xF7, 0},
        {"privileged and transient", 0x7000,
         kCached | pv::TransactionAttributes::Privileged | (1u << 15), 0},
        {"device type of normal memory", 0x7000, kCached | 0x2000, 0},
        {"non-secure page of the same address", 0x7000, nonSecure, 0},
        {"all lines of the page reported", 0x7100, innerShared, 4},
        {"another page", 0x8000, innerShared, 0},
    };
    uint32_t reports = 0;
    uint32_t lines = 0;
    for (const Step& step : steps) {
        master->load(step.address, step.flags);
        reports += step.lines != 0;
        lines += step.lines;
        EXPECT_EQ(reports, checker.pageMismatches) << step.name;
        EXPECT_EQ(lines, checker.linesReported) << step.name;
    }
    EXPECT_EQ(reports, pageEvents);
    EXPECT_EQ(lines, lineEvents);

    // Once the page's lines are gone, the next attributes are the page's.
    controls->maintenance.invalidate_all();
    master->load(0x7000, innerShared);
    master->load(0x7040, kCached);
    EXPECT_EQ(reports + 1, checker.pageMismatches);
}

// Two DVM masters on upstream ports 1 and 2 and a DVM node behind
// downstream port 1; port 0 keeps the plain master and the RAM.
class PVCacheDvmTest : public PVCacheTest
{
public:
    void buildDvm(kq::Params params = kq::Params())
    {
        build(true, params, 2, 3, 2);
        for (int i = 0; i < 2; ++i) {
            dvmMasters[i] = std::make_unique<cache_test::DvmMaster>(i == 0 ? "board:cpu1" : "board:cpu2");
            dvmMasters[i]->port.connectTo(*cache->findPort("upstream", i + 1));
        }
        below = std::make_unique<DvmBelow>();
        cache->findPort("downstream", 1)->connectTo(below->port);
        cache->rediscoverDvmArcs();
        for (auto& dvmMaster : dvmMasters)
            dvmMaster->port.discoverDownstreamDVMNodes();
    }
    // Which of the other DVM master and the node below a message from the
    // first DVM master reached.
    std::vector<bool> reached(DVM::Message& message, DVM::error_response_t expected = DVM::ResponseOK)
    {
        dvmMasters[1]->received.clear();
        below->received.clear();
        EXPECT_EQ(expected, dvmMasters[0]->send(message));
        EXPECT_TRUE(dvmMasters[0]->received.empty()) << "never back to its source";
        return {!dvmMasters[1]->received.empty(), !below->received.empty()};
    }
    void driveBroadcasts(kq::Signal::State state)
    {
        for (kq::Signal* signal : {&broadcastInner, &broadcastOuter}) {
            signal->connectTo(*cache->findPort(signal == &broadcastInner ? "broadcastinner" : "broadcastouter"));
            signal->setValueConnector(state);
        }
    }

    std::unique_ptr<cache_test::DvmMaster> dvmMasters[2];
    std::unique_ptr<DvmBelow> below;
    kq::Signal broadcastInner;
    kq::Signal broadcastOuter;
};

TEST_F(PVCacheDvmTest, MessagesPassToEveryOtherArcUnlessDisabledOrInReset)
{
    buildDvm();
    DVM::TLBInvalidate tlbi;
    EXPECT_EQ((std::vector<bool>{true, true}), reached(tlbi));

    controls->maintenance.enableUpstreamAcceptsDVM(2, false);
    EXPECT_EQ((std::vector<bool>{false, true}), reached(tlbi));
    controls->maintenance.enableUpstreamAcceptsDVM(2, true);

    controls->reset.setValueConnector(kq::Signal::Asserted);
    EXPECT_EQ((std::vector<bool>{false, false}), reached(tlbi, DVM::ResponseError));
    controls->reset.setValueConnector(kq::Signal::Deasserted);
    EXPECT_EQ((std::vector<bool>{true, true}), reached(tlbi));
}

TEST_F(PVCacheDvmTest, MessagesOfTheCachesOwnDomainStayAboveIt)
{
    for (bool considerDownstreamAsIsh : {false, true}) {
        kq::Params params;
        params["for_dvm_consider_downstream_as_ish"].assignCString(considerDownstreamAsIsh ? "true" : "false");
        buildDvm(params);
        DVM::Sync sync;
        sync.domain = 1;
        EXPECT_EQ((std::vector<bool>{true, true}), reached(sync)) << "outer messages leave an inner cache";
        driveBroadcasts(kq::Signal::Deasserted);
        EXPECT_EQ((std::vector<bool>{true, considerDownstreamAsIsh}), reached(sync))
            << "the cache's domain holds outer messages";
    }
}

TEST_F(PVCacheTest, PortsFrom16UpTakePartInTheDvmNetworkAsTheirNumberModulo32)
{
    build(true, kq::Params(), 2, 40, 20);
    std::map<uint32_t, std::unique_ptr<cache_test::DvmMaster>> above;
    for (uint32_t port : {3u, 17u, 33u, 35u}) {
        above[port] = std::make_unique<cache_test::DvmMaster>("board:cpu" + std::to_string(port));
        above[port]->port.connectTo(*cache->findPort("upstream", static_cast<int>(port)));
    }
    DvmBelow below;
    cache->findPort("downstream", 17)->connectTo(below.port);
    cache->rediscoverDvmArcs();
    for (auto& master : above)
        master.second->port.discoverDownstreamDVMNodes();
    // Which of the masters on ports 17, 33 and 35 and the node below port 17
    // a message from port 3 reached.
    auto reached = [&](DVM::Message& message) {
        for (auto& master : above)
            master.second->received.clear();
        below.received.clear();
        EXPECT_EQ(DVM::ResponseOK, above[3]->send(message));
        return std::vector<bool>{!above[17]->received.empty(), !above[33]->received.empty(),
                                 !above[35]->received.empty(), !below.received.empty()};
    };
    DVM::Sync sync;
    sync.domain = 1;
    EXPECT_EQ((std::vector<bool>{true, true, true, true}), reached(sync));
    controls->maintenance.enableUpstreamAcceptsDVM(1, false);
    EXPECT_EQ((std::vector<bool>{true, false, true, true}), reached(sync)) << "port 33 counts as port 1";
    // The cache's domain keeps outer messages above it; upstream port 17
    // still has them.
    keepInnerShareableRequestsInTheDomain();
    EXPECT_EQ((std::vector<bool>{true, false, true, false}), reached(sync));
}

TEST_F(PVCacheDvmTest, InstructionCacheInvalidationsDropLinesOnceTheirDataReachedMemory)
{
    constexpr int32_t kNoCount = -1;
    struct Case
    {
        const char* name;
        bool ignoreLocal;
        std::function<std::unique_ptr<DVM::Message>()> message;
        bool secureLineDropped;
        bool nonSecureLineDropped;
        int32_t counted;
    };
    // The secure line is at 0x5000, the non-secure one at 0x5040.
    auto physical = [](int32_t security, bool withAddress) {
        return [=] {
            auto message = std::make_unique<DVM::PhysicalInstructionCacheInvalidate>();
            message->security = security;
            message->addressValid = withAddress;
            message->address = security == 2 ? 0x5000 : 0x5040;
            return std::unique_ptr<DVM::Message>(std::move(message));
        };
    };
    auto virtualOne = [](int32_t regime, int32_t security, bool asidValid = false) {
        return [=] {
            auto message = std::make_unique<DVM::VirtualInstructionCacheInvalidate>();
            message->exceptionLevel = regime;
            message->security = security;
            message->asidValid = asidValid;
            return std::unique_ptr<DVM::Message>(std::move(message));
        };
    };
    const Case cases[] = {
        {"physical, secure address", false, physical(2, true), true, false, 0},
        {"physical, non-secure address", false, physical(3, true), false, true, 0},
        {"physical, all of s+ns", false, physical(0, false), false, true, 0},
        {"physical, all of secure", false, physical(2, false), true, true, 0},
        {"virtual hyp+guest s+ns", false, virtualOne(0, 0), true, true, 1},
        {"virtual hyp+guest ns", false, virtualOne(0, 3), false, true, 2},
        {"virtual guest secure", false, virtualOne(2, 2), true, true, 3},
        {"virtual guest ns by address", false, virtualOne(2, 3, true), false, true, 4},
        {"virtual guest ns all", false, virtualOne(2, 3), false, true, 5},
        {"virtual hyp", false, virtualOne(3, 2), false, true, 6},
        {"virtual monitor", false, virtualOne(4, 0), false, false, kNoCount},
        {"local processing ignored", true, virtualOne(0, 0), false, false, kNoCount},
    };
    const uint32_t nonSecure = kCached | pv::TransactionAttributes::NonSecure;
    for (const Case& c : cases) {
        ignoreLocalDvmMessages = c.ignoreLocal;
        buildDvm();
        master->store(0x5000, 0x5EC);
        master->store(0x5040, 0x0F5, nonSecure);
        std::unique_ptr<DVM::Message> message = c.message();
        EXPECT_EQ(DVM::ResponseOK, dvmMasters[0]->send(*message)) << c.name;
        EXPECT_EQ(c.secureLineDropped, cache->engine().lookup(0x5000, false) == cache::GCacheCore::kNoEntry)
            << c.name;
        EXPECT_EQ(c.nonSecureLineDropped, cache->engine().lookup(0x5040, true) == cache::GCacheCore::kNoEntry)
            << c.name;
        EXPECT_EQ(c.secureLineDropped ? 0x5ECu : 0u, memory(0x5000)) << c.name << ": written back before it went";
        EXPECT_EQ(c.nonSecureLineDropped ? 0x0F5u : 0u, memory(0x5040)) << c.name << ": written back before it went";
        EXPECT_EQ(0x5ECu, master->load(0x5000)) << c.name;
        EXPECT_EQ(0x0F5u, master->load(0x5040, nonSecure)) << c.name;
        EXPECT_EQ(0u, stats().dirty_lines_dropped_count) << c.name;
        for (int32_t kind = 0; kind < 7; ++kind)
            EXPECT_EQ(kind == c.counted ? 1u : 0u, stats().instruction_invalidation_count[kind])
                << c.name << ", case " << kind;
        EXPECT_EQ(1u, below->received.size()) << c.name << ": passed on all the same";
    }
}

TEST_F(PVCacheTest, EndedReservationsNameTheirMasterOnlyWhenTheMonitorIsTracked)
{
    struct Listener
    {
        void onValue(uint32_t master) { masters.push_back(master); }
        kq::ValuePort port;
        std::vector<uint32_t> masters;
    };
    const uint32_t exclusive = kCached | pv::TransactionAttributes::Exclusive;
    for (bool tracked : {false, true}) {
        kq::Params params;
        params["enable_global_monitor_registers_and_tracker"].assignCString(tracked ? "true" : "false");
        build(true, params);
        Listener listener;
        listener.port.setValueConnector.bind<&Listener::onValue>(&listener);
        listener.port.connectTo(*cache->findPort("exclusive_monitor_cleared"));
        uint32_t value = 0;
        ASSERT_TRUE(master->access(true, 0x5000, value, exclusive, 7).isOK());
        ASSERT_TRUE(master->access(false, 0x5010, value, kCached, 2).isOK());
        EXPECT_EQ(tracked ? std::vector<uint32_t>{7} : std::vector<uint32_t>{}, listener.masters) << tracked;
    }
}

TEST_F(PVCacheTest, WithoutModelledStateABrokenReservationCleansThePortsThatLoadedExclusively)
{
    build(false, kq::Params(), 2, 2);
    CachingMaster peer;
    connectAbove(peer.port, 1);
    keepInnerShareableRequestsInTheDomain();
    pv::TransactionAttributes attributes;
    // Inner shareable exclusive load of master 2.
    attributes.flags = kCached | 0x100 | pv::TransactionAttributes::Exclusive;
    attributes.masterId = 2;
    uint32_t value = 0;
    Tx_Result status = cache_test::masterAccess(peer.port, true, attributes, 0x5000, &value, 2, 1, ACE::ReadNoSnoop);
    ASSERT_TRUE(status.isOK()) << status.getStatus();
    EXPECT_TRUE(peer.ops.empty());

    master->store(0x5010, 0x1);
    EXPECT_EQ((std::vector<ACE::ace_operation_t>{ACE::CleanInvalid}), peer.ops)
        << "another master's store ended the reservation";

    // Once state is modelled the earlier reservations no longer speak.
    controls->maintenance.setCacheStateModelled(true);
    master->store(0x5010, 0x2);
    EXPECT_EQ(1u, peer.ops.size());
}

TEST_F(PVCacheTest, WithoutModelledStateAccessesGoStraightToMemory)
{
    build(false);
    master->store(0x6000, 0x77);
    EXPECT_EQ(0x77u, memory(0x6000));
    EXPECT_EQ(0x77u, master->load(0x6000));
    EXPECT_EQ(0u,
              stats().read_hit_count + stats().read_miss_allocating_count + stats().write_hit_count +
                  stats().write_miss_allocating_count);

    // Switching modelling on at run time starts caching, and the cache's own
    // next routing decision has the bus map discovered again.
    struct RediscoveryLog : pv::BusNode::Handler
    {
        bool notify(uint32_t event, const std::string&) override
        {
            requests += event == pv::BusMapSingleton::Rediscover;
            return false;
        }
        int requests = 0;
    } log;
    controls->maintenance.setCacheStateModelled(true);
    EXPECT_TRUE(controls->maintenance.getCacheStateModelled());
    EXPECT_EQ(0, log.requests);
    master->store(0x6000, 0x78);
    EXPECT_EQ(0x77u, memory(0x6000));
    EXPECT_EQ(1, log.requests);
}

TEST_F(PVCacheTest, WithoutModelledStateEveryLineOfAnAccessReachesMemoryPastARefusedOne)
{
    for (bool isRead : {false, true}) {
        SCOPED_TRACE(isRead ? "read" : "write");
        build(false);
        // Four lines from 0x1000, of which memory refuses the third.
        uint64_t end = 0;
        std::memset(ram->getWriteStorage(0x1000, &end), 0x11, 4 * kLine);
        ram->setAccess(0x1080, 0x10BF, pv::ACCESSTYPE_RW, pv::ACCESSMODE_ABORT);
        std::vector<uint8_t> data(4 * kLine, 0x5A);
        uint8_t status[4] = {};
        pv::TransactionAttributes attributes;
        attributes.flags = kCached;
        EXPECT_EQ(Tx_Result::ABORT, cache_test::masterAccess(master->port, isRead, attributes, 0x1000, data.data(), 6,
                                                             4, ACE::Default, nullptr, status)
                                        .getStatus());
        EXPECT_EQ((std::vector<uint8_t>{1, 1, 2, 1}), std::vector<uint8_t>(status, status + 4));
        const uint8_t fourth = isRead ? data[3 * kLine] : ram->getReadStorage(0x10C0, &end)[0];
        EXPECT_EQ(isRead ? 0x11 : 0x5A, fourth) << "the fourth line was served";
    }
}

TEST_F(PVCacheTest, WithoutModelledStateTheRouteDecidesWhoWatchesAnExclusiveLoad)
{
    // Port 0 takes no snoops, port 1 does. With the broadcasts at their
    // defaults only non-shareable requests stay within the cache's domain.
    const uint32_t exclusive = kCached | pv::TransactionAttributes::Exclusive;
    const uint32_t innerShareable = exclusive | 0x100;
    struct Row
    {
        const char* name;
        bool tracker;
        uint32_t port;
        uint32_t flags;
        bool watched;
        bool snoopsForwarded;
    } rows[] = {
        {"shareable load from a snooping port", false, 1, innerShareable, false, true},
        {"shareable load from a snooping port, tracked", true, 1, innerShareable, true, false},
        {"non-shareable load from a snooping port", false, 1, exclusive, false, true},
        {"non-shareable load from a port without snoops", false, 0, exclusive, true, false},
        {"non-shareable load from a port without snoops, tracked", true, 0, exclusive, true, false},
    };
    for (const Row& row : rows) {
        kq::Params params;
        params["enable_global_monitor_registers_and_tracker"].assign(row.tracker ? "true" : "false");
        build(false, params, 2, 2);
        CachingMaster peer;
        connectAbove(peer.port, 1);
        pv::TransactionAttributes access;
        access.flags = row.flags;
        access.masterId = 2;
        pv::RemapRequest request;
        request.attributes = access;
        request.accessAttributes = &access;
        request.pageAddress = 0x5000;
        EXPECT_EQ(1u, cache->remap(row.port, request)) << row.name;
        EXPECT_EQ(row.watched, request.readObserver != nullptr) << row.name;

        uint8_t line[kLine] = {};
        ACE::SnoopRequest snoop = lineSnoop(ACE::CleanInvalid, line, 0x5000);
        cache->aceSnoopRequest(0, &snoop, nullptr);
        EXPECT_EQ(row.snoopsForwarded, !peer.ops.empty()) << row.name;
    }
}

TEST_F(PVCacheTest, DownstreamPortsTakeSnoopsByTheirBitOfTheSnoopChannelBitmapModulo32)
{
    // Bit 0 gives ports 0 and 32 a snoop channel.
    cache.reset(
        PVCache::createCache("board:cache", &simulation(), 2, 2, kLine, true, false, 0x1, 1, 48, kq::Params()));
    cache->findPort("downstream", 0)->connectTo(ram->pvbus_s);
    master = std::make_unique<Master>();
    master->port.connectTo(*cache->findPort("upstream", 0));
    cache->interconnect();
    master->store(0x5000, 0xD1);
    for (uint32_t port : {0u, 1u, 31u, 32u, 33u, 47u}) {
        auto& below = dynamic_cast<pv::pvbusmaster_t&>(*cache->findPort("downstream", static_cast<int>(port)));
        const bool snoops = port % 32 == 0;
        ASSERT_EQ(snoops, !below.aceSnoopRequest.isUnbound()) << port;
        if (!snoops)
            continue;
        uint8_t line[kLine] = {};
        ACE::SnoopRequest snoop = lineSnoop(ACE::ReadShared, line, 0x5000);
        below.aceSnoopRequest(&snoop);
        EXPECT_EQ(0xD1, line[0]) << port << ": the dirty line answered";
    }
}

TEST_F(PVCacheTest, AFarAtomicEndsTheReservationsItMeetsWithoutModelledState)
{
    const uint32_t exclusive = kCached | pv::TransactionAttributes::Exclusive;
    struct Row
    {
        const char* clearOnAtomic;
        uint32_t atomicMaster;
        bool worldEnabled;
        Tx_Result::Status store;
    } rows[] = {
        {"true", 1, true, Tx_Result::EXCLUSIVEABORT},
        {"false", 1, true, Tx_Result::OK},
        {"false", 2, true, Tx_Result::EXCLUSIVEABORT},
        {"true", 2, false, Tx_Result::OK},
    };
    for (const Row& row : rows) {
        kq::Params params;
        params["exclusive_monitor_clear_on_atomic_from_same_master"].assign(row.clearOnAtomic);
        build(false, params);
        uint32_t value = 0;
        ASSERT_TRUE(master->access(true, 0x5004, value, exclusive).isOK());
        controls->maintenance.setEnabled(row.worldEnabled, false);
        // Straight into the cache's read entry, as the route of a far atomic
        // within the domain brings it.
        const uint8_t one[4] = {1, 0, 0, 0};
        pv::FarAtomicRequest add(far_atomic::add, 4, one);
        pv::AccessRead access;
        access.farAtomic = &add;
        pv::TransactionAttributes attributes;
        attributes.flags = kCached;
        attributes.masterId = row.atomicMaster;
        attributes.user = uint64_t(pv::TransactionAttributes::KindFarAtomic) << 32;
        ASSERT_TRUE(cache->read(0, pv::ReadTransaction(0x5004, 2, nullptr, &attributes, &access)).isOK());
        EXPECT_EQ(1u, memory(0x5004)) << "the cache performed the atomic";
        controls->maintenance.setEnabled(true, false);
        value = 7;
        EXPECT_EQ(row.store, master->access(false, 0x5004, value, exclusive).getStatus())
            << "clear on atomic " << row.clearOnAtomic << ", atomic of master " << row.atomicMaster
            << ", world enabled " << row.worldEnabled;
    }
}

TEST_F(PVCacheTest, AnAccessRoutedPastACacheWithoutModelledStateKeepsTheMarkOfItsPort)
{
    constexpr uint32_t kTreatedAsShared = 1u << 23;
    struct Row
    {
        const char* name;
        uint32_t port;
        uint32_t leaving;
    } rows[] = {
        {"a marked port's non-shared access leaves outer shareable with the mark", 0, kTreatedAsShared | 0x200},
        {"another port's access leaves without a mark", 1, 0},
    };
    for (const Row& row : rows) {
        kq::Params params;
        params["bitmap_of_upstream_ports_that_treat_non_shared_as_shared"].assign("1");
        build(false, params, 2, 2);
        pv::TransactionAttributes access;
        access.flags = kCached | kTreatedAsShared;
        pv::RemapRequest request;
        request.attributes = access;
        request.accessAttributes = &access;
        request.pageAddress = 0x5000;
        EXPECT_EQ(1u, cache->remap(row.port, request)) << row.name;
        EXPECT_EQ(row.leaving, access.flags & (kTreatedAsShared | 0x300)) << row.name;
    }
}

TEST_F(PVCacheTest, APreloadIsTreatedAsSharedWhenAnyPortIsMarked)
{
    struct Row
    {
        const char* bitmap;
        uint32_t flags;
        uint32_t shareability;
    } rows[] = {
        {"0", kCached, 0},
        {"4", kCached, 2},
        {"4", 0x33, 0},
        {"4", kCached | 0x100, 1},
    };
    for (const Row& row : rows) {
        kq::Params params;
        params["bitmap_of_upstream_ports_that_treat_non_shared_as_shared"].assign(row.bitmap);
        build(true, params);
        pv::MemoryAttributes attributes;
        attributes.flags = row.flags;
        uint64_t value = 0;
        const Tx_Result status = controls->maintenance.preload(attributes, 0x9000, false, value);
        const uint32_t entry = cache->engine().lookup(0x9000, false);
        if ((row.flags & 0x0C) == 0) {
            EXPECT_EQ(Tx_Result::WONTPREFETCH, status.getStatus()) << row.bitmap << " " << row.flags;
            EXPECT_EQ(cache::GCacheCore::kNoEntry, entry);
            continue;
        }
        ASSERT_NE(cache::GCacheCore::kNoEntry, entry) << row.bitmap << " " << row.flags;
        EXPECT_EQ(row.shareability, cache::tag::shareability(cache->engine().entryTag(entry)))
            << row.bitmap << " " << row.flags;
    }
}

TEST_F(PVCacheTest, AnOwnerAboveHandsItsLineOverInBeatsAsOneRequest)
{
    struct Case
    {
        const char* what;
        bool held;
        // Beats of eight bytes from the line's start.
        uint32_t beats;
        ACE::ace_operation_t op;
        const char* after;
        uint32_t hits;
        uint32_t allocations;
        uint32_t passed;
    } cases[] = {
        {"a whole line that misses takes a line", false, 8, ACE::WriteBack, "SD", 0, 1, 0},
        {"a whole line that hits", true, 8, ACE::WriteBack, "SD", 1, 0, 0},
        {"a WriteClean that hits", true, 8, ACE::WriteClean, "SD", 1, 0, 0},
        {"half a line that misses goes below", false, 4, ACE::WriteBack, "I", 0, 0, 1},
        {"two lines take two", false, 16, ACE::WriteBack, "SD", 0, 2, 0},
    };
    for (const Case& c : cases) {
        // Non-shareable write-backs are plain writes on the bus.
        const uint32_t shared = kCached | 0x100;
        build(true);
        pv::TransactionAttributes attributes;
        attributes.flags = shared;
        attributes.masterId = 1;
        // The owner took its copy with a shared read.
        uint32_t copy = 0;
        if (c.held) {
            ASSERT_TRUE(
                cache_test::masterAccess(master->port, true, attributes, 0x5000, &copy, 2, 1, ACE::ReadShared).isOK());
        }
        uint8_t bytes[2 * kLine];
        for (uint32_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<uint8_t>(0xA0 + i);
        const cache::stats_t before = stats();
        EXPECT_TRUE(
            cache_test::masterAccess(master->port, false, attributes, 0x5000, bytes, 3, c.beats, c.op).isOK())
            << c.what;
        const uint32_t entry = cache->engine().lookup(0x5000, false);
        std::string state = "I";
        if (entry != cache::GCacheCore::kNoEntry) {
            const uint64_t word = cache->engine().entryTag(entry);
            state = std::string(word & cache::tag::Unique ? "U" : "S") + (word & cache::tag::Dirty ? "D" : "C");
            EXPECT_EQ(0, std::memcmp(bytes, cache->engine().lineBytes(entry), kLine)) << c.what;
        } else {
            EXPECT_EQ(0xA3A2A1A0u, memory(0x5000)) << c.what;
        }
        EXPECT_EQ(c.after, state) << c.what;
        const bool writeBack = c.op == ACE::WriteBack;
        EXPECT_EQ(c.hits, writeBack ? stats().write_back_hit_count - before.write_back_hit_count
                                    : stats().write_clean_hit_count - before.write_clean_hit_count)
            << c.what;
        EXPECT_EQ(c.allocations, stats().write_back_allocate_count - before.write_back_allocate_count) << c.what;
        EXPECT_EQ(c.passed, stats().write_back_forward_count - before.write_back_forward_count) << c.what;
        EXPECT_EQ(before.linefill_count, stats().linefill_count) << c.what << ": nothing was read for it";
        EXPECT_EQ(0u, stats().mixed_attribute_line_count) << c.what;
    }
}

TEST_F(PVCacheTest, AReadUniqueInBeatsTakesItsLineAsOneRequest)
{
    struct Case
    {
        const char* what;
        // Beats of eight bytes from the line's start.
        uint32_t beats;
    } cases[] = {
        {"the whole line", 8},
        {"half the line, ending inside it", 4},
    };
    for (const Case& c : cases) {
        build(true, kq::Params(), 2, 2);
        CachingMaster peer;
        peerHolds(peer, 0xB000, true);
        for (uint32_t i = 0; i < kLine; ++i)
            peer.data[i] = static_cast<uint8_t>(0x40 + i);
        pv::TransactionAttributes shared;
        shared.flags = kCached | 0x100;
        shared.masterId = 1;
        uint8_t line[kLine] = {};
        ASSERT_TRUE(
            cache_test::masterAccess(master->port, true, shared, 0xB000, line, 3, c.beats, ACE::ReadUnique).isOK())
            << c.what;
        EXPECT_EQ(std::vector<ACE::ace_operation_t>{ACE::ReadUnique}, peer.ops) << c.what << ": one snoop above";
        EXPECT_EQ(0, std::memcmp(peer.data, line, 8 * c.beats)) << c.what;
        EXPECT_EQ(cache::GCacheCore::kNoEntry, cache->engine().lookup(0xB000, false)) << c.what << ": the line left";
    }
}

TEST_F(PVCacheTest, ACacheAboveHandsItsDirtyLinesToTheCacheBelow)
{
    build(true, kq::Params(), 2, 2);
    // One set of two lines above: a third line evicts one of the first two.
    std::unique_ptr<PVCache::ZeroAndNonZeroCache> above = cacheAbove();
    Master cpu;
    cpu.port.connectTo(*above->findPort("upstream", 0));
    const uint32_t shared = kCached | 0x100;
    for (uint64_t line : {0x8000, 0x8040, 0x8080})
        cpu.store(line, static_cast<uint32_t>(line), shared);
    const uint64_t evicted = above->engine().lookup(0x8000, false) == cache::GCacheCore::kNoEntry ? 0x8000 : 0x8040;
    const uint64_t kept = evicted ^ 0x40;
    ASSERT_EQ(cache::GCacheCore::kNoEntry, above->engine().lookup(evicted, false));

    // The evicted line went down as a WriteBack in beats: the cache below
    // took it whole, dirty and shared, without reading it.
    const uint32_t entry = cache->engine().lookup(evicted, false);
    ASSERT_NE(cache::GCacheCore::kNoEntry, entry);
    EXPECT_EQ(cache::tag::Valid | cache::tag::Dirty,
              cache->engine().entryTag(entry) & (cache::tag::Valid | cache::tag::Unique | cache::tag::Dirty));
    uint32_t held = 0;
    std::memcpy(&held, cache->engine().lineBytes(entry), 4);
    EXPECT_EQ(static_cast<uint32_t>(evicted), held);
    EXPECT_EQ(0u, memory(evicted));
    EXPECT_EQ(1u, stats().write_back_allocate_count);

    // A clean above keeps the line there: its WriteClean passes the cache
    // below, which takes no line for it.
    above->engine().cleanByAddress(kept, false);
    EXPECT_EQ(static_cast<uint32_t>(kept), memory(kept));
    EXPECT_EQ(cache::GCacheCore::kNoEntry, cache->engine().lookup(kept, false));
    EXPECT_EQ(1u, stats().write_clean_forward_count);
    EXPECT_EQ(0u, stats().mixed_attribute_line_count);
}

TEST_F(PVCacheTest, TheLatencyOfTheLevelBelowReachesTheMaster)
{
    // The cache below charges 3 ticks a byte read, 2 a byte written and 30
    // a maintenance operation; the cache above charges nothing of its own.
    kq::Params params;
    params["read_latency"].setUInt64(3);
    params["write_latency"].setUInt64(2);
    params["cache_maintenance_latency"].setUInt64(30);
    build(true, params, 2, 2);
    std::unique_ptr<PVCache::ZeroAndNonZeroCache> above = cacheAbove();
    Master cpu;
    cpu.port.connectTo(*above->findPort("upstream", 0));
    struct Step
    {
        const char* what;
        bool isRead;
        ACE::ace_operation_t op;
        uint32_t flags;
        uint64_t latency;
    };
    const Step steps[] = {
        {"a read miss fills a line from below", true, ACE::ReadNoSnoop, kCached, kLine * 3},
        {"a read hit stays above", true, ACE::ReadNoSnoop, kCached, 0},
        {"a write that allocates nowhere passes below", false, ACE::WriteNoSnoop, kReadAllocating, 4 * 2},
        {"a clean passes below", true, ACE::CleanInvalid, kCached | pv::TransactionAttributes::CacheMaintenance, 30},
    };
    for (const Step& step : steps) {
        pv::TransactionAttributes attributes;
        attributes.flags = step.flags;
        uint32_t value = 0;
        uint64_t latency = 0;
        const bool maintenance = ACE::isCacheMaintenance(step.op);
        // The write misses: its line is not the one the reads brought in.
        const uint64_t address = step.isRead ? 0xA000 : 0xB000;
        EXPECT_TRUE(cache_test::masterAccess(cpu.port, step.isRead, attributes, address, maintenance ? nullptr : &value,
                                             maintenance ? -1 : 2, maintenance ? 0 : 1, step.op, &latency)
                        .isOK())
            << step.what;
        EXPECT_EQ(step.latency, latency) << step.what;
    }
}

TEST_F(PVCacheTest, ACacheWithoutLinesPassesEveryAccessThroughItsEngine)
{
    build(true, kq::Params(), 0, 2);
    CachingMaster peer;
    connectAbove(peer.port, 1);
    pv::TransactionAttributes access;
    access.flags = kCached;
    pv::RemapRequest request;
    request.attributes = access;
    request.accessAttributes = &access;
    EXPECT_EQ(0u, cache->remap(0, request)) << "cacheable accesses go through the engine";

    master->store(0x6000, 0x77);
    EXPECT_EQ(0x77u, memory(0x6000)) << "written through at once";
    EXPECT_EQ(0x77u, master->load(0x6000));
    EXPECT_FALSE(controls->maintenance.find_in_cache(pv::MemoryAttributes(), 0x6000)) << "no line is kept";
    EXPECT_FALSE(cache->engine().tagAndDataRam().isValid(0));
    pv::MemoryAttributes attributes;
    attributes.flags = kCached;
    uint64_t value = 0;
    EXPECT_EQ(Tx_Result::WONTPREFETCH, controls->maintenance.preload(attributes, 0x6000, false, value).getStatus());

    // A shareable read takes the line from the cache above that holds it.
    peer.line = 0x6040;
    peer.holds = true;
    peer.data[4] = 0x5A;
    EXPECT_EQ(0x5Au, master->load(0x6044, kCached | 0x100));
    EXPECT_EQ(std::vector<ACE::ace_operation_t>{ACE::ReadOnce}, peer.ops);

    // Non-snooping requests and lines handed over from above only pass:
    // nothing is snooped, counted as a hit or a miss, or traced.
    peer.ops.clear();
    peer.dirty = true;
    EXPECT_EQ(0u, master->load(0x6044, kCached | 0x300));
    master->store(0x6048, 0x99, kCached | 0x300);
    EXPECT_EQ(0x99u, memory(0x6048));
    uint8_t line[kLine];
    std::memset(line, 0xC3, sizeof line);
    pv::TransactionAttributes owner;
    owner.flags = kCached | 0x100;
    ASSERT_TRUE(cache_test::masterAccess(master->port, false, owner, 0x6080, line, 3, kLine / 8, ACE::WriteBack).isOK());
    EXPECT_EQ(0xC3C3C3C3u, memory(0x60BC));
    EXPECT_EQ(1u, stats().write_back_forward_count) << "the beats went as one request";
    EXPECT_TRUE(peer.ops.empty());
    const cache::stats_t& counted = stats();
    EXPECT_EQ(0u, counted.read_miss_not_allocating_count + counted.write_miss_not_allocating_count +
                      counted.read_hit_count + counted.write_hit_count)
        << "only the shareable read counted";
}

TEST_F(PVCacheTest, AUniqueWritePastTheCacheTakesTheDirtyLineAboveWithIt)
{
    // Inner shareable requests leave the domain at the default broadcasts
    // and stay within it once both are deasserted.
    for (bool withinDomain : {false, true}) {
        build(true, kq::Params(), 0, 2);
        if (withinDomain)
            keepInnerShareableRequestsInTheDomain();
        CachingMaster peer;
        peerHolds(peer, 0x7000, true);
        for (uint32_t i = 0; i < kLine; ++i)
            peer.data[i] = static_cast<uint8_t>(0x80 + i);
        master->store(0x7010, 0x11223344, kCached | 0x100);
        EXPECT_EQ(std::vector<ACE::ace_operation_t>{ACE::CleanInvalid}, peer.ops) << withinDomain;
        EXPECT_FALSE(peer.holds);
        EXPECT_EQ(0x11223344u, memory(0x7010)) << withinDomain;
        EXPECT_EQ(0x83828180u, memory(0x7000)) << "the dirty line reached memory; within domain " << withinDomain;
        EXPECT_EQ(0xBFBEBDBCu, memory(0x703C)) << withinDomain;
        EXPECT_EQ(withinDomain ? 0u : 1u, stats().forwarded_count)
            << "within the domain one write carries both; within domain " << withinDomain;
        EXPECT_EQ(1u, stats().unique_write_past_dirty_uncached_count) << "a cache without lines caches no type";
    }
}

TEST_F(PVCacheTest, AFarAtomicPastTheCacheWorksOnTheDirtyLineAbove)
{
    build(true, kq::Params(), 0, 2);
    keepInnerShareableRequestsInTheDomain();
    CachingMaster peer;
    peerHolds(peer, 0x7000, true);
    peer.data[8] = 41;
    const uint8_t one[4] = {1, 0, 0, 0};
    pv::FarAtomicRequest add(far_atomic::add, 4, one);
    pv::TransactionAttributes attributes;
    attributes.flags = kCached | 0x100;
    attributes.masterId = 1;
    attributes.user = uint64_t(pv::TransactionAttributes::KindFarAtomic) << 32;
    ASSERT_TRUE(master->port.farAtomic(add, attributes, 0x7008).isOK());
    EXPECT_EQ(std::vector<ACE::ace_operation_t>{ACE::CleanInvalid}, peer.ops);
    EXPECT_EQ(42u, memory(0x7008)) << "the atomic added to the dirty copy's value";
}

TEST_F(PVCacheTest, AFarAtomicWiderThanAnOperandIsRefusedAndChangesNothing)
{
    struct Case
    {
        const char* name;
        uint32_t sets;
        uint32_t flags;
        bool dirtyCopyAbove;
    };
    const Case cases[] = {
        {"performed at the cache", 2, kReadAllocating, false},
        {"on a line the cache brings in", 2, kCached, false},
        {"past the cache, on a dirty copy above", 0, kCached | 0x100, true},
    };
    for (const Case& c : cases) {
        build(true, kq::Params(), c.sets, 2);
        keepInnerShareableRequestsInTheDomain();
        CachingMaster peer;
        peerHolds(peer, 0x7000, c.dirtyCopyAbove);
        peer.holds = c.dirtyCopyAbove;
        uint8_t operand[32];
        std::memset(operand, 1, sizeof operand);
        pv::FarAtomicRequest add(far_atomic::add, sizeof operand, operand);
        pv::TransactionAttributes attributes;
        attributes.flags = c.flags;
        attributes.masterId = 1;
        attributes.user = uint64_t(pv::TransactionAttributes::KindFarAtomic) << 32;
        EXPECT_EQ(Tx_Result::ABORT, master->port.farAtomic(add, attributes, 0x7000).getStatus()) << c.name;
        EXPECT_EQ(Tx_Result::ABORT, add.getResponse().getStatus()) << c.name;
        EXPECT_TRUE(peer.ops.empty()) << c.name << ": nothing was snooped";
        EXPECT_EQ(0u, memory(0x7000)) << c.name;
        EXPECT_EQ(cache::GCacheCore::kNoEntry, cache->engine().lookup(0x7000, false)) << c.name;
    }
}

TEST_F(PVCacheTest, DisabledWorldAndResetBypassOrRefuse)
{
    controls->maintenance.setEnabled(false, false);
    EXPECT_FALSE(controls->maintenance.getEnabled(false));
    master->store(0x7000, 0x5EC);
    EXPECT_EQ(0x5ECu, memory(0x7000)) << "the secure world's cache is off";
    controls->maintenance.setEnabled(true, false);

    master->store(0x7040, 0xD1);
    controls->maintenance.setEnabled(false, false);
    EXPECT_FALSE(controls->maintenance.find_in_cache(pv::MemoryAttributes(), 0x7040)) << "the world is off";
    controls->maintenance.setEnabled(true, false);
    EXPECT_TRUE(controls->maintenance.find_in_cache(pv::MemoryAttributes(), 0x7040));
    controls->reset.setValueConnector(kq::Signal::Asserted);
    uint32_t value = 0;
    EXPECT_EQ(Tx_Result::ABORT, master->access(true, 0x7040, value, kCached).getStatus()) << "held in reset";
    EXPECT_TRUE(master->access(true, 0x7040, value, kCached | pv::TransactionAttributes::Debug).isOK())
        << "debug accesses pass reset";
    EXPECT_EQ(0xD1u, value) << "the line stays while the cache is held";
    EXPECT_FALSE(controls->maintenance.find_in_cache(pv::MemoryAttributes(), 0x7040))
        << "refused while in reset";
    controls->reset.setValueConnector(kq::Signal::Deasserted);
    EXPECT_FALSE(controls->maintenance.find_in_cache(pv::MemoryAttributes(), 0x7040))
        << "leaving reset cleared the lines";
    EXPECT_EQ(0u, memory(0x7040)) << "without writing them back";
}

TEST_F(PVCacheTest, TheFirstDomainDecisionReportsUndrivenAndInconsistentBroadcasts)
{
    using Messages = std::vector<std::pair<std::string, int>>;
    const auto undriven = [](const std::string& input) {
        return std::make_pair("board.cache: Signal " + input + " has not been initialised\n  defaulting to " + input +
                                  "=1\n",
                              int(kq::MessageWarning));
    };
    const auto inconsistent = std::make_pair(std::string("board.cache: Invalid configuration:\n  broadcastinner=1\n"
                                                         "  broadcastouter=0\nif broadcastouter is deasserted, "
                                                         "broadcastinner must also be deasserted\n"),
                                             int(kq::MessageError));
    constexpr int kUndriven = -1;
    struct Case
    {
        const char* name;
        int inner;
        int outer;
        int cacheMaint;
        Messages expected;
    };
    const kq::Signal::State asserted = kq::Signal::Asserted;
    const kq::Signal::State deasserted = kq::Signal::Deasserted;
    const Case cases[] = {
        {"none driven",
         kUndriven,
         kUndriven,
         kUndriven,
         {undriven("broadcastinner"), undriven("broadcastouter"), undriven("broadcastcachemaint")}},
        {"all driven", deasserted, deasserted, asserted, {}},
        {"inner only undriven", kUndriven, asserted, deasserted, {undriven("broadcastinner")}},
        {"inner without outer", asserted, deasserted, asserted, {inconsistent}},
        {"outer undriven defaults to asserted", asserted, kUndriven, asserted, {undriven("broadcastouter")}},
        {"undriven inner with outer deasserted",
         kUndriven,
         deasserted,
         kUndriven,
         {undriven("broadcastinner"), undriven("broadcastcachemaint"), inconsistent}},
    };
    for (const Case& c : cases) {
        // Without modelled state every cacheable page's routing asks the
        // domain.
        build(false);
        MessageListener listener;
        listener.control.connectTo(*cache->findPort("$control"));
        const std::pair<kq::Signal*, int> inputs[] = {{&controls->broadcastInner, c.inner},
                                                      {&controls->broadcastOuter, c.outer},
                                                      {&controls->broadcastCacheMaint, c.cacheMaint}};
        const char* const names[] = {"broadcastinner", "broadcastouter", "broadcastcachemaint"};
        for (size_t i = 0; i < 3; ++i) {
            inputs[i].first->connectTo(*cache->findPort(names[i]));
            if (inputs[i].second != kUndriven)
                inputs[i].first->setValueConnector(static_cast<kq::Signal::State>(inputs[i].second));
        }
        EXPECT_TRUE(listener.messages.empty()) << c.name << ": nothing before the first decision";
        master->load(0x3000);
        EXPECT_EQ(c.expected, listener.messages) << c.name;
        master->load(0x4000);
        controls->broadcastInner.setValueConnector(deasserted);
        master->load(0x5000);
        EXPECT_EQ(c.expected, listener.messages) << c.name << ": reported once only";
    }

    // Without a listener the reports are dropped, not printed.
    build(false);
    testing::internal::CaptureStdout();
    master->load(0x3000);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST_F(PVCacheTest, AResetFirstDrivenAfterTrafficIsReportedAtVerbosityTwo)
{
    cache_test::CacheVerbosity verbose("2");
    const std::string late =
        "board.cache: We didn't receive a value for the reset pin before seeing some transactions and then we saw a "
        "reset!\n"
        "    The component driving the reset should have driven a value during its simulation reset\n"
        "    so that it and us agree on what value that reset should be.\n";
    struct Case
    {
        const char* name;
        bool trafficFirst;
        kq::Signal::State first;
        bool reported;
    };
    const Case cases[] = {
        {"held after traffic", true, kq::Signal::Asserted, true},
        {"released after traffic", true, kq::Signal::Deasserted, true},
        {"driven before traffic", false, kq::Signal::Asserted, false},
    };
    for (const Case& c : cases) {
        build(true);
        if (c.trafficFirst)
            master->store(0x2000, 0x5);
        testing::internal::CaptureStderr();
        controls->reset.setValueConnector(c.first);
        controls->reset.setValueConnector(c.first == kq::Signal::Asserted ? kq::Signal::Deasserted
                                                                          : kq::Signal::Asserted);
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.reported, output.find(late) == 0) << c.name << ":\n" << output;
        EXPECT_EQ(output.find(late), output.rfind(late)) << c.name << ": once only";
    }
}

TEST_F(PVCacheTest, StateModellingCannotBeSwitchedOffAtRunTime)
{
    master->store(0x2000, 0x5);
    MessageListener listener;
    listener.control.connectTo(*cache->findPort("$control"));
    testing::internal::CaptureStderr();
    controls->maintenance.setCacheStateModelled(false);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(controls->maintenance.getCacheStateModelled());
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{
                  {"setCacheStateModelled() behaviour ignored. Cache state modelling can only be switched from off to "
                   "on at runtime",
                   kq::MessageWarning}}),
              listener.messages);
    EXPECT_EQ(0u, memory(0x2000)) << "the line is still held";
}

TEST_F(PVCacheTest, DroppedDirtyLinesAreListedAtVerbosityTwo)
{
    cache_test::CacheVerbosity verbose("2");
    build(true, kq::Params(), 8);
    // The reset input is driven before any traffic, as a platform's reset
    // does.
    controls->reset.setValueConnector(kq::Signal::Deasserted);
    // The second store of a line finds it dirty and takes its window.
    auto dirtyLines = [this](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            master->store(0x10000 + i * kLine, i + 1);
            master->store(0x10000 + i * kLine, i + 1);
        }
    };

    dirtyLines(2);
    testing::internal::CaptureStderr();
    controls->reset.setValueConnector(kq::Signal::Asserted);
    controls->reset.setValueConnector(kq::Signal::Deasserted);
    EXPECT_EQ("board.cache: Reset received whilst dirty lines exist in the cache.\n"
              "  (Both secure and non-secure worlds)\n"
              "    UD- s-0000000000010000-nsh-iHittable-oHittable\n"
              "    UD- s-0000000000010040-nsh-iHittable-oHittable\n"
              "  Total : 2\n",
              testing::internal::GetCapturedStderr());
    EXPECT_FALSE(controls->maintenance.find_in_cache(pv::MemoryAttributes(), 0x10000));

    // With the RAM clear disabled the lines go unreported all the same.
    kq::Signal ramClearDisable;
    ramClearDisable.connectTo(*cache->findPort("ram_clear_on_reset_disable"));
    ramClearDisable.setValueConnector(kq::Signal::Asserted);
    dirtyLines(2);
    const uint32_t entry = cache->engine().lookup(0x10000, false);
    ASSERT_NE(cache::GCacheCore::kNoEntry, entry);
    cache_test::TraceLog log({cache->debugView().getComponentTrace().GetTraceSource("ENTRY_BECOMES_INVALID")});
    testing::internal::CaptureStderr();
    controls->reset.setValueConnector(kq::Signal::Asserted);
    controls->reset.setValueConnector(kq::Signal::Deasserted);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_FALSE(controls->maintenance.find_in_cache(pv::MemoryAttributes(), 0x10000));
    // The lines are cleared from the RAM, not invalidated one by one: no
    // trace, and nothing of the old line is left in the tag.
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(0u, cache->engine().entryTag(entry));

    // At most ten lines are listed, then the total.
    dirtyLines(12);
    testing::internal::CaptureStderr();
    controls->maintenance.invalidate_all();
    const std::string listing = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, listing.find("board.cache: Invalidate all cache maintenance operation received whilst dirty lines "
                               "exist in the cache\n"))
        << listing;
    // Lines are listed in entry order, set by set. The master writes the
    // line it wrote last directly (prefetched): each line's first store
    // took the page's route back, and with it the window of the line before.
    EXPECT_NE(std::string::npos, listing.find("    UD- s-00000000000102c0-nsh-iHittable-oHittable-prefetched\n"))
        << listing;
    EXPECT_NE(std::string::npos,
              listing.find("    UD- s-0000000000010140-nsh-iHittable-oHittable\n    ...\n  Total : 12\n"))
        << listing;
    EXPECT_EQ(std::string::npos, listing.find("10180")) << "the eleventh line is not listed";
    EXPECT_EQ(0u, memory(0x10000)) << "dropped, not written back";

    dirtyLines(1);
    testing::internal::CaptureStderr();
    controls->maintenance.invalidate_by_addr(0x10000, false);
    EXPECT_EQ("board.cache: Invalidate by address (from local core) hit dirty line\n"
              "    UD- s-0000000000010000-nsh-iHittable-oHittable-prefetched\n",
              testing::internal::GetCapturedStderr());
}

TEST_F(PVCacheTest, RoutesIntoTheCacheOrPastIt)
{
    constexpr uint32_t kIntoCache = 0;
    constexpr uint32_t kPast = 1;
    constexpr uint64_t kFarAtomic = uint64_t(pv::TransactionAttributes::KindFarAtomic) << 32;
    struct Row
    {
        const char* name;
        bool modelled;
        uint32_t flags;
        uint64_t user;
        uint32_t route;
    };
    const Row rows[] = {
        {"cacheable, modelled", true, kCached, 0, kIntoCache},
        {"device, modelled", true, kDevice, 0, kPast},
        {"normal non-cacheable, modelled", true, 0x33, 0, kPast},
        {"cache maintenance, modelled", true, kDevice | pv::TransactionAttributes::CacheMaintenance, 0, kIntoCache},
        {"cacheable, not modelled", false, kCached, 0, kPast},
        {"device debug, modelled", true, kDevice | pv::TransactionAttributes::Debug, 0, kIntoCache},
        {"debug, not modelled", false, kCached | pv::TransactionAttributes::Debug, 0, kPast},
        // Without modelled state the cache performs the far atomics of its
        // domain.
        {"far atomic, non-shareable, not modelled", false, kCached, kFarAtomic, kIntoCache},
        {"far atomic, inner shareable, beyond the domain, not modelled", false, kCached | 0x100, kFarAtomic, kPast},
        {"far atomic of device memory, never looked up, not modelled", false, kDevice, kFarAtomic, kPast},
        // The last row leaves a cache that models state for the checks in
        // reset below.
        {"PCIe", true, kCached, uint64_t(pv::TransactionAttributes::KindPCIe) << 32, pv::RemapRequest::Abort},
    };
    for (const Row& row : rows) {
        build(row.modelled);
        pv::TransactionAttributes access;
        access.flags = row.flags;
        access.user = row.user;
        pv::RemapRequest request;
        request.attributes = access;
        request.accessAttributes = &access;
        EXPECT_EQ(row.route, cache->remap(0, request)) << row.name;
    }
    controls->reset.setValueConnector(kq::Signal::Asserted);
    pv::TransactionAttributes access;
    access.flags = kCached;
    pv::RemapRequest request;
    request.attributes = access;
    EXPECT_EQ(pv::RemapRequest::Abort, cache->remap(0, request)) << "in reset";
    request.attributes.flags |= pv::TransactionAttributes::Debug;
    EXPECT_EQ(kIntoCache, cache->remap(0, request)) << "a debug access in reset reaches the cache";
}

TEST_F(PVCacheTest, ModelledAccessesCarryTheirLatency)
{
    using Kind = pv::CacheLatencyPort;
    struct Row
    {
        const char* name;
        const char* parameter;
        Kind::LatencyKind kind;
        uint64_t value;
        bool isRead;
        bool modelled;
        uint64_t latency;
        int32_t log2Size = 2;
        uint32_t beats = 1;
    };
    // One four-byte beat unless said; buses of 16 bytes; a write latency of
    // 2 per byte besides the parameter of the row.
    const Row rows[] = {
        {"read, per byte", "read_latency", Kind::Read, 3, true, true, 12},
        {"write, per byte", "write_latency", Kind::Write, 2, false, true, 8},
        {"read, per access", "read_access_latency", Kind::ReadAccess, 5, true, true, 5},
        {"write, per access over per byte", "write_access_latency", Kind::WriteAccess, 7, false, true, 7},
        {"read without modelled state", "read_latency", Kind::Read, 3, true, false, 0},
        // Four beats of 8 bytes over a 16-byte bus: two bus beats.
        {"write of four beats, per access", "write_access_latency", Kind::WriteAccess, 10, false, true, 20, 3, 4},
    };
    for (const Row& row : rows) {
        kq::Params params;
        params["write_latency"].setUInt64(2);
        params["read_bus_width_in_bytes"].setUInt64(16);
        params["write_bus_width_in_bytes"].setUInt64(16);
        params[row.parameter].setUInt64(row.value);
        build(row.modelled, params);
        EXPECT_EQ(row.value, controls->latency.getLatency(row.kind)) << row.name;
        pv::TransactionAttributes attributes;
        attributes.flags = kCached;
        uint8_t value[32] = {};
        uint64_t latency = 0;
        ACE::ace_operation_t op = row.isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop;
        ASSERT_TRUE(cache_test::masterAccess(master->port, row.isRead, attributes, 0xA000, value, row.log2Size,
                                             row.beats, op, &latency)
                        .isOK())
            << row.name;
        EXPECT_EQ(row.latency, latency) << row.name;
    }
    controls->latency.setLatency(Kind::Read, 9);
    EXPECT_EQ(9u, controls->latency.getLatency(Kind::Read)) << "changed through the port";
    EXPECT_EQ(0u, controls->latency.getLatency(static_cast<Kind::LatencyKind>(8)));
}

TEST_F(PVCacheTest, HitAndMissTracesReportNoLatencyOfTheirOwn)
{
    // The access is charged as a whole; the beats it already took must not
    // show as the latency of the next beat's hit.
    controls->latency.setLatency(pv::CacheLatencyPort::Read, 3);
    kq::ComponentTrace& trace = cache->debugView().getComponentTrace();
    cache_test::TraceLog log({trace.GetTraceSource("CACHE_READ_MISS"), trace.GetTraceSource("CACHE_READ_HIT")});
    pv::TransactionAttributes attributes;
    attributes.flags = kCached;
    uint32_t values[2] = {};
    uint64_t latency = 0;
    ASSERT_TRUE(
        cache_test::masterAccess(master->port, true, attributes, 0xA000, values, 2, 2, ACE::ReadNoSnoop, &latency)
            .isOK());
    EXPECT_EQ(24u, latency) << "3 ticks per byte of two four-byte beats";
    ASSERT_EQ((std::vector<std::string>{"CACHE_READ_MISS", "CACHE_READ_HIT"}), log.names());
    for (const cache_test::TraceLog::Event& event : log.events)
        EXPECT_EQ(0u, event.field<uint64_t>("LATENCY")) << event.source;
}

TEST_F(PVCacheTest, LockedWaysAreNotAllocated)
{
    controls->maintenance.setLockDown(0x1);
    EXPECT_EQ(0x1u, controls->maintenance.getLockDown());
    // Every line of set 0 now takes way 1.
    for (uint64_t address : {0x000, 0x080, 0x100})
        master->load(address);
    const cache::GCacheCore& engine = cache->engine();
    EXPECT_EQ(0u, engine.entryTag(0) & cache::tag::Valid);
    EXPECT_EQ(0x100u, engine.entryTag(1) & kAddressMask & cache::tag::LineAddress);

    pv::TransactionAttributes attributes;
    attributes.flags = kCached;
    uint64_t value = 0;
    EXPECT_EQ(Tx_Result::OK, controls->maintenance.preload(attributes, 0x140, false, value).getStatus());
    EXPECT_TRUE(controls->maintenance.find_in_cache(attributes, 0x140));
}

// The two resets of a cache: its reset input held and released, and the
// simulation's reset.
struct CacheReset
{
    const char* what;
    std::function<void(PVCacheTest&)> run;
};
const CacheReset kCacheResets[] = {
    {"the reset input",
     [](PVCacheTest& test) {
         test.controls->reset.setValueConnector(kq::Signal::Asserted);
         test.controls->reset.setValueConnector(kq::Signal::Deasserted);
     }},
    {"the simulation's reset",
     [](PVCacheTest& test) {
         kq::KQControlProtocol control;
         control.connectTo(*test.cache->findPort("$control"));
         control.reset(0);
     }},
};

TEST_F(PVCacheTest, WithoutModelledStateOnlyTheResetInputEndsTheReservations)
{
    const uint32_t exclusive = kCached | pv::TransactionAttributes::Exclusive;
    struct Case
    {
        const CacheReset& reset;
        Tx_Result::Status store;
    };
    const Case cases[] = {{kCacheResets[0], Tx_Result::EXCLUSIVEABORT}, {kCacheResets[1], Tx_Result::OK}};
    for (const Case& c : cases) {
        build(false);
        controls->reset.setValueConnector(kq::Signal::Deasserted);
        uint32_t value = 0;
        ASSERT_TRUE(master->access(true, 0x5000, value, exclusive).isOK());
        c.reset.run(*this);
        EXPECT_EQ(c.store, master->access(false, 0x5000, value, exclusive).getStatus()) << c.reset.what;
    }
}

TEST_F(PVCacheTest, AResetChoosesVictimsAsFromTheStartWithEveryWayAllowed)
{
    for (const CacheReset& reset : kCacheResets) {
        build(true);
        controls->reset.setValueConnector(kq::Signal::Deasserted);
        // A victim chosen in set 1, and way 0 locked.
        master->load(0x040);
        controls->maintenance.setLockDown(0x1);
        reset.run(*this);
        EXPECT_EQ(0x1u, controls->maintenance.getLockDown()) << reset.what;
        // The third line of set 0 takes the way that the first choices of
        // a new cache give it: way 0.
        for (uint64_t address : {0x000, 0x080, 0x100})
            master->load(address);
        const cache::GCacheCore& engine = cache->engine();
        EXPECT_EQ(0x100u, engine.entryTag(0) & kAddressMask & cache::tag::LineAddress) << reset.what;
        EXPECT_EQ(0x080u, engine.entryTag(1) & kAddressMask & cache::tag::LineAddress) << reset.what;
    }
}

TEST_F(PVCacheTest, AResetLooksAgainForTheUpstreamPortsThatTakeSnoops)
{
    for (const CacheReset& reset : kCacheResets) {
        build(true, kq::Params(), 2, 2);
        controls->reset.setValueConnector(kq::Signal::Deasserted);
        // A caching master joins port 1 after the interconnect step looked.
        CachingMaster peer;
        peer.port.connectTo(*cache->findPort("upstream", 1));
        peer.line = 0xB000;
        peer.holds = true;
        peer.dirty = true;
        peer.data[0] = 0x0D;
        EXPECT_TRUE(maintain(ACE::CleanInvalid, 0xB000, kCached | 0x100).isOK());
        EXPECT_TRUE(peer.ops.empty()) << reset.what;

        reset.run(*this);
        EXPECT_TRUE(maintain(ACE::CleanInvalid, 0xB000, kCached | 0x100).isOK());
        EXPECT_EQ((std::vector<ACE::ace_operation_t>{ACE::CleanInvalid}), peer.ops) << reset.what;
        EXPECT_EQ(0x0Du, memory(0xB000)) << reset.what;
    }
}

TEST_F(PVCacheTest, SizeOverrideEmptiesTheCacheAndRefusesBadGeometry)
{
    master->load(0x9000);
    controls->maintenance.cacheSizeOverride(32, 8, 4);
    EXPECT_EQ(32u, cache->engine().lineLength());
    EXPECT_FALSE(controls->maintenance.find_in_cache(pv::MemoryAttributes(), 0x9000));
    master->load(0x9000);
    master->load(0x9020);
    EXPECT_EQ(3u, stats().read_miss_allocating_count) << "one 64-byte line before, two 32-byte lines after";

    controls->maintenance.cacheSizeOverride(24, 8, 4);
    EXPECT_EQ(32u, cache->engine().lineLength()) << "refused";
}

// The cells of one table row as numbers; the data cell as its words.
std::map<std::string, uint64_t> cells(const vessa::r0master::TableRecord& record, std::vector<uint64_t>* data = nullptr)
{
    std::map<std::string, uint64_t> numbers;
    for (const auto& [name, value] : record.row) {
        if (value.getType() == vessa::VessaValue::Array) {
            if (data) {
                EXPECT_EQ(0, value.getU64Array(*data));
            }
            continue;
        }
        numbers[name] = value.toU64();
    }
    return numbers;
}

TEST_F(PVCacheTest, TheContentTableShowsEveryEntryAndMarksRowsPastTheEnd)
{
    build(true, kq::Params(), 4);
    master->store(0x5048, 0x11223344);
    pv::CacheBase_QEDI& view = cache->debugView();

    vessa::r0master::TableReadResult result;
    ASSERT_EQ(0, view.readCacheContentRows(0, 10, result));
    ASSERT_EQ(8u, result.data.size());
    ASSERT_EQ(2u, result.error.size());
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(8u + i, result.error[i].index);
        EXPECT_EQ("Entire cache entry", result.error[i].name);
        EXPECT_EQ(0xE12A, result.error[i].errorCode);
    }
    EXPECT_EQ(2u, cells(result.data[5])["Set"]);
    EXPECT_EQ(1u, cells(result.data[5])["Way"]);

    uint32_t held = 0;
    for (const vessa::r0master::TableRecord& record : result.data) {
        std::vector<uint64_t> data;
        std::map<std::string, uint64_t> row = cells(record, &data);
        EXPECT_EQ(8u, data.size()) << "a 64-byte line is 8 words, valid or not";
        if (!row["Valid"])
            continue;
        ++held;
        EXPECT_EQ(1u, row["Set"]) << "0x5048 lies in set 1";
        EXPECT_EQ(1u, row["Dirty"]);
        EXPECT_EQ(0u, row["NS"]);
        EXPECT_EQ(0u, row["Shared"]);
        EXPECT_EQ(0x5040u, row["PAddr"]);
        EXPECT_EQ(0x11223344u, data[1] & 0xFFFFFFFF) << "bytes 8..11 of the line, lowest address lowest";
    }
    EXPECT_EQ(1u, held);

    vessa::r0master::TableReadResult past;
    EXPECT_EQ(0xE12A, view.readCacheContentRows(8, 1, past));
    EXPECT_TRUE(past.data.empty() && past.error.empty());
}

TEST_F(PVCacheTest, AContentRowOfALinePokedAtAnUnalignedAddressRunsFromThatAddressToTheLinesEnd)
{
    pv::PVCache_DebugRamPort debugRam;
    debugRam.connectTo(*cache->findPort("debug_ram"));
    uint8_t bytes[kLine];
    for (uint32_t i = 0; i < kLine; ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    struct Case
    {
        uint64_t address;
        uint32_t words;
        uint64_t lastWord;
    } cases[] = {
        {0x1008, 7, 0x3837363534333231},
        {0x00FFFFFFFFFFFFF8, 1, 0x0807060504030201},
    };
    for (const Case& c : cases) {
        pv::PVCache_DebugFilter entry0;
        entry0.kind = 1;
        pv::PVCache_DebugLine line;
        line.valid = 1;
        line.address = c.address;
        line.data = bytes;
        ASSERT_TRUE(debugRam.pokeLine(entry0, line));
        vessa::r0master::TableReadResult result;
        ASSERT_EQ(0, cache->debugView().readCacheContentRows(0, 1, result));
        ASSERT_EQ(1u, result.data.size());
        std::vector<uint64_t> data;
        std::map<std::string, uint64_t> row = cells(result.data[0], &data);
        EXPECT_EQ(c.address, row["PAddr"]);
        ASSERT_EQ(c.words, data.size()) << std::hex << c.address;
        EXPECT_EQ(0x0807060504030201u, data[0]) << "from the start of the line's data";
        EXPECT_EQ(c.lastWord, data.back());
    }
}

TEST_F(PVCacheTest, TheMonitorTableShowsTheMonitorThatDecidesExclusivePairs)
{
    kq::Params params;
    params["enable_global_monitor_registers_and_tracker"].assignCString("true");
    const uint32_t exclusive = kCached | pv::TransactionAttributes::Exclusive;
    struct Case
    {
        bool modelled;
        // The monitor without modelled state keeps the line's address.
        uint64_t address;
    } cases[] = {{true, 0x5004}, {false, 0x5000}};
    for (const Case& c : cases) {
        build(c.modelled, params);
        uint32_t value = 0;
        ASSERT_TRUE(master->access(true, 0x5004, value, exclusive, 7).isOK());
        pv::CacheBase_QEDI& view = cache->debugView();
        vessa::r0master::TableReadResult result;
        ASSERT_EQ(0, view.readMonitorRows(0, 49, result)) << c.modelled;
        ASSERT_EQ(48u, result.data.size()) << c.modelled;
        ASSERT_EQ(1u, result.error.size()) << c.modelled;
        EXPECT_EQ("Entire monitor entry", result.error[0].name);
        uint32_t reserved = 0;
        for (const vessa::r0master::TableRecord& record : result.data) {
            std::map<std::string, uint64_t> row = cells(record);
            if (!row["State"]) {
                EXPECT_EQ(0u, row["Extent"]) << "an open monitor has no extent";
                continue;
            }
            ++reserved;
            EXPECT_EQ(7u, row["Master ID"]) << c.modelled;
            EXPECT_EQ(c.address, row["Address"]) << c.modelled;
            EXPECT_EQ(0u, row["Secure State"]) << c.modelled;
            EXPECT_EQ(kLine, row["Extent"]) << c.modelled;
        }
        EXPECT_EQ(1u, reserved) << c.modelled;
        vessa::r0master::TableReadResult past;
        EXPECT_EQ(0xE12A, view.readMonitorRows(48, 1, past));
    }
    // Switched on, modelling shows the engine's reservations: none yet.
    controls->maintenance.setCacheStateModelled(true);
    vessa::r0master::TableReadResult result;
    ASSERT_EQ(0, cache->debugView().readMonitorRows(0, 48, result));
    for (const vessa::r0master::TableRecord& record : result.data)
        EXPECT_EQ(0u, cells(record)["State"]);
}

TEST_F(PVCacheTest, TheContentsViewerReadsTheBytesOfHeldLinesAndLinesInPhantomEntriesOnly)
{
    master->store(0x5048, 0xA1B2C3D4);
    eslapi::QEDIMemSpaceInfo_t spaces[4];
    uint32_t count = 0;
    pv::CacheBase_QEDI& view = cache->debugView();
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIMemGetSpaces(0, 4, &count, spaces));
    ASSERT_EQ(2u, count);
    const std::string name = cache->getHierarchicalName() + ".Cache contents";
    EXPECT_EQ(name + "-NS", spaces[0].name);
    EXPECT_EQ(name + "-S", spaces[1].name);
    EXPECT_STREQ("Secure: Cache contents", spaces[1].description);

    auto read = [&view](uint32_t space, uint64_t address, uint32_t units, uint32_t size, uint8_t* data) {
        eslapi::QEDIAddrComplete_t start;
        start.location.spaceId = space;
        start.location.addr = address;
        uint32_t done = 0;
        return view.QEDIMemRead(start, units, size, data, &done, 0);
    };
    uint8_t bytes[8] = {};
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, read(1, 0x5048, 2, 2, bytes));
    EXPECT_EQ(0xD4, bytes[0]);
    EXPECT_EQ(0xA1, bytes[3]);
    EXPECT_NE(eslapi::QEDI_STATUS_OK, read(0, 0x5048, 1, 4, bytes)) << "the line is held for the secure world";
    EXPECT_NE(eslapi::QEDI_STATUS_OK, read(1, 0x9000, 1, 4, bytes)) << "no line holds the address";
    EXPECT_EQ(0u, memory(0x5048)) << "memory below is stale and the viewer did not read it";

    struct Case
    {
        uint64_t address;
        int32_t log2Size;
        uint32_t count;
        Tx_Result::Status status;
    } cases[] = {
        {0x5048, 3, 1, Tx_Result::OK},
        {0x507E, 2, 1, Tx_Result::ABORT}, // runs past the end of the line
        {0x5040, 2, 0, Tx_Result::OK},
        {0x5040, -1, 5, Tx_Result::OK},
    };
    for (const Case& c : cases) {
        uint8_t buffer[8];
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(c.status, cache->readCachedBytes(c.address, false, c.log2Size, c.count, buffer).getStatus())
            << std::hex << c.address;
        const bool copied = c.status == Tx_Result::OK && c.count != 0 && c.log2Size >= 0;
        EXPECT_EQ(copied ? 0xD4 : 0xEE, buffer[0]) << std::hex << c.address;
    }

    // A dirty line the cache above passes to a ReadUnique that takes part of
    // it goes below from a phantom entry, where the viewer reads it.
    build(true, kq::Params(), 2, 2);
    CachingMaster peer;
    peerHolds(peer, 0xB000, true);
    peer.data[0x10] = 0x5A;
    struct Below
    {
        Tx_Result read(pv::ReadTransaction) { return Tx_Result::OK; }
        Tx_Result write(pv::WriteTransaction)
        {
            seen = cache->readCachedBytes(0xB010, false, 0, 1, &byte);
            return Tx_Result::OK;
        }
        pv::Device port;
        PVCache::ZeroAndNonZeroCache* cache;
        Tx_Result seen = Tx_Result::ABORT;
        uint8_t byte = 0;
    } below;
    below.cache = cache.get();
    below.port.read.bind<&Below::read>(&below);
    below.port.write.bind<&Below::write>(&below);
    ram->setAccess(0xB000, 0xBFFF, pv::ACCESSTYPE_RW, pv::ACCESSMODE_DEVICE);
    ram->device.connectTo(below.port);
    pv::TransactionAttributes shared;
    shared.flags = kCached | 0x100;
    uint32_t value = 0;
    ASSERT_TRUE(cache_test::masterAccess(master->port, true, shared, 0xB004, &value, 2, 1, ACE::ReadUnique).isOK());
    EXPECT_EQ(Tx_Result::OK, below.seen.getStatus());
    EXPECT_EQ(0x5A, below.byte);
    EXPECT_EQ(Tx_Result::ABORT, cache->readCachedBytes(0xB010, false, 0, 1, &below.byte).getStatus())
        << "the line has gone";
}

TEST_F(PVCacheTest, ACacheWithoutLinesHasTheContentsViewerWhichFindsNothing)
{
    build(true, kq::Params(), 0);
    master->store(0x5048, 0xA1B2C3D4);
    pv::CacheBase_QEDI& view = cache->debugView();
    eslapi::QEDIMemSpaceInfo_t spaces[4];
    uint32_t count = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIMemGetSpaces(0, 4, &count, spaces));
    ASSERT_EQ(2u, count);
    const std::string name = cache->getHierarchicalName() + ".Cache contents";
    EXPECT_EQ(name + "-NS", spaces[0].name);
    EXPECT_EQ(name + "-S", spaces[1].name);
    eslapi::QEDIAddrComplete_t start;
    start.location.spaceId = spaces[1].memSpaceId;
    start.location.addr = 0x5048;
    uint8_t bytes[4] = {};
    uint32_t done = 0;
    EXPECT_NE(eslapi::QEDI_STATUS_OK, view.QEDIMemRead(start, 1, 4, bytes, &done, 0));
    EXPECT_EQ(Tx_Result::ABORT, cache->readCachedBytes(0x5048, false, 2, 1, bytes).getStatus());
    EXPECT_EQ(0xA1B2C3D4u, memory(0x5048)) << "the store went below";
}

TEST_F(PVCacheTest, TheTrackingMonitorRecordsShareableExclusiveLoadsUntilASnoopEndsThem)
{
    struct Listener
    {
        void onValue(uint32_t master) { masters.push_back(master); }
        kq::ValuePort port;
        std::vector<uint32_t> masters;
    };
    kq::Params params;
    params["enable_global_monitor_registers_and_tracker"].assignCString("true");
    build(false, params, 2, 1, 1, true);
    Listener listener;
    listener.port.setValueConnector.bind<&Listener::onValue>(&listener);
    listener.port.connectTo(*cache->findPort("exclusive_monitor_cleared"));
    keepInnerShareableRequestsInTheDomain();

    const uint32_t exclusive = kCached | pv::TransactionAttributes::Exclusive;
    const uint32_t shared = exclusive | 0x100 | pv::TransactionAttributes::NonSecure;
    pv::CacheBase_QEDI& view = cache->debugView();
    cache_test::TraceLog log({view.getComponentTrace().GetTraceSource("GLOBAL_MONITOR")});
    uint32_t value = 0;
    ASSERT_TRUE(master->access(true, 0x5004, value, shared, 9).isOK());
    ASSERT_EQ(1u, log.events.size());
    EXPECT_EQ(9u, log.events[0].field<uint32_t>("MASTER_ID"));
    EXPECT_EQ(1u, log.events[0].field<uint32_t>("STATE")) << "Exclusive";
    EXPECT_EQ(0x5000u, log.events[0].field<uint64_t>("PADDR"));
    EXPECT_EQ(kLine, log.events[0].field<uint32_t>("SIZE"));
    EXPECT_EQ(1u, stats().reservation_recorded_count);
    auto reservations = [&view] {
        vessa::r0master::TableReadResult result;
        EXPECT_EQ(0, view.readMonitorRows(0, 48, result));
        std::vector<std::map<std::string, uint64_t>> held;
        for (const vessa::r0master::TableRecord& record : result.data) {
            if (cells(record)["State"])
                held.push_back(cells(record));
        }
        return held;
    };
    std::vector<std::map<std::string, uint64_t>> held = reservations();
    ASSERT_EQ(1u, held.size());
    EXPECT_EQ(9u, held[0]["Master ID"]);
    EXPECT_EQ(0x5000u, held[0]["Address"]);
    EXPECT_EQ(1u, held[0]["Secure State"]) << "non-secure";

    // The pair went down with its marks: the monitor below decides it.
    value = 5;
    EXPECT_TRUE(master->access(false, 0x5004, value, shared, 9).isOK());
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, master->access(false, 0x5004, value, shared, 9).getStatus());
    ASSERT_TRUE(master->access(true, 0x5004, value, shared, 9).isOK());

    uint8_t line[kLine] = {};
    ACE::SnoopRequest snoop = lineSnoop(ACE::CleanInvalid, line, 0x8000000000005000ull);
    cache->aceSnoopRequest(0, &snoop, nullptr);
    EXPECT_TRUE(reservations().empty()) << "the snoop at the granule ended the reservation";
    EXPECT_EQ(std::vector<uint32_t>{9}, listener.masters);
    EXPECT_EQ(0u, log.last("GLOBAL_MONITOR").field<uint32_t>("STATE")) << "Open";
    EXPECT_EQ(1u, stats().reservation_released_count);

    // A non-shareable exclusive load is the plain monitor's.
    ASSERT_TRUE(master->access(true, 0x6000, value, exclusive, 4).isOK());
    value = 6;
    EXPECT_TRUE(master->access(false, 0x6000, value, exclusive, 4).isOK());
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, master->access(false, 0x6000, value, exclusive, 4).getStatus());
}

// The four bytes from address, as an exclusive word access names them.
ns_addr_range_t word(uint64_t address)
{
    return {address, address + 3};
}

TEST(PVCacheGlobalMonitor, SlotsFillInOrderReuseHolesAndThenGiveWayInTurn)
{
    cache::global_monitor_t monitor;
    for (uint32_t master = 0; master < 48; ++master)
        monitor.reserve(master, 0x1000 * master, word(0x1000 * master + 4));
    uint32_t master = 0;
    uint64_t address = 0;
    ASSERT_TRUE(monitor.reservation(5, master, address));
    EXPECT_EQ(5u, master);
    EXPECT_EQ(0x5004u, address);

    monitor.store(99, 0x3000, false);
    EXPECT_FALSE(monitor.reservation(3, master, address)) << "another master's store ended slot 3";
    monitor.reserve(100, 0x64000, word(0x64000));
    ASSERT_TRUE(monitor.reservation(3, master, address));
    EXPECT_EQ(100u, master) << "a new master takes the hole";

    monitor.reserve(101, 0x65000, word(0x65000));
    ASSERT_TRUE(monitor.reservation(0, master, address));
    EXPECT_EQ(101u, master) << "the table is full: slot 0 gives way";
    monitor.reserve(102, 0x66000, word(0x66000));
    ASSERT_TRUE(monitor.reservation(1, master, address));
    EXPECT_EQ(102u, master) << "then slot 1";
}

TEST(PVCacheGlobalMonitor, ANewMasterTakesAHoleBelowTheHighestReservationElseTheSlotWhoseTurnItIs)
{
    cache::global_monitor_t monitor;
    for (uint32_t master = 0; master < 6; ++master)
        monitor.reserve(master, 0x1000 * master, word(0x1000 * master));
    // The highest reservation ends: no hole lies below the others.
    monitor.store(99, 0x5000, false);
    monitor.reserve(6, 0x6000, word(0x6000));
    uint32_t master = 0;
    uint64_t address = 0;
    EXPECT_FALSE(monitor.reservation(5, master, address));
    ASSERT_TRUE(monitor.reservation(6, master, address));
    EXPECT_EQ(6u, master);
    // With every reservation ended the turn goes on from there.
    for (uint64_t line = 0; line <= 0x6000; line += 0x1000)
        monitor.store(99, line, false);
    monitor.reserve(7, 0x7000, word(0x7000));
    EXPECT_FALSE(monitor.reservation(0, master, address));
    ASSERT_TRUE(monitor.reservation(7, master, address));
    EXPECT_EQ(7u, master);
}

TEST(PVCacheGlobalMonitor, StoreExclusivesEndTheirReservationByTheRulesWhetherOrNotTheyPass)
{
    struct Row
    {
        uint32_t percentToFail;
        bool clearOnStexSuccess;
        bool passes;
        bool kept;
    } rows[] = {{0, true, true, false}, {0, false, true, true}, {99, true, false, false}, {99, false, false, true}};
    for (const Row& row : rows) {
        cache::global_monitor_t monitor;
        monitor.percentToFail = row.percentToFail;
        monitor.clearOnStexSuccess = row.clearOnStexSuccess;
        monitor.reserve(1, 0x1000, word(0x1004));
        monitor.reserve(2, 0x1000, word(0x1008));
        // The generator's first draw is lrand48's first, 851401618: 18 of 100,
        // which a percentage of 99 fails.
        EXPECT_EQ(row.passes, monitor.storeExclusive(1, 0x1000)) << row.percentToFail;
        EXPECT_EQ(row.kept, monitor.holds(1, 0x1000)) << row.percentToFail << row.clearOnStexSuccess;
        EXPECT_EQ(!row.passes, monitor.holds(2, 0x1000)) << "a store that passes ends the other masters' too";
    }
    cache::global_monitor_t monitor;
    monitor.reserve(1, 0x1000, word(0x1000));
    EXPECT_FALSE(monitor.storeExclusive(1, 0x2000)) << "another line";
    EXPECT_FALSE(monitor.holds(1, 0x1000)) << "the mismatch ended the reservation";
    EXPECT_FALSE(monitor.storeExclusive(3, 0x1000)) << "no reservation";
}

TEST(PVCacheGlobalMonitor, EveryStoreExclusiveWithAReservationDrawsOnceThePercentageIsBound)
{
    // The generator's 32-bit draws, modulo 100: 18 91 65 62 19 92 8 98 16 61.
    struct Step
    {
        uint32_t percentToFail;
        bool onItsLine;
        bool passes;
    };
    const std::vector<Step> boundAtZero = {
        // Four draws at 0: nothing is forced to fail, and the store to another
        // line draws as well.
        {0, true, true},
        {0, false, false},
        {0, true, true},
        {0, true, true},
        // Draws 5 to 10 at 50: 19 92 8 98 16 61.
        {50, true, false},
        {50, true, true},
        {50, true, false},
        {50, true, true},
        {50, true, false},
        {50, true, true},
    };
    // Bound only now: the first draws are 18 91 65.
    const std::vector<Step> boundLate = {{50, true, false}, {50, true, true}, {50, true, true}};
    for (const auto* steps : {&boundAtZero, &boundLate}) {
        cache::global_monitor_t monitor;
        if (steps == &boundLate) {
            monitor.reserve(1, 0x1000, word(0x1000));
            EXPECT_TRUE(monitor.storeExclusive(1, 0x1000)) << "an unbound percentage draws nothing";
        }
        for (size_t i = 0; i < steps->size(); ++i) {
            const Step& step = (*steps)[i];
            monitor.percentToFail = step.percentToFail;
            monitor.reserve(1, 0x1000, word(0x1000));
            const uint64_t line = step.onItsLine ? 0x1000 : 0x2000;
            EXPECT_EQ(step.passes, monitor.storeExclusive(1, line)) << "store " << i;
        }
    }
}

TEST(PVCacheGlobalMonitor, AfterAResetTheStoreExclusivesFailAsTheyDidFromTheStart)
{
    cache::global_monitor_t monitor;
    monitor.percentToFail = 50;
    auto outcomes = [&] {
        std::vector<bool> passed;
        for (int i = 0; i < 3; ++i) {
            monitor.reserve(1, 0x1000, word(0x1000));
            passed.push_back(monitor.storeExclusive(1, 0x1000));
        }
        return passed;
    };
    // Draws 18, 91 and 65 of 100.
    const std::vector<bool> fromTheStart = {false, true, true};
    EXPECT_EQ(fromTheStart, outcomes());
    monitor.reserve(2, 0x2000, word(0x2000));
    monitor.clearAll();
    EXPECT_FALSE(monitor.holds(2, 0x2000));
    EXPECT_EQ(fromTheStart, outcomes());
}

TEST(PVCacheConstruction, GeometryDecidesTheVariantAndBadValuesAreRefused)
{
    kq::Params params;
    // Its memory-type settings go nowhere.
    params["supports_wb"].assign("false");
    std::unique_ptr<PVCache::ZeroAndNonZeroCache> none(
        PVCache::createCache("board:zero", &simulation(), 0, 4, 64, true, false, 0, 1, 1, params));
    EXPECT_FALSE(none->hasLines());
    EXPECT_FALSE(none->exposesContents()) << "no table or registers of contents without lines";
    EXPECT_EQ(cache::MemoryTypePolicy().lookupMask, none->engine().memoryTypes().lookupMask);
    uint32_t sets = 0;
    uint32_t ways = 0;
    none->getGeometry(sets, ways);
    EXPECT_EQ(1u, sets) << "built with one set";
    EXPECT_EQ(1u, ways) << "of one way";
    kq::ComponentFactory* factory = PVCache_GetFactory();
    kq::Params named;
    named["number_of_sets"].assign("many");
    std::unique_ptr<PVCache::ZeroAndNonZeroCache> unparsable(
        static_cast<PVCache::ZeroAndNonZeroCache*>(factory->instantiate("board:many", &simulation(), named)));
    factory->release();
    EXPECT_FALSE(unparsable->hasLines()) << "a count that is no number is 0";

    struct Bad
    {
        uint32_t sets, ways, line;
        const char* squash;
        const char* message;
    };
    const Bad bad[] = {
        {2, 2, 12, "0", "cache_line_length_in_bytes (12) must be a power of two from 8 to 4096"},
        {2, 2, 8192, "0", "cache_line_length_in_bytes (8192) must be a power of two from 8 to 4096"},
        {0x100000, 0x100, 64, "0", "exceeds"},
        {65536, 65536, 64, "0", "(65536 x 65536 x 64) exceeds"},
        {2, 2, 64, "10x1", "squash_memory_type_to_non_cacheable_bitmap may hold only '0' and '1'"},
    };
    for (const Bad& row : bad) {
        kq::Params with;
        with["squash_memory_type_to_non_cacheable_bitmap"].assign(row.squash);
        try {
            delete PVCache::createCache("board:bad", &simulation(), row.sets, row.ways, row.line, true, false, 0, 1,
                                        1, with);
            ADD_FAILURE() << row.message;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string::npos, std::string(error.what()).find(row.message)) << error.what();
        }
    }

    // Through the factory a refusal is the factory's answer, with its reason
    // after the name, once, whichever check refused.
    const struct
    {
        const char* parameter;
        const char* value;
        const char* printed;
    } refusals[] = {
        {"cache_line_length_in_bytes", "12",
         "ERROR: board:bad: cache_line_length_in_bytes (12) must be a power of two from 8 to 4096\n"},
        {"squash_memory_type_to_non_cacheable_bitmap", "12",
         "ERROR: board:bad: squash_memory_type_to_non_cacheable_bitmap may hold only '0' and '1'\n"},
        {"number_of_phantom_entries", "0", "ERROR: board:bad: the cache needs at least one phantom entry\n"},
        {"number_of_phantom_entries", "4097", "ERROR: board:bad: number_of_phantom_entries (4097) must be at most 4096\n"},
        // Beyond 32 bits the value is not cut short.
        {"number_of_phantom_entries", "4294967297",
         "ERROR: board:bad: number_of_phantom_entries (4294967297) must be at most 4096\n"},
    };
    for (const auto& row : refusals) {
        kq::Params refused;
        refused[row.parameter].assign(row.value);
        kq::ComponentFactory* refusing = PVCache_GetFactory();
        testing::internal::CaptureStdout();
        EXPECT_EQ(nullptr, refusing->instantiate("board:bad", &simulation(), refused));
        refusing->release();
        EXPECT_EQ(row.printed, testing::internal::GetCapturedStdout());
    }
}

TEST(PVCacheConstruction, TheCreatorTakesTheDvmSettingAndHandsACacheWithLinesItsDebugView)
{
    for (uint32_t sets : {0u, 2u}) {
        for (bool ignore : {false, true}) {
            pv::CacheBase_QEDI* view = nullptr;
            std::unique_ptr<PVCache::ZeroAndNonZeroCache> made(PVCache::createCache(
                "board:made", &simulation(), sets, 2, kLine, true, ignore, 0, 1, 1, kq::Params(), &view));
            EXPECT_EQ(!ignore, made->localDvmMessageProcessing()) << sets;
            EXPECT_EQ(sets != 0 ? &made->debugView() : nullptr, view) << sets;
        }
    }
    // The factory reads the DVM setting from its parameters.
    for (const char* ignore : {"false", "true"}) {
        kq::Params params;
        params["ignore_local_dvm_messages"].assignCString(ignore);
        kq::ComponentFactory* factory = PVCache_GetFactory();
        std::unique_ptr<PVCache::ZeroAndNonZeroCache> made(
            static_cast<PVCache::ZeroAndNonZeroCache*>(factory->instantiate("board:made", &simulation(), params)));
        factory->release();
        EXPECT_EQ(std::string(ignore) == "false", made->localDvmMessageProcessing()) << ignore;
    }
}

TEST(PVCacheConstruction, TheEngineHoldsTheLinesAndTheDebugPortSeesTheirGeometry)
{
    // 8 MiB of lines and 32 phantom lines, held by the shell's engine.
    kq::Params params;
    std::unique_ptr<PVCache::ZeroAndNonZeroCache> cache(
        PVCache::createCache("board:large", &simulation(), 8192, 16, 64, true, false, 0, 1, 1, params));
    EXPECT_GE(cache->engine().storageBytes(), (8192u * 16u + 32u) * 64u);
    EXPECT_LT(cache->engine().storageBytes(), (8192u * 16u + 32u) * 256u) << "no second store";

    pv::PVCache_DebugRamPort debug;
    debug.connectTo(*cache->findPort("debug_ram"));
    pv::PVCache_DebugConfig config;
    debug.getConfig(config);
    EXPECT_EQ(8192u, config.sets);
    EXPECT_EQ(16u, config.ways);
    EXPECT_EQ(64u, config.lineLength);
    EXPECT_EQ(8192u * 16u + 32u, config.totalEntries);

    cache->cacheSizeOverride(128, 4096, 8);
    EXPECT_GE(cache->engine().storageBytes(), (4096u * 8u + 32u) * 128u);
    debug.getConfig(config);
    EXPECT_EQ(4096u, config.sets);
    EXPECT_EQ(128u, config.lineLength);
}

TEST(PVCacheConstruction, FactoryListsItsParameters)
{
    kq::ComponentFactory* factory = PVCache_GetFactory();
    ASSERT_EQ(1, factory->getParameterGroupCount());
    const kq::ParameterGroup* group = factory->findParameterGroup("");
    ASSERT_NE(nullptr, group);
    EXPECT_STREQ("PVCache", group->targetInfo->targetName);
    EXPECT_STREQ("11.6.36", group->targetInfo->version);
    EXPECT_STREQ("PV Cache", group->targetInfo->description);
    ASSERT_EQ(22u, group->parameterCount);
    EXPECT_NE(nullptr, std::strstr(group->parameters[19].description,
                                   "    0 -- use WriteThrough (recommended by the bus protocol)\n"));
    EXPECT_STREQ("number_of_sets", group->parameters[0].name);
    EXPECT_STREQ("reentrancy_support", group->parameters[8].name);
    EXPECT_STREQ("env", group->parameters[8].defaultString);
    EXPECT_STREQ("bitmap_of_upstream_ports_that_treat_non_shared_as_shared", group->parameters[21].name);
    EXPECT_EQ(99, group->parameters[6].maxValue);

    kq::Params params;
    params["number_of_sets"].setUInt64(4);
    std::unique_ptr<kq::ComponentBase> made(factory->instantiate("board:made", &simulation(), params));
    EXPECT_NE(nullptr, made->findPort("upstream", 47));
    EXPECT_NE(nullptr, made->findPort("downstream", 47));
    factory->release();
}

TEST(PVCacheConstruction, TheDebugViewServesTheFactoryTableWithStateModellingAsItsRunTimeParameter)
{
    kq::ComponentFactory* factory = PVCache_GetFactory();
    kq::Params params;
    params["number_of_sets"].setUInt64(4);
    params["cache_state_modelled"].assign("false");
    std::unique_ptr<PVCache::ZeroAndNonZeroCache> cache(
        static_cast<PVCache::ZeroAndNonZeroCache*>(factory->instantiate("board:made", &simulation(), params)));
    factory->release();
    eslapi::QEDI& view = cache->debugView();
    eslapi::QEDIParameterInfo_t listed[32];
    uint32_t count = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIGetParameters(0, 32, &count, listed));
    ASSERT_EQ(22u, count);
    EXPECT_STREQ("number_of_sets", listed[0].name);
    eslapi::QEDIParameterInfo_t modelled;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIGetParameterInfo("cache_state_modelled", &modelled));
    EXPECT_EQ(5u, modelled.id);
    EXPECT_STREQ("Model the cache state.", modelled.description);
    EXPECT_EQ(1u, modelled.isRunTime);

    // The run-time one reads the cache's setting, an init-time one its
    // instance value.
    eslapi::QEDIParameterValue_t values[] = {{5, eslapi::QEDI_PARAM_BOOL, 7, ""}, {1, eslapi::QEDI_PARAM_INT, 7, ""}};
    uint32_t read = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIGetParameterValues(2, &read, values));
    EXPECT_EQ(0, values[0].intValue);
    EXPECT_EQ(4, values[1].intValue);
    eslapi::QEDIParameterValue_t on(5, eslapi::QEDI_PARAM_BOOL, 1, "");
    eslapi::QEDIFactoryErrorMessage_t error;
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, view.QEDISetParameters(1, &on, &error));
    EXPECT_TRUE(cache->getCacheStateModelled());
}

TEST(PVCachePolicies, MemoryTypeMasks)
{
    struct Row
    {
        const char* name;
        std::function<void(cache::MemoryTypePolicy&)> set;
        uint16_t lookup, readAllocate, exclusiveReadAllocate, writeAllocate, writeThrough;
    };
    const Row rows[] = {
        {"defaults", [](cache::MemoryTypePolicy&) {}, 0xAAA0, 0xA0A0, 0xAAA0, 0xAA00, 0x0000},
        {"write-through", [](cache::MemoryTypePolicy& p) { p.supportsWriteThrough = true; }, 0xFFF0, 0xF0F0, 0xAAA0,
         0xFF00, 0x5550},
        {"always buffered", [](cache::MemoryTypePolicy& p) { p.alwaysBuffered = true; }, 0xFFF0, 0xF0F0, 0xFFF0,
         0xFF00, 0x0000},
        {"no read allocation", [](cache::MemoryTypePolicy& p) { p.supportsReadAllocate = false; }, 0xAAA0, 0, 0,
         0xAA00, 0x0000},
    };
    for (const Row& row : rows) {
        cache::MemoryTypePolicy policy;
        row.set(policy);
        policy.recompute();
        EXPECT_EQ(row.lookup, policy.lookupMask) << row.name;
        EXPECT_EQ(row.readAllocate, policy.readAllocateMask) << row.name;
        EXPECT_EQ(row.exclusiveReadAllocate, policy.exclusiveReadAllocateMask) << row.name;
        EXPECT_EQ(row.writeAllocate, policy.writeAllocateMask) << row.name;
        EXPECT_EQ(row.writeThrough, policy.writeThroughMask) << row.name;
    }
}

TEST(PVCachePolicies, VictimChoice)
{
    struct Row
    {
        const char* name;
        uint32_t validMask, busyMask, allowed, seed, victim;
    };
    // Four ways at entries 8..11.
    const Row rows[] = {
        {"an invalid way wins", 0xB, 0x0, 0xF, 3, 10},
        {"a full set by seed", 0xF, 0x0, 0xF, 6, 10},
        {"all busy: the seed's position", 0xF, 0xF, 0xF, 5, 9},
        {"restricted ways skip busy ones", 0xF, 0x4, 0x5, 7, 8},
        {"restricted and all busy", 0xF, 0x5, 0x5, 1, 10},
        {"no allowed way", 0xF, 0x0, 0x0, 0, cache::ReplacementState::kNoEntry},
    };
    for (const Row& row : rows) {
        cache::ReplacementState state;
        state.counter = row.seed;
        const uint32_t victim = state.pickVictim(
            8, 4, row.allowed, [&](uint32_t e) { return ((row.validMask >> (e - 8)) & 1) != 0; },
            [&](uint32_t e) { return ((row.busyMask >> (e - 8)) & 1) != 0; });
        EXPECT_EQ(row.victim, victim) << row.name;
        EXPECT_EQ(row.seed + 1, state.counter) << row.name;
    }
}

TEST(PVCachePolicies, VictimChoiceInSetsWiderThanTheWayMask)
{
    // Forty ways at entries 0..39: the 32 bits of a way mask cover ways 0
    // to 31, and the ways above are allocatable only while every way is.
    struct Row
    {
        const char* name;
        uint32_t allowed;
        uint32_t invalidWay;
        uint32_t lowest;
        uint32_t highest;
    };
    const Row rows[] = {
        {"an invalid way above the mask wins", 0xFFFFFFFF, 35, 35, 35},
        {"a full set", 0xFFFFFFFF, 40, 0, 39},
        {"a locked way keeps the ways above out", 0xFFFFFFFE, 35, 1, 31},
        {"a locked way in a full set", 0xFFFFFFFE, 40, 1, 31},
    };
    for (const Row& row : rows) {
        cache::ReplacementState state;
        for (uint32_t seed = 0; seed < 80; ++seed) {
            const uint32_t victim = state.pickVictim(
                0, 40, row.allowed, [&](uint32_t e) { return e != row.invalidWay; }, [](uint32_t) { return false; });
            EXPECT_GE(victim, row.lowest) << row.name << ", seed " << seed;
            EXPECT_LE(victim, row.highest) << row.name << ", seed " << seed;
        }
    }
}

TEST(PVCachePolicies, DomainTranslation)
{
    cache::ShareabilityDomain domain;
    bool squash = false;
    // Both broadcasts: only non-shareable requests leave the domain.
    EXPECT_TRUE(domain.isWithinDomain(0, ACE::ReadShared, 0x000));
    EXPECT_FALSE(domain.isWithinDomain(0, ACE::ReadShared, 0x100));
    EXPECT_EQ(ACE::ReadNoSnoop, domain.translate(ACE::ReadShared, squash));
    EXPECT_TRUE(squash);
    domain.setIoCoherent(true);
    EXPECT_EQ(ACE::ReadOnce, domain.translate(ACE::ReadShared, squash));
    EXPECT_FALSE(squash);
    EXPECT_FALSE(domain.isWithinDomain(0, ACE::CleanInvalid, 0x000)) << "io-coherent: maintenance never translated";
    domain.setIoCoherent(false);

    domain.setBroadcastInner(1);
    domain.setBroadcastOuter(1);
    EXPECT_EQ(3, domain.level());
    EXPECT_TRUE(domain.isWithinDomain(0, ACE::ReadShared, 0x200));
    EXPECT_FALSE(domain.isWithinDomain(0, ACE::ReadShared, 0x300)) << "system shareable keeps its operation";
    EXPECT_EQ(ACE::CleanShared, domain.translate(ACE::CleanShared, squash));
    EXPECT_TRUE(squash);
    domain.setBroadcastCacheMaint(1);
    EXPECT_EQ(ACE::NoOperation, domain.translate(ACE::CleanShared, squash));

    domain.setBroadcastInner(0);
    domain.setBroadcastOuter(0);
    domain.setBoundaryPorts(0x1);
    EXPECT_TRUE(domain.isWithinDomain(0, ACE::ReadShared, 0x200 | (1u << 23))) << "the boundary port";
}

} // namespace

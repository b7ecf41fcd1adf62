#include "cache/GCache.h"

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "cache/OutstandingSnoopTracker.h"
#include "cache/pvbusslave_t.h"
#include "pv/BusSlave.h"
#include "pv/pvbusmaster_t.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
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

// An interconnect made of the engine alone: two upstream ports that snoop
// each other and one downstream port to memory.
class Interconnect : public kq::Component,
                     public pv::pvbusslave_t::device_if,
                     public pv::pvbusmaster_t::device_if,
                     public cache::engine_owner_if
{
public:
    Interconnect() : kq::Component("board:interconnect", nullptr), engine(*this)
    {
        std::string error;
        EXPECT_TRUE(engine.configureGeometry(1, 1, kLine, 4, error)) << error;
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
    uint32_t decodeDownstream(uint64_t, bool, bool) override { return 0; }
    pv::pvbusmaster_t& downstreamPort(uint32_t) override { return downstream; }

    cache::GCache<TestPolicies> engine;
    pv::pvbusslave_t upstream[2];
    pv::pvbusmaster_t downstream;
};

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
        pv::TransactionAttributes attributes;
        attributes.flags = flags;
        attributes.masterId = masterId;
        pv::pvbusmaster_t::access_descriptor_t descriptor;
        descriptor.log2ElementSize = 2;
        descriptor.data = reinterpret_cast<uint8_t*>(&value);
        descriptor.count = 1;
        Tx_Result status;
        if (isRead)
            port.read(status, attributes, op, address, descriptor);
        else
            port.write(status, attributes, op, address, descriptor);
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
        bool givesData = snoop->op != ACE::MakeInvalid && snoop->data;
        if (givesData)
            std::memcpy(snoop->data, line.data.data() + (address % kLine), bytes);
        snoop->response = 0;
        if (givesData)
            snoop->response |= ACE::SnoopRequest::DataTransfer;
        if (line.unique)
            snoop->response |= ACE::SnoopRequest::WasUnique;
        switch (snoop->op) {
        case ACE::ReadOnce:
        case ACE::DebugRead:
            snoop->response |= ACE::SnoopRequest::IsShared;
            break;
        case ACE::ReadClean:
        case ACE::ReadShared:
        case ACE::ReadNotSharedDirty:
            line.unique = false;
            snoop->response |= ACE::SnoopRequest::IsShared;
            break;
        case ACE::CleanShared:
            if (line.dirty)
                snoop->response |= ACE::SnoopRequest::PassDirty;
            snoop->response |= ACE::SnoopRequest::IsShared;
            line.dirty = false;
            break;
        default:
            if (line.dirty)
                snoop->response |= ACE::SnoopRequest::PassDirty;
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
    ACE::SnoopRequest snoop;
    snoop.op = op;
    snoop.data = data;
    snoop.start = line;
    snoop.end = line + kLine - 1;
    snoop.attributes = 1;
    return snoop;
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

TEST_F(GCacheTest, SnoopFromBelowIsAnsweredByTheCachesAbove)
{
    a.store(0x3000, 0x5A5A);
    uint8_t line[kLine] = {};
    ACE::SnoopRequest snoop = lineSnoop(ACE::ReadShared, 0x3000, line);
    interconnect.downstream.aceSnoopRequest(&snoop);
    EXPECT_TRUE(snoop.response & ACE::SnoopRequest::DataTransfer);
    EXPECT_EQ(0x5A, line[0]);
    EXPECT_EQ(1, a.snoops);
    EXPECT_EQ(1u, interconnect.engine.statistics().snoop_read_shared_count);

    // A CleanInvalid from below takes the dirty data with it.
    std::memset(line, 0, sizeof line);
    snoop.op = ACE::CleanInvalid;
    interconnect.downstream.aceSnoopRequest(&snoop);
    EXPECT_TRUE(snoop.response & ACE::SnoopRequest::PassDirty);
    EXPECT_EQ(0x5A, line[0]);
    EXPECT_TRUE(a.lines.empty());

    snoop.op = ACE::CleanUnique;
    interconnect.downstream.aceSnoopRequest(&snoop);
    EXPECT_TRUE(snoop.response & ACE::SnoopRequest::Error) << "not a snoop operation";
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
    // Read once per process, in the base its prefix names.
    setenv("QUARN_PVCACHE_VERBOSE", "0x1", 1);
    interconnect.engine.setHeldInReset(true);
    uint32_t value = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Tx_Result::ABORT, a.access(false, ACE::WriteNoSnoop, 0x7000, value, kCoherent).getStatus());
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, report.find("Cache contents: Received a downstream request whilst cache is held in reset.\n"
                              "This implies that the upstream system is not in reset but we are.\n"
                              "The request from upstream was:-\n    write 0x7000"))
        << report;
    EXPECT_EQ(0u, interconnect.engine.statistics().operation_count[ACE::WriteNoSnoop]) << "nothing reached the engine";
}

// Memory whose writes take ten ticks of the writing thread before they land.
class SlowMemory
{
public:
    explicit SlowMemory(kq::v1_scheduler::SchedulerInterfaceForComponents& scheduler) : scheduler(scheduler)
    {
        port.read.bind<&SlowMemory::read>(this);
        port.write.bind<&SlowMemory::write>(this);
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

class ThreadedTest : public testing::Test
{
public:
    ThreadedTest()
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

    kq_test::RecordingReportHandler reports;
    kq_test::PausingController controller;
    std::unique_ptr<scx::scheduler_mapping> scheduler{new scx::scheduler_mapping(&controller)};
    SlowMemory memory;
    std::unique_ptr<pv::BusSlave> slave;
    Interconnect interconnect;
    CachingMaster a;
    CachingMaster b;
    std::vector<std::unique_ptr<kq_test::LambdaRunnable>> runnables;
    std::vector<std::unique_ptr<kq_test::SchedulerThread>> threads;
};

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
        uint32_t decodeDownstream(uint64_t, bool, bool) override { return 0; }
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

} // namespace

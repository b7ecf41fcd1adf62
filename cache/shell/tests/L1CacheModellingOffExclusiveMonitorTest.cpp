#include "cache/shell/L1CacheModellingOffExclusiveMonitor.h"

#include "pv/RemapRequest.h"
#include "pv/tests/IssuedAccess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace {

using pv::Tx_Result;

constexpr uint64_t kNonSecure = 1ull << 63;
// Outer-shareable write-back memory.
constexpr uint32_t kShared = 0x2FF;

// Exclusive monitors as (master, granule with the non-secure flag).
using Held = std::vector<std::pair<uint32_t, uint64_t>>;

struct Event
{
    bool recorded;
    uint32_t master;
    uint64_t line;
    bool operator==(const Event& other) const
    {
        return recorded == other.recorded && master == other.master && line == other.line;
    }
};

std::ostream& operator<<(std::ostream& os, const Event& event)
{
    return os << (event.recorded ? "recorded " : "released ") << event.master << " 0x" << std::hex << event.line
              << std::dec;
}

class RecordingStatistics : public cache::global_monitor_t::release_listener_if
{
public:
    void reservationRecorded(uint32_t master, uint64_t line) override { events.push_back({true, master, line}); }
    void reservationReleased(uint32_t master, uint64_t line) override { events.push_back({false, master, line}); }

    std::vector<Event> events;
};

// Ends every read with one status, as the memory below the monitor would.
class Memory : public pv::Channel<pv::AccessRead>::Handler
{
public:
    Tx_Result handle(pv::DownstreamRequest<pv::AccessRead>& request) override
    {
        request.access->finishAllBeats(status);
        return status;
    }

    Tx_Result::Status status = Tx_Result::OK;
};

class TrackingMonitorTest : public testing::Test
{
protected:
    TrackingMonitorTest() { restart(); }

    // Four monitors of 64-byte granules, all open.
    void restart()
    {
        statistics.events.clear();
        monitor.reset(new cache::L1CacheModellingOffExclusiveMonitor(statistics, 4, 64, true, true, false, true));
    }

    // A shareable exclusive load of the master, served through the observer
    // the monitor attaches to it.
    Tx_Result load(uint32_t master, uint64_t address, bool nonSecure = false)
    {
        pv::TransactionAttributes attributes;
        attributes.flags = kShared | pv::TransactionAttributes::Exclusive;
        attributes.set(pv::TransactionAttributes::NonSecure, nonSecure);
        attributes.masterId = master;
        pv::RemapRequest request;
        request.attributes = attributes;
        request.accessAttributes = &attributes;
        request.address = address;
        request.isRead = true;
        EXPECT_TRUE(monitor->attachSnooper(request));
        EXPECT_TRUE(attributes.isExclusive()) << "the load goes down exclusive";
        pv::testing::IssuedAccess<pv::AccessRead> access(address, attributes);
        access.channel->setEndHandler(&memory);
        return request.readObserver->handle(access.request);
    }

    Held held() const
    {
        Held result;
        for (uint32_t i = 0; i < monitor->monitors.size(); ++i) {
            const pv::ExclusiveMonitor::Impl::Monitor& reservation = monitor->monitors[i];
            if (!reservation.isOpen)
                result.push_back({reservation.masterId, (reservation.nonSecure ? kNonSecure : 0) | reservation.granule});
        }
        return result;
    }

    RecordingStatistics statistics;
    Memory memory;
    std::unique_ptr<cache::L1CacheModellingOffExclusiveMonitor> monitor;
};

TEST_F(TrackingMonitorTest, OnlyALoadThatCompletesOkReservesItsGranuleInItsSecurityState)
{
    struct Case
    {
        bool nonSecure;
        Tx_Result::Status answer;
        bool reserves;
    };
    const Case cases[] = {
        {false, Tx_Result::OK, true},
        {true, Tx_Result::OK, true},
        {false, Tx_Result::ABORT, false},
        {true, Tx_Result::DECODEABORT, false},
        {true, Tx_Result::EXCLUSIVEABORT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "non-secure " << c.nonSecure << " answer " << c.answer);
        restart();
        memory.status = c.answer;
        EXPECT_EQ(c.answer, load(3, 0x1234, c.nonSecure).getStatus()) << "the answer is passed up";
        const uint64_t line = (c.nonSecure ? kNonSecure : 0) | 0x1200;
        EXPECT_EQ(c.reserves ? Held({{3, line}}) : Held(), held());
        EXPECT_EQ(c.reserves ? std::vector<Event>({{true, 3, line}}) : std::vector<Event>(), statistics.events);
    }
}

TEST_F(TrackingMonitorTest, MastersAlternatingLoadsEachKeepTheirOwnReservation)
{
    ASSERT_TRUE(load(1, 0x1000).isOK());
    ASSERT_TRUE(load(2, 0x2000, true).isOK());
    ASSERT_TRUE(load(1, 0x3004).isOK());
    ASSERT_TRUE(load(2, 0x4008, true).isOK());
    EXPECT_EQ((Held{{1, 0x3000}, {2, kNonSecure | 0x4000}}), held()) << "a later load moves its master's reservation";
    EXPECT_EQ(4u, statistics.events.size());
}

TEST_F(TrackingMonitorTest, AMasterWhoseMonitorWasTakenTakesAnotherAndLeavesTheTakerItsOwn)
{
    for (uint32_t master = 1; master <= 4; ++master)
        ASSERT_TRUE(load(master, master * 0x1000).isOK());
    ASSERT_TRUE(load(5, 0x5000).isOK());
    EXPECT_EQ((Held{{5, 0x5000}, {2, 0x2000}, {3, 0x3000}, {4, 0x4000}}), held()) << "master 1's monitor was taken";

    statistics.events.clear();
    ASSERT_TRUE(load(1, 0x1040).isOK());
    EXPECT_EQ((Held{{5, 0x5000}, {1, 0x1040}, {3, 0x3000}, {4, 0x4000}}), held());
    EXPECT_EQ((std::vector<Event>{{false, 2, 0x2000}, {true, 1, 0x1040}}), statistics.events);

    statistics.events.clear();
    monitor->monitors.resetAll();
    EXPECT_TRUE(held().empty());
    EXPECT_EQ((std::vector<Event>{{false, 5, 0x5000}, {false, 1, 0x1040}, {false, 3, 0x3000}, {false, 4, 0x4000}}),
              statistics.events)
        << "a reset ends every reservation and names each master";
}

} // namespace

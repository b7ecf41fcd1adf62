#include "cache/engine/LatencyStore.h"

#include "pv/Access.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Kind = pv::CacheLatencyPort;

struct CountingListener : cache::LatencyStore::change_listener_if
{
    void revokeAll() override { ++revokes; }
    int revokes = 0;
};

TEST(LatencyStore, AChangeAfterAnAccessThatCarriedAGrantRevokesOnce)
{
    struct Case
    {
        const char* name;
        // The access accounted before the changes, if any.
        bool accounted;
        ACE::ace_operation_t op;
        bool granted;
        std::vector<std::pair<Kind::LatencyKind, uint64_t>> changes;
        int revokes;
    };
    const Case cases[] = {
        {"no access accounted", false, ACE::ReadNoSnoop, false, {{Kind::Read, 3}}, 0},
        {"a read without a grant", true, ACE::ReadNoSnoop, false, {{Kind::Read, 3}}, 0},
        {"a granted read", true, ACE::ReadNoSnoop, true, {{Kind::Read, 3}}, 1},
        {"a granted write", true, ACE::WriteNoSnoop, true, {{Kind::SnoopIssue, 1}}, 1},
        {"two changes in a row", true, ACE::ReadOnce, true, {{Kind::Read, 3}, {Kind::Write, 4}}, 1},
        {"the value it holds", true, ACE::ReadNoSnoop, true, {{Kind::Read, 0}}, 0},
        {"the value it holds, then another", true, ACE::ReadNoSnoop, true, {{Kind::Read, 0}, {Kind::Read, 2}}, 1},
        {"a granted maintenance operation", true, ACE::CleanShared, true, {{Kind::Read, 3}}, 0},
        {"a granted operation of no latency", true, ACE::Evict, true, {{Kind::Read, 3}}, 0},
        {"a kind beyond the store", true, ACE::ReadNoSnoop, true, {{static_cast<Kind::LatencyKind>(9), 3}}, 0},
    };
    for (const Case& c : cases) {
        cache::LatencyStore store;
        CountingListener listener;
        store.setChangeListener(&listener);
        if (c.accounted) {
            pv::AccessRead access;
            store.account(c.op, 0, 4, access, c.granted);
        }
        for (const auto& [kind, value] : c.changes)
            store.port.setLatency(kind, value);
        EXPECT_EQ(c.revokes, listener.revokes) << c.name;
    }
}

TEST(LatencyStore, TheBeatsOfAnAccessAddUpToTheWholeAccess)
{
    struct Case
    {
        const char* name;
        ACE::ace_operation_t op;
        Kind::LatencyKind kind;
        uint64_t value;
        uint32_t busWidth;
        uint64_t latency;
        uint64_t beatLatency;
    };
    // A write of 4 beats of 8 bytes, accounted beat by beat.
    const Case cases[] = {
        {"per byte", ACE::WriteNoSnoop, Kind::Write, 3, 16, 96, 3},
        {"per bus beat", ACE::WriteNoSnoop, Kind::WriteAccess, 10, 16, 20, 0},
        {"per bus beat, a bus narrower than a beat", ACE::WriteNoSnoop, Kind::WriteAccess, 10, 4, 80, 2},
        {"per bus beat, a bus wider than the access", ACE::WriteNoSnoop, Kind::WriteAccess, 10, 64, 10, 0},
        {"per bus beat over a bus of no width", ACE::WriteNoSnoop, Kind::WriteAccess, 10, 0, 0, 0},
        {"maintenance, once an access", ACE::CleanShared, Kind::CacheMaintenance, 7, 16, 7, 7},
    };
    for (const Case& c : cases) {
        cache::LatencyStore store;
        store.setBusWidths(c.busWidth, c.busWidth);
        store.port.setLatency(c.kind, c.value);
        pv::AccessWrite access;
        access.log2BeatSize = 3;
        access.beats = 4;
        for (uint64_t beat = 0; beat < 4; ++beat)
            store.account(c.op, beat * 8, 8, access, false);
        EXPECT_EQ(c.latency, access.latency) << c.name;
        EXPECT_EQ(c.beatLatency, access.beatLatency) << c.name;
    }
}

TEST(LatencyStore, AGrantedReadArmsAlsoWhenItsBusHasNoWidth)
{
    // Per-access latency over a bus of no width adds nothing, but the grant
    // was still handed out under it.
    cache::LatencyStore store;
    CountingListener listener;
    store.setChangeListener(&listener);
    store.setBusWidths(0, 0);
    store.port.setLatency(Kind::ReadAccess, 5);
    pv::AccessRead access;
    store.account(ACE::ReadNoSnoop, 0, 4, access, true);
    EXPECT_EQ(0u, access.latency);
    store.port.setLatency(Kind::ReadAccess, 6);
    EXPECT_EQ(1, listener.revokes);
}

} // namespace

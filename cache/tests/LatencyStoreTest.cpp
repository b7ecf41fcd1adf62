#include "cache/LatencyStore.h"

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
            store.account(c.op, 4, access, c.granted);
        }
        for (const auto& [kind, value] : c.changes)
            store.port.setLatency(kind, value);
        EXPECT_EQ(c.revokes, listener.revokes) << c.name;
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
    store.account(ACE::ReadNoSnoop, 4, access, true);
    EXPECT_EQ(0u, access.latency);
    store.port.setLatency(Kind::ReadAccess, 6);
    EXPECT_EQ(1, listener.revokes);
}

} // namespace

#include "cache/coherency/OutstandingSnoopTracker.h"

#include "pv/tests/TraceFieldLog.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using outstanding_snoop_tracker::change_pending_state_machine_t;

class Tracker : public change_pending_state_machine_t
{
public:
    using change_pending_state_machine_t::change_pending_state_machine_t;

    std::vector<uint32_t> drained;
    int synced = 0;

protected:
    void originDrained(uint32_t port) override
    {
        drained.push_back(port);
        change_pending_state_machine_t::originDrained(port);
    }
    void allChangesSynced() override { ++synced; }
};

TEST(OutstandingSnoopTracker, ChangeWithNoSnoopInFlightDrainsAtOnceAndWaitsForSoftware)
{
    Tracker tracker;
    pv::testing::FieldLog comments(&tracker.trace, "comment");
    tracker.enablesChanged(0x0, 0x4, change_pending_state_machine_t::SnoopControlRegister);
    EXPECT_EQ((std::vector<uint32_t>{2}), tracker.drained);
    EXPECT_EQ(1, tracker.synced);
    EXPECT_EQ(3u, tracker.portStatus(2));
    EXPECT_TRUE(tracker.isPortPending(2));
    EXPECT_EQ((std::vector<uint64_t>{17, 9}), comments.values);
}

TEST(OutstandingSnoopTracker, PortDrainsWhenTheSnoopsBeforeItsChangeComplete)
{
    Tracker tracker;
    uint64_t first = tracker.snoopStarted();
    tracker.snoopStarted();
    tracker.enablesChanged(0x0, 0x4, change_pending_state_machine_t::SnoopControlRegister);
    uint64_t later = tracker.snoopStarted();
    EXPECT_NE(first, later);
    EXPECT_EQ(4u, tracker.portStatus(2));
    tracker.snoopDone(later);
    tracker.snoopDone(first);
    EXPECT_TRUE(tracker.drained.empty());
    tracker.snoopDone(first);
    EXPECT_EQ((std::vector<uint32_t>{2}), tracker.drained);
}

TEST(OutstandingSnoopTracker, SetsRetireOldestFirst)
{
    Tracker tracker;
    uint64_t set0 = tracker.snoopStarted();
    tracker.snoopStarted();
    tracker.enablesChanged(0x0, 0x2, change_pending_state_machine_t::SnoopControlRegister);
    tracker.enablesChanged(0x2, 0xA, change_pending_state_machine_t::SnoopControlRegister);
    EXPECT_EQ(4u, tracker.portStatus(3)) << "set 1 was empty but set 0 is older";
    tracker.snoopDone(set0);
    tracker.snoopDone(set0);
    EXPECT_EQ((std::vector<uint32_t>{1, 3}), tracker.drained);
    EXPECT_EQ(1, tracker.synced);
}

TEST(OutstandingSnoopTracker, ReasonsDecideTrackingAndAcknowledgement)
{
    struct Case
    {
        uint32_t reason;
        uint32_t sciPorts;
        uint32_t statusAfter;
        uint64_t firstComment;
    };
    const Case cases[] = {
        {change_pending_state_machine_t::ControlOverrideDisablesSnoops, 0, 3, 16},
        {change_pending_state_machine_t::ForceOnFromStart, 0, 0, 18},
        {change_pending_state_machine_t::Reset, 0, 0, 0},
        {change_pending_state_machine_t::AcChannelSx, 0, 0, 19},
        {change_pending_state_machine_t::SystemCoherencyInterface, 0x1, 0, 20},
        {9, 0, 3, 0},
    };
    for (const Case& c : cases) {
        Tracker tracker;
        pv::testing::FieldLog comments(&tracker.trace, "comment");
        pv::testing::FieldLog pending(&tracker.trace, "pending");
        tracker.setSciPorts(c.sciPorts);
        tracker.enablesChanged(0, 1, c.reason);
        EXPECT_EQ(c.statusAfter, tracker.portStatus(0)) << c.reason;
        ASSERT_FALSE(comments.values.empty());
        EXPECT_EQ(c.firstComment, comments.values[0]) << c.reason;
        EXPECT_EQ(1u, pending.values[0]) << c.reason;
    }
}

TEST(OutstandingSnoopTracker, PollsAcknowledgeDvmChangesBeforeSnoopChanges)
{
    Tracker tracker;
    tracker.enablesChanged(0, 1, change_pending_state_machine_t::SnoopControlRegister);
    tracker.dvmEnablesChanged(4, change_pending_state_machine_t::SnoopControlRegister);
    EXPECT_EQ(3u, tracker.portStatus(7)) << "a pending DVM change shows on every port";
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(tracker.pollChangePending(true));

    int polls = 0;
    bool dvmCleared = false;
    while (tracker.pollChangePending(false)) {
        ++polls;
        if (!tracker.isPortPending(4))
            dvmCleared = true;
        else
            EXPECT_TRUE(tracker.isPortPending(0)) << "snoop changes wait for the DVM change";
        ASSERT_LT(polls, 1000);
    }
    EXPECT_TRUE(dvmCleared || polls == 0);
    EXPECT_EQ(0u, tracker.portStatus(0));

    // The same seed acknowledges after the same number of polls.
    Tracker again;
    again.enablesChanged(0, 1, change_pending_state_machine_t::SnoopControlRegister);
    again.dvmEnablesChanged(4, change_pending_state_machine_t::SnoopControlRegister);
    int againPolls = 0;
    while (again.pollChangePending(false))
        ++againPolls;
    EXPECT_EQ(polls, againPolls);
}

TEST(OutstandingSnoopTracker, ResetForgetsSetsAndPendingChanges)
{
    Tracker tracker;
    uint64_t set0 = tracker.snoopStarted();
    tracker.enablesChanged(0, 1, change_pending_state_machine_t::SnoopControlRegister);
    pv::testing::FieldLog comments(&tracker.trace, "comment");
    tracker.resetChangeTracking();
    EXPECT_EQ((std::vector<uint64_t>{24}), comments.values);
    EXPECT_EQ(0u, tracker.portStatus(0));
    tracker.snoopDone(set0);
    EXPECT_TRUE(tracker.drained.empty());
}

} // namespace

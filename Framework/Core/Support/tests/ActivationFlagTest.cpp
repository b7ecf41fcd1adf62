#include "Framework/Core/Support/ActivationFlag.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records what it is told; an optional action runs inside each change
// notification.
class Recorder : public ActivationFlagObserver
{
public:
    void activationFlagChanged(bool newValue) override
    {
        changes.push_back(newValue);
        if (onChange)
            onChange();
    }
    void activationFlagDestroyed() override { ++destroyed; }

    std::vector<bool> changes;
    int destroyed = 0;
    std::function<void()> onChange;
};

std::vector<ActivationFlagObserver*> observersOf(const ActivationFlag& flag)
{
    std::vector<ActivationFlagObserver*> result;
    ActivationFlag::ObserverIterator it(flag);
    while (ActivationFlagObserver* observer = it.next())
        result.push_back(observer);
    return result;
}

TEST(ActivationFlagTest, OnlyRealChangesAreReported)
{
    Recorder recorder;
    ActivationFlag flag(false);
    flag.addObserver(&recorder);
    flag.set(false);
    flag.set(true);
    flag.set(1);
    const uint8_t zero = 0;
    flag.set(&zero);
    EXPECT_EQ(recorder.changes, std::vector<bool>({true, false}));
    EXPECT_FALSE(flag.get());
    EXPECT_TRUE(flag.removeObserver(&recorder));
    EXPECT_FALSE(flag.removeObserver(&recorder));
}

TEST(ActivationFlagTest, ObserverRemovingItselfDuringNotificationLeavesOthersCalledOnce)
{
    Recorder first, second, third;
    ActivationFlag flag;
    flag.addObserver(&first);
    flag.addObserver(&second);
    flag.addObserver(&third);
    first.onChange = [&] { flag.removeObserver(&first); };
    flag.set(true);
    EXPECT_EQ(first.changes.size(), 1u);
    EXPECT_EQ(second.changes.size(), 1u);
    EXPECT_EQ(third.changes.size(), 1u);
    const std::vector<ActivationFlagObserver*> remaining = observersOf(flag);
    EXPECT_EQ(remaining.size(), 2u);
    for (ActivationFlagObserver* observer : remaining)
        EXPECT_NE(observer, nullptr);
}

TEST(ActivationFlagTest, ObserverRemovingAnotherDuringNotificationSkipsIt)
{
    Recorder first, second, third;
    ActivationFlag flag;
    flag.addObserver(&first);
    flag.addObserver(&second);
    flag.addObserver(&third);
    first.onChange = [&] { flag.removeObserver(&second); };
    flag.set(true);
    EXPECT_TRUE(second.changes.empty());
    EXPECT_EQ(third.changes.size(), 1u);
    EXPECT_EQ(observersOf(flag), std::vector<ActivationFlagObserver*>({&first, &third}));
}

TEST(ActivationFlagTest, ObserverAddedDuringNotificationIsCalledInIt)
{
    Recorder first, late;
    ActivationFlag flag;
    flag.addObserver(&first);
    bool added = false;
    first.onChange = [&] {
        if (!added)
            flag.addObserver(&late);
        added = true;
    };
    flag.set(true);
    EXPECT_EQ(late.changes, std::vector<bool>({true}));
}

TEST(ActivationFlagTest, OverflowSlotsAndRemovalOutsideNotification)
{
    std::vector<std::unique_ptr<Recorder>> recorders;
    ActivationFlag flag;
    for (int i = 0; i < 9; ++i)
    {
        recorders.push_back(std::make_unique<Recorder>());
        flag.addObserver(recorders.back().get());
    }
    flag.set(true);
    for (const auto& recorder : recorders)
        EXPECT_EQ(recorder->changes.size(), 1u);

    // The last observer moves into the freed slot.
    flag.removeObserver(recorders[1].get());
    const std::vector<ActivationFlagObserver*> observers = observersOf(flag);
    ASSERT_EQ(observers.size(), 8u);
    EXPECT_EQ(observers[1], recorders[8].get());
}

TEST(ActivationFlagTest, DestructionTellsEveryObserver)
{
    Recorder a, b;
    {
        ActivationFlag flag(true);
        flag.addObserver(&a);
        flag.addObserver(&b);
    }
    EXPECT_EQ(a.destroyed, 1);
    EXPECT_EQ(b.destroyed, 1);
}

TEST(ActivationFlagMonitorTest, FollowsAWatchedFlagAndTellsItsObservers)
{
    Recorder recorder;
    ActivationFlag f(false);
    ActivationFlagMonitor monitor(&f, true);
    monitor.addObserver(&recorder);
    EXPECT_FALSE(monitor.get());
    f.set(true);
    EXPECT_TRUE(monitor.get());
    f.set(false);
    EXPECT_FALSE(monitor.get());
    EXPECT_EQ(recorder.changes, std::vector<bool>({true, false}));
}

TEST(ActivationFlagMonitorTest, TrueWhileAnyEntryMatches)
{
    ActivationFlag f(false), g(false);
    ActivationFlagMonitor monitor;
    monitor.watch(&f, true);
    monitor.watch(&g, false);
    EXPECT_TRUE(monitor.get());
    g.set(true);
    EXPECT_FALSE(monitor.get());
    f.set(true);
    EXPECT_TRUE(monitor.get());
}

TEST(ActivationFlagMonitorTest, NullFlagIsNotWatched)
{
    ActivationFlagMonitor monitor;
    EXPECT_EQ(monitor.watch(nullptr, true), nullptr);
    EXPECT_FALSE(monitor.get());
    ActivationFlagMonitor fromNull(nullptr, false);
    EXPECT_FALSE(fromNull.get());
}

TEST(ActivationFlagMonitorTest, DestroyedFlagDropsItsEntry)
{
    ActivationFlagMonitor monitor;
    ActivationFlag g(false);
    {
        ActivationFlag f(true);
        monitor.watch(&f, true);
        EXPECT_TRUE(monitor.get());
    }
    EXPECT_FALSE(monitor.get());
    monitor.watch(&g, true);
    g.set(true);
    EXPECT_TRUE(monitor.get());
}

TEST(ActivationFlagMonitorTest, UnwatchAndClear)
{
    ActivationFlag f(true), g(true);
    ActivationFlagMonitor monitor;
    ActivationFlagMonitor::MonitorEntry* entry = monitor.watch(&f, true);
    monitor.watch(&g, true);
    monitor.watch(&g, true);
    monitor.unwatch(entry);
    EXPECT_TRUE(monitor.get());
    monitor.unwatchFlag(&g);
    EXPECT_FALSE(monitor.get());
    f.set(false);
    g.set(false);
    EXPECT_TRUE(observersOf(f).empty());
    EXPECT_TRUE(observersOf(g).empty());

    monitor.watch(&f, false);
    EXPECT_TRUE(monitor.get());
    monitor.clear();
    EXPECT_FALSE(monitor.get());
    monitor.unwatch(nullptr);
}

TEST(ActivationFlagMonitorTest, MonitorsChainAndCopiesWatchTheSameFlags)
{
    Recorder recorder;
    ActivationFlag f(false);
    ActivationFlagMonitor inner(&f, true);
    ActivationFlagMonitor outer(&inner, true);
    outer.addObserver(&recorder);
    f.set(true);
    EXPECT_TRUE(outer.get());

    ActivationFlagMonitor copy(outer);
    EXPECT_TRUE(copy.get());
    EXPECT_TRUE(observersOf(copy).empty()) << "observers are not copied";
    ActivationFlagMonitor assigned;
    assigned = inner;
    assigned = assigned;
    f.set(false);
    EXPECT_FALSE(copy.get());
    EXPECT_FALSE(assigned.get());
    EXPECT_EQ(recorder.changes, std::vector<bool>({true, false}));
    f.set(true);
    EXPECT_TRUE(assigned.get()) << "a monitor assigned to itself keeps its watches";
}

TEST(ActivationFlagMonitorTest, DestroyedMonitorLeavesItsFlagsAndTellsItsObservers)
{
    ActivationFlag f(true);
    Recorder recorder;
    {
        ActivationFlagMonitor monitor(&f, true);
        monitor.addObserver(&recorder);
    }
    EXPECT_EQ(recorder.destroyed, 1);
    EXPECT_TRUE(observersOf(f).empty());
    f.set(false);
}

} // namespace

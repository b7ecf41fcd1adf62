#include "Framework/Core/Support/ConditionVariable.h"

#include "Framework/Core/Os/HostOs.h"
#include "Framework/Core/Support/CriticalSection.h"

#include <gtest/gtest.h>

#include <thread>

namespace kq {
namespace {

struct ConditionVariableTest : testing::Test
{
    ConditionVariableTest()
    {
        lock.create();
        condition.create();
    }
    ~ConditionVariableTest() override
    {
        condition.destroy();
        lock.destroy();
    }

    CriticalSection lock;
    ConditionVariable condition;
};

// Long enough for any wake-up; a lost one fails the wait instead of hanging the test.
constexpr uint32_t kBound = 10000;

TEST_F(ConditionVariableTest, TimedWaitReportsTimeout)
{
    lock.lock();
    EXPECT_EQ(condition.waitFor(lock, 10), os::kWaitTimeout);
    lock.unlock();
}

TEST_F(ConditionVariableTest, NotifyWakesWaiter)
{
    bool ready = false;
    std::thread notifier([&] {
        lock.lock();
        ready = true;
        condition.notifyOne();
        lock.unlock();
    });
    lock.lock();
    int result = 0;
    while (!ready && result == 0)
        result = condition.waitFor(lock, kBound);
    EXPECT_EQ(result, 0);
    lock.unlock();
    notifier.join();
}

TEST_F(ConditionVariableTest, NotifyAllWakesEveryWaiter)
{
    int waiting = 0;
    int woken = 0;
    bool go = false;
    std::thread waiters[3];
    for (std::thread& waiter : waiters)
        waiter = std::thread([&] {
            lock.lock();
            ++waiting;
            condition.notifyAll();
            int result = 0;
            while (!go && result == 0)
                result = condition.waitFor(lock, kBound);
            if (result == 0)
                ++woken;
            lock.unlock();
        });
    lock.lock();
    int result = 0;
    while (waiting < 3 && result == 0)
        result = condition.waitFor(lock, kBound);
    EXPECT_EQ(waiting, 3);
    // Every waiter is in its wait now: it released the lock only there.
    go = true;
    condition.notifyAll();
    lock.unlock();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken, 3);
}

} // namespace
} // namespace kq

#include "Framework/Core/Support/ConditionVariable.h"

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

TEST_F(ConditionVariableTest, TimedWaitReportsTimeout)
{
    lock.lock();
    EXPECT_EQ(condition.waitFor(lock, 10), 1460);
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
    while (!ready)
        EXPECT_EQ(condition.waitFor(lock, 10000), 0);
    lock.unlock();
    notifier.join();
}

TEST_F(ConditionVariableTest, NotifyAllWakesEveryWaiter)
{
    int waiting = 0;
    bool go = false;
    std::thread waiters[3];
    for (std::thread& waiter : waiters)
        waiter = std::thread([&] {
            lock.lock();
            ++waiting;
            condition.notifyAll();
            while (!go)
                condition.wait(lock);
            lock.unlock();
        });
    lock.lock();
    while (waiting < 3)
        condition.wait(lock);
    go = true;
    condition.notifyAll();
    lock.unlock();
    for (std::thread& waiter : waiters)
        waiter.join();
}

} // namespace
} // namespace kq

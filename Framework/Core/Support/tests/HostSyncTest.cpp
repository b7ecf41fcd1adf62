#include "Framework/Core/Support/CriticalSection.h"
#include "Framework/Core/Support/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <thread>
#include <vector>

namespace {

// Whether another thread can enter the section now; it leaves it again.
bool otherThreadEnters(kq::CriticalSection& section)
{
    bool entered = false;
    std::thread([&] {
        entered = !section.tryLock();
        if (entered)
            section.unlock();
    }).join();
    return entered;
}

TEST(CriticalSection, IsRecursiveForItsOwnerAndExcludesOthers)
{
    kq::CriticalSection section;
    section.create();
    section.lock();
    EXPECT_FALSE(section.tryLock()) << "the owner enters again";
    EXPECT_FALSE(otherThreadEnters(section));
    section.unlock();
    EXPECT_FALSE(otherThreadEnters(section)) << "one lock is still held";
    section.unlock();
    EXPECT_TRUE(otherThreadEnters(section));
    section.destroy();
}

TEST(NamedLock, HoldsTheSectionForItsScope)
{
    kq::CriticalSection section;
    section.create();
    {
        kq::NamedLock guard("test", section);
        EXPECT_STREQ(guard.name(), "test");
        EXPECT_FALSE(otherThreadEnters(section));
    }
    EXPECT_TRUE(otherThreadEnters(section));
    section.destroy();
}

class EventTest : public ::testing::Test
{
protected:
    void TearDown() override { event.close(); }
    kq::Event event;
};

TEST_F(EventTest, ZeroTimeOutOnClearEventReturnsAtOnce)
{
    event.create(true, false);
    EXPECT_TRUE(event.wait(0));
}

TEST_F(EventTest, ManualResetStaysSignalledUntilReset)
{
    event.create(true, true);
    EXPECT_FALSE(event.wait(0));
    EXPECT_FALSE(event.wait(0));
    EXPECT_EQ(event.reset(), 0);
    EXPECT_TRUE(event.wait(0));
    EXPECT_EQ(event.set(), 0);
    EXPECT_FALSE(event.waitForever());
}

// Starts one waiter per time-out, triggers the event once they wait and
// returns how many were woken.
int wokenWaiters(kq::Event& event, std::initializer_list<uint32_t> timeouts, int (kq::Event::*trigger)())
{
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (uint32_t timeout : timeouts)
        waiters.emplace_back([&event, &woken, timeout] { woken += !event.wait(timeout); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ((event.*trigger)(), 0);
    for (auto& waiter : waiters)
        waiter.join();
    return woken;
}

TEST_F(EventTest, AutoResetSetWakesOneWaiterAndClears)
{
    event.create(false, false);
    EXPECT_EQ(wokenWaiters(event, {2000, 300}, &kq::Event::set), 1);
    EXPECT_TRUE(event.wait(0)) << "the event is clear again";
}

TEST_F(EventTest, PulseReleasesPresentWaitersAndLeavesEventClear)
{
    event.create(true, false);
    EXPECT_EQ(wokenWaiters(event, {5000, 5000}, &kq::Event::pulse), 2);
    EXPECT_TRUE(event.wait(0));
}

TEST_F(EventTest, PulseWithoutWaitersIsLost)
{
    event.create(false, false);
    EXPECT_EQ(event.pulse(), 0);
    EXPECT_TRUE(event.wait(0));
}

TEST(Event, OperationsOnAnUncreatedEventFail)
{
    kq::Event event;
    EXPECT_NE(event.set(), 0);
    EXPECT_TRUE(event.wait(0));
    EXPECT_TRUE(event.waitForever());
}

} // namespace

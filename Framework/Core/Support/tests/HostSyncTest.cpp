#include "Framework/Core/Support/CriticalSection.h"
#include "Framework/Core/Support/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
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

// Whether the thread sleeps in the kernel. A thread about to wait on an event
// sleeps only in that wait: on the event's lock it sleeps only while another
// thread holds the lock, and no thread holds it while asleep.
bool asleep(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "tid (name) state ...": the name may itself hold parentheses.
    size_t name = text.rfind(')');
    return name != std::string::npos && name + 2 < text.size() && text[name + 2] == 'S';
}

// Starts one waiter per time-out, triggers the event once they all wait and
// returns how many were woken.
int wokenWaiters(kq::Event& event, std::initializer_list<uint32_t> timeouts, int (kq::Event::*trigger)())
{
    std::atomic<int> woken{0};
    std::vector<std::atomic<pid_t>> ids(timeouts.size());
    std::vector<std::thread> waiters;
    for (uint32_t timeout : timeouts) {
        std::atomic<pid_t>& id = ids[waiters.size()];
        waiters.emplace_back([&event, &woken, &id, timeout] {
            id = gettid();
            woken += !event.wait(timeout);
        });
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (std::atomic<pid_t>& id : ids) {
        while ((id == 0 || !asleep(id)) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        EXPECT_TRUE(id != 0 && asleep(id)) << "a waiter never blocked";
    }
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

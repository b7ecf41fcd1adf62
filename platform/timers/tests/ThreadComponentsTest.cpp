#include "platform/timers/ClockTimerThread.h"
#include "platform/timers/SchedulerThread.h"

#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;
using testing::ElementsAre;

constexpr uint64_t kTick = 1000000; // ps per tick of the 1 MHz clock

// The component on the other end of a SchedulerThread's "control": its
// thread procedure is a function of the test.
struct ThreadUser
{
    SchedulerThreadControl_89 port;
    std::function<void(unsigned int)> body;

    ThreadUser() { port.threadProc.bind<&ThreadUser::run>(this); }
    void run(unsigned int value, void*)
    {
        if (body)
            body(value);
    }
};

class SchedulerThreadTest : public testing::Test
{
protected:
    std::unique_ptr<Component__SchedulerThread> makeThread(bool withClock)
    {
        auto thread = make<Component__SchedulerThread>(&SchedulerThread_GetFactory, &simulation, kq::Params(),
                                                       "board:thread");
        if (withClock)
            clock.drive(*thread, "clk_in");
        return thread;
    }
    void start(kq::ComponentBase& component)
    {
        parents.emplace_back(new Parent(component));
        parents.back()->start();
    }

    kq_test::TestSimulation simulation;
    TestClock clock{&simulation, 1000000};
    std::vector<std::unique_ptr<Parent>> parents;
    std::vector<std::pair<unsigned int, uint64_t>> log;
};

TEST_F(SchedulerThreadTest, TheFirstThreadStartsAtInitAndWaitsTicksOfItsClock)
{
    auto thread = makeThread(true);
    ThreadUser user;
    user.port.connectTo(*thread->findPort("control"));
    user.body = [&](unsigned int value) {
        log.emplace_back(value, now());
        user.port.waitTicks(25);
        log.emplace_back(value, now());
        user.port.waitTicks(0);
        log.emplace_back(value, now());
    };
    start(*thread);
    runFor(100 * kTick);
    EXPECT_THAT(log, ElementsAre(std::make_pair(0u, uint64_t(0)), std::make_pair(0u, 25 * kTick),
                                 std::make_pair(0u, 25 * kTick)));
}

TEST_F(SchedulerThreadTest, WithoutAClockWaitTicksDoesNotWait)
{
    auto thread = makeThread(false);
    ThreadUser user;
    user.port.connectTo(*thread->findPort("control"));
    user.body = [&](unsigned int value) {
        user.port.waitTicks(25);
        log.emplace_back(value, now());
    };
    start(*thread);
    runFor(10 * kTick);
    EXPECT_THAT(log, ElementsAre(std::make_pair(0u, uint64_t(0))));
}

TEST_F(SchedulerThreadTest, EachSetupThreadRunsOneMoreThreadSideBySide)
{
    auto thread = makeThread(true);
    ThreadUser user;
    user.port.connectTo(*thread->findPort("control"));
    user.body = [&](unsigned int value) {
        user.port.waitTicks(value * 10);
        log.emplace_back(value, now());
    };
    start(*thread);
    kq::SchedulerThreadParameters parameters{0x100000};
    user.port.setupThread(3, nullptr, &parameters);
    user.port.setupThread(1, nullptr, nullptr);
    runFor(100 * kTick);
    EXPECT_THAT(log, ElementsAre(std::make_pair(0u, uint64_t(0)), std::make_pair(1u, 10 * kTick),
                                 std::make_pair(3u, 30 * kTick)));
}

TEST_F(SchedulerThreadTest, ANotifyWakesEveryWaiterAndIsNotRemembered)
{
    auto event = make<Component__SchedulerThreadEvent>(&SchedulerThreadEvent_GetFactory, &simulation, kq::Params(),
                                                       "board:event");
    SchedulerThreadEventControl_89 eventControl;
    eventControl.connectTo(*event->findPort("control"));
    auto thread = makeThread(true);
    ThreadUser user;
    user.port.connectTo(*thread->findPort("control"));
    user.body = [&](unsigned int value) {
        eventControl.wait();
        log.emplace_back(value, now());
    };
    start(*event);
    start(*thread);
    user.port.setupThread(1, nullptr, nullptr);
    // Nobody waits yet: this notification is lost.
    eventControl.notify();
    runFor(5 * kTick);
    EXPECT_TRUE(log.empty());
    eventControl.notify();
    runFor(0);
    EXPECT_THAT(log, testing::UnorderedElementsAre(std::make_pair(0u, 5 * kTick), std::make_pair(1u, 5 * kTick)));
}

// The user of a clock timer thread: a callback of the test, with the record
// of when it ran.
struct TimerUser
{
    TimerCallback64_89 callback;
    TimerControl64_89 control;
    std::function<uint64_t()> body;
    std::vector<uint64_t> calls;

    TimerUser() { callback.signal.bind<&TimerUser::signal>(this); }
    uint64_t signal()
    {
        calls.push_back(now());
        return body ? body() : 0;
    }
};

class ClockTimerThreadTest : public testing::Test
{
protected:
    ClockTimerThreadTest()
    {
        timer = make<Component__ClockTimerThread64>(&ClockTimerThread64_GetFactory, &simulation, kq::Params(),
                                                    "board:timer");
        clock.drive(*timer, "clk_in");
        user.callback.connectTo(*timer->findPort("timer_callback"));
        user.control.connectTo(*timer->findPort("timer_control"));
        parent.reset(new Parent(*timer));
        parent->start();
    }
    void waitTicks(uint64_t ticks) { simulation.scheduler->wait(ticks * kTick); }

    kq_test::TestSimulation simulation;
    TestClock clock{&simulation, 1000000};
    TimerUser user;
    std::unique_ptr<Component__ClockTimerThread64> timer;
    std::unique_ptr<Parent> parent;
};

TEST_F(ClockTimerThreadTest, ACallbackMayWaitAndTheNextIntervalCountsFromItsReturn)
{
    user.body = [&]() -> uint64_t {
        waitTicks(5);
        return 10;
    };
    user.control.set(10);
    runFor(60 * kTick);
    EXPECT_THAT(user.calls, ElementsAre(10 * kTick, 25 * kTick, 40 * kTick, 55 * kTick));
}

TEST_F(ClockTimerThreadTest, ACallbackWithoutWaitRunsEveryInterval)
{
    user.body = [] { return uint64_t(7); };
    user.control.set(7);
    runFor(21 * kTick);
    EXPECT_THAT(user.calls, ElementsAre(7 * kTick, 14 * kTick, 21 * kTick));
}

TEST_F(ClockTimerThreadTest, ZeroLeavesTheTimerUnarmed)
{
    bool setDuringCall = true;
    user.body = [&]() -> uint64_t {
        setDuringCall = user.control.isSet() || user.control.remaining() != 0;
        return 0;
    };
    user.control.set(3);
    runFor(50 * kTick);
    EXPECT_THAT(user.calls, ElementsAre(3 * kTick));
    EXPECT_FALSE(setDuringCall);
    EXPECT_FALSE(user.control.isSet());
}

TEST_F(ClockTimerThreadTest, ExpiriesDuringACallbackGiveOneMoreCallRightAfter)
{
    int calls = 0;
    user.body = [&]() -> uint64_t {
        if (++calls == 1) {
            user.control.set(1);
            waitTicks(10);
        }
        return 0;
    };
    user.control.set(2);
    runFor(50 * kTick);
    EXPECT_THAT(user.calls, ElementsAre(2 * kTick, 12 * kTick));
}

TEST_F(ClockTimerThreadTest, ThirtyTwoBitFormZeroExtends)
{
    auto timer32 = make<Component__ClockTimerThread>(&ClockTimerThread_GetFactory, &simulation, kq::Params(),
                                                     "board:timer32");
    clock.drive(*timer32, "clk_in");
    TimerCallback_89 callback;
    TimerControl_89 control;
    struct Answer
    {
        std::vector<uint64_t> calls;
        unsigned int signal()
        {
            calls.push_back(now());
            return calls.size() == 1 ? 0xFFFFFFFFu : 0;
        }
    } answer;
    callback.signal.bind<&Answer::signal>(&answer);
    callback.connectTo(*timer32->findPort("timer_callback"));
    control.connectTo(*timer32->findPort("timer_control"));
    Parent parent32(*timer32);
    parent32.start();
    control.set(0xFFFFFFFFu);
    EXPECT_EQ(0xFFFFFFFFu, control.remaining());
    runFor(1);
    control.cancel();
    EXPECT_FALSE(control.isSet());
    control.set(4);
    runFor(4 * kTick);
    ASSERT_EQ(1u, answer.calls.size());
    EXPECT_TRUE(control.isSet());
    EXPECT_EQ(0xFFFFFFFFu, control.remaining());
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

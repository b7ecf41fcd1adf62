#include "platform/display/GUIPoll.h"

#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The display component at the other end: counts the callbacks and where
// they ran.
class Display
{
public:
    Display() { port.gui_callback.bind<&Display::guiCallback>(this); }

    void guiCallback()
    {
        ++calls;
        onSimulationThread &= std::this_thread::get_id() == simulationThread;
    }

    GUIPollCallback port;
    std::atomic<int> calls{0};
    std::thread::id simulationThread = std::this_thread::get_id();
    bool onSimulationThread = true;
};

class GUIPollTest : public ::testing::Test
{
protected:
    std::unique_ptr<GUIPoll> make(const kq::Params& params)
    {
        GUIPollFactory factory;
        std::unique_ptr<GUIPoll> poll(
            static_cast<GUIPoll*>(factory.instantiate("board:panel:idler", &simulation, params)));
        poll->findPort("gui_callback")->connectTo(display.port);
        parent.connectTo(*poll->findPort("$control"));
        return poll;
    }

    // Lets the simulation thread run for the given real time, in short
    // slices of simulated time.
    static void simulateFor(std::chrono::milliseconds span)
    {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            kq_test::runFor(1000);
            std::this_thread::sleep_for(1ms);
        }
    }

    kq_test::TestSimulation simulation;
    Display display;
    kq::KQControlProtocol parent;
};

TEST_F(GUIPollTest, CallbacksRunOnTheSimulationThreadAndNeverPileUp)
{
    kq::Params params;
    params["delay_ms"].setUInt(10);
    auto poll = make(params);
    parent.init();
    ASSERT_TRUE(poll->isPolling());

    // The simulation thread is held for thirty periods; the poller raises one
    // signal and waits for it to be handled, so one callback comes.
    std::this_thread::sleep_for(300ms);
    kq_test::runFor(1000);
    EXPECT_EQ(1, display.calls);

    simulateFor(300ms);
    EXPECT_GT(display.calls, 3);
    EXPECT_TRUE(display.onSimulationThread);
    parent.terminate();
    EXPECT_FALSE(poll->isPolling());
}

TEST_F(GUIPollTest, WhileStoppedEachIdleCallAfterAPeriodMakesOneCallback)
{
    kq::Params params;
    params["delay_ms"].setUInt(200);
    auto poll = make(params);
    parent.init();
    std::this_thread::sleep_for(50ms);
    parent.idle();
    parent.idle();
    EXPECT_EQ(1, display.calls);
    std::this_thread::sleep_for(250ms);
    parent.idle();
    parent.idle();
    EXPECT_EQ(2, display.calls);
    parent.terminate();
}

// A period of 0 polls as often as the host's timer allows, once a
// millisecond at the most: the thread sleeps between its polls instead of
// keeping a core busy, and a stopped simulation that idles all the time
// draws at most one callback from each poll.
TEST_F(GUIPollTest, AZeroPeriodPollsAtMostOnceAMillisecond)
{
    kq::Params params;
    params["delay_ms"].setUInt(0);
    auto poll = make(params);
    const auto start = std::chrono::steady_clock::now();
    parent.init();
    // A tenth of a second at least, and until the poll has come once: a
    // loaded host may hold the poll thread back (10 s guards a hang).
    for (auto ran = 0ms; ran < 100ms || (display.calls == 0 && ran < 10s);
         ran = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start))
        parent.idle();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(display.calls, 1);
    EXPECT_LE(display.calls, elapsed.count() + 1);
    parent.terminate();
}

TEST_F(GUIPollTest, WithoutAGuiThereIsNoThreadAndNoCallback)
{
    kq::Params params;
    params["has_gui"].assign("false");
    params["delay_ms"].setUInt(1);
    auto poll = make(params);
    parent.init();
    EXPECT_FALSE(poll->isPolling());
    std::this_thread::sleep_for(20ms);
    parent.idle();
    simulateFor(20ms);
    EXPECT_EQ(0, display.calls);
}

TEST_F(GUIPollTest, ParametersComeFromTheMapWithTheirDefaults)
{
    auto defaults = make(kq::Params());
    EXPECT_EQ(50u, defaults->delayMs());
    EXPECT_TRUE(defaults->hasGui());

    GUIPollFactory factory;
    ASSERT_EQ(1, factory.getParameterGroupCount());
    const kq::ParameterGroup* group = factory.getParameterGroup(0);
    ASSERT_EQ(2u, group->parameterCount);
    EXPECT_STREQ("delay_ms", group->parameters[0].name);
    EXPECT_EQ(4294967295LL, group->parameters[0].maxValue);
    EXPECT_STREQ("has_gui", group->parameters[1].name);
    EXPECT_STREQ("GUIPoll", group->targetInfo->targetName);
}

TEST_F(GUIPollTest, ACallbackWithNothingConnectedIsSilent)
{
    GUIPollFactory factory;
    kq::Params params;
    params["delay_ms"].setUInt(1);
    std::unique_ptr<GUIPoll> poll(static_cast<GUIPoll*>(factory.instantiate("board:idler", &simulation, params)));
    parent.connectTo(*poll->findPort("$control"));
    parent.init();
    ::testing::internal::CaptureStderr();
    simulateFor(20ms);
    parent.terminate();
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}

} // namespace

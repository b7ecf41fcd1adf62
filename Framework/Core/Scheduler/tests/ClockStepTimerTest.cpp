#include "Framework/Core/Scheduler/ClockStepTimer.h"

#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/Scheduler/ClockTimer.h"
#include "Framework/Core/Scheduler/MasterClock.h"
#include "Framework/Core/Services/JSONSerialization.h"

#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace kq_test {
namespace {

constexpr uint64_t kPeriod = 10;
constexpr uint64_t kMicrosecond = 1000000;

// A clock timer that its callback always restarts with the period: the
// moments every step of a ClockStepTimer on the same clock must keep.
class Reference
{
public:
    explicit Reference(kq::ClockTimer& timer)
    {
        callback.signal.bind<&Reference::signal>(this);
        control.connectTo(*timer.findPort("timer_control"));
        timer.findPort("timer_callback")->connectTo(callback);
    }

    unsigned int signal()
    {
        moments.push_back(now());
        return kPeriod;
    }

    kq::TimerControl control;
    kq::TimerCallbackPort callback;
    std::vector<uint64_t> moments;
};

// Has work at the next step once told so, and records the steps that come.
class Worker : public kq::ClockStepTimer::Client
{
public:
    void step(uint64_t step) override
    {
        moments.push_back(now());
        pending = false;
        if (step == far)
            far = kq::ClockStepTimer::kNoStep;
    }
    uint64_t nextWork(uint64_t step) override { return pending ? step : far; }

    bool pending = false;
    // A step with work far ahead, the next look at an idle input, say.
    uint64_t far = kq::ClockStepTimer::kNoStep;
    std::vector<uint64_t> moments;
};

class ClockStepTimerTest : public ::testing::Test
{
protected:
    ClockStepTimerTest()
    {
        master.findPort("clk_out")->connectTo(*divider.findPort("clk_in"));
        divider.findPort("clk_out")->connectTo(*reference.findPort("clk_in"));
        steps.setClient(worker, kPeriod);
        divider.findPort("clk_out")->connectTo(*steps.findPort("clk_in"));
    }

    // Both timers start now.
    void start()
    {
        referenceClient.control.set(kPeriod);
        steps.start();
    }

    // The events of the moment itself come first, as they do before a
    // processor's quantum that starts there.
    void runTo(uint64_t moment)
    {
        runFor(moment - now());
        sc_core::sc_start(sc_core::SC_ZERO_TIME);
    }

    TestSimulation simulation;
    kq::MasterClock master{"board:master", &simulation};
    kq::ClockDivider divider{"board:clk", &simulation, 1000000, 1};
    kq::ClockTimer reference{"board:reference", &simulation};
    Reference referenceClient{reference};
    Worker worker;
    kq::ClockStepTimer steps{"board:steps", &simulation};
};

struct Case
{
    const char* name;
    // Moments (ps) at which work comes, and at which the clock changes to a
    // new frequency (Hz).
    std::vector<uint64_t> work;
    std::vector<std::pair<uint64_t, uint64_t>> rates;
};

// Work that comes at a moment is done at the first step of the free-running
// timer after it, whatever the clock did meanwhile; no other step is an
// event.
TEST_F(ClockStepTimerTest, AStepWithWorkComesWhereTheFreeRunningTimerSteps)
{
    const Case cases[] = {
        {"work now and then, and on a step's own moment",
         {5, 25 * kMicrosecond, 30 * kMicrosecond, 50 * kMicrosecond, 1000 * kMicrosecond + 1},
         {}},
        {"the clock changes while nothing is armed",
         {200 * kMicrosecond, 201 * kMicrosecond, 5000 * kMicrosecond},
         {{15 * kMicrosecond, 500000}, {123400000, 3000000}}},
        {"the clock changes with a step armed and part of a step gone",
         {12 * kMicrosecond, 41 * kMicrosecond, 700 * kMicrosecond},
         {{15 * kMicrosecond, 2000000}, {41 * kMicrosecond + 333, 7000000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs on from where the one before left off.
        steps.cancel();
        referenceClient.control.cancel();
        divider.setRate(1000000, 1);
        worker.moments.clear();
        referenceClient.moments.clear();
        const uint64_t origin = now();
        start();
        std::vector<std::pair<uint64_t, int>> events;
        for (uint64_t moment : c.work)
            events.emplace_back(origin + moment, -1);
        for (size_t i = 0; i < c.rates.size(); ++i)
            events.emplace_back(origin + c.rates[i].first, int(i));
        std::sort(events.begin(), events.end());
        for (const auto& event : events) {
            runTo(event.first);
            if (event.second < 0) {
                worker.pending = true;
                steps.workChanged();
            } else {
                divider.setRate(c.rates[size_t(event.second)].second, 1);
            }
        }
        runFor(100 * kMicrosecond);

        std::vector<uint64_t> expected;
        for (uint64_t moment : c.work) {
            const auto step = std::upper_bound(referenceClient.moments.begin(), referenceClient.moments.end(),
                                               origin + moment);
            ASSERT_NE(referenceClient.moments.end(), step);
            if (expected.empty() || expected.back() != *step)
                expected.push_back(*step);
        }
        EXPECT_EQ(expected, worker.moments);
    }
}

// Work that comes before a step armed far ahead is done at its own step,
// and the far step still comes at its moment.
TEST_F(ClockStepTimerTest, NearWorkLeavesAStepArmedFarAheadInPlace)
{
    start();
    worker.far = 50;
    steps.workChanged();
    for (uint64_t moment : {25 * kMicrosecond, 95 * kMicrosecond, 96 * kMicrosecond}) {
        runTo(moment);
        worker.pending = true;
        steps.workChanged();
    }
    runFor(kMicrosecond * 1000);
    EXPECT_EQ((std::vector<uint64_t>{30 * kMicrosecond, 100 * kMicrosecond, 510 * kMicrosecond}), worker.moments);
}

// At 0 Hz a step is due at once: it comes, with work or without, and is the
// last, as a clock timer's expiry is.
TEST_F(ClockStepTimerTest, AClockOfZeroHertzGivesOneStepAtOnceAndStops)
{
    start();
    runFor(3 * kMicrosecond);
    divider.setRate(0, 1);
    runFor(kMicrosecond);
    EXPECT_EQ((std::vector<uint64_t>{3 * kMicrosecond}), worker.moments);
    EXPECT_FALSE(steps.isRunning());
    worker.pending = true;
    steps.workChanged();
    divider.setRate(1000000, 1);
    runFor(100 * kMicrosecond);
    EXPECT_EQ(1u, worker.moments.size());
}

// A checkpoint keeps the steps' moments and the step armed: restored, the
// armed step comes at its moment, and later work at the free-running
// timer's next step.
TEST_F(ClockStepTimerTest, ACheckpointKeepsTheStepsMoments)
{
    start();
    runFor(23 * kMicrosecond);
    worker.pending = true;
    steps.workChanged();
    cp::JSONSerialization<0> saved(nullptr);
    steps.serialize("steps", &saved);

    steps.cancel();
    runFor(kMicrosecond);
    cp::JSONSerialization<1> restore(nullptr, saved.root());
    steps.serialize("steps", &restore);
    EXPECT_TRUE(steps.isRunning());
    runTo(95 * kMicrosecond + 1);
    worker.pending = true;
    steps.workChanged();
    runFor(100 * kMicrosecond);
    EXPECT_EQ((std::vector<uint64_t>{30 * kMicrosecond, 100 * kMicrosecond}), worker.moments);
}

// A running timer's steps follow each other one step length apart from the
// next step: a checkpoint edited to steps no run could have armed is refused,
// naming the record.
TEST_F(ClockStepTimerTest, ACheckpointOfStepsNoRunCouldArmIsRefusedNamingTheRecord)
{
    start();
    worker.far = 50;
    steps.workChanged();
    runFor(23 * kMicrosecond);
    worker.pending = true;
    steps.workChanged();
    cp::JSONSerialization<0> saved(nullptr);
    steps.serialize("steps", &saved);
    const kq::JSONValue& timer = saved.root().at("steps");
    // The slot of the step with work at 30 us, and that of the far one.
    const std::string near = timer.at("armed_step_0").get<uint64_t>() == 2 ? "0" : "1";
    const std::string far = near == "0" ? "1" : "0";
    ASSERT_EQ(2u, timer.at("armed_step_" + near).get<uint64_t>());
    ASSERT_TRUE(timer.at("armed_" + far).get<bool>());

    const struct
    {
        const char* name;
        std::string record;
        uint64_t value;
        std::string reason;
    } cases[] = {
        {"the next step at the last tick", "due", UINT64_MAX,
         "\"steps.due\" holds 18446744073709551615, which leaves the step after it no moment"},
        {"a step a tick late", "armed_due_" + near, 30 * kMicrosecond + 1,
         "\"steps.armed_due_" + near + "\" holds 30000001, which is not the moment of step 2"},
        {"the far step at the last tick", "armed_due_" + far, UINT64_MAX,
         "\"steps.armed_due_" + far + "\" holds 18446744073709551615, which is not the moment of step 50"},
        {"a step before the next", "armed_step_" + near, 0,
         "\"steps.armed_step_" + near + "\" holds 0, before the next step, 2"},
        {"a step too far for the clock", "armed_step_" + far, UINT64_MAX / 2,
         "\"steps.armed_due_" + far + "\" holds 510000000, which is not the moment of step 9223372036854775807"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kq::JSONValue edited = saved.root();
        edited["steps"][c.record] = kq::JSONValue(c.value);
        cp::JSONSerialization<1> restore(nullptr, edited);
        std::string refusal;
        try {
            steps.serialize("steps", &restore);
        } catch (const kq::JSONValue::SerializationException& error) {
            refusal = error.what();
        }
        EXPECT_EQ(c.reason, refusal);
    }
}

} // namespace
} // namespace kq_test

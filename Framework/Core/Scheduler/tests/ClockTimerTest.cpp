#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/Scheduler/ClockTimer.h"
#include "Framework/Core/Scheduler/MasterClock.h"
#include "Framework/Core/Services/JSONSerialization.h"
#include "Framework/Core/Services/JSONValue.h"

#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace kq_test {
namespace {

// The client of a timer: drives "timer_control" and answers "signal" with
// the next interval, recording when it was called.
template <class Control, class CallbackPort, class Count>
class TimerClient
{
public:
    explicit TimerClient(kq::ComponentBase& timer)
    {
        callback.signal.template bind<&TimerClient::signal>(this);
        control.connectTo(*timer.findPort("timer_control"));
        timer.findPort("timer_callback")->connectTo(callback);
    }

    Count signal()
    {
        signals.push_back(now());
        Count again = next;
        next = 0;
        return again;
    }

    Control control;
    CallbackPort callback;
    std::vector<uint64_t> signals;
    Count next = 0;
};

using Client = TimerClient<kq::TimerControl, kq::TimerCallbackPort, unsigned int>;
using Client64 = TimerClient<kq::TimerControl64, kq::TimerCallback64Port, uint64_t>;

class ClockTimerTest : public ::testing::Test
{
protected:
    // A clock of mul Hz on the timer's "clk_in".
    kq::ClockDivider& clockAt(uint64_t hz)
    {
        divider.reset(new kq::ClockDivider("board:clk", &simulation, hz, 1));
        master.findPort("clk_out")->connectTo(*divider->findPort("clk_in"));
        return *divider;
    }

    void serializeState(kq::ComponentBase& timer, cp::SerializationInterface& serializer)
    {
        kq::KQControlProtocol parent;
        parent.connectTo(*timer.findPort("$control"));
        parent.serializeState("timer", &serializer);
    }

    TestSimulation simulation;
    kq::MasterClock master{"board:master", &simulation};
    std::unique_ptr<kq::ClockDivider> divider;
    kq::ClockTimer timer{"board:timer", &simulation};
    Client client{timer};
};

TEST_F(ClockTimerTest, CountsCyclesOfItsClock)
{
    clockAt(25000000).findPort("clk_out")->connectTo(*timer.findPort("clk_in"));
    client.control.set(25);
    EXPECT_TRUE(client.control.isSet());
    EXPECT_EQ(25u, client.control.remaining());
    client.next = 50;
    runFor(10000000);
    EXPECT_EQ((std::vector<uint64_t>{1000000, 3000000}), client.signals);
    EXPECT_FALSE(client.control.isSet());
    EXPECT_EQ(0u, client.control.remaining());
}

TEST_F(ClockTimerTest, ZeroCyclesSignalAtTheSameTime)
{
    clockAt(1000).findPort("clk_out")->connectTo(*timer.findPort("clk_in"));
    client.control.set(0);
    runFor(10);
    EXPECT_EQ((std::vector<uint64_t>{0}), client.signals);
}

TEST_F(ClockTimerTest, SetBeforeAnyClockWarnsOnceAndStartsWhenTheClockArrives)
{
    testing::internal::CaptureStdout();
    client.control.set(10);
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find("WARNING: board.timer: set() called before setFrequency()"));
    EXPECT_FALSE(client.control.isSet());
    EXPECT_EQ(0u, client.control.remaining());
    runFor(1000);
    clockAt(1000000).findPort("clk_out")->connectTo(*timer.findPort("clk_in"));
    runFor(100000000);
    EXPECT_EQ((std::vector<uint64_t>{1000 + 10000000}), client.signals);
}

TEST_F(ClockTimerTest, FrequencyChangeKeepsTheCyclesStillToGo)
{
    clockAt(1000000).findPort("clk_out")->connectTo(*timer.findPort("clk_in"));
    client.control.set(1000); // 1 ms
    runFor(500000000);
    kq::ClockRateControl rate;
    rate.connectTo(*divider->findPort("rate"));
    rate.set(500000, 1);
    EXPECT_EQ(500u, client.control.remaining());
    runFor(2000000000);
    EXPECT_EQ((std::vector<uint64_t>{1500000000}), client.signals);
}

TEST_F(ClockTimerTest, ClockDroppingToZeroExpiresAtOnceAndStaysIdle)
{
    clockAt(1000000).findPort("clk_out")->connectTo(*timer.findPort("clk_in"));
    client.control.set(1000);
    runFor(1000);
    client.next = 5;
    divider->setRate(0, 1);
    runFor(1000000000);
    EXPECT_EQ((std::vector<uint64_t>{1000}), client.signals);
    EXPECT_FALSE(client.control.isSet());
}

// A board reset resets the master clock and every divider below it.
TEST_F(ClockTimerTest, ResetOfTheClocksAboveKeepsTheExpiry)
{
    clockAt(1000000).findPort("clk_out")->connectTo(*timer.findPort("clk_in"));
    client.control.set(1000); // 1 ms
    runFor(1000);
    kq::ComponentBase* clocks[] = {&master, divider.get()};
    for (kq::ComponentBase* clock : clocks) {
        kq::KQControlProtocol parent;
        parent.connectTo(*clock->findPort("$control"));
        parent.reset(0);
    }
    EXPECT_EQ(1000u, client.control.remaining());
    runFor(2000000000);
    EXPECT_EQ((std::vector<uint64_t>{1000000000}), client.signals);
}

TEST_F(ClockTimerTest, CancelledTimerNeverSignals)
{
    clockAt(1000000).findPort("clk_out")->connectTo(*timer.findPort("clk_in"));
    client.control.set(1000);
    runFor(1000);
    client.control.cancel();
    runFor(1000000000);
    EXPECT_TRUE(client.signals.empty());
}

TEST_F(ClockTimerTest, DestroyedClockLeavesTheTimerIdle)
{
    auto* clock = new kq::MasterClock("board:doomed", &simulation);
    clock->findPort("clk_out")->connectTo(*timer.findPort("clk_in"));
    client.control.set(10);
    delete clock;
    EXPECT_FALSE(client.control.isSet());
    EXPECT_EQ(0u, client.control.remaining());
    runFor(1000000000);
    EXPECT_TRUE(client.signals.empty());
}

// A checkpoint keeps the remaining cycles as text and, beside them, the
// expiry in absolute simulated ticks: a restore in the same run (or in a run
// that starts again from time 0) expires at that very tick, even part-way
// through a cycle. A checkpoint with the text alone starts the count again
// from the restore.
TEST_F(ClockTimerTest, CheckpointKeepsTheRemainingCyclesAndTheExpiry)
{
    clockAt(1000000).findPort("clk_out")->connectTo(*timer.findPort("clk_in"));
    cp::JSONSerialization<0> idle(nullptr);
    serializeState(timer, idle);
    EXPECT_EQ("None", idle.root().at("timer").get<std::string>());

    client.control.set(100);
    runFor(60500000);
    cp::JSONSerialization<0> saved(nullptr);
    serializeState(timer, saved);
    EXPECT_EQ("40", saved.root().at("timer").get<std::string>());

    cp::JSONSerialization<1> restoreIdle(nullptr, idle.root());
    serializeState(timer, restoreIdle);
    EXPECT_FALSE(client.control.isSet());

    cp::JSONSerialization<1> restore(nullptr, saved.root());
    serializeState(timer, restore);
    runFor(100000000);
    EXPECT_EQ((std::vector<uint64_t>{100000000}), client.signals);

    kq::JSONValue older = kq::JSONValue::makeObject();
    older.insert("timer", kq::JSONValue("40"));
    cp::JSONSerialization<1> restoreOlder(nullptr, older);
    serializeState(timer, restoreOlder);
    EXPECT_EQ(40u, client.control.remaining());
    const uint64_t restored = now();
    runFor(100000000);
    EXPECT_EQ((std::vector<uint64_t>{100000000, restored + 40000000}), client.signals);
}

TEST_F(ClockTimerTest, UnconnectedCallbackFiresOnceAndStaysIdle)
{
    kq::ClockTimer lone("board:lone", &simulation);
    clockAt(1000000).findPort("clk_out")->connectTo(*lone.findPort("clk_in"));
    kq::TimerControl control;
    control.connectTo(*lone.findPort("timer_control"));
    control.set(10);
    runFor(100000000);
    EXPECT_FALSE(control.isSet());
}

TEST_F(ClockTimerTest, SixtyFourBitTimerSignalsOnceAfterAllChunks)
{
    kq::ClockTimer64 timer64("board:timer64", &simulation);
    Client64 client64(timer64);
    clockAt(1000000000).findPort("clk_out")->connectTo(*timer64.findPort("clk_in"));
    const uint64_t cycles = 2 * 1073741824ull + 5;
    client64.control.set(cycles);
    EXPECT_EQ(cycles, client64.control.remaining());
    runFor(1073741824000ull + 1000);
    EXPECT_TRUE(client64.signals.empty());
    EXPECT_EQ(1073741824ull + 5 - 1, client64.control.remaining());
    runFor(2 * 1073741824000ull);
    EXPECT_EQ((std::vector<uint64_t>{cycles * 1000}), client64.signals);
}

TEST_F(ClockTimerTest, ClockWithdrawnWhileRunningSignalsAtExpiryAndStopsCounting)
{
    kq::ClockTimer64 timer64("board:timer64", &simulation);
    Client64 client64(timer64);
    kq::Port& clkOut = *clockAt(1000000000).findPort("clk_out");
    clkOut.connectTo(*timer64.findPort("clk_in"));
    client64.control.set(2 * 1073741824ull + 5);
    client64.next = 10;
    // Disconnecting pushes no clock; the first chunk still runs out.
    clkOut.disconnectPorts(*timer64.findPort("clk_in"));
    runFor(4 * 1073741824000ull);
    EXPECT_EQ((std::vector<uint64_t>{1073741824000ull}), client64.signals);
    clkOut.connectTo(*timer64.findPort("clk_in"));
    EXPECT_FALSE(client64.control.isSet());
    EXPECT_EQ(0u, client64.control.remaining());
}

} // namespace
} // namespace kq_test

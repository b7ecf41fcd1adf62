#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/Scheduler/ClockTimer.h"
#include "Framework/Core/Scheduler/MasterClock.h"
#include "Framework/Core/eslapi/SerializationInterface.h"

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

class Serializer : public cp::SerializationInterface
{
public:
    explicit Serializer(bool saving) : saving(saving) {}

    void report(const char*) override {}
    void field(const char* name, std::string& value) override
    {
        if (saving)
            stored = value;
        else
            value = stored;
    }
    void field(const char*, bool&) override {}
    void field(const char*, double&) override {}
    void field(const char*, int64_t&) override {}
    void field(const char*, int32_t&) override {}
    void field(const char*, int16_t&) override {}
    void field(const char*, int8_t&) override {}
    void field(const char*, uint64_t&) override {}
    void field(const char*, uint32_t&) override {}
    void field(const char*, uint16_t&) override {}
    void field(const char*, uint8_t&) override {}
    void start_object(const char*) override {}
    void end_object(const char*) override {}
    void start_array(const char*, uint64_t*) override {}
    void end_array(const char*) override {}
    bool is_saving() override { return saving; }

    bool saving;
    std::string stored;
};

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

TEST_F(ClockTimerTest, CheckpointKeepsTheRemainingCycles)
{
    clockAt(1000000).findPort("clk_out")->connectTo(*timer.findPort("clk_in"));
    Serializer idle(true);
    serializeState(timer, idle);
    EXPECT_EQ("None", idle.stored);

    client.control.set(100);
    runFor(60000000);
    Serializer save(true);
    serializeState(timer, save);
    EXPECT_EQ("40", save.stored);

    Serializer restoreNone(false);
    restoreNone.stored = "None";
    serializeState(timer, restoreNone);
    EXPECT_FALSE(client.control.isSet());

    Serializer restore(false);
    restore.stored = "40";
    serializeState(timer, restore);
    EXPECT_EQ(40u, client.control.remaining());
    uint64_t restored = now();
    runFor(100000000);
    EXPECT_EQ((std::vector<uint64_t>{restored + 40000000}), client.signals);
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

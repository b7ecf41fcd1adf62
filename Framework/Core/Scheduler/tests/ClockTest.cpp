#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/Scheduler/FrequencySources.h"
#include "Framework/Core/Scheduler/MasterClock.h"
#include "Framework/Core/Scheduler/SchedulerComponentFactory.h"

#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kq_test {
namespace {

using kq::ClockDivider;
using kq::ClockSignal;
using kq::MasterClock;

// A component's clock input: keeps the source pushed to it.
class ClockConsumer : public FrequencyObserver
{
public:
    ClockConsumer() { clkIn.setClock.bind<&ClockConsumer::setClock>(this); }
    ~ClockConsumer() override
    {
        if (source)
            source->removeObserver(this);
    }

    const char* getName() const override { return "consumer"; }
    void notifyFrequencyChanged(FrequencySource*) override { ++changes; }
    void notifyFrequencySourceDestroyed(FrequencySource*) override { source = nullptr; }

    void setClock(FrequencySource* newSource)
    {
        if (source)
            source->removeObserver(this);
        source = newSource;
        if (source)
            source->addObserver(this);
    }

    ClockSignal clkIn;
    FrequencySource* source = nullptr;
    int changes = 0;
};

class ClockTest : public ::testing::Test
{
protected:
    void connect(kq::ComponentBase& from, const char* out, kq::ComponentBase& to, const char* in)
    {
        from.findPort(out)->connectTo(*to.findPort(in));
    }

    TestSimulation simulation;
    MasterClock master{"board:master", &simulation};
};

TEST_F(ClockTest, MasterClockIsOneHzAndCountsWholeSeconds)
{
    ClockConsumer consumer;
    master.findPort("clk_out")->connectTo(consumer.clkIn);
    ASSERT_NE(nullptr, consumer.source);
    EXPECT_EQ(1.0, consumer.source->getFrequency());
    EXPECT_STREQ("board.master", consumer.source->getName());
    EXPECT_EQ(1.0, consumer.clkIn.rateInHz());
    EXPECT_EQ(consumer.source, consumer.clkIn.getClock());
    sc_core::sc_start(2.6, sc_core::SC_SEC);
    EXPECT_EQ(3u, consumer.clkIn.currentTicks());
}

TEST_F(ClockTest, ThreadWaitingClockCyclesAdvancesByExactlyThosePeriods)
{
    ClockDivider divider("board:clk25", &simulation, 25000000, 1);
    connect(master, "clk_out", divider, "clk_in");
    ClockConsumer consumer;
    divider.findPort("clk_out")->connectTo(consumer.clkIn);
    ASSERT_NE(nullptr, consumer.source);
    EXPECT_EQ(25000000.0, consumer.source->getFrequency());
    std::vector<uint64_t> waited;
    LambdaRunnable runnable([&] {
        for (uint64_t cycles : {1, 25, 1000}) {
            uint64_t before = now();
            simulation.scheduler->wait(cycles, consumer.source);
            waited.push_back(now() - before);
        }
    });
    std::unique_ptr<SchedulerThread> thread(simulation.scheduler->createThread("t", &runnable));
    thread->start();
    runFor(100000000);
    EXPECT_EQ((std::vector<uint64_t>{40000, 1000000, 40000000}), waited);
}

// A clock read from a scheduler thread that runs ahead of simulated time
// counts up to the thread's own moment; read elsewhere, up to simulated time.
TEST_F(ClockTest, CurrentTicksCountToTheReadingThreadsOwnMoment)
{
    ClockDivider divider("board:clk25", &simulation, 25000000, 1);
    connect(master, "clk_out", divider, "clk_in");
    ClockConsumer consumer;
    divider.findPort("clk_out")->connectTo(consumer.clkIn);
    std::vector<uint64_t> read;
    LambdaRunnable runnable([&] {
        simulation.scheduler->wait(uint64_t(400000));
        read.push_back(consumer.clkIn.currentTicks());
    });
    runnable.answers[TP_LOCAL_TIME] = 80000; // two cycles of 40000 ticks
    std::unique_ptr<SchedulerThread> thread(simulation.scheduler->createThread("cpu", &runnable));
    thread->start();
    runFor(1000000);
    read.push_back(consumer.clkIn.currentTicks());
    EXPECT_EQ((std::vector<uint64_t>{12, 25}), read);
}

TEST_F(ClockTest, DividerOutputIsInputTimesMulOverDiv)
{
    struct Case
    {
        uint64_t mul, div;
        double hz;
    } cases[] = {{25000000, 1, 25000000.0}, {25000, 1, 25000.0}, {1, 3, 1.0 / 3.0}, {0, 0, 0.0}, {5, 0, 0.0}};
    for (const Case& c : cases) {
        ClockDivider divider("board:div", &simulation, c.mul, c.div);
        connect(master, "clk_out", divider, "clk_in");
        ClockSignal probe;
        divider.findPort("clk_out")->connectTo(probe);
        EXPECT_EQ(c.hz, probe.rateInHz()) << c.mul << "/" << c.div;
        EXPECT_EQ(c.hz, probe.getClock()->getFrequency()) << c.mul << "/" << c.div;
    }
}

TEST_F(ClockTest, ZeroDivisorWarnsAccordingToMul)
{
    testing::internal::CaptureStdout();
    ClockDivider both("board:both", &simulation, 0, 0);
    ClockDivider mulOnly("board:mul", &simulation, 5, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("WARNING: board.both: ClockDivider::setRate(mul=0, div=0): mul=0 and div=0 is "
                                          "undefined and is not supported. Generating 0 Hz clock."));
    EXPECT_NE(std::string::npos, out.find("WARNING: board.mul: ClockDivider::setRate(mul=5, div=0): div=0 implies "
                                          "inifinite frequency which is not supported. Generating 0 Hz clock."));
}

TEST_F(ClockTest, DividedClocksFollowAChangeAtTheirRoot)
{
    ClockDivider first("board:first", &simulation, 100, 1);
    ClockDivider second("board:second", &simulation, 1, 4);
    connect(master, "clk_out", first, "clk_in");
    connect(first, "clk_out", second, "clk_in");
    ClockConsumer consumer;
    second.findPort("clk_out")->connectTo(consumer.clkIn);
    EXPECT_EQ(25.0, consumer.source->getFrequency());

    kq::ClockRateControl rate;
    rate.connectTo(*first.findPort("rate"));
    rate.set(200, 1);
    EXPECT_EQ(50.0, consumer.source->getFrequency());
    EXPECT_EQ(1, consumer.changes);
    rate.set64(200, 1); // the ratio in force: nobody hears of it
    EXPECT_EQ(1, consumer.changes);
    rate.set64(300, 1);
    EXPECT_EQ(75.0, consumer.source->getFrequency());
    EXPECT_EQ(2, consumer.changes);
}

TEST_F(ClockTest, SameOutputFromAnotherRatioNotifiesNobody)
{
    ClockDivider divider("board:div", &simulation, 2, 1);
    ClockConsumer consumer;
    divider.findPort("clk_out")->connectTo(consumer.clkIn);
    EXPECT_EQ(0.0, consumer.source->getFrequency()); // no input: 0 Hz
    divider.setRate(3, 1);
    EXPECT_EQ(0, consumer.changes);
}

TEST_F(ClockTest, DestroyingTheMasterLeavesDividersAtZeroAndConsumersWithout)
{
    auto* doomed = new MasterClock("board:doomed", &simulation);
    ClockDivider divider("board:div", &simulation, 10, 1);
    connect(*doomed, "clk_out", divider, "clk_in");
    ClockConsumer direct, divided;
    doomed->findPort("clk_out")->connectTo(direct.clkIn);
    divider.findPort("clk_out")->connectTo(divided.clkIn);
    EXPECT_EQ(10.0, divided.source->getFrequency());
    delete doomed;
    EXPECT_EQ(nullptr, direct.source);
    EXPECT_EQ(0.0, divided.source->getFrequency());
    EXPECT_EQ(1, divided.changes);
}

TEST_F(ClockTest, DividerAskedForItsClockFetchesAnInputNeverPushed)
{
    FixedFrequency upstreamSource(8.0), negative(-2.0);
    ClockSignal upstream; // answers "getClock" but pushes nothing
    struct Answer
    {
        FrequencySource* source;
        FrequencySource* get() { return source; }
    } answer{&upstreamSource};
    upstream.getClock.bind<&Answer::get>(&answer);
    ClockDivider divider("board:div", &simulation, 1, 2);
    upstream.connectTo(*divider.findPort("clk_in"));
    ClockSignal probe;
    divider.findPort("clk_out")->connectTo(probe);
    EXPECT_EQ(4.0, probe.getClock()->getFrequency());

    answer.source = &negative;
    upstreamSource.hz = 0;
    divider.setRate(1, 1); // output 0 Hz: the next ask fetches again
    testing::internal::CaptureStdout();
    EXPECT_EQ(-2.0, probe.getClock()->getFrequency());
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find(
                                     "WARNING: Clock port board.div.clk_in is connected to a clock signal of "
                                     "frequency -2 less than 0Hz"));
}

TEST_F(ClockTest, UnconnectedDividerHasNoClockUpstream)
{
    ClockDivider divider("board:div", &simulation, 1, 1);
    ClockSignal probe;
    divider.findPort("clk_out")->connectTo(probe);
    FrequencySource* clock = probe.getClock();
    ASSERT_NE(nullptr, clock);
    EXPECT_EQ(0.0, clock->getFrequency());
}

TEST_F(ClockTest, ResetPushesTheClockAgain)
{
    ClockConsumer consumer;
    master.findPort("clk_out")->connectTo(consumer.clkIn);
    consumer.setClock(nullptr);
    kq::KQControlProtocol parent;
    parent.connectTo(*master.findPort("$control"));
    parent.reset(0);
    EXPECT_NE(nullptr, consumer.source);
}

TEST_F(ClockTest, FactoriesBuildTheClocks)
{
    kq::ClockDividerFactory* dividers = kq::ClockDividerFactory::create();
    EXPECT_EQ(0, dividers->getParameterGroupCount());
    EXPECT_EQ(nullptr, dividers->findParameterGroup(""));
    kq::Params params;
    params["mul"].assign("0x10");
    std::unique_ptr<kq::ComponentBase> divider(dividers->instantiate("board:div", &simulation, params));
    dividers->release();
    auto* masters = kq::SchedulerComponentFactory0<MasterClock>::create();
    std::unique_ptr<kq::ComponentBase> root(masters->instantiate("board:root", &simulation, kq::Params()));
    masters->release();
    root->findPort("clk_out")->connectTo(*divider->findPort("clk_in"));
    ClockSignal probe;
    divider->findPort("clk_out")->connectTo(probe);
    EXPECT_EQ(16.0, probe.rateInHz());
}

// An observer that leaves its source when told of a change.
class SelfRemovingObserver : public FrequencyObserver
{
public:
    explicit SelfRemovingObserver(FrequencySource& source) : source(source) {}
    const char* getName() const override { return "observer"; }
    void notifyFrequencyChanged(FrequencySource*) override
    {
        ++changes;
        source.removeObserver(this);
    }
    void notifyFrequencySourceDestroyed(FrequencySource* destroyed) override
    {
        destroyed->addObserver(this); // ignored while the source is going
        ++destroyedCalls;
    }

    FrequencySource& source;
    int changes = 0;
    int destroyedCalls = 0;
};

TEST(FrequencySourceTest, ObserversMayRemoveThemselvesDuringANotification)
{
    kq::FrequencyConstant1Hz source("one");
    SelfRemovingObserver a(source), b(source), c(source);
    source.addObserver(&a);
    source.addObserver(&b);
    source.addObserver(&c);
    source.addObserver(nullptr);
    source.notifyObservers();
    EXPECT_EQ(1, a.changes);
    EXPECT_EQ(1, b.changes);
    EXPECT_EQ(1, c.changes);
    source.notifyObservers();
    EXPECT_EQ(1, a.changes);
}

TEST(FrequencySourceTest, DestroyedSourceTellsEveryObserverOnceAndTakesNoNewOnes)
{
    auto* source = new kq::FrequencyConstant1Hz("one");
    SelfRemovingObserver a(*source), b(*source);
    source->addObserver(&a);
    source->addObserver(&b);
    delete source;
    EXPECT_EQ(1, a.destroyedCalls);
    EXPECT_EQ(1, b.destroyedCalls);
}

TEST(FrequencySourceTest, GlobalFrequencySourceKeepsNoObservers)
{
    SchedulerInterfaceForComponents::GlobalFrequencySource global(1e12);
    kq::FrequencyConstant1Hz other("x");
    SelfRemovingObserver observer(other);
    global.addObserver(&observer);
    global.notifyObservers();
    EXPECT_EQ(0, observer.changes);
    EXPECT_STREQ("kq.GlobalFrequencySource", global.getName());
    EXPECT_EQ(1e12, global.getFrequency());
}

TEST(FrequencySourceTest, MultiplierTreatsNaNAsAChange)
{
    FixedFrequency input(std::nan(""));
    kq::FrequencyMultiplier multiplier("m", 2.0);
    SelfRemovingObserver observer(multiplier);
    multiplier.addObserver(&observer);
    multiplier.observe(&input);
    EXPECT_EQ(1, observer.changes);
    EXPECT_TRUE(std::isnan(multiplier.getFrequency()));
}

} // namespace
} // namespace kq_test

#include "Framework/Core/Scheduler/scx_scheduler_mapping.h"
#include "Framework/Core/Scheduler/SchedulerEngineAccess.h"
#include "Framework/Core/Scheduler/SimLimit.h"

#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "Framework/Core/eslapi/TemporalDecouplingInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kq_test {
namespace {

class SchedulerMappingTest : public ::testing::Test
{
protected:
    RecordingReportHandler reports;
    PausingController controller;
    std::unique_ptr<scx::scheduler_mapping> scheduler{new scx::scheduler_mapping(&controller)};
    std::vector<uint64_t> fired;
    LambdaTimerCallback recorder{[this] {
        fired.push_back(now());
        return uint64_t(0);
    }};

    // A timer whose expiries are recorded in fired; it does not restart.
    Timer* recordingTimer() { return scheduler->createTimer("t", &recorder); }

    SchedulerThread* startThread(LambdaRunnable& runnable, const char* name = "thread")
    {
        threads.emplace_back(scheduler->createThread(name, &runnable));
        threads.back()->start();
        return threads.back().get();
    }

    // Destroyed before the scheduler.
    std::vector<std::unique_ptr<SchedulerThread>> threads;
};

TEST_F(SchedulerMappingTest, AnswersItsInterfaceAndTheRegistryInterface)
{
    eslapi::if_rev_t revision = 99;
    EXPECT_EQ(scheduler.get(), scheduler->ObtainInterface("kq.SchedulerInterfaceForComponents", 1, &revision));
    EXPECT_EQ(1u, revision);
    EXPECT_NE(nullptr, scheduler->ObtainInterface("eslapi.CAInterface", 0, nullptr));
    EXPECT_EQ(nullptr, scheduler->ObtainInterface("kq.SchedulerInterfaceForComponents", 2, nullptr));
    EXPECT_EQ(nullptr, scheduler->ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr));
}

TEST_F(SchedulerMappingTest, NullCallbackOrRunnableCreatesNothing)
{
    EXPECT_EQ(nullptr, scheduler->createTimer("t", nullptr));
    EXPECT_EQ(nullptr, scheduler->createThread("t", nullptr));
}

TEST_F(SchedulerMappingTest, ThreadWaitsAdvanceTimeByExactlyTheTicks)
{
    // At the default resolution of 1 ps.
    FixedFrequency mhz100(100e6), ghz3(3e9), thz1_6(1.6e12), stopped(0);
    struct Case
    {
        uint64_t sourceTicks;
        FrequencySource* source;
        uint64_t ticks;
    } cases[] = {{3, &mhz100, 30000}, {1, &ghz3, 333}, {1, &thz1_6, 1}, {5, &stopped, 0}, {5, nullptr, 0}};
    std::vector<uint64_t> waited;
    LambdaRunnable runnable([&] {
        uint64_t before = now();
        scheduler->wait(uint64_t(7));
        waited.push_back(now() - before);
        for (const Case& c : cases) {
            before = now();
            scheduler->wait(c.sourceTicks, c.source);
            waited.push_back(now() - before);
        }
    });
    startThread(runnable);
    runFor(1000000);
    ASSERT_EQ(6u, waited.size());
    EXPECT_EQ(7u, waited[0]);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(cases[i].ticks, waited[i + 1]) << "case " << i;
}

TEST_F(SchedulerMappingTest, CurrentThreadIsKnownOnlyInsideItsBody)
{
    SchedulerThread* seenInside = nullptr;
    SchedulerThread* seenInTimer = reinterpret_cast<SchedulerThread*>(1);
    LambdaRunnable runnable([&] { seenInside = scheduler->getCurrentThread(); });
    SchedulerThread* thread = startThread(runnable);
    LambdaTimerCallback callback([&] {
        seenInTimer = scheduler->getCurrentThread();
        return uint64_t(0);
    });
    std::unique_ptr<Timer> timer(scheduler->createTimer("t", &callback));
    timer->set(5);
    runFor(10);
    EXPECT_EQ(thread, seenInside);
    EXPECT_EQ(nullptr, seenInTimer);
    EXPECT_EQ(nullptr, scheduler->getCurrentThread());
    EXPECT_EQ(&runnable, thread->getRunnable());
}

TEST_F(SchedulerMappingTest, ThreadRunsOnceWhateverTheStartsAndEnds)
{
    int runs = 0;
    LambdaRunnable runnable([&] { ++runs; });
    SchedulerThread* thread = startThread(runnable);
    thread->start();
    runFor(10);
    thread->start();
    runFor(10);
    EXPECT_EQ(1, runs);
}

TEST_F(SchedulerMappingTest, ThreadDestroyedBeforeTheSimulationNeverRunsItsRunnable)
{
    int runs = 0;
    LambdaRunnable runnable([&] { ++runs; });
    startThread(runnable);
    threads.clear();
    runFor(10);
    EXPECT_EQ(0, runs);
}

TEST_F(SchedulerMappingTest, ThreadDestroyedWhileWaitingNeverContinues)
{
    bool continued = false;
    LambdaRunnable runnable([&] {
        scheduler->wait(uint64_t(100));
        continued = true;
    });
    startThread(runnable);
    runFor(50);
    threads.clear();
    runFor(100);
    EXPECT_FALSE(continued);
}

// The engine, told of the threads that failed.
class FailureRecordingEngine : public scx::SchedulerEngineAccess
{
public:
    FailureRecordingEngine() { scx::setSchedulerEngineAccess(this); }
    ~FailureRecordingEngine() { scx::setSchedulerEngineAccess(nullptr); }

    SchedulerInterfaceForComponents* getScheduler() override { return nullptr; }
    scx::scx_simcontrol_if* getSimController() override { return nullptr; }
    void threadFailed(const char* threadName, const char* cause) override
    {
        failures.push_back(std::string(threadName) + ": " + cause);
    }

    std::vector<std::string> failures;
};

TEST_F(SchedulerMappingTest, ExceptionEndsTheThreadWithAWarningAndTellsTheEngine)
{
    FailureRecordingEngine engine;
    LambdaRunnable runnable([] { throw std::runtime_error("boom"); });
    LambdaRunnable other([] { throw 7; });
    startThread(runnable, "thrower");
    startThread(other, "other");
    runFor(10);
    EXPECT_TRUE(reports.has("warning", "thrower", "Uncaught exception, thread terminated"));
    EXPECT_EQ(engine.failures, (std::vector<std::string>{"thrower: boom", "other: "}));
}

TEST_F(SchedulerMappingTest, TimerFiresAfterItsTicksAndRestartsWithTheCallbackResult)
{
    std::vector<uint64_t> fired;
    LambdaTimerCallback callback([&] {
        fired.push_back(now());
        return fired.size() < 3 ? uint64_t(50) : uint64_t(0);
    });
    std::unique_ptr<Timer> timer(scheduler->createTimer("t", &callback));
    EXPECT_FALSE(timer->isSet());
    EXPECT_EQ(0u, timer->remaining());
    EXPECT_TRUE(timer->set(100));
    EXPECT_TRUE(timer->isSet());
    runFor(30);
    EXPECT_EQ(70u, timer->remaining());
    runFor(1000);
    EXPECT_EQ((std::vector<uint64_t>{100, 150, 200}), fired);
    EXPECT_FALSE(timer->isSet());
}

TEST_F(SchedulerMappingTest, CancelledTimerNeverFires)
{
    int fired = 0;
    LambdaTimerCallback callback([&] {
        ++fired;
        return uint64_t(0);
    });
    std::unique_ptr<Timer> timer(scheduler->createTimer("t", &callback));
    timer->set(100);
    runFor(50);
    timer->cancel();
    EXPECT_FALSE(timer->isSet());
    EXPECT_EQ(0u, timer->remaining());
    runFor(1000);
    EXPECT_EQ(0, fired);
}

TEST_F(SchedulerMappingTest, SettingAgainMovesTheExpiry)
{
    std::unique_ptr<Timer> timer(recordingTimer());
    timer->set(0);
    timer->set(100);
    runFor(40);
    timer->set(20);
    runFor(1000);
    EXPECT_EQ((std::vector<uint64_t>{60}), fired);
}

TEST_F(SchedulerMappingTest, ZeroTickTimerFiresAtTheSameTime)
{
    std::unique_ptr<Timer> timer(recordingTimer());
    LambdaRunnable runnable([&] {
        scheduler->wait(uint64_t(25));
        timer->set(0);
    });
    startThread(runnable);
    runFor(100);
    EXPECT_EQ((std::vector<uint64_t>{25}), fired);
}

TEST_F(SchedulerMappingTest, SetInsideTheCallbackStaysUnlessTheResultReplacesIt)
{
    struct Case
    {
        uint64_t result;
        uint64_t expectedSecond;
    } cases[] = {{0, 110}, {50, 150}};
    for (const Case& c : cases) {
        std::vector<uint64_t> fired;
        Timer* self = nullptr;
        LambdaTimerCallback callback([&] {
            fired.push_back(now());
            if (fired.size() > 1)
                return uint64_t(0);
            self->set(10);
            return c.result;
        });
        std::unique_ptr<Timer> timer(scheduler->createTimer("t", &callback));
        self = timer.get();
        uint64_t start = now();
        timer->set(100);
        runFor(1000);
        ASSERT_EQ(2u, fired.size());
        EXPECT_EQ(c.expectedSecond, fired[1] - start) << "result " << c.result;
    }
}

TEST_F(SchedulerMappingTest, TimerMayBeDestroyedByItsOwnCallback)
{
    int fired = 0;
    Timer* timer = nullptr;
    LambdaTimerCallback callback([&] {
        ++fired;
        delete timer;
        return uint64_t(10);
    });
    timer = scheduler->createTimer("t", &callback);
    timer->set(10);
    runFor(100);
    EXPECT_EQ(1, fired);
}

TEST_F(SchedulerMappingTest, ThrowingTimerCallbackEndsTheTimerWithAWarning)
{
    int fired = 0;
    LambdaTimerCallback callback([&]() -> uint64_t {
        ++fired;
        throw std::runtime_error("boom");
    });
    std::unique_ptr<Timer> timer(scheduler->createTimer("thrower", &callback));
    timer->set(10);
    runFor(100);
    timer->set(10);
    runFor(100);
    EXPECT_EQ(1, fired);
    EXPECT_TRUE(reports.has("warning", "thrower", "Uncaught exception, method terminated"));
}

// A timer refuses a clock; a thread takes it, with the warning while
// temporal decoupling is on.
TEST_F(SchedulerMappingTest, SetFrequencyIsDeprecated)
{
    // The source outlives the thread that observes it.
    FixedFrequency hz(1);
    std::unique_ptr<Timer> timer(scheduler->createTimer(nullptr, &recorder));
    LambdaRunnable runnable([] {});
    std::unique_ptr<SchedulerThread> thread(scheduler->createThread(nullptr, &runnable));
    timer->setFrequency(&hz);
    thread->setFrequency(&hz);
    EXPECT_TRUE(reports.has("warning", "/ZORV/Brisko/deprecated",
                            "(anonymous timer): kq::Timer::setFrequency() is not supported"));
    EXPECT_TRUE(reports.has("warning", "/ZORV/Brisko/deprecated",
                            "(anonymous thread): kq::SchedulerThread::setFrequency() is not supported"));
}

TEST_F(SchedulerMappingTest, ThreadSignalWakesOnlyThreadsAlreadyWaiting)
{
    std::unique_ptr<ThreadSignal> signal(scheduler->createThreadSignal("s"));
    signal->notify(); // during elaboration: nobody to wake, nothing remembered
    std::vector<uint64_t> woken;
    LambdaRunnable first([&] {
        scheduler->wait(signal.get());
        woken.push_back(now());
    });
    LambdaRunnable late([&] {
        scheduler->wait(uint64_t(50));
        scheduler->wait(signal.get());
        woken.push_back(now());
    });
    startThread(first, "first");
    startThread(late, "late");
    LambdaTimerCallback notifier([&] {
        signal->notify();
        return now() < 100 ? uint64_t(70) : uint64_t(0);
    });
    std::unique_ptr<Timer> timer(scheduler->createTimer("notifier", &notifier));
    timer->set(30);
    scheduler->wait(static_cast<ThreadSignal*>(nullptr)); // returns at once
    runFor(1000);
    EXPECT_EQ((std::vector<uint64_t>{30, 100}), woken);
}

TEST_F(SchedulerMappingTest, QuantumIsTheTlmGlobalQuantum)
{
    scheduler->setGlobalQuantum(uint64_t(100000000));
    EXPECT_EQ(100000000u, scheduler->getGlobalQuantum(nullptr));
    EXPECT_DOUBLE_EQ(1e-4, scheduler->getGlobalQuantum());
    scheduler->setMinSyncLatency(uint64_t(250));
    uint64_t latency = 0, next = 0;
    scheduler->getSyncInfo(&latency, &next);
    EXPECT_EQ(250u, latency);
    EXPECT_DOUBLE_EQ(250e-12, scheduler->getMinSyncLatency());
    EXPECT_DOUBLE_EQ(1e-12, scheduler->getSimulatedTimeResolution());
}

TEST_F(SchedulerMappingTest, NextSyncPointCutsTheQuantumOnlyWhenWorthIt)
{
    scheduler->setGlobalQuantum(uint64_t(10000));
    scheduler->setMinSyncLatency(uint64_t(100));
    LambdaTimerCallback idle([] { return uint64_t(0); });
    std::unique_ptr<Timer> event(scheduler->createTimer("event", &idle));
    struct Case
    {
        uint64_t eventIn; // ~0: no event pending; 0: an activity at the current time
        uint64_t expected;
    } cases[] = {{3000, 3000}, {7450, 7500}, {50, 7500}, {~0ull, 7500}, {0, 7500}};
    std::vector<uint64_t> results;
    LambdaRunnable runnable([&] {
        scheduler->wait(uint64_t(2500));
        for (const Case& c : cases) {
            if (c.eventIn != ~0ull)
                event->set(c.eventIn);
            results.push_back(scheduler->getNextSyncPoint(nullptr));
            event->cancel();
        }
        scheduler->setGlobalQuantum(uint64_t(2650)); // local quantum 150: 75 < latency
        event->set(10);
        results.push_back(scheduler->getNextSyncPoint(nullptr));
        event->cancel();
        scheduler->setGlobalQuantum(uint64_t(0));
        results.push_back(scheduler->getNextSyncPoint(nullptr));
    });
    startThread(runnable);
    runFor(5000);
    ASSERT_EQ(7u, results.size());
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(cases[i].expected, results[i]) << "case " << i;
    EXPECT_EQ(150u, results[5]);
    EXPECT_EQ(0u, results[6]);
}

// What is due at the current time (a delta notification, or a callback that
// another host thread queued at a moment of host time) does not move the
// next synchronisation point: only the next timed event does.
TEST_F(SchedulerMappingTest, ActivityAtTheCurrentTimeLeavesTheNextSyncPointAtTheNextTimedEvent)
{
    scheduler->setGlobalQuantum(uint64_t(10000));
    scheduler->setMinSyncLatency(uint64_t(100));
    LambdaTimerCallback idle([] { return uint64_t(0); });
    std::unique_ptr<Timer> event(scheduler->createTimer("event", &idle));
    std::unique_ptr<Timer> delta(scheduler->createTimer("delta", &idle));
    LambdaSchedulerCallback callback([] {});
    std::vector<uint64_t> results;
    LambdaRunnable runnable([&] {
        scheduler->wait(uint64_t(2500));
        event->set(3000);
        results.push_back(scheduler->getNextSyncPoint(nullptr));
        delta->set(0);
        results.push_back(scheduler->getNextSyncPoint(nullptr));
        std::thread gui([&] { scheduler->addCallback(&callback); });
        gui.join();
        results.push_back(scheduler->getNextSyncPoint(nullptr));
    });
    startThread(runnable);
    runFor(5000);
    EXPECT_EQ((std::vector<uint64_t>{3000, 3000, 3000}), results);
}

// A thread that runs in quanta up to each next synchronisation point, as the
// processor does, ends them at the same moments while another OS thread
// keeps a callback queued all the time (a GUI tick that comes at any moment
// of host time): its first 300,000 ticks go without the callbacks, the next
// 300,000 (the same pattern of timer expiries and quantum boundaries) with.
TEST_F(SchedulerMappingTest, QuantaEndWhereTheyWouldWhileHostThreadsQueueCallbacks)
{
    constexpr uint64_t kPhase = 300000;
    scheduler->setGlobalQuantum(uint64_t(1000));
    scheduler->setMinSyncLatency(uint64_t(100));
    LambdaTimerCallback every300([] { return uint64_t(300); });
    std::unique_ptr<Timer> timer(scheduler->createTimer("every 300", &every300));
    timer->set(300);
    std::atomic<bool> flooding{false}, done{false}, queued{false};
    LambdaSchedulerCallback tick([&] { queued = false; });
    std::thread gui([&] {
        while (!done) {
            if (flooding && !queued.exchange(true))
                scheduler->addCallback(&tick);
            std::this_thread::yield();
        }
    });
    std::vector<uint64_t> quiet, flooded;
    LambdaRunnable core([&] {
        while (now() < 2 * kPhase) {
            const bool second = now() >= kPhase;
            flooding = second;
            // Waking takes host time; a callback comes meanwhile.
            for (auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
                 std::chrono::steady_clock::now() < until;) {
            }
            const uint64_t quantum = scheduler->getNextSyncPoint(nullptr);
            (second ? flooded : quiet).push_back(now() % kPhase + quantum);
            scheduler->wait(quantum);
        }
    });
    startThread(core);
    runFor(2 * kPhase + 1000);
    done = true;
    gui.join();
    ASSERT_GT(quiet.size(), 1000u);
    EXPECT_EQ(quiet, flooded);
}

// The end of an unseen wait (the simulated-time limit's) is no
// synchronisation point: the next one is the next other timed event, before
// or after it (or the quantum's end), and the wait still ends at its moment.
TEST_F(SchedulerMappingTest, TheEndOfAnUnseenWaitIsNoSynchronisationPoint)
{
    scheduler->setGlobalQuantum(uint64_t(10000));
    scheduler->setMinSyncLatency(uint64_t(100));
    std::unique_ptr<Timer> event(recordingTimer());
    std::vector<uint64_t> results;
    uint64_t limitEnded = 0;
    LambdaRunnable limit([&] {
        scheduler->waitUnseen(3000);
        limitEnded = now();
    });
    LambdaRunnable runnable([&] {
        scheduler->wait(uint64_t(1000));
        results.push_back(scheduler->getNextSyncPoint(nullptr));
        event->set(4000);
        results.push_back(scheduler->getNextSyncPoint(nullptr));
        event->set(1500);
        results.push_back(scheduler->getNextSyncPoint(nullptr));
    });
    startThread(limit, "limit");
    startThread(runnable);
    runFor(6000);
    EXPECT_EQ((std::vector<uint64_t>{9000, 4000, 1500}), results);
    EXPECT_EQ(3000u, limitEnded);
    EXPECT_EQ((std::vector<uint64_t>{2500}), fired);
}

TEST_F(SchedulerMappingTest, QuantumHintChangesNothing)
{
    scheduler->setGlobalQuantum(uint64_t(1000));
    scheduler->setQuantumHint(uint64_t(10));
    EXPECT_EQ(1000u, scheduler->getGlobalQuantum(nullptr));
    EXPECT_EQ(1000u, scheduler->getNextSyncPoint(nullptr));
}

TEST_F(SchedulerMappingTest, StopFromAnotherHostThreadStopsAtTheNextSynchronisationPoint)
{
    LambdaRunnable runnable([&] {
        for (;;) {
            scheduler->wait(uint64_t(1000));
            if (now() == 3000) {
                // Ten requests from a debugger's thread make one stop.
                std::thread debugger([&] {
                    for (int i = 0; i < 10; ++i)
                        scheduler->stopRequest();
                });
                debugger.join();
            }
        }
    });
    startThread(runnable);
    runFor(1000000);
    EXPECT_EQ(3000u, now());
    ASSERT_EQ(1u, controller.acknowledgements.size());
    EXPECT_EQ(3000u, controller.acknowledgements[0].time);
    EXPECT_EQ("scx::clear_stop_request_proxy_class", controller.acknowledgements[0].runnable);
    // Acknowledged and cleared: running on is not stopped again.
    runFor(5000);
    EXPECT_EQ(8000u, now());
    EXPECT_EQ(1u, controller.acknowledgements.size());
}

TEST_F(SchedulerMappingTest, StopBeforeTheSimulationIsAcknowledgedAtItsStart)
{
    scheduler->stopRequest();
    runFor(1000);
    ASSERT_EQ(1u, controller.acknowledgements.size());
    EXPECT_EQ(0u, controller.acknowledgements[0].time);
}

TEST_F(SchedulerMappingTest, StopRequestedWhileStoppedIsAcknowledgedAgainAfterResuming)
{
    scheduler->stopRequest();
    runFor(1000);
    ASSERT_EQ(1u, controller.acknowledgements.size());
    std::thread debugger([&] { scheduler->stopRequest(); });
    debugger.join();
    runFor(1000);
    EXPECT_EQ(2u, controller.acknowledgements.size());
    runFor(1000);
    EXPECT_EQ(2u, controller.acknowledgements.size());
}

TEST_F(SchedulerMappingTest, StopInsideTheRunningThreadGoesToItsRunnable)
{
    LambdaRunnable runnable([&] {
        scheduler->wait(uint64_t(100));
        scheduler->stopRequest();
        for (;;) {
            scheduler->wait(uint64_t(40));
            if (runnable.stopRequested)
                scheduler->stopAcknowledge(&runnable);
        }
    }, "cpu");
    runnable.acceptsStop = true;
    startThread(runnable, "cpu");
    runFor(1000);
    ASSERT_EQ(1u, controller.acknowledgements.size());
    EXPECT_EQ(140u, controller.acknowledgements[0].time);
    EXPECT_EQ("cpu", controller.acknowledgements[0].runnable);
    EXPECT_FALSE(runnable.stopRequested);
}

TEST_F(SchedulerMappingTest, StopDeclinedOrOutsideThreadsIsAcknowledgedByTheScheduler)
{
    LambdaRunnable declining([&] {
        scheduler->wait(uint64_t(100));
        scheduler->stopRequest();
        scheduler->wait(uint64_t(1000));
    });
    startThread(declining);
    LambdaTimerCallback callback([&] {
        scheduler->stopRequest();
        return uint64_t(0);
    });
    std::unique_ptr<Timer> timer(scheduler->createTimer("t", &callback));
    timer->set(300);
    runFor(10000);
    runFor(10000);
    ASSERT_EQ(2u, controller.acknowledgements.size());
    EXPECT_EQ(100u, controller.acknowledgements[0].time);
    EXPECT_EQ(300u, controller.acknowledgements[1].time);
    EXPECT_EQ("scx::clear_stop_request_proxy_class", controller.acknowledgements[1].runnable);
}

TEST_F(SchedulerMappingTest, CallbacksFromHostThreadsRunInOrderOnTheSimulationThread)
{
    std::vector<int> calls;
    std::thread::id simulation = std::this_thread::get_id();
    bool onSimulationThread = true;
    LambdaSchedulerCallback one([&] {
        calls.push_back(1);
        onSimulationThread &= std::this_thread::get_id() == simulation;
    });
    LambdaSchedulerCallback two([&] { calls.push_back(2); });
    std::thread host([&] {
        scheduler->addCallback(&one);
        scheduler->addCallback(&two);
        scheduler->addCallback(&one);
    });
    host.join();
    runFor(10);
    EXPECT_EQ((std::vector<int>{1, 2, 1}), calls);
    EXPECT_TRUE(onSimulationThread);
}

TEST_F(SchedulerMappingTest, RemovedCallbackRunsNoMore)
{
    int calls = 0;
    LambdaSchedulerCallback callback([&] { ++calls; });
    scheduler->addCallback(&callback);
    scheduler->addCallback(&callback);
    scheduler->removeCallback(&callback);
    runFor(10);
    EXPECT_EQ(0, calls);
}

TEST_F(SchedulerMappingTest, CallbackQueuedByACallbackRunsInTheSamePass)
{
    std::vector<uint64_t> times;
    LambdaSchedulerCallback second([&] { times.push_back(now()); });
    LambdaSchedulerCallback first([&] {
        times.push_back(now());
        EXPECT_EQ(nullptr, scheduler->getCurrentThread());
        scheduler->addCallback(&second);
    });
    LambdaRunnable runnable([&] {
        scheduler->wait(uint64_t(20));
        scheduler->addCallback(&first);
    });
    startThread(runnable);
    runFor(100);
    EXPECT_EQ((std::vector<uint64_t>{20, 20}), times);
}

TEST_F(SchedulerMappingTest, StopGoesBeforeQueuedCallbacks)
{
    std::vector<std::string> order;
    LambdaSchedulerCallback callback([&] { order.push_back("callback"); });
    scheduler->addCallback(&callback);
    scheduler->stopRequest();
    runFor(100);
    order.push_back("stopped");
    runFor(100);
    EXPECT_EQ((std::vector<std::string>{"stopped", "callback"}), order);
}

TEST_F(SchedulerMappingTest, SimulatedTimeLimitDeclinesStopRequests)
{
    scx::SimLimit limit(1.0, scheduler.get(), &controller);
    EXPECT_FALSE(limit.stopRequest());
    EXPECT_FALSE(limit.setThreadProperty(TP_DEFAULT_QUANTUM_SIZE, 1));
    EXPECT_STREQ("scx::SimLimit", limit.getName());
}

// A restore inside the run, made while the simulation stands stopped: the
// board's time becomes the restored moment, no timer fires from before it,
// and every started thread begins its body again when the run goes on, the
// thread that acknowledged the stop among them; the quantum's boundaries lie
// where they lie in the board's time.
TEST_F(SchedulerMappingTest, RestoreWhileStoppedMovesTheBoardsTimeAndBeginsEveryThreadAgain)
{
    scheduler->setGlobalQuantum(uint64_t(1000));
    scheduler->setMinSyncLatency(uint64_t(100));
    kq::v1_scheduler::SchedulerRestoreInterface* restore = static_cast<kq::v1_scheduler::SchedulerRestoreInterface*>(
        scheduler->ObtainInterface(kq::v1_scheduler::SchedulerRestoreInterface::IFNAME(), 0, nullptr));
    ASSERT_NE(nullptr, restore);
    std::unique_ptr<Timer> timer(recordingTimer());
    std::vector<std::pair<std::string, uint64_t>> seen;
    auto board = [&] { return scheduler->getCurrentSimulatedTime(nullptr); };
    LambdaRunnable worker([&] {
        seen.push_back({"worker begins", board()});
        for (;;) {
            scheduler->wait(uint64_t(700));
            seen.push_back({"worker", board()});
        }
    });
    LambdaRunnable cpu([&] {
        seen.push_back({"cpu begins", board()});
        seen.push_back({"quantum", scheduler->getNextSyncPoint(nullptr)});
        scheduler->wait(uint64_t(1500));
        scheduler->stopRequest();
        if (cpu.stopRequested)
            scheduler->stopAcknowledge(&cpu);
        seen.push_back({"cpu goes on", board()});
        scheduler->wait(uint64_t(100000));
    }, "cpu");
    cpu.acceptsStop = true;
    startThread(worker, "worker");
    startThread(cpu, "cpu");
    timer->set(1800);
    runFor(1000000);
    ASSERT_EQ(1u, controller.acknowledgements.size());
    EXPECT_EQ(1500u, now());

    restore->restoreTime(250);
    EXPECT_EQ(250u, board());
    EXPECT_EQ(1500u, now());
    seen.clear();
    runFor(2000);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ((std::vector<std::pair<std::string, uint64_t>>{
                  {"worker begins", 250}, {"cpu begins", 250}, {"quantum", 750}, {"worker", 950}, {"worker", 1650}}),
              seen);
}

// A thread that restores from its own body begins again at once; the other
// threads begin again before it.
TEST_F(SchedulerMappingTest, RestoreFromAThreadsBodyBeginsItAgainAtOnce)
{
    auto* restore = static_cast<kq::v1_scheduler::SchedulerRestoreInterface*>(
        scheduler->ObtainInterface(kq::v1_scheduler::SchedulerRestoreInterface::IFNAME(), 0, nullptr));
    std::vector<std::pair<std::string, uint64_t>> seen;
    auto board = [&] { return scheduler->getCurrentSimulatedTime(nullptr); };
    int begun = 0;
    LambdaRunnable other([&] {
        seen.push_back({"other begins", board()});
        scheduler->wait(uint64_t(1000000));
    });
    LambdaRunnable self([&] {
        seen.push_back({"self begins", board()});
        if (++begun == 1) {
            scheduler->wait(uint64_t(400));
            restore->restoreTime(100);
            restore->restartThreads();
            seen.push_back({"not reached", board()});
        }
        scheduler->wait(uint64_t(50));
        seen.push_back({"self goes on", board()});
    });
    startThread(other, "other");
    startThread(self, "self");
    runFor(10000);
    EXPECT_EQ((std::vector<std::pair<std::string, uint64_t>>{{"other begins", 0},
                                                              {"self begins", 0},
                                                              {"other begins", 100},
                                                              {"self begins", 100},
                                                              {"self goes on", 150}}),
              seen);
}

// The simulated-time limit ends at its moment of the board's time, however
// far a restore moved the board from the kernel.
TEST_F(SchedulerMappingTest, SimulatedTimeLimitEndsAtItsMomentAfterARestore)
{
    auto* restore = static_cast<kq::v1_scheduler::SchedulerRestoreInterface*>(
        scheduler->ObtainInterface(kq::v1_scheduler::SchedulerRestoreInterface::IFNAME(), 0, nullptr));
    scx::SimLimit limit(1e-8, scheduler.get(), &controller);
    LambdaRunnable ticking([&] {
        for (;;)
            scheduler->wait(uint64_t(1000));
    });
    startThread(ticking);
    runFor(6000);
    scheduler->stopRequest();
    runFor(1);
    ASSERT_EQ(1u, controller.acknowledgements.size());
    restore->restoreTime(2000);
    runFor(1000000);
    ASSERT_EQ(1u, controller.shutdownTimes.size());
    EXPECT_EQ(14000u, controller.shutdownTimes[0]);
    EXPECT_EQ(10000u, scheduler->getCurrentSimulatedTime(nullptr));
}

class TraceFlagsTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(TraceFlagsTest, FlagsSelectTheReportsOfTheirKind)
{
    setenv("SCX_EVS_VERBOSE", GetParam(), 1);
    RecordingReportHandler reports;
    PausingController controller;
    scx::scheduler_mapping scheduler(&controller);
    LambdaTimerCallback callback([] { return uint64_t(0); });
    std::unique_ptr<Timer> timer(scheduler.createTimer("t", &callback));
    LambdaRunnable runnable([] {});
    std::unique_ptr<SchedulerThread> thread(scheduler.createThread("th", &runnable));
    thread->start();
    bool all = std::string(GetParam()) == "0x1";
    EXPECT_EQ(all, reports.countOfType("scx::scheduler_mapping_Timer") > 0);
    EXPECT_LT(0u, reports.countOfType("scx::scheduler_mapping_Thread"));
    EXPECT_TRUE(reports.has("info", "scx::scheduler_mapping",
                            all ? "scheduler_mapping(): enabled verbose messages (flags 0x0001)"
                                : "scheduler_mapping(): enabled verbose messages (flags 0x0020)"));
}

INSTANTIATE_TEST_SUITE_P(Flags, TraceFlagsTest, ::testing::Values("0x20", "0x1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("Flags") + (info.param + 2);
                         });

// The method of a timer whose callback threw is suspended: setting the timer
// again wakes no process, traced or not.
TEST(SchedulerMappingTrace, AMethodEndedByAnExceptionNeverRunsAgain)
{
    setenv("SCX_EVS_VERBOSE", "0x20", 1);
    RecordingReportHandler reports;
    PausingController controller;
    scx::scheduler_mapping scheduler(&controller);
    unsetenv("SCX_EVS_VERBOSE");
    LambdaTimerCallback callback([]() -> uint64_t { throw std::runtime_error("boom"); });
    std::unique_ptr<Timer> timer(scheduler.createTimer("thrower", &callback));
    timer->set(10);
    runFor(100);
    timer->set(10);
    runFor(100);
    size_t entries = 0;
    for (const auto& report : reports.reports)
        entries += report.text == "method_proc() name=thrower: enter";
    EXPECT_EQ(1u, entries);
}

TEST(SchedulerMappingTrace, TheSyncPointTraceNamesTheLocalQuantum)
{
    setenv("SCX_EVS_VERBOSE", "0x2", 1);
    RecordingReportHandler reports;
    PausingController controller;
    scx::scheduler_mapping scheduler(&controller);
    scheduler.setGlobalQuantum(uint64_t(2500));
    scheduler.getNextSyncPoint(nullptr);
    unsetenv("SCX_EVS_VERBOSE");
    EXPECT_TRUE(reports.has("info", "scx::scheduler_mapping",
                            "getNextSyncPoint(): tlm::tlm_global_quantum::instance().compute_local_quantum()=2500"));
}

TEST(SchedulerMappingProcess, ASecondSchedulerInOneProcessMakesTheKernelWarnOfNothing)
{
    RecordingReportHandler reports;
    testing::internal::CaptureStdout();
    {
        PausingController controller;
        scx::scheduler_mapping first(&controller);
    }
    PausingController controller;
    scx::scheduler_mapping second(&controller);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST(SchedulerMappingStack, RunnableMayAskForALargerStackInWholePages)
{
    setenv("SCX_EVS_VERBOSE", "0x2", 1);
    RecordingReportHandler reports;
    PausingController controller;
    scx::scheduler_mapping scheduler(&controller);
    struct Case
    {
        const char* name;
        uint64_t wanted; // 0: no answer
        int stack;
    } cases[] = {{"none", 0, 0x20000}, {"small", 4096, 0x20000}, {"below", 0x1FFFF, 0x20000}, {"above", 0x20001, 0x21000}};
    std::vector<std::unique_ptr<LambdaRunnable>> runnables;
    std::vector<std::unique_ptr<SchedulerThread>> threads;
    for (const Case& c : cases) {
        runnables.emplace_back(new LambdaRunnable([] {}));
        if (c.wanted)
            runnables.back()->answers[TP_STACK_SIZE] = c.wanted;
        threads.emplace_back(scheduler.createThread(c.name, runnables.back().get()));
        threads.back()->start();
        std::string text = std::string("scheduler_mapping_sc_thread('") + c.name +
                           "'): sc_core::sc_spawn(thread_proc, stack_size=" + std::to_string(c.stack) + ")";
        EXPECT_TRUE(reports.has("info", "scx::scheduler_mapping_sc_thread", text)) << text;
    }
}

TEST(SchedulerMappingTaDisabled, RunnableHearsItsQuantaInItsOwnClockTicks)
{
    setenv("QUARN_DISABLE_TA", "1", 1);
    RecordingReportHandler reports;
    PausingController controller;
    scx::scheduler_mapping scheduler(&controller);
    scheduler.setGlobalQuantum(uint64_t(10000)); // 10 ns
    FixedFrequency ghz(1e9);
    LambdaRunnable runnable([&] { scheduler.wait(uint64_t(2500)); });
    std::unique_ptr<SchedulerThread> thread(scheduler.createThread("cpu", &runnable));
    thread->setFrequency(&ghz);
    thread->start();
    runFor(100000);
    // The default quantum at start and in the body, then the distance to the
    // next quantum boundary after the wait: 7.5 ns, 8 cycles rounded up.
    typedef std::pair<uint32_t, uint64_t> P;
    EXPECT_EQ((std::vector<P>{P(TP_DEFAULT_QUANTUM_SIZE, 10), P(TP_DEFAULT_QUANTUM_SIZE, 10), P(TP_BREAK_QUANTUM, 8)}),
              runnable.setProperties);
    EXPECT_FALSE(reports.has("warning", "/ZORV/Brisko/deprecated", "cpu: kq::SchedulerThread::setFrequency() is not supported"));
}

// A thread that runs ahead of simulated time (a processor in its quantum)
// sets and reads a timer at its own moment, and the timer it sets ends its
// quantum at the expiry, in ticks of its clock (here one a tick).
TEST(SchedulerMappingTimerLocalTime, CallerLocalTimeShiftsTheTimerAndEndsItsQuantumThere)
{
    RecordingReportHandler reports;
    PausingController controller;
    scx::scheduler_mapping scheduler(&controller);
    std::vector<uint64_t> fired;
    LambdaTimerCallback callback([&] {
        fired.push_back(now());
        return uint64_t(0);
    });
    std::unique_ptr<Timer> timer(scheduler.createTimer("t", &callback));
    uint64_t remainingAhead = 1;
    LambdaRunnable runnable([&] {
        timer->set(20); // 30 ahead: expires at 50
        scheduler.wait(uint64_t(10));
        runnable.answers[TP_LOCAL_TIME] = 35; // 40 left, 35 ahead
        EXPECT_EQ(5u, timer->remaining());
        runnable.answers[TP_LOCAL_TIME] = 60;
        remainingAhead = timer->remaining();
    });
    runnable.answers[TP_LOCAL_TIME] = 30;
    FixedFrequency tickClock(1.0 / scheduler.getSimulatedTimeResolution());
    std::unique_ptr<SchedulerThread> thread(scheduler.createThread("cpu", &runnable));
    thread->setFrequency(&tickClock);
    thread->start();
    runFor(1000);
    EXPECT_EQ((std::vector<uint64_t>{50}), fired);
    EXPECT_EQ(0u, remainingAhead);
    EXPECT_EQ((std::vector<uint64_t>{20}), runnable.quantumBreaks);
}

// While the simulation stands stopped where a thread running ahead
// acknowledged the stop, what looks at the board (a checkpoint, a debugger)
// sees it at simulated time, and sets no bound on the thread's quantum.
TEST(SchedulerMappingTimerLocalTime, AStoppedSimulationShowsTimersAtSimulatedTime)
{
    RecordingReportHandler reports;
    scx::scheduler_mapping* scheduling = nullptr;
    Timer* looked = nullptr;
    std::vector<uint64_t> seen;
    struct LookingController : PausingController
    {
        std::function<void()> look;
        void stop_acknowledge(SchedulerRunnable* runnable) override
        {
            look();
            PausingController::stop_acknowledge(runnable);
        }
    } controller;
    controller.look = [&] {
        seen.push_back(looked->remaining());
        looked->set(100);
        seen.push_back(scheduling->callerLocalTime());
    };
    scx::scheduler_mapping scheduler(&controller);
    scheduling = &scheduler;
    LambdaTimerCallback callback([] { return uint64_t(0); });
    std::unique_ptr<Timer> timer(scheduler.createTimer("t", &callback));
    looked = timer.get();
    LambdaRunnable runnable([&] {
        timer->set(500);
        runnable.quantumBreaks.clear();
        scheduler.stopAcknowledge(&runnable);
    });
    runnable.answers[TP_LOCAL_TIME] = 30;
    std::unique_ptr<SchedulerThread> thread(scheduler.createThread("cpu", &runnable));
    thread->start();
    runFor(1000);
    EXPECT_EQ((std::vector<uint64_t>{530, 0}), seen);
    EXPECT_TRUE(runnable.quantumBreaks.empty());
}

// A thread running ahead of simulated time that restores the board from its
// own body (the run's history carrying the run back) has no moment of its own
// in the board restored: the timers the restore sets count from the board's
// time, and end no quantum of the thread that is to begin again.
TEST(SchedulerMappingTimerLocalTime, ARestoreFromAThreadRunningAheadSetsTimersAtTheBoardsTime)
{
    RecordingReportHandler reports;
    PausingController controller;
    scx::scheduler_mapping scheduler(&controller);
    auto* restore = static_cast<kq::v1_scheduler::SchedulerRestoreInterface*>(
        scheduler.ObtainInterface(kq::v1_scheduler::SchedulerRestoreInterface::IFNAME(), 0, nullptr));
    std::vector<uint64_t> fired;
    LambdaTimerCallback callback([&] {
        fired.push_back(scheduler.getCurrentSimulatedTime(nullptr));
        return uint64_t(0);
    });
    std::unique_ptr<Timer> timer(scheduler.createTimer("t", &callback));
    int begun = 0;
    LambdaRunnable runnable([&] {
        if (++begun > 1) {
            scheduler.wait(uint64_t(100000));
            return;
        }
        scheduler.wait(uint64_t(400));
        runnable.quantumBreaks.clear();
        restore->restoreTime(100);
        timer->set(50);
        restore->restartThreads();
    });
    runnable.answers[TP_LOCAL_TIME] = 30;
    std::unique_ptr<SchedulerThread> thread(scheduler.createThread("cpu", &runnable));
    thread->start();
    runFor(10000);
    EXPECT_EQ((std::vector<uint64_t>{150}), fired);
    EXPECT_TRUE(runnable.quantumBreaks.empty());
}

// A suite of its own, on the fixture's scheduler and recording timer.
using SchedulerMappingResume = SchedulerMappingTest;

// Work a host thread hands over while the simulation stands (a script's
// input) is done where it stood: on the thread that acknowledged the stop, at
// its moment ahead of simulated time, before that thread goes on; a timer it
// sets counts from there and ends the thread's quantum.
TEST_F(SchedulerMappingResume, CallbacksQueuedWhileStoppedRunWhereTheSimulationStood)
{
    std::vector<std::string> order;
    std::unique_ptr<Timer> timer(recordingTimer());
    LambdaSchedulerCallback input([&] {
        order.push_back("input");
        timer->set(5);
    });
    LambdaRunnable runnable([&] {
        scheduler->wait(uint64_t(100));
        scheduler->stopAcknowledge(&runnable);
        order.push_back("thread goes on");
        scheduler->wait(uint64_t(1000));
    }, "cpu");
    runnable.answers[TP_LOCAL_TIME] = 30;
    FixedFrequency tickClock(1.0 / scheduler->getSimulatedTimeResolution());
    std::unique_ptr<SchedulerThread> thread(scheduler->createThread("cpu", &runnable));
    thread->setFrequency(&tickClock);
    thread->start();
    runFor(1000);
    ASSERT_EQ(1u, controller.acknowledgements.size());
    std::thread host([&] { scheduler->addCallback(&input); });
    host.join();
    runnable.quantumBreaks.clear();
    runFor(2000);
    EXPECT_EQ((std::vector<std::string>{"input", "thread goes on"}), order);
    EXPECT_EQ((std::vector<uint64_t>{135}), fired);
    EXPECT_EQ((std::vector<uint64_t>{5}), runnable.quantumBreaks);
}

// Work a host thread hands over while a thread that ran ahead of simulated
// time waits for the simulation to catch up (a byte typed while a processor
// ends its quantum) comes in at the moment the thread reached: a timer it
// sets counts from there, not from the simulated time the thread's code has
// already run past.
TEST_F(SchedulerMappingResume, CallbacksFromHostThreadsComeInWhereAThreadRunningAheadStands)
{
    std::unique_ptr<Timer> timer(recordingTimer());
    std::vector<uint64_t> seen;
    LambdaSchedulerCallback input([&] {
        seen.push_back(now());
        seen.push_back(scheduler->callerLocalTime());
        timer->set(5);
    });
    LambdaRunnable runnable([&] {
        // The thread's own moment is 30 past the start of this wait of 1000.
        std::thread host([&] { scheduler->addCallback(&input); });
        host.join();
        scheduler->wait(uint64_t(1000));
        scheduler->wait(uint64_t(1000));
    });
    runnable.answers[TP_LOCAL_TIME] = 30;
    startThread(runnable, "cpu");
    runFor(3000);
    EXPECT_EQ((std::vector<uint64_t>{0, 1030}), seen);
    EXPECT_EQ((std::vector<uint64_t>{1035}), fired);
}

// The next timed event, for a thread that ends its quanta there: within the
// horizon only, and never the end of an unseen wait.
TEST_F(SchedulerMappingTest, TheNextTimedEventIsTheNextOneSeen)
{
    auto* decoupling = static_cast<TemporalDecouplingInterface*>(
        scheduler->ObtainInterface(TemporalDecouplingInterface::IFNAME(), 0, nullptr));
    ASSERT_NE(nullptr, decoupling);
    std::unique_ptr<Timer> event(recordingTimer());
    std::vector<uint64_t> results;
    LambdaRunnable limit([&] { scheduler->waitUnseen(300); });
    LambdaRunnable runnable([&] {
        scheduler->wait(uint64_t(100));
        results.push_back(decoupling->ticksToNextEvent(10000));
        event->set(700);
        results.push_back(decoupling->ticksToNextEvent(10000));
        results.push_back(decoupling->ticksToNextEvent(700));
        scheduler->wait(uint64_t(699));
        results.push_back(decoupling->ticksToNextEvent(10000));
    });
    startThread(limit, "limit");
    startThread(runnable);
    runFor(2000);
    EXPECT_EQ((std::vector<uint64_t>{UINT64_MAX, 700, UINT64_MAX, 1}), results);
}

} // namespace
} // namespace kq_test

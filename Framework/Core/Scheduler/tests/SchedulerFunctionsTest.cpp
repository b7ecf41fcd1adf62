#include "Framework/Core/Scheduler/scx_sched.h"

#include "Framework/Core/Scheduler/SchedulerEngineAccess.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace kq_test {
namespace {

// The engine of the scheduler functions while it exists.
class RegisteredEngine : public scx::SchedulerEngineAccess
{
public:
    RegisteredEngine() { scx::setSchedulerEngineAccess(this); }
    ~RegisteredEngine() { scx::setSchedulerEngineAccess(nullptr); }
    void threadFailed(const char*, const char*) override {}

    RecordingReportHandler reports;
};

// An engine with the scheduler on SystemC.
class TestEngine : public RegisteredEngine
{
public:
    SchedulerInterfaceForComponents* getScheduler() override { return scheduler.get(); }
    scx::scx_simcontrol_if* getSimController() override { return &controller; }

    PausingController controller;
    std::unique_ptr<scx::scheduler_mapping> scheduler{new scx::scheduler_mapping(&controller)};
};

TEST(SchedulerFunctionsWithoutEngine, EndTheProcessWithTheFatalMessage)
{
    EXPECT_EXIT(scx::scx_get_scheduler(), ::testing::ExitedWithCode(1),
                "Fatal: simulation not properly initialized: did you forget to call scx_initialize\\(\\)\\?");
    EXPECT_EXIT(scx::scx_set_minimum_sync_latency_ticks(1), ::testing::ExitedWithCode(1), "Fatal: ");
}

TEST(SchedulerFunctions, GiveTheEnginesScheduler)
{
    TestEngine engine;
    EXPECT_EQ(engine.scheduler.get(), scx::scx_get_scheduler());
}

TEST(SchedulerFunctions, MinimumSyncLatencyInSecondsAndTicks)
{
    // At the default resolution of 1 ps.
    TestEngine engine;
    scx::scx_set_minimum_sync_latency(2.5e-9);
    EXPECT_EQ(2500u, engine.scheduler->getMinSyncLatency(nullptr));
    EXPECT_DOUBLE_EQ(2.5e-9, scx::scx_get_minimum_sync_latency());
    scx::scx_set_minimum_sync_latency_ticks(7);
    EXPECT_EQ(7u, scx::scx_get_minimum_sync_latency_ticks());
    EXPECT_DOUBLE_EQ(7e-12, scx::scx_get_minimum_sync_latency());
}

// Keeps the hint that scx_sync passes on.
class HintRecordingScheduler : public IdleScheduler
{
public:
    using IdleScheduler::setQuantumHint;
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return this;
    }
    void setQuantumHint(uint64_t ticks) override { hints.push_back(ticks); }

    std::vector<uint64_t> hints;
};

class HintEngine : public RegisteredEngine
{
public:
    SchedulerInterfaceForComponents* getScheduler() override { return &scheduler; }
    scx::scx_simcontrol_if* getSimController() override { return nullptr; }

    HintRecordingScheduler scheduler;
};

TEST(SchedulerFunctions, SyncWarnsAndOnlyHintsTheQuantum)
{
    HintEngine engine;
    scx::scx_sync(3e-9);
    EXPECT_TRUE(engine.reports.has(
        "warning", "/ZORV/Brisko/deprecated",
        "scx::scx_sync(): deprecated, use sc_core::sc_prim_channel::async_request_update() instead."));
    EXPECT_EQ((std::vector<uint64_t>{3000}), engine.scheduler.hints);
}

TEST(SchedulerFunctions, SyncChangesNoSynchronisationPoint)
{
    TestEngine engine;
    engine.scheduler->setGlobalQuantum(uint64_t(10000));
    uint64_t before = engine.scheduler->getNextSyncPoint(nullptr);
    scx::scx_sync(1e-9);
    EXPECT_EQ(before, engine.scheduler->getNextSyncPoint(nullptr));
    EXPECT_EQ(0u, scx::scx_get_minimum_sync_latency_ticks());
}

TEST(SchedulerFunctions, SimulatedTimeLimitEndsTheRunAtThatTime)
{
    TestEngine engine;
    scx::scx_set_simulated_time_limit(1e-6);
    sc_core::sc_start();
    EXPECT_EQ((std::vector<uint64_t>{1000000}), engine.controller.shutdownTimes);
    EXPECT_EQ(1000000u, now());
    EXPECT_TRUE(engine.reports.has("info", "Simulation is stopping. Reason", "Simulated time has been exceeded."));
}

TEST(SchedulerFunctions, OnlyTheFirstPositiveSimulatedTimeLimitCounts)
{
    TestEngine engine;
    scx::scx_set_simulated_time_limit(0);
    scx::scx_set_simulated_time_limit(-1e-6);
    scx::scx_set_simulated_time_limit(2e-6);
    scx::scx_set_simulated_time_limit(1e-6);
    sc_core::sc_start();
    EXPECT_EQ((std::vector<uint64_t>{2000000}), engine.controller.shutdownTimes);
}

} // namespace
} // namespace kq_test

// The scheduler's cost per simulated event on the SystemC kernel: one timer
// expiry that sets the timer again, and one wait and resume of a scheduler
// thread. Each batch runs the kernel for as many ticks as it has iterations.
#include "Framework/Core/Scheduler/scx_scheduler_mapping.h"

#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"

#include <benchmark/benchmark.h>

namespace kq_test {
namespace {

const uint64_t batch = 10000;

scx::scheduler_mapping* scheduler;

void runBatches(benchmark::State& state)
{
    while (state.KeepRunningBatch(batch))
        runFor(batch);
}

void BM_TimerEvent(benchmark::State& state)
{
    LambdaTimerCallback everyTick([] { return uint64_t(1); });
    std::unique_ptr<Timer> timer(scheduler->createTimer("benchmark", &everyTick));
    timer->set(1);
    runBatches(state);
}
BENCHMARK(BM_TimerEvent);

void BM_ThreadWaitResume(benchmark::State& state)
{
    LambdaRunnable waiter([] {
        for (;;)
            scheduler->wait(uint64_t(1));
    });
    std::unique_ptr<SchedulerThread> thread(scheduler->createThread("benchmark", &waiter));
    thread->start();
    runBatches(state);
}
BENCHMARK(BM_ThreadWaitResume);

} // namespace
} // namespace kq_test

int sc_main(int argc, char* argv[])
{
    kq_test::RecordingReportHandler reports;
    kq_test::PausingController controller;
    scx::scheduler_mapping scheduler(&controller);
    kq_test::scheduler = &scheduler;
    // Elaboration ends here, before the first benchmark makes its objects.
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

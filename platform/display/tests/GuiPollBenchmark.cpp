// What the front-panel window costs a running simulation. A scheduler thread
// stands in for the processor: each quantum of 10,000 ticks it makes 10,000
// reads of RAM, one per instruction. The same run is measured without a
// window (the front panel built with "disable-visualisation") and with the
// window on a private Xvfb server, serviced every 50 ms by the GUI poll. The
// counter "instructions_per_second" is the simulated rate; compare the two.
#include "host/visualisation/SDLVisualisation.h"

#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/Scheduler/MasterClock.h"
#include "host/visualisation/tests/XvfbDisplay.h"
#include "platform/display/TKB2_Visualisation.h"
#include "platform/memory/RAMDevice.h"
#include "platform/memory/tests/TestPlatform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

constexpr uint64_t kQuantum = 10000;

struct Bench
{
    static kq::Params panelParams(bool windowed)
    {
        kq::Params params;
        params["rate_limit-enable"].assign("false");
        params["disable-visualisation"].assign(windowed ? "false" : "true");
        params["idler.has_gui"].assign(windowed ? "true" : "false");
        return params;
    }

    Bench()
        : fiftyHertz("board:clk50Hz", &simulation, 50, 1),
          ram(RAMDevice_GetFactory(), &simulation, "board:ram"),
          plain(TKB2_Visualisation_GetFactory(), &simulation, "board:plain", panelParams(false)),
          windowed(TKB2_Visualisation_GetFactory(), &simulation, "board:windowed", panelParams(true)),
          processor([this] {
              uint32_t value = 0;
              for (;;) {
                  for (uint64_t i = 0; i < kQuantum; ++i)
                      cpu.generator->read32((i & 0xFFF) * 4, value);
                  executed += kQuantum;
                  simulation.scheduler->wait(kQuantum);
              }
          })
    {
        clock.findPort("clk_out")->connectTo(*fiftyHertz.findPort("clk_in"));
        fiftyHertz.findPort("clk_out")->connectTo(plain.port("clock_50Hz"));
        fiftyHertz.findPort("clk_out")->connectTo(windowed.port("clock_50Hz"));
        cpu.connectTo(ram.port("pvbus"));
        ram.start();
        plain.start();
    }

    kq_test::TestSimulation simulation;
    kq::MasterClock clock{"board:clock", &simulation};
    kq::ClockDivider fiftyHertz;
    kq_test::Hosted<Component__RAMDevice> ram;
    kq_test::Hosted<Component__TKB2_Visualisation> plain;
    kq_test::Hosted<Component__TKB2_Visualisation> windowed;
    kq_test::TestMaster cpu;
    kq_test::LambdaRunnable processor;
    std::unique_ptr<kq::v1_scheduler::SchedulerThread> thread;
    uint64_t executed = 0;
};

Bench* bench;

void runQuanta(benchmark::State& state)
{
    const uint64_t before = bench->executed;
    // A batch is 100 quanta: a million instructions.
    while (state.KeepRunningBatch(100))
        kq_test::runFor(100 * kQuantum);
    state.counters["instructions_per_second"] =
        benchmark::Counter(static_cast<double>(bench->executed - before), benchmark::Counter::kIsRate);
}

void BM_SimulationWithoutWindow(benchmark::State& state)
{
    runQuanta(state);
}
BENCHMARK(BM_SimulationWithoutWindow)->Unit(benchmark::kMillisecond);

void BM_SimulationWithWindow(benchmark::State& state)
{
    if (!bench->windowed.started)
        bench->windowed.start();
    if (!bench->windowed->isPanelBuilt()) {
        state.SkipWithError("no window");
        return;
    }
    runQuanta(state);
}
BENCHMARK(BM_SimulationWithWindow)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

int sc_main(int argc, char* argv[])
{
    kq_test::XvfbDisplay x;
    if (!x.running() || chdir(KQ_PANEL_PICTURES) != 0) {
        std::fprintf(stderr, "the window benchmark needs Xvfb and the panel pictures\n");
        return 1;
    }
    QXT_TKB2_Gardix_GX9_HJV_DUZ::Bench bench;
    QXT_TKB2_Gardix_GX9_HJV_DUZ::bench = &bench;
    bench.thread.reset(bench.simulation.scheduler->createThread("processor", &bench.processor));
    bench.thread->start();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

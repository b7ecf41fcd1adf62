// The cost of the peripherals' hot paths on the real scheduler: one timer
// interrupt cycle (expiry, interrupt signal, clear through the bus) and one
// UART character (Data written through the bus, the transfer step sending it
// to the serial peer), and one read and one write of a register through
// the bus. Each reports the heap allocations per iteration; a
// hot path that allocates, or that does not do its work, fails the run.
#include "platform/peripherals/TORVA_GPIO.h"
#include "platform/peripherals/TORVA_UART.h"
#include "platform/timers/TORVA_Timer.h"

#include "platform/peripherals/tests/AllocationCounter.h"
#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <benchmark/benchmark.h>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;

constexpr uint64_t kTick = 1000000; // ps per tick of the 1 MHz clock

kq_test::TestSimulation* simulation;
TestClock* clock;
// A skipped benchmark still exits 0: the run's status comes from here.
bool failed = false;

void fail(benchmark::State& state, const char* why)
{
    failed = true;
    state.SkipWithError(why);
}

struct SerialSink
{
    SerialData_89 port;
    uint64_t bytes = 0;
    SerialSink()
    {
        port.dataTransmit.bind<&SerialSink::onTransmit>(this);
        port.dataReceive.bind<&SerialSink::onReceive>(this);
    }
    void onTransmit(unsigned short) { ++bytes; }
    unsigned short onReceive() { return 0x1000; }
};

// Runs the loop body per iteration and reports the allocations it made.
template <class Body>
void measure(benchmark::State& state, Body body)
{
    body();
    const uint64_t before = allocationCount();
    for (auto _ : state)
        body();
    const uint64_t allocations = allocationCount() - before;
    state.counters["allocations"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    if (allocations != 0)
        fail(state, "the hot path allocated");
}

void BM_TimerInterruptCycle(benchmark::State& state)
{
    auto timer = make<Component__TORVA_Timer>(&TORVA_Timer_GetFactory, simulation, kq::Params(), "board:timer0");
    clock->drive(*timer, "clock");
    SignalProbe irq;
    irq.attach(*timer, "irq_out");
    irq.events.reserve(1 << 24);
    Parent parent(*timer);
    parent.start();
    BusDriver bus(simulation, *timer->findPort("pvbus"));
    bus.write(0x008, 100);
    bus.write(0x000, 0x9);
    measure(state, [&] {
        runFor(100 * kTick);
        bus.write(0x00C, 1);
    });
    // One deassertion at reset, then an assertion and a clear per cycle.
    if (irq.level() != 1 || irq.events.size() != 1 + 2 * (uint64_t(state.iterations()) + 1))
        fail(state, "the interrupt was not raised and cleared once per cycle");
}
BENCHMARK(BM_TimerInterruptCycle);

void BM_UARTCharacter(benchmark::State& state)
{
    auto uart = make<Component__TORVA_UART>(&TORVA_UART_GetFactory, simulation, kq::Params(), "board:uart0");
    clock->drive(*uart, "clock");
    SerialSink sink;
    sink.port.connectTo(*uart->findPort("serial_out"));
    // Every line connected, as on the board: an unconnected one is reported
    // at each call.
    SignalProbe lines[4];
    const char* const names[] = {"txInt", "rxInt", "txOvrInt", "rxOvrInt"};
    for (int i = 0; i < 4; ++i) {
        lines[i].attach(*uart, names[i]);
        lines[i].events.reserve(1 << 24);
    }
    Parent parent(*uart);
    parent.start();
    BusDriver bus(simulation, *uart->findPort("pvbus"));
    bus.write(0x010, 1);
    bus.write(0x008, 0x07);
    measure(state, [&] {
        bus.write(0x000, 'x');
        runFor(10 * kTick);
        bus.write(0x00C, 1);
    });
    state.counters["characters"] = benchmark::Counter(double(sink.bytes), benchmark::Counter::kAvgIterations);
    if (sink.bytes != uint64_t(state.iterations()) + 1)
        fail(state, "a character was not sent");
}
BENCHMARK(BM_UARTCharacter);

// One register read through the bus: the UART's State, computed on read.
void BM_UARTStateRead(benchmark::State& state)
{
    auto uart = make<Component__TORVA_UART>(&TORVA_UART_GetFactory, simulation, kq::Params(), "board:uart0");
    Parent parent(*uart);
    parent.start();
    BusDriver bus(simulation, *uart->findPort("pvbus"));
    uint32_t value = 0;
    measure(state, [&] { bus.generator->read32(0x004, value); });
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_UARTStateRead);

// One register write through the bus: the GPIO's DATA, which drives the
// output.
void BM_GPIODataWrite(benchmark::State& state)
{
    auto gpio = make<Component__TORVA_GPIO>(&TORVA_GPIO_GetFactory, simulation, kq::Params(), "board:gpio0");
    Parent parent(*gpio);
    parent.start();
    BusDriver bus(simulation, *gpio->findPort("pvbus"));
    uint32_t value = 0;
    measure(state, [&] { bus.generator->write32(0x000, ++value); });
}
BENCHMARK(BM_GPIODataWrite);

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

int sc_main(int argc, char* argv[])
{
    kq_test::TestSimulation simulation;
    platform_test::TestClock clock(&simulation, 1000000);
    QXT_TKB2_Gardix_GX9_HJV_DUZ::simulation = &simulation;
    QXT_TKB2_Gardix_GX9_HJV_DUZ::clock = &clock;
    // Elaboration ends here, before the first benchmark makes its objects.
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return QXT_TKB2_Gardix_GX9_HJV_DUZ::failed ? 1 : 0;
}

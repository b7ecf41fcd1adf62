// Host time of the controller's receive path for one full-size frame: the
// bridge delivers it, the controller stores it in packet memory and raises
// its interrupt, and the driver releases it.
#include "host/ethernet/tests/SMSCDriver.h"

#include <benchmark/benchmark.h>

namespace kq_test {
namespace {

void ControllerReceivesAFrame(benchmark::State& state)
{
    SMSCDriver driver;
    driver.start();
    driver.setMask(0x01);
    const Bytes frame(size_t(state.range(0)), 0x77);
    driver.bank(2);
    for (auto _ : state) {
        driver.bridge.deliver(frame);
        driver.write(SMSCDriver::MMU_COMMAND, 4 << 5, 1);
    }
    if (driver.read(SMSCDriver::FIFO_PORTS + 1, 1) != 0x80)
        state.SkipWithError("a frame was left in the receive FIFO");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(ControllerReceivesAFrame)->Arg(64)->Arg(1514);

} // namespace
} // namespace kq_test

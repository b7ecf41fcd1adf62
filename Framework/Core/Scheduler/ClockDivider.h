// A clock divider: the clock on "clk_in" times mul/div on "clk_out"; the
// ratio can change at run time through "rate", and a change of the input
// frequency travels on to the divider's own consumers.
#pragma once

#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Scheduler/ClockSourceComponent.h"
#include "Framework/Core/Scheduler/FrequencySources.h"
#include "Framework/Core/Scheduler/TimerPorts.h"

#include <cstdint>

namespace kq {

class ClockDivider : public ClockSourceComponent
{
public:
    ClockDivider(const std::string& name, scx::SimulationContext* context, uint64_t mul, uint64_t div);
    ~ClockDivider() override;

    // div 0 is refused with a warning and gives a 0 Hz clock.
    void setRate(uint64_t mul, uint64_t div);

protected:
    // Fetches the input clock first when the output has no frequency yet, so
    // that a consumer asking before the input was pushed still finds it.
    v1_scheduler::FrequencySource* getClock() override;

private:
    void setClockIn(v1_scheduler::FrequencySource* source);
    void setRate32(unsigned int mul, unsigned int div);

    FrequencyMultiplier multiplier;
    ClockSignal clkIn;
    ClockRateControl rate;
};

// Reads "mul" and "div" (each 1 when absent).
class ClockDividerFactory : public BasicComponentFactory
{
public:
    static ClockDividerFactory* create() { return new ClockDividerFactory; }

    void release() override { delete this; }
    ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                               const Params& params) override;
};

} // namespace kq

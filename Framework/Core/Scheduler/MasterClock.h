// The top component's master clock: a fixed 1 Hz source on "clk_out", from
// which clock dividers derive the board's clocks.
#pragma once

#include "Framework/Core/Scheduler/ClockSourceComponent.h"
#include "Framework/Core/Scheduler/FrequencySources.h"

namespace kq {

class MasterClock : public ClockSourceComponent
{
public:
    MasterClock(const std::string& name, scx::SimulationContext* context);
    // Consumers are left without a source: they hear that it is destroyed.
    ~MasterClock() override;

private:
    FrequencyConstant1Hz source;
};

} // namespace kq

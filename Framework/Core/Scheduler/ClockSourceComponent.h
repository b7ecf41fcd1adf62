// What the clock components share: the port "clk_out" through which they
// hand their frequency source to every consumer, pushing null before a
// connection changes, and the source again after it changed and on reset.
#pragma once

#include "Framework/Core/Components/ComponentWithSchedulerAccess.h"
#include "Framework/Core/Scheduler/ClockSignal.h"

namespace kq {

namespace v1_scheduler {
class TemporalDecouplingInterface;
}

class ClockSourceComponent : public ComponentWithSchedulerAccess
{
protected:
    // The source belongs to the derived component and is only remembered here.
    ClockSourceComponent(const std::string& name, scx::SimulationContext* context,
                         v1_scheduler::FrequencySource& source);

    // For the derived destructor, before its source goes: disconnects
    // "clk_out" without pushing anything to the consumers.
    void releaseClockOutput();

    // "clk_out" "getClock".
    virtual v1_scheduler::FrequencySource* getClock();

    ClockSignal clkOut;

private:
    double rateInHz();
    // The simulated time in cycles of the source, rounded; for code that runs
    // ahead of simulated time, its own moment.
    uint64_t currentTicks();
    void pushNoClock();
    void pushClock();
    void reset(int level);

    v1_scheduler::FrequencySource& source;
    // Null without a scheduler that offers it.
    v1_scheduler::TemporalDecouplingInterface* decoupling = nullptr;
};

} // namespace kq

// Steps of a processor for a debugger that arms a step and runs the
// simulation with a call of its own, and where in time the steps left it; a
// QEDI single step does both at once. A processor's debug view offers it as
// "kq.ProcessorStepInterface".
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

#include <cstdint>

namespace kq {

class ProcessorStepInterface : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "kq.ProcessorStepInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 1; }

    enum Unit
    {
        Instructions,
        Cycles
    };

    // The processor stops the simulation once it has run this many more
    // steps of the unit, counted from its next instruction boundary (cycles
    // also while it sleeps); the count replaces a step of the unit armed or
    // in progress, and 0 cancels it. On the simulation thread.
    virtual void setRemainingSteps(Unit unit, uint64_t steps) = 0;
    // The steps left of the one armed or in progress; 0 when none is.
    virtual uint64_t getRemainingSteps(Unit unit) = 0;
    // The simulated time, in scheduler ticks, at which the processor stands:
    // it runs ahead of simulated time within its quantum, so that after a
    // step it stands later than the scheduler's time says. On the simulation
    // thread.
    virtual uint64_t getOwnTime() = 0;
};

} // namespace kq

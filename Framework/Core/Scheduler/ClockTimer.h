// Clock timers: a client sets a count of cycles of the clock on "clk_in"
// through "timer_control"; after that many cycles the timer calls "signal" on
// "timer_callback", whose answer restarts it (0 leaves it idle). A change of
// the clock's frequency keeps the cycles still to go. ClockTimer counts in
// 32 bits, ClockTimer64 in 64 bits and hands long intervals to the scheduler
// timer in chunks.
#pragma once

#include "Framework/Core/Components/ComponentWithSchedulerAccess.h"
#include "Framework/Core/Scheduler/ClockSignal.h"
#include "Framework/Core/Scheduler/TimerPorts.h"
#include "Framework/Core/eslapi/Serializable.h"

#include <cstdint>
#include <memory>

namespace kq {

// The component both clock timers are made of, for a cycle count type and
// its port classes.
template <class Count, class CallbackPort, class Control>
class BasicClockTimer : public ComponentWithSchedulerAccess, public cp::Serializable
{
public:
    class Impl;

    BasicClockTimer(const std::string& name, scx::SimulationContext* context);
    ~BasicClockTimer() override;

    // The remaining cycle count as text, "None" when idle; a restored count
    // starts again from the restore time.
    void serialize(const char* name, cp::SerializationInterface* serializer) override;

private:
    Count noSignal() { return 0; }

    std::unique_ptr<Impl> impl;
    ClockSignal clkIn;
    CallbackPort timerCallback;
    Control timerControl;
};

class ClockTimer : public BasicClockTimer<unsigned int, TimerCallbackPort, TimerControl>
{
public:
    using BasicClockTimer::BasicClockTimer;
};

class ClockTimer64 : public BasicClockTimer<uint64_t, TimerCallback64Port, TimerControl64>
{
public:
    using BasicClockTimer::BasicClockTimer;
};

extern template class BasicClockTimer<unsigned int, TimerCallbackPort, TimerControl>;
extern template class BasicClockTimer<uint64_t, TimerCallback64Port, TimerControl64>;

} // namespace kq

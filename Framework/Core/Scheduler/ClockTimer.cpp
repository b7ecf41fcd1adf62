#include "Framework/Core/Scheduler/ClockTimer.h"

#include "Framework/Core/Scheduler/FrequencySources.h"
#include "Framework/Core/Services/BaseCheckpoint.h"
#include "Framework/Core/Support/TickConversion.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "Framework/Core/eslapi/SerializationInterface.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

namespace kq {

// The counting of both clock timers on one scheduler timer. Intervals longer
// than the chunk limit are handed to the scheduler timer in pieces; "signal"
// is called only when all of them have run.
template <class Count, class CallbackPort>
class ClockTimerCounter : public v1_scheduler::TimerCallback, public v1_scheduler::FrequencyObserver
{
public:
    ClockTimerCounter(Component& owner, v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                      CallbackPort& callback, uint64_t chunkLimit)
        : chunkLimit(chunkLimit), owner(owner), name(owner.getHierarchicalName()), scheduler(scheduler),
          timer(scheduler->createTimer(name.c_str(), this)), callback(callback)
    {
    }

    ~ClockTimerCounter() override
    {
        if (source)
            source->removeObserver(this);
    }

    const char* getName() const override { return name.c_str(); }

    void set(Count cycles)
    {
        if (source) {
            start(cycles);
        } else if (cycles) {
            pendingCount = cycles;
            pending = true;
            owner.messagef(MessageWarning, "%s: set() called before setFrequency()\n", name.c_str());
        } else {
            timer->set(0);
        }
    }

    void cancel()
    {
        pending = false;
        rest = 0;
        timer->cancel();
    }

    bool isSet() { return timer->isSet(); }

    // Cycles still to go at the recorded frequency; the 32-bit count keeps
    // the low bits.
    Count remaining()
    {
        if (!source)
            return 0;
        return Count(ticksToSourceTicks(timer->remaining(), frequency, scheduler) + rest);
    }

    // What a checkpoint resumes exactly: the scheduler timer's ticks still
    // to go and the cycles to hand it after them.
    uint64_t remainingTicks() { return timer->remaining(); }
    uint64_t restCycles() const { return rest; }
    void resume(uint64_t ticks, uint64_t restCycles)
    {
        pending = false;
        rest = restCycles;
        timer->set(ticks);
    }

    uint64_t timerCallback() override
    {
        // The clock went away while the timer ran: the client hears of the
        // expiry now, and nothing restarts.
        if (!source) {
            rest = 0;
            callback.signal();
            return 0;
        }
        if (rest) {
            uint64_t chunk = std::min(rest, chunkLimit);
            rest -= chunk;
            return toTicks(chunk);
        }
        uint64_t cycles = callback.signal();
        return toTicks(split(cycles));
    }

    // "clk_in" "setClock".
    void setClock(v1_scheduler::FrequencySource* newSource)
    {
        followFrequencySource(this, source, newSource);
        notifyFrequencyChanged(newSource);
    }

    // Keeps the cycles still to go, rounded once through scheduler ticks, and
    // restarts at the new frequency.
    void notifyFrequencyChanged(v1_scheduler::FrequencySource*) override
    {
        if (!source)
            return;
        double newFrequency = source->getFrequency();
        if (newFrequency == frequency && !pending)
            return;
        bool wasSet = timer->isSet();
        bool restart = false;
        uint64_t cycles = 0;
        if (pending) {
            pending = false;
            rest = 0;
            cycles = pendingCount;
            timer->cancel();
            restart = true;
        } else if (wasSet) {
            cycles = ticksToSourceTicks(timer->remaining(), frequency, scheduler) + rest;
            rest = 0;
            timer->cancel();
            restart = true;
        }
        frequency = source->getFrequency();
        if (restart)
            set(Count(cycles));
    }

    void notifyFrequencySourceDestroyed(v1_scheduler::FrequencySource*) override
    {
        source = nullptr;
        pending = false;
        rest = 0;
        timer->cancel();
    }

private:
    void start(uint64_t cycles) { timer->set(toTicks(split(cycles))); }

    // The part of the count for the scheduler timer now; the rest waits.
    uint64_t split(uint64_t cycles)
    {
        rest = cycles > chunkLimit ? cycles - chunkLimit : 0;
        return cycles - rest;
    }

    uint64_t toTicks(uint64_t cycles) { return sourceTicksToTicks(cycles, source, scheduler); }

    const uint64_t chunkLimit;
    Component& owner;
    std::string name;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler;
    std::unique_ptr<v1_scheduler::Timer> timer;
    CallbackPort& callback;
    v1_scheduler::FrequencySource* source = nullptr;
    double frequency = 0.0;
    uint64_t rest = 0;
    Count pendingCount = 0;
    bool pending = false;
};

template <class Count, class CallbackPort, class Control>
class BasicClockTimer<Count, CallbackPort, Control>::Impl : public ClockTimerCounter<Count, CallbackPort>
{
public:
    // The 64-bit timer hands at most 2^30 cycles to the scheduler timer at
    // once; the 32-bit one never needs to split.
    Impl(Component& owner, v1_scheduler::SchedulerInterfaceForComponents* scheduler, CallbackPort& callback)
        : ClockTimerCounter<Count, CallbackPort>(owner, scheduler, callback,
                                                 sizeof(Count) == 8 ? 0x40000000
                                                                    : std::numeric_limits<uint64_t>::max())
    {
    }
};

template <class Count, class CallbackPort, class Control>
BasicClockTimer<Count, CallbackPort, Control>::BasicClockTimer(const std::string& name,
                                                               scx::SimulationContext* context)
    : ComponentWithSchedulerAccess(name, context)
{
    impl.reset(new Impl(*this, schedulerInterface, timerCallback));
    publishPeerPort("clk_in", &clkIn);
    publishPeerPort("timer_callback", &timerCallback);
    publishPeerPort("timer_control", &timerControl);
    clkIn.setClock.template bind<&Impl::setClock>(impl.get());
    timerControl.cancel.template bind<&Impl::cancel>(impl.get());
    timerControl.set.template bind<&Impl::set>(impl.get());
    timerControl.isSet.template bind<&Impl::isSet>(impl.get());
    timerControl.remaining.template bind<&Impl::remaining>(impl.get());
    timerCallback.signal.addDefaultBinding(makeBinding<&BasicClockTimer::noSignal>(this));
    controlPort.serializeState.template bind<&BasicClockTimer::serialize>(this);
}

template <class Count, class CallbackPort, class Control>
BasicClockTimer<Count, CallbackPort, Control>::~BasicClockTimer()
{
    clkIn.disconnectAll();
}

template <class Count, class CallbackPort, class Control>
void BasicClockTimer<Count, CallbackPort, Control>::serialize(const char* name, cp::SerializationInterface* serializer)
{
    std::string text;
    bool saving = serializer->is_saving();
    if (saving)
        text = impl->isSet() ? std::to_string(impl->remaining()) : "None";
    serializer->field(name, text);
    // The count in cycles loses the part of a cycle gone by; beside it goes
    // the expiry itself, in absolute simulated ticks, which the restoring
    // run reaches from its start.
    const std::string exactName = std::string(name) + "_expiry";
    const uint64_t now = schedulerInterface->getCurrentSimulatedTime(nullptr);
    bool set = saving && impl->isSet();
    uint64_t expiry = set ? now + impl->remainingTicks() : 0;
    uint64_t rest = set ? impl->restCycles() : 0;
    const bool exact = cp::openOptionalObject(*serializer, exactName.c_str());
    if (exact) {
        serializer->field("set", set);
        serializer->field("tick", expiry);
        serializer->field("rest", rest);
        serializer->end_object(exactName.c_str());
    }
    if (saving)
        return;
    if (exact) {
        if (set)
            impl->resume(expiry > now ? expiry - now : 0, rest);
        else
            impl->cancel();
        return;
    }
    if (text == "None")
        impl->cancel();
    else
        impl->set(std::strtoull(text.c_str(), nullptr, 10));
}

template class BasicClockTimer<unsigned int, TimerCallbackPort, TimerControl>;
template class BasicClockTimer<uint64_t, TimerCallback64Port, TimerControl64>;

} // namespace kq

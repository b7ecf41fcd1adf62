#include "Framework/Core/Scheduler/ClockStepTimer.h"

#include "Framework/Core/Support/TickConversion.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "Framework/Core/eslapi/TemporalDecouplingInterface.h"

#include <algorithm>

namespace kq {

ClockStepTimer::ClockStepTimer(const std::string& name, v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                               Client& client, uint64_t period)
    : name(name), scheduler(scheduler), client(client), period(period)
{
    if (!scheduler)
        return;
    decoupling = static_cast<v1_scheduler::TemporalDecouplingInterface*>(
        scheduler->ObtainInterface(v1_scheduler::TemporalDecouplingInterface::IFNAME(), 0, nullptr));
    timer.reset(scheduler->createTimer(this->name.c_str(), this));
}

ClockStepTimer::~ClockStepTimer()
{
    if (source)
        source->removeObserver(this);
}

void ClockStepTimer::setClock(v1_scheduler::FrequencySource* newSource)
{
    if (source)
        source->removeObserver(this);
    source = newSource;
    notifyFrequencyChanged(newSource);
    if (newSource)
        newSource->addObserver(this);
}

uint64_t ClockStepTimer::callerNow()
{
    return scheduler->getCurrentSimulatedTime(nullptr) + (decoupling ? decoupling->callerLocalTime() : 0);
}

uint64_t ClockStepTimer::toTicks(uint64_t cycles)
{
    return sourceTicksToTicks(cycles, source, scheduler);
}

void ClockStepTimer::start()
{
    if (!timer)
        return;
    if (!source) {
        startPending = true;
        return;
    }
    startPending = false;
    disarm();
    running = true;
    const uint64_t now = callerNow();
    stepTicks = toTicks(period);
    due = now + stepTicks;
    arm(now, stepTicks == 0);
}

void ClockStepTimer::cancel()
{
    running = false;
    startPending = false;
    disarm();
}

void ClockStepTimer::workChanged()
{
    // A step asks for its successor itself once it is done.
    if (!running || inStep)
        return;
    const uint64_t now = callerNow();
    advance(now);
    arm(now, false);
}

void ClockStepTimer::advance(uint64_t now)
{
    if (stepTicks == 0 || due > now)
        return;
    uint64_t steps = (now - due) / stepTicks + 1;
    if (armed)
        steps = std::min(steps, armedStep - dueStep);
    due += steps * stepTicks;
    dueStep += steps;
}

void ClockStepTimer::arm(uint64_t now, bool atOnce)
{
    const uint64_t next = atOnce ? dueStep : client.nextWork(dueStep);
    if (next == kNoStep) {
        disarm();
        return;
    }
    if (armed && armedStep == next)
        return;
    armed = true;
    armedStep = next;
    armedDue = due + (next - dueStep) * stepTicks;
    // From the caller's moment, which ends the caller's quantum there.
    timer->set(armedDue > now ? armedDue - now : 0);
}

void ClockStepTimer::disarm()
{
    if (armed && timer)
        timer->cancel();
    armed = false;
}

uint64_t ClockStepTimer::timerCallback()
{
    armed = false;
    due = armedDue;
    dueStep = armedStep;
    inStep = true;
    client.step(dueStep);
    inStep = false;
    // A clock of 0 Hz, or none left, gives one step and no more, as a clock
    // timer does.
    if (!running || stepTicks == 0 || !source) {
        running = false;
        return 0;
    }
    const uint64_t now = due;
    due += stepTicks;
    ++dueStep;
    const uint64_t next = client.nextWork(dueStep);
    if (next == kNoStep)
        return 0;
    armed = true;
    armedStep = next;
    armedDue = due + (next - dueStep) * stepTicks;
    return armedDue - now;
}

// The cycles still to go to the next step, rounded once through ticks, at
// the new frequency from the caller's moment; then steps of the new length.
void ClockStepTimer::notifyFrequencyChanged(v1_scheduler::FrequencySource*)
{
    if (!source)
        return;
    const double newFrequency = source->getFrequency();
    if (newFrequency == frequency && !startPending)
        return;
    if (startPending) {
        frequency = newFrequency;
        start();
        return;
    }
    if (!running) {
        frequency = newFrequency;
        return;
    }
    // Every step still to come moves: the one armed is armed anew.
    const uint64_t now = callerNow();
    advance(now);
    disarm();
    const uint64_t cycles = ticksToSourceTicks(due > now ? due - now : 0, frequency, scheduler);
    frequency = newFrequency;
    stepTicks = toTicks(period);
    due = now + toTicks(cycles);
    arm(now, due <= now);
}

void ClockStepTimer::notifyFrequencySourceDestroyed(v1_scheduler::FrequencySource*)
{
    source = nullptr;
    cancel();
}

void ClockStepTimer::serialize(cp::SerializationInterface& state, const char* objectName)
{
    state.start_object(objectName);
    state.field("running", running);
    state.field("due", due);
    state.field("step", dueStep);
    state.field("armed", armed);
    state.field("armed_due", armedDue);
    state.field("armed_step", armedStep);
    state.end_object(objectName);
    if (state.is_saving())
        return;
    startPending = false;
    if (timer)
        timer->cancel();
    frequency = source ? source->getFrequency() : 0.0;
    stepTicks = source ? toTicks(period) : 0;
    if (!running)
        armed = false;
    if (armed && timer) {
        const uint64_t now = scheduler->getCurrentSimulatedTime(nullptr);
        timer->set(armedDue > now ? armedDue - now : 0);
    }
}

} // namespace kq

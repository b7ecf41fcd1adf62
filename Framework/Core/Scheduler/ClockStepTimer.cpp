#include "Framework/Core/Scheduler/ClockStepTimer.h"

#include "Framework/Core/Scheduler/FrequencySources.h"
#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/Support/TickConversion.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "Framework/Core/eslapi/TemporalDecouplingInterface.h"

#include <algorithm>
#include <string>

namespace kq {

ClockStepTimer::ClockStepTimer(const std::string& name, scx::SimulationContext* context)
    : ComponentWithSchedulerAccess(name, context), timerName(getHierarchicalName())
{
    publishPeerPort("clk_in", &clkIn);
    clkIn.setClock.bind<&ClockStepTimer::setClock>(this);
    controlPort.serializeState.bind<&ClockStepTimer::serialize>(this);
    if (!schedulerInterface)
        return;
    decoupling = static_cast<v1_scheduler::TemporalDecouplingInterface*>(
        schedulerInterface->ObtainInterface(v1_scheduler::TemporalDecouplingInterface::IFNAME(), 0, nullptr));
    for (Slot& slot : slots)
        slot.timer.reset(schedulerInterface->createTimer(timerName.c_str(), &slot));
}

ClockStepTimer::~ClockStepTimer()
{
    if (source)
        source->removeObserver(&observer);
    clkIn.disconnectAll();
}

void ClockStepTimer::setClient(Client& newClient, uint64_t newPeriod)
{
    client = &newClient;
    period = newPeriod;
}

void ClockStepTimer::setClock(v1_scheduler::FrequencySource* newSource)
{
    followFrequencySource(&observer, source, newSource);
    frequencyChanged();
}

uint64_t ClockStepTimer::callerNow()
{
    return schedulerInterface->getCurrentSimulatedTime(nullptr) + (decoupling ? decoupling->callerLocalTime() : 0);
}

uint64_t ClockStepTimer::toTicks(uint64_t cycles)
{
    return sourceTicksToTicks(cycles, source, schedulerInterface);
}

void ClockStepTimer::start()
{
    if (!schedulerInterface || !client)
        return;
    if (!source) {
        startPending = true;
        return;
    }
    startPending = false;
    disarmAll();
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
    disarmAll();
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

ClockStepTimer::Slot* ClockStepTimer::earliestArmed()
{
    Slot* earliest = nullptr;
    for (Slot& slot : slots) {
        if (slot.armed && (!earliest || slot.step < earliest->step))
            earliest = &slot;
    }
    return earliest;
}

void ClockStepTimer::advance(uint64_t now)
{
    if (stepTicks == 0 || due > now)
        return;
    uint64_t steps = (now - due) / stepTicks + 1;
    if (const Slot* armed = earliestArmed())
        steps = std::min(steps, armed->step - dueStep);
    due += steps * stepTicks;
    dueStep += steps;
}

void ClockStepTimer::arm(uint64_t now, bool atOnce)
{
    const uint64_t next = atOnce ? dueStep : client->nextWork(dueStep);
    if (next == kNoStep) {
        disarmAll();
        return;
    }
    Slot* earliest = earliestArmed();
    if (earliest && earliest->step == next)
        return;
    // A step armed before the work is one without work by now.
    if (earliest && earliest->step < next)
        disarm(*earliest);
    Slot* free = nullptr;
    for (Slot& slot : slots) {
        if (!slot.armed)
            free = &slot;
    }
    if (!free) {
        free = slots[0].step > slots[1].step ? &slots[0] : &slots[1];
        disarm(*free);
    }
    free->armed = true;
    free->step = next;
    free->due = due + (next - dueStep) * stepTicks;
    // From the caller's moment, which ends the caller's quantum there.
    free->timer->set(free->due > now ? free->due - now : 0);
}

void ClockStepTimer::disarm(Slot& slot)
{
    if (slot.armed && slot.timer)
        slot.timer->cancel();
    slot.armed = false;
}

void ClockStepTimer::disarmAll()
{
    for (Slot& slot : slots)
        disarm(slot);
}

uint64_t ClockStepTimer::expired(Slot& slot)
{
    slot.armed = false;
    due = slot.due;
    dueStep = slot.step;
    inStep = true;
    client->step(dueStep);
    inStep = false;
    // A clock of 0 Hz, or none left, gives one step and no more, as a clock
    // timer does.
    if (!running || stepTicks == 0 || !source) {
        running = false;
        disarmAll();
        return 0;
    }
    const uint64_t now = due;
    due += stepTicks;
    ++dueStep;
    const uint64_t next = client->nextWork(dueStep);
    Slot& other = &slot == &slots[0] ? slots[1] : slots[0];
    if (next == kNoStep) {
        disarm(other);
        return 0;
    }
    if (other.armed && other.step == next)
        return 0;
    if (other.armed && other.step < next)
        disarm(other);
    slot.armed = true;
    slot.step = next;
    slot.due = due + (next - dueStep) * stepTicks;
    return slot.due - now;
}

// The cycles still to go to the next step, rounded once through ticks, at
// the new frequency from the caller's moment; then steps of the new length.
void ClockStepTimer::frequencyChanged()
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
    disarmAll();
    const uint64_t cycles = ticksToSourceTicks(due > now ? due - now : 0, frequency, schedulerInterface);
    frequency = newFrequency;
    stepTicks = toTicks(period);
    due = now + toTicks(cycles);
    arm(now, due <= now);
}

void ClockStepTimer::clockGone()
{
    source = nullptr;
    cancel();
}

// Every path that arms a step puts it a whole number of steps after the
// next one, on the clock restored before the timer; the step after the next
// has a moment too.
void ClockStepTimer::refuseUnreachableSteps(const char* objectName) const
{
    const std::string record = std::string("\"") + objectName + ".";
    uint64_t after = 0;
    if (__builtin_add_overflow(due, stepTicks, &after))
        throw JSONValue::SerializationException(record + "due\" holds " + std::to_string(due) +
                                                ", which leaves the step after it no moment");
    for (size_t i = 0; i < 2; ++i) {
        const Slot& slot = slots[i];
        if (!slot.armed)
            continue;
        const std::string index = std::to_string(i);
        if (slot.step < dueStep)
            throw JSONValue::SerializationException(record + "armed_step_" + index + "\" holds " +
                                                    std::to_string(slot.step) + ", before the next step, " +
                                                    std::to_string(dueStep));
        uint64_t moment = 0;
        if (__builtin_mul_overflow(slot.step - dueStep, stepTicks, &moment) ||
            __builtin_add_overflow(moment, due, &moment) || moment != slot.due)
            throw JSONValue::SerializationException(record + "armed_due_" + index + "\" holds " +
                                                    std::to_string(slot.due) + ", which is not the moment of step " +
                                                    std::to_string(slot.step));
    }
}

void ClockStepTimer::serialize(const char* objectName, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    // The steps that passed without work are passed in the checkpoint too: a
    // restoring run, which starts before the saved moment, arms work its own
    // settings bring (an input file) at the first step after that moment.
    if (state.is_saving() && running)
        advance(schedulerInterface->getCurrentSimulatedTime(nullptr));
    state.start_object(objectName);
    state.field("running", running);
    state.field("due", due);
    state.field("step", dueStep);
    for (size_t i = 0; i < 2; ++i) {
        const std::string index = std::to_string(i);
        state.field(("armed_" + index).c_str(), slots[i].armed);
        state.field(("armed_due_" + index).c_str(), slots[i].due);
        state.field(("armed_step_" + index).c_str(), slots[i].step);
    }
    state.end_object(objectName);
    if (state.is_saving())
        return;
    startPending = false;
    frequency = source ? source->getFrequency() : 0.0;
    stepTicks = source ? toTicks(period) : 0;
    if (running)
        refuseUnreachableSteps(objectName);
    const uint64_t now = schedulerInterface->getCurrentSimulatedTime(nullptr);
    for (Slot& slot : slots) {
        if (!slot.timer)
            continue;
        slot.timer->cancel();
        slot.armed = slot.armed && running;
        if (slot.armed)
            slot.timer->set(slot.due > now ? slot.due - now : 0);
    }
}

} // namespace kq

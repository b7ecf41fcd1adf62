// A device's steps on a clock: a step every `period` cycles of the clock on
// "clk_in" from the moment the timer starts, as a ClockTimer that its
// callback always restarts with the same count, but the scheduler is armed
// only for a step the client has work for. The steps between pass without an
// event, and the steps keep their moments through them and through changes
// of the clock's frequency, so that a step with work comes exactly when it
// would have, and a processor's quantum is not cut where a device has nothing
// to do. A built-in component, made as its client's sub-instance, which then
// names itself its client.
#pragma once

#include "Framework/Core/Components/ComponentWithSchedulerAccess.h"
#include "Framework/Core/Scheduler/ClockSignal.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"

#include <cstdint>
#include <memory>
#include <string>

namespace cp {
class SerializationInterface;
}

namespace kq {
namespace v1_scheduler {
class TemporalDecouplingInterface;
}

class ClockStepTimer : public ComponentWithSchedulerAccess
{
public:
    static constexpr uint64_t kNoStep = UINT64_MAX;

    // Steps are numbered from 0 on, through every start of the timer.
    class Client
    {
    public:
        // The step has come.
        virtual void step(uint64_t step) = 0;
        // The first step from `step` on that has work; kNoStep for none.
        virtual uint64_t nextWork(uint64_t step) = 0;

    protected:
        ~Client() {}
    };

    ClockStepTimer(const std::string& name, scx::SimulationContext* context);
    ~ClockStepTimer() override;

    // Whom the steps are for and how many cycles one takes; before the
    // first start.
    void setClient(Client& client, uint64_t period);

    // The first step comes one period after the caller's moment; a step due
    // at once (a clock of 0 Hz) comes whether it has work or not, and at
    // 0 Hz it is the last.
    void start();
    void cancel();
    bool isRunning() const { return running; }
    // The client's work changed at the caller's moment: the next step with
    // work is armed, or none.
    void workChanged();

    // The steps' moments in absolute ticks and the step armed, as one
    // object, so that the restoring run reaches them from its start (a save
    // first passes the steps before its moment that had no work); the
    // frequency follows the clock as it stands when restored, so the clock
    // is restored first. A restore refuses steps no run could have armed.
    void serialize(const char* objectName, cp::SerializationInterface* serializer);

private:
    // A scheduler timer armed for one step. There are two: work that comes
    // before a step armed far ahead (the next look at an idle input, say)
    // takes the other one, so that the far one is not cancelled and armed
    // again for each piece of work, which would leave the scheduler a
    // cancelled notification each time.
    class Slot : public v1_scheduler::TimerCallback
    {
    public:
        Slot(ClockStepTimer& owner) : owner(owner) {}
        const char* getName() const override { return owner.timerName.c_str(); }
        uint64_t timerCallback() override { return owner.expired(*this); }

        ClockStepTimer& owner;
        std::unique_ptr<v1_scheduler::Timer> timer;
        bool armed = false;
        uint64_t due = 0;
        uint64_t step = 0;
    };

    // The clock's changes, which move every step still to come.
    class Observer : public v1_scheduler::FrequencyObserver
    {
    public:
        Observer(ClockStepTimer& owner) : owner(owner) {}
        const char* getName() const override { return owner.timerName.c_str(); }
        void notifyFrequencyChanged(v1_scheduler::FrequencySource*) override { owner.frequencyChanged(); }
        void notifyFrequencySourceDestroyed(v1_scheduler::FrequencySource*) override { owner.clockGone(); }

        ClockStepTimer& owner;
    };

    // "clk_in" "setClock".
    void setClock(v1_scheduler::FrequencySource* source);
    void frequencyChanged();
    void clockGone();
    uint64_t callerNow();
    uint64_t toTicks(uint64_t cycles);
    // Passes the steps at or before `now` up to the first one armed: a step
    // at the caller's moment came before the caller ran.
    void advance(uint64_t now);
    // Arms the next step with work from the caller's moment, or at once.
    void arm(uint64_t now, bool atOnce);
    uint64_t expired(Slot& slot);
    // Throws the refusal of restored steps the timer cannot have come to.
    void refuseUnreachableSteps(const char* objectName) const;
    Slot* earliestArmed();
    void disarm(Slot& slot);
    void disarmAll();

    std::string timerName;
    v1_scheduler::TemporalDecouplingInterface* decoupling = nullptr;
    Slot slots[2] = {Slot(*this), Slot(*this)};
    Observer observer{*this};
    ClockSignal clkIn;
    Client* client = nullptr;
    uint64_t period = 1;
    v1_scheduler::FrequencySource* source = nullptr;
    double frequency = 0.0;

    bool running = false;
    bool startPending = false;
    bool inStep = false;
    // The next step not passed: its moment and number; the length of a step.
    uint64_t due = 0;
    uint64_t dueStep = 0;
    uint64_t stepTicks = 0;
};

} // namespace kq

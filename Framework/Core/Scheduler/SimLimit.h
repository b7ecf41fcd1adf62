// The simulated-time limit: a runnable that sleeps for the limit on its own
// scheduler thread, "$simlimit", and then shuts the simulation down.
#pragma once

#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"

namespace scx {

class scx_simcontrol_if;

class SimLimit : public kq::v1_scheduler::SchedulerRunnable
{
public:
    // Starts the thread at once; the limit counts from the moment the thread
    // first runs (time 0 when set before the simulation starts).
    SimLimit(double seconds, kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler,
             scx_simcontrol_if* controller);
    ~SimLimit() override;

    const char* getName() const override { return "scx::SimLimit"; }
    void threadProc() override;
    void breakQuantum(uint64_t) override {}
    // Declined: the scheduler stops on its own.
    bool stopRequest() override { return false; }
    void clearStopRequest() override {}
    bool setThreadProperty(uint32_t, uint64_t) override { return false; }
    bool getThreadProperty(uint32_t, uint64_t&) override { return false; }

private:
    uint64_t limit;
    // The moment the limit ends, in simulated ticks, once the thread ran.
    uint64_t end = 0;
    bool started = false;
    kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler;
    scx_simcontrol_if* controller;
    // Null when the scheduler refused to create it.
    kq::v1_scheduler::SchedulerThread* thread;
};

} // namespace scx

// The simulation controller: whether the simulation thread runs, stands
// stopped or has been shut down. A stop is a pause: the simulation thread is
// held where the scheduler acknowledges the stop and woken every stop period
// for idle work and debuggers, and at once for a debugger's work, until run
// or shutdown releases it.
#pragma once

#include "Framework/Core/Scheduler/scx_simcontrol_if.h"
#include "Framework/Core/Support/Event.h"

#include <list>
#include <memory>

namespace scx {

class scheduler_mapping;

// Told of the controller's transitions; the controller never owns one.
class scx_simcallback_if
{
public:
    virtual void notify_running() = 0;
    virtual void notify_stopped() = 0;
    // Every stop period while the simulation stands stopped.
    virtual void notify_debuggable() {}
    virtual void process_idle() = 0;
    virtual ~scx_simcallback_if() {}
};

class scx_simcontroller : public scx_simcontrol_if
{
public:
    enum State
    {
        SHUTDOWN = 0,
        RUNNING = 1,
        STOPPED = 2
    };

    // Reads BK_SCX_STOP_PERIOD and BK_SCX_DISABLE_IDLE.
    scx_simcontroller();
    ~scx_simcontroller() override;
    scx_simcontroller(const scx_simcontroller&) = delete;
    scx_simcontroller& operator=(const scx_simcontroller&) = delete;

    kq::v1_scheduler::SchedulerInterfaceForComponents* get_scheduler() override;
    scx_report_handler_if* get_report_handler() override;
    void run() override;
    void stop() override;
    bool status() override;
    void stop_acknowledge(kq::v1_scheduler::SchedulerRunnable* runnable) override;
    void notify_debuggable_all() override;
    void wake_for_debug() override;
    void process_idle() override;
    void shutdown() override;
    void add_callback(scx_simcallback_if* callback) override;
    void remove_callback(scx_simcallback_if* callback) override;

    void notify_stopped_all();
    void notify_running_all();

    int stopPeriodMilliseconds() const { return stopPeriod; }

private:
    std::list<scx_simcallback_if*> copyCallbacks(const char* scope);
    void notify_idle_all();

    kq::Event wake;
    int state = RUNNING;
    std::list<scx_simcallback_if*> callbacks;
    std::unique_ptr<scheduler_mapping> scheduler;
    bool runPending = false;
    // What woke a stopped simulation: a run, or work for its debuggers.
    bool released = false;
    bool debugWorkPending = false;
    // A stop asked for while a run was asked for and not yet begun.
    bool stopOnRun = false;
    // Held for a debugger: what it asks is served here, on the simulation thread.
    bool standing = false;
    // The shutdown came from outside the simulation's own course: Ctrl+C, a
    // host-time limit or a debugger.
    bool shutdownFromOutside = false;
    int stopPeriod = 20;
    bool idleDisabled = false;
};

// The process's one controller, made on first use.
scx_simcontrol_if* scx_default_simcontroller();

} // namespace scx

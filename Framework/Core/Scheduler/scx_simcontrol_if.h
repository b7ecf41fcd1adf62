// The simulation controller: it decides whether the simulation thread runs,
// stands stopped or has been shut down. The scheduler creates nothing of it;
// it only acknowledges stops and shuts down through it. The controller lives
// above the scheduler and implements this.
#pragma once

namespace kq {
namespace v1_scheduler {
class SchedulerInterfaceForComponents;
class SchedulerRunnable;
} // namespace v1_scheduler
} // namespace kq

namespace scx {

class scx_report_handler_if;
class scx_simcallback_if;

class scx_simcontrol_if
{
public:
    // The scheduler that the controller owns, made on first use.
    virtual kq::v1_scheduler::SchedulerInterfaceForComponents* get_scheduler() = 0;
    virtual scx_report_handler_if* get_report_handler() = 0;
    // Releases a stopped simulation; while it still runs, cancels the pause
    // that a pending stop would make.
    virtual void run() = 0;
    // Asks a running simulation to stop; it stops where the scheduler
    // acknowledges the request.
    virtual void stop() = 0;
    // Running, and the kernel ready to simulate.
    virtual bool status() = 0;
    // On the simulation thread, where the simulation stops: becomes stopped,
    // calls the runnable's clearStopRequest (when not null) and returns once
    // the simulation is resumed.
    virtual void stop_acknowledge(kq::v1_scheduler::SchedulerRunnable* runnable) = 0;
    virtual void notify_debuggable_all() {}
    // Has a stopped simulation serve its debuggers' work at once, as it does
    // every stop period, and stay stopped; one not yet started serves it as
    // soon as it first stands; nothing while it runs.
    virtual void wake_for_debug() {}
    virtual void process_idle() = 0;
    // Ends the simulation (a stop request while running, then sc_stop).
    virtual void shutdown() = 0;
    virtual void add_callback(scx_simcallback_if* callback) = 0;
    virtual void remove_callback(scx_simcallback_if* callback) = 0;
    virtual ~scx_simcontrol_if() {}
};

} // namespace scx

// What the scheduler needs of the simulation controller that creates it. The
// controller lives above the scheduler and implements this.
#pragma once

namespace kq {
namespace v1_scheduler {
class SchedulerRunnable;
}
} // namespace kq

namespace scx {

class scx_simcontrol_if
{
public:
    virtual ~scx_simcontrol_if() {}

    // On the simulation thread, where the simulation stops: becomes stopped,
    // calls the runnable's clearStopRequest (when not null) and returns once
    // the simulation is resumed.
    virtual void stop_acknowledge(kq::v1_scheduler::SchedulerRunnable* runnable) = 0;
    // Ends the simulation (a stop request while running, then sc_stop).
    virtual void shutdown() = 0;
};

} // namespace scx

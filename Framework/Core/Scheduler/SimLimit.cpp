#include "Framework/Core/Scheduler/SimLimit.h"

#include "Framework/Core/Scheduler/scx_scheduler_mapping.h"
#include "Framework/Core/Scheduler/scx_simcontrol_if.h"
#include "Framework/Core/Support/TickConversion.h"
#include "Framework/Core/Support/scx_report_handler_if.h"

namespace scx {

SimLimit::SimLimit(double seconds, kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                   scx_simcontrol_if* controller)
    : limit(kq::secondsToTicks(seconds, scheduler)), scheduler(scheduler), controller(controller),
      thread(scheduler->createThread("$simlimit", this))
{
    if (thread)
        thread->start();
}

SimLimit::~SimLimit()
{
    delete thread;
}

void SimLimit::threadProc()
{
    // The limit's moment is fixed when the thread first runs; a restore
    // begins the thread again, at whatever moment it restores.
    const uint64_t now = scheduler->getCurrentSimulatedTime(nullptr);
    if (!started) {
        started = true;
        end = now + limit;
    }
    const uint64_t left = end > now ? end - now : 0;
    // The limit's moment is no synchronisation point: a run stopped there is
    // the run that was never stopped, up to that moment.
    if (auto* mapping = dynamic_cast<scheduler_mapping*>(scheduler))
        mapping->waitUnseen(left);
    else
        scheduler->wait(left);
    scx_current_report_handler().info("Simulation is stopping. Reason", "scx_sched", __LINE__,
                                      "Simulated time has been exceeded.");
    controller->shutdown();
}

} // namespace scx

#include "Framework/Core/Scheduler/scx_sched.h"

#include "Framework/Core/Scheduler/SchedulerEngineAccess.h"
#include "Framework/Core/Scheduler/SimLimit.h"
#include "Framework/Core/Support/TickConversion.h"
#include "Framework/Core/Support/scx_report_handler_if.h"

namespace scx {

namespace {

// The engine's scheduler; null for an engine whose controller gave none, for
// which the functions do nothing.
kq::v1_scheduler::SchedulerInterfaceForComponents* engineScheduler()
{
    return getSchedulerEngineAccess().getScheduler();
}

} // namespace

void scx_set_simulated_time_limit(double seconds)
{
    // Kept for the life of the process and never deleted: deleting it would
    // delete its scheduler thread after the scheduler that made it, which the
    // controller destroys first.
    static SimLimit* limit = nullptr;
    if (seconds <= 0 || limit)
        return;
    SchedulerEngineAccess& engine = getSchedulerEngineAccess();
    if (engine.getScheduler())
        limit = new SimLimit(seconds, engine.getScheduler(), engine.getSimController());
}

void scx_set_minimum_sync_latency(double seconds)
{
    if (kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = engineScheduler())
        scheduler->setMinSyncLatency(kq::secondsToTicks(seconds, scheduler));
}

void scx_set_minimum_sync_latency_ticks(uint64_t ticks)
{
    if (kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = engineScheduler())
        scheduler->setMinSyncLatency(ticks);
}

double scx_get_minimum_sync_latency()
{
    kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = engineScheduler();
    return scheduler ? kq::ticksToSeconds(scheduler->getMinSyncLatency(nullptr), scheduler) : 0.0;
}

uint64_t scx_get_minimum_sync_latency_ticks()
{
    kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = engineScheduler();
    return scheduler ? scheduler->getMinSyncLatency(nullptr) : 0;
}

kq::v1_scheduler::SchedulerInterfaceForComponents* scx_get_scheduler()
{
    return engineScheduler();
}

void scx_sync(double seconds)
{
    scx_current_report_handler().warning(SCX_ID_BK_DEPRECATION, "scx_sched", __LINE__,
                                         "scx::scx_sync(): deprecated, use "
                                         "sc_core::sc_prim_channel::async_request_update() instead.");
    if (kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = engineScheduler())
        scheduler->setQuantumHint(kq::secondsToTicks(seconds, scheduler));
}

} // namespace scx

#include "Framework/Core/Scheduler/SchedulerEngineAccess.h"

#include "Framework/Core/Support/scx_report_handler_if.h"

#include <atomic>

namespace scx {

namespace {

// Debugger and console threads reach the scheduler through the engine while
// the simulation thread creates or destroys it.
std::atomic<SchedulerEngineAccess*> registeredEngine{nullptr};

} // namespace

void setSchedulerEngineAccess(SchedulerEngineAccess* engine)
{
    registeredEngine = engine;
}

SchedulerEngineAccess* findSchedulerEngineAccess()
{
    return registeredEngine;
}

SchedulerEngineAccess& getSchedulerEngineAccess()
{
    SchedulerEngineAccess* engine = registeredEngine;
    if (!engine)
        scx_exit_not_initialized();
    return *engine;
}

} // namespace scx

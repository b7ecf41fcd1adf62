#include "Framework/Core/Scheduler/SchedulerEngineAccess.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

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

SchedulerEngineAccess& getSchedulerEngineAccess()
{
    SchedulerEngineAccess* engine = registeredEngine;
    if (!engine) {
        std::fprintf(stderr, "Fatal: simulation not properly initialized: did you forget to call scx_initialize()?\n");
        std::exit(1);
    }
    return *engine;
}

} // namespace scx

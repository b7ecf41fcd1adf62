// What the scheduler functions of the programming interface use of the
// simulation engine: its scheduler and its simulation controller. The engine
// lives above the scheduler; it implements this and registers itself for as
// long as it exists.
#pragma once

namespace kq {
namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}
} // namespace kq

namespace scx {

class scx_simcontrol_if;

class SchedulerEngineAccess
{
public:
    // Null when the controller gave the engine no scheduler.
    virtual kq::v1_scheduler::SchedulerInterfaceForComponents* getScheduler() = 0;
    virtual scx_simcontrol_if* getSimController() = 0;
    // A scheduler thread was ended by an exception that left its body (cause:
    // the exception's message, or empty): without it the simulation cannot go
    // on as asked, so the run ends, failed.
    virtual void threadFailed(const char* threadName, const char* cause) = 0;

protected:
    ~SchedulerEngineAccess() {}
};

// The engine registers itself once constructed, and null when it goes.
void setSchedulerEngineAccess(SchedulerEngineAccess* engine);
// The registered engine. Without one the process ends with status 1, after
// the fatal message that asks whether scx_initialize was called.
SchedulerEngineAccess& getSchedulerEngineAccess();
// The registered engine, or null.
SchedulerEngineAccess* findSchedulerEngineAccess();

} // namespace scx

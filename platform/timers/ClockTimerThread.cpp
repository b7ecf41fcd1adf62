#include "platform/timers/ClockTimerThread.h"

#include "Framework/Core/Scheduler/ClockTimer.h"
#include "Framework/Core/Scheduler/SchedulerComponentFactory.h"
#include "platform/timers/SchedulerThread.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

enum SubInstance : uint32_t
{
    kTimer,
    kThread,
    kThreadEvent
};

} // namespace

const ComponentType& Component__ClockTimerThread64::type()
{
    static const ComponentType timer(
        {"ClockTimerThread64",
         "Clocking",
         "A ClockTimerThread64 is a drop-in replacement for ClockTimer64. The main difference to the ClockTimer "
         "component is that the ClockTimerThread runs the signal() callback from a proper scheduler thread. This "
         "mean that the signal() function may directly or indirectly invoke wait() functions to wait for time or "
         "events. This is not allowed for the ClockTimer component which does not use a thread. Components which "
         "issue bus transactions from within the timer signal() callback must use ClockTimerThread(64) rather than "
         "ClockTimer(64).",
         "11.6.36",
         "11.6.36",
         "../#SCHED#",
         false,
         {},
         {{"timer", &frameworkFactory<kq::SchedulerComponentFactory0<kq::ClockTimer64>>},
          {"thread", &SchedulerThread_GetFactory},
          {"thread_event", &SchedulerThreadEvent_GetFactory}}});
    return timer;
}

Component__ClockTimerThread64::Component__ClockTimerThread64(const char* name, scx::SimulationContext* context,
                                                             const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

void Component__ClockTimerThread64::bindBehaviours()
{
    timer_control.cancel.bind<&Component__ClockTimerThread64::cancel>(this);
    timer_control.set.bind<&Component__ClockTimerThread64::set>(this);
    timer_control.isSet.bind<&Component__ClockTimerThread64::isSet>(this);
    timer_control.remaining.bind<&Component__ClockTimerThread64::remaining>(this);
    thread_control.threadProc.bind<&Component__ClockTimerThread64::expiryLoop>(this);
    timer_expiry.signal.bind<&Component__ClockTimerThread64::handOff>(this);
}

void Component__ClockTimerThread64::publishPorts()
{
    publishPort("timer_callback", timer_callback);
    publishPort("timer_control", timer_control);
    publishPort("clk_in", clk_in);
}

void Component__ClockTimerThread64::wirePorts()
{
    clk_in.connectTo(subInstancePort(kThread, "clk_in"));
    clk_in.connectTo(subInstancePort(kTimer, "clk_in"));
    thread_control.connectTo(subInstancePort(kThread, "control"));
    event_control.connectTo(subInstancePort(kThreadEvent, "control"));
    subInstancePort(kTimer, "timer_callback").connectTo(timer_expiry);
    timer_command.connectTo(subInstancePort(kTimer, "timer_control"));
}

uint64_t Component__ClockTimerThread64::handOff()
{
    // The timer context may not wait: the thread takes the expiry.
    expiryPending = true;
    event_control.notify();
    return 0;
}

void Component__ClockTimerThread64::expiryLoop(unsigned int, void*)
{
    for (;;) {
        if (!expiryPending)
            event_control.wait();
        // Cleared before the callback, so that an expiry during it is seen.
        expiryPending = false;
        const uint64_t next = timer_callback.signal();
        if (next != 0)
            timer_command.set(next);
    }
}

const ComponentType& Component__ClockTimerThread::type()
{
    static const ComponentType timer(
        {"ClockTimerThread",
         "Clocking",
         "A ClockTimerThread(64) is a drop-in replacement for a ClockTimer(64) component. The main difference to "
         "the ClockTimer component is that the ClockTimerThread runs the signal() callback from a proper scheduler "
         "thread. This mean that the signal() function may directly or indirectly invoke wait() functions to wait "
         "for time or events. This is not allowed for the ClockTimer component which does not use a thread. "
         "Components which issue bus transactions from within the timer signal() callback must use "
         "ClockTimerThread(64) rather than ClockTimer(64).",
         "11.6.36",
         "11.6.36",
         "../#SCHED#",
         false,
         {},
         {{"timer", &ClockTimerThread64_GetFactory}}});
    return timer;
}

Component__ClockTimerThread::Component__ClockTimerThread(const char* name, scx::SimulationContext* context,
                                                         const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

void Component__ClockTimerThread::bindBehaviours()
{
    timer_control.cancel.bind<&Component__ClockTimerThread::cancel>(this);
    timer_control.set.bind<&Component__ClockTimerThread::set>(this);
    timer_control.isSet.bind<&Component__ClockTimerThread::isSet>(this);
    timer_control.remaining.bind<&Component__ClockTimerThread::remaining>(this);
    timer_expiry.signal.bind<&Component__ClockTimerThread::expired>(this);
}

void Component__ClockTimerThread::publishPorts()
{
    publishPort("timer_callback", timer_callback);
    publishPort("timer_control", timer_control);
    publishPort("clk_in", clk_in);
}

void Component__ClockTimerThread::wirePorts()
{
    clk_in.connectTo(subInstancePort(kTimer, "clk_in"));
    subInstancePort(kTimer, "timer_callback").connectTo(timer_expiry);
    timer_command.connectTo(subInstancePort(kTimer, "timer_control"));
}

kq::ComponentFactory* ClockTimerThread64_GetFactory()
{
    return newGeneratedFactory<Component__ClockTimerThread64>();
}

kq::ComponentFactory* ClockTimerThread_GetFactory()
{
    return newGeneratedFactory<Component__ClockTimerThread>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

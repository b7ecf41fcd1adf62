#include "Framework/Runtime/scx_simcontroller.h"

#include "Framework/Core/Scheduler/SchedulerEngineAccess.h"
#include "Framework/Core/Scheduler/scx_scheduler_mapping.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/SimulationSingletons.h"
#include "Framework/Core/Support/SingletonRegistry.h"
#include "Framework/Core/Support/scx_report_handler_if.h"

#include <systemc>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

namespace scx {

namespace {

const char* const messageType = "scx::scx_simcontroller";
const char* const sourceFile = "Framework/Runtime/scx_simcontroller";

simulation_controller_mutexes& mutexes()
{
    return *kq::Singleton<simulation_controller_mutexes>::get();
}

void trace(const char* text)
{
    scx_current_report_handler().info(500, messageType, sourceFile, __LINE__, "%s", text);
}

// The stop request goes to the engine's scheduler; without an engine the
// process ends with the message that scx_initialize was not called.
void requestSchedulerStop()
{
    if (kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = getSchedulerEngineAccess().getScheduler())
        scheduler->stopRequest();
}

} // namespace

scx_simcontroller::scx_simcontroller()
{
    wake.create(false, false);
    std::string text;
    if (BKEnvironmentVariables::try_get_env("BK_SCX_STOP_PERIOD", text))
        stopPeriod = std::max(1, std::atoi(text.c_str()));
    idleDisabled = BKEnvironmentVariables::is_env_present("BK_SCX_DISABLE_IDLE");
}

scx_simcontroller::~scx_simcontroller()
{
    scheduler.reset();
    simcontrol_ptr_holder* holder = kq::Singleton<simcontrol_ptr_holder>::get();
    if (holder->ptr == this)
        holder->ptr = nullptr;
    {
        kq::NamedLock guard("callbacks mutex for simcontroller.~scx_simcontroller", mutexes().callbacksLock);
        callbacks.clear();
    }
    wake.close();
}

kq::v1_scheduler::SchedulerInterfaceForComponents* scx_simcontroller::get_scheduler()
{
    if (!scheduler)
        scheduler.reset(new scheduler_mapping(this));
    return scheduler.get();
}

scx_report_handler_if* scx_simcontroller::get_report_handler()
{
    return scx_get_default_report_handler();
}

void scx_simcontroller::run()
{
    trace("run()");
    kq::NamedLock guard("status mutex for simcontroller.run", mutexes().statusLock);
    if (state == STOPPED) {
        released = true;
        stopOnRun = false;
        wake.set();
    } else if (state == RUNNING) {
        runPending = true;
    }
}

void scx_simcontroller::wake_for_debug()
{
    kq::NamedLock guard("status mutex for simcontroller.wake_for_debug", mutexes().statusLock);
    // Work asked for before the kernel first runs is served as soon as the
    // simulation first stands, not a stop period later.
    if (state == RUNNING && !sc_core::sc_is_running())
        debugWorkPending = true;
    if (state != STOPPED)
        return;
    debugWorkPending = true;
    wake.set();
}

void scx_simcontroller::stop()
{
    trace("stop()");
    kq::NamedLock guard("status mutex for simcontroller.stop", mutexes().statusLock);
    // A run asked for and not yet begun begins and stops at once: whoever
    // saw it run hears of its stop.
    if (state == STOPPED && released)
        stopOnRun = true;
    if (state != RUNNING)
        return;
    requestSchedulerStop();
    runPending = false;
}

bool scx_simcontroller::status()
{
    kq::NamedLock guard("status mutex for simcontroller.status", mutexes().statusLock);
    // A run asked for runs already: nothing may take the simulation for
    // stopped between the request and the simulation thread's waking.
    return sc_core::sc_is_running() && (state == RUNNING || (state == STOPPED && released));
}

void scx_simcontroller::stop_acknowledge(kq::v1_scheduler::SchedulerRunnable* runnable)
{
    scx_current_report_handler().info(500, messageType, sourceFile, __LINE__, "stop_acknowledge(runnable=%p)",
                                      static_cast<void*>(runnable));
    kq::CriticalSection& statusLock = mutexes().statusLock;
    statusLock.lock();
    if (state == RUNNING) {
        state = STOPPED;
        released = false;
        if (!runPending) {
            statusLock.unlock();
            trace("stopped");
            notify_stopped_all();
            statusLock.lock();
        }
    }
    statusLock.unlock();

    if (runnable)
        runnable->clearStopRequest();

    statusLock.lock();
    if (state == STOPPED) {
        if (!runPending) {
            statusLock.unlock();
            trace("debuggable");
            statusLock.lock();
            standing = true;
            // Idle work keeps its period; a debugger's work is served when it comes.
            while (state == STOPPED && !released) {
                const bool debugWork = debugWorkPending;
                debugWorkPending = false;
                statusLock.unlock();
                // A failed wait counts as a time-out.
                const bool timedOut = !debugWork && wake.wait(uint32_t(stopPeriod));
                // Disabled idle work is left out here, and not reported.
                if (timedOut && !idleDisabled)
                    process_idle();
                if (timedOut || debugWork)
                    notify_debuggable_all();
                statusLock.lock();
            }
            standing = false;
            // Said where the wait ends, also when a shutdown ended it; a stop
            // asked for meanwhile finds the run released and keeps to it.
            statusLock.unlock();
            trace("running");
            statusLock.lock();
            // Held to the change of state: a stop in between would be lost.
            released = false;
        }
        if (state == STOPPED) {
            state = RUNNING;
            statusLock.unlock();
            notify_running_all();
            statusLock.lock();
            if (stopOnRun && state == RUNNING) {
                stopOnRun = false;
                requestSchedulerStop();
            }
        }
    }
    runPending = false;
    if (state != SHUTDOWN) {
        statusLock.unlock();
        return;
    }
    trace("shutdown");
    const bool endHere = shutdownFromOutside;
    statusLock.unlock();
    // The kernel ends with the delta cycle, and the threads that the stop
    // found waiting in it would run on first: a processor would run code
    // that nobody asked to run. A run the simulation ends itself lets them,
    // as its instruction counts have always had it.
    if (endHere && scheduler)
        scheduler->stopOtherThreads();
    // The kernel ends around this process; it never runs on. The event is
    // never freed, as the waiting process outlives every scope.
    static sc_core::sc_event* never = new sc_core::sc_event;
    sc_core::wait(*never);
}

std::list<scx_simcallback_if*> scx_simcontroller::copyCallbacks(const char* scope)
{
    kq::NamedLock guard(scope, mutexes().callbacksLock);
    return callbacks;
}

void scx_simcontroller::notify_debuggable_all()
{
    for (scx_simcallback_if* callback : copyCallbacks("callback mutex for simcontroller.notify_debuggable_all"))
        callback->notify_debuggable();
}

void scx_simcontroller::notify_idle_all()
{
    for (scx_simcallback_if* callback : copyCallbacks("callbacks mutex for simcontroller.notify_idle_all"))
        callback->process_idle();
}

void scx_simcontroller::notify_stopped_all()
{
    for (scx_simcallback_if* callback : copyCallbacks("callback mutex for simcontroller.notify_stopped_all"))
        callback->notify_stopped();
}

void scx_simcontroller::notify_running_all()
{
    for (scx_simcallback_if* callback : copyCallbacks("callback mutex for simcontroller.tmpCallbacks"))
        callback->notify_running();
}

void scx_simcontroller::process_idle()
{
    if (idleDisabled) {
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true))
            scx_current_report_handler().info(messageType, sourceFile, __LINE__,
                                              "process_idle() disabled as BK_SCX_DISABLE_IDLE was defined");
        return;
    }
    notify_idle_all();
}

void scx_simcontroller::shutdown()
{
    trace("shutdown()");
    kq::NamedLock guard("status mutex for simcontroller.shutdown", mutexes().statusLock);
    if (state == SHUTDOWN)
        return;
    shutdownFromOutside = standing || (scheduler && !scheduler->isKernelThread());
    if (state == RUNNING)
        requestSchedulerStop();
    else
        wake.set();
    state = SHUTDOWN;
    const char* const calledTwice = "sc_stop has already been called";
    sc_core::sc_actions previous = sc_core::sc_report_handler::set_actions(calledTwice, sc_core::SC_DO_NOTHING);
    sc_core::sc_stop();
    sc_core::sc_report_handler::set_actions(calledTwice, previous);
}

void scx_simcontroller::add_callback(scx_simcallback_if* callback)
{
    if (!callback)
        return;
    kq::NamedLock guard("callbacks mutex for simcontroller.add_callback", mutexes().callbacksLock);
    callbacks.push_back(callback);
}

void scx_simcontroller::remove_callback(scx_simcallback_if* callback)
{
    kq::NamedLock guard("callbacks mutex for simcontroller.remove_callback", mutexes().callbacksLock);
    callbacks.remove(callback);
}

scx_simcontrol_if* scx_default_simcontroller()
{
    simcontrol_ptr_holder* holder = kq::Singleton<simcontrol_ptr_holder>::get();
    kq::NamedLock guard("status mutex for scx_default_simcontroller", mutexes().statusLock);
    if (!holder->ptr)
        holder->ptr = new scx_simcontroller();
    return holder->ptr;
}

} // namespace scx

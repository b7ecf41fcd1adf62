#include "Framework/Core/Scheduler/scx_scheduler_mapping.h"

#include "Framework/Core/Scheduler/SchedulerEngineAccess.h"
#include "Framework/Core/Scheduler/scx_simcontrol_if.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Core/eslapi/AsyncStopRequestInterface.h"
#include "Framework/Core/eslapi/TemporalDecouplingInterface.h"

#include <systemc>
#include <sysc/kernel/sc_dynamic_processes.h>
#include <tlm>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace scx {

using namespace kq::v1_scheduler;

namespace {

const char* const sourceFile = "gen/scx_scheduler_mapping";
const int stackSize = 0x20000;

typedef unsigned long long ull;

const char* nameOr(const char* name, const char* fallback)
{
    return name ? name : fallback;
}

// The message of the exception being handled, or empty.
std::string currentExceptionText()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return std::string();
    }
}

const void* processKey(const sc_core::sc_process_handle& handle)
{
    return handle.get_process_object();
}

// A variable that is exactly "1".
bool envFlag(const char* name)
{
    std::string value;
    return BKEnvironmentVariables::try_get_env(name, value) && value == "1";
}

double globalQuantumSeconds()
{
    return tlm::tlm_global_quantum::instance().get().to_seconds();
}

bool processControlAllowed(const sc_core::sc_process_handle& handle)
{
    return sc_core::sc_is_running() && handle.valid() && !handle.terminated() &&
           handle != sc_core::sc_get_current_process_handle();
}

} // namespace

// One event with the trace of its notifications.
class scheduler_mapping_sc_event
{
public:
    scheduler_mapping_sc_event(scheduler_mapping& scheduler, const char* label) : scheduler(scheduler), label(label) {}

    void notify()
    {
        scheduler.trace(scheduler_mapping::TRACE_SYSTEMC, type, "notify('%s'): sc_event::notify()", label.c_str());
        event.notify();
    }

    // 0 ticks is a delta notification.
    void notify(uint64_t ticks)
    {
        scheduler.trace(scheduler_mapping::TRACE_SYSTEMC, type, "notify('%s'): sc_event::notify(%llu)", label.c_str(),
                        ull(ticks));
        event.notify(sc_core::sc_time::from_value(ticks));
    }

    void cancel()
    {
        scheduler.trace(scheduler_mapping::TRACE_SYSTEMC, type, "notify('%s'): sc_event::cancel()", label.c_str());
        event.cancel();
    }

    sc_core::sc_event event;

private:
    static constexpr const char* type = "scx::scheduler_mapping_sc_event";
    scheduler_mapping& scheduler;
    std::string label;
};

// A timer as its SC_METHOD sees it.
class scheduler_mapping_sc_method_runnable
{
public:
    virtual const char* getName() const = 0;
    // Forget the method and cancel a pending expiry.
    virtual void detach() = 0;
    virtual void expire() = 0;
    virtual ~scheduler_mapping_sc_method_runnable() {}
};

// A scheduler thread as its SC_THREAD sees it.
class scheduler_mapping_sc_thread_runnable
{
public:
    virtual const char* getName() const = 0;
    virtual void run() = 0;
    virtual void set_default_quantum_size(double seconds) = 0;
    virtual void break_quantum(double seconds) = 0;
    virtual void set_next_quantum_size(double seconds) = 0;
    virtual bool stop_request() = 0;
    // The body has ended.
    virtual void mark_ended() = 0;
    virtual SchedulerRunnable* runnable() { return nullptr; }
    virtual ~scheduler_mapping_sc_thread_runnable() {}
};

// The SC_METHOD of a timer. Its process holds it, with the timer's event, for
// as long as the process exists, so the process never refers to freed memory
// after its timer is gone.
class scheduler_mapping_sc_method
{
public:
    scheduler_mapping_sc_method(scheduler_mapping& scheduler, std::shared_ptr<scheduler_mapping_sc_event> event,
                                scheduler_mapping_sc_method_runnable* timer)
        : scheduler(scheduler), event(std::move(event)), timer(timer), name(timer->getName())
    {
        scheduler.trace(scheduler_mapping::TRACE_THREADS, type, "scheduler_mapping_sc_method() name=%s", name.c_str());
    }

    static std::shared_ptr<scheduler_mapping_sc_method> spawn(scheduler_mapping& scheduler,
                                                              std::shared_ptr<scheduler_mapping_sc_event> event,
                                                              scheduler_mapping_sc_method_runnable* timer)
    {
        auto method = std::make_shared<scheduler_mapping_sc_method>(scheduler, event, timer);
        scheduler.trace(scheduler_mapping::TRACE_SYSTEMC, type,
                        "scheduler_mapping_sc_method('%s'): sc_core::sc_spawn(method_proc, stack_size=%d)",
                        method->name.c_str(), stackSize);
        sc_core::sc_spawn_options options;
        options.spawn_method();
        options.dont_initialize();
        options.set_sensitivity(&event->event);
        options.set_stack_size(stackSize);
        method->handle = sc_core::sc_spawn([method] { method->method_proc(); }, nullptr, &options);
        scheduler.addScMethod(processKey(method->handle), method.get());
        return method;
    }

    // Leaves the scheduler's map and the timer for good; the process stays,
    // inert.
    void dispose()
    {
        scheduler.removeScMethod(processKey(handle));
        if (timer)
            timer->detach();
        timer = nullptr;
        // A method may suspend itself: it then stays where it is, and its
        // event wakes it no more.
        if (sc_core::sc_is_running() && handle.valid() && !handle.terminated())
            handle.suspend();
    }

    scheduler_mapping& scheduler;
    std::shared_ptr<scheduler_mapping_sc_event> event;
    scheduler_mapping_sc_method_runnable* timer;
    sc_core::sc_process_handle handle;

private:
    static constexpr const char* type = "scx::scheduler_mapping_sc_method";

    void method_proc()
    {
        scheduler.trace(scheduler_mapping::TRACE_THREADS, type, "method_proc() name=%s: enter", name.c_str());
        if (timer) {
            try {
                timer->expire();
            } catch (const sc_core::sc_unwind_exception&) {
                throw;
            } catch (...) {
                scx_current_report_handler().warning(name.c_str(), sourceFile, __LINE__,
                                                     "Uncaught exception, method terminated");
                dispose();
            }
        }
        scheduler.trace(scheduler_mapping::TRACE_THREADS, type, "method_proc() name=%s: leave", name.c_str());
    }

    std::string name;
};

// The SC_THREAD of a scheduler thread; its process holds it for as long as
// the process exists.
class scheduler_mapping_sc_thread
{
public:
    scheduler_mapping_sc_thread(scheduler_mapping& scheduler, scheduler_mapping_sc_thread_runnable* thread)
        : scheduler(scheduler), thread(thread), name(thread->getName())
    {
        scheduler.trace(scheduler_mapping::TRACE_THREADS, type, "scheduler_mapping_sc_thread() name=%s", name.c_str());
    }

    ~scheduler_mapping_sc_thread()
    {
        scheduler.trace(scheduler_mapping::TRACE_THREADS, type, "~scheduler_mapping_sc_thread() name=%s",
                        name.c_str());
    }

    static std::shared_ptr<scheduler_mapping_sc_thread> spawn(scheduler_mapping& scheduler,
                                                              scheduler_mapping_sc_thread_runnable* thread,
                                                              int stack)
    {
        auto wrapper = std::make_shared<scheduler_mapping_sc_thread>(scheduler, thread);
        scheduler.trace(scheduler_mapping::TRACE_SYSTEMC, type,
                        "scheduler_mapping_sc_thread('%s'): sc_core::sc_spawn(thread_proc, stack_size=%d)",
                        wrapper->name.c_str(), stack);
        sc_core::sc_spawn_options options;
        options.set_stack_size(stack);
        wrapper->handle = sc_core::sc_spawn([wrapper] { wrapper->thread_proc(); }, nullptr, &options);
        scheduler.addScThread(processKey(wrapper->handle), wrapper.get());
        return wrapper;
    }

    // The thread object is going away. A body that has begun stops where it
    // is, never to continue; one that has not begun will skip the runnable.
    void detach()
    {
        scheduler.trace(scheduler_mapping::TRACE_THREADS, type, "terminate() name=%s", name.c_str());
        thread = nullptr;
        if (!started)
            return;
        scheduler.removeScThread(processKey(handle));
        if (processControlAllowed(handle))
            handle.suspend();
    }

    // Unwinds the body wherever it waits and begins it again: at once for
    // another process, and for the running one by leaving its own stack.
    void restart()
    {
        restartDue = false;
        if (!thread || !handle.valid() || handle.terminated())
            return;
        scheduler.trace(scheduler_mapping::TRACE_THREADS, type, "restart() name=%s", name.c_str());
        handle.reset();
    }

    bool started = false;
    // A restore is to begin the body again.
    bool restartDue = false;
    scheduler_mapping& scheduler;
    scheduler_mapping_sc_thread_runnable* thread;
    sc_core::sc_process_handle handle;
    // The end of the body's unseen wait. It is the thread's, not its stack's:
    // a run that ends while the body waits leaves neither the kernel nor the
    // event's list of waiters pointing into a stack that never resumes.
    sc_core::sc_event unseenEnd;

private:
    static constexpr const char* type = "scx::scheduler_mapping_sc_thread";

    void thread_proc()
    {
        started = true;
        scheduler.trace(scheduler_mapping::TRACE_THREADS, type, "thread_proc() name=%s: enter", name.c_str());
        if (thread && scheduler.taDisabled()) {
            scheduler.trace(scheduler_mapping::TRACE_THREADS, type,
                            "set_default_quantum_size() name=%s: tlm::tlm_global_quantum::instance().get()=%.9fs",
                            name.c_str(), globalQuantumSeconds());
            thread->set_default_quantum_size(globalQuantumSeconds());
        }
        if (thread) {
            try {
                thread->run();
                scheduler.trace(scheduler_mapping::TRACE_THREADS, type,
                                "thread_proc() name=%s: thread terminated because thread function returned",
                                name.c_str());
            } catch (const sc_core::sc_unwind_exception&) {
                throw;
            } catch (...) {
                scx_current_report_handler().warning(name.c_str(), sourceFile, __LINE__,
                                                     "Uncaught exception, thread terminated");
                if (SchedulerEngineAccess* engine = findSchedulerEngineAccess())
                    engine->threadFailed(name.c_str(), currentExceptionText().c_str());
            }
        }
        // The thread may have been destroyed by its own body.
        scheduler.trace(scheduler_mapping::TRACE_THREADS, type, "terminate() name=%s", name.c_str());
        scheduler.removeScThread(processKey(handle));
        if (thread)
            thread->mark_ended();
        thread = nullptr;
    }

    std::string name;
};

class scheduler_mapping_Timer : public Timer, public scheduler_mapping_sc_method_runnable
{
public:
    scheduler_mapping_Timer(scheduler_mapping& scheduler, const char* name, TimerCallback* callback)
        : scheduler(scheduler), name(name), callback(callback),
          event(std::make_shared<scheduler_mapping_sc_event>(scheduler, "timer_loop_event"))
    {
        scheduler.trace(scheduler_mapping::TRACE_TIMERS, type, "scheduler_mapping_Timer() name=%s", name);
        method = scheduler_mapping_sc_method::spawn(scheduler, event, this);
    }

    ~scheduler_mapping_Timer() override
    {
        scheduler.trace(scheduler_mapping::TRACE_TIMERS, type, "~scheduler_mapping_Timer() name=%s", name.c_str());
        cancelExpiry();
        scheduler.removeTimer(this);
        if (method) {
            method->timer = nullptr;
            method->dispose();
        }
    }

    const char* getName() const override { return name.c_str(); }

    void setFrequency(FrequencySource*) override
    {
        scx_current_report_handler().warning(SCX_ID_BK_DEPRECATION, sourceFile, __LINE__,
                                             "%s: kq::Timer::setFrequency() is not supported", name.c_str());
    }

    void cancel() override
    {
        scheduler.trace(scheduler_mapping::TRACE_TIMERS, type, "cancel() name=%s", name.c_str());
        cancelExpiry();
    }

    bool set(uint64_t ticks) override
    {
        scheduler.trace(scheduler_mapping::TRACE_TIMERS, type, "set(ticks=%llu)=%d name=%s", ull(ticks), 1,
                        name.c_str());
        arm(ticks + scheduler.callerLocalTime());
        scheduler.breakCallerQuantum(ticks);
        return true;
    }

    bool isSet() override
    {
        scheduler.trace(scheduler_mapping::TRACE_TIMERS, type, "isSet()=%d name=%s (timer_interval=%llu)", pending,
                        name.c_str(), ull(interval));
        return pending;
    }

    uint64_t remaining() override
    {
        uint64_t now = sc_core::sc_time_stamp().value();
        uint64_t left = pending ? setTime + interval - now : 0;
        if (pending) {
            uint64_t ahead = scheduler.callerLocalTime();
            left = left > ahead ? left - ahead : 0;
        }
        // Devices read their counters on every register read.
        if (scheduler.tracing(scheduler_mapping::TRACE_TIMERS))
            scheduler.trace(scheduler_mapping::TRACE_TIMERS, type, "remaining()=%llu name=%s current=%llu", ull(left),
                            name.c_str(), ull(now));
        return left;
    }

    void detach() override
    {
        method.reset();
        cancelExpiry();
    }

    void expire() override
    {
        if (!pending)
            return;
        event->cancel();
        pending = false;
        interval = 0;
        // The method outlives its timer; it no longer names this timer when
        // the callback destroyed it.
        scheduler_mapping_sc_method* wrapper = method.get();
        scheduler_mapping_sc_method_runnable* self = this;
        uint64_t again = callback->timerCallback();
        if (wrapper->timer != self)
            return;
        if (again)
            arm(again);
    }

private:
    static constexpr const char* type = "scx::scheduler_mapping_Timer";

    void arm(uint64_t ticks)
    {
        if (pending)
            event->cancel();
        pending = true;
        interval = ticks;
        setTime = sc_core::sc_time_stamp().value();
        event->notify(ticks);
    }

    void cancelExpiry()
    {
        if (!pending)
            return;
        event->cancel();
        pending = false;
        interval = 0;
    }

    scheduler_mapping& scheduler;
    std::string name;
    TimerCallback* callback;
    uint64_t interval = 0;
    uint64_t setTime = 0;
    std::shared_ptr<scheduler_mapping_sc_event> event;
    std::shared_ptr<scheduler_mapping_sc_method> method;
    bool pending = false;
};

class scheduler_mapping_Thread : public SchedulerThread,
                                 public FrequencyObserver,
                                 public scheduler_mapping_sc_thread_runnable
{
public:
    scheduler_mapping_Thread(scheduler_mapping& scheduler, const char* name, SchedulerRunnable* runnable_)
        : scheduler(scheduler), name(name), runnable_(runnable_)
    {
    }

    ~scheduler_mapping_Thread() override
    {
        scheduler.trace(scheduler_mapping::TRACE_THREADS, type, "~scheduler_mapping_Thread() name=%s", name.c_str());
        if (source)
            source->removeObserver(this);
        scheduler.removeThread(this);
        if (wrapper)
            wrapper->detach();
    }

    const char* getName() const override { return name.c_str(); }
    SchedulerRunnable* getRunnable() override { return runnable_; }
    SchedulerRunnable* runnable() override { return runnable_; }

    void setFrequency(FrequencySource* newSource) override
    {
        if (!scheduler.taDisabled())
            scx_current_report_handler().warning(SCX_ID_BK_DEPRECATION, sourceFile, __LINE__,
                                                 "%s: kq::SchedulerThread::setFrequency() is not supported",
                                                 name.c_str());
        if (source)
            source->removeObserver(this);
        source = newSource;
        frequency = source ? source->getFrequency() : 0;
        traceSource("setFrequency(%s:%.1fHz) name=%s");
        if (source)
            source->addObserver(this);
    }

    void start() override
    {
        if (wrapper || ended)
            return;
        scheduler.trace(scheduler_mapping::TRACE_THREADS, type, "start() name=%s", name.c_str());
        if (scheduler.taDisabled()) {
            scheduler.trace(scheduler_mapping::TRACE_THREADS, type,
                            "set_default_quantum_size() name=%s: tlm::tlm_global_quantum::instance().get()=%.9fs",
                            name.c_str(), globalQuantumSeconds());
            set_default_quantum_size(globalQuantumSeconds());
        }
        int stack = stackSize;
        uint64_t wanted = 0;
        if (runnable_->getThreadProperty(TP_STACK_SIZE, wanted) && wanted >= uint64_t(stackSize))
            stack = int((wanted + 4095) & ~uint64_t(4095));
        wrapper = scheduler_mapping_sc_thread::spawn(scheduler, this, stack);
        scheduler.trace(scheduler_mapping::TRACE_THREADS, type, "start() name=%s returned", name.c_str());
    }

    void notifyFrequencyChanged(FrequencySource*) override
    {
        frequency = source ? source->getFrequency() : 0;
        traceSource("notifyFrequencyChanged(%s:%.1fHz) name=%s");
    }

    void notifyFrequencySourceDestroyed(FrequencySource*) override
    {
        traceSource("notifyFrequencySourceDestroyed(%s:%.1fHz) name=%s");
        source = nullptr;
        frequency = 0;
    }

    void run() override { runnable_->threadProc(); }

    void set_default_quantum_size(double seconds) override
    {
        uint64_t ticks = runnableTicks(seconds);
        scheduler.trace(scheduler_mapping::TRACE_THREADS, type,
                        "set_default_quantum_size(%.9fs) name=%s: runnable->setThreadProperty(TP_DEFAULT_QUANTUM_SIZE, "
                        "ticks=%llu)",
                        seconds, name.c_str(), ull(ticks));
        runnable_->setThreadProperty(TP_DEFAULT_QUANTUM_SIZE, ticks);
    }

    void break_quantum(double seconds) override
    {
        uint64_t ticks = runnableTicks(seconds);
        scheduler.trace(scheduler_mapping::TRACE_THREADS, type,
                        "break_quantum(%.9fs) name=%s: runnable->breakQuantum(ticks=%llu)", seconds, name.c_str(),
                        ull(ticks));
        runnable_->breakQuantum(ticks);
    }

    void set_next_quantum_size(double seconds) override
    {
        uint64_t ticks = runnableTicks(seconds);
        scheduler.trace(scheduler_mapping::TRACE_THREADS, type,
                        "set_next_quantum_size(%.9fs) name=%s: runnable->setThreadProperty(TP_BREAK_QUANTUM, ticks=%llu)",
                        seconds, name.c_str(), ull(ticks));
        runnable_->setThreadProperty(TP_BREAK_QUANTUM, ticks);
    }

    bool stop_request() override { return runnable_->stopRequest(); }

    void mark_ended() override
    {
        wrapper.reset();
        ended = true;
    }

private:
    static constexpr const char* type = "scx::scheduler_mapping_Thread";

    // 0 for 0 seconds, else whole cycles of the thread's clock rounded up
    // and at least 1.
    uint64_t runnableTicks(double seconds) const
    {
        if (seconds == 0)
            return 0;
        uint64_t ticks = static_cast<uint64_t>(std::ceil(seconds * frequency));
        return ticks ? ticks : 1;
    }

    void traceSource(const char* format)
    {
        if (scheduler.tracing(scheduler_mapping::TRACE_THREADS))
            scheduler.trace(scheduler_mapping::TRACE_THREADS, type, format, source ? source->getName() : "(NULL)",
                            source ? frequency : 0.0, name.c_str());
    }

    scheduler_mapping& scheduler;
    std::string name;
    FrequencySource* source = nullptr;
    double frequency = 0;
    SchedulerRunnable* runnable_;
    std::shared_ptr<scheduler_mapping_sc_thread> wrapper;
    bool ended = false;
};

class scheduler_mapping_ThreadSignal : public ThreadSignal
{
public:
    scheduler_mapping_ThreadSignal(scheduler_mapping& scheduler, const char* name)
        : scheduler(scheduler), name(name), event(scheduler, "thread_signal")
    {
    }

    ~scheduler_mapping_ThreadSignal() override
    {
        scheduler.trace(scheduler_mapping::TRACE_SIGNALS, type, "~scheduler_mapping_ThreadSignal() name=%s",
                        name.c_str());
        scheduler.removeThreadSignal(this);
    }

    const char* getName() const override { return name.c_str(); }

    void notify() override
    {
        scheduler.trace(scheduler_mapping::TRACE_SIGNALS, type, "notify() name=%s", name.c_str());
        if (sc_core::sc_is_running())
            event.notify();
    }

    sc_core::sc_event& scEvent() { return event.event; }

private:
    static constexpr const char* type = "scx::scheduler_mapping_ThreadSignal";
    scheduler_mapping& scheduler;
    std::string name;
    scheduler_mapping_sc_event event;
};

// A primitive channel that any OS thread can trigger: on the kernel thread it
// notifies its event for the next delta cycle, elsewhere it asks the kernel
// for an asynchronous update that does so.
class async_request : public sc_core::sc_prim_channel
{
public:
    async_request(const char* name, scheduler_mapping& scheduler) : sc_core::sc_prim_channel(name), scheduler(scheduler)
    {
    }

    void request()
    {
        if (pending.exchange(true))
            return;
        if (scheduler.isKernelThread())
            event.notify(sc_core::SC_ZERO_TIME);
        else
            async_request_update();
    }

    void clear()
    {
        pending = false;
        event.cancel();
    }

    bool isPending() const { return pending; }

    sc_core::sc_event event;

private:
    void update() override
    {
        if (pending)
            event.notify(sc_core::SC_ZERO_TIME);
        else
            event.cancel();
    }

    scheduler_mapping& scheduler;
    std::atomic<bool> pending{false};
};

// Stands for the scheduler itself when a stop is acknowledged without a
// runnable that accepted it.
class clear_stop_request_proxy_class : public SchedulerRunnable
{
public:
    explicit clear_stop_request_proxy_class(scheduler_mapping& scheduler) : scheduler(scheduler) {}

    const char* getName() const override { return "scx::clear_stop_request_proxy_class"; }
    void threadProc() override {}
    void breakQuantum(uint64_t) override {}
    bool stopRequest() override { return false; }
    void clearStopRequest() override { scheduler.clearStopRequest(); }
    bool setThreadProperty(uint32_t, uint64_t) override { return false; }
    bool getThreadProperty(uint32_t, uint64_t&) override { return false; }

private:
    scheduler_mapping& scheduler;
};

// One of the scheduler's interfaces, which answers for itself.
template <class Interface> class own_interface : public Interface
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (minRev > Interface::IFREVISION() || (std::strcmp(ifName, Interface::IFNAME()) != 0 &&
                                                 std::strcmp(ifName, eslapi::CAInterface::IFNAME()) != 0))
            return nullptr;
        if (actualRev)
            *actualRev = Interface::IFREVISION();
        return this;
    }
};

// Tells a scheduler thread that runs long between turns of the kernel that
// a stop request waits for one.
class async_stop_request_query : public own_interface<kq::v1_scheduler::AsyncStopRequestInterface>
{
public:
    explicit async_stop_request_query(const async_request& request) : request(request) {}

    bool isAsyncStopPending() override { return request.isPending(); }

private:
    const async_request& request;
};

// What a scheduler thread running ahead of simulated time and the components
// its code reaches ask of the scheduler.
class temporal_decoupling : public own_interface<kq::v1_scheduler::TemporalDecouplingInterface>
{
public:
    explicit temporal_decoupling(scheduler_mapping& scheduler) : scheduler(scheduler) {}

    uint64_t ticksToNextEvent(uint64_t horizon) override { return scheduler.ticksToNextEvent(horizon); }
    uint64_t callerLocalTime() override { return scheduler.callerLocalTime(); }
    uint64_t quantaBegun() override { return scheduler.quantaBegun(); }

private:
    scheduler_mapping& scheduler;
};

// The scheduler's side of a restore inside the running simulation.
class scheduler_restore : public own_interface<kq::v1_scheduler::SchedulerRestoreInterface>
{
public:
    explicit scheduler_restore(scheduler_mapping& scheduler) : scheduler(scheduler) {}

    void restoreTime(uint64_t ticks) override { scheduler.restoreTime(ticks); }
    void restartThreads() override { scheduler.restartThreads(); }

private:
    scheduler_mapping& scheduler;
};

struct scheduler_mapping::Kernel
{
    explicit Kernel(scheduler_mapping& scheduler)
        : stopRequest("scx::async_stop_request", scheduler), stopRequestQuery(stopRequest), clearStopProxy(scheduler),
          pendingCallbacks("scx::pending_async_callbacks", scheduler), restore(scheduler), decoupling(scheduler)
    {
        eitherRequest = stopRequest.event | pendingCallbacks.event;
    }

    async_request stopRequest;
    async_stop_request_query stopRequestQuery;
    clear_stop_request_proxy_class clearStopProxy;
    async_request pendingCallbacks;
    scheduler_restore restore;
    temporal_decoupling decoupling;
    sc_core::sc_event_or_list eitherRequest;
    sc_core::sc_process_handle asyncThread;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // The ends of the unseen waits in progress, each with its moment.
    std::vector<std::pair<sc_core::sc_event*, sc_core::sc_time>> unseenWaits;
    // The moments that the threads which run ahead of simulated time (the
    // processors) have reached, while they wait for the simulation to catch
    // up, in kernel ticks.
    std::vector<uint64_t> reached;
};

scheduler_mapping::scheduler_mapping(scx_simcontrol_if* controller)
    : controller(controller), registry("scx::scheduler_mapping::schedulerInterfaceRegistry", false)
{
    lock.create();
    std::string verbose;
    if (BKEnvironmentVariables::try_get_env("SCX_EVS_VERBOSE", verbose))
        traceFlags = uint32_t(std::strtoul(verbose.c_str(), nullptr, 0));
    const char* type = "scx::scheduler_mapping";
    if (traceFlags)
        trace(~0u, type, "scheduler_mapping(): enabled verbose messages (flags 0x%04X)", traceFlags);
    scx_current_report_handler().info(500, type, sourceFile, __LINE__,
                                      "scheduler_mapping(): SystemC implementation has "
                                      "sc_core::sc_time::from_value(sc_dt::uint64)");
    kernelThreadId = std::this_thread::get_id();
    kernel.reset(new Kernel(*this));
    // A scheduler destroyed before its thread first ran must not be entered.
    std::shared_ptr<bool> alive = kernel->alive;
    // A scheduler made after another in one process (a test's retry) names its
    // thread apart, or the kernel warns of a second object of that name.
    const char* threadName = "scx::async_thread";
    if (sc_core::sc_find_object(threadName))
        threadName = sc_core::sc_gen_unique_name(threadName);
    kernel->asyncThread = sc_core::sc_spawn(
        [this, alive] {
            if (*alive)
                asyncThreadProc();
        },
        threadName);
    registry.RegisterInterface(IFNAME(), IFREVISION(), this);
    registry.RegisterInterface(kq::v1_scheduler::AsyncStopRequestInterface::IFNAME(),
                               kq::v1_scheduler::AsyncStopRequestInterface::IFREVISION(), &kernel->stopRequestQuery);
    registry.RegisterInterface(kq::v1_scheduler::SchedulerRestoreInterface::IFNAME(),
                               kq::v1_scheduler::SchedulerRestoreInterface::IFREVISION(), &kernel->restore);
    registry.RegisterInterface(kq::v1_scheduler::TemporalDecouplingInterface::IFNAME(),
                               kq::v1_scheduler::TemporalDecouplingInterface::IFREVISION(), &kernel->decoupling);
    taDisabledFlag = envFlag("QUARN_DISABLE_TA");
}

scheduler_mapping::~scheduler_mapping()
{
    *kernel->alive = false;
    if (processControlAllowed(kernel->asyncThread))
        kernel->asyncThread.suspend();
    kernel.reset();
    lock.destroy();
}

eslapi::CAInterface* scheduler_mapping::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                        eslapi::if_rev_t* actualRev)
{
    return registry.ObtainInterface(ifName, minRev, actualRev);
}

void scheduler_mapping::trace(uint32_t mask, const char* messageType, const char* format, ...)
{
    if (!tracing(mask))
        return;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    scx_current_report_handler().info(500, messageType, sourceFile, __LINE__, "%s", text);
}

Timer* scheduler_mapping::createTimer(const char* name, TimerCallback* callback)
{
    if (!callback)
        return nullptr;
    name = nameOr(name, "(anonymous timer)");
    trace(TRACE_TIMERS, "scx::scheduler_mapping", "createTimer(name=%s)", name);
    auto* timer = new scheduler_mapping_Timer(*this, name, callback);
    addTimer(timer);
    return timer;
}

ThreadSignal* scheduler_mapping::createThreadSignal(const char* name)
{
    name = nameOr(name, "(anonymous thread signal)");
    trace(TRACE_SIGNALS, "scx::scheduler_mapping", "createThreadSignal(name=%s)", name);
    auto* signal = new scheduler_mapping_ThreadSignal(*this, name);
    addThreadSignal(signal);
    return signal;
}

SchedulerThread* scheduler_mapping::createThread(const char* name, SchedulerRunnable* runnable)
{
    if (!runnable)
        return nullptr;
    name = nameOr(name, "(anonymous thread)");
    trace(TRACE_THREADS, "scx::scheduler_mapping", "createThread(name=%s, runnable=%s)", name, runnable->getName());
    auto* thread = new scheduler_mapping_Thread(*this, name, runnable);
    addThread(thread);
    return thread;
}

scheduler_mapping_sc_thread* scheduler_mapping::currentScThread()
{
    if (!isKernelThread() || !sc_core::sc_is_running())
        return nullptr;
    const sc_core::sc_object* process = sc_core::sc_get_current_process_b();
    if (process != lastProcess) {
        auto found = sc_thread_map.find(process);
        lastProcess = process;
        lastScThread = found == sc_thread_map.end() ? nullptr : found->second;
        lastRunnable = lastScThread && lastScThread->thread ? lastScThread->thread->runnable() : nullptr;
    }
    return lastScThread;
}

SchedulerThread* scheduler_mapping::getCurrentThread()
{
    scheduler_mapping_sc_thread* wrapper = currentScThread();
    return wrapper && wrapper->thread ? static_cast<scheduler_mapping_Thread*>(wrapper->thread) : nullptr;
}

void scheduler_mapping::forgetLastProcess()
{
    lastProcess = nullptr;
    lastScThread = nullptr;
    lastRunnable = nullptr;
}

// A restore in the running simulation (the run's history) is made on the
// thread of the process that reached its point: what it ran ahead of the
// simulated time before the restore is no time of the board restored, where
// every thread begins again.
uint64_t scheduler_mapping::callerLocalTime()
{
    uint64_t ahead = 0;
    if (stopped || restartsDue)
        return 0;
    if (currentScThread()) {
        if (lastRunnable && lastRunnable->getThreadProperty(TP_LOCAL_TIME, ahead))
            return ahead;
        return 0;
    }
    // Work that host threads hand over (a typed byte, a packet) comes in at
    // the moment the board has reached: a processor that ran ahead and now
    // waits for the simulation to catch up has already run the code before
    // that moment, so a device's answer at simulated time (a UART's bytes
    // one character time apart) would all lie in the code's past.
    if (kernel->reached.empty() || !sc_core::sc_is_running() ||
        sc_core::sc_get_current_process_handle() != kernel->asyncThread)
        return 0;
    const uint64_t now = sc_core::sc_time_stamp().value();
    const uint64_t furthest = *std::max_element(kernel->reached.begin(), kernel->reached.end());
    return furthest > now ? furthest - now : 0;
}

void scheduler_mapping::breakCallerQuantum(uint64_t ticks)
{
    scheduler_mapping_sc_thread* wrapper = stopped || restartsDue ? nullptr : currentScThread();
    if (wrapper && wrapper->thread)
        wrapper->thread->break_quantum(double(ticks) * getSimulatedTimeResolution());
}

uint64_t scheduler_mapping::ticksToNextEvent(uint64_t horizon)
{
    ++quanta;
    sc_core::sc_time next;
    if (!nextSeenEvent(next, horizon))
        return UINT64_MAX;
    const uint64_t ticks = (next - sc_core::sc_time_stamp()).value();
    if (ticks >= horizon)
        return UINT64_MAX;
    return ticks ? ticks : 1;
}

namespace {

const char* currentThreadName(scheduler_mapping& scheduler)
{
    SchedulerThread* thread = scheduler.getCurrentThread();
    return thread ? thread->getName() : "(unkown)";
}

} // namespace

void scheduler_mapping::wait(ThreadSignal* signal)
{
    if (tracing(TRACE_SIGNALS))
        trace(TRACE_SIGNALS, "scx::scheduler_mapping", "wait(threadSignal=%s, thread='%s')",
              signal ? signal->getName() : "(NULL)", currentThreadName(*this));
    if (!signal)
        return;
    trace(TRACE_SYSTEMC, "scx::scheduler_mapping", "wait(): sc_core::wait(thread_signal_event)");
    sc_core::wait(static_cast<scheduler_mapping_ThreadSignal*>(signal)->scEvent());
    setNextQuantumSize();
}

void scheduler_mapping::wait(uint64_t ticks)
{
    if (tracing(TRACE_THREADS))
        trace(TRACE_THREADS, "scx::scheduler_mapping", "wait(%llu, thread='%s')", ull(ticks), currentThreadName(*this));
    trace(TRACE_SYSTEMC, "scx::scheduler_mapping", "wait(): sc_core::wait(%llu)", ull(ticks));
    // A thread that runs ahead has reached the end of this wait plus what
    // it ran past its last synchronisation. The moment goes with the wait,
    // also when a restore unwinds it.
    uint64_t ahead = 0;
    const bool runsAhead = currentScThread() && lastRunnable && lastRunnable->getThreadProperty(TP_LOCAL_TIME, ahead);
    struct Reached
    {
        Reached(std::vector<uint64_t>& moments, bool runsAhead, uint64_t moment)
            : moments(runsAhead ? &moments : nullptr), moment(moment)
        {
            if (this->moments)
                this->moments->push_back(moment);
        }
        ~Reached()
        {
            if (moments)
                moments->erase(std::find(moments->begin(), moments->end(), moment));
        }
        std::vector<uint64_t>* moments;
        uint64_t moment;
    } reached(kernel->reached, runsAhead, sc_core::sc_time_stamp().value() + ticks + ahead);
    sc_core::wait(sc_core::sc_time::from_value(ticks));
    setNextQuantumSize();
}

void scheduler_mapping::waitUnseen(uint64_t ticks)
{
    trace(TRACE_THREADS, "scx::scheduler_mapping", "waitUnseen(%llu, thread='%s')", ull(ticks),
          currentThreadName(*this));
    sc_core::sc_event& end = currentScThread()->unseenEnd;
    const sc_core::sc_time at = sc_core::sc_time_stamp() + sc_core::sc_time::from_value(ticks);
    // The entry goes, and the end with it, also when a restore unwinds the
    // wait.
    struct Entry
    {
        Entry(std::vector<std::pair<sc_core::sc_event*, sc_core::sc_time>>& waits, sc_core::sc_event* end,
              const sc_core::sc_time& at)
            : waits(waits), end(end)
        {
            waits.emplace_back(end, at);
        }
        ~Entry()
        {
            end->cancel();
            waits.erase(std::find_if(waits.begin(), waits.end(), [&](const auto& wait) { return wait.first == end; }));
        }
        std::vector<std::pair<sc_core::sc_event*, sc_core::sc_time>>& waits;
        sc_core::sc_event* end;
    } entry(kernel->unseenWaits, &end, at);
    end.notify(sc_core::sc_time::from_value(ticks));
    sc_core::wait(end);
    setNextQuantumSize();
}

bool scheduler_mapping::nextSeenEvent(sc_core::sc_time& next, uint64_t horizon)
{
    sc_core::sc_simcontext* kernelContext = sc_core::sc_get_curr_simcontext();
    auto& waits = kernel->unseenWaits;
    const bool found = kernelContext->next_time(next);
    const sc_core::sc_time now = sc_core::sc_time_stamp();
    // The kernel tells only the earliest event. Only when that is the end of
    // an unseen wait within the horizon do the unseen ends step aside for a
    // look past them and come back at their moments: a cancelled event stays
    // in the kernel's queue until its moment, so a look at every quantum
    // would pile them up. Only a process may move events.
    if (!found || waits.empty() || !sc_core::sc_get_current_process_b() ||
        (next - now).value() >= horizon ||
        std::none_of(waits.begin(), waits.end(), [&](const auto& wait) { return wait.second == next; }))
        return found;
    for (auto& wait : waits)
        wait.first->cancel();
    const bool seen = kernelContext->next_time(next);
    for (auto& wait : waits)
        wait.first->notify(wait.second - now);
    return seen;
}

void scheduler_mapping::setNextQuantumSize()
{
    if (!taDisabledFlag)
        return;
    scheduler_mapping_sc_thread* wrapper = currentScThread();
    if (!wrapper || !wrapper->thread) {
        trace(TRACE_THREADS, "scx::scheduler_mapping",
              "wait(): not setting next quantum size because not in one of our sc_threads");
        return;
    }
    double seconds = double(getNextSyncPoint(nullptr)) * getSimulatedTimeResolution();
    trace(TRACE_THREADS, "scx::scheduler_mapping_sc_thread",
          "set_next_quantum_size() name=%s: scheduler_mapping::getNextSyncPoint()=%.9fs", wrapper->thread->getName(),
          seconds);
    wrapper->thread->set_next_quantum_size(seconds);
}

void scheduler_mapping::setGlobalQuantum(uint64_t ticks)
{
    trace(TRACE_SYNC, "scx::scheduler_mapping", "setGlobalQuantum(ticks=%llu)", ull(ticks));
    tlm::tlm_global_quantum::instance().set(sc_core::sc_time::from_value(ticks));
}

uint64_t scheduler_mapping::getGlobalQuantum(FrequencySource*)
{
    return tlm::tlm_global_quantum::instance().get().value();
}

void scheduler_mapping::setMinSyncLatency(uint64_t ticks)
{
    trace(TRACE_SYNC, "scx::scheduler_mapping", "setMinSyncLatency(ticks=%llu)", ull(ticks));
    minSyncLatency = ticks;
}

uint64_t scheduler_mapping::getMinSyncLatency(FrequencySource*)
{
    return minSyncLatency;
}

void scheduler_mapping::setQuantumHint(uint64_t)
{
}

uint64_t scheduler_mapping::getNextSyncPoint(FrequencySource*)
{
    // What is left of the global quantum, whose boundaries lie at multiples
    // of it in the board's time, so that a restored run keeps them.
    const uint64_t global = tlm::tlm_global_quantum::instance().get().value();
    uint64_t quantum = global ? global - boardNow() % global : 0;
    trace(TRACE_SYSTEMC, "scx::scheduler_mapping",
          "getNextSyncPoint(): tlm::tlm_global_quantum::instance().compute_local_quantum()=%llu", ull(quantum));
    uint64_t result = quantum;
    // Only the next timed event counts: activity at the current time may be
    // an asynchronous request from another OS thread (a GUI tick, a stop),
    // which arrives at a moment of host time and must not move the quantum.
    sc_core::sc_time nextEvent;
    if (quantum / 2 >= minSyncLatency && nextSeenEvent(nextEvent, quantum)) {
        uint64_t next = (nextEvent - sc_core::sc_time_stamp()).value();
        // Cut the quantum short only when that saves at least the latency and
        // the event is at least the latency away.
        if (next > 0 && next >= minSyncLatency && next + minSyncLatency <= quantum)
            result = next;
    }
    trace(TRACE_SYNC, "scx::scheduler_mapping", "getNextSyncPoint(): %llu", ull(result));
    return result;
}

uint64_t scheduler_mapping::getSyncInfo(uint64_t* minLatencyTicks, uint64_t* nextSyncPointTicks)
{
    *minLatencyTicks = minSyncLatency;
    *nextSyncPointTicks = getNextSyncPoint(nullptr);
    return *nextSyncPointTicks;
}

uint64_t scheduler_mapping::getCurrentSimulatedTime(FrequencySource*)
{
    return boardNow();
}

uint64_t scheduler_mapping::boardNow() const
{
    return sc_core::sc_time_stamp().value() - boardOffset;
}

double scheduler_mapping::getSimulatedTimeResolution()
{
    double seconds = resolution.load(std::memory_order_relaxed);
    if (seconds == 0.0) {
        seconds = sc_core::sc_get_time_resolution().to_seconds();
        resolution.store(seconds, std::memory_order_relaxed);
    }
    return seconds;
}

void scheduler_mapping::setSimulatedTimeResolution(double seconds)
{
    sc_core::sc_set_time_resolution(seconds, sc_core::SC_SEC);
}

void scheduler_mapping::addCallback(SchedulerCallback* callback)
{
    trace(TRACE_CALLBACKS, "scx::scheduler_mapping", "addCallback()");
    kq::NamedLock guard("", lock);
    pendingCallbacks.push_back(callback);
    if (!kernel->pendingCallbacks.isPending()) {
        trace(TRACE_CALLBACKS, "scx::scheduler_mapping", "addCallback(): setting pending_callbacks...");
        kernel->pendingCallbacks.request();
    }
}

void scheduler_mapping::removeCallback(SchedulerCallback* callback)
{
    trace(TRACE_CALLBACKS, "scx::scheduler_mapping", "removeCallback()");
    kq::NamedLock guard("", lock);
    pendingCallbacks.erase(std::remove(pendingCallbacks.begin(), pendingCallbacks.end(), callback),
                           pendingCallbacks.end());
}

void scheduler_mapping::processAsyncCallbacks()
{
    lock.lock();
    trace(TRACE_CALLBACKS, "scx::scheduler_mapping", "process_async_callbacks()");
    while (!pendingCallbacks.empty()) {
        SchedulerCallback* callback = pendingCallbacks.front();
        pendingCallbacks.pop_front();
        lock.unlock();
        callback->schedulerCallback();
        lock.lock();
    }
    trace(TRACE_CALLBACKS, "scx::scheduler_mapping", "clear_pending_async_callbacks()");
    kernel->pendingCallbacks.clear();
    lock.unlock();
}

void scheduler_mapping::stopRequest()
{
    if (!isKernelThread()) {
        trace(TRACE_STOP, "scx::scheduler_mapping", "stopRequest() from non-simulation thread");
        pushStopRequest();
        return;
    }
    scheduler_mapping_sc_thread* wrapper = currentScThread();
    scheduler_mapping_sc_thread_runnable* thread = wrapper ? wrapper->thread : nullptr;
    trace(TRACE_STOP, "scx::scheduler_mapping", "stopRequest() from simulation thread (sending stop request to %s)",
          thread ? "current runnable" : "scheduler adapter itself");
    if (thread && thread->stop_request())
        return;
    pushStopRequest();
}

void scheduler_mapping::pushStopRequest()
{
    if (kernel->stopRequest.isPending())
        return;
    trace(TRACE_STOP, "scx::scheduler_mapping", "push_stop_request(): setting stop_request...");
    kernel->stopRequest.request();
}

void scheduler_mapping::clearStopRequest()
{
    trace(TRACE_STOP, "scx::scheduler_mapping", "clear_stop_request()");
    kernel->stopRequest.clear();
}

void scheduler_mapping::stopOtherThreads()
{
    trace(TRACE_STOP, "scx::scheduler_mapping", "stopOtherThreads()");
    scheduler_mapping_sc_thread* current = currentScThread();
    for (auto& entry : sc_thread_map)
        if (entry.second != current && entry.second->thread)
            entry.second->thread->stop_request();
}

void scheduler_mapping::stopAcknowledge(SchedulerRunnable* runnable)
{
    const char* name = runnable ? runnable->getName() : "(NULL)";
    trace(TRACE_STOP, "scx::scheduler_mapping",
          "stopAcknowledge(runnable->getName()=%s) enter (pausing (blocking) simulation)", name);
    {
        // Whatever runs while the simulation stands stopped (a checkpoint, a
        // debugger's look at a device) sees the board at simulated time.
        struct Stopped
        {
            explicit Stopped(bool& flag) : flag(flag), was(flag) { flag = true; }
            ~Stopped() { flag = was; }
            bool& flag;
            bool was;
        } stoppedHere(stopped);
        controller->stop_acknowledge(runnable);
        trace(TRACE_STOP, "scx::scheduler_mapping",
              "stopAcknowledge(runnable->getName()=%s) leave (resuming simulation)", name);
        if (restartsDue)
            restartThreads();
    }
    // What host threads handed over while the board stood (a script's
    // input, say) is taken where it stood, at the stopping thread's moment,
    // before that thread goes on: the same moment whatever the host's load.
    if (kernel->pendingCallbacks.isPending())
        processAsyncCallbacks();
}

void scheduler_mapping::restoreTime(uint64_t ticks)
{
    trace(TRACE_SYNC, "scx::scheduler_mapping", "restoreTime(ticks=%llu)", ull(ticks));
    boardOffset = sc_core::sc_time_stamp().value() - ticks;
    for (scheduler_mapping_Timer* timer : timers)
        timer->cancel();
    for (auto& entry : sc_thread_map)
        entry.second->restartDue = entry.second->started;
    restartsDue = true;
}

void scheduler_mapping::restartThreads()
{
    restartsDue = false;
    scheduler_mapping_sc_thread* current = currentScThread();
    std::vector<scheduler_mapping_sc_thread*> due;
    for (auto& entry : sc_thread_map)
        if (entry.second->restartDue && entry.second != current)
            due.push_back(entry.second);
    // A restarted thread runs up to its first wait at once and may start or
    // end others: each is looked up again.
    for (scheduler_mapping_sc_thread* thread : due) {
        auto found = std::find_if(sc_thread_map.begin(), sc_thread_map.end(),
                                  [&](const auto& entry) { return entry.second == thread; });
        if (found != sc_thread_map.end() && thread->restartDue)
            thread->restart();
    }
    if (current && current->restartDue)
        current->restart();
}

void scheduler_mapping::asyncThreadProc()
{
    kernelThreadId = std::this_thread::get_id();
    for (;;) {
        if (kernel->stopRequest.isPending()) {
            trace(TRACE_STOP, "scx::scheduler_mapping", "stop_acknowledge_from_async_stop_thread()");
            stopAcknowledge(&kernel->clearStopProxy);
        } else if (kernel->pendingCallbacks.isPending()) {
            processAsyncCallbacks();
        } else {
            trace(TRACE_STOP, "scx::scheduler_mapping", "async_thread_proc(): waiting for async request...");
            sc_core::wait(kernel->eitherRequest);
        }
    }
}

void scheduler_mapping::removeTimer(scheduler_mapping_Timer* timer)
{
    trace(TRACE_TIMERS, "scx::scheduler_mapping", "remove_timer()");
    timers.remove(timer);
}

void scheduler_mapping::removeThread(scheduler_mapping_Thread* thread)
{
    trace(TRACE_THREADS, "scx::scheduler_mapping", "remove_thread()");
    threads.remove(thread);
}

void scheduler_mapping::removeThreadSignal(scheduler_mapping_ThreadSignal* signal)
{
    trace(TRACE_SIGNALS, "scheduler_mapping", "remove_thread_signal()");
    threadSignals.remove(signal);
}

namespace {

// The map entries of the scheduler's processes, with their trace.
template <class Wrapper>
void addProcess(scheduler_mapping& scheduler, std::unordered_map<const void*, Wrapper*>& map, const char* format,
                const void* process, Wrapper* wrapper)
{
    scheduler.trace(scheduler_mapping::TRACE_THREADS, "scx::scheduler_mapping", format, process,
                    static_cast<void*>(wrapper));
    map[process] = wrapper;
}

template <class Wrapper>
void removeProcess(scheduler_mapping& scheduler, std::unordered_map<const void*, Wrapper*>& map, const char* format,
                   const void* process)
{
    auto found = map.find(process);
    if (found == map.end())
        return;
    scheduler.trace(scheduler_mapping::TRACE_THREADS, "scx::scheduler_mapping", format, process,
                    static_cast<void*>(found->second));
    map.erase(found);
}

} // namespace

void scheduler_mapping::addScThread(const void* process, scheduler_mapping_sc_thread* wrapper)
{
    forgetLastProcess();
    addProcess(*this, sc_thread_map, "add_sc_thread(): sc_thread_map[%p] -> %p", process, wrapper);
}

void scheduler_mapping::removeScThread(const void* process)
{
    forgetLastProcess();
    removeProcess(*this, sc_thread_map, "remove_sc_thread(): erasing sc_thread_map[%p] -> %p", process);
}

void scheduler_mapping::addScMethod(const void* process, scheduler_mapping_sc_method* wrapper)
{
    addProcess(*this, sc_method_map, "add_sc_method(): sc_method_map[%p] -> %p", process, wrapper);
}

void scheduler_mapping::removeScMethod(const void* process)
{
    removeProcess(*this, sc_method_map, "remove_sc_method(): erasing sc_method_map[%p] -> %p", process);
}

} // namespace scx

// The component scheduler on the SystemC kernel: a scheduler thread is an
// SC_THREAD, a timer an SC_METHOD sensitive to an event of its own, a thread
// signal an event, and the global quantum the TLM global quantum. Stop
// requests and callbacks from other OS threads reach the simulation thread
// through primitive channels that feed one SystemC thread, "scx::async_thread".
// Simulated time is the board's: the kernel's time less the offset that the
// last restore inside the run set (none without one).
#pragma once

#include "Framework/Core/Support/CriticalSection.h"
#include "Framework/Core/eslapi/CAInterfaceRegistry.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "Framework/Core/eslapi/SchedulerRestoreInterface.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <thread>
#include <unordered_map>

namespace sc_core {
class sc_time;
}

namespace scx {

class scx_simcontrol_if;
class scheduler_mapping_Timer;
class scheduler_mapping_Thread;
class scheduler_mapping_ThreadSignal;
class scheduler_mapping_sc_thread;
class scheduler_mapping_sc_method;

class scheduler_mapping : public kq::v1_scheduler::SchedulerInterfaceForComponents
{
public:
    // Trace bits of SCX_EVS_VERBOSE; a report is produced when the flags
    // share a bit with its mask.
    enum TraceMask : uint32_t
    {
        TRACE_ALL = 0x1,
        TRACE_SYSTEMC = 0x3,
        TRACE_TIMERS = 0x11,
        TRACE_THREADS = 0x21,
        TRACE_SIGNALS = 0x41,
        TRACE_CALLBACKS = 0x81,
        TRACE_STOP = 0x101,
        TRACE_SYNC = 0x801
    };

    // Runs on the kernel thread, during elaboration; the controller is not
    // owned and outlives the scheduler.
    explicit scheduler_mapping(scx_simcontrol_if* controller);
    // Drops queued callbacks uncalled; objects still alive are not destroyed.
    ~scheduler_mapping() override;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;

    kq::v1_scheduler::Timer* createTimer(const char* name, kq::v1_scheduler::TimerCallback* callback) override;
    kq::v1_scheduler::ThreadSignal* createThreadSignal(const char* name) override;
    kq::v1_scheduler::SchedulerThread* createThread(const char* name,
                                                    kq::v1_scheduler::SchedulerRunnable* runnable) override;
    kq::v1_scheduler::SchedulerThread* getCurrentThread() override;

    using SchedulerInterfaceForComponents::wait;
    void wait(kq::v1_scheduler::ThreadSignal* signal) override;
    void wait(uint64_t ticks) override;
    // A wait of the calling scheduler thread whose end is no synchronisation
    // point: getNextSyncPoint looks past it. For a limit that ends the run,
    // whose moment must not end a quantum the run without it would not end.
    void waitUnseen(uint64_t ticks);

    using SchedulerInterfaceForComponents::setGlobalQuantum;
    using SchedulerInterfaceForComponents::getGlobalQuantum;
    void setGlobalQuantum(uint64_t ticks) override;
    uint64_t getGlobalQuantum(kq::v1_scheduler::FrequencySource* ignored) override;

    using SchedulerInterfaceForComponents::setMinSyncLatency;
    using SchedulerInterfaceForComponents::getMinSyncLatency;
    void setMinSyncLatency(uint64_t ticks) override;
    uint64_t getMinSyncLatency(kq::v1_scheduler::FrequencySource* ignored) override;

    using SchedulerInterfaceForComponents::setQuantumHint;
    void setQuantumHint(uint64_t ticks) override;

    using SchedulerInterfaceForComponents::getNextSyncPoint;
    using SchedulerInterfaceForComponents::getSyncInfo;
    uint64_t getNextSyncPoint(kq::v1_scheduler::FrequencySource* ignored) override;
    uint64_t getSyncInfo(uint64_t* minLatencyTicks, uint64_t* nextSyncPointTicks) override;

    using SchedulerInterfaceForComponents::getCurrentSimulatedTime;
    uint64_t getCurrentSimulatedTime(kq::v1_scheduler::FrequencySource* ignored) override;
    double getSimulatedTimeResolution() override;
    void setSimulatedTimeResolution(double seconds) override;

    void addCallback(kq::v1_scheduler::SchedulerCallback* callback) override;
    void removeCallback(kq::v1_scheduler::SchedulerCallback* callback) override;
    void stopRequest() override;
    void stopAcknowledge(kq::v1_scheduler::SchedulerRunnable* runnable) override;

    // What "kq.SchedulerRestoreInterface" does.
    void restoreTime(uint64_t ticks);
    void restartThreads();
    // Simulated time now, in ticks.
    uint64_t boardNow() const;

    // For the scheduler's own objects.
    bool tracing(uint32_t mask) const { return (traceFlags & mask) != 0; }
    void trace(uint32_t mask, const char* messageType, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    bool isKernelThread() const { return std::this_thread::get_id() == kernelThreadId; }
    bool taDisabled() const { return taDisabledFlag; }
    // The wrapper of the running SystemC process when it runs a scheduler
    // thread, else null.
    scheduler_mapping_sc_thread* currentScThread();
    // How far the running scheduler thread's runnable is ahead of simulated
    // time, when it answers; 0 while the simulation stands stopped. A
    // processor in its quantum reaches devices at its own moment, which is
    // simulated time plus this. Work handed over by host threads is done at
    // the furthest moment that a thread running ahead has reached; other
    // code outside scheduler threads runs at simulated time.
    uint64_t callerLocalTime();
    // A timer set from a scheduler thread's code expires that many ticks
    // after the thread's own moment: the thread's quantum ends there at the
    // latest, so that the expiry is not passed unseen.
    void breakCallerQuantum(uint64_t ticks);
    // Ticks from now to the next timed event within the horizon (ticks from
    // now), at least 1; UINT64_MAX when none. The end of an unseen wait is
    // no such event.
    uint64_t ticksToNextEvent(uint64_t horizon);
    // The calls of ticksToNextEvent: one for each quantum a thread began.
    uint64_t quantaBegun() const { return quanta; }

    void addTimer(scheduler_mapping_Timer* timer) { timers.push_back(timer); }
    void removeTimer(scheduler_mapping_Timer* timer);
    void addThread(scheduler_mapping_Thread* thread) { threads.push_back(thread); }
    void removeThread(scheduler_mapping_Thread* thread);
    void addThreadSignal(scheduler_mapping_ThreadSignal* signal) { threadSignals.push_back(signal); }
    void removeThreadSignal(scheduler_mapping_ThreadSignal* signal);
    void addScThread(const void* process, scheduler_mapping_sc_thread* wrapper);
    void removeScThread(const void* process);
    void addScMethod(const void* process, scheduler_mapping_sc_method* wrapper);
    void removeScMethod(const void* process);

    // The stop request was acknowledged: a later request is a new stop.
    void clearStopRequest();
    // Every scheduler thread but the caller's is asked to stop, so that one
    // waiting to run in this delta cycle acknowledges before it runs on.
    void stopOtherThreads();

private:
    struct Kernel;

    void asyncThreadProc();
    void pushStopRequest();
    void processAsyncCallbacks();
    void setNextQuantumSize();
    // The next timed event other than the end of an unseen wait, where that
    // matters: within the horizon (ticks from now).
    bool nextSeenEvent(sc_core::sc_time& next, uint64_t horizon);

    uint32_t traceFlags = 0;
    uint64_t quanta = 0;
    std::list<scheduler_mapping_Timer*> timers;
    std::list<scheduler_mapping_Thread*> threads;
    std::list<scheduler_mapping_ThreadSignal*> threadSignals;
    std::unordered_map<const void*, scheduler_mapping_sc_thread*> sc_thread_map;
    std::unordered_map<const void*, scheduler_mapping_sc_method*> sc_method_map;
    std::deque<kq::v1_scheduler::SchedulerCallback*> pendingCallbacks;
    kq::CriticalSection lock;
    scx_simcontrol_if* controller;
    std::unique_ptr<Kernel> kernel;
    // Read by any OS thread; recorded again when the kernel first runs.
    std::atomic<std::thread::id> kernelThreadId;
    eslapi::CAInterfaceRegistry registry;
    bool taDisabledFlag = false;
    // Inside a stop's acknowledgement: the simulation stands stopped, and
    // whatever runs there looks at the board at simulated time.
    bool stopped = false;
    // The last process currentScThread looked up, and what it found: devices
    // ask for every timer read. The map's changes forget it.
    void forgetLastProcess();
    const void* lastProcess = nullptr;
    scheduler_mapping_sc_thread* lastScThread = nullptr;
    kq::v1_scheduler::SchedulerRunnable* lastRunnable = nullptr;
    uint64_t minSyncLatency = 0;
    // The kernel's ticks less the board's; modulo 2^64, as a restore may
    // move the board past the kernel.
    uint64_t boardOffset = 0;
    // A restore left threads to begin again.
    bool restartsDue = false;
    // The tick in seconds, 0 until first asked: SystemC fixes its time
    // resolution once anything has asked for it, and devices ask on every
    // read of a counter. Any OS thread may ask.
    std::atomic<double> resolution{0.0};
};

} // namespace scx

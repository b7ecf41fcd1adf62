// The component scheduler as components and the runtime see it: threads of
// simulated execution, timers, thread signals, clocks, the quantum, and work
// handed to the simulation thread. The scheduler on SystemC implements it.
//
// Units: a tick is one scheduler time step (getSimulatedTimeResolution
// seconds long); source ticks are cycles of a FrequencySource.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

#include <cstdint>

namespace kq {
namespace v1_scheduler {

class FrequencySource;

// Thread properties exchanged between the scheduler and a runnable.
enum ThreadProperty : uint32_t
{
    // Set by the scheduler: ticks of the runnable's clock until it must end
    // its current quantum.
    TP_BREAK_QUANTUM = 0,
    // Set by the scheduler: the runnable's default quantum in its clock ticks.
    TP_DEFAULT_QUANTUM_SIZE = 1,
    // Read by the scheduler: scheduler ticks the runnable has run ahead.
    TP_LOCAL_TIME = 7,
    // Read by the scheduler: the stack size in bytes the runnable wants.
    TP_STACK_SIZE = 128
};

class SchedulerObject
{
public:
    // Owned by the object.
    virtual const char* getName() const = 0;
    virtual ~SchedulerObject() {}
};

// The code a scheduler thread runs.
class SchedulerRunnable : public SchedulerObject
{
public:
    // The thread body; the thread ends when it returns.
    virtual void threadProc() = 0;
    // End the current quantum after that many ticks of the runnable's clock.
    virtual void breakQuantum(uint64_t ticks) = 0;
    // True: the runnable will call stopAcknowledge itself where it can stop;
    // false: the scheduler stops on its own.
    virtual bool stopRequest() = 0;
    // The stop was acknowledged; the pending request is consumed.
    virtual void clearStopRequest() = 0;
    // Both answer false for an unsupported property.
    virtual bool setThreadProperty(uint32_t property, uint64_t value) = 0;
    virtual bool getThreadProperty(uint32_t property, uint64_t& value) = 0;
};

// A one-shot timer that can set itself again.
class Timer : public SchedulerObject
{
public:
    // Not supported: only reports a deprecation warning.
    virtual void setFrequency(FrequencySource* source) = 0;
    virtual void cancel() = 0;
    // Replaces a pending expiry; returns true.
    virtual bool set(uint64_t ticks) = 0;
    virtual bool isSet() = 0;
    // 0 when no expiry is pending.
    virtual uint64_t remaining() = 0;
};

// Wakes the threads waiting on it at the moment of the notification; a
// notification that finds no waiter is not remembered.
class ThreadSignal : public SchedulerObject
{
public:
    virtual void notify() = 0;
};

class SchedulerThread : public SchedulerObject
{
public:
    // The clock through which seconds become ticks of the runnable.
    virtual void setFrequency(FrequencySource* source) = 0;
    // A thread starts at most once.
    virtual void start() = 0;
    virtual SchedulerRunnable* getRunnable() { return nullptr; }
};

class TimerCallback : public SchedulerObject
{
public:
    // Ticks until the timer expires again, 0 to leave it stopped.
    virtual uint64_t timerCallback() = 0;
};

// One-shot work for the simulation thread.
class SchedulerCallback : public SchedulerObject
{
public:
    virtual void schedulerCallback() = 0;
};

class FrequencyObserver;

// A clock frequency that may change at run time. A source never owns its
// observers.
class FrequencySource : public SchedulerObject
{
public:
    virtual void addObserver(FrequencyObserver* observer) = 0;
    virtual void removeObserver(FrequencyObserver* observer) = 0;
    // In Hz; 0 or less means no usable frequency.
    virtual double getFrequency() = 0;
    // Calls notifyFrequencyChanged of every observer with this source.
    virtual void notifyObservers() = 0;
};

class FrequencyObserver : public SchedulerObject
{
public:
    virtual void notifyFrequencyChanged(FrequencySource* source) = 0;
    // The source is going away and must no longer be used.
    virtual void notifyFrequencySourceDestroyed(FrequencySource* source) = 0;
};

// Every operation except addCallback, removeCallback and stopRequest is
// called on the simulation thread. Objects it creates are owned by the
// caller, and the scheduler must outlive them.
//
// Operations come in pairs of a seconds (or source-ticks) variant and a tick
// variant whose defaults are defined in terms of each other: an
// implementation overrides at least one of each pair. The pointer argument
// of the tick getters is ignored; callers pass null.
class SchedulerInterfaceForComponents : public eslapi::CAInterface
{
public:
    // The frequency of the scheduler tick itself; it has no observers.
    class GlobalFrequencySource : public FrequencySource
    {
    public:
        explicit GlobalFrequencySource(double frequency) : frequency(frequency) {}
        const char* getName() const override { return "kq.GlobalFrequencySource"; }
        void addObserver(FrequencyObserver*) override {}
        void removeObserver(FrequencyObserver*) override {}
        double getFrequency() override { return frequency; }
        void notifyObservers() override {}

    private:
        double frequency;
    };

    static eslapi::if_name_t IFNAME() { return "kq.SchedulerInterfaceForComponents"; }
    static eslapi::if_rev_t IFREVISION() { return 1; }

    // Null when the callback is null.
    virtual Timer* createTimer(const char* name, TimerCallback* callback) = 0;
    virtual ThreadSignal* createThreadSignal(const char* name) = 0;

    // Called from a scheduler thread's code only. A null signal returns at
    // once; 0 ticks wait one delta cycle.
    virtual void wait(ThreadSignal* signal) = 0;
    virtual void wait(uint64_t sourceTicks, FrequencySource* source);
    virtual void wait(uint64_t ticks);

    virtual void setGlobalQuantum(uint64_t sourceTicks, FrequencySource* source);
    virtual void setGlobalQuantum(uint64_t ticks);
    virtual double getGlobalQuantum();
    virtual uint64_t getGlobalQuantum(FrequencySource* ignored);

    virtual void setMinSyncLatency(uint64_t sourceTicks, FrequencySource* source);
    virtual void setMinSyncLatency(uint64_t ticks);
    virtual double getMinSyncLatency();
    virtual uint64_t getMinSyncLatency(FrequencySource* ignored);

    // Advisory only.
    virtual void setQuantumHint(uint64_t sourceTicks, FrequencySource* source);
    virtual void setQuantumHint(uint64_t ticks);

    // Distance from now to the point where a running thread should next
    // synchronise.
    virtual double getNextSyncPoint();
    virtual uint64_t getNextSyncPoint(FrequencySource* ignored);
    // The minimum latency, then the next synchronisation point; both return
    // the latter.
    virtual uint64_t getSyncInfo(uint64_t* minLatencyTicks, uint64_t* nextSyncPointTicks);
    virtual double getSyncInfo(double* minLatencySeconds, double* nextSyncPointSeconds);

    // Any OS thread: queue the callback to run once on the simulation
    // thread, or remove every queued occurrence of it.
    virtual void addCallback(SchedulerCallback* callback) = 0;
    virtual void removeCallback(SchedulerCallback* callback) = 0;

    virtual double getCurrentSimulatedTime();
    virtual uint64_t getCurrentSimulatedTime(FrequencySource* ignored);
    // Seconds per tick.
    virtual double getSimulatedTimeResolution() { return 1e-12; }
    virtual void setSimulatedTimeResolution(double seconds) {}

    // The scheduler thread whose code runs now, or null.
    virtual SchedulerThread* getCurrentThread() { return nullptr; }
    // Not started; null when the runnable is null.
    virtual SchedulerThread* createThread(const char* name, SchedulerRunnable* runnable) = 0;

    // Any OS thread: stop the simulation as soon as possible.
    virtual void stopRequest() = 0;
    // Where the simulation stops, on the simulation thread; returns when it
    // is resumed.
    virtual void stopAcknowledge(SchedulerRunnable* runnable) = 0;
};

} // namespace v1_scheduler
} // namespace kq

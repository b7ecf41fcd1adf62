// A scheduler for tests that need only its time conversions or the calls
// made to it: it creates nothing, waits for nothing and runs nothing. A test
// derives from it and overrides what it observes.
#pragma once

#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"

namespace kq_test {

class IdleScheduler : public kq::v1_scheduler::SchedulerInterfaceForComponents
{
public:
    using SchedulerInterfaceForComponents::wait;

    kq::v1_scheduler::Timer* createTimer(const char*, kq::v1_scheduler::TimerCallback*) override { return nullptr; }
    kq::v1_scheduler::ThreadSignal* createThreadSignal(const char*) override { return nullptr; }
    kq::v1_scheduler::SchedulerThread* createThread(const char*, kq::v1_scheduler::SchedulerRunnable*) override
    {
        return nullptr;
    }
    void wait(kq::v1_scheduler::ThreadSignal*) override {}
    void addCallback(kq::v1_scheduler::SchedulerCallback*) override {}
    void removeCallback(kq::v1_scheduler::SchedulerCallback*) override {}
    void stopRequest() override {}
    void stopAcknowledge(kq::v1_scheduler::SchedulerRunnable*) override {}
};

// A clock of one fixed frequency that nobody observes.
class FixedFrequency : public kq::v1_scheduler::FrequencySource
{
public:
    explicit FixedFrequency(double hz) : hz(hz) {}

    const char* getName() const override { return "fixed"; }
    void addObserver(kq::v1_scheduler::FrequencyObserver*) override {}
    void removeObserver(kq::v1_scheduler::FrequencyObserver*) override {}
    double getFrequency() override { return hz; }
    void notifyObservers() override {}

    double hz;
};

} // namespace kq_test

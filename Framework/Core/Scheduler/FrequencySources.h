// Clocks as frequency sources: the base that keeps and notifies observers, a
// fixed 1 Hz source, and a source that follows another times a ratio.
#pragma once

#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"

#include <set>
#include <string>

namespace kq {

// Moves the observer from the source it follows to the next one (either may
// be null); `current` names the next one afterwards.
void followFrequencySource(v1_scheduler::FrequencyObserver* observer, v1_scheduler::FrequencySource*& current,
                           v1_scheduler::FrequencySource* next);

class FrequencySourceWithObservers : public v1_scheduler::FrequencySource
{
public:
    // Every observer still registered hears that the source is destroyed.
    ~FrequencySourceWithObservers() override;

    // Ignored for null, and once destruction has begun.
    void addObserver(v1_scheduler::FrequencyObserver* observer) override;
    void removeObserver(v1_scheduler::FrequencyObserver* observer) override;
    // Observers may remove themselves or others while being notified.
    void notifyObservers() override;

private:
    using Observers = std::set<v1_scheduler::FrequencyObserver*>;

    Observers observers;
    // The next observer to notify while a notification runs.
    Observers::iterator cursor = observers.end();
    bool destroying = false;
};

class FrequencyConstant1Hz : public FrequencySourceWithObservers
{
public:
    explicit FrequencyConstant1Hz(const std::string& name) : name(name) {}

    const char* getName() const override { return name.c_str(); }
    double getFrequency() override { return 1.0; }

private:
    std::string name;
};

// Follows its observed source's frequency times the ratio; 0 Hz without a
// source.
class FrequencyMultiplier : public FrequencySourceWithObservers, public v1_scheduler::FrequencyObserver
{
public:
    FrequencyMultiplier(const std::string& name, double ratio) : name(name), ratio(ratio) {}
    ~FrequencyMultiplier() override;

    const char* getName() const override { return name.c_str(); }
    double getFrequency() override { return frequency; }

    // Recomputes the frequency and tells the observers when it changed.
    void notifyFrequencyChanged(v1_scheduler::FrequencySource* source) override;
    void notifyFrequencySourceDestroyed(v1_scheduler::FrequencySource* source) override;

    // Stops observing the present source, observes the new one (may be
    // null) and recomputes.
    void observe(v1_scheduler::FrequencySource* newSource);
    double getRatio() const { return ratio; }
    void setRatio(double newRatio) { ratio = newRatio; }

private:
    std::string name;
    v1_scheduler::FrequencySource* source = nullptr;
    double frequency = 0.0;
    double ratio;
};

} // namespace kq

#include "Framework/Core/Scheduler/FrequencySources.h"

namespace kq {

FrequencySourceWithObservers::~FrequencySourceWithObservers()
{
    destroying = true;
    while (!observers.empty()) {
        v1_scheduler::FrequencyObserver* observer = *observers.begin();
        observer->notifyFrequencySourceDestroyed(this);
        observers.erase(observer);
    }
}

void FrequencySourceWithObservers::addObserver(v1_scheduler::FrequencyObserver* observer)
{
    if (observer && !destroying)
        observers.insert(observer);
}

void FrequencySourceWithObservers::removeObserver(v1_scheduler::FrequencyObserver* observer)
{
    Observers::iterator found = observers.find(observer);
    if (found == observers.end())
        return;
    if (found == cursor)
        ++cursor;
    observers.erase(found);
}

void FrequencySourceWithObservers::notifyObservers()
{
    cursor = observers.begin();
    while (cursor != observers.end()) {
        v1_scheduler::FrequencyObserver* observer = *cursor;
        ++cursor;
        observer->notifyFrequencyChanged(this);
    }
}

FrequencyMultiplier::~FrequencyMultiplier()
{
    if (source)
        source->removeObserver(this);
}

void FrequencyMultiplier::notifyFrequencyChanged(v1_scheduler::FrequencySource*)
{
    double old = frequency;
    frequency = source ? source->getFrequency() * ratio : 0.0;
    // A NaN on either side counts as a change.
    if (!(frequency == old))
        notifyObservers();
}

void FrequencyMultiplier::notifyFrequencySourceDestroyed(v1_scheduler::FrequencySource*)
{
    source = nullptr;
    notifyFrequencyChanged(nullptr);
}

void FrequencyMultiplier::observe(v1_scheduler::FrequencySource* newSource)
{
    followFrequencySource(this, source, newSource);
    notifyFrequencyChanged(newSource);
}

void followFrequencySource(v1_scheduler::FrequencyObserver* observer, v1_scheduler::FrequencySource*& current,
                           v1_scheduler::FrequencySource* next)
{
    if (current)
        current->removeObserver(observer);
    if (next)
        next->addObserver(observer);
    current = next;
}

} // namespace kq

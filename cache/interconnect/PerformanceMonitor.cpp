#include "cache/interconnect/PerformanceMonitor.h"

#include <algorithm>

namespace cache {

void CounterThresholds::add(uint32_t slot, uint64_t threshold,
                             WQICommonInterconnect::performance_event_fired_if* listener)
{
    if (thresholds.size() <= slot) {
        thresholds.resize(slot + 1, kNone);
        listeners.resize(slot + 1, nullptr);
    }
    thresholds[slot] = threshold;
    listeners[slot] = listener;
    recomputeNextDue();
}

void CounterThresholds::withdraw(uint32_t slot)
{
    if (slot >= thresholds.size())
        return;
    thresholds[slot] = kNone;
    listeners[slot] = nullptr;
    recomputeNextDue();
}

void CounterThresholds::recomputeNextDue()
{
    nextThreshold = thresholds.empty() ? kNone : *std::min_element(thresholds.begin(), thresholds.end());
    if (nextThreshold != kNone && count_ >= nextThreshold)
        fireDue();
}

void CounterThresholds::fireDue()
{
    uint64_t reached = nextThreshold;
    for (size_t slot = 0; slot < thresholds.size(); ++slot) {
        if (thresholds[slot] > reached)
            continue;
        WQICommonInterconnect::performance_event_fired_if* listener = listeners[slot];
        thresholds[slot] = kNone;
        listeners[slot] = nullptr;
        if (listener)
            listener->overflowReached();
    }
    recomputeNextDue();
}

} // namespace cache

namespace WQICommonInterconnect {

performance_monitor_counter_t::~performance_monitor_counter_t()
{
    if (channel)
        channel->withdraw(id);
}

void performance_monitor_counter_t::attach(performance_monitor_counter_parent_if* owner, uint32_t counterId,
                                           cache::CounterThresholds* next)
{
    if (channel)
        channel->withdraw(id);
    parent = owner;
    id = counterId;
    channel = next;
    channel->withdraw(id);
    base = channel->count();
    value = 0;
    eventSelection = 0;
    enable = false;
    globalEnableCopy = false;
    counting = false;
    overflowFlag = false;
    // Both steps of the reset report: the flag set and cleared again, which
    // drives the overflow line low whatever it was, then the cleared counter.
    parent->overflowFlagChanged(id, true, false);
    parent->overflowFlagChanged(id, false, false);
}

void performance_monitor_counter_t::synchronise()
{
    if (!counting)
        return;
    value += static_cast<uint32_t>(channel->count() - base);
    base = channel->count();
}

void performance_monitor_counter_t::watchNextWrap()
{
    // The channel count at which the counter wraps to zero.
    channel->add(id, channel->count() - value + (uint64_t(1) << 32), this);
}

void performance_monitor_counter_t::setCount(uint32_t newValue)
{
    synchronise();
    value = newValue;
    if (counting) {
        channel->withdraw(id);
        watchNextWrap();
    }
    parent->countSet(id);
}

void performance_monitor_counter_t::setActive(bool on)
{
    synchronise();
    channel->withdraw(id);
    counting = on;
    if (on) {
        base = channel->count();
        watchNextWrap();
    }
    parent->enableChanged(id);
}

void performance_monitor_counter_t::selectChannel(cache::CounterThresholds* next)
{
    synchronise();
    channel->withdraw(id);
    channel = next;
    if (counting) {
        base = channel->count();
        watchNextWrap();
    }
    parent->eventSelectionSet(id);
}

void performance_monitor_counter_t::overflowReached()
{
    synchronise();
    watchNextWrap();
    bool old = overflowFlag;
    overflowFlag = true;
    parent->overflowFlagChanged(id, old, true);
}

void performance_monitor_counter_t::clearOverflow()
{
    bool old = overflowFlag;
    overflowFlag = false;
    parent->overflowFlagChanged(id, old, false);
}

} // namespace WQICommonInterconnect

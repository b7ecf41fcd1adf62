// The interconnect's performance monitor: event channels that the request
// paths bump, and counters that follow one channel each. A counter is brought
// up to date only when it is read or reprogrammed; it learns of its own wrap
// through a threshold posted on its channel, so counting an event costs one
// increment and one comparison.
#pragma once

#include <cstdint>
#include <vector>

namespace WQICommonInterconnect {

class performance_event_fired_if
{
public:
    virtual ~performance_event_fired_if() {}
    // The channel reached the threshold the listener posted.
    virtual void overflowReached() = 0;
};

} // namespace WQICommonInterconnect

namespace cache {

class CounterThresholds
{
public:
    static constexpr uint64_t kNone = ~0ull;

    void countEvent()
    {
        if (++count_ == nextThreshold)
            fireDue();
    }
    uint64_t count() const { return count_; }
    // Calls the listener back once the count reaches the threshold; one
    // threshold per slot.
    void add(uint32_t slot, uint64_t threshold, WQICommonInterconnect::performance_event_fired_if* listener);
    void withdraw(uint32_t slot);

private:
    void fireDue();
    void recomputeNextDue();

    uint64_t count_ = 0;
    uint64_t nextThreshold = kNone;
    std::vector<uint64_t> thresholds;
    std::vector<WQICommonInterconnect::performance_event_fired_if*> listeners;
};

} // namespace cache

namespace WQICommonInterconnect {

class performance_monitor_counter_parent_if
{
public:
    virtual ~performance_monitor_counter_parent_if() {}
    virtual void overflowFlagChanged(uint32_t id, bool oldValue, bool newValue) = 0;
    virtual void enableChanged(uint32_t id) = 0;
    virtual void countSet(uint32_t id) = 0;
    virtual void eventSelectionSet(uint32_t id) = 0;
};

class performance_monitor_counter_t : public performance_event_fired_if
{
public:
    performance_monitor_counter_t() = default;
    performance_monitor_counter_t(const performance_monitor_counter_t&) = delete;
    performance_monitor_counter_t& operator=(const performance_monitor_counter_t&) = delete;
    ~performance_monitor_counter_t() override;

    // Follows the channel from its count now, at zero, with every flag clear;
    // the parent hears of the overflow flag going from set to clear, then
    // from clear to clear.
    void attach(performance_monitor_counter_parent_if* owner, uint32_t counterId, cache::CounterThresholds* channel);

    void synchronise();
    void setCount(uint32_t value);
    void setActive(bool on);
    void selectChannel(cache::CounterThresholds* next);
    void overflowReached() override;
    // Clears the overflow flag; the parent hears of it even when it was clear.
    void clearOverflow();

    uint32_t count() const { return value; }
    bool overflow() const { return overflowFlag; }
    bool active() const { return counting; }

    uint32_t eventSelection = 0;
    bool enable = false;
    bool globalEnableCopy = false;

private:
    void watchNextWrap();

    performance_monitor_counter_parent_if* parent = nullptr;
    cache::CounterThresholds* channel = nullptr;
    uint32_t id = 0;
    uint64_t base = 0;
    uint32_t value = 0;
    bool counting = false;
    bool overflowFlag = false;
};

using wqi31_style_performance_monitor_counter_t = performance_monitor_counter_t;

} // namespace WQICommonInterconnect

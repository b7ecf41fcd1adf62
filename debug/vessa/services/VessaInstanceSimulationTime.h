// The add-on through which clients run, stop and read simulated time and are
// told when it starts or stops progressing. It owns no clock: its owner's
// delegates do the work.
#pragma once

#include "debug/vessa/services/VessaInstanceEvent.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaReceivedRequest;

class VessaInstanceSimulationTime
{
public:
    using ControlDelegate = std::function<int32_t()>;
    using GetDelegate = std::function<int32_t(uint64_t& ticks, uint64_t& tickHz, bool& running)>;

    // Why simulated time stopped, as the time event's REASON tells it.
    enum Reason : int32_t { UNKNOWN = 0, STOP = 1, BREAKPOINT = 2, EVENT_COUNTER_OVERFLOW = 3 };

    VessaInstanceSimulationTime(VessaInstance* instance, VessaInstanceEvent* events);
    ~VessaInstanceSimulationTime();

    void attachTo(VessaInstance* owner);
    void setEventHandler(VessaInstanceEvent* events);
    void setRunDelegate(const ControlDelegate& delegate) { runDelegate = delegate; }
    void setStopDelegate(const ControlDelegate& delegate) { stopDelegate = delegate; }
    void setGetDelegate(const GetDelegate& delegate) { getDelegate = delegate; }
    int32_t notifySimulationTimeChange(int32_t reason);

private:
    void simulationTime_run(VessaReceivedRequest& request);
    void simulationTime_stop(VessaReceivedRequest& request);
    void simulationTime_get(VessaReceivedRequest& request);

    VessaInstance* instance = nullptr;
    std::unique_ptr<VessaEventStreamSet> timeEventStreams;
    ControlDelegate runDelegate;
    ControlDelegate stopDelegate;
    GetDelegate getDelegate;
};

} // namespace r0master
} // namespace vessa

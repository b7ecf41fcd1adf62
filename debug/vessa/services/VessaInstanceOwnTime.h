// The add-on through which a client reads the simulated time at which an
// instance stands: a processor runs ahead of simulated time within its
// quantum, so that after a step it stands later than "simulationTime_get"
// says. The time lives in the owner; the add-on carries it.
#pragma once

#include <cstdint>
#include <functional>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaReceivedRequest;

class VessaInstanceOwnTime
{
public:
    // The instance's own time in ticks, and the ticks of one second.
    using GetDelegate = std::function<void(uint64_t& ticks, uint64_t& tickHz)>;

    VessaInstanceOwnTime(VessaInstance* instance, const GetDelegate& delegate);

private:
    void ownTime_get(VessaReceivedRequest& request);

    VessaInstance* instance;
    GetDelegate getDelegate;
};

} // namespace r0master
} // namespace vessa

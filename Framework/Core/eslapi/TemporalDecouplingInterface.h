// A scheduler thread that runs ahead of simulated time (a processor in its
// quantum) and the components its code reaches agree on time through this
// interface of the scheduler ("kq.TemporalDecouplingInterface"). The thread
// ends its quantum no later than the next timed event, so that no event
// passes unseen; a component asked something from inside that quantum
// answers for the thread's own moment: simulated time plus the thread's
// local time. The scheduler's own timers do so already.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

#include <cstdint>

namespace kq {
namespace v1_scheduler {

class TemporalDecouplingInterface : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "kq.TemporalDecouplingInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // Ticks from now to the next timed event, at least 1; UINT64_MAX when
    // none is due within the horizon (ticks from now). A simulated-time
    // limit's moment is no such event.
    virtual uint64_t ticksToNextEvent(uint64_t horizon) = 0;
    // Ticks the scheduler thread whose code runs now is ahead of simulated
    // time (its runnable's TP_LOCAL_TIME); in work that host threads handed
    // over, how far the furthest thread running ahead has reached; 0
    // elsewhere and while the simulation stands stopped.
    virtual uint64_t callerLocalTime() = 0;
    // How many quanta the scheduler threads began: each asks once for the
    // next timed event. A device that ends them where it has nothing to do
    // shows here.
    virtual uint64_t quantaBegun() = 0;
};

} // namespace v1_scheduler
} // namespace kq

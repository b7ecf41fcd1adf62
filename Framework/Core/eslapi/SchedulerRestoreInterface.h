// What a restore inside a running simulation asks of the scheduler. The
// kernel's time never goes back, so the board keeps a time of its own:
// simulated time as components see it is the kernel's less an offset that a
// restore sets. A restore drops every timer's pending expiry (the restored
// components set theirs again) and has every started scheduler thread begin
// its body again, as the threads of a run restored at its start begin theirs:
// each goes on from the wait its restored state names.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

#include <cstdint>

namespace kq {
namespace v1_scheduler {

class SchedulerRestoreInterface : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "kq.SchedulerRestoreInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // On the simulation thread, before the components restore: simulated
    // time becomes `ticks`, no timer is set, and every started thread is due
    // to begin again.
    virtual void restoreTime(uint64_t ticks) = 0;
    // Begins the due threads again now, the calling thread last: called from
    // a scheduler thread's body, it does not return there. A restore made
    // while the simulation stands stopped needs no call: the threads begin
    // again when the simulation runs on.
    virtual void restartThreads() = 0;
};

} // namespace v1_scheduler
} // namespace kq

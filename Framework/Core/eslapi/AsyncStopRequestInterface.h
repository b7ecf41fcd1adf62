// A stop requested on another OS thread (Ctrl+C, a time limit, a debugger)
// takes effect once the simulation thread gives the kernel a turn. A
// scheduler thread that can run long without one, such as a core whose
// instructions cost no cycles, asks the scheduler for this interface
// ("kq.AsyncStopRequestInterface") and looks now and then whether such a
// stop waits for it.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

namespace kq {
namespace v1_scheduler {

class AsyncStopRequestInterface : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "kq.AsyncStopRequestInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // True from the request until the stop is acknowledged; any OS thread.
    virtual bool isAsyncStopPending() = 0;
};

} // namespace v1_scheduler
} // namespace kq

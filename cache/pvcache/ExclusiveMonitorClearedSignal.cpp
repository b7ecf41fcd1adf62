#include "cache/pvcache/ExclusiveMonitorClearedSignal.h"

namespace pv {

void exclusive_monitor_cleared_signal_t::raiseCleared(uint32_t master)
{
    if (mode == ImmediateUntested || mode == DeferredUntested) {
        if (!connected) {
            mode = Off;
            return;
        }
        mode = static_cast<mode_t>(mode & ~4u);
    }
    if (mode == Immediate)
        deliver(master);
    else if (mode == Deferred)
        deferred.defer(this, &exclusive_monitor_cleared_signal_t::deliver, master);
}

} // namespace pv

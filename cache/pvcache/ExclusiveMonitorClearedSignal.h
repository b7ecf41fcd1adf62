// The "exclusive_monitor_cleared" output of a cache: the id of every master
// whose exclusive reservation in the cache's global monitor ended, at once
// or once the cache's current step is over.
#pragma once

#include "Framework/Core/Components/ValuePort.h"
#include "Framework/Core/Services/DeferredActions.h"
#include "cache/engine/PVCachePolicies.h"

#include <cstdint>

namespace pv {

class exclusive_monitor_cleared_signal_t : public cache::global_monitor_t::release_listener_if
{
public:
    enum mode_t : uint8_t
    {
        Off = 0,
        Immediate = 1,
        Deferred = 2,
        // The two above before the first release has tested the output.
        ImmediateUntested = 5,
        DeferredUntested = 6
    };

    explicit exclusive_monitor_cleared_signal_t(kq_deferred_actions::deferred_actions_t& deferred)
        : deferred(deferred)
    {
    }

    // Only a connected output is driven; the component connects it when it
    // tracks its global monitor.
    void setConnected(bool on) { connected = on; }
    // Immediate while the cache passes accesses through, deferred while it
    // models state; tested again at the next release.
    void setDeliveryMode(bool immediate) { mode = immediate ? ImmediateUntested : DeferredUntested; }
    mode_t deliveryMode() const { return mode; }

    void raiseCleared(uint32_t master);
    void reservationReleased(uint32_t master, uint64_t) override { raiseCleared(master); }

    kq::ValuePort port;

private:
    void deliver(uint32_t master) { port.setValueConnector(master); }

    kq_deferred_actions::deferred_actions_t& deferred;
    mode_t mode = DeferredUntested;
    bool connected = false;
};

} // namespace pv

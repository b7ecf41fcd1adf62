// Snoops in flight and the changes of which upstream ports receive snoops and
// DVM messages. A change takes effect only once every snoop sent before it
// has completed; software then polls a status register until the change is
// acknowledged. Ports are numbered 0 to 31.
#pragma once

#include "Framework/Core/Services/DeclaredTraceSource.h"

#include <cstdint>
#include <vector>

namespace outstanding_snoop_tracker {

// Groups the snoops in flight into numbered sets; a port's change closes the
// open set, and the port is drained once that set and every older one have
// completed.
class outstanding_snoop_tracker_t
{
public:
    struct snoop_set_t
    {
        uint64_t id = 0;
        uint32_t outstanding = 0;
        // The port whose change closed the set; -1 while it is open.
        int32_t origin = -1;
    };

    virtual ~outstanding_snoop_tracker_t() {}

    // Counts a snoop into the open set; returns the set's id.
    uint64_t snoopStarted();
    // A completion for a set that a reset forgot is ignored.
    void snoopDone(uint64_t id);
    void closeSet(uint32_t port);
    // Forgets every closed set.
    void resetSets();

protected:
    // Every snoop sent before the port's change has completed.
    virtual void originDrained(uint32_t port) = 0;
    // A reset forgot the sets the port's change closed.
    virtual void originForgotten(uint32_t port) = 0;

private:
    void retireCompletedSets();
    void openNextSet();

    std::vector<snoop_set_t> sets;
    snoop_set_t current;
    uint32_t setsPerOrigin[32] = {};
};

// The per-port state of enable changes: unsynced (earlier snoops still in
// flight), waiting for software's acknowledgement, or a DVM-enable change
// waiting for it; every step is traced.
class change_pending_state_machine_t : public outstanding_snoop_tracker_t
{
public:
    // Why enables changed; also the reason of DVM-enable changes.
    enum reason_t : uint32_t
    {
        ControlOverrideDisablesSnoops = 0,
        SnoopControlRegister = 1,
        ForceOnFromStart = 2,
        Reset = 3,
        AcChannelSx = 4,
        SystemCoherencyInterface = 5
    };

    struct upstream_port_with_an_unsynced_snoop_change_pending_trace_t
        : trace_source_t<void(uint32_t, bool, uint8_t)>
    {
        void describe() override;
    };

    // The seed is the generator's starting state (48 bits are used).
    explicit change_pending_state_machine_t(uint64_t seed = 0x1234ABCD330Eull);

    void enablesChanged(uint32_t oldEnables, uint32_t newEnables, uint32_t reason);
    void dvmEnablesChanged(uint32_t port, uint32_t reason);
    // The status register poll: true while a change is pending. Unless told
    // not to, it acknowledges pending changes at random, one poll in five.
    bool pollChangePending(bool noAutoAcknowledge);
    void resetChangeTracking();
    bool isPortPending(uint32_t port) const;
    // 4 while the port is unsynced; 3 while it waits for acknowledgement or
    // any DVM-enable change does; else 0.
    uint32_t portStatus(uint32_t port) const;
    // Ports whose drained changes need no acknowledgement.
    void setSciPorts(uint32_t bitmap) { sciPorts = bitmap; }

    upstream_port_with_an_unsynced_snoop_change_pending_trace_t trace;

protected:
    void originDrained(uint32_t port) override;
    void originForgotten(uint32_t) override {}
    // No port has an unsynced change left.
    virtual void allChangesSynced() = 0;

private:
    // One draw of the rand48 generator: true one time in five.
    bool drawAcknowledges();
    void traceChange(uint32_t port, bool pending, uint8_t comment);
    void traceChangedPorts(uint32_t before, uint32_t after, uint8_t comment);

    uint64_t rngState;
    uint32_t sciPorts = 0;
    uint32_t unsynced = 0;
    uint32_t needsSwAck = 0;
    uint32_t forcedOn = 0;
    uint32_t dvmChangePending = 0;
};

} // namespace outstanding_snoop_tracker

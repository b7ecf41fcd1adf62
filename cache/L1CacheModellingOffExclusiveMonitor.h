// The exclusive monitor of a cache that does not model state and tracks its
// masters' reservations ("enable_global_monitor_registers_and_tracker"):
// besides the plain monitor's work it records the shareable exclusive loads
// that pass it on their way down, so that debuggers see them and the cache
// names the master of every reservation that ends.
#pragma once

#include "cache/CacheBase.h"
#include "pv/Access.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace cache {

class L1CacheModellingOffExclusiveMonitor : public CacheModellingOffExclusiveMonitor,
                                            public pv::ExclusiveMonitor::ExternalInterface
{
public:
    L1CacheModellingOffExclusiveMonitor(uint32_t monitors, uint32_t granule, bool clearOnStexSuccess,
                                        bool clearOnStexFailure, bool clearOnStoreFromSameMaster,
                                        bool clearOnAtomicFromSameMaster);
    ~L1CacheModellingOffExclusiveMonitor() override;

    void setReservationReports(global_monitor_t::release_listener_if* reports) override { reservations = reports; }

    // A shareable exclusive access keeps its exclusive mark on its way
    // down, where the memory decides the pair; the master's load tracker
    // watches the load. Everything else is the plain monitor's.
    bool attachSnooper(pv::RemapRequest& request) override;
    // Reported as the global monitor reports its own reservations, with
    // the granule address and security world; width and trigger are not.
    void traceMonitorChange(uint32_t masterId, bool cleared, uint64_t address, bool nonSecure, int32_t log2Width,
                            uint32_t trigger) override;
    // A snoop from below at the granule of a tracked reservation ends it.
    void observeSnoop(uint64_t first) override;

    // Nobody above is told: the reports already name the master of every
    // reservation that ends.
    void monitorCleared(uint32_t, uint64_t, uint32_t, bool) override {}

private:
    class LoadTrackerPair;

    LoadTrackerPair& trackerOf(uint32_t master);

    uint64_t granuleMask;
    global_monitor_t::release_listener_if* reservations = nullptr;
    std::unordered_map<uint32_t, std::unique_ptr<LoadTrackerPair>> shadowMonitor;
};

} // namespace cache

// The exclusive monitor of a cache that does not model state and tracks its
// masters' reservations ("enable_global_monitor_registers_and_tracker"):
// besides the plain monitor's work it records the shareable exclusive loads
// that pass it on their way down, so that debuggers see them, and it reports
// every reservation it records or ends to the cache's statistics, which
// count it, trace it and name its master where the cache does so.
#pragma once

#include "cache/engine/PVCachePolicies.h"
#include "cache/shell/CacheBase.h"
#include "pv/Access.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace cache {

class L1CacheModellingOffExclusiveMonitor : public CacheModellingOffExclusiveMonitor,
                                            public pv::ExclusiveMonitor::ExternalInterface
{
public:
    L1CacheModellingOffExclusiveMonitor(global_monitor_t::release_listener_if& statistics, uint32_t monitors,
                                        uint32_t granule, bool clearOnStexSuccess, bool clearOnStexFailure,
                                        bool clearOnStoreFromSameMaster, bool clearOnAtomicFromSameMaster);
    ~L1CacheModellingOffExclusiveMonitor() override;

    // A shareable exclusive access keeps its exclusive mark on its way
    // down, where the memory decides the pair; the master's load tracker
    // watches the load. Everything else is the plain monitor's.
    bool attachSnooper(pv::RemapRequest& request) override;
    // The statistics hear of every reservation recorded and ended.
    void traceMonitorChange(uint32_t masterId, bool cleared, uint64_t address, bool nonSecure, int32_t log2Width,
                            uint32_t trigger) override;
    // A snoop from below at the granule of a tracked reservation ends it.
    void observeSnoop(uint64_t first) override;

    // Nobody above is told: the statistics already name the master of every
    // reservation that ends.
    void monitorCleared(uint32_t, uint64_t, uint32_t, bool) override {}

private:
    class LoadTrackerPair;

    LoadTrackerPair& trackerOf(uint32_t master);

    global_monitor_t::release_listener_if& statistics;
    std::unordered_map<uint32_t, std::unique_ptr<LoadTrackerPair>> shadowMonitor;
};

} // namespace cache

#include "cache/shell/L1CacheModellingOffExclusiveMonitor.h"

#include "pv/RemapRequest.h"

namespace cache {

namespace {

constexpr uint64_t kAddressMask = 0x00FFFFFFFFFFFFFFull;
constexpr uint64_t kNonSecure = 0x8000000000000000ull;
// Not one of the triggers the monitor's trace names: a snoop from below.
constexpr uint32_t kSnoopTrigger = 10;

} // namespace

// One master's watch over its shareable exclusive loads, one tracker per
// security world, and the monitor that holds its reservation.
class L1CacheModellingOffExclusiveMonitor::LoadTrackerPair
{
public:
    template <bool NonSecure>
    class Tracker : public pv::EndPointObserver<pv::AccessRead>
    {
    public:
        explicit Tracker(LoadTrackerPair& pair) : pair(pair) {}

        pv::Tx_Result handle(pv::DownstreamRequest<pv::AccessRead>& request) override
        {
            const pv::Tx_Result result = request.channel->callNext(request);
            if (result.isOK())
                pair.recordSharedExclusiveLoad(NonSecure, request.address, request.access->log2BeatSize);
            return result;
        }

    private:
        LoadTrackerPair& pair;
    };

    LoadTrackerPair(L1CacheModellingOffExclusiveMonitor& owner, uint32_t master)
        : nonSecureTracker(*this), secureTracker(*this), owner(owner), master(master)
    {
    }

    void recordSharedExclusiveLoad(bool nonSecure, uint64_t address, int32_t log2Width)
    {
        if (!monitor || !monitor->isExclusiveFor(master))
            monitor = owner.monitors.allocate(master);
        if (monitor)
            monitor->setExclusive(master, nonSecure, address & owner.addressMask(), log2Width);
    }

    Tracker<true> nonSecureTracker;
    Tracker<false> secureTracker;
    pv::ExclusiveMonitor::Impl::Monitor* monitor = nullptr;

private:
    L1CacheModellingOffExclusiveMonitor& owner;
    uint32_t master;

    friend class L1CacheModellingOffExclusiveMonitor;
};

L1CacheModellingOffExclusiveMonitor::L1CacheModellingOffExclusiveMonitor(
    global_monitor_t::release_listener_if& statistics, uint32_t monitors, uint32_t granule, bool clearOnStexSuccess,
    bool clearOnStexFailure, bool clearOnStoreFromSameMaster, bool clearOnAtomicFromSameMaster)
    : CacheModellingOffExclusiveMonitor(this, monitors, granule, clearOnStexSuccess, clearOnStexFailure,
                                        clearOnStoreFromSameMaster, clearOnAtomicFromSameMaster),
      statistics(statistics)
{
}

L1CacheModellingOffExclusiveMonitor::~L1CacheModellingOffExclusiveMonitor() = default;

L1CacheModellingOffExclusiveMonitor::LoadTrackerPair& L1CacheModellingOffExclusiveMonitor::trackerOf(uint32_t master)
{
    std::unique_ptr<LoadTrackerPair>& pair = shadowMonitor[master];
    if (!pair)
        pair.reset(new LoadTrackerPair(*this, master));
    return *pair;
}

bool L1CacheModellingOffExclusiveMonitor::attachSnooper(pv::RemapRequest& request)
{
    const pv::TransactionAttributes& attributes = *request.accessAttributes;
    if (!attributes.isExclusive() || attributes.shareability() == 0 || attributes.isDebug() ||
        attributes.kind() == pv::TransactionAttributes::KindFarAtomic)
        return CacheModellingOffExclusiveMonitor::attachSnooper(request);
    // The store of the pair goes down with its mark as the load did: the
    // tracked reservation is no reservation of the engine's, which would
    // fail every such store.
    if (!request.isRead)
        return false;
    LoadTrackerPair& pair = trackerOf(attributes.masterId);
    if (attributes.isNonSecure())
        request.readObserver = &pair.nonSecureTracker;
    else
        request.readObserver = &pair.secureTracker;
    return true;
}

void L1CacheModellingOffExclusiveMonitor::traceMonitorChange(uint32_t masterId, bool cleared, uint64_t address,
                                                             bool nonSecure, int32_t, uint32_t)
{
    const uint64_t line = (nonSecure ? kNonSecure : 0) | (address & kAddressMask);
    if (cleared)
        statistics.reservationReleased(masterId, line);
    else
        statistics.reservationRecorded(masterId, line);
}

void L1CacheModellingOffExclusiveMonitor::observeSnoop(uint64_t first)
{
    const bool nonSecure = (first & kNonSecure) != 0;
    const uint64_t granule = first & kAddressMask;
    for (auto& entry : shadowMonitor) {
        LoadTrackerPair& pair = *entry.second;
        if (!pair.monitor || !pair.monitor->isExclusiveFor(pair.master) ||
            !pair.monitor->matches(nonSecure, granule, false, true, 0))
            continue;
        pair.monitor->open(kSnoopTrigger);
        pair.monitor = nullptr;
    }
}

} // namespace cache

// The component "PVCache": a configurable cache between upstream bus masters
// and the memory below. Its upstream ports' routers send cacheable traffic
// into the cache's engine (PVCacheEngine) and everything else straight to
// downstream port 0; the "maintenance" port cleans, invalidates, preloads,
// finds and locks down lines and switches the cache's enables; "reset_in"
// holds it in reset. With "cache_state_modelled" false it keeps no lines but
// still decides exclusive pairs.
#pragma once

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/Signal.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "cache/PVCacheEngine.h"
#include "cache/pvbusslave_t.h"
#include "pv/ExclusiveMonitor.h"
#include "pv/pvbusmaster_t.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kq {
class Params;
}

namespace pv {

// The "maintenance" port's protocol.
class PVCacheMaintenance : public kq::Port
{
public:
    kq::SlaveConnector<void()> clean_all;
    kq::SlaveConnector<void(uint64_t, bool)> clean_by_addr;
    kq::SlaveConnector<void(uint32_t, uint32_t, bool)> clean_by_set_way;
    kq::SlaveConnector<void()> invalidate_all;
    kq::SlaveConnector<void(uint64_t, bool)> invalidate_by_addr;
    kq::SlaveConnector<void(uint64_t, bool)> invalidate_by_addr_if_clean;
    kq::SlaveConnector<void(uint32_t, uint32_t, bool)> invalidate_by_set_way;
    kq::SlaveConnector<Tx_Result(const TransactionAttributes&, uint64_t, bool)> preload;
    kq::SlaveConnector<bool(const TransactionAttributes&, uint64_t)> find_in_cache;
    kq::SlaveConnector<void(uint32_t)> setLockDown;
    kq::SlaveConnector<uint32_t()> getLockDown;
    kq::SlaveConnector<void(bool)> setIsInner;
    kq::SlaveConnector<bool(uint32_t)> getEnabled;
    kq::SlaveConnector<void(bool, uint32_t)> setEnabled;
    kq::SlaveConnector<void(bool)> setCacheStateModelled;
    kq::SlaveConnector<bool()> getCacheStateModelled;
    kq::SlaveConnector<void(uint64_t)> setBitmapOfUpstreamPortsThatTreatNonSharedAsShared;
    kq::SlaveConnector<void(uint64_t)> setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared;

    PVCacheMaintenance();
};

} // namespace pv

namespace cache {

// The exclusive monitor of a cache that does not model state: the bus
// library's monitor over the accesses that pass the cache, one granule per
// cache line.
class CacheModellingOffExclusiveMonitor : public pv::ExclusiveMonitor::Impl
{
public:
    CacheModellingOffExclusiveMonitor(pv::ExclusiveMonitor::ExternalInterface* external, uint32_t monitors,
                                      uint32_t granule, bool clearOnStexSuccess, bool clearOnStexFailure,
                                      bool clearOnStoreFromSameMaster, bool clearOnAtomicFromSameMaster);

    // The monitor has no trace source of its own.
    void defineTraces(kq::ComponentTrace*) override {}
};

} // namespace cache

namespace PVCache {

class ZeroAndNonZeroCache : public kq::Component,
                            public pv::pvbusslave_t::device_if,
                            public pv::pvbusmaster_t::device_if,
                            public pv::ExclusiveMonitor::ExternalInterface
{
public:
    static constexpr uint32_t kPorts = 48;

    // Sets x ways of 0 build a cache without lines, which passes every
    // access on. Throws std::invalid_argument for a geometry or a parameter
    // text that cannot be used.
    ZeroAndNonZeroCache(const std::string& name, scx::SimulationContext* context, uint32_t sets, uint32_t ways,
                        uint32_t lineLength, bool cacheStateModelled, uint32_t snoopChannelBitmap, uint32_t upstreamCount, uint32_t downstreamCount,
                        const kq::Params& params);
    ~ZeroAndNonZeroCache() override;

    std::string getTypeName() const override { return "PVCache"; }

    pv::Tx_Result read(uint32_t port, pv::ReadTransaction transaction) override;
    pv::Tx_Result write(uint32_t port, pv::WriteTransaction transaction) override;
    pv::Tx_Result debugRead(uint32_t port, pv::ReadTransaction transaction) override;
    pv::Tx_Result debugWrite(uint32_t port, pv::WriteTransaction transaction) override;
    uint32_t remapPage(uint32_t port, const pv::TransactionAttributes& attributes, uint64_t page,
                       bool isRead) override;
    uint32_t remap(uint32_t port, pv::RemapRequest& request) override;

    void aceSnoopRequest(uint32_t port, ACE::SnoopRequest* request, void* passedOn) override;
    void debugACESnoopRequest(uint32_t port, ACE::SnoopRequest* request, void* passedOn) override;
    // A reservation of the monitor without modelled state ended: the
    // upstream ports that keep exclusive lines of their own hear of it.
    void monitorCleared(uint32_t masterId, uint64_t address, uint32_t log2GranuleSize, bool nonSecure) override;
    void forwardSnoop(ACE::SnoopRequest& snoop);

    bool hasLines() const { return engine.entryCount() != 0; }
    bool cacheStateModelled() const { return enabledFlags[2]; }
    bool inReset() const { return heldInReset; }
    const cache::stats_t& statistics() const { return engine.statistics(); }
    const cache::PVCacheEngine& cacheEngine() const { return engine; }

private:
    void updateEnables();
    bool effectivelyEnabled(const pv::TransactionAttributes& attributes) const
    {
        return effectiveEnabled[attributes.isNonSecure() ? 1 : 0];
    }
    // The attribute rewriting of the routing decision.
    void rewriteAttributes(uint32_t port, pv::TransactionAttributes& attributes) const;
    bool isCacheable(const pv::TransactionAttributes& attributes) const;
    template <bool IsRead, class Transaction>
    pv::Tx_Result enter(const Transaction& transaction, bool debug);

    void onReset(int level);
    void onResetIn(kq::Signal::State state);
    void onRamClearOnResetDisable(kq::Signal::State state);
    void onBroadcastInner(kq::Signal::State state) { engine.domain().setBroadcastInner(state); }
    void onBroadcastOuter(kq::Signal::State state) { engine.domain().setBroadcastOuter(state); }
    void onBroadcastCacheMaint(kq::Signal::State state) { engine.domain().setBroadcastCacheMaint(state); }

    // Maintenance behaviours.
    bool refusedInReset(const char* what);
    void cleanAll();
    void cleanByAddress(uint64_t address, bool ns);
    void cleanBySetWay(uint32_t set, uint32_t way, bool nsOnly);
    void invalidateAll();
    void invalidateByAddress(uint64_t address, bool ns);
    void invalidateByAddressIfClean(uint64_t address, bool ns);
    void invalidateBySetWay(uint32_t set, uint32_t way, bool nsOnly);
    pv::Tx_Result preload(const pv::TransactionAttributes& attributes, uint64_t address, bool makeUnique);
    bool findInCache(const pv::TransactionAttributes& attributes, uint64_t address);
    void setLockDown(uint32_t ways);
    uint32_t getLockDown() { return lockDown; }
    void setIsInner(bool inner);
    bool getEnabled(uint32_t world) { return enabledFlags[world & 1]; }
    void setEnabled(bool enabled, uint32_t world);
    void setCacheStateModelled(bool modelled);
    bool getCacheStateModelled() { return enabledFlags[2]; }
    void setNonSharedAsSharedPorts(uint64_t ports) { nonSharedAsSharedPorts = ports; }
    void setBoundaryPorts(uint64_t ports) { engine.domain().setBoundaryPorts(ports); }

    std::vector<std::unique_ptr<pv::pvbusslave_t>> upstream;
    std::vector<std::unique_ptr<pv::pvbusmaster_t>> downstream;
    kq::Signal resetIn;
    kq::Signal ramClearOnResetDisable;
    kq::Signal broadcastInner;
    kq::Signal broadcastOuter;
    kq::Signal broadcastCacheMaint;
    pv::PVCacheMaintenance maintenance;
    cache::PVCacheEngine engine;

    // Enables: secure, non-secure, cache state modelled, (two unused),
    // RAM clear on reset disabled.
    bool enabledFlags[6] = {true, true, true, false, false, false};
    bool effectiveEnabled[2] = {true, true};
    bool heldInReset = false;
    bool isInner = true;
    uint32_t lockDown = 0;
    uint64_t squashWtWtPorts = 0;
    uint64_t nonSharedAsSharedPorts = 0;
    std::unique_ptr<cache::CacheModellingOffExclusiveMonitor> exclusiveMonitor;
    // Snoop-taking upstream ports that made exclusive loads while state was
    // not modelled: snoops from below go to them.
    uint32_t snoopForwardPorts = 0;
    // Bit n: the attribute byte n is made non-cacheable.
    uint64_t squashMemoryTypes[4] = {};
    bool squashAny = false;
};

// The factory of "PVCache": every component it makes has 48 upstream and 48
// downstream ports.
class Factory : public kq::QNComponentFactory
{
public:
    Factory();
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override;

private:
    eslapi::QEDITargetInfo_t targetInfo;
    std::vector<eslapi::QEDIParameterInfo_t> parameters;
};

kq::ComponentFactory* makeFactory();

// A cache made from explicit settings rather than a parameter map's
// geometry.
ZeroAndNonZeroCache* createCache(const std::string& name, scx::SimulationContext* context, uint32_t sets,
                                 uint32_t ways, uint32_t lineLength, bool cacheStateModelled,
                                 uint32_t snoopChannelBitmap, uint32_t upstreamCount,
                                 uint32_t downstreamCount, const kq::Params& params);

} // namespace PVCache

kq::ComponentFactory* PVCache_GetFactory();

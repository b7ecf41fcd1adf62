// The component "PVCache": a configurable cache on the cache family's shell
// (pv::CacheBase) between upstream bus masters and the memory below. The
// shell's engine holds its lines and serves the cacheable accesses of a cache
// that models state by its memory-type policy; "maintenance" cleans, invalidates, preloads, finds and locks down
// lines; "reset_in" holds it in reset. Without modelled state, or for a
// security state whose cache is off, accesses pass to downstream port 0 with
// exclusive pairs still decided.
#pragma once

#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/Signal.h"
#include "cache/engine/LatencyStore.h"
#include "cache/pvcache/ExclusiveMonitorClearedSignal.h"
#include "cache/shell/CacheBase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kq {
class Params;
}

namespace PVCache {

// The engine keeps lines and judges cacheability on the inner memory type
// until "is_inner_cacheable" says otherwise.
struct my_cache_policies
{
    static constexpr bool selectsInnerMemoryType = true;
    static constexpr bool allocatesLines = true;
};

// The engine of a cache without lines: one entry that no request takes, so
// every access passes through, with the coherency of the pass-through paths.
struct my_zero_cache_policies
{
    static constexpr bool selectsInnerMemoryType = true;
    static constexpr bool allocatesLines = false;
};

class ZeroAndNonZeroCache : public pv::CacheBase
{
public:
    static constexpr uint32_t kPorts = 48;

    // Sets x ways of 0 (as a 32-bit product) build a cache without lines, of
    // one set and one way, which passes every access on. Throws std::invalid_argument, before
    // anything is allocated, for a geometry or a parameter text that cannot
    // be used.
    ZeroAndNonZeroCache(const std::string& name, scx::SimulationContext* context, uint32_t sets, uint32_t ways,
                        uint32_t lineLength, bool cacheStateModelled, bool ignoreLocalDvmMessages,
                        uint32_t snoopChannelBitmap, uint32_t upstreamCount, uint32_t downstreamCount,
                        const kq::Params& params);
    ~ZeroAndNonZeroCache() override;

    std::string getTypeName() const override { return "PVCache"; }

    pv::Tx_Result read(uint32_t port, pv::ReadTransaction transaction) override;
    pv::Tx_Result write(uint32_t port, pv::WriteTransaction transaction) override;
    pv::Tx_Result debugRead(uint32_t port, pv::ReadTransaction transaction) override;
    pv::Tx_Result debugWrite(uint32_t port, pv::WriteTransaction transaction) override;
    // Route 0 into the cache, 1 straight to downstream port 0.
    uint32_t remap(uint32_t port, pv::RemapRequest& request) override;
    // A snoop from below is charged its data transfer or maintenance
    // latency.
    void serveSnoop(uint32_t port, ACE::SnoopRequest& request) override;
    uint64_t snoopIssueLatency() override { return latency.getLatency(pv::CacheLatencyPort::SnoopIssue); }
    void debugACESnoopRequest(uint32_t port, ACE::SnoopRequest* request, void* passedOn) override;

    void clean_all() override;
    void clean_by_addr(uint64_t address, bool nonSecure) override;
    void clean_by_set_way(uint32_t set, uint32_t way, bool nonSecureOnly) override;
    void invalidate_all() override;
    void invalidate_by_addr(uint64_t address, bool nonSecure) override;
    void invalidate_by_addr_if_clean(uint64_t address, bool nonSecure) override;
    void invalidate_by_set_way(uint32_t set, uint32_t way, bool nonSecureOnly) override;
    // Every line is lost; a geometry the line store cannot hold is refused.
    void cacheSizeOverride(uint32_t lineLength, uint32_t sets, uint32_t ways) override;
    void enableLocalDVMMessageProcessing(bool on) override { localDvmProcessing = on; }
    // A message stays within the cache's shareability domain: one whose
    // domain the cache's level contains is not passed downstream.
    DVM::error_response_t handleMessage(uint32_t port, bool fromUpstream, DVM::Message* message,
                                        dvm_forward_t& forward) override;
    // Instruction cache invalidations drop lines; the cache holds physical
    // lines, so a virtual one drops every line of the world it names.
    void handleDvmMessage(bool fromUpstream, uint32_t port, DVM::Message* message) override;
    void setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared(uint64_t bitmap) override;

    bool hasLines() { return engine().holdsLines(); }
    bool localDvmMessageProcessing() const { return localDvmProcessing; }
    const cache::stats_t& statistics() { return engine().statistics(); }

protected:
    // The memory-type policy's paths keep their reservations in the engine's
    // global monitor.
    bool modelledReservation(uint32_t n, uint32_t& master, uint64_t& address) override
    {
        return engine().globalMonitor().reservation(n, master, address);
    }
    void updateFlags() override;
    void resetAssertHook() override;
    void resetReleaseHook() override;
    void interconnectHook() override;
    // The memory-type policy decides whether a preload takes a line.
    pv::Tx_Result preloadLine(const pv::TransactionAttributes& attributes, uint64_t address, bool makeUnique,
                              uint64_t& response) override;

private:
    // Snoops go to the upstream ports whose snoop channel is connected, as
    // the interconnect step and each reset find them.
    void findSnoopingPorts();
    template <bool IsRead, class Transaction>
    pv::Tx_Result enter(uint32_t port, const Transaction& transaction, bool debug);
    // The bytes [first, last] an access has in the line of one of its beats;
    // the beat alone when the access's data do not place it.
    struct line_piece_t
    {
        uint64_t first;
        uint64_t last;
        bool placed;
        uint64_t bytes() const { return last - first + 1; }
    };
    line_piece_t linePiece(const pv::AccessBase* access, uint64_t address, const uint8_t* data, uint32_t bytes);
    // An owner above takes a line away (ReadUnique) or hands it over
    // (WriteBack, WriteClean) as one request of the engine, though the bus
    // brings the access in beats: the first beat within the line carries the
    // access's bytes of the whole line, and the line's later beats answer
    // what that did; each its own answer where a read below that failed part
    // way answered beat by beat.
    template <class Serve, class EachLine>
    pv::Tx_Result handOverBeat(const pv::AccessBase& access, uint64_t address, uint8_t* data, uint32_t bytes,
                               Serve serve, EachLine eachLine);
    bool modelsState(const pv::TransactionAttributes& attributes) const
    {
        return effectiveEnabled[attributes.isNonSecure() ? 1 : 0];
    }
    // Traces the failed write and pulses "imprecise_error", when it is
    // connected, once the cache's current step is over.
    void impreciseAbort(uint64_t line, uint32_t port, pv::Tx_Result status) override;
    void pulseImpreciseError();
    // The simulation reset: lines and reservations are dropped.
    void onReset(int level);
    void onBroadcastInner(kq::Signal::State state) { engine().domain().setBroadcastInner(state); }
    void onBroadcastOuter(kq::Signal::State state) { engine().domain().setBroadcastOuter(state); }
    void onBroadcastCacheMaint(kq::Signal::State state) { engine().domain().setBroadcastCacheMaint(state); }

    // "enable_global_monitor_registers_and_tracker".
    bool globalMonitorTracker = false;
    pv::exclusive_monitor_cleared_signal_t clearedSignal;
    kq::Signal broadcastInner;
    kq::Signal broadcastOuter;
    kq::Signal broadcastCacheMaint;
    kq::Signal impreciseError;
    cache::LatencyStore latency;
    // Lines of accesses in beats that the engine took whole, until their
    // last beat: the access, the line's first and last bytes it covers, and
    // the answer of all its beats, or of each.
    struct handover_t
    {
        const pv::AccessBase* access;
        uint64_t first;
        uint64_t last;
        pv::Tx_Result status;
        const uint8_t* beatStatus;
    };
    std::vector<handover_t> handovers;
    bool effectiveEnabled[2] = {false, false};
    bool localDvmProcessing = true;
    bool considerDownstreamAsIsh = false;
};

// The factory of "PVCache": every component it makes has 48 upstream and 48
// downstream ports. Parameters it cannot use make it answer null, with the
// reason written as an error message of the component.
class Factory : public kq::QNComponentFactory
{
public:
    Factory();
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override;
};

kq::ComponentFactory* makeFactory();

// A cache made from explicit settings rather than a parameter map's
// geometry and DVM setting. A cache with lines hands its debug view to
// debugView when given; one without lines leaves it as it is.
ZeroAndNonZeroCache* createCache(const std::string& name, scx::SimulationContext* context, uint32_t sets,
                                 uint32_t ways, uint32_t lineLength, bool cacheStateModelled,
                                 bool ignoreLocalDvmMessages, uint32_t snoopChannelBitmap, uint32_t upstreamCount,
                                 uint32_t downstreamCount, const kq::Params& params,
                                 pv::CacheBase_QEDI** debugView = nullptr);

} // namespace PVCache

kq::ComponentFactory* PVCache_GetFactory();

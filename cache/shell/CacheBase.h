// The component shell around one coherent cache engine: it publishes the
// engine's upstream and downstream bus ports, the reset inputs and the
// maintenance and debug RAM ports, reads the engine's construction
// parameters, places the cache in the bus map and handles reset. Components
// of the cache family derive from it and pass their geometry and port counts;
// the shell is never instantiated alone.
#pragma once

#include "Framework/Core/Components/ComponentWithSchedulerAccess.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/Signal.h"
#include "Framework/Core/Support/SimulationSingleton.h"
#include "cache/coherency/pvbusslave_t.h"
#include "cache/engine/GCache.h"
#include "cache/shell/CacheBase_QEDI.h"
#include "cache/shell/CacheBase_Traces.h"
#include "cache/shell/CachePorts.h"
#include "cache/shell/MismatchedAttributeChecker.h"
#include "cache/shell/VerifyCacheConfigSingleton.h"
#include "pv/BusMap.h"
#include "pv/CacheBusNode.h"
#include "pv/DVMNode.h"
#include "pv/ExclusiveMonitor.h"
#include "pv/pvbusmaster_t.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cache {

// The exclusive monitor of a cache that does not model state: the bus
// library's monitor over the accesses routed past the cache, one granule
// per cache line.
class CacheModellingOffExclusiveMonitor : public pv::ExclusiveMonitor::Impl
{
public:
    CacheModellingOffExclusiveMonitor(pv::ExclusiveMonitor::ExternalInterface* external, uint32_t monitors,
                                      uint32_t granule, bool clearOnStexSuccess, bool clearOnStexFailure,
                                      bool clearOnStoreFromSameMaster, bool clearOnAtomicFromSameMaster);

    // The monitor has no trace source of its own.
    void defineTraces(kq::ComponentTrace*) override {}
    // A snoop from below, while no upstream port hears of the snoops; the
    // plain monitor ignores it.
    virtual void observeSnoop(uint64_t) {}
};

} // namespace cache

namespace kq {
class DebugInstance;
class DebugInstanceAdapter;
struct ParameterGroup;
} // namespace kq

namespace cp {
class SerializationInterface;
}

namespace pv {

class CacheBaseRuntimeParameters;
class FarAtomicRequest;

class CacheBase : public kq::ComponentWithSchedulerAccess,
                  public pvbusslave_t::device_if,
                  public pvbusmaster_t::device_if,
                  public BusNode::Handler,
                  public ExclusiveMonitor::ExternalInterface,
                  public cache::engine_owner_if,
                  public debug_if
{
public:
    using engine_maker_t = std::unique_ptr<cache::GCacheCore> (*)(cache::engine_owner_if&);

    template <class Engine>
    static std::unique_ptr<cache::GCacheCore> makeEngine(cache::engine_owner_if& owner)
    {
        return std::unique_ptr<cache::GCacheCore>(new Engine(owner));
    }

    struct geometry_t
    {
        uint32_t sets = 1;
        uint32_t ways = 1;
        uint32_t lineLength = 64;
        uint32_t upstreamPorts = 1;
        uint32_t downstreamPorts = 1;
        // Bit j set: downstream port j hands its snoops to the cache.
        uint32_t snoopingDownstreamPorts = 0;
        // Each upstream port gets a router whose output j + 1 leads straight
        // to downstream port j; the component answers its remap.
        bool upstreamRouters = false;
        // The downstream ports join the cache's DVM node; where they do not
        // (an interconnect), messages from above go on only above.
        bool downstreamDvmArcs = true;
        // The debug view offers the memory viewer "Cache contents", also
        // for a cache without lines, whose reads then find nothing.
        bool contentsViewer = false;
        // The factory's parameter table, which the debug view serves with
        // the instance's values; null for a table of "cache_state_modelled"
        // alone.
        const kq::ParameterGroup* parameterTable = nullptr;
    };

    // Refuses (std::invalid_argument, with the reason) a geometry the engine
    // cannot hold and a memory-type squash bitmap with characters other than
    // '0' and '1'.
    CacheBase(const std::string& name, scx::SimulationContext* context, bool cacheStateModelled,
              const geometry_t& geometry, const kq::Params& params, engine_maker_t makeEngine);
    ~CacheBase() override;

    // A factory's creation of a component of the family: a refusal of its
    // parameters is the factory's answer (nullptr), with the reason printed
    // in the form of the component's own messages, as no component exists
    // yet to send one.
    template <class Create>
    static auto instantiateOrRefuse(const std::string& name, Create create) -> decltype(create())
    {
        try {
            return create();
        } catch (const std::invalid_argument& refused) {
            reportRefusal(name, refused.what());
            return nullptr;
        }
    }

    cache::GCacheCore& engine() { return *engine_; }
    const cache::GCacheCore& engine() const { return *engine_; }
    uint32_t upstreamPortCount() const { return upstreamCount; }
    uint32_t downstreamPortCount() const { return downstreamCount; }
    bool inReset() const { return heldInReset; }
    bool initialising() const { return initialisingFlag; }
    const CacheBusNode& busNode() const { return node; }

    CacheBase_QEDI& debugView() { return *view; }

    change_upstream_disabled_ports_trace_t upstreamDisabledTrace;
    change_dvm_disabled_ports_trace_t dvmDisabledTrace;

    // The maintenance operations, bound to the behaviours of the same names.
    virtual void clean_all();
    virtual void clean_by_addr(uint64_t address, bool nonSecure);
    virtual void clean_by_set_way(uint32_t set, uint32_t way, bool nonSecureOnly);
    virtual void invalidate_all();
    virtual void invalidate_by_addr(uint64_t address, bool nonSecure);
    virtual void invalidate_by_addr_if_clean(uint64_t address, bool nonSecure);
    virtual void invalidate_by_set_way(uint32_t set, uint32_t way, bool nonSecureOnly);
    virtual Tx_Result preload(const MemoryAttributes& attributes, uint64_t address, bool makeUnique,
                              uint64_t& value);
    virtual bool find_in_cache(const MemoryAttributes& attributes, uint64_t address);
    virtual void setLockDown(uint32_t value);
    virtual uint32_t getLockDown();
    virtual void setIsInner(bool inner);
    virtual void setEnabled(bool value, bool selector);
    virtual void setCacheStateModelled(bool modelled);
    virtual bool getCacheStateModelled();
    virtual bool getEnabled(bool selector);
    virtual void enableUpstreamAcceptsSnoopRequests(uint32_t port, bool on);
    virtual void enableUpstreamAcceptsDVM(uint32_t port, bool on);
    // Every component of the family decides for itself.
    virtual void enableLocalDVMMessageProcessing(bool on) = 0;
    virtual void cacheSizeOverride(uint32_t lineLength, uint32_t sets, uint32_t ways);
    virtual void setBitmapOfUpstreamPortsThatTreatNonSharedAsShared(uint64_t bitmap);
    virtual void setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared(uint64_t bitmap);

    // The attribute rewrites of the upstream ports' routing, in the order
    // they apply: the write-through squash, the memory-type squash and the
    // treatment of non-shared requests as shared.
    void applyInnerWTOuterWTSquash(int32_t port, TransactionAttributes& attributes) const;
    void applyMemoryTypeSquash(TransactionAttributes& attributes) const;
    // Normal non-cacheable, outer shareable, without device or transient
    // bits; maintenance operations are left as they are.
    static void squashToNonCacheable(TransactionAttributes& attributes);
    void applyTreatAsShared(int32_t port, TransactionAttributes& attributes) const;
    void applyRoutingRewrites(int32_t port, TransactionAttributes& attributes) const;

    // Bit p set: upstream port p takes snoops (it can, and is not disabled).
    uint32_t snoopEnabledPorts() const override { return snoopCapable & ~upstreamDisabled; }
    // Bit p set: upstream port p has a connected snoop channel.
    uint32_t snoopCapablePorts() const { return snoopCapable; }
    uint32_t dvmDisabledPorts() const { return dvmDisabled; }

    // debug_if: the engine's entries and exclusive reservations.
    void getGeometry(uint32_t& setCount, uint32_t& wayCount) override
    {
        setCount = sets;
        wayCount = ways;
    }
    uint32_t getLineLength() override { return lineLength; }
    bool exposesContents() override { return engine_->holdsLines() && sets * ways != 0; }
    uint32_t getEntryCount() override { return sets * ways; }
    uint32_t indexOfSetWay(uint32_t set, uint32_t way) override { return set * ways + way; }
    void setWayOfIndex(uint32_t index, uint32_t& set, uint32_t& way) override
    {
        set = index / ways;
        way = index % ways;
    }
    uint64_t getTag(uint32_t index, uint64_t& lineAddress) override;
    const uint8_t* getLineView(uint32_t index) override;
    // While the state is modelled the engine's reservations, otherwise the
    // monitors of the exclusive monitor used then.
    uint32_t getMonitorCount() override;
    bool isMonitorExclusive(uint32_t n) override;
    uint64_t getMonitorAddress(uint32_t n) override;
    uint32_t getMonitorMasterId(uint32_t n) override;

    // What the memory viewer "Cache contents" reads: count elements of
    // 2^log2Size bytes (-1: none) of a line the cache holds, a line in a
    // phantom entry too, as they are there. ABORT when no line holds the
    // address or the bytes run past its end. Changes no state.
    Tx_Result readCachedBytes(uint64_t address, bool nonSecure, int32_t log2Size, uint32_t count, uint8_t* buffer);

    // pvbusslave_t::device_if
    Tx_Result read(uint32_t port, ReadTransaction transaction) override;
    Tx_Result write(uint32_t port, WriteTransaction transaction) override;
    Tx_Result debugRead(uint32_t port, ReadTransaction transaction) override;
    Tx_Result debugWrite(uint32_t port, WriteTransaction transaction) override;
    // Routing of an upstream access, on its attributes in place: 0 into the
    // engine while it is active for the access's security state and serves
    // the access, otherwise straight to the downstream port the page decodes
    // to (k + 1), where direct access to memory is allowed; a maintenance
    // operation that the port does not take ends at the cache
    // (ControllerEndPoint). Accesses passing by the engine leave without
    // their shareability when they are cacheable or maintenance operations.
    uint32_t remap(uint32_t port, RemapRequest& request) override;
    // The same decision for a copy of the attributes.
    uint32_t remapPage(uint32_t port, const TransactionAttributes& attributes, uint64_t page, bool isRead) override;

    mismatched_attribute_checker_t& mismatchedAttributeChecker() { return attributeChecker; }

    // pvbusmaster_t::device_if: a snoop from below goes on to the masters
    // that loaded exclusively while no state was modelled, when there are
    // any; otherwise it is served (not in reset, where it is reported, at
    // verbosity 1, unless it is a debugger's), or, without modelled state,
    // ends the reservations it reaches. A debugger's snoop is served unless
    // the cache is in reset.
    void aceSnoopRequest(uint32_t port, ACE::SnoopRequest* snoop, void* passedOn) override;
    void debugACESnoopRequest(uint32_t port, ACE::SnoopRequest* snoop, void* passedOn) override;

    // BusNode::Handler: fills the cache's bus node when the map is built.
    bool notify(uint32_t event, const std::string& text) override;

    // cache::engine_owner_if
    void snoopUpstreamPort(uint32_t port, ACE::SnoopRequest& snoop) override;
    uint32_t decodeDownstream(int32_t requester, uint64_t address, bool isRead, bool nonSecure) override;
    pvbusmaster_t& downstreamPort(uint32_t index) override { return downstream[index]; }

    // DVM: the cache's node has one arc per upstream port i (source mask
    // bit i mod 32) and per downstream port j (bit (16 + j) mod 32).
    // handleMessage answers a message that came in on the arc of a port and
    // says which arcs it goes on to, each side as a bitmap in which port p
    // takes bit p mod 32 (the arrival port never): the upstream ports of
    // dvmForwardPorts and every downstream port; while held in reset it
    // answers an error and passes nothing on.
    struct dvm_forward_t
    {
        uint32_t upstream = 0;
        uint32_t downstream = 0;
    };
    virtual DVM::error_response_t handleMessage(uint32_t port, bool fromUpstream, DVM::Message* message,
                                                dvm_forward_t& forward);
    // The cache's own action on a message; none in the shell.
    virtual void handleDvmMessage(bool, uint32_t, DVM::Message*) {}
    // Asks every port's neighbours for their DVM nodes again.
    void rediscoverDvmArcs();
    // Bit p set: the last discovery found a DVM node behind upstream port p.
    uint32_t dvmNeighbourPorts() const;

    // ExclusiveMonitor::ExternalInterface: a reservation of the monitor
    // without modelled state ended, and the upstream ports that keep
    // exclusive lines of their own hear of it as a CleanInvalid snoop.
    void monitorCleared(uint32_t masterId, uint64_t address, uint32_t log2GranuleSize, bool nonSecure) override;

    // The control behaviours, bound to the component's control port. A
    // cache keeps no state in checkpoints and holds nothing that a
    // disconnect or the end of the simulation must release: those three
    // only let pending deferred actions run.
    void configure(const kq::Params& configuration);
    void init();
    void interconnect();
    void serializeState(const char* name, cp::SerializationInterface* stream);
    void disconnect();
    void terminate();
    void setResetIn(kq::Signal::State state);
    void setRamClearOnResetDisable(kq::Signal::State state);

protected:
    // Hooks of the control behaviours; empty in the shell.
    virtual void configureHook() {}
    virtual void initHook() {}
    virtual void interconnectHook() {}
    virtual void resetAssertHook() {}
    virtual void resetReleaseHook() {}
    // Reports on the error stream, starting with the cache's name.
    virtual std::ostream& errorStream() const;
    // The name the memory viewer of the cache's contents reports.
    std::string contentsViewerName() const { return contentsViewer.ramName(); }
    // The upstream ports a DVM message that arrived on port goes on to (the
    // arrival port never): every port not DVM-disabled.
    virtual uint32_t dvmForwardPorts(uint32_t port, const DVM::Message& message);
    // Which upstream ports can take snoops at all.
    void setSnoopCapablePorts(uint32_t mask);
    // The upstream ports from 0 to 31 whose snoop channel is connected.
    uint32_t boundSnoopPorts();
    // The upstream ports that take no snoops and those that take no DVM
    // messages (bit p for port p), each set as one change.
    void setDisabledPorts(uint32_t mask);
    void setDvmDisabledPorts(uint32_t mask);
    // The two effective enables from the enables and the modelling request.
    virtual void updateFlags();
    // Every line goes; with report the dirty ones are listed first.
    void dropLines(bool report);
    // Every exclusive reservation ends: the engine's and those of the
    // monitor used without modelled state.
    void endReservations();
    // Whether the engine serves requests of the security state itself.
    bool cacheActive(bool nonSecure) const { return effectiveEnable[nonSecure ? 1 : 0]; }
    // An access to inner write-back memory while the state is not modelled
    // and the cache is enabled for the access's security state: the monitor
    // used then sees it.
    bool unmodelledWriteBackAccess(const TransactionAttributes& attributes) const;
    // A far atomic at the read entry: while the cache is enabled for its
    // security state it ends the reservations it meets of the monitor used
    // without modelled state; it goes on without the marks of its route.
    void takeFarAtomic(TransactionAttributes& attributes, uint64_t address, const FarAtomicRequest& request);

    // The line of a preload, the attributes made those of a plain request
    // of no port; the engine's preload by default. response is the
    // preload's word that the engine may answer in.
    virtual Tx_Result preloadLine(const TransactionAttributes& attributes, uint64_t address, bool makeUnique,
                                  uint64_t& response);
    // A preload or lookup that arrived in reset, at verbosity 1 and above.
    void reportRequestInReset(const char* request, const MemoryAttributes& attributes, uint64_t address,
                              const char* detail);
    // Notes that traffic was routed (a reset input first driven after it is
    // reported); true for an access other than a debug access while held in
    // reset, reported at verbosity 2 and above.
    bool refusedInReset(const TransactionAttributes& attributes, uint64_t page);
    // Every upstream port's kept routes and direct-access grants end.
    void revokeRoutingDecisions();
    // A discovery of the bus map that a change of state modelling asked
    // for runs at the first routing decision of any cache after it.
    void handOverDiscoveryRequest();
    // Whether the engine, active for the access's security state, serves
    // the access itself rather than sending it to its downstream port; the
    // shell serves every one.
    virtual bool servesAccess(uint32_t, const TransactionAttributes&) { return true; }
    // The downstream port an upstream port's access to the page goes to, or
    // 0xFFFFFFFF for none.
    virtual uint32_t routePort(uint32_t port, uint64_t page, bool isRead, bool nonSecure)
    {
        return decodeDownstream(static_cast<int32_t>(port), page, isRead, nonSecure);
    }
    // An access of a security state the engine is not active for is about
    // to pass by it, with the attributes it arrived with.
    virtual void passingByEngine(uint32_t, RemapRequest&) {}
    // Reservation n of the monitor that decides exclusive pairs while the
    // state is modelled: false while it is free.
    virtual bool modelledReservation(uint32_t n, uint32_t& master, uint64_t& address)
    {
        return engine_->exclusiveReservation(n, master, address);
    }
    // Hands a snoop from below to the ports of snoopForwardPorts.
    void forwardSnoop(ACE::SnoopRequest& snoop);
    // A snoop from below while the state is modelled.
    virtual void serveSnoop(uint32_t port, ACE::SnoopRequest& snoop);

    std::vector<pvbusslave_t> upstream;
    std::vector<pvbusmaster_t> downstream;
    // Used while the cache does not model state.
    std::unique_ptr<cache::CacheModellingOffExclusiveMonitor> exclusiveMonitor;
    // Reports accesses to pages the engine holds lines of with other
    // attributes.
    mismatched_attribute_checker_t attributeChecker;
    // Snoop-taking upstream ports that made exclusive loads while state was
    // not modelled: snoops from below go to them.
    uint32_t snoopForwardPorts = 0;

private:
    class dvm_node_t;

    static void reportRefusal(const std::string& name, const char* reason);
    // An access an upstream router sends past the engine to downstream port
    // j, its address compacted for the port as the engine's own accesses are.
    // A refused beat does not stop the later ones, as on the engine's road:
    // the access answers the worst status of its beats.
    template <class Access>
    Tx_Result routedAccess(uint32_t j, DownstreamRequest<Access>* request);
    template <class Access>
    Tx_Result passDownstream(uint32_t j, DownstreamRequest<Access>& request);
    // Passes the beats after a refused one below, a run at a time, each run
    // ending at its first refusal, from the route's address and with the
    // attributes the access left the cache with.
    template <class Access>
    Tx_Result serveLaterBeats(uint32_t j, uint64_t address, const TransactionAttributes& attributes, Access& access,
                              Tx_Result worst);

    // True while held in reset; says so at verbosity 1 and above. A request
    // by address or set and way may be half of a clean-and-invalidate.
    bool reportedInReset(const std::string& request, bool mayBePartOfCleanAndInvalidate);
    class contents_viewer_t : public simple_memory_viewer_if
    {
    public:
        explicit contents_viewer_t(CacheBase& owner) : owner(owner) {}
        std::string ramName() const override { return "Cache contents"; }
        std::string ramDescription() const override { return "Cache contents"; }
        bool isReadable() const override { return true; }
        bool isWritable() const override { return false; }
        uint32_t getViewerInfo() const override { return kBothWorlds; }
        Tx_Result read(uint64_t address, bool nonSecure, int32_t log2Size, uint32_t count, uint8_t* buffer) override
        {
            return owner.readCachedBytes(address, nonSecure, log2Size, count, buffer);
        }

    private:
        CacheBase& owner;
    };

    // The component's debugger instance "component.<name>", presenting its
    // debug view, with the tables "Cache Content" (a cache that shows its
    // contents) and "Cache global monitor" (when asked); none without a
    // debugger connection.
    void registerVessaInstance(scx::SimulationContext* context, bool withMonitorTable);

    void discoverFromUpstreamPort(uint32_t port, DVM::DownstreamVisitor* visitor);
    void discoverFromDownstreamPort(uint32_t port, DVM::UpstreamVisitor* visitor);
    // The decision of remap once the rewrites are made.
    uint32_t route(uint32_t port, RemapRequest& request, TransactionAttributes& attributes);
    Tx_Result serve(bool isRead, uint32_t port, const uint8_t* data, uint64_t address, int32_t widthCode,
                    const TransactionAttributes* attributes, AccessBase* access);
    void resetEngine();
    void bindMaintenance();
    void bindDebugRam();
    void debugRamConfig(PVCache_DebugConfig& config);
    // The entry a filter selects; false when it selects none (by address:
    // the first entry of the address's set).
    bool resolveDebugFilter(const PVCache_DebugFilter& filter, uint32_t& entry);
    bool debugRamPeekLine(const PVCache_DebugFilter& filter, PVCache_DebugLine& line);
    bool debugRamPokeLine(const PVCache_DebugFilter& filter, const PVCache_DebugLine& line);
    kq_deferred_actions::deferred_actions_t* debugRamDeferredActions();
    uint64_t debugRamAttribute(PVCache_DebugRamPort::Attribute kind, uint32_t);

    CacheBusNode node;
    kq::Signal reset_in;
    kq::Signal ram_clear_on_reset_disable;
    PVCacheMaintenance maintenance;
    PVCache_DebugRamPort debug_ram;

    uint32_t lastReportedUpstreamDisabled = 0;
    bool upstreamDisabledReported = false;
    uint32_t upstreamDisabled = 0;
    uint32_t snoopCapable = 0;
    uint32_t dvmDisabled = 0;
    uint32_t lockDown = 0;
    uint64_t treatAsShared = 0;
    uint64_t innerWTOuterWTSquash = 0;
    std::bitset<256> memoryTypeSquash;

    uint32_t upstreamCount;
    uint32_t downstreamCount;
    uint32_t sets;
    uint32_t ways;
    uint32_t lineLength;
    uint32_t phantomEntries = 32;
    bool downstreamDvmArcs;

    bool initialisingFlag = false;
    bool effectiveEnable[2] = {false, false};
    bool heldInReset = false;
    bool enable[2] = {true, true};
    bool stateModelled;
    // Traffic came since the reset state last changed.
    bool transactionsSeen = false;
    bool resetValueReceived = false;
    bool ramClearOnResetDisabled = false;

    std::unique_ptr<cache::GCacheCore> engine_;
    contents_viewer_t contentsViewer{*this};
    std::unique_ptr<CacheBase_QEDI> view;
    // The adapter goes before the instance, both before the view.
    std::unique_ptr<kq::DebugInstance> debugInstance;
    std::unique_ptr<kq::DebugInstanceAdapter> instanceAdapter;
    std::unique_ptr<CacheBaseRuntimeParameters> runtimeParameters;
    std::unique_ptr<dvm_node_t> dvm;
    kq::SimulationSingleton<VerifyCacheConfigSingleton> configChecker;
};

} // namespace pv

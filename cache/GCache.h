// The coherent cache engine. It takes reads and writes that arrive on a
// cache's upstream ports and snoops that arrive from below, keeps
// overlapping requests apart with its hazard checker, asks the caches on the
// other upstream ports for the lines it needs (snoops), and sends what is
// left to the downstream port that the owner decodes. Lines it holds are
// entries of its tag and data store; phantom entries above the real ones
// carry lines in flight, such as dirty data that a snoop passed and that is
// being written back.
//
// One engine serves one component; the component answers the engine's
// questions about its ports through engine_owner_if. GCache<Policies> fixes
// the choices that differ between the components built on it.
#pragma once

#include "cache/NsAddrRange.h"
#include "cache/simple_hazard_checker.h"
#include "Framework/Core/Services/DeferredActions.h"
#include "pv/ACE.h"
#include "pv/Transaction.h"
#include "pv/TransactionAttributes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace outstanding_snoop_tracker {
class outstanding_snoop_tracker_t;
}
namespace pv {
class pvbusmaster_t;
}

namespace cache {

// What the engine asks of the component around it.
class engine_owner_if
{
public:
    virtual ~engine_owner_if() {}
    // Bit p set: upstream port p accepts snoops.
    virtual uint32_t snoopEnabledPorts() const = 0;
    // Hands the snoop to the master on upstream port p, which answers in it.
    virtual void snoopUpstreamPort(uint32_t port, ACE::SnoopRequest& snoop) = 0;
    // The downstream port an address goes to.
    virtual uint32_t decodeDownstream(uint64_t address, bool isRead, bool nonSecure) = 0;
    virtual pv::pvbusmaster_t& downstreamPort(uint32_t index) = 0;
};

// The counters of the engine's statistics block.
struct statistics_t
{
    uint32_t operation_count[ACE::OperationCount] = {};
    uint32_t read_no_snoop_count = 0;
    uint32_t write_no_snoop_count = 0;
    uint32_t write_unique_count = 0;
    uint32_t write_line_unique_count = 0;
    uint32_t write_back_count = 0;
    uint32_t write_back_forward_count = 0;
    uint32_t write_clean_count = 0;
    uint32_t write_clean_forward_count = 0;
    uint32_t evict_count = 0;
    uint32_t memory_barrier_count = 0;
    uint32_t synchronisation_barrier_count = 0;
    uint32_t no_operation_count = 0;
    uint32_t snoop_read_once_count = 0;
    uint32_t snoop_read_clean_count = 0;
    uint32_t snoop_read_shared_count = 0;
    uint32_t snoop_read_not_shared_dirty_count = 0;
    uint32_t snoop_read_unique_count = 0;
    uint32_t snoop_make_invalid_count = 0;
    uint32_t snoop_hit_count = 0;
    uint32_t snoop_miss_count = 0;
    // Upstream snoops that the engine sent, and those answered with data.
    uint32_t upstream_snoop_count = 0;
    uint32_t upstream_snoop_data_count = 0;
    uint32_t write_back_of_passed_dirty_count = 0;
    uint32_t exclusive_store_pass_count = 0;
    uint32_t exclusive_store_fail_count = 0;
    uint32_t exclusive_reservation_lost_count = 0;
};

// The engine's view of one request, from its admission to its answer.
struct request_context_t
{
    enum kind_t : uint32_t
    {
        KindRead,
        KindWrite,
        KindSnoop
    };

    kind_t kind = KindRead;
    ACE::ace_operation_t op = ACE::Default;
    pv::TransactionAttributes attributes;
    bool exclusive = false;
    // -1 for a request from below.
    int32_t upstreamPort = -1;
    // The request's bytes and its whole lines.
    ns_addr_range_t range;
    ns_addr_range_t lines;
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    int32_t widthCode = -1;
    uint64_t tag = 0;
    // The snoop being answered, for the snoop kind.
    ACE::SnoopRequest* snoop = nullptr;
};

// QUARN_PVCACHE_VERBOSE, read once: the level of the cache family's
// diagnostics.
long verbosity();

class GCacheCore
{
public:
    static constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
    static constexpr uint32_t kMaxLineLength = 4096;
    static constexpr uint32_t kExclusiveSlots = 48;

    GCacheCore(engine_owner_if& owner, bool selectsInnerMemoryType);
    virtual ~GCacheCore();
    GCacheCore(const GCacheCore&) = delete;
    GCacheCore& operator=(const GCacheCore&) = delete;

    // Sizes the store: sets x ways real lines and phantom lines above them;
    // all lines are lost. Without storage the engine records the geometry
    // only, for a component that keeps its lines elsewhere and hands the
    // engine no request. False, with the reason, for a geometry that cannot
    // be built: nothing is allocated then.
    bool configureGeometry(uint32_t sets, uint32_t ways, uint32_t lineLength, uint32_t phantomEntries,
                           std::string& error, bool withStorage = true);
    // Bytes held for the entries' tags and lines.
    size_t storageBytes() const { return tags.capacity() * sizeof(uint64_t) + data.capacity(); }
    uint32_t lineLength() const { return lineBytes; }
    uint32_t numberOfSets() const { return sets; }
    uint32_t numberOfWays() const { return ways; }
    // Real entries plus phantom entries.
    uint32_t numberOfEntries() const { return totalEntries; }
    // One above the highest entry that holds a line or a request.
    uint32_t entriesInUse() const { return inUse; }
    uint32_t requestsInFlight() const { return static_cast<uint32_t>(inFlight.size()); }

    // The device side of an upstream port: one piece of a bus access, at most
    // one line. Refused while held in reset (debug accesses excepted);
    // otherwise cached or uncached by the enable of the security state.
    pv::Tx_Result serveReadPiece(uint32_t port, const pv::ReadTransaction& transaction);
    pv::Tx_Result serveWritePiece(uint32_t port, const pv::WriteTransaction& transaction);
    // A snoop that arrived on downstream port index; answered in the snoop.
    void snoopFromDownstream(uint32_t port, ACE::SnoopRequest& snoop);

    void setHeldInReset(bool held) { heldInReset = held; }
    void setCacheEnable(bool nonSecure, bool enabled) { cacheEnable[nonSecure ? 1 : 0] = enabled; }
    // Operations that downstream port p terminates (bit n: operation n).
    void setTerminatedOperations(uint32_t port, uint32_t mask);
    // Drops every exclusive reservation, as a reset of the monitor does.
    void clearExclusiveMonitor();
    // The component's tracker of snoops in flight, told of every snoop the
    // engine sends upstream; none by default.
    void setSnoopTracker(outstanding_snoop_tracker::outstanding_snoop_tracker_t* tracker) { snoopTracker = tracker; }

    // Whether a request's allocate hints and cacheability come from its inner
    // (true) or outer memory type; set by the component's inner-cache setting.
    bool innerAttributes() const { return selectsInnerMemoryType; }
    void setInnerAttributes(bool inner) { selectsInnerMemoryType = inner; }

    const statistics_t& statistics() const { return stats; }
    simple_hazard_checker& hazardChecker() { return checker; }
    kq_deferred_actions::deferred_actions_t& deferredActions() { return deferred; }

protected:
    bool selectsInnerMemoryType;

private:
    struct exclusive_slot_t
    {
        int32_t master = -1;
        ns_addr_range_t range;
    };
    // A line buffer with a tag in one of the phantom entries, linked into
    // the requests in flight while it holds data.
    class PhantomLine;

    template <bool IsRead, class Access, class Transaction>
    pv::Tx_Result servePiece(uint32_t port, const Transaction& transaction);
    pv::Tx_Result admit(request_context_t& context, bool isRead);
    pv::Tx_Result admitUncached(request_context_t& context, bool isRead);
    pv::Tx_Result dispatchRequest(request_context_t& context, bool isRead);
    pv::Tx_Result dispatchSnoop(request_context_t& context);

    pv::Tx_Result readRequest(request_context_t& context, ACE::ace_operation_t snoopOp);
    pv::Tx_Result readUniqueRequest(request_context_t& context);
    pv::Tx_Result writeRequest(request_context_t& context);
    pv::Tx_Result maintenanceRequest(request_context_t& context, ACE::ace_operation_t snoopOp);
    pv::Tx_Result debugReadRequest(request_context_t& context);
    pv::Tx_Result debugWriteRequest(request_context_t& context);
    pv::Tx_Result exclusiveStore(request_context_t& context);

    pv::Tx_Result snoopRead(request_context_t& context, bool makeShared);
    pv::Tx_Result snoopCleanOrReadUnique(request_context_t& context);
    pv::Tx_Result snoopMakeInvalid(request_context_t& context);
    pv::Tx_Result snoopDebugRead(request_context_t& context);

    // Snoops the snoop-enabled upstream ports but the origin and merges their
    // answers into the snoop: the first data wins, flags accumulate.
    void snoopUpstream(ACE::SnoopRequest& snoop, int32_t origin, bool withHazard);
    void prepareSnoop(ACE::SnoopRequest& snoop, const request_context_t& context, ACE::ace_operation_t op,
                      uint8_t* data, const ns_addr_range_t& range) const;
    // Sends bytes at an address downstream under an outgoing hazard record;
    // a terminated operation is not sent and answers OK.
    pv::Tx_Result sendDownstream(bool isRead, ACE::ace_operation_t op, const pv::TransactionAttributes& attributes,
                                 uint64_t address, uint8_t* data, uint32_t bytes, int32_t widthCode, bool withHazard);
    pv::Tx_Result forward(request_context_t& context, bool isRead, ACE::ace_operation_t op, bool withHazard);
    // Writes a phantom line with the request's tag back downstream.
    pv::Tx_Result writeBack(const request_context_t& context, PhantomLine& line);

    uint32_t allocatePhantomEntry();
    void releasePhantomEntry(uint32_t entry);
    uint8_t* lineData(uint32_t entry) { return data.data() + static_cast<size_t>(entry) * lineBytes; }
    // The first entry that holds the tag's line, or kNoEntry.
    uint32_t findEntry(uint64_t tag) const;
    // The data of a request in flight whose range contains the range.
    const uint8_t* findInFlight(const ns_addr_range_t& range) const;

    bool isCacheable(const pv::TransactionAttributes& attributes) const;
    uint64_t makeTag(const request_context_t& context) const;
    ns_addr_range_t lineRangeOf(const ns_addr_range_t& range) const;
    void fillContext(request_context_t& context, uint32_t port, const pv::TransactionAttributes& attributes,
                     ACE::ace_operation_t opClass, uint64_t address, uint8_t* bytes, int32_t widthCode,
                     request_context_t::kind_t kind) const;

    void exclusiveLoad(const request_context_t& context);
    void breakReservations(const request_context_t& context);

    engine_owner_if& owner;
    outstanding_snoop_tracker::outstanding_snoop_tracker_t* snoopTracker = nullptr;
    kq_deferred_actions::deferred_actions_t deferred;
    simple_hazard_checker checker;
    statistics_t stats;
    bool heldInReset = false;
    bool cacheEnable[2] = {true, true};
    std::vector<uint32_t> terminated;

    uint32_t lineBytes = 0;
    uint32_t sets = 0;
    uint32_t ways = 0;
    uint32_t realEntries = 0;
    uint32_t totalEntries = 0;
    uint32_t inUse = 0;
    std::vector<uint64_t> tags;
    std::vector<bool> phantomBusy;
    std::vector<uint8_t> data;
    std::vector<const PhantomLine*> inFlight;
    exclusive_slot_t exclusiveSlots[kExclusiveSlots];
    uint32_t nextExclusiveSlot = 0;
};

// Policies name the choices of one kind of component built on the engine:
// selectsInnerMemoryType says whether "cacheable" reads the inner (true) or
// the outer memory type of a request.
template <class Policies>
class GCache : public GCacheCore
{
public:
    explicit GCache(engine_owner_if& owner) : GCacheCore(owner, Policies::selectsInnerMemoryType) {}
};

} // namespace cache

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
//
// The engine's code is split by concern, one file each (GCache_Snoops.cpp
// holds the snoop paths, GCache_Reads.cpp the read paths, ...); the private
// declarations below are grouped by the file that defines them.
#pragma once

#include "Framework/Core/Services/DeferredActions.h"
#include "Framework/Core/Services/EventSource.h"
#include "cache/coherency/NsAddrRange.h"
#include "cache/coherency/simple_hazard_checker.h"
#include "cache/engine/CacheTraces.h"
#include "cache/engine/EngineStatistics.h"
#include "cache/engine/LatencyStore.h"
#include "cache/engine/PVCachePolicies.h"
#include "cache/engine/RequestContext.h"
#include "cache/engine/TagAndDataRam.h"
#include "pv/ACE.h"
#include "pv/Access.h"
#include "pv/MetaData.h"
#include "pv/Transaction.h"
#include "pv/TransactionAttributes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace outstanding_snoop_tracker {
class outstanding_snoop_tracker_t;
}
namespace pv {
class FarAtomicRequest;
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
    // The downstream port an address goes to for a request of upstream
    // port requester (-1: a request of the engine's own, or one from below).
    virtual uint32_t decodeDownstream(int32_t requester, uint64_t address, bool isRead, bool nonSecure) = 0;
    virtual pv::pvbusmaster_t& downstreamPort(uint32_t index) = 0;
    // The ticks each snoop sent to an upstream port adds to the latency of
    // the request that caused it.
    virtual uint64_t snoopIssueLatency() { return 0; }
    // The shareability domain that an override of upstream port `port`
    // gives its requests of cacheable memory, or -1 when it has none.
    virtual int32_t shareabilityOverride(uint32_t port) const
    {
        (void)port;
        return -1;
    }
    // The shareability domain of a snoop for a request of the upstream port
    // requester (-1: none) with the given shareability.
    virtual uint32_t snoopShareability(int32_t requester, uint32_t shareability) const
    {
        (void)requester;
        return shareability;
    }
    // A write below that the engine made for itself (a write-back or a
    // clean) to downstream port `port` failed; nobody waits for its answer.
    virtual void impreciseAbort(uint64_t line, uint32_t port, pv::Tx_Result status)
    {
        (void)line;
        (void)port;
        (void)status;
    }
};

// The lines of one 4 KiB page that the engine holds, with the attributes of
// the first of them, so that lines of one page reached with other attributes
// can be told apart.
struct page_record_t
{
    uint32_t references = 0;
    uint32_t attributes = 0;
};

// Data on its way that lookups of lines in flight must see: a line being
// written back, dirty data that a snoop walk passed while it goes on, or
// the line buffer of a request while it snoops the caches above. A
// debugger's write updates it, so that it reaches its destination with the
// data; a debugger's read sees it once it holds the line's data.
struct in_flight_data_t
{
    ns_addr_range_t range;
    uint8_t* data = nullptr;
    bool filled = true;
};

class GCacheCore : private pv::ChannelHolder,
                   private global_monitor_t::release_listener_if,
                   private LatencyStore::change_listener_if
{
public:
    static constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
    static constexpr uint32_t kMaxLineLength = TagAndDataRam::kMaxLineLength;
    static constexpr uint32_t kExclusiveSlots = 48;

    // allocatesLines: cacheable requests take lines of the engine's own
    // (sets x ways of them), rather than passing through to memory.
    GCacheCore(engine_owner_if& owner, bool selectsInnerMemoryType, bool allocatesLines);
    ~GCacheCore() override;
    GCacheCore(const GCacheCore&) = delete;
    GCacheCore& operator=(const GCacheCore&) = delete;

    // Sizes the store: sets x ways real lines and phantom lines above them;
    // all lines are lost. False, with the reason, for a geometry that cannot
    // be built: nothing is allocated then.
    bool configureGeometry(uint32_t sets, uint32_t ways, uint32_t lineLength, uint32_t phantomEntries,
                           std::string& error);
    // Bytes held for the entries' tags and lines.
    size_t storageBytes() const { return ram.storageBytes(); }
    uint32_t lineLength() const { return ram.lineLength(); }
    // Whether the beats of an access reach beyond the line of its first
    // byte: an exclusive one that does is refused whole.
    bool crossesLine(const pv::AccessBase* access, uint64_t address, const uint8_t* data) const;
    uint32_t numberOfSets() const { return ram.setCount(); }
    uint32_t numberOfWays() const { return ram.wayCount(); }
    // Real entries plus phantom entries.
    uint32_t numberOfEntries() const { return ram.totalEntries(); }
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
    // Brings the line of an address into the cache ahead of use, unique
    // when asked. WONTPREFETCH when the request would not take a line of
    // the cache (uncacheable, system shareable, cache disabled or without
    // lines); ABORT while held in reset.
    pv::Tx_Result preload(uint64_t address, const pv::TransactionAttributes& attributes, bool makeUnique);

    // Both end every direct access to the lines that they make unreachable.
    void setHeldInReset(bool held);
    void setCacheEnable(bool nonSecure, bool enabled);
    // While enabled (the default), requesters that can keep a channel read
    // lines of the cache directly, and write unique dirty ones directly,
    // until the line changes hands.
    void setDirectAccessEnabled(bool enabled)
    {
        if (!enabled)
            revokeAllGrants();
        directAccess = enabled;
    }
    // A read-only cache's grants are for reading only: writes always reach
    // the engine.
    void setReadOnly(bool readOnly) { readOnlyGrants = readOnly; }

    // Operations that downstream port p terminates (bit n: operation n).
    void setTerminatedOperations(uint32_t port, uint32_t mask);
    uint32_t terminatedOperations(uint32_t port) const;
    // What an operation leaves for downstream port p as, and whether it
    // leaves without its shareability; NoOperation is not sent.
    struct downstream_operation_t
    {
        ACE::ace_operation_t op;
        bool clearShareability;
    };
    downstream_operation_t mapDownstreamOperation(uint32_t port, ACE::ace_operation_t op) const;
    // Downstream port p sees addresses without the removedBits address bits
    // just above its keptBits low bits.
    void setInterleave(uint32_t port, uint8_t keptBits, uint8_t removedBits);
    // The address downstream port p sees for an address below it.
    uint64_t compactAddress(uint32_t port, uint64_t address) const;
    // The low address bits within which port p sees addresses one to one:
    // its kept bits, or 64 when it removes none.
    uint32_t interleaveBlockBits(uint32_t port) const;
    // Bit p set: writes to downstream port p lose attribute bit 4.
    void setAttributeClearMask(uint32_t mask) { attributeClearMask = mask; }
    // Drops every exclusive reservation, as a reset of the monitor does.
    void clearExclusiveMonitor();
    // Whether the exclusive monitor of the coherent paths holds a
    // reservation.
    bool holdsReservations() const;
    // A store that the owner sent past the engine ends the reservations of
    // its lines, as a store through the engine does.
    void storePassedEngine(uint64_t address, uint64_t bytes, bool nonSecure);
    // The component's tracker of snoops in flight, told of every snoop the
    // engine sends upstream; none by default.
    void setSnoopTracker(outstanding_snoop_tracker::outstanding_snoop_tracker_t* tracker) { snoopTracker = tracker; }
    // The owning component's hierarchical name, which the engine's
    // diagnostics start with.
    void setComponentName(const std::string& name) { componentName = name; }
    // Ways that a new line may take (bit w: way w); way 0 always may.
    void setAllocationWayMask(uint32_t mask);

    // The memory-type policy's paths, for a component whose policy decides
    // by memory type which requests the cache looks up, allocates and
    // writes through (the PV cache). One beat of an upstream access from
    // upstream port origin (-1 for none), at most one line. A shareable
    // request asks the snoop-taking caches on the other upstream ports for
    // the line before memory, and takes their copies away before it writes.
    // Exclusive pairs are decided by the global monitor, but an exclusive
    // unique write (a shareable one) whose line the cache looks up and does
    // not hold fails at once, without any access.
    // The latency of the snoops a request sends is added to its access,
    // when it has one, and so is the latency that the level below adds to
    // the accesses (fills, write-backs, forwards) it makes there. The
    // access takes the coherent response of a read that a cache above fills
    // a line with, and that of the level below to a read or a clean passed
    // on to it. A miss from a caller that cannot wait
    // (a method process, another host thread) whose victim is held by a
    // request in flight is served past the cache, as a type that does not
    // allocate.
    // op: the read's operation class; ReadOnce to ReadNotSharedDirty are
    // shared reads, and ReadUnique takes the line away from here.
    // Maintenance (CleanShared, CleanInvalid, CleanUnique, MakeInvalid,
    // MakeUnique) arrives as a read or a write, with or without data: a
    // clean writes a dirty line below (CleanShared keeps it, clean; the
    // others drop it), a make drops it unwritten; a shareable request then
    // takes the copies of the snoop-taking caches above (their dirty data
    // goes below), and the operation leaves the cache as its shareability
    // domain translates it. cached: the cache models the request's state;
    // without it only maintenance comes here, and looks no line up.
    // Given offer, a plain read that hits may be granted the line's storage
    // (see grantLine).
    pv::Tx_Result policyRead(int32_t origin, const pv::TransactionAttributes& attributes, uint64_t address,
                             uint8_t* data, uint32_t bytes, ACE::ace_operation_t op = ACE::ReadNoSnoop,
                             pv::AccessBase* access = nullptr, bool cached = true,
                             pv::DirectAccessOffer* offer = nullptr);
    // op: the write's operation class; a WriteBack or WriteClean is an
    // owner above giving up its dirty line. Given offer, a plain write that
    // leaves its line unique and dirty, not exclusive and of a type not
    // written through, may be granted the line's storage.
    pv::Tx_Result policyWrite(int32_t origin, const pv::TransactionAttributes& attributes, uint64_t address,
                              const uint8_t* data, uint32_t bytes, ACE::ace_operation_t op = ACE::WriteNoSnoop,
                              pv::AccessBase* access = nullptr, bool cached = true,
                              pv::DirectAccessOffer* offer = nullptr);
    // A debugger's access from upstream port origin (-1 for none), at most
    // one line. A read sees the newest copy of its bytes: the line held
    // here, a copy in a cache above (asked with a DebugRead snoop when the
    // request is inner or outer shareable normal memory), data in flight in
    // the cache, or memory below. A write reaches every copy: the line held
    // here, data in flight, the caches above (a DebugWrite snoop, unless the
    // line is held here unique or the request is not inner or outer
    // shareable) and memory below. Neither changes a line's state,
    // allocates, counts a hit or a miss, or waits for a request in flight; a
    // read counts the answer of a cache above, and answers in its access as
    // a read of the copy it found would. WONTPREFETCH for an access without
    // bytes.
    pv::Tx_Result policyDebugRead(int32_t origin, const pv::TransactionAttributes& attributes, uint64_t address,
                                  uint8_t* data, uint32_t bytes, pv::AccessBase* access = nullptr);
    pv::Tx_Result policyDebugWrite(int32_t origin, const pv::TransactionAttributes& attributes, uint64_t address,
                                   const uint8_t* data, uint32_t bytes, pv::AccessBase* access = nullptr);
    // A far atomic from upstream port origin: performed on a held line when
    // the cache looks its type up (cached), otherwise performed by the cache
    // with a read and a write below when it stays within the cache's
    // shareability domain, else handed on. A shareable atomic of memory
    // that a cache above may hold takes the copies above away first; within
    // the domain it is performed on the dirty line one passed, which then
    // goes below. The atomic's outcome is also in its response.
    pv::Tx_Result policyFarAtomic(int32_t origin, const pv::TransactionAttributes& attributes, uint64_t address,
                                  pv::FarAtomicRequest& request, bool cached, pv::AccessBase* access = nullptr);
    // The memory types with which dirty data that a cache above passed to a
    // maintenance request is written below.
    enum cmo_eviction_attributes_t : uint32_t
    {
        CmoEvictWriteThrough,
        CmoEvictSnoopedAttributes,
        CmoEvictWriteBack
    };
    void setCmoEvictionAttributes(cmo_eviction_attributes_t policy) { cmoEvictionAttributes = policy; }
    // The beat sent straight down as its operation, with the exclusive pair
    // decided by the global monitor: the path of the accesses the cache does
    // not keep. The operation leaves unchanged, or, when translated, as the
    // domain translates it. The latency of the level below adds to the
    // access's, when given.
    pv::Tx_Result passThrough(bool isRead, ACE::ace_operation_t op, const pv::TransactionAttributes& attributes,
                              uint64_t address, uint8_t* data, uint32_t bytes, pv::AccessBase* access = nullptr,
                              bool translated = false);
    // A snoop from below, answered from the line it names and by the caches
    // above: a shared read asks them when the line is not held here, a
    // ReadUnique, CleanShared or CleanInvalid unless the line is unique here
    // and inner or outer shareable, a MakeInvalid always. Dirty data passed
    // carries the line's attributes in the answer's bits 31..0; a shared
    // read leaves a dirty line dirty here. DebugRead and DebugWrite snoops
    // take the debug paths and do not go below, where the requester serves
    // memory itself, but for a DebugWrite that no cache above shares (not
    // inner or outer shareable) and that no line here holds unique, which
    // goes on below, failing the snoop with Error when it fails there.
    // NoOperation is answered at once; any other operation is refused with
    // Error.
    void policySnoop(ACE::SnoopRequest& request);
    // Maintenance; addresses without their security bit, ns apart. An
    // operation by address claims its line against the requests in flight
    // and waits for them; the others wait for each entry that a request in
    // flight holds, except invalidateAll, which drops such entries once no
    // request is in flight. A caller that cannot wait (a method process,
    // another host thread) leaves the lines that requests in flight hold as
    // they are. A clean whose write below fails reports an imprecise abort
    // and leaves the line dirty.
    void cleanAll();
    void cleanByAddress(uint64_t address, bool ns);
    void cleanBySetWay(uint32_t set, uint32_t way, bool nsOnly);
    // Dirty data of an invalidated line is discarded, unless writeBackDirty
    // asks for it to reach memory first (a line whose write memory refuses
    // then stays, dirty); invalidateAll and invalidateByAddress say whether
    // any line met was dirty. With a message, the dirty lines met are
    // listed under it at verbosity 2.
    bool invalidateAll(bool nsOnly, const char* message = nullptr, bool writeBackDirty = false);
    bool invalidateByAddress(uint64_t address, bool ns, bool ifClean, const char* message = nullptr,
                             bool writeBackDirty = false);
    void invalidateBySetWay(uint32_t set, uint32_t way, bool nsOnly);
    // Brings the line of the address in, unique when asked (a shareable
    // line held here shared becomes unique as for a unique write: the
    // copies above go first); WONTPREFETCH for a memory type the policy
    // does not look up, and for a caller that cannot wait when the line's
    // victim is held by a request in flight. A preload for a read that
    // finds or brings its line in is traced as that read (ReadOnce when
    // inner or outer shareable, else ReadNoSnoop), and a shareable one
    // answers in response, when given, as the read would: its flags in bits
    // 39 to 32.
    pv::Tx_Result policyPreload(const pv::TransactionAttributes& attributes, uint64_t address, bool makeUnique,
                                uint64_t* response = nullptr);
    // Whether the line is held (also as a line on its way out) while the
    // cache is enabled for the address's security state. A request in flight
    // on the line is waited for, except by a debug access or a caller that
    // cannot wait.
    bool findInCache(const pv::TransactionAttributes& attributes, uint64_t address);
    // The entry that holds the line of the address, a line on its way out
    // included, or kNoEntry. When mayWait, a request in flight on the entry
    // found is waited for and the line looked up again; debug accesses never
    // wait.
    uint32_t findLine(uint64_t address, bool nonSecure, bool mayWait);
    // Lines and reservations are dropped, dirty or not, and victims are
    // chosen as from construction, with no way locked; counters stay.
    void resetLines();
    MemoryTypePolicy& memoryTypes() { return memoryTypePolicy; }
    ShareabilityDomain& domain() { return shareabilityDomain; }
    global_monitor_t& globalMonitor() { return monitor; }

    // The line held for an address of a security state, or kNoEntry; and
    // the entry's tag word (bit 0 valid, 1 unique, 2 dirty).
    uint32_t lookup(uint64_t address, bool nonSecure) const;
    // The same, a line on its way in a phantom entry included.
    uint32_t lookupWithPhantoms(uint64_t address, bool nonSecure) const;
    uint64_t entryTag(uint32_t entry) const { return ram.tagOf(entry); }
    const line_record_t& lineRecord(uint32_t entry) { return *ram.view(entry).record; }
    // The bytes of an entry's line; null for a store without line storage.
    const uint8_t* lineBytes(uint32_t entry) { return ram.view(entry).data; }
    // A debugger's write of one entry: the tag word as given and, unless
    // null, the line's bytes; the line's direct-access grants end.
    void pokeEntry(uint32_t entry, uint64_t tag, const uint8_t* data);
    // Whether the engine keeps lines of its own (see allocatesLines).
    bool holdsLines() const { return allocatesLines; }
    // Reservation n of the exclusive monitor: false while the slot is free;
    // the address word carries the non-secure flag in bit 63.
    bool exclusiveReservation(uint32_t n, uint32_t& master, uint64_t& address) const;
    // The record of the page of a security state and address, or null.
    const page_record_t* pageRecord(uint64_t address, bool nonSecure) const;
    // The debugger's direct view of the store; and request i in flight, in
    // list order: false when the list is shorter.
    TagAndDataRam& tagAndDataRam() { return ram; }
    bool inFlightLine(uint32_t i, ns_addr_range_t& range, const uint8_t*& data) const;

    // Whether a request's allocate hints and cacheability come from its inner
    // (true) or outer memory type; set by the component's inner-cache setting.
    bool innerAttributes() const { return selectsInnerMemoryType; }
    void setInnerAttributes(bool inner) { selectsInnerMemoryType = inner; }

    const stats_t& statistics() const { return stats; }
    // Counts a diagnostic that the owning component printed.
    void countDiagnostic() { ++stats.diagnostic_message_count; }
    void countInstructionInvalidation(uint32_t kind) { ++stats.instruction_invalidation_count[kind]; }
    // The component's invalidate-all maintenance operation, counted and
    // traced; invalidateAll drops the lines.
    void recordInvalidateAll(bool nonSecureOnly);
    // The global monitor's reservations are reported in granules of this
    // many bytes on "GLOBAL_MONITOR".
    void setExclusiveGranule(uint32_t bytes);
    // Told of every reservation the global monitor ends, after its trace.
    void setReservationReleaseListener(global_monitor_t::release_listener_if* listener)
    {
        releaseListener = listener;
    }
    // Counts and traces the reservations that a monitor outside the engine
    // records and ends as the global monitor's own, and tells the release
    // listener of those that end.
    global_monitor_t::release_listener_if& reservationStatistics() { return *this; }
    // The listener of a latency store whose latencies time the engine's
    // accesses: a change revokes every direct-access grant of the lines.
    LatencyStore::change_listener_if& grantRevoker() { return *this; }
    // Direct-access grants handed out so far.
    uint64_t grantsMade() const { return grantCount; }
    engine_traces_t& traces() { return traceSources; }
    simple_hazard_checker& hazardChecker() { return checker; }
    kq_deferred_actions::deferred_actions_t& deferredActions() { return deferred; }

    // A line buffer from the engine's pool, for snoop and maintenance data
    // that no lookup needs to see: taking one never waits.
    class PooledLine
    {
    public:
        explicit PooledLine(GCacheCore& engine);
        ~PooledLine();
        PooledLine(const PooledLine&) = delete;
        PooledLine& operator=(const PooledLine&) = delete;

        uint8_t* data() const { return buffer.get(); }

    private:
        GCacheCore& engine;
        std::unique_ptr<uint8_t[]> buffer;
    };

protected:
    bool selectsInnerMemoryType;
    bool allocatesLines;

private:
    struct exclusive_slot_t
    {
        int32_t master = -1;
        ns_addr_range_t range;
    };
    // A line buffer with a tag in one of the phantom entries, linked into
    // the requests in flight while it holds data.
    class PhantomLine;
    // Data on its way, seen by lookups of data in flight from its publishing
    // until it is withdrawn, at the latest when the link goes.
    class InFlightLink
    {
    public:
        InFlightLink(GCacheCore& engine, const ns_addr_range_t& range, uint8_t* data)
            : engine(engine), data{range, data}
        {
        }
        ~InFlightLink() { withdraw(); }
        InFlightLink(const InFlightLink&) = delete;
        InFlightLink& operator=(const InFlightLink&) = delete;

        // filled: the buffer holds the data already.
        void publish(bool filled = true);
        void withdraw();

    private:
        GCacheCore& engine;
        in_flight_data_t data;
        bool linked = false;
    };
    // A real entry held busy for one request until it ends.
    class EntryReservation;
    // The bus hands an upstream access over beat by beat. The bytes the
    // access has in the line of a beat, [first, last], are served as one
    // request when its first beat there arrives (gathered); a beat that
    // crosses the line, or beats that do not tile the bytes, go alone.
    struct access_piece_t
    {
        uint64_t first;
        uint64_t last;
        bool gathered;
    };
    // A gathered piece whose later beats have yet to arrive: they answer
    // with the piece's status.
    struct handover_t
    {
        const pv::AccessBase* access;
        uint64_t first;
        uint64_t last;
        pv::Tx_Result status;
        // The beats' own statuses, where a read below answered beat by beat.
        const uint8_t* beatStatus;
    };
    // What the hit and miss counters tell requests apart by, besides the
    // preload kind.
    // A shared write counts as a write and is traced as shared.
    enum counted_access_t : uint32_t
    {
        CountedRead,
        CountedSharedRead,
        CountedWrite,
        CountedSharedWrite
    };
    // How a unique write or a far atomic met its line, or passed the cache.
    enum unique_write_event_t : uint32_t
    {
        UniqueHitUnique,
        UniqueHitShared,
        UniqueMissAllocating,
        UniquePastDirty,
        UniquePastClean
    };

    // ---- Lookups and hit checks (GCache_Lookup.cpp)
    // The first entry that holds the tag's line, or kNoEntry.
    uint32_t findEntry(uint64_t tag) const { return ram.findEntry(tag, inUse); }
    // The data of a request in flight whose range contains the range; one
    // whose buffer has no data yet only when forWrite.
    uint8_t* findInFlight(const ns_addr_range_t& range, bool forWrite = false) const;
    // The buffer of a request in flight holds the line's data now.
    void markInFlightFilled(const uint8_t* data);
    bool isCacheable(const pv::TransactionAttributes& attributes) const;
    uint64_t makeTag(const request_context_t& context) const;
    ns_addr_range_t lineRangeOf(const ns_addr_range_t& range) const;
    // The full lookup of a request from above in the lines held here (the
    // context's tag and entry are set): a hit on a line that the other
    // security state holds too, with either copy dirty, is reported, and a
    // hit with attributes that do not go with the line's is reported and
    // marked. A hit stays a hit.
    uint32_t lookupUpstreamRequest(request_context_t& context);
    // Marks the request and its line: the line reached with mixed
    // attributes is watched (no direct write access) from then on.
    void markMixedAttributeLine(request_context_t& context);
    // The memory type the memory-type policy's paths go by: the inner or
    // the outer one.
    uint32_t policyMemoryType(const pv::TransactionAttributes& attributes) const;
    // A snoop answer that contradicts the line held here: printed at
    // verbosity 2 as the entry, the range, the operation and the text, and
    // the line is marked as reached with mixed attributes.
    void reportCoherencyConflict(request_context_t& context, const char* text);
    uint64_t lineKey(uint64_t address, bool nonSecure) const;

    // ---- Admission and dispatch (GCache_Admission.cpp)
    template <bool IsRead, class Access, class Transaction>
    pv::Tx_Result servePiece(uint32_t port, const Transaction& transaction);
    access_piece_t accessPiece(const pv::AccessBase* access, uint64_t address, const uint8_t* data,
                               uint32_t beatBytes) const;
    // The answer of a gathered piece's first beat; the piece's answer, or
    // each beat's own is kept for its later beats.
    pv::Tx_Result handOverPiece(const request_context_t& context, uint64_t first, uint64_t last,
                                pv::Tx_Result status);
    // The answer of a later beat of a gathered piece; false when its first
    // beat left no answer for it.
    bool laterBeatAnswer(const pv::AccessBase* access, uint64_t beat, uint32_t beatBytes, uint64_t pieceLast,
                         pv::Tx_Result& status);
    std::vector<handover_t>::iterator handoverOf(const pv::AccessBase* access);
    pv::Tx_Result admit(request_context_t& context, bool isRead);
    pv::Tx_Result admitUncached(request_context_t& context, bool isRead);
    pv::Tx_Result dispatchRequest(request_context_t& context, bool isRead);
    void fillContext(request_context_t& context, uint32_t port, const pv::TransactionAttributes& attributes,
                     ACE::ace_operation_t opClass, uint64_t address, uint8_t* bytes, int32_t widthCode,
                     request_context_t::kind_t kind) const;
    // A request of cacheable memory from a port whose shareability the owner
    // overrides takes the overriding domain (an exclusive one not made
    // non-shareable loses its mark), and its operation becomes one of that
    // domain: a non-shareable or system request reads and writes without
    // snooping, a shareable one as ReadOnce and PseudoWriteOnce; a request
    // for ownership, Evict and SynchronisationBarrier become NoOperation.
    void applyShareabilityOverride(request_context_t& context) const;
    // The request's bytes: its range, its lines and its line's tag.
    void placeRequest(request_context_t& context, uint64_t address, uint32_t bytes) const;
    request_context_t policyContext(int32_t origin, const pv::TransactionAttributes& attributes,
                                    ACE::ace_operation_t op, uint64_t address, uint8_t* bytes, uint32_t count,
                                    request_context_t::kind_t kind) const;
    // Runs a request of the policy's paths under an incoming hazard record;
    // one that would have to wait where it cannot answers ABORT.
    template <class Body>
    pv::Tx_Result admitPolicyRequest(request_context_t& context, Body body);
    // The shared front of policyRead and policyWrite.
    pv::Tx_Result policyAccess(bool isRead, int32_t origin, const pv::TransactionAttributes& attributes,
                               ACE::ace_operation_t op, uint64_t address, uint8_t* data, uint32_t count,
                               pv::AccessBase* access, bool cached, pv::DirectAccessOffer* offer);
    // Hands a request of the policy's paths to the handler of its operation,
    // after the rewrites of Default and of non-snooping operations of a
    // shareable domain; counts the operation once. The non-snooping
    // requests of memory types the cache does not look up pass through, and
    // so do unique writes of device memory; a unique write of other memory
    // that no line serves takes the copies above away first. Maintenance,
    // WriteBack and WriteClean go to their handlers whatever the type.
    pv::Tx_Result policyRequest(request_context_t& context, bool isRead, bool cached);

    // ---- The read paths (GCache_Reads.cpp)
    // The reads tell their requester how it may hold the line (the flags of
    // its access's response): a line that a cache above passed carries its
    // flags, with IsShared unless that copy was the only one; one read below
    // carries the flags of the level below, with IsShared when a cache above
    // kept a copy. A ReadUnique takes every other copy away.
    pv::Tx_Result readRequest(request_context_t& context, ACE::ace_operation_t snoopOp);
    pv::Tx_Result readUniqueRequest(request_context_t& context);
    // Serves a ReadUnique from the line installed in its phantom entry: the
    // requester takes the dirty data when it takes the whole line, else
    // writeDirty sends the line to memory.
    template <class WriteDirty>
    pv::Tx_Result handOverUniqueLine(request_context_t& context, PhantomLine& line, bool dirty, WriteDirty writeDirty);
    // Serves a read from the line a cache above passed into line. Dirty
    // data goes to the requester (PassDirty) when it takes the whole line
    // and takesDirtyData, otherwise to memory.
    pv::Tx_Result handOverSnoopedLine(request_context_t& context, PhantomLine& line, uint8_t flags,
                                      bool takesDirtyData);
    pv::Tx_Result readBelow(request_context_t& context, bool sharedAbove);
    // A whole line that a read below brought into line failed, beat by beat
    // in lineBeats (8 bytes each): the requester takes the bytes it asked
    // for, each of its beats answering as the worst of the line's beats it
    // covers; OK when all of them came.
    pv::Tx_Result deliverFailedLine(const request_context_t& context, const uint8_t* line, const uint8_t* lineBeats,
                                    pv::Tx_Result status);
    // A ReadUnique that no line here served, counted by how the merged flags
    // of the caches above say they held the line.
    void countReadUniqueMiss(uint8_t answer);
    // The paths of a request that the engine serves from a line of its own.
    bool takesLine(const request_context_t& context) const;
    pv::Tx_Result cachedRead(request_context_t& context, ACE::ace_operation_t snoopOp);
    // Reads the held line for a requester that may keep a copy of it.
    pv::Tx_Result readShared(request_context_t& context);
    // The line a read of a type the cache looks up is served from, counted
    // as a hit or a miss: the one held, or one brought in where the type
    // allocates. A read without bytes that would pass the cache is no miss.
    // kNoEntry when the read passes the cache, and when the fill failed:
    // answered is then set, the request has the bytes the fill did fetch
    // and answer is its answer.
    uint32_t readLineEntry(request_context_t& context, uint32_t type, counted_access_t counted, bool& answered,
                           pv::Tx_Result& answer);
    // Points a request of the policy's paths at the statuses of the beats of
    // its access that it covers, when the access keeps them.
    static void placeAccessBeats(request_context_t& context);
    // ReadNoSnoop of a memory type the cache looks up.
    pv::Tx_Result policyReadRequest(request_context_t& context, uint32_t type);
    // ReadOnce, ReadClean, ReadShared and ReadNotSharedDirty: served from a
    // line held here (which sharing makes shared), else from a cache above,
    // else from below; the response tells the requester how it may hold the
    // line.
    pv::Tx_Result policySharedRead(request_context_t& context, uint32_t type, bool looked, bool sharing);
    // ReadUnique: the line leaves this cache for the requester, dirty when
    // it was, once the copies above are gone; a miss takes the line from a
    // cache above, else from below.
    pv::Tx_Result policyReadUnique(request_context_t& context, bool looked);
    // Adds the flags to the coherent response of the request's access.
    static void respond(const request_context_t& context, uint8_t flags);
    // Reads the request's bytes below as op; its access takes the answer
    // from below, and IsShared when the read succeeded and a cache above
    // keeps a copy (sharedAbove).
    pv::Tx_Result readBelowForRequester(request_context_t& context, ACE::ace_operation_t op, bool sharedAbove);

    // ---- The write paths (GCache_Writes.cpp)
    pv::Tx_Result writeRequest(request_context_t& context);
    pv::Tx_Result writeBackRequest(request_context_t& context, ACE::ace_operation_t op);
    pv::Tx_Result cachedWrite(request_context_t& context);
    // The attributes dirty data that a cache above passed is written below
    // with: the request's, without its exclusive, debug, maintenance and
    // locked bits and bits 24 up; for a maintenance request the memory
    // types that cmo_eviction_attributes_t names (answer: the merged snoop
    // answer, a response word whose value may carry the passing cache's
    // attributes).
    pv::TransactionAttributes passedDirtyAttributes(const pv::TransactionAttributes& request, bool maintenance,
                                                    uint64_t answer) const;
    // A WriteBack or WriteClean from above that hit: the line takes over the
    // dirty data; a line that is already dirty or unique here meets such a
    // write only after mixed attributes, which is reported.
    void handleWriteCleanOrWriteBackHit(request_context_t& context);
    // A held line that is not unique becomes this cache's alone: the copies
    // above are cleaned away (snoopOp; dirty data one passes is taken into
    // a clean line, which makes it dirty), and those below the domain by a
    // CleanUnique. reportConflicts(flags) reports what the merged snoop flags
    // contradict in the line. True, and nothing made unique, when the line
    // changed meanwhile, its marking by a report included, and with
    // dirtyingChangesLine when dirty data passed from above made it dirty.
    template <class ReportConflicts>
    bool upgradeSharedLine(request_context_t& context, uint32_t entry, ACE::ace_operation_t snoopOp,
                           bool dirtyingChangesLine, ReportConflicts reportConflicts);
    // A write; looked: the cache looks the write's memory type up.
    pv::Tx_Result policyWriteRequest(request_context_t& context, uint32_t type, bool looked);
    // WriteBack and WriteClean from an owner above, whatever the memory
    // type: a held line takes the data and ends dirty, unless a snoop or
    // request of the line is under way; a WriteBack of a whole line of a
    // write-allocating type takes a new line, dirty and not unique, without
    // a fill; anything else goes below as it is. A cache without lines only
    // passes them on.
    pv::Tx_Result policyWriteBackRequest(request_context_t& context, uint32_t type);
    // A unique write's (or a far atomic's) hit on a line held here: a line
    // that is not unique becomes so, once the copies above are gone when
    // takesCopies (upgradeSharedLine); snoop answers that contradict the
    // line are reported. A line that changed while the snoop was out is
    // looked up again: entry is the one then holding the line, kNoEntry
    // when it left.
    void uniqueWriteHit(request_context_t& context, uint32_t& entry, bool takesCopies);
    // A shareable write or far atomic that no line here serves (cacheable:
    // of a memory type the cache looks up): the copies above give the line
    // up, and dirty data one of them passed reaches memory with the
    // request. Within the domain one PseudoWriteOnce carries both (merge
    // applies the request to the line and answers its status), outside it
    // the line is written back before forward sends the request. A failed
    // write of the line is an imprecise abort.
    template <class Merge, class Forward>
    pv::Tx_Result uniqueWritePastCache(request_context_t& context, bool cacheable, Merge merge, Forward forward);
    // Puts dirty data that a cache above passed into the phantom line that
    // carries it below, where lookups see it as the newest copy until it
    // has reached memory.
    void holdPassedLine(PhantomLine& held, const request_context_t& context, bool unique);

    // ---- Maintenance (GCache_Maintenance.cpp)
    // CleanShared, CleanInvalid, MakeInvalid and their unique twins: the
    // copies of the other masters above of an inner or outer shareable line
    // are cleaned or dropped (snoopOp), then the operation goes below on the
    // read channel, except CleanUnique and MakeUnique, which end here. A
    // CleanShared answers IsShared when a copy stays above.
    pv::Tx_Result maintenanceRequest(request_context_t& context, ACE::ace_operation_t snoopOp);
    // Cleans or drops the line held here for a maintenance operation; the
    // line that a peer above passed dirty, if any, replaces its data.
    pv::Tx_Result maintainOwnLine(request_context_t& context, ACE::ace_operation_t op, const uint8_t* passedLine);
    // The peers above and the line held here for a maintenance operation;
    // dirty data passed up goes to memory, a refusal there is an imprecise
    // abort. answer: the merged answer of the peers, a response word.
    pv::Tx_Result maintainCopies(request_context_t& context, ACE::ace_operation_t snoopOp, uint64_t& answer);
    // The maintenance operations: answers IsShared to a CleanShared that
    // met a copy here or above and ends here, WasUnique to a shareable
    // MakeUnique whose line was unique here.
    pv::Tx_Result policyMaintenanceRequest(request_context_t& context, bool cached);
    // The snoop of a clean: the copies above go (CleanShared: become clean),
    // and dirty data one of them passed is written below. hit is the line
    // held here before the clean, kNoEntry for none, with its tag word then.
    // answer: the merged answer of the caches above, a response word. ABORT
    // when no phantom entry is free to take the passed data.
    pv::Tx_Result cleanCopiesAbove(request_context_t& context, uint32_t hit, uint64_t heldTag, uint64_t& answer);
    // Waits while a request in flight holds the entry for op; false when it
    // still does because the caller cannot wait.
    bool awaitEntry(uint32_t entry, uint32_t op);
    // Writes the entry's dirty line below under a CleanShared mark.
    void cleanForMaintenance(uint32_t entry);
    // The real entry that holds the line, once no request in flight holds
    // it for op; kNoEntry when none does. cannot_wait_error when the caller
    // would have to wait.
    uint32_t findLineToMaintain(uint64_t address, bool ns, uint32_t op);
    // Drops the entry for invalidateAll (a secure line stays when nsOnly),
    // listing a dirty one under the message; whether it was dirty.
    bool dropForInvalidateAll(uint32_t entry, bool nsOnly, const char* message, uint32_t& dirtyReported,
                              bool writeBackDirty);
    // Drops the entry once its dirty data, if any, has reached memory; one
    // that memory refuses, or that the caller cannot wait to write, stays.
    void writeBackAndDropEntry(uint32_t entry);

    // ---- Snoops from below (GCache_Snoops.cpp)
    pv::Tx_Result dispatchSnoop(request_context_t& context);
    request_context_t snoopContext(ACE::SnoopRequest& snoop) const;
    // Whether a snoop may answer from a line of the tag word: one of
    // another shareability domain sees it only when it reaches every domain,
    // or cleans in a domain at least as large.
    static bool snoopSeesLine(const request_context_t& context, uint64_t word);
    // The held line a snoop from below sees, or kNoEntry.
    uint32_t lookupForSnoop(const request_context_t& context) const;
    // The same for the first look of a snoop: a line held for both security
    // states with a dirty copy is reported, a line of an unfitting domain is
    // marked as reached with mixed attributes (a cleaning snoop still sees
    // it).
    uint32_t lookupSnoopRequest(request_context_t& context);
    void reportSecurityAlias(const request_context_t& context, uint32_t entry);
    pv::Tx_Result snoopRead(request_context_t& context, bool makeShared);
    // A shared read snoop answered from the line of the entry, which loses
    // its uniqueness when makeShared; error: an Error from above.
    pv::Tx_Result answerSnoopFromLine(request_context_t& context, uint32_t entry, bool makeShared, uint8_t error);
    pv::Tx_Result snoopCleanOrReadUnique(request_context_t& context);
    pv::Tx_Result snoopMakeInvalid(request_context_t& context);
    // A snoop from below under its upstream hazard record, by operation:
    // the shared reads, the snoops that take the line or clean it, and
    // MakeInvalid.
    void policySnoopRequest(request_context_t& context);
    // The per-operation snoop counters (shared reads, ReadUnique and
    // MakeInvalid).
    void countSnoopOperation(ACE::ace_operation_t op);
    void policySnoopSharedRead(request_context_t& context, bool sharing);
    void policySnoopUniqueOrClean(request_context_t& context, stats_t::snoop_outcome_count_t& outcome);
    void policySnoopMakeInvalid(request_context_t& context);
    // A snoop from below that takes the line ends its reservations here,
    // whether the line is held or not.
    void endSnoopedLineReservations(const request_context_t& context);
    // The snoop from below sent on to the caches above (MakeInvalid without
    // data); the merged answer, a response word. Data one of them supplied
    // lands in the snoop's buffer when it is dirty or when this cache
    // supplied none.
    uint64_t snoopAboveForBelow(const request_context_t& context, bool suppliedHere);
    // A line found by a lookup of a snoop from below, when it is one held
    // here rather than one in flight.
    uint32_t heldLine(uint32_t found) const { return found < ram.realEntries() ? found : kNoEntry; }

    // ---- Snoops sent upstream (GCache_UpstreamSnoops.cpp)
    // Snoops the snoop-enabled upstream ports but the request's own port
    // under an outgoing hazard record (withHazard), and charges the snoops'
    // latency to the request. The merged answer is in the snoop.
    pv::Tx_Result snoopUpstream(ACE::SnoopRequest& snoop, const request_context_t& context, bool withHazard);
    // The walk itself: the ports of the mask, lowest first, each adding the
    // snoop-issue latency. Flags accumulate, and the latest value that an
    // answer carries (the attribute word of a line passed dirty) is kept; a
    // read (DebugRead too) stops at the first data, CleanShared at the first
    // dirty data, every snoop at the first WasUnique. Dirty data passed while further ports remain is
    // in flight until the walk ends. ABORT when a port answered Error.
    // Uncounted walks leave the snoop counters alone.
    pv::Tx_Result snoopUpstreamPorts(ACE::SnoopRequest& snoop, uint32_t ports, bool counted = true);
    // The snoop-enabled upstream ports but a request's own (port origin, -1
    // for none; ports from 32 up are the port modulo 32).
    uint32_t snoopTargets(int32_t origin) const;
    static void chargeLatency(const request_context_t& context, uint64_t ticks);
    void prepareSnoop(ACE::SnoopRequest& snoop, const request_context_t& context, ACE::ace_operation_t op,
                      uint8_t* data, const ns_addr_range_t& range) const;
    // Offers a snoop of the line to the snoop-taking upstream ports but the
    // request's own; the data that answers it lands in line. The merged
    // answer, a response word.
    uint64_t policySnoopUpstream(ACE::ace_operation_t op, const request_context_t& context,
                                 const pv::TransactionAttributes& attributes, uint64_t key, uint8_t* line);
    // Offers a shared read's own bytes to the same ports, with its own
    // operation: their data land in the request's buffer. The merged flags.
    uint8_t policySnoopOwnBytes(const request_context_t& context);

    // ---- Debug access (GCache_Debug.cpp)
    // A debugger's read sees the newest copy: a cache above (inner or outer
    // shareable memory), a line here, data in flight, memory below; its
    // answer says which, as a read's would. A write reaches every copy
    // without changing a line's state.
    pv::Tx_Result debugReadRequest(request_context_t& context);
    pv::Tx_Result debugWriteRequest(request_context_t& context);
    // The debug write's bytes into the line held here and the data in
    // flight; true when the line is held unique here, so that no cache
    // above has a copy.
    bool debugWriteCopiesHere(request_context_t& context);
    pv::Tx_Result snoopDebugRead(request_context_t& context);
    // A DebugRead snoop answered from the line of the entry.
    pv::Tx_Result snoopDebugReadLine(request_context_t& context, uint32_t entry);
    // A debugger's write from below: the line here and data in flight take
    // its bytes, then, for an inner or outer shareable one, the caches
    // above, while the requester below writes memory itself; any other goes
    // on below unless the line is held unique here, and answers as that
    // write does.
    pv::Tx_Result snoopDebugWrite(request_context_t& context);
    // A DebugWrite snoop that no cache above shares (non-shareable or
    // system) goes on below as a debugger's write of its bytes.
    pv::Tx_Result debugWriteBelow(const request_context_t& context, uint64_t* latency);
    // The debug paths: the caches above but the request's own port, asked
    // with a debug snoop of the request's bytes (no hazard record, no snoop
    // count, nothing published in flight), answering the merged flags; a
    // DebugRead or DebugWrite snoop from below; the held line's bytes into
    // the request, with its trace.
    // everyDomain: the snoop reaches every shareability domain above.
    uint8_t debugSnoopUpstream(const request_context_t& context, ACE::ace_operation_t op, bool everyDomain = false);
    void policyDebugSnoop(request_context_t& context);
    pv::Tx_Result debugReadLine(request_context_t& context, uint32_t entry);

    // ---- The exclusive monitor (GCache_ExclusiveMonitor.cpp)
    // An exclusive load reserves its bytes; an exclusive store passes only
    // while its master's reservation of their line holds.
    pv::Tx_Result exclusiveAccess(request_context_t& context, bool isRead);
    pv::Tx_Result exclusiveStore(request_context_t& context);
    void reservationRecorded(uint32_t master, uint64_t line) override;
    void reservationReleased(uint32_t master, uint64_t line) override;
    void exclusiveLoad(const request_context_t& context);
    // Ends the reservations of the lines, but those of `spared` (a master
    // id; -1 spares none).
    void breakReservations(const ns_addr_range_t& lines, int32_t spared = -1);
    // What an ordinary request from above ends: a write every reservation
    // of its lines, a request that takes them unique the other masters'.
    void requestEndsReservations(const request_context_t& context, bool isRead);
    // An exclusive load of the master reserves the bytes of the line; the
    // entry that served it (kNoEntry: none) is watched from then on.
    void reserveLine(uint32_t master, uint64_t line, const ns_addr_range_t& bytes, uint32_t entry);
    // Marks the entry's line as watched by the exclusive monitor (wmon).
    void watchLine(uint32_t entry);
    // The PV cache's watch (wmon): only its write grants end, as reads
    // change nothing the watch is for.
    void setLineFlag61(uint32_t entry);
    // Whether a reservation of the coherent paths is on the line.
    bool lineReservedHere(uint64_t line) const;
    // Frees a slot of the coherent paths' monitor; its line is watched from
    // then on only while something else watches it.
    void endSlot(exclusive_slot_t& slot);
    // The line held here stays watched while a reservation or a mixed
    // attribute mark is on it.
    void updateLineMonitor(uint64_t line);
    // A store other than an exclusive one, and an atomic, ends the
    // reservations the monitor's rules say it ends.
    void storeEndsReservations(uint32_t master, uint64_t line, bool atomic);
    bool globalExclusiveStore(const pv::TransactionAttributes& attributes, uint64_t key);

    // ---- Line data movement (GCache_LineData.cpp)
    void invalidateEntry(uint32_t entry);
    // The line data steps: bytes and granule tags between an entry and a
    // request, with the entry traces. A read that fails an exclusive load
    // answers EXCLUSIVEABORT.
    pv::Tx_Result readLine(request_context_t& context);
    pv::Tx_Result writeLine(request_context_t& context, bool dirtying);
    // Writes the line of the key into the entry's tag, unique and dirty as
    // given, with its attributes and page reference.
    void writeLineTag(uint32_t entry, uint64_t key, const pv::TransactionAttributes& attributes, bool dirty,
                      bool unique);
    // The same, with the allocation trace.
    void installLineAt(uint32_t entry, const request_context_t& context, bool dirty, bool unique);
    // Clearing unique or dirty ends the line's direct write access.
    void setLineState(uint32_t entry, uint64_t bits, bool on);
    void installLinefill(request_context_t& context, bool dirty, bool unique);
    void addPageReference(uint32_t entry, uint32_t attributes);
    void dropPageReference(uint32_t entry);
    // Moves a whole line of an entry to or from memory with its granule tags,
    // for a request of upstream port requester (-1: none); the coherent
    // response of the level below goes to response when given.
    pv::Tx_Result transferLine(int32_t requester, bool isRead, ACE::ace_operation_t op,
                               const pv::TransactionAttributes& attributes, uint32_t entry, uint64_t lineTag,
                               uint8_t* response = nullptr);
    // Lists data in flight (once) and takes it off the list again.
    uint32_t allocatePhantomEntry();
    void releasePhantomEntry(uint32_t entry);
    uint8_t* lineData(uint32_t entry) { return ram.view(entry).data; }
    // What a valid line leaving its entry gives up, traced or not: the
    // grants on it, its page's reference and the reservations it watched.
    void releaseLine(uint32_t entry);

    // ---- Line allocation and preloads (GCache_Allocation.cpp)
    // Brings the request's line into an entry of its set: from the peers
    // above when the line is shareable and one has it, else from memory.
    // With unique, the peers give their copies up. The context's entry then
    // holds the line.
    pv::Tx_Result obtainLine(request_context_t& context, EntryReservation& reserved, ACE::ace_operation_t snoopOp,
                             bool unique);
    // Chooses the entry of the set that the line takes and empties it,
    // writing a dirty line back.
    uint32_t allocateEntry(request_context_t& context, EntryReservation& reserved);
    // kNoEntry when no way of the set may be taken.
    uint32_t chooseVictim(uint32_t first, uint32_t last);
    pv::Tx_Result evict(uint32_t entry);
    // Writes the entry's dirty line below and marks it clean.
    pv::Tx_Result cleanEntry(uint32_t entry);
    void reportEvictionError(uint32_t entry, pv::Tx_Result status);
    // Chooses the victim in the set of the line key and reserves it for the
    // request (as reservedFor); a dirty victim is written back, then the
    // entry is emptied. A victim that a request in flight holds is waited
    // for and chosen anew. Given busy, the call never waits: a victim that
    // any request holds answers kNoEntry at once with *busy set, and nothing
    // is reserved or evicted. kNoEntry too when no way of the set may be
    // taken. The victim's write-back adds to latency when given.
    uint32_t policyAllocateEntry(uint64_t key, ACE::ace_operation_t reservedFor, EntryReservation& reserved,
                                 bool* busy, uint64_t* latency = nullptr);
    // A line for the address: the victim written back when dirty, then the
    // line filled from a cache above or from below. kNoEntry when the fill
    // failed, or with victimBusy when the caller cannot wait (a method
    // process, another host thread) and the victim is held by a request in
    // flight. A unique line that a CleanUnique below had to finish is held
    // unique even when that failed; status then says how it failed. With
    // delivers, a fill that failed below hands the request the bytes it did
    // fetch, and status is the request's answer (see deliverFailedLine).
    uint32_t policyAllocate(const request_context_t& request, const pv::TransactionAttributes& attributes,
                            uint64_t address, bool unique, pv::Tx_Result& status, bool& victimBusy,
                            bool delivers = false);
    // Writes a dirty line below (WriteClean when kept); the line turns clean
    // only when memory took it. An evicted line that memory refused is
    // dropped dirty. The write adds to latency when given.
    pv::Tx_Result policyWriteBack(uint32_t entry, bool keep, uint64_t* latency = nullptr);
    void policyDropEntry(uint32_t entry);
    // Drops the line unwritten for the component's invalidations; a dirty
    // one is marked clean first (discardData).
    void discardEntry(uint32_t entry);
    void discardData(uint32_t entry);

    // ---- Downstream forwarding (GCache_Downstream.cpp)
    // Sends bytes at an address downstream under an outgoing hazard record.
    // The granule tags of the bytes move with them when metaData is given.
    // Unless converts is false, the operation leaves as the port's mapping
    // makes it, NoOperation for one that the port terminates.
    // The coherent response of the slave below goes to response when given;
    // the access carries latency, when given, and what the slave adds to it
    // comes back there.
    // The slave below records each element's status in beatStatus when
    // given.
    // requester: the upstream port the access is made for (-1: none), which
    // the owner decodes the downstream port by.
    pv::Tx_Result sendDownstream(int32_t requester, bool isRead, ACE::ace_operation_t op,
                                 const pv::TransactionAttributes& attributes,
                                 uint64_t address, uint8_t* data, uint32_t bytes, int32_t widthCode, bool withHazard,
                                 pv::MetaData::MetaDataOpInterface* metaData = nullptr, bool converts = true,
                                 uint8_t* response = nullptr, uint64_t* latency = nullptr,
                                 uint8_t* beatStatus = nullptr);
    // The downstream port that an access the engine makes for upstream port
    // requester (-1: none) goes to.
    uint32_t downstreamPortOf(int32_t requester, ACE::ace_operation_t op, uint64_t address);
    // The attributes an access of op leaves for downstream port with:
    // without its shareability where the port's mapping says so, when
    // translates, and a write without bit 4 where the port clears it.
    pv::TransactionAttributes leavingAttributes(uint32_t port, ACE::ace_operation_t op,
                                                pv::TransactionAttributes attributes, bool isRead,
                                                bool translates) const;
    // The request's own bytes below as op: an inner or outer shareable
    // request's operation leaves as the port takes it, the others keep
    // theirs. The coherent response of the slave below goes to response when
    // given, and a read's beats' statuses to the requester's.
    pv::Tx_Result forward(request_context_t& context, bool isRead, ACE::ace_operation_t op, bool withHazard,
                          uint8_t* response = nullptr);
    // Writes the phantom line that holds the dirty data a cache above passed
    // (holdPassedLine) below as op; a refusal, which no requester waits for,
    // is reported as an imprecise abort.
    pv::Tx_Result writeBack(const request_context_t& context, PhantomLine& line, ACE::ace_operation_t op,
                            const pv::TransactionAttributes& attributes);
    // A CleanUnique of the line below, when it leaves the cache's domain.
    pv::Tx_Result cleanUniqueBelow(const pv::TransactionAttributes& attributes, uint64_t key,
                                   uint64_t* latency = nullptr);
    // The request's own bytes sent below as op, with its latency and its
    // requester's tag operation; response, when given, takes the answer.
    pv::Tx_Result requestBelow(request_context_t& context, bool isRead, ACE::ace_operation_t op,
                               uint8_t* response = nullptr);
    // A whole line written below; a refusal, which no requester waits
    // for, is reported as an imprecise abort.
    pv::Tx_Result writeLineBelow(ACE::ace_operation_t op, const pv::TransactionAttributes& attributes, uint64_t line,
                                 uint8_t* data, uint64_t* latency, pv::MetaData::MetaDataOpInterface* tags = nullptr);
    // One access downstream; the operation leaves the domain translated.
    // The coherent response of the slave below goes to response when given;
    // the access starts with the latency given, and the level below adds
    // to it.
    // The granule tags of the bytes move through metaData, when given, and
    // the slave below records the status of each of the access's beats (8
    // bytes each for a whole line) in beatStatus, when given.
    pv::Tx_Result policyDownstream(bool isRead, ACE::ace_operation_t op, pv::TransactionAttributes attributes,
                                   uint64_t address, uint8_t* bytes, uint32_t count, uint8_t* response = nullptr,
                                   uint64_t* latency = nullptr, pv::MetaData::MetaDataOpInterface* metaData = nullptr,
                                   uint8_t* beatStatus = nullptr);
    // The same without the domain's translation.
    pv::Tx_Result policyDownstreamUnchanged(bool isRead, ACE::ace_operation_t op, pv::TransactionAttributes attributes,
                                           uint64_t address, uint8_t* bytes, uint32_t count, uint8_t* response,
                                           uint64_t* latency, pv::MetaData::MetaDataOpInterface* metaData = nullptr,
                                           uint8_t* beatStatus = nullptr);
    // The latency a request's accesses below add to: its access's or its
    // snoop's; null for neither.
    static uint64_t* latencyOf(const request_context_t& context);
    // The requester's operation on the granule tags of its bytes; null for
    // none.
    static pv::MetaData::MetaDataOpInterface* tagOperationOf(const request_context_t& context);

    // ---- Far atomics (GCache_FarAtomics.cpp)
    // Hands the request's far atomic to its downstream port, with the
    // attributes it leaves with when translates; a line held here goes to
    // memory first. One with an operation on its granule tags is performed
    // here instead, with a read and a write through the port.
    pv::Tx_Result forwardFarAtomic(request_context_t& context, bool translates);
    // Performs the request's far atomic on the operand's bytes in a line,
    // counted and traced as the cache's own.
    pv::Tx_Result performFarAtomic(const request_context_t& context, pv::FarAtomicRequest& request, uint8_t* operand);
    // Hands the far atomic to its downstream port as it stands, or, with
    // apply, performs it with a read and a write through that port, as it
    // does one whose request (tagged) carries an operation on its granule
    // tags.
    pv::Tx_Result applyFarAtomicDownstream(int32_t requester, bool apply, pv::FarAtomicRequest& request,
                                           const pv::TransactionAttributes& attributes, uint64_t address,
                                           const request_context_t* tagged = nullptr);
    // No atomic has an operand wider than a request holds: such a one is
    // refused, answering ABORT, before anything reads or writes it.
    static bool refusesWideOperand(pv::FarAtomicRequest& request);
    pv::Tx_Result policyFarAtomicRequest(request_context_t& context, pv::FarAtomicRequest& request, bool cached);

    // ---- Direct access (GCache_DirectAccess.cpp)
    // Hands the request's channel the line's storage when the request may
    // read (or write) it directly.
    void grantLine(request_context_t& context, bool forWrite);
    void revokeLineObservers(uint32_t entry);
    void revokeAllGrants();
    void revokeAll() override { revokeAllGrants(); }
    void channelRevoked(void* channel) override;
    // Bound to the sources whose listeners keep direct access away.
    static void preventPrefetch(void* engine, bool disabled);

    // ---- Counters and traces (GCache_Statistics.cpp)
    void traceEntryAccess(const request_context_t& context);
    // A read of an inner or outer shareable line is a shared read.
    static counted_access_t readAccess(const request_context_t& context);
    // Every write but WriteNoSnoop (a unique write, or an owner's WriteBack
    // or WriteClean) is a shared write.
    static counted_access_t writeAccess(const request_context_t& context);
    // Count a hit or a miss of the request and trace it; a hit without
    // data to move (a preload's among them) only counts, and so does an
    // untraced miss.
    void countHit(const request_context_t& context, counted_access_t access);
    void countMiss(const request_context_t& context, counted_access_t access, bool allocating, bool traced = true);
    // The trace source of a hit or a miss of a read or a write.
    hit_or_miss_trace_t& hitOrMissTrace(bool hit, bool write);
    // Counts the event; a write's is traced too, as a shared access of no
    // latency: a hit when it carries data, a miss when it allocated or
    // passed a cache that looks its memory type up (cacheable).
    void countUniqueWrite(const request_context_t& context, unique_write_event_t event, bool cacheable);
    // The whole line that data passed by a snoop above wrote into the
    // entry, traced as a CleanShared write of the line.
    void traceLineFilledFromSnoop(uint32_t entry);
    // A valid line about to leave for a new one: counted as clean or dirty,
    // and traced unless it is system shareable.
    void traceEviction(uint32_t entry);
    // A far atomic performed on the context's line, and one the cache
    // performed itself with a read and a write below.
    void traceFarAtomicEntry(const request_context_t& context, const pv::FarAtomicRequest& request);
    void traceFarAtomic(const pv::FarAtomicRequest& request, const pv::TransactionAttributes& attributes,
                        uint64_t address, const uint8_t* loaded, const uint8_t* stored,
                        atomic_slave_access_t::access_result_t result);
    // What a set/way operation finds in an entry: 'I' invalid, 'D' or 'C' a
    // secure line a non-secure operation leaves alone, 'x' dirty, 'X' clean.
    uint8_t setWayState(uint32_t entry, bool nonSecureOnly) const;
    // A write below that the cache made for itself, for a request of
    // upstream port requester (-1: none), failed.
    void reportImpreciseAbort(int32_t requester, uint64_t line, pv::Tx_Result status);

    engine_owner_if& owner;
    outstanding_snoop_tracker::outstanding_snoop_tracker_t* snoopTracker = nullptr;
    kq_deferred_actions::deferred_actions_t deferred;
    simple_hazard_checker checker;
    stats_t stats;
    engine_traces_t traceSources;
    // Sources listened to that keep direct access away.
    uint32_t grantSuppression = 0;
    uint32_t exclusiveGranule = 0;
    uint64_t exclusiveGranuleMask = ~0ull;
    global_monitor_t::release_listener_if* releaseListener = nullptr;
    bool heldInReset = false;
    bool cacheEnable[2] = {true, true};
    std::vector<uint32_t> terminated;
    std::vector<std::pair<uint8_t, uint8_t>> interleave;
    uint32_t attributeClearMask = 0;

    TagAndDataRam ram;
    uint32_t inUse = 0;
    ReplacementState replacement;
    std::vector<bool> phantomBusy;
    std::vector<std::unique_ptr<uint8_t[]>> freeLines;
    std::vector<in_flight_data_t*> inFlight;
    std::vector<handover_t> handovers;
    std::map<uint64_t, page_record_t> pages;
    bool directAccess = true;
    bool readOnlyGrants = false;
    std::string componentName;
    std::unordered_map<pv::ChannelBase*, uint32_t> grantedChannels;
    uint64_t grantCount = 0;
    exclusive_slot_t exclusiveSlots[kExclusiveSlots];
    uint32_t nextExclusiveSlot = 0;

    MemoryTypePolicy memoryTypePolicy;
    ShareabilityDomain shareabilityDomain;
    global_monitor_t monitor;
    cmo_eviction_attributes_t cmoEvictionAttributes = CmoEvictWriteThrough;
};

namespace detail {
template <class Policies, class = void>
struct allocates_lines : std::false_type
{
};
template <class Policies>
struct allocates_lines<Policies, typename std::enable_if<Policies::allocatesLines>::type> : std::true_type
{
};
} // namespace detail

// Policies name the choices of one kind of component built on the engine:
// selectsInnerMemoryType says whether "cacheable" reads the inner (true) or
// the outer memory type of a request; allocatesLines (false when absent)
// whether cacheable requests take lines of the engine's own.
template <class Policies>
class GCache : public GCacheCore
{
public:
    explicit GCache(engine_owner_if& owner)
        : GCacheCore(owner, Policies::selectsInnerMemoryType, detail::allocates_lines<Policies>::value)
    {
    }
};

} // namespace cache

// The line store and request paths of the PV cache: sets x ways lines with
// their tags and data, looked up for every access the component hands in,
// allocated by the memory-type policy, filled from and written back to the
// downstream port, cleaned and invalidated by maintenance, served to snoops
// from below and to debug accesses, with the exclusive reservations of its
// masters in its global monitor.
#pragma once

#include "cache/PVCachePolicies.h"
#include "pv/ACE.h"
#include "pv/Transaction.h"
#include "pv/TransactionAttributes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pv {
class pvbusmaster_t;
}

namespace cache {

// The cache's counters.
struct stats_t
{
    uint32_t read_hit = 0;
    uint32_t read_miss = 0;
    uint32_t write_hit = 0;
    uint32_t write_miss = 0;
    uint32_t linefill = 0;
    // Snoops sent to the caches above, and those answered with data.
    uint32_t upstream_snoop = 0;
    uint32_t upstream_snoop_data = 0;
    uint32_t write_back = 0;
    uint32_t write_through = 0;
    uint32_t forwarded = 0;
    uint32_t clean = 0;
    uint32_t eviction_clean = 0;
    uint32_t dirty_lines_dropped = 0;
    uint32_t snoop_hit = 0;
    uint32_t snoop_miss = 0;
    uint32_t exclusive_store_pass = 0;
    uint32_t exclusive_store_fail = 0;
    uint32_t imprecise_abort = 0;
};

// What the line store tells the component around it.
class line_store_events_if
{
public:
    virtual ~line_store_events_if() {}
    // A write below that the cache made for itself (a write-back or a
    // clean) failed; nobody waits for its answer.
    virtual void impreciseAbort(uint64_t address, pv::Tx_Result status) = 0;
    // Bit p set: the master on upstream port p takes snoops.
    virtual uint32_t upstreamSnoopTargets() = 0;
    // Hands the snoop to the master on upstream port p, which answers in it.
    virtual void snoopAbove(uint32_t port, ACE::SnoopRequest& snoop) = 0;
};

class PVCacheEngine
{
public:
    static constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
    // Tag word bits; bits 55..3 hold the line address.
    static constexpr uint64_t kValid = 1ull << 0;
    static constexpr uint64_t kUnique = 1ull << 1;
    static constexpr uint64_t kDirty = 1ull << 2;
    static constexpr uint64_t kNonSecure = 1ull << 63;
    static constexpr uint64_t kAddressMask = 0x00FFFFFFFFFFFFFFull;

    explicit PVCacheEngine(pv::pvbusmaster_t& downstream);

    // False, with the reason, for a geometry the store cannot hold.
    static bool checkGeometry(uint32_t sets, uint32_t ways, uint32_t lineLength, std::string& error);
    // Sizes the store; every line is lost. False, with the reason, for a
    // geometry that cannot be built: nothing is allocated then.
    bool configureGeometry(uint32_t sets, uint32_t ways, uint32_t lineLength, std::string& error);
    uint32_t sets() const { return sets_; }
    uint32_t ways() const { return ways_; }
    uint32_t lineLength() const { return lineLength_; }
    uint32_t entryCount() const { return sets_ * ways_; }

    // One beat of an upstream access from upstream port origin, at most one
    // line. Cached when its memory type is looked up; otherwise passed on.
    // A shareable request asks the snoop-taking caches on the other upstream
    // ports for the line before memory, and takes their copies away before
    // it writes.
    pv::Tx_Result read(int32_t origin, const pv::TransactionAttributes& attributes, uint64_t address, uint8_t* data,
                       uint32_t bytes);
    pv::Tx_Result write(int32_t origin, const pv::TransactionAttributes& attributes, uint64_t address,
                        const uint8_t* data, uint32_t bytes);
    // Debug accesses see the line when the cache holds it and memory below
    // otherwise; they change no line state and allocate nothing.
    pv::Tx_Result debugRead(const pv::TransactionAttributes& attributes, uint64_t address, uint8_t* data,
                            uint32_t bytes);
    pv::Tx_Result debugWrite(const pv::TransactionAttributes& attributes, uint64_t address, const uint8_t* data,
                             uint32_t bytes);
    // The same beat sent straight down, with the exclusive pair decided by
    // the given monitor: the path of the accesses a cache does not keep.
    pv::Tx_Result passThrough(bool isRead, const pv::TransactionAttributes& attributes, uint64_t address,
                              uint8_t* data, uint32_t bytes, global_monitor_t& monitor);
    // A snoop from below, answered from the line it names and by the caches
    // above when the line is not held here or the snoop takes it away.
    void snoop(ACE::SnoopRequest& request);

    // Maintenance; addresses without their security bit, ns apart.
    void cleanAll();
    void cleanByAddress(uint64_t address, bool ns);
    void cleanBySetWay(uint32_t set, uint32_t way, bool nsOnly);
    // Dirty data of an invalidated line is discarded.
    void invalidateAll(bool nsOnly);
    bool invalidateByAddress(uint64_t address, bool ns, bool ifClean);
    void invalidateBySetWay(uint32_t set, uint32_t way, bool nsOnly);
    // Brings the line of the address in, unique when asked.
    pv::Tx_Result preload(const pv::TransactionAttributes& attributes, uint64_t address, bool makeUnique);
    bool findInCache(const pv::TransactionAttributes& attributes, uint64_t address) const;

    // Lines and reservations are dropped, dirty or not, and the counters kept.
    void reset();

    MemoryTypePolicy& memoryTypes() { return policy; }
    ReplacementState& replacement() { return replacement_; }
    ShareabilityDomain& domain() { return domain_; }
    global_monitor_t& monitor() { return monitor_; }
    const stats_t& statistics() const { return stats; }
    void setInner(bool inner) { isInner = inner; }
    void setReadOnly(bool readOnly) { isReadOnly = readOnly; }
    void setEvents(line_store_events_if* listener) { events = listener; }

    uint64_t tagOf(uint32_t entry) const { return tags[entry]; }
    const uint8_t* lineData(uint32_t entry) const { return data.data() + static_cast<size_t>(entry) * lineLength_; }
    // The entry that holds the line of the address, or kNoEntry.
    uint32_t findEntry(uint64_t address, bool ns) const;

private:
    uint64_t lineTag(uint64_t address, bool ns) const;
    uint32_t setOf(uint64_t address) const;
    uint32_t memoryTypeOf(const pv::TransactionAttributes& attributes) const;
    uint8_t* entryData(uint32_t entry) { return data.data() + static_cast<size_t>(entry) * lineLength_; }

    // A line for the address: the victim written back when dirty, then the
    // line filled from a cache above or from below. kNoEntry when the fill
    // failed.
    uint32_t allocate(int32_t origin, const pv::TransactionAttributes& attributes, uint64_t address, bool unique,
                      pv::Tx_Result& status);
    // Offers a snoop of the line to the snoop-taking upstream ports but the
    // origin, lowest first, until the answer cannot improve; the data that
    // answers it lands in line. Returns the merged response flags.
    uint64_t snoopUpstream(ACE::ace_operation_t op, int32_t origin, const pv::TransactionAttributes& attributes,
                           uint64_t lineTag, uint8_t* line);
    pv::Tx_Result writeBack(uint32_t entry, bool keep);
    // The two halves of a snoop from below: the line held here, and the
    // caches above, whose newer data replaces it in the answer.
    void snoopOwnLine(ACE::SnoopRequest& request, bool ns, uint32_t offset, uint32_t bytes);
    void snoopAboveForBelow(ACE::SnoopRequest& request, bool ns, uint32_t offset, uint32_t bytes);
    void dropEntry(uint32_t entry);
    // One access downstream; the operation leaves the domain translated.
    pv::Tx_Result downstreamAccess(bool isRead, ACE::ace_operation_t op, pv::TransactionAttributes attributes,
                                   uint64_t address, uint8_t* bytes, uint32_t count);
    bool exclusiveStore(global_monitor_t& monitor, const pv::TransactionAttributes& attributes, uint64_t line);

    pv::pvbusmaster_t& downstream;
    line_store_events_if* events = nullptr;
    MemoryTypePolicy policy;
    ReplacementState replacement_;
    ShareabilityDomain domain_;
    global_monitor_t monitor_;
    stats_t stats;
    bool isInner = true;
    bool isReadOnly = false;

    uint32_t sets_ = 0;
    uint32_t ways_ = 0;
    uint32_t lineLength_ = 0;
    uint32_t lineShift = 0;
    uint32_t setMask = 0;
    std::vector<uint64_t> tags;
    // The attributes each line was allocated with, for its write-back.
    std::vector<pv::TransactionAttributes> lineAttributes;
    std::vector<uint8_t> data;
};

} // namespace cache

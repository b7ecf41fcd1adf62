#include "cache/GCache.h"

#include "Framework/Core/Support/EnvironmentVariables.h"
#include "cache/DiagnosticText.h"
#include "cache/OutstandingSnoopTracker.h"
#include "cache/ValuePrinters.h"
#include "pv/Access.h"
#include "pv/FarAtomic.h"
#include "pv/pvbusmaster_t.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace cache {

namespace {

constexpr uint64_t kNonSecure = 1ull << 63;
constexpr uint64_t kAddressMask = 0x00FFFFFFFFFFFFFFull;
constexpr uint64_t kLineKeyMask = tag::LineAddress;
constexpr uint32_t kDefaultTerminated = 0x00020600;
constexpr uint32_t kShareabilityShift = 8;
// The attribute bits a page record keeps: memory types, protection,
// instruction, device, transient and bits 21 to 23.
constexpr uint32_t kPageAttributeMask = 0xE1FCFF;
constexpr uint64_t kPageMask = ~uint64_t(0xFFF);
// Reads, cache maintenance and the barriers take the read channel.
constexpr uint32_t kReadChannelOperations = 0x5807FF;
// Bits 8, 9 and 23 go when an operation leaves without its shareability.
constexpr uint32_t kClearShareabilityMask = 0xFF7FFCFF;
constexpr uint32_t kOuterBufferable = 1u << 4;
// The port of requests the cache makes itself.
constexpr uint32_t kPreloadPort = 0xFFFF;
// A snoop answer: its flags in the low word, a value in the high word.
constexpr uint64_t kSnoopFlagsMask = 0xFFFFFFFFull;
// What a snoop from below passes on of the answers from above; an Error
// above fails the snoop.
constexpr uint64_t kPassedUpFlags = ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty |
                                    ACE::SnoopRequest::IsShared | ACE::SnoopRequest::WasUnique |
                                    ACE::SnoopRequest::Error;

bool isWideShareability(uint32_t shareability)
{
    return shareability == 0 || shareability == 3;
}

// The attributes a page record keeps of a line: the memory attributes of
// the flag word with the line's shareability.
uint32_t pageAttributes(uint32_t flags, uint32_t shareability)
{
    return (flags & kPageAttributeMask) | (shareability << kShareabilityShift);
}

// A request without data moves no bytes, and memcpy must not see its null
// buffer.
void copyBytes(void* to, const void* from, size_t count)
{
    if (count != 0)
        std::memcpy(to, from, count);
}

uint64_t rangeBytes(const ns_addr_range_t& range)
{
    return range.empty() ? 0 : range.hi - range.lo + 1;
}

// Releases an incoming hazard record on every way out of a request.
class IncomingGuard
{
public:
    IncomingGuard(simple_hazard_checker& checker, const ns_addr_range_t& range, uint32_t op)
        : checker(checker), op(op), record(checker.acquireIncoming(range, op))
    {
    }
    ~IncomingGuard() { checker.releaseIncoming(record, op); }
    IncomingGuard(const IncomingGuard&) = delete;
    IncomingGuard& operator=(const IncomingGuard&) = delete;

private:
    simple_hazard_checker& checker;
    uint32_t op;
    simple_hazard_checker::queued_hazard_record_t* record;
};

// Releases a hazard record of an upstream snoop or a downstream send on every
// way out.
template <class Record, void (simple_hazard_checker::*Release)(Record*)>
class ReleaseGuard
{
public:
    ReleaseGuard(simple_hazard_checker& checker, Record* record) : checker(checker), record(record) {}
    ~ReleaseGuard() { (checker.*Release)(record); }
    ReleaseGuard(const ReleaseGuard&) = delete;
    ReleaseGuard& operator=(const ReleaseGuard&) = delete;

private:
    simple_hazard_checker& checker;
    Record* record;
};

// Counts a snoop walk into the open snoop set of a tracker until it ends.
class TrackedSnoop
{
public:
    explicit TrackedSnoop(outstanding_snoop_tracker::outstanding_snoop_tracker_t* tracker)
        : tracker(tracker), set(tracker ? tracker->snoopStarted() : 0)
    {
    }
    ~TrackedSnoop()
    {
        if (tracker)
            tracker->snoopDone(set);
    }
    TrackedSnoop(const TrackedSnoop&) = delete;
    TrackedSnoop& operator=(const TrackedSnoop&) = delete;

private:
    outstanding_snoop_tracker::outstanding_snoop_tracker_t* tracker;
    uint64_t set;
};

using QueuedRecord = simple_hazard_checker::queued_hazard_record_t;
using UpstreamGuard = ReleaseGuard<QueuedRecord, &simple_hazard_checker::releaseUpstream>;
using OutgoingUpstreamGuard = ReleaseGuard<QueuedRecord, &simple_hazard_checker::releaseOutgoingUpstream>;
using OutgoingDownstreamGuard =
    ReleaseGuard<simple_hazard_checker::hazard_record_t, &simple_hazard_checker::removeOutgoingDownstream>;

} // namespace

// A phantom entry held for one request: its line is visible to lookups of
// data in flight while the request holds it.
class GCacheCore::PhantomLine
{
public:
    PhantomLine(GCacheCore& engine, const ns_addr_range_t& lines)
        : engine(engine), entry(engine.allocatePhantomEntry()),
          data(entry == kNoEntry ? nullptr : engine.ram.view(entry).data), published(engine, lines, data)
    {
        // The data come from a snoop or from below, without the tags of the
        // line the entry held before.
        if (entry != kNoEntry)
            engine.ram.clearGranuleTags(engine.ram.view(entry));
    }
    ~PhantomLine()
    {
        published.withdraw();
        if (entry != kNoEntry)
            engine.releasePhantomEntry(entry);
    }
    PhantomLine(const PhantomLine&) = delete;
    PhantomLine& operator=(const PhantomLine&) = delete;

    bool valid() const { return entry != kNoEntry; }
    // Makes the line's data visible as data in flight.
    void link() { published.publish(); }

    GCacheCore& engine;
    uint32_t entry;
    uint8_t* data;
    InFlightLink published;
};

GCacheCore::PooledLine::PooledLine(GCacheCore& engine) : engine(engine)
{
    if (engine.freeLines.empty()) {
        // Sized for any line, so that a new geometry keeps the pool.
        buffer.reset(new uint8_t[TagAndDataRam::kMaxLineLength]());
    } else {
        buffer = std::move(engine.freeLines.back());
        engine.freeLines.pop_back();
    }
}

GCacheCore::PooledLine::~PooledLine()
{
    engine.freeLines.push_back(std::move(buffer));
}

void GCacheCore::InFlightLink::publish()
{
    if (!linked)
        engine.inFlight.push_back(&data);
    linked = true;
}

void GCacheCore::InFlightLink::withdraw()
{
    if (linked)
        engine.inFlight.erase(std::find(engine.inFlight.begin(), engine.inFlight.end(), &data));
    linked = false;
}

namespace {

// Moves the granule tags of a line between memory and the line's tag bytes
// once the line's data moved.
class LineTagTransfer : public pv::MetaData::MetaDataOpInterface
{
public:
    LineTagTransfer(uint8_t* lineTags, bool toMemory) : lineTags(lineTags), toMemory(toMemory) {}

    bool testDirection(const pv::AccessBase&) override { return true; }
    uint32_t ask(Arguments&, uint64_t, uint64_t) override { return 0; }
    pv::Tx_Result completeTransfer(pv::Tx_Result status) override { return status; }
    pv::Tx_Result completeAccess(Arguments& arguments, pv::Tx_Result status) override
    {
        const pv::MetaData::TagView& store = *arguments.view;
        if (!status.isOK() || store.range.empty())
            return status;
        uint64_t bytes = store.range.last - store.range.first + 1;
        if (toMemory)
            pv::MetaData::writeGranuleTags(store, store.range.first, lineTags, 0, bytes);
        else
            pv::MetaData::readGranuleTags(store, store.range.first, lineTags, 0, bytes);
        return status;
    }

private:
    uint8_t* lineTags;
    bool toMemory;
};

constexpr uint32_t kGranuleBytes = 16;

} // namespace

// Holds a real entry busy for a request: other requests that would take or
// change the entry wait until it is released.
class GCacheCore::EntryReservation
{
public:
    explicit EntryReservation(GCacheCore& engine) : engine(engine) {}
    EntryReservation(GCacheCore& engine, uint32_t entry, uint32_t op) : engine(engine) { hold(entry, op); }
    ~EntryReservation() { release(); }
    EntryReservation(const EntryReservation&) = delete;
    EntryReservation& operator=(const EntryReservation&) = delete;

    void hold(uint32_t newEntry, uint32_t newOp)
    {
        release();
        engine.deferred.run_all();
        engine.checker.waitUntilEntryFree(newEntry, newOp);
        engine.checker.markEntryBusy(newEntry, newOp);
        entry = newEntry;
        op = newOp;
    }
    void release()
    {
        if (entry != kNoEntry)
            engine.checker.markEntryFree(entry, op);
        entry = kNoEntry;
    }

private:
    GCacheCore& engine;
    uint32_t entry = kNoEntry;
    uint32_t op = 0;
};

pv::Tx_Result GCacheCore::transferLine(bool isRead, ACE::ace_operation_t op,
                                       const pv::TransactionAttributes& attributes, uint32_t entry, uint64_t lineTag)
{
    entry_view_t view = ram.view(entry);
    // A fill from memory that keeps no tags leaves the line untagged, not
    // with the tags of the line the entry held before.
    if (isRead)
        ram.clearGranuleTags(view);
    LineTagTransfer tags(view.granuleTags, !isRead);
    uint64_t address = lineTag & tag::LineAddress;
    pv::TransactionAttributes sent = attributes;
    sent.set(pv::TransactionAttributes::NonSecure, (address & kNonSecure) != 0);
    return sendDownstream(isRead, op, sent, address, view.data, ram.lineLength(), 3, true, &tags);
}

namespace {

// Runs the requester's granule tag operation over the tags of the bytes a
// line step moves; 1 or 2 from ask refuses the step.
class RequesterTags
{
public:
    RequesterTags(pv::AccessBase* access, const request_context_t& context, const entry_view_t& view)
        : op(access ? access->metaData : nullptr)
    {
        if (!op)
            return;
        uint64_t first = context.range.lo & kAddressMask;
        uint64_t offset = context.range.lo - view.range.lo;
        store = pv::MetaData::makeTagView(first, context.bytes, view.granuleTags + offset / kGranuleBytes);
        arguments.address = first;
        arguments.attributes = &context.attributes;
        arguments.access = access;
        arguments.view = &store;
        answer = op->ask(arguments, context.bytes, first);
    }
    bool refused() const { return op && (answer == 1 || answer == 2); }
    pv::Tx_Result complete(pv::Tx_Result status) { return op && answer == 0 ? op->completeAccess(arguments, status) : status; }

private:
    pv::MetaData::MetaDataOpInterface* op;
    pv::MetaData::TagView store;
    pv::MetaData::MetaDataOpInterface::Arguments arguments;
    uint32_t answer = 3;
};

} // namespace

pv::Tx_Result GCacheCore::readLine(request_context_t& context)
{
    grantLine(context, false);
    entry_view_t view = ram.view(context.entry);
    RequesterTags tags(context.access, context, view);
    if (tags.refused())
        return pv::Tx_Result::ABORT;
    copyBytes(context.data, view.data + (context.range.lo - view.range.lo), context.bytes);
    pv::Tx_Result status = tags.complete(pv::Tx_Result::OK);
    traceEntryAccess(context);
    return status;
}

pv::Tx_Result GCacheCore::writeLine(request_context_t& context, bool dirtying)
{
    if (dirtying)
        grantLine(context, true);
    entry_view_t view = ram.view(context.entry);
    RequesterTags tags(context.access, context, view);
    if (tags.refused())
        return pv::Tx_Result::ABORT;
    copyBytes(view.data + (context.range.lo - view.range.lo), context.data, context.bytes);
    if (dirtying)
        setLineState(context.entry, tag::Dirty, true);
    pv::Tx_Result status = tags.complete(pv::Tx_Result::OK);
    traceEntryAccess(context);
    return status;
}

void GCacheCore::writeLineTag(uint32_t entry, uint64_t key, const pv::TransactionAttributes& attributes, bool dirty,
                              bool unique)
{
    ram.writeTag(entry, key, attributes, unique, dirty);
    addPageReference(entry, pageAttributes(attributes.flags, tag::shareability(key)));
}

void GCacheCore::installLineAt(uint32_t entry, const request_context_t& context, bool dirty, bool unique)
{
    writeLineTag(entry, context.tag, context.attributes, dirty, unique);
    traceSources.alloc_write.fire(context.range.lo, entry, context.attributes.flags);
}

void GCacheCore::installLinefill(request_context_t& context, bool dirty, bool unique)
{
    // A filled line keeps the memory attributes of its fill, not the marks
    // of the access that caused it (exclusive, debug, maintenance, locked)
    // nor the bits above them.
    constexpr uint32_t kFilledLineFlags = 0x00E1FFFF;
    pv::TransactionAttributes kept = context.attributes;
    kept.flags &= kFilledLineFlags;
    writeLineTag(context.entry, context.tag, kept, dirty, unique);
    ++stats.linefill_count;
    traceSources.alloc_linefill.fire(ram.lineRangeOf(context.tag).lo, context.entry, context.attributes.flags,
                                     context.attributes.masterId);
    if (dirty)
        traceSources.entry_set_dirty.fire(context.entry, 1);
}

void GCacheCore::addPageReference(uint32_t entry, uint32_t attributes)
{
    line_record_t& record = *ram.view(entry).record;
    uint64_t page = ram.tagOf(entry) & tag::LineAddress & kPageMask;
    page_record_t& held = pages[page];
    if (held.references++ == 0)
        held.attributes = attributes;
    record.page = page;
    record.pageLinked = true;
}

void GCacheCore::dropPageReference(uint32_t entry)
{
    line_record_t& record = *ram.view(entry).record;
    if (!record.pageLinked)
        return;
    auto found = pages.find(record.page);
    if (found != pages.end() && --found->second.references == 0)
        pages.erase(found);
    record.pageLinked = false;
}

void GCacheCore::traceEntryAccess(const request_context_t& context)
{
    bool reads = traceSources.entry_after_read.wantsEvents();
    bool writes = traceSources.entry_after_write.wantsEvents();
    if (!reads && !writes)
        return;
    uint64_t word = ram.tagOf(context.entry);
    uint64_t lineStart = word & tag::LineAddress;
    bool nonSecure = (lineStart & kNonSecure) != 0;
    kq::size_and_pointer<2048> data{static_cast<int32_t>(rangeBytes(context.range)),
                                    ram.view(context.entry).data + (context.range.lo & ram.lineMask())};
    uint32_t op = context.op;
    if (reads && (op <= ACE::CleanInvalid || op == ACE::DebugRead))
        traceSources.entry_after_read.fire(context.entry, lineStart & kAddressMask, nonSecure,
                                           context.kind == request_context_t::KindSnoop, context.op,
                                           (word & tag::Unique) != 0, (word & tag::Dirty) != 0,
                                           context.range.lo & kAddressMask, data);
    else if (writes && ((op >= ACE::WriteNoSnoop && op <= ACE::WriteClean) || op == ACE::DebugWrite))
        traceSources.entry_after_write.fire(context.entry, lineStart & kAddressMask, nonSecure, context.op,
                                            context.range.lo & kAddressMask, data);
}

GCacheCore::counted_access_t GCacheCore::readAccess(const request_context_t& context)
{
    const uint32_t shareability = context.attributes.shareability();
    return shareability == 1 || shareability == 2 ? CountedSharedRead : CountedRead;
}

GCacheCore::counted_access_t GCacheCore::writeAccess(const request_context_t& context)
{
    return context.op == ACE::WriteNoSnoop ? CountedWrite : CountedSharedWrite;
}

namespace {

// The cache charges no latency of its own to a hit or a miss: the timing
// annotation charges the whole access once the engine has served it.
constexpr uint64_t kHitOrMissLatency = 0;

} // namespace

void GCacheCore::countHit(const request_context_t& context, counted_access_t access)
{
    static uint32_t stats_t::* const counters[4][2] = {
        {&stats_t::read_hit_count, &stats_t::read_hit_preload_count},
        {&stats_t::shared_read_hit_count, &stats_t::shared_read_hit_preload_count},
        {&stats_t::write_hit_count, &stats_t::write_hit_preload_count},
        {&stats_t::write_hit_count, &stats_t::write_hit_preload_count}};
    const bool preload = context.kind == request_context_t::KindPreload;
    ++(stats.*counters[access][preload]);
    if (context.bytes == 0)
        return;
    const bool write = access == CountedWrite || access == CountedSharedWrite;
    hitOrMissTrace(true, write).fire(access == CountedSharedRead || access == CountedSharedWrite, preload, context.attributes.masterId,
                kHitOrMissLatency);
}

void GCacheCore::countMiss(const request_context_t& context, counted_access_t access, bool allocating, bool traced)
{
    static uint32_t stats_t::* const counters[4][2][2] = {
        {{&stats_t::read_miss_not_allocating_count, &stats_t::read_miss_not_allocating_preload_count},
         {&stats_t::read_miss_allocating_count, &stats_t::read_miss_allocating_preload_count}},
        {{&stats_t::shared_read_miss_not_allocating_count, &stats_t::shared_read_miss_not_allocating_preload_count},
         {&stats_t::shared_read_miss_allocating_count, &stats_t::shared_read_miss_allocating_preload_count}},
        {{&stats_t::write_miss_not_allocating_count, &stats_t::write_miss_not_allocating_preload_count},
         {&stats_t::write_miss_allocating_count, &stats_t::write_miss_allocating_preload_count}},
        {{&stats_t::write_miss_not_allocating_count, &stats_t::write_miss_not_allocating_preload_count},
         {&stats_t::write_miss_allocating_count, &stats_t::write_miss_allocating_preload_count}}};
    const bool preload = context.kind == request_context_t::KindPreload;
    ++(stats.*counters[access][allocating][preload]);
    if (!traced)
        return;
    const bool write = access == CountedWrite || access == CountedSharedWrite;
    hitOrMissTrace(false, write).fire(access == CountedSharedRead || access == CountedSharedWrite, preload, context.attributes.masterId,
                kHitOrMissLatency);
}

hit_or_miss_trace_t& GCacheCore::hitOrMissTrace(bool hit, bool write)
{
    if (hit)
        return write ? traceSources.cache_write_hit : traceSources.cache_read_hit;
    return write ? static_cast<hit_or_miss_trace_t&>(traceSources.cache_write_miss) : traceSources.cache_read_miss;
}

void GCacheCore::countUniqueWrite(const request_context_t& context, unique_write_event_t event, bool cacheable)
{
    // Meeting the line: the write's counter or the far atomic's; passing
    // the cache: the cacheable counter or the uncached one.
    static uint32_t stats_t::* const counters[5][2] = {
        {&stats_t::unique_write_hit_unique_count, &stats_t::far_atomic_hit_unique_count},
        {&stats_t::unique_write_hit_shared_count, &stats_t::far_atomic_hit_shared_count},
        {&stats_t::unique_write_miss_allocating_count, &stats_t::far_atomic_miss_allocating_count},
        {&stats_t::unique_write_past_dirty_count, &stats_t::unique_write_past_dirty_uncached_count},
        {&stats_t::unique_write_past_clean_count, &stats_t::unique_write_past_clean_uncached_count}};
    const bool farAtomic = context.kind == request_context_t::KindFarAtomic;
    const bool metLine = event <= UniqueMissAllocating;
    ++(stats.*counters[event][metLine ? farAtomic : !cacheable]);
    // A far atomic's hit or line fill is traced as the atomic it is.
    if (farAtomic && metLine)
        return;
    const bool hit = event == UniqueHitUnique || event == UniqueHitShared;
    if (hit ? context.bytes == 0 : !cacheable)
        return;
    hitOrMissTrace(hit, true).fire(true, false, context.attributes.masterId, kHitOrMissLatency);
}

void GCacheCore::traceLineFilledFromSnoop(uint32_t entry)
{
    if (!traceSources.entry_after_write.wantsEvents())
        return;
    const ns_addr_range_t line = ram.lineRangeOf(ram.tagOf(entry));
    traceSources.entry_after_write.fire(entry, line.lo & kAddressMask, (line.lo & kNonSecure) != 0, ACE::CleanShared,
                                        line.lo & kAddressMask,
                                        kq::size_and_pointer<2048>{static_cast<int32_t>(rangeBytes(line)),
                                                                   lineData(entry)});
}

void GCacheCore::traceEviction(uint32_t entry)
{
    const uint64_t word = ram.tagOf(entry);
    if ((word & tag::Valid) == 0)
        return;
    const bool clean = (word & tag::Dirty) == 0;
    ++(clean ? stats.clean_eviction_count : stats.eviction_write_back_count);
    if (tag::shareability(word) != 3)
        traceSources.eviction.fire(entry, (word & kNonSecure) != 0, word & tag::LineAddress & kAddressMask, clean);
}

void GCacheCore::preventPrefetch(void* engine, bool disabled)
{
    GCacheCore& self = *static_cast<GCacheCore*>(engine);
    if (disabled) {
        --self.grantSuppression;
        return;
    }
    if (self.grantSuppression++ == 0)
        self.revokeAllGrants();
}

void GCacheCore::reservationRecorded(uint32_t master, uint64_t line)
{
    ++stats.reservation_recorded_count;
    traceSources.global_monitor.fire(master, 1, line & exclusiveGranuleMask & kAddressMask,
                                     (line & kNonSecure) != 0, exclusiveGranule);
}

void GCacheCore::reservationReleased(uint32_t master, uint64_t line)
{
    ++stats.reservation_released_count;
    traceSources.global_monitor.fire(master, 0, line & exclusiveGranuleMask & kAddressMask,
                                     (line & kNonSecure) != 0, exclusiveGranule);
    updateLineMonitor(line);
    if (releaseListener)
        releaseListener->reservationReleased(master, line);
}

void GCacheCore::setExclusiveGranule(uint32_t bytes)
{
    exclusiveGranule = bytes;
    exclusiveGranuleMask = ~static_cast<uint64_t>(bytes - 1);
}

void GCacheCore::reportImpreciseAbort(uint64_t line, pv::Tx_Result status)
{
    ++stats.imprecise_error_count;
    const bool nonSecure = (line & kNonSecure) != 0;
    const uint32_t port = owner.decodeDownstream(line & kAddressMask, false, nonSecure);
    traceSources.imprecise_abort.fire(line & kAddressMask, port, nonSecure,
                                      status.getStatus() == pv::Tx_Result::DECODEABORT);
    owner.impreciseAbort(line, port, status);
}

void GCacheCore::recordInvalidateAll(bool nonSecureOnly)
{
    ++stats.invalidate_all_count;
    traceSources.maintenance_invalidate_all.fire(nonSecureOnly);
}

uint8_t GCacheCore::setWayState(uint32_t entry, bool nonSecureOnly) const
{
    const uint64_t word = ram.tagOf(entry);
    const bool dirty = (word & tag::Dirty) != 0;
    if (!(word & tag::Valid))
        return 'I';
    if (nonSecureOnly && !(word & tag::NonSecure))
        return dirty ? 'D' : 'C';
    return dirty ? 'x' : 'X';
}

void GCacheCore::traceFarAtomicEntry(const request_context_t& context, const pv::FarAtomicRequest& request)
{
    if (request.getOperation() == far_atomic::none || !traceSources.entry_after_far_atomic.wantsEvents())
        return;
    // A refused request may name more bytes than it carries.
    const uint32_t size = std::min(request.getSize(), pv::FarAtomicRequest::kMaxSize);
    const bool swap = request.getOperation() == far_atomic::compare_and_swap;
    uint8_t incoming[2 * pv::FarAtomicRequest::kMaxSize] = {};
    std::memcpy(incoming, request.getOperand(), size);
    if (swap)
        std::memcpy(incoming + size, request.getSwapValue(), size);
    static const uint8_t kNoPriorData = 0xFA;
    const kq::size_and_pointer<16> prior =
        request.hasReturnedValue() ? kq::size_and_pointer<16>{static_cast<int32_t>(size), request.getReturnedValue()}
                                   : kq::size_and_pointer<16>{1, &kNoPriorData};
    const uint64_t line = ram.tagOf(context.entry) & tag::LineAddress;
    traceSources.entry_after_far_atomic.fire(
        context.attributes.masterId, context.entry, line & kAddressMask, (line & kNonSecure) != 0,
        context.range.lo & kAddressMask, request.getOperation(), false,
        kq::size_and_pointer<32>{static_cast<int32_t>(swap ? 2 * size : size), incoming}, prior,
        kq::size_and_pointer<2048>{static_cast<int32_t>(size),
                                   lineData(context.entry) + (context.range.lo & ram.lineMask())});
}

void GCacheCore::traceFarAtomic(const pv::FarAtomicRequest& request, const pv::TransactionAttributes& attributes,
                                uint64_t address, const uint8_t* loaded, const uint8_t* stored,
                                atomic_slave_access_t::access_result_t result)
{
    if (request.getOperation() == far_atomic::none || !traceSources.atomic_slave_access.wantsEvents())
        return;
    const int32_t size = static_cast<int32_t>(request.getSize());
    const bool swap = request.getOperation() == far_atomic::compare_and_swap;
    traceSources.atomic_slave_access.fire(
        attributes.masterId, address & kAddressMask, attributes.isNonSecure(), request.getOperation(), result,
        kq::size_and_pointer<16>{size, swap ? request.getSwapValue() : request.getOperand()},
        kq::size_and_pointer<16>{swap ? size : 0, request.getOperand()}, kq::size_and_pointer<16>{size, loaded},
        kq::size_and_pointer<16>{result == atomic_slave_access_t::READ_FAIL ? 0 : size, stored});
}

// Its base follows its prefix.
long verbosity()
{
    // Asked only where a diagnostic may follow, which is rare: read each
    // time, so that the level is what the environment says when it is asked.
    std::string text;
    if (!BKEnvironmentVariables::try_get_env("QUARN_PVCACHE_VERBOSE", text, true))
        return 0L;
    return std::strtol(text.c_str(), nullptr, 0);
}

GCacheCore::GCacheCore(engine_owner_if& owner, bool selectsInnerMemoryType, bool allocatesLines)
    : selectsInnerMemoryType(selectsInnerMemoryType), allocatesLines(allocatesLines), owner(owner)
{
    checker.pair.deferred_actions = &deferred;
    traceSources.setPreventPrefetchHook(this, &GCacheCore::preventPrefetch);
    monitor.setReleaseListener(this);
}

GCacheCore::~GCacheCore()
{
    revokeAllGrants();
}

void GCacheCore::setHeldInReset(bool held)
{
    // Lines that requests cannot reach must not stay reachable directly.
    if (held)
        revokeAllGrants();
    heldInReset = held;
}

void GCacheCore::setCacheEnable(bool nonSecure, bool enabled)
{
    if (!enabled)
        revokeAllGrants();
    cacheEnable[nonSecure ? 1 : 0] = enabled;
}

void GCacheCore::setLineState(uint32_t entry, uint64_t bits, bool on)
{
    // A requester that writes the line directly would make it dirty or
    // unique again behind the engine's back.
    if (!on && (bits & (tag::Unique | tag::Dirty)) && ram.view(entry).record->writeGranted)
        revokeLineObservers(entry);
    const bool dirtyChanges = (bits & tag::Dirty) && ((ram.tagOf(entry) & tag::Dirty) != 0) != on;
    ram.setState(entry, bits, on);
    if (dirtyChanges)
        traceSources.entry_set_dirty.fire(entry, on);
}

void GCacheCore::grantLine(request_context_t& context, bool forWrite)
{
    uint32_t op = context.op;
    bool plain = forWrite ? (op == ACE::WriteNoSnoop || op == ACE::PseudoWriteOnce || op == ACE::Default ||
                             op == ACE::DebugWrite)
                          : (op == ACE::ReadNoSnoop || op == ACE::ReadOnce || op == ACE::Default ||
                             op == ACE::DebugRead);
    if (!directAccess || grantSuppression != 0 || !context.offer || !plain || context.entry >= ram.realEntries() ||
        context.kind != (forWrite ? request_context_t::KindWrite : request_context_t::KindRead))
        return;
    entry_view_t view = ram.view(context.entry);
    // Every access to a watched line must reach the engine.
    if (*view.tag & tag::WriteMonitored)
        return;
    if (forWrite) {
        // Only a line that is this cache's alone and already dirty may be
        // written past the engine, and not while a reservation watches it.
        if ((*view.tag & (tag::Unique | tag::Dirty)) != (tag::Unique | tag::Dirty))
            return;
        for (const exclusive_slot_t& slot : exclusiveSlots) {
            if (slot.master >= 0 && slot.range.overlaps(view.range))
                return;
        }
    }
    pv::ChannelBase* channel =
        context.offer->grantStorage(view.range.lo & kAddressMask, view.range.hi & kAddressMask, view.data, this);
    if (!channel)
        return;
    ++grantCount;
    view.record->grants.push_back(channel);
    view.record->writeGranted |= forWrite;
    grantedChannels[channel] = context.entry;
    ram.setState(context.entry, tag::Prefetched, true);
}

void GCacheCore::revokeLineObservers(uint32_t entry)
{
    line_record_t& record = *ram.view(entry).record;
    std::vector<pv::ChannelBase*> granted;
    granted.swap(record.grants);
    record.writeGranted = false;
    ram.setState(entry, tag::Prefetched, false);
    for (pv::ChannelBase* channel : granted) {
        grantedChannels.erase(channel);
        channel->removeHolder(this);
        channel->revoke();
        channel->release();
    }
}

void GCacheCore::revokeAllGrants()
{
    while (!grantedChannels.empty())
        revokeLineObservers(grantedChannels.begin()->second);
}

void GCacheCore::channelRevoked(void* revoked)
{
    auto* channel = static_cast<pv::ChannelBase*>(revoked);
    auto found = grantedChannels.find(channel);
    if (found == grantedChannels.end())
        return;
    std::vector<pv::ChannelBase*>& grants = ram.view(found->second).record->grants;
    grants.erase(std::find(grants.begin(), grants.end(), channel));
    grantedChannels.erase(found);
    channel->release();
}

bool GCacheCore::configureGeometry(uint32_t newSets, uint32_t newWays, uint32_t lineLength, uint32_t phantomEntries,
                                   std::string& error)
{
    revokeAllGrants();
    if (!ram.configure(newSets, newWays, lineLength, phantomEntries, error))
        return false;
    inUse = ram.realEntries();
    phantomBusy = std::vector<bool>(ram.totalEntries(), false);
    inFlight.clear();
    pages.clear();
    return true;
}

void GCacheCore::setAllocationWayMask(uint32_t mask)
{
    uint32_t ways = ram.wayCount();
    uint32_t all = ways >= 32 ? 0xFFFFFFFFu : (1u << ways) - 1;
    replacement.allocationMask = (mask & all) ? (mask & all) : 1;
}

uint32_t GCacheCore::lookup(uint64_t address, bool nonSecure) const
{
    return heldLine(lookupWithPhantoms(address, nonSecure));
}

uint32_t GCacheCore::lookupWithPhantoms(uint64_t address, bool nonSecure) const
{
    return findEntry(lineKey(address, nonSecure));
}

bool GCacheCore::inFlightLine(uint32_t i, ns_addr_range_t& range, const uint8_t*& data) const
{
    if (i >= inFlight.size())
        return false;
    range = inFlight[i]->range;
    data = inFlight[i]->data;
    return true;
}

const page_record_t* GCacheCore::pageRecord(uint64_t address, bool nonSecure) const
{
    auto found = pages.find((nonSecure ? kNonSecure : 0) | (address & kAddressMask & kPageMask));
    return found == pages.end() ? nullptr : &found->second;
}

void GCacheCore::setTerminatedOperations(uint32_t port, uint32_t mask)
{
    if (terminated.size() <= port)
        terminated.resize(port + 1, kDefaultTerminated);
    terminated[port] = mask;
}

uint32_t GCacheCore::terminatedOperations(uint32_t port) const
{
    return port < terminated.size() ? terminated[port] : kDefaultTerminated;
}

void GCacheCore::clearExclusiveMonitor()
{
    for (exclusive_slot_t& slot : exclusiveSlots)
        slot = exclusive_slot_t();
    nextExclusiveSlot = 0;
}

bool GCacheCore::isCacheable(const pv::TransactionAttributes& attributes) const
{
    uint32_t type = selectsInnerMemoryType ? attributes.innerType() : attributes.outerType();
    return type > 1;
}

ns_addr_range_t GCacheCore::lineRangeOf(const ns_addr_range_t& range) const
{
    if (range.empty())
        return range;
    uint64_t mask = ram.lineMask();
    return ns_addr_range_t{range.lo & ~mask, range.hi | mask};
}

uint64_t GCacheCore::makeTag(const request_context_t& context) const
{
    uint32_t flags = context.attributes.flags;
    uint64_t tag = (context.range.lo & kNonSecure) | (context.range.lo & kAddressMask & ~uint64_t(ram.lineMask()));
    tag &= ~uint64_t(7);
    if (flags & 0xC)
        tag |= 1ull << 56;
    if (flags & 0xC0)
        tag |= 1ull << 57;
    tag |= static_cast<uint64_t>((flags >> kShareabilityShift) & 3) << 58;
    return tag;
}

void GCacheCore::fillContext(request_context_t& context, uint32_t port, const pv::TransactionAttributes& attributes,
                             ACE::ace_operation_t opClass, uint64_t address, uint8_t* bytes, int32_t widthCode,
                             request_context_t::kind_t kind) const
{
    context.kind = kind;
    context.op = opClass;
    context.attributes = attributes;
    context.exclusive = attributes.isExclusive();
    context.upstreamPort = static_cast<int32_t>(port);
    context.downstreamOrigin = -1;
    context.data = bytes;
    context.widthCode = widthCode;
    placeRequest(context, address, widthCode < 0 ? 0 : 1u << widthCode);
}

void GCacheCore::placeRequest(request_context_t& context, uint64_t address, uint32_t bytes) const
{
    context.bytes = bytes;
    uint64_t ns = context.attributes.isNonSecure() ? kNonSecure : 0;
    uint64_t first = address & kAddressMask;
    uint64_t span = bytes ? bytes : 1;
    uint64_t last = first + (span - 1);
    context.range = last > kAddressMask ? ns_addr_range_t::emptyRange() : ns_addr_range_t{ns | first, ns | last};
    context.lines = lineRangeOf(context.range);
    context.tag = makeTag(context);
}

GCacheCore::access_piece_t GCacheCore::accessPiece(const pv::AccessBase* access, uint64_t address,
                                                   const uint8_t* data, uint32_t beatBytes) const
{
    const uint64_t beatLast = address + (beatBytes ? beatBytes - 1 : 0);
    const access_piece_t alone{address, beatLast, false};
    if (!access || !access->data || !data || data < access->data || beatBytes == 0)
        return alone;
    const uint64_t offset = static_cast<uint64_t>(data - access->data);
    const uint64_t total = access->totalBytes();
    if (offset + beatBytes > total || offset > address)
        return alone;
    const uint64_t mask = ram.lineMask();
    const uint64_t first = std::max(address - offset, address & ~mask);
    const uint64_t last = std::min(address - offset + (total - 1), address | mask);
    if (beatLast > last || (address - first) % beatBytes != 0 || (last - first + 1) % beatBytes != 0)
        return alone;
    return access_piece_t{first, last, last - first + 1 > beatBytes};
}

std::vector<GCacheCore::handover_t>::iterator GCacheCore::handoverOf(const pv::AccessBase* access)
{
    return std::find_if(handovers.begin(), handovers.end(),
                        [&](const handover_t& handover) { return handover.access == access; });
}

pv::Tx_Result GCacheCore::handOverPiece(const request_context_t& context, uint64_t first, uint64_t last,
                                        pv::Tx_Result status)
{
    // Other requests may have come and gone while this one waited; an
    // answer an earlier access at the same place left is stale.
    auto held = handoverOf(context.access);
    if (held != handovers.end())
        handovers.erase(held);
    // A read below that failed part way answered each beat: the beats
    // before the failure are served.
    const uint8_t* beats =
        !status.isOK() && context.beatStatus && context.beatStatus[0] != pv::Tx_Result::Undefined
            ? context.beatStatus
            : nullptr;
    const pv::Tx_Result firstAnswer = beats ? pv::Tx_Result(static_cast<pv::Tx_Result::Status>(beats[0])) : status;
    // After a refusal the bus hands over no further beat.
    if (firstAnswer.isOK())
        handovers.push_back(handover_t{context.access, first, last, status, beats});
    return firstAnswer;
}

bool GCacheCore::laterBeatAnswer(const pv::AccessBase* access, uint64_t beat, uint32_t beatBytes, uint64_t pieceLast,
                                 pv::Tx_Result& status)
{
    auto held = handoverOf(access);
    if (held == handovers.end() || held->last != pieceLast)
        return false;
    status = held->beatStatus
                 ? pv::Tx_Result(static_cast<pv::Tx_Result::Status>(held->beatStatus[(beat - held->first) / beatBytes]))
                 : held->status;
    if (beat + (beatBytes - 1) == pieceLast || !status.isOK())
        handovers.erase(held);
    return true;
}

template <bool IsRead, class Access, class Transaction>
pv::Tx_Result GCacheCore::servePiece(uint32_t port, const Transaction& transaction)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    pv::TransactionAttributes attributes =
        transaction.getAttributes() ? *transaction.getAttributes() : pv::TransactionAttributes();
    Access plain;
    const Access& access = transaction.getAccess() ? static_cast<const Access&>(*transaction.getAccess()) : plain;
    ACE::ace_operation_t opClass = pv::aceOperationClass(access, attributes);
    const uint64_t address = transaction.getAddress();
    const int32_t widthCode = transaction.getAccessWidthCode();
    const uint32_t beatBytes = widthCode < 0 ? 0 : 1u << widthCode;
    pv::FarAtomicRequest* farAtomic = IsRead && transaction.getAccess() ? transaction.getAccess()->farAtomic : nullptr;
    const access_piece_t piece =
        accessPiece(farAtomic ? nullptr : transaction.getAccess(), address, transaction.getData(), beatBytes);
    if (heldInReset && opClass != (IsRead ? ACE::DebugRead : ACE::DebugWrite)) {
        // Reported once for each line the access touches.
        if (verbosity() >= 1 && address == piece.first) {
            std::cerr << "Cache contents: Received a downstream request whilst cache is held in reset.\n"
                      << "This implies that the upstream system is not in reset but we are.\n"
                      << "The request from upstream was:-\n    ";
            if (farAtomic)
                printFarAtomicRequest(std::cerr, *farAtomic, attributes, address);
            else
                printRequestPiece(std::cerr, IsRead, attributes, piece.first, piece.last - piece.first + 1,
                                  widthCode);
            std::cerr << "\n";
        }
        return pv::Tx_Result::ABORT;
    }
    bool gathered = piece.gathered;
    pv::Tx_Result status;
    if (gathered && address != piece.first) {
        if (laterBeatAnswer(transaction.getAccess(), address, beatBytes, piece.last, status))
            return status;
        // The line's first beat left no answer for it: it goes alone.
        gathered = false;
    }
    request_context_t context;
    // The engine only reads the data of a write.
    fillContext(context, port, attributes, opClass, address, const_cast<uint8_t*>(transaction.getData()), widthCode,
                IsRead ? request_context_t::KindRead : request_context_t::KindWrite);
    context.access = transaction.getAccess();
    if (gathered) {
        placeRequest(context, piece.first, static_cast<uint32_t>(piece.last - piece.first + 1));
        // A read below may answer the piece's beats one by one.
        const pv::AccessBase& whole = *context.access;
        if (whole.beatStatus && whole.beatBytes() == beatBytes) {
            context.beatStatus = whole.beatStatus + (transaction.getData() - whole.data) / beatBytes;
            std::fill_n(context.beatStatus, context.bytes / beatBytes, uint8_t(pv::Tx_Result::Undefined));
        }
    }
    context.offer = transaction.getDirectAccessOffer();
    try {
        if (farAtomic)
            return farAtomicRequest(context, *farAtomic);
        status = cacheEnable[attributes.isNonSecure() ? 1 : 0] ? admit(context, IsRead)
                                                               : admitUncached(context, IsRead);
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        status = pv::Tx_Result::ABORT;
    }
    return gathered ? handOverPiece(context, piece.first, piece.last, status) : status;
}

pv::Tx_Result GCacheCore::serveReadPiece(uint32_t port, const pv::ReadTransaction& transaction)
{
    return servePiece<true, pv::AccessRead>(port, transaction);
}

pv::Tx_Result GCacheCore::serveWritePiece(uint32_t port, const pv::WriteTransaction& transaction)
{
    return servePiece<false, pv::AccessWrite>(port, transaction);
}

pv::Tx_Result GCacheCore::preload(uint64_t address, const pv::TransactionAttributes& attributes, bool makeUnique)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    if (heldInReset)
        return pv::Tx_Result::ABORT;
    request_context_t context;
    fillContext(context, kPreloadPort, attributes, ACE::Default, address, nullptr, 0, request_context_t::KindPreload);
    context.exclusive = false;
    context.attributes.set(pv::TransactionAttributes::Exclusive, false);
    if (!cacheEnable[attributes.isNonSecure() ? 1 : 0])
        return pv::Tx_Result::WONTPREFETCH;
    const bool wide = isWideShareability(context.attributes.shareability());
    if (!makeUnique)
        ++(wide ? stats.read_no_snoop_preload_count : stats.read_once_preload_count);
    else if (wide)
        ++stats.write_no_snoop_count;
    if (!takesLine(context))
        return pv::Tx_Result::WONTPREFETCH;
    try {
        IncomingGuard guard(checker, context.lines, context.op);
        deferred.run_all();
        uint32_t entry = findEntry(context.tag);
        const counted_access_t access = makeUnique ? CountedWrite : readAccess(context);
        if (entry < ram.realEntries() && (!makeUnique || (ram.tagOf(entry) & tag::Unique))) {
            countHit(context, access);
            return pv::Tx_Result::OK;
        }
        countMiss(context, access, true);
        EntryReservation reserved(*this);
        return obtainLine(context, reserved, ACE::ReadClean, makeUnique);
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        return pv::Tx_Result::ABORT;
    }
}

pv::Tx_Result GCacheCore::admit(request_context_t& context, bool isRead)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    IncomingGuard guard(checker, context.lines, context.op);
    deferred.run_all();
    return dispatchRequest(context, isRead);
}

pv::Tx_Result GCacheCore::admitUncached(request_context_t& context, bool isRead)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    if (context.exclusive) {
        if (isRead) {
            exclusiveLoad(context);
        } else {
            pv::Tx_Result refused = exclusiveStore(context);
            if (!refused.isOK())
                return refused;
        }
    } else if (!isRead) {
        breakReservations(context.lines);
    }
    return forward(context, isRead, isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop, true);
}

pv::Tx_Result GCacheCore::dispatchRequest(request_context_t& context, bool isRead)
{
    // Exclusive pairs are decided here; what goes on is an ordinary access.
    if (context.exclusive && context.op != ACE::DebugRead && context.op != ACE::DebugWrite) {
        if (isRead) {
            exclusiveLoad(context);
        } else {
            pv::Tx_Result refused = exclusiveStore(context);
            if (!refused.isOK())
                return refused;
        }
        context.exclusive = false;
        context.attributes.set(pv::TransactionAttributes::Exclusive, false);
    } else if (!isRead && context.op != ACE::DebugWrite) {
        breakReservations(context.lines);
    }
    for (;;) {
        uint32_t shareability = context.attributes.shareability();
        if (context.op < ACE::OperationCount)
            ++stats.operation_count[context.op];
        switch (context.op) {
        case ACE::ReadNoSnoop:
            if (isWideShareability(shareability)) {
                ++stats.read_no_snoop_count;
                if (takesLine(context))
                    return cachedRead(context, ACE::ReadNoSnoop);
                return forward(context, true, ACE::ReadNoSnoop, true);
            }
            context.op = ACE::ReadOnce;
            continue;
        case ACE::ReadOnce:
        case ACE::ReadClean:
        case ACE::ReadShared:
        case ACE::ReadNotSharedDirty:
            return readRequest(context, context.op);
        case ACE::ReadUnique:
            return readUniqueRequest(context);
        case ACE::CleanShared:
            return maintenanceRequest(context, ACE::CleanShared);
        case ACE::CleanInvalid:
        case ACE::CleanUnique:
            return maintenanceRequest(context, ACE::CleanInvalid);
        case ACE::MakeInvalid:
        case ACE::MakeUnique:
            return maintenanceRequest(context, ACE::MakeInvalid);
        case ACE::WriteNoSnoop:
            if (isWideShareability(shareability)) {
                ++stats.write_no_snoop_count;
                if (takesLine(context))
                    return cachedWrite(context);
                return forward(context, false, ACE::WriteNoSnoop, true);
            }
            context.op = ACE::PseudoWriteOnce;
            continue;
        case ACE::PseudoWriteOnce:
            return writeRequest(context);
        case ACE::WriteUnique:
            ++stats.write_unique_count;
            return writeRequest(context);
        case ACE::WriteLineUnique:
            ++stats.write_line_unique_count;
            return writeRequest(context);
        case ACE::WriteBack:
            ++stats.write_back_count;
            return writeBackRequest(context, ACE::WriteBack);
        case ACE::WriteClean:
            ++stats.write_clean_count;
            return writeBackRequest(context, ACE::WriteClean);
        case ACE::Evict:
            ++stats.evict_count;
            return pv::Tx_Result::OK;
        case ACE::Default:
            if (isWideShareability(shareability))
                context.op = isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop;
            else
                context.op = isRead ? ACE::ReadOnce : ACE::PseudoWriteOnce;
            continue;
        case ACE::MemoryBarrier:
            ++stats.memory_barrier_count;
            return pv::Tx_Result::OK;
        case ACE::SynchronisationBarrier:
            ++stats.synchronisation_barrier_count;
            return pv::Tx_Result::OK;
        case ACE::NoOperation:
            ++stats.no_operation_count;
            return pv::Tx_Result::OK;
        case ACE::DebugRead:
            context.exclusive = false;
            context.attributes.set(pv::TransactionAttributes::Exclusive, false);
            return debugReadRequest(context);
        case ACE::DebugWrite:
            context.exclusive = false;
            context.attributes.set(pv::TransactionAttributes::Exclusive, false);
            return debugWriteRequest(context);
        default:
            return pv::Tx_Result::ABORT;
        }
    }
}

void GCacheCore::prepareSnoop(ACE::SnoopRequest& snoop, const request_context_t& context, ACE::ace_operation_t op,
                              uint8_t* buffer, const ns_addr_range_t& range) const
{
    snoop.op = op;
    snoop.data = buffer;
    snoop.start = range.lo;
    snoop.end = range.hi;
    snoop.response = 0;
    snoop.attributes = owner.snoopShareability(context.upstreamPort, context.attributes.shareability());
    snoop.causingOp = context.op;
}

pv::Tx_Result GCacheCore::snoopUpstream(ACE::SnoopRequest& snoop, const request_context_t& context, bool withHazard)
{
    const uint32_t targets = snoopTargets(context.upstreamPort);
    snoop.response = 0;
    if (targets == 0)
        return pv::Tx_Result::OK;
    const ns_addr_range_t range = lineRangeOf(ns_addr_range_t{snoop.start, snoop.end});
    OutgoingUpstreamGuard guard(checker, withHazard ? checker.acquireOutgoingUpstream(range, snoop.op) : nullptr);
    deferred.run_all();
    TrackedSnoop tracked(snoopTracker);
    const uint64_t before = snoop.latency;
    pv::Tx_Result status = snoopUpstreamPorts(snoop, targets);
    chargeLatency(context, snoop.latency - before);
    return status;
}

uint32_t GCacheCore::snoopTargets(int32_t origin) const
{
    uint32_t targets = owner.snoopEnabledPorts();
    if (origin >= 0)
        targets &= ~(1u << (origin % 32));
    return targets;
}

pv::Tx_Result GCacheCore::snoopUpstreamPorts(ACE::SnoopRequest& snoop, uint32_t ports, bool counted)
{
    const ACE::ace_operation_t op = snoop.op;
    const bool debug = op == ACE::DebugRead || op == ACE::DebugWrite;
    const bool stopsOnData = (op >= ACE::ReadOnce && op <= ACE::ReadNotSharedDirty) || op == ACE::DebugRead;
    const uint64_t issueLatency = owner.snoopIssueLatency();
    // Requests that run while a port above blocks the walk find the dirty
    // data that an earlier port passed.
    InFlightLink passed(*this, ns_addr_range_t{snoop.start, snoop.end}, snoop.data);
    uint64_t merged = 0;
    uint64_t value = 0;
    for (uint32_t port = 0; port < 32 && (ports >> port) != 0; ++port) {
        if (((ports >> port) & 1) == 0)
            continue;
        snoop.response = 0;
        snoop.latency += issueLatency;
        if (counted)
            ++stats.upstream_snoop_count;
        owner.snoopUpstreamPort(port, snoop);
        const uint64_t flags = snoop.response;
        if (counted && (flags & ACE::SnoopRequest::DataTransfer))
            ++stats.upstream_snoop_data_count;
        const bool stop = (flags & ACE::SnoopRequest::WasUnique) ||
                          (stopsOnData && (flags & ACE::SnoopRequest::DataTransfer)) ||
                          (op == ACE::CleanShared && (flags & ACE::SnoopRequest::PassDirty));
        merged |= flags & kSnoopFlagsMask;
        if (flags >> 32)
            value = flags >> 32;
        const uint64_t dirtyData = ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty;
        const bool more = port + 1 < 32 && (ports >> (port + 1)) != 0;
        if ((flags & dirtyData) == dirtyData && more && !stop && !debug && snoop.data)
            passed.publish();
        if (stop)
            break;
    }
    passed.withdraw();
    snoop.response = value << 32 | merged;
    return (merged & ACE::SnoopRequest::Error) ? pv::Tx_Result::ABORT : pv::Tx_Result::OK;
}

uint64_t* GCacheCore::latencyOf(const request_context_t& context)
{
    if (context.access)
        return &context.access->latency;
    return context.snoop ? &context.snoop->latency : nullptr;
}

pv::MetaData::MetaDataOpInterface* GCacheCore::tagOperationOf(const request_context_t& context)
{
    return context.access ? context.access->metaData : nullptr;
}

void GCacheCore::chargeLatency(const request_context_t& context, uint64_t ticks)
{
    if (uint64_t* latency = latencyOf(context))
        *latency += ticks;
}

GCacheCore::downstream_operation_t GCacheCore::mapDownstreamOperation(uint32_t port, ACE::ace_operation_t op) const
{
    uint32_t mask = terminatedOperations(port);
    if (op < 32 && (mask >> op) & 1)
        return {ACE::NoOperation, true};
    switch (op) {
    case ACE::ReadNoSnoop:
    case ACE::ReadOnce:
    case ACE::ReadClean:
    case ACE::ReadShared:
    case ACE::ReadNotSharedDirty:
    case ACE::ReadUnique:
        return {ACE::ReadNoSnoop, true};
    case ACE::CleanShared:
    case ACE::CleanInvalid:
    case ACE::MakeInvalid:
    case ACE::DebugRead:
    case ACE::DebugWrite:
        return {op, true};
    case ACE::WriteNoSnoop:
    case ACE::PseudoWriteOnce:
    case ACE::WriteUnique:
    case ACE::WriteLineUnique:
    case ACE::WriteBack:
    case ACE::WriteClean:
        return {ACE::WriteNoSnoop, true};
    case ACE::MemoryBarrier:
        return {op, false};
    default:
        return {ACE::NoOperation, false};
    }
}

void GCacheCore::setInterleave(uint32_t port, uint8_t keptBits, uint8_t removedBits)
{
    if (interleave.size() <= port)
        interleave.resize(port + 1, {0, 0});
    interleave[port] = {keptBits, removedBits};
}

uint64_t GCacheCore::compactAddress(uint32_t port, uint64_t address) const
{
    if (port >= interleave.size())
        return address;
    uint32_t kept = interleave[port].first;
    uint32_t removed = interleave[port].second;
    uint64_t low = kept >= 64 ? ~uint64_t(0) : (uint64_t(1) << kept) - 1;
    uint64_t high = removed >= 64 ? 0 : address >> removed;
    return (high & ~low) | (address & low);
}

pv::Tx_Result GCacheCore::sendDownstream(bool isRead, ACE::ace_operation_t op,
                                         const pv::TransactionAttributes& attributes, uint64_t address, uint8_t* bytes,
                                         uint32_t count, int32_t widthCode, bool withHazard,
                                         pv::MetaData::MetaDataOpInterface* metaData, bool converts,
                                         uint8_t* response, uint64_t* latency, uint8_t* beatStatus)
{
    bool nonSecure = (address & kNonSecure) != 0;
    bool readChannel = op < 32 && ((kReadChannelOperations >> op) & 1);
    uint32_t port = owner.decodeDownstream(address & kAddressMask, readChannel, nonSecure);
    downstream_operation_t mapped = mapDownstreamOperation(port, op);
    // What the port would take as NoOperation is answered here.
    if (converts && mapped.op == ACE::NoOperation && op != ACE::NoOperation)
        return pv::Tx_Result::OK;
    pv::TransactionAttributes sent = attributes;
    sent.set(pv::TransactionAttributes::Exclusive, false);
    sent.set(pv::TransactionAttributes::NonSecure, nonSecure);
    sent.set(pv::TransactionAttributes::CacheMaintenance, op >= ACE::CleanShared && op <= ACE::MakeInvalid);
    ACE::ace_operation_t issued = op;
    if (converts) {
        issued = mapped.op;
        if (mapped.clearShareability)
            sent.flags &= kClearShareabilityMask;
    }
    if (!isRead && port < 32 && ((attributeClearMask >> port) & 1))
        sent.flags &= ~kOuterBufferable;
    uint64_t span = count ? count : 1;
    ns_addr_range_t range = lineRangeOf(ns_addr_range_t{address, address + (span - 1)});
    OutgoingDownstreamGuard guard(checker, withHazard ? checker.addOutgoingDownstream(range, op) : nullptr);
    deferred.run_all();
    pv::pvbusmaster_t::access_descriptor_t descriptor;
    if (count != 0 && widthCode >= 0) {
        descriptor.log2ElementSize = widthCode;
        descriptor.data = bytes;
        descriptor.count = count >> widthCode;
        descriptor.status = beatStatus;
    }
    descriptor.metaData = metaData;
    if (latency)
        descriptor.latency = *latency;
    pv::Tx_Result status;
    pv::pvbusmaster_t& downstream = owner.downstreamPort(port);
    uint64_t target = compactAddress(port, address & kAddressMask);
    if (isRead)
        downstream.read(status, sent, issued, target, descriptor);
    else
        downstream.write(status, sent, issued, target, descriptor);
    if (response)
        *response = descriptor.response;
    if (latency)
        *latency = descriptor.latency;
    return status;
}

pv::Tx_Result GCacheCore::forward(request_context_t& context, bool isRead, ACE::ace_operation_t op, bool withHazard,
                                  uint8_t* response)
{
    // Non-shareable and system requests keep their operation.
    uint32_t shareability = context.attributes.shareability();
    return sendDownstream(isRead, op, context.attributes, context.range.lo, context.data, context.bytes,
                          context.widthCode, withHazard, tagOperationOf(context),
                          shareability == 1 || shareability == 2, response, nullptr,
                          isRead ? context.beatStatus : nullptr);
}

pv::Tx_Result GCacheCore::writeBack(const request_context_t& context, PhantomLine& line, ACE::ace_operation_t op,
                                    const pv::TransactionAttributes& attributes)
{
    ++stats.write_back_of_passed_dirty_count;
    // Lookups see the line as data in flight until it has reached memory.
    ram.writeTag(line.entry, context.tag, context.attributes, false, false);
    line.link();
    // Snoop data carry no granule tags: memory keeps its own.
    const pv::Tx_Result written =
        sendDownstream(false, op, attributes, context.tag & kLineKeyMask, line.data, lineLength(), 3, true);
    // Nobody waits for the write's answer.
    if (!written.isOK())
        reportImpreciseAbort(context.lines.lo, written);
    return written;
}

uint32_t GCacheCore::allocatePhantomEntry()
{
    for (;;) {
        for (uint32_t entry = ram.realEntries(); entry < ram.totalEntries(); ++entry) {
            if (!phantomBusy[entry]) {
                phantomBusy[entry] = true;
                inUse = std::max(inUse, entry + 1);
                checker.markEntryBusy(entry, ACE::WriteBack);
                return entry;
            }
        }
        if (!checker.enabled())
            return kNoEntry;
        checker.waitForChange();
    }
}

void GCacheCore::releasePhantomEntry(uint32_t entry)
{
    // Reservations watch the real line of the same address: only the
    // phantom's own tag goes.
    const bool held = ram.isValid(entry);
    dropPageReference(entry);
    ram.clearTag(entry);
    if (held)
        traceSources.entry_becomes_invalid.fire(entry);
    phantomBusy[entry] = false;
    while (inUse > ram.realEntries() && !phantomBusy[inUse - 1] && !ram.isValid(inUse - 1))
        --inUse;
    checker.markEntryFree(entry, ACE::WriteBack);
}

uint8_t* GCacheCore::findInFlight(const ns_addr_range_t& range) const
{
    for (const in_flight_data_t* line : inFlight) {
        if (!range.empty() && line->range.lo <= range.lo && line->range.hi >= range.hi)
            return line->data + (range.lo - line->range.lo);
    }
    return nullptr;
}

pv::Tx_Result GCacheCore::readRequest(request_context_t& context, ACE::ace_operation_t snoopOp)
{
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    if (takesLine(context))
        return cachedRead(context, snoopOp);
    uint64_t seen = 0;
    if (isCacheable(context.attributes) && snoopTargets(context.upstreamPort) != 0) {
        // The whole line is asked for: a cache that gives its copy up hands
        // all of it over, dirty data included.
        PhantomLine line(*this, context.lines);
        if (!line.valid())
            return pv::Tx_Result::ABORT;
        ACE::SnoopRequest snoop;
        prepareSnoop(snoop, context, snoopOp, line.data, context.lines);
        snoopUpstream(snoop, context, true);
        const uint64_t answer = snoop.response;
        if (answer & ACE::SnoopRequest::DataTransfer) {
            uint8_t flags = static_cast<uint8_t>(answer & (ACE::SnoopRequest::DataTransfer |
                                                           ACE::SnoopRequest::PassDirty | ACE::SnoopRequest::IsShared |
                                                           ACE::SnoopRequest::WasUnique));
            // The walk ends at the first data: unless that copy was the only
            // one, a cache not asked may hold another.
            if (!(answer & ACE::SnoopRequest::WasUnique))
                flags |= ACE::SnoopRequest::IsShared;
            // A ReadShared may end SharedDirty, a ReadNotSharedDirty only
            // UniqueDirty; the other reads take clean data.
            const bool takesDirtyData = snoopOp == ACE::ReadShared ||
                                        (snoopOp == ACE::ReadNotSharedDirty && !(flags & ACE::SnoopRequest::IsShared));
            return handOverSnoopedLine(context, line, flags, takesDirtyData);
        }
        seen = answer;
    }
    return readBelow(context, seen & ACE::SnoopRequest::IsShared);
}

pv::Tx_Result GCacheCore::handOverSnoopedLine(request_context_t& context, PhantomLine& line, uint8_t flags,
                                              bool takesDirtyData)
{
    copyBytes(context.data, line.data + (context.range.lo - context.lines.lo), context.bytes);
    const bool wholeLine = context.range.lo == context.lines.lo && context.range.hi == context.lines.hi;
    if ((flags & ACE::SnoopRequest::PassDirty) && !(takesDirtyData && wholeLine)) {
        // The requester cannot own the dirty line: memory takes it. The
        // requester has its data; a failed write is nobody's answer.
        flags &= ~ACE::SnoopRequest::PassDirty;
        writeBack(context, line, ACE::WriteBack, passedDirtyAttributes(context.attributes, false, 0));
    }
    respond(context, flags);
    return pv::Tx_Result::OK;
}

pv::Tx_Result GCacheCore::readBelow(request_context_t& context, bool sharedAbove)
{
    uint8_t below = 0;
    const pv::Tx_Result status = forward(context, true, ACE::ReadNoSnoop, true, &below);
    if (status.isOK())
        respond(context, below | (sharedAbove ? uint8_t(ACE::SnoopRequest::IsShared) : 0));
    return status;
}

pv::Tx_Result GCacheCore::readUniqueRequest(request_context_t& context)
{
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    if (takesLine(context)) {
        // The requester may make the line dirty without asking again: no
        // copy may stay here, so that a hit here never hides a newer copy
        // above. A dirty one goes to memory first.
        pv::Tx_Result dropped = maintainOwnLine(context, ACE::CleanInvalid, nullptr);
        if (!dropped.isOK())
            return dropped;
    }
    if (!isCacheable(context.attributes))
        return readBelow(context, false);
    PhantomLine line(*this, context.lines);
    if (!line.valid())
        return pv::Tx_Result::ABORT;
    ACE::SnoopRequest snoop;
    prepareSnoop(snoop, context, ACE::ReadUnique, line.data, context.lines);
    snoopUpstream(snoop, context, true);
    const uint64_t answer = snoop.response;
    hitOrMissTrace(false, false).fire(true, false, context.attributes.masterId, kHitOrMissLatency);
    countReadUniqueMiss(answer);
    if (!(answer & ACE::SnoopRequest::DataTransfer))
        return readBelow(context, false);
    // Every other copy is gone: the requester holds the line alone.
    return handOverSnoopedLine(
        context, line,
        static_cast<uint8_t>(answer & (ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty)), true);
}

void GCacheCore::countReadUniqueMiss(uint64_t answer)
{
    stats_t::read_unique_outcome_count_t& outcome = stats.read_unique_outcome;
    ++(!(answer & ACE::SnoopRequest::DataTransfer) ? outcome.miss_below
       : (answer & ACE::SnoopRequest::WasUnique)   ? outcome.miss_unique_above
       : (answer & ACE::SnoopRequest::PassDirty)   ? outcome.miss_dirty_above
                                                   : outcome.miss_clean_above);
}

pv::Tx_Result GCacheCore::writeRequest(request_context_t& context)
{
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    if (takesLine(context))
        return cachedWrite(context);
    if (!isCacheable(context.attributes))
        return forward(context, false, ACE::WriteNoSnoop, true);
    PhantomLine line(*this, context.lines);
    if (!line.valid())
        return pv::Tx_Result::ABORT;
    ACE::SnoopRequest snoop;
    prepareSnoop(snoop, context, ACE::CleanInvalid, line.data, context.lines);
    snoopUpstream(snoop, context, true);
    if (!(snoop.response & ACE::SnoopRequest::PassDirty)) {
        ++stats.write_unique_forward_count;
        return forward(context, false, ACE::WriteNoSnoop, true);
    }
    // A peer passed its dirty line: the write merges into it and the whole
    // line goes to memory.
    ++stats.write_unique_merge_count;
    std::memcpy(line.data + (context.range.lo - context.lines.lo), context.data, context.bytes);
    return writeBack(context, line, ACE::WriteBack, passedDirtyAttributes(context.attributes, false, 0));
}

pv::Tx_Result GCacheCore::writeBackRequest(request_context_t& context, ACE::ace_operation_t op)
{
    uint32_t entry = allocatesLines && context.bytes ? findEntry(context.tag) : kNoEntry;
    if (entry == kNoEntry || entry >= ram.realEntries()) {
        ++(op == ACE::WriteBack ? stats.write_back_forward_count : stats.write_clean_forward_count);
        return forward(context, false, op, true);
    }
    // The line held here takes the data; it reaches memory when it leaves.
    EntryReservation reserved(*this, entry, context.op);
    context.entry = entry;
    handleWriteCleanOrWriteBackHit(context);
    return writeLine(context, true);
}

void GCacheCore::handleWriteCleanOrWriteBackHit(request_context_t& context)
{
    const uint32_t entry = context.entry;
    const uint64_t held = ram.tagOf(entry);
    if (!context.mixedAttributes && (held & (tag::Dirty | tag::Unique))) {
        // An owner above cannot write back a line that this cache holds
        // dirty or unique: the line was reached with mixed shareability.
        if (verbosity() >= 2) {
            ++stats.diagnostic_message_count;
            std::cerr << componentName << "-entry" << entry << " ";
            printNsAddrRange(std::cerr, context.range);
            std::cerr << ": A WriteClean/WriteBack was received from upstream port" << context.upstreamPort
                      << " but hit in the cache as:-\n    0x" << std::hex << held << std::dec << "\n"
                      << "This is incompatible with a WriteClean/WriteBack accessing this line.  The\n"
                      << "entry must not be Dirty or Unique.  This means that the attributes for this\n"
                      << "line must have been mixed in the past -- usually the shareability of the\n"
                      << "location was mismatched.  Data corruption at this point is almost inevitable."
                      << std::endl;
        }
        markMixedAttributeLine(context);
    }
    if (!(ram.tagOf(entry) & tag::Dirty))
        setLineState(entry, tag::Dirty, true);
}

void GCacheCore::markMixedAttributeLine(request_context_t& context)
{
    context.mixedAttributes = true;
    const uint32_t entry = context.entry;
    if (entry < ram.totalEntries() && ram.isValid(entry)) {
        ram.view(entry).record->mismatchCount |= 1;
        watchLine(entry);
    }
    const uint64_t line = ram.lineRangeOf(context.tag).empty() ? 0x8000000000000001ull : context.tag & tag::LineAddress;
    traceSources.error_mixed_attributes_line.fire(entry, line);
    ++stats.mixed_attribute_line_count;
}

uint32_t GCacheCore::lookupUpstreamRequest(request_context_t& context)
{
    // A line on its way out in a phantom entry is still the newest copy.
    const uint32_t entry = findEntry(context.tag);
    context.entry = entry;
    if (entry == kNoEntry)
        return kNoEntry;
    const uint64_t held = ram.tagOf(entry);
    reportSecurityAlias(context, entry);
    const uint32_t shareability = context.attributes.shareability();
    const bool maintenance = context.attributes.has(pv::TransactionAttributes::CacheMaintenance);
    const bool compatible = ((held ^ context.tag) & tag::LineAndAttributes) == 0 ||
                            (maintenance && shareability >= tag::shareability(held));
    if (compatible) {
        // A line that met mixed attributes is reported on every hit.
        if (!(held & tag::WriteMonitored) || !(ram.view(entry).record->mismatchCount & 1))
            return entry;
    } else if (verbosity() >= 2) {
        // A preload comes from no upstream port.
        const uint32_t port = context.upstreamPort < 0 ? kPreloadPort : static_cast<uint32_t>(context.upstreamPort);
        ++stats.diagnostic_message_count;
        std::cerr << componentName << "-entry" << entry;
        if (maintenance) {
            printShareability(std::cerr << ": Cache maintenance operation from upstream port" << port
                                        << " has a shareability ",
                              static_cast<int32_t>(shareability));
            printTag(std::cerr << " but hit an existing entry in the cache:\n        ", held)
                << "\nthat has a larger shareability than the cache-maintenance operation.\n"
                << "This implies that the data may exist in places where this cache-maintenance\n"
                << "operation may not be able to touch.  This need not be an error if you can\n"
                << "guarantee that the data only exists in the caches this CMO will touch.\n";
        } else {
            std::cerr << ": Mismatch in transaction from upstream port" << port
                      << " and an existing entry in the cache:\n    ";
            ++stats.diagnostic_message_count;
            printTagMismatch(std::cerr, held, context.tag);
            ++stats.diagnostic_message_count;
        }
        std::cerr << std::endl;
    }
    markMixedAttributeLine(context);
    return entry;
}

pv::Tx_Result GCacheCore::maintenanceRequest(request_context_t& context, ACE::ace_operation_t snoopOp)
{
    const uint32_t shareability = context.attributes.shareability();
    const bool shareable = shareability == 1 || shareability == 2;
    uint64_t answer = 0;
    // Only inner and outer shareable lines may be held above.
    pv::Tx_Result status = shareable && snoopTargets(context.upstreamPort) != 0
                               ? maintainCopies(context, snoopOp, answer)
                               : maintainOwnLine(context, snoopOp, nullptr);
    if (!status.isOK())
        return status;
    // CleanUnique and MakeUnique only make the requester's copy unique
    // among the caches above: nothing below holds one.
    if (context.op == ACE::CleanUnique || context.op == ACE::MakeUnique)
        return pv::Tx_Result::OK;
    // The operation goes on to the caches below, without data.
    uint8_t below = 0;
    status = sendDownstream(true, snoopOp, context.attributes, context.range.lo, nullptr, 0, -1, true, nullptr, true,
                            &below);
    if (status.isOK() && snoopOp == ACE::CleanShared)
        respond(context, below | (answer & ACE::SnoopRequest::IsShared));
    return status;
}

pv::Tx_Result GCacheCore::maintainCopies(request_context_t& context, ACE::ace_operation_t snoopOp, uint64_t& answer)
{
    PhantomLine line(*this, context.lines);
    if (!line.valid())
        return pv::Tx_Result::ABORT;
    ACE::SnoopRequest snoop;
    prepareSnoop(snoop, context, snoopOp, snoopOp == ACE::MakeInvalid ? nullptr : line.data, context.lines);
    snoopUpstream(snoop, context, true);
    answer = snoop.response;
    bool passedDirty = snoopOp != ACE::MakeInvalid && (answer & ACE::SnoopRequest::PassDirty);
    if (passedDirty) {
        // The memory types a maintenance operation writes dirty data with
        // are the cache's setting; a CleanUnique keeps the request's.
        const bool maintenance = context.op >= ACE::CleanShared && context.op <= ACE::MakeInvalid;
        writeBack(context, line, snoopOp == ACE::CleanShared ? ACE::WriteClean : ACE::WriteBack,
                  passedDirtyAttributes(context.attributes, maintenance, answer));
    }
    return maintainOwnLine(context, snoopOp, passedDirty ? line.data : nullptr);
}

pv::Tx_Result GCacheCore::farAtomicRequest(request_context_t& context, pv::FarAtomicRequest& request)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    IncomingGuard guard(checker, context.lines, context.op);
    deferred.run_all();
    breakReservations(context.lines);
    const bool enabled = cacheEnable[context.attributes.isNonSecure() ? 1 : 0];
    if (enabled && (isCacheable(context.attributes) || context.attributes.shareability() != 0)) {
        // The copies above and the line held here reach memory and go, so
        // that the atomic below works on the newest data.
        uint64_t answer = 0;
        pv::Tx_Result copies = maintainCopies(context, ACE::CleanInvalid, answer);
        if (!copies.isOK()) {
            request.setResponse(copies);
            return copies;
        }
    }
    return applyFarAtomicDownstream(false, request, context.attributes, context.range.lo);
}

pv::Tx_Result GCacheCore::applyFarAtomicDownstream(bool apply, pv::FarAtomicRequest& request,
                                                   const pv::TransactionAttributes& attributes, uint64_t address)
{
    pv::TransactionAttributes sent = attributes;
    sent.set(pv::TransactionAttributes::Exclusive, false);
    const bool nonSecure = attributes.isNonSecure();
    const uint64_t target = (nonSecure ? kNonSecure : 0) | (address & kAddressMask);
    ++stats.far_atomic_count;
    if (!apply) {
        uint32_t port = owner.decodeDownstream(address & kAddressMask, true, nonSecure);
        ns_addr_range_t range = lineRangeOf(ns_addr_range_t{target, target + (request.getSize() - 1)});
        OutgoingDownstreamGuard outgoing(checker, checker.addOutgoingDownstream(range, ACE::WriteUnique));
        deferred.run_all();
        return owner.downstreamPort(port).farAtomic(request, sent, compactAddress(port, address & kAddressMask));
    }
    // Performed here: a read, the operation on the data, a write.
    const uint32_t size = request.getSize();
    uint32_t sizeCode = 0;
    while ((1u << sizeCode) < size)
        ++sizeCode;
    int32_t widthCode = static_cast<int32_t>(std::min<uint32_t>(sizeCode, 3));
    if (address % (1u << widthCode) != 0)
        widthCode = 0;
    uint8_t buffer[pv::FarAtomicRequest::kMaxSize] = {};
    // Neither the read nor the write is the atomic itself: the level below
    // chooses their operations.
    pv::Tx_Result status = sendDownstream(true, ACE::Default, sent, target, buffer, size, widthCode, true, nullptr,
                                          false);
    uint8_t loaded[pv::FarAtomicRequest::kMaxSize];
    std::memcpy(loaded, buffer, sizeof loaded);
    atomic_slave_access_t::access_result_t result = atomic_slave_access_t::READ_FAIL;
    if (status.isOK()) {
        status = request.perform(buffer);
        if (status.isOK())
            status = sendDownstream(false, ACE::Default, sent, target, buffer, size, widthCode, true, nullptr,
                                    false);
        result = status.isOK() ? atomic_slave_access_t::SUCCESS : atomic_slave_access_t::WRITE_FAIL;
    }
    request.setResponse(status);
    traceFarAtomic(request, attributes, target, loaded, buffer, result);
    return status;
}

pv::Tx_Result GCacheCore::maintainOwnLine(request_context_t& context, ACE::ace_operation_t op,
                                          const uint8_t* passedLine)
{
    uint32_t entry = findEntry(context.tag);
    if (entry == kNoEntry || entry >= ram.realEntries())
        return pv::Tx_Result::OK;
    EntryReservation reserved(*this, entry, context.op);
    if (!ram.isValid(entry))
        return pv::Tx_Result::OK;
    if (passedLine) {
        // The line above was newer and is in memory now: so is this copy.
        std::memcpy(ram.view(entry).data, passedLine, ram.lineLength());
        setLineState(entry, tag::Dirty, false);
    } else if (op != ACE::MakeInvalid && (ram.tagOf(entry) & tag::Dirty)) {
        pv::Tx_Result written = cleanEntry(entry);
        if (!written.isOK())
            return written;
    }
    context.entry = entry;
    traceEntryAccess(context);
    if (op != ACE::CleanShared)
        invalidateEntry(entry);
    return pv::Tx_Result::OK;
}

pv::Tx_Result GCacheCore::debugReadRequest(request_context_t& context)
{
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    // The answer tells the debugger where the bytes came from, as a read's
    // would.
    constexpr uint8_t copy = ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared;
    uint64_t said = 0;
    if (!isWideShareability(context.attributes.shareability()) && isCacheable(context.attributes)) {
        said = debugSnoopUpstream(context, ACE::DebugRead);
        if (said & ACE::SnoopRequest::DataTransfer) {
            ++stats.upstream_snoop_data_count;
            respond(context, static_cast<uint8_t>(said & (ACE::SnoopRequest::DataTransfer |
                                                          ACE::SnoopRequest::PassDirty | ACE::SnoopRequest::IsShared |
                                                          ACE::SnoopRequest::WasUnique)));
            return pv::Tx_Result::OK;
        }
    }
    uint32_t entry = findEntry(context.tag);
    if (entry != kNoEntry) {
        respond(context, copy);
        return debugReadLine(context, entry);
    }
    if (const uint8_t* flying = findInFlight(context.range)) {
        std::memcpy(context.data, flying, context.bytes);
        respond(context, copy);
        return pv::Tx_Result::OK;
    }
    uint8_t below = 0;
    const pv::Tx_Result status = forward(context, true, ACE::ReadNoSnoop, false, &below);
    if (status.isOK())
        respond(context, below | (said & ACE::SnoopRequest::IsShared));
    return status;
}

pv::Tx_Result GCacheCore::debugWriteRequest(request_context_t& context)
{
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    if (!debugWriteCopiesHere(context) && !isWideShareability(context.attributes.shareability()))
        debugSnoopUpstream(context, ACE::DebugWrite);
    return forward(context, false, ACE::WriteNoSnoop, false);
}

bool GCacheCore::debugWriteCopiesHere(request_context_t& context)
{
    const uint32_t entry = findEntry(context.tag);
    if (entry != kNoEntry) {
        const uint64_t held = ram.tagOf(entry);
        context.entry = entry;
        writeLine(context, false);
        // A line held unique here has no copy above.
        if (held & tag::Unique)
            return true;
    }
    // Data on its way down would otherwise bring the old bytes back.
    if (uint8_t* flying = findInFlight(context.range))
        copyBytes(flying, context.data, context.bytes);
    return false;
}

bool GCacheCore::takesLine(const request_context_t& context) const
{
    return allocatesLines && ram.realEntries() != 0 && context.bytes != 0 && context.attributes.shareability() != 3 &&
           isCacheable(context.attributes);
}

pv::Tx_Result GCacheCore::cachedRead(request_context_t& context, ACE::ace_operation_t snoopOp)
{
    uint32_t entry = findEntry(context.tag);
    if (entry < ram.realEntries()) {
        countHit(context, readAccess(context));
        EntryReservation reserved(*this, entry, context.op);
        if (ram.isValid(entry) && findEntry(context.tag) == entry) {
            context.entry = entry;
            return readShared(context);
        }
    }
    countMiss(context, readAccess(context), true);
    EntryReservation reserved(*this);
    pv::Tx_Result status = obtainLine(context, reserved, snoopOp, false);
    if (!status.isOK())
        return status;
    return readShared(context);
}

pv::Tx_Result GCacheCore::readShared(request_context_t& context)
{
    // A requester above may keep a copy of a shareable line, and this one
    // stays.
    uint32_t shareability = context.attributes.shareability();
    if (shareability == 1 || shareability == 2)
        setLineState(context.entry, tag::Unique, false);
    const pv::Tx_Result status = readLine(context);
    if (status.isOK())
        respond(context, ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared);
    return status;
}

pv::Tx_Result GCacheCore::cachedWrite(request_context_t& context)
{
    uint32_t entry = findEntry(context.tag);
    if (entry < ram.realEntries() && (ram.tagOf(entry) & tag::Unique)) {
        countHit(context, CountedWrite);
        EntryReservation reserved(*this, entry, context.op);
        if (ram.isValid(entry) && findEntry(context.tag) == entry) {
            context.entry = entry;
            return writeLine(context, true);
        }
    }
    countMiss(context, CountedWrite, true);
    EntryReservation reserved(*this);
    bool wholeLine = context.range.lo == context.lines.lo && context.range.hi == context.lines.hi;
    if (wholeLine && findEntry(context.tag) >= ram.realEntries()) {
        // Every byte is new: the copies above go without giving data, and
        // the line is written here without reading it first.
        uint32_t shareability = context.attributes.shareability();
        if (shareability == 1 || shareability == 2) {
            ACE::SnoopRequest snoop;
            prepareSnoop(snoop, context, ACE::MakeInvalid, nullptr, context.lines);
            snoopUpstream(snoop, context, true);
        }
        uint32_t chosen = allocateEntry(context, reserved);
        if (chosen == kNoEntry)
            return pv::Tx_Result::ABORT;
        // The write makes the line dirty.
        installLineAt(context.entry, context, false, true);
        return writeLine(context, true);
    }
    pv::Tx_Result status = obtainLine(context, reserved, ACE::ReadUnique, true);
    if (!status.isOK())
        return status;
    return writeLine(context, true);
}

pv::Tx_Result GCacheCore::obtainLine(request_context_t& context, EntryReservation& reserved,
                                     ACE::ace_operation_t snoopOp, bool unique)
{
    uint32_t shareability = context.attributes.shareability();
    bool shareable = shareability == 1 || shareability == 2;
    uint32_t held = findEntry(context.tag);
    if (held < ram.realEntries()) {
        reserved.hold(held, context.op);
        context.entry = held;
        if (ram.isValid(held) && findEntry(context.tag) == held) {
            // Only uniqueness is missing: the copies above are given up, and
            // a dirty one is newer than the line here.
            PhantomLine line(*this, context.lines);
            if (!line.valid())
                return pv::Tx_Result::ABORT;
            if (shareable) {
                ACE::SnoopRequest snoop;
                prepareSnoop(snoop, context, ACE::CleanInvalid, line.data, context.lines);
                snoopUpstream(snoop, context, true);
                if (snoop.response & ACE::SnoopRequest::Error)
                    return pv::Tx_Result::ABORT;
                if (snoop.response & ACE::SnoopRequest::PassDirty) {
                    std::memcpy(ram.view(held).data, line.data, ram.lineLength());
                    setLineState(held, tag::Dirty, true);
                }
            }
            ram.setState(held, tag::Unique, true);
            return pv::Tx_Result::OK;
        }
        reserved.release();
    }
    uint32_t entry = allocateEntry(context, reserved);
    if (entry == kNoEntry)
        return pv::Tx_Result::ABORT;
    entry_view_t view = ram.view(entry);
    if (shareable) {
        ACE::SnoopRequest snoop;
        prepareSnoop(snoop, context, unique ? ACE::ReadUnique : snoopOp, view.data, context.lines);
        snoopUpstream(snoop, context, true);
        if (snoop.response & ACE::SnoopRequest::Error)
            return pv::Tx_Result::ABORT;
        if (snoop.response & ACE::SnoopRequest::DataTransfer) {
            bool wasUnique = (snoop.response & ACE::SnoopRequest::WasUnique) &&
                             !(snoop.response & ACE::SnoopRequest::IsShared);
            installLinefill(context, (snoop.response & ACE::SnoopRequest::PassDirty) != 0, unique || wasUnique);
            return pv::Tx_Result::OK;
        }
    }
    pv::Tx_Result status = transferLine(true, ACE::ReadNoSnoop, context.attributes, entry, context.tag);
    if (!status.isOK())
        return status;
    installLinefill(context, false, true);
    return pv::Tx_Result::OK;
}

uint32_t GCacheCore::allocateEntry(request_context_t& context, EntryReservation& reserved)
{
    uint32_t first;
    uint32_t last;
    ram.setOf(context.tag & kAddressMask, first, last);
    if (first > last)
        return kNoEntry;
    for (;;) {
        uint32_t entry = chooseVictim(first, last);
        if (entry == kNoEntry)
            return kNoEntry;
        if (checker.isEntryBusy(entry, context.op)) {
            // Every allowed way is serving a request: wait for one to end and
            // choose again, as the set may have changed meanwhile.
            checker.waitUntilEntryFree(entry, context.op);
            continue;
        }
        reserved.hold(entry, context.op);
        if (ram.isValid(entry)) {
            pv::Tx_Result written = evict(entry);
            if (!written.isOK())
                reportEvictionError(entry, written);
        }
        context.entry = entry;
        return entry;
    }
}

uint32_t GCacheCore::chooseVictim(uint32_t first, uint32_t last)
{
    return replacement.pickVictim(
        first, last - first + 1, 0xFFFFFFFFu, [this](uint32_t entry) { return ram.isValid(entry); },
        [this](uint32_t entry) { return checker.isEntryBusy(entry, ACE::ReadNoSnoop); });
}

pv::Tx_Result GCacheCore::evict(uint32_t entry)
{
    pv::Tx_Result status = pv::Tx_Result::OK;
    // A dirty line of any shareability goes to memory: the new line
    // overwrites the only copy of its data.
    traceEviction(entry);
    if (ram.tagOf(entry) & tag::Dirty)
        status = cleanEntry(entry);
    invalidateEntry(entry);
    return status;
}

pv::Tx_Result GCacheCore::cleanEntry(uint32_t entry)
{
    entry_view_t view = ram.view(entry);
    pv::Tx_Result status = transferLine(false, ACE::WriteBack, view.record->attributes, entry, *view.tag);
    if (status.isOK())
        setLineState(entry, tag::Dirty, false);
    return status;
}

void GCacheCore::reportEvictionError(uint32_t entry, pv::Tx_Result status)
{
    if (verbosity() >= 1) {
        std::cerr << componentName << "-entry" << entry << " ";
        printNsAddrRange(std::cerr, ram.lineRangeOf(ram.tagOf(entry)));
        std::cerr << ": the write-back of the evicted line answered " << status.getStatus()
                  << "; its data are lost.\n";
    }
}

void GCacheCore::invalidateEntry(uint32_t entry)
{
    if (!ram.isValid(entry))
        return;
    releaseLine(entry);
    const uint64_t word = ram.tagOf(entry);
    if (monitor.clearLine(word & tag::LineAddress) != 0 && (word & tag::WriteMonitored))
        ++stats.exclusive_reservation_lost_count;
    ram.clearTag(entry);
    traceSources.entry_becomes_invalid.fire(entry);
}

void GCacheCore::pokeEntry(uint32_t entry, uint64_t tag, const uint8_t* data)
{
    revokeLineObservers(entry);
    // A page's attributes are those of lines it still holds: the line a
    // poke takes away gives its page reference up.
    if ((ram.tagOf(entry) & (tag::Valid | tag::LineAddress)) != (tag & (tag::Valid | tag::LineAddress)))
        dropPageReference(entry);
    entry_view_t line = ram.view(entry);
    *line.tag = tag;
    if (data && line.data)
        std::memcpy(line.data, data, ram.lineLength());
    inUse = std::max(inUse, entry + 1);
}

bool GCacheCore::exclusiveReservation(uint32_t n, uint32_t& master, uint64_t& address) const
{
    if (n >= kExclusiveSlots || exclusiveSlots[n].master < 0) {
        master = 0;
        address = 0;
        return false;
    }
    master = static_cast<uint32_t>(exclusiveSlots[n].master);
    address = exclusiveSlots[n].range.lo;
    return true;
}

void GCacheCore::exclusiveLoad(const request_context_t& context)
{
    // Stores that pass the engine would not end the reservation.
    uint32_t held = findEntry(context.tag);
    if (held < ram.realEntries() && ram.view(held).record->writeGranted)
        revokeLineObservers(held);
    int32_t master = static_cast<int32_t>(context.attributes.masterId);
    exclusive_slot_t* chosen = nullptr;
    for (exclusive_slot_t& slot : exclusiveSlots) {
        if (slot.master == master) {
            chosen = &slot;
            break;
        }
    }
    for (exclusive_slot_t& slot : exclusiveSlots) {
        if (!chosen && slot.master < 0)
            chosen = &slot;
    }
    if (!chosen) {
        chosen = &exclusiveSlots[nextExclusiveSlot];
        nextExclusiveSlot = (nextExclusiveSlot + 1) % kExclusiveSlots;
        ++stats.exclusive_reservation_lost_count;
    }
    chosen->master = master;
    chosen->range = context.range;
}

pv::Tx_Result GCacheCore::exclusiveStore(request_context_t& context)
{
    int32_t master = static_cast<int32_t>(context.attributes.masterId);
    bool holds = false;
    for (const exclusive_slot_t& slot : exclusiveSlots) {
        if (slot.master == master && slot.range.lo == context.range.lo && slot.range.hi == context.range.hi)
            holds = true;
    }
    if (!holds) {
        // An exclusive store elsewhere ends the master's reservation too.
        for (exclusive_slot_t& slot : exclusiveSlots) {
            if (slot.master == master)
                slot = exclusive_slot_t();
        }
        ++stats.exclusive_store_fail_count;
        return pv::Tx_Result::EXCLUSIVEABORT;
    }
    ++stats.exclusive_store_pass_count;
    // A store that succeeds ends every reservation of its lines.
    for (exclusive_slot_t& slot : exclusiveSlots) {
        if (slot.master >= 0 && slot.range.overlaps(context.lines))
            slot = exclusive_slot_t();
    }
    return pv::Tx_Result::OK;
}

void GCacheCore::releaseLine(uint32_t entry)
{
    revokeLineObservers(entry);
    dropPageReference(entry);
    // A reservation does not outlive the line it watches.
    breakReservations(ram.lineRangeOf(ram.tagOf(entry)));
}

void GCacheCore::breakReservations(const ns_addr_range_t& lines)
{
    // A store ends the reservations of its lines, its own master's included.
    for (exclusive_slot_t& slot : exclusiveSlots) {
        if (slot.master >= 0 && slot.range.overlaps(lines)) {
            slot = exclusive_slot_t();
            ++stats.exclusive_reservation_lost_count;
        }
    }
}

void GCacheCore::snoopFromDownstream(uint32_t port, ACE::SnoopRequest& snoop)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    request_context_t context = snoopContext(snoop);
    context.downstreamOrigin = static_cast<int32_t>(port);
    snoop.response = 0;
    try {
        UpstreamGuard guard(checker, checker.acquireUpstream(context.lines, snoop.op));
        deferred.run_all();
        if (!dispatchSnoop(context).isOK())
            snoop.response |= ACE::SnoopRequest::Error;
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        snoop.response = ACE::SnoopRequest::Error;
    }
}

request_context_t GCacheCore::snoopContext(ACE::SnoopRequest& snoop) const
{
    request_context_t context;
    context.kind = request_context_t::KindSnoop;
    context.op = snoop.op;
    context.attributes.flags = (snoop.domain() << kShareabilityShift) |
                               ((snoop.start & kNonSecure) ? uint32_t(pv::TransactionAttributes::NonSecure) : 0u);
    context.range = ns_addr_range_t{snoop.start, snoop.end};
    context.lines = lineRangeOf(context.range);
    context.data = snoop.data;
    context.bytes = static_cast<uint32_t>(rangeBytes(context.range));
    context.tag = makeTag(context);
    context.snoop = &snoop;
    return context;
}

void GCacheCore::countSnoopOperation(ACE::ace_operation_t op)
{
    switch (op) {
    case ACE::ReadOnce:
        ++stats.snoop_read_once_count;
        break;
    case ACE::ReadClean:
        ++stats.snoop_read_clean_count;
        break;
    case ACE::ReadShared:
        ++stats.snoop_read_shared_count;
        break;
    case ACE::ReadNotSharedDirty:
        ++stats.snoop_read_not_shared_dirty_count;
        break;
    case ACE::ReadUnique:
        ++stats.snoop_read_unique_count;
        break;
    case ACE::MakeInvalid:
        ++stats.snoop_make_invalid_count;
        break;
    default:
        break;
    }
}

pv::Tx_Result GCacheCore::dispatchSnoop(request_context_t& context)
{
    countSnoopOperation(context.op);
    switch (context.op) {
    case ACE::ReadOnce:
    case ACE::ReadClean:
    case ACE::ReadShared:
    case ACE::ReadNotSharedDirty:
        return snoopRead(context, context.op != ACE::ReadOnce);
    case ACE::ReadUnique:
    case ACE::CleanShared:
    case ACE::CleanInvalid:
        return snoopCleanOrReadUnique(context);
    case ACE::MakeInvalid:
        return snoopMakeInvalid(context);
    case ACE::NoOperation:
        return pv::Tx_Result::OK;
    case ACE::DebugRead:
        return snoopDebugRead(context);
    case ACE::DebugWrite:
        return snoopDebugWrite(context);
    default:
        return pv::Tx_Result::ABORT;
    }
}

bool GCacheCore::snoopSeesLine(const request_context_t& context, uint64_t word)
{
    // A snoop of another domain than the line's does not see it, unless it
    // reaches every domain or cleans.
    uint32_t snooped = context.attributes.shareability();
    if (snooped == 3)
        return true;
    uint32_t line = tag::shareability(word);
    bool maintenance = context.op >= ACE::CleanShared && context.op <= ACE::MakeInvalid;
    return maintenance ? line <= snooped : line == snooped;
}

uint32_t GCacheCore::lookupForSnoop(const request_context_t& context) const
{
    uint32_t entry = findEntry(context.tag);
    if (entry >= ram.realEntries())
        return entry;
    bool maintenance = context.op >= ACE::CleanShared && context.op <= ACE::MakeInvalid;
    if (!maintenance && !snoopSeesLine(context, ram.tagOf(entry)))
        return kNoEntry;
    return entry;
}

uint32_t GCacheCore::lookupSnoopRequest(request_context_t& context)
{
    uint32_t entry = findEntry(context.tag);
    context.entry = entry;
    if (entry >= ram.realEntries())
        return entry;
    const uint64_t held = ram.tagOf(entry);
    reportSecurityAlias(context, entry);
    if (snoopSeesLine(context, held))
        return entry;
    markMixedAttributeLine(context);
    const bool maintenance = context.op >= ACE::CleanShared && context.op <= ACE::MakeInvalid;
    if (verbosity() >= 2) {
        ++stats.diagnostic_message_count;
        std::cerr << componentName << "-entry" << entry << ": Received a snoop request for ";
        printNsAddrRange(std::cerr, context.range);
        std::cerr << "\nand we hit an existing entry in the cache but it was incompatible with\n"
                  << "being the response to a snoop request:\n    ";
        ++stats.diagnostic_message_count;
        explainSnoopShareabilityMismatch(std::cerr, held, maintenance,
                                         static_cast<int32_t>(context.attributes.shareability()));
    }
    if (maintenance)
        return entry;
    if (verbosity() >= 2) {
        ++stats.diagnostic_message_count;
        std::cerr << "\nWe are suppressing the hit in the cache, but a specific implementation\n"
                  << "may or may not do the same thing." << std::endl;
    }
    context.entry = kNoEntry;
    return kNoEntry;
}

void GCacheCore::reportSecurityAlias(const request_context_t& context, uint32_t entry)
{
    const uint64_t held = ram.tagOf(entry);
    uint32_t alias = findEntry(context.tag ^ kNonSecure);
    if (alias < ram.realEntries() && ((held | ram.tagOf(alias)) & tag::Dirty)) {
        traceSources.ns_s_dirty_hit.fire(context.tag & tag::LineAddress & kAddressMask, entry, held, alias,
                                         ram.tagOf(alias));
        ++stats.ns_s_dirty_hit_count;
    }
}

pv::Tx_Result GCacheCore::snoopRead(request_context_t& context, bool makeShared)
{
    ACE::SnoopRequest& answer = *context.snoop;
    uint64_t upFlags = 0;
    uint32_t entry = lookupSnoopRequest(context);
    if (entry != kNoEntry && entry < ram.realEntries()) {
        // A copy above may be newer than the line held here.
        ACE::SnoopRequest up;
        prepareSnoop(up, context, context.op, context.data, context.range);
        snoopUpstream(up, context, true);
        upFlags = up.response;
        EntryReservation reserved(*this, entry, context.op);
        if (up.response & ACE::SnoopRequest::DataTransfer) {
            ++stats.snoop_miss_count;
            answer.response = up.response & kPassedUpFlags;
            return pv::Tx_Result::OK;
        }
        if (!ram.isValid(entry) || lookupForSnoop(context) != entry)
            entry = kNoEntry;
    }
    if (entry != kNoEntry) {
        ++stats.snoop_hit_count;
        context.entry = entry;
        bool wasUnique = (ram.tagOf(entry) & tag::Unique) != 0;
        if (makeShared)
            setLineState(entry, tag::Unique, false);
        if (context.data) {
            std::memcpy(context.data, lineData(entry) + (context.range.lo - (ram.tagOf(entry) & kLineKeyMask)),
                        context.bytes);
            traceEntryAccess(context);
        }
        answer.response = ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared |
                          (wasUnique ? uint64_t(ACE::SnoopRequest::WasUnique) : 0) |
                          (upFlags & ACE::SnoopRequest::Error);
        return pv::Tx_Result::OK;
    }
    ++stats.snoop_miss_count;
    ACE::SnoopRequest up;
    prepareSnoop(up, context, context.op, context.data, context.range);
    snoopUpstream(up, context, true);
    answer.response = up.response & kPassedUpFlags;
    return pv::Tx_Result::OK;
}

pv::Tx_Result GCacheCore::snoopCleanOrReadUnique(request_context_t& context)
{
    if (context.op != ACE::CleanShared)
        breakReservations(context.lines);
    // The line held here gives its dirty data first, seen in flight while
    // the caches above are asked; a newer copy above replaces it.
    policySnoopUniqueOrClean(context, context.op == ACE::ReadUnique    ? stats.snoop_read_unique_outcome
                                      : context.op == ACE::CleanShared ? stats.snoop_clean_shared_outcome
                                                                       : stats.snoop_clean_invalid_outcome);
    return pv::Tx_Result::OK;
}

pv::Tx_Result GCacheCore::snoopMakeInvalid(request_context_t& context)
{
    ACE::SnoopRequest& answer = *context.snoop;
    breakReservations(context.lines);
    uint32_t entry = findEntry(context.tag);
    if (entry < ram.realEntries())
        invalidateEntry(entry);
    else if (entry != kNoEntry)
        ram.clearTag(entry);
    ACE::SnoopRequest up;
    prepareSnoop(up, context, ACE::MakeInvalid, nullptr, context.lines);
    snoopUpstream(up, context, true);
    answer.response = up.response & (ACE::SnoopRequest::WasUnique | ACE::SnoopRequest::Error);
    return pv::Tx_Result::OK;
}

pv::Tx_Result GCacheCore::snoopDebugRead(request_context_t& context)
{
    ACE::SnoopRequest& answer = *context.snoop;
    uint32_t entry = findEntry(context.tag);
    if (entry != kNoEntry && context.data) {
        uint64_t word = ram.tagOf(entry);
        context.entry = entry;
        std::memcpy(context.data, lineData(entry) + (context.range.lo - (word & kLineKeyMask)), context.bytes);
        traceEntryAccess(context);
        answer.response = ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared |
                          ((word & tag::Unique) ? uint64_t(ACE::SnoopRequest::WasUnique) : 0);
        return pv::Tx_Result::OK;
    }
    // A request from below reaches every domain above.
    const uint64_t said =
        isWideShareability(context.attributes.shareability()) ? 0 : debugSnoopUpstream(context, ACE::DebugRead, true);
    if (said & ACE::SnoopRequest::DataTransfer) {
        ++stats.upstream_snoop_data_count;
        answer.response = said & kPassedUpFlags;
        return pv::Tx_Result::OK;
    }
    if (const uint8_t* flying = context.data ? findInFlight(context.range) : nullptr) {
        std::memcpy(context.data, flying, context.bytes);
        answer.response = ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared;
        return pv::Tx_Result::OK;
    }
    answer.response = said & (ACE::SnoopRequest::IsShared | ACE::SnoopRequest::Error);
    return pv::Tx_Result::OK;
}

pv::Tx_Result GCacheCore::snoopDebugWrite(request_context_t& context)
{
    ACE::SnoopRequest& answer = *context.snoop;
    if (!context.data)
        return pv::Tx_Result::OK;
    if (debugWriteCopiesHere(context)) {
        answer.response = ACE::SnoopRequest::IsShared | ACE::SnoopRequest::WasUnique;
        return pv::Tx_Result::OK;
    }
    // The requester below writes memory itself.
    if (isWideShareability(context.attributes.shareability()))
        return pv::Tx_Result::OK;
    const uint64_t said = debugSnoopUpstream(context, ACE::DebugWrite, true);
    answer.response = ACE::SnoopRequest::IsShared | (said & ACE::SnoopRequest::WasUnique);
    return pv::Tx_Result::OK;
}

// The memory-type policy's paths.

namespace {

constexpr uint32_t kSharedMarker = 1u << 23;
// What dirty data passed to a clean keeps of the request's attributes: not
// the exclusive, debug, maintenance and locked bits, nor bits 24 up.
constexpr uint32_t kPassedDirtyFlags = 0x00E1FFFF;
// What a CleanUnique's requester claimed that contradicts the line held here.
const char* const kClaimedDirty = " claimed that this line was Dirty.\n"
                                  "However, the upstream system claimed that it also had a Dirty copy.\n"
                                  "This means that the system's coherent state has been corrupted in some\n"
                                  "way.  Typically this is by mixed attributes, or by poorly entering and\n"
                                  "leaving the coherency domain.  Data corruption may occur.";
const char* const kClaimedUnique =
    " claimed that this line was Unique to it.\n"
    "However, we still had a copy and this means that the system's coherent state\n"
    "has been corrupted in some way.  Typically this is by mixed attributes, or\n"
    "by poorly entering and leaving the coherency domain.  Data corruption may occur.";

// The answer to a requester that takes the data over, with its dirtiness.
uint8_t handedOver(bool dirty)
{
    return static_cast<uint8_t>(ACE::SnoopRequest::DataTransfer | (dirty ? uint64_t(ACE::SnoopRequest::PassDirty) : 0));
}

// The answer of a read served from a copy that stays where it is.
constexpr uint8_t kCopyAnswer = ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared;

// The answer of a read served from a line held here, whose tag word was
// word: a copy stays here, and it was the only one when unique.
uint8_t heldLineAnswer(uint64_t word)
{
    return static_cast<uint8_t>(kCopyAnswer | ((word & tag::Unique) ? uint64_t(ACE::SnoopRequest::WasUnique) : 0));
}

// The answer of a read that a cache above served: the merged answer of the
// caches above, with the data.
uint8_t servedAboveAnswer(uint64_t said)
{
    return static_cast<uint8_t>(ACE::SnoopRequest::DataTransfer |
                                (said & (ACE::SnoopRequest::PassDirty | ACE::SnoopRequest::IsShared |
                                         ACE::SnoopRequest::WasUnique)));
}

uint32_t log2Of(uint32_t bytes)
{
    uint32_t code = 0;
    while ((1u << code) < bytes)
        ++code;
    return code;
}

} // namespace

uint32_t GCacheCore::policyMemoryType(const pv::TransactionAttributes& attributes) const
{
    return selectsInnerMemoryType ? attributes.innerType() : attributes.outerType();
}

uint64_t GCacheCore::lineKey(uint64_t address, bool nonSecure) const
{
    return (nonSecure ? kNonSecure : 0) | (address & kAddressMask & ~uint64_t(ram.lineMask()));
}

pv::Tx_Result GCacheCore::policyDownstream(bool isRead, ACE::ace_operation_t op, pv::TransactionAttributes attributes,
                                           uint64_t address, uint8_t* bytes, uint32_t count, uint8_t* response,
                                           uint64_t* latency, pv::MetaData::MetaDataOpInterface* metaData)
{
    if (shareabilityDomain.isWithinDomain(0, op, attributes.flags)) {
        op = shareabilityDomain.translate(op, attributes.flags);
        if (op == ACE::NoOperation)
            return pv::Tx_Result::OK;
    }
    return policyDownstreamUnchanged(isRead, op, attributes, address, bytes, count, response, latency, metaData);
}

pv::Tx_Result GCacheCore::policyDownstreamUnchanged(bool isRead, ACE::ace_operation_t op,
                                                    pv::TransactionAttributes attributes, uint64_t address,
                                                    uint8_t* bytes, uint32_t count, uint8_t* response,
                                                    uint64_t* latency, pv::MetaData::MetaDataOpInterface* metaData)
{
    attributes.flags &= ~kSharedMarker;
    // A piece of a beat cut at a line end may have any length: one that is
    // no power of two goes as byte beats.
    const bool powerOfTwo = (count & (count - 1)) == 0;
    const int32_t widthCode = count % 8 == 0 && address % 8 == 0 ? 3
                              : powerOfTwo                       ? static_cast<int32_t>(log2Of(count))
                                                                 : 0;
    const uint64_t target = (attributes.isNonSecure() ? kNonSecure : 0) | (address & kAddressMask);
    return sendDownstream(isRead, op, attributes, target, bytes, count, widthCode, true, metaData, false, response,
                          latency);
}

pv::Tx_Result GCacheCore::writeLineBelow(ACE::ace_operation_t op, const pv::TransactionAttributes& attributes,
                                         uint64_t line, uint8_t* data, uint64_t* latency,
                                         pv::MetaData::MetaDataOpInterface* tags)
{
    const pv::Tx_Result status =
        policyDownstream(false, op, attributes, line, data, ram.lineLength(), nullptr, latency, tags);
    if (!status.isOK())
        reportImpreciseAbort(line, status);
    return status;
}

pv::Tx_Result GCacheCore::policyWriteBack(uint32_t entry, bool keep, uint64_t* latency)
{
    const uint64_t word = ram.tagOf(entry);
    pv::TransactionAttributes attributes = ram.view(entry).record->attributes;
    attributes.flags |= pv::TransactionAttributes::Privileged;
    attributes.flags &= ~(pv::TransactionAttributes::Instruction | pv::TransactionAttributes::Exclusive);
    const ACE::ace_operation_t op =
        attributes.shareability() == 0 ? ACE::WriteNoSnoop : keep ? ACE::WriteClean : ACE::WriteBack;
    LineTagTransfer tags(ram.view(entry).granuleTags, true);
    const pv::Tx_Result status =
        writeLineBelow(op, attributes, word & tag::LineAddress, lineData(entry), latency, &tags);
    // Only data that reached memory may be forgotten: a refused line stays
    // dirty for the next clean to write.
    if (!status.isOK())
        return status;
    setLineState(entry, tag::Dirty, false);
    if (keep)
        ++stats.clean_count;
    return status;
}

void GCacheCore::policyDropEntry(uint32_t entry)
{
    if (!ram.isValid(entry))
        return;
    if (ram.tagOf(entry) & tag::Dirty)
        ++stats.dirty_lines_dropped_count;
    invalidateEntry(entry);
}

uint64_t GCacheCore::policySnoopUpstream(ACE::ace_operation_t op, const request_context_t& context,
                                         const pv::TransactionAttributes& attributes, uint64_t key, uint8_t* line)
{
    ACE::SnoopRequest snoop;
    snoop.op = op;
    snoop.data = line;
    snoop.start = key;
    snoop.end = key | (ram.lineLength() - 1);
    snoop.attributes = attributes.shareability();
    snoop.causingOp = context.op;
    snoopUpstream(snoop, context, true);
    return snoop.response;
}

uint32_t GCacheCore::policyAllocateEntry(uint64_t key, ACE::ace_operation_t reservedFor, EntryReservation& reserved,
                                         bool* busy, uint64_t* latency)
{
    uint32_t first;
    uint32_t last;
    ram.setOf(key & kAddressMask, first, last);
    uint32_t victim = kNoEntry;
    for (;;) {
        victim = first > last ? kNoEntry : chooseVictim(first, last);
        if (victim == kNoEntry)
            return kNoEntry;
        if (busy) {
            // Whichever request holds the victim, this caller cannot wait
            // for it; the victim is not chosen again.
            *busy = checker.isEntryBusy(victim, ACE::NoOperation);
            if (*busy)
                return kNoEntry;
        }
        if (!checker.isEntryBusy(victim, reservedFor))
            break;
        // The set may have changed while the victim's request ran.
        checker.waitWhileEntryBusy(victim, reservedFor);
    }
    reserved.hold(victim, reservedFor);
    const uint64_t evicted = ram.tagOf(victim);
    const uint64_t otherWorld = (key ^ kNonSecure) | tag::Valid;
    if ((evicted & tag::Dirty) && (evicted & tag::Match) == otherWorld) {
        // The dirty copy of the other security state gives way to this one.
        traceSources.ns_s_dirty_hit.fire(evicted & tag::LineAddress & kAddressMask, victim, evicted, victim,
                                         evicted ^ kNonSecure);
        ++stats.ns_s_dirty_eviction_count;
    }
    traceEviction(victim);
    if ((evicted & (tag::Valid | tag::Dirty)) == (tag::Valid | tag::Dirty))
        policyWriteBack(victim, false, latency);
    policyDropEntry(victim);
    return victim;
}

uint32_t GCacheCore::policyAllocate(const request_context_t& request, const pv::TransactionAttributes& attributes,
                                    uint64_t address, bool unique, pv::Tx_Result& status, bool& victimBusy)
{
    const ACE::ace_operation_t reservedFor = unique ? ACE::ReadUnique : ACE::ReadShared;
    EntryReservation reserved(*this);
    // A method process or another host thread takes the form that never
    // waits for the victim.
    victimBusy = false;
    bool* busy = checker.enabled() && !checker.pair.canWait() ? &victimBusy : nullptr;
    const uint64_t key = lineKey(address, attributes.isNonSecure());
    const uint32_t victim = policyAllocateEntry(key, reservedFor, reserved, busy, latencyOf(request));
    if (victim == kNoEntry) {
        // A set without an entry to take fails the fill; a caller that
        // cannot wait for the victim goes on without a line.
        if (!victimBusy)
            ++stats.linefill_failed_count;
        status = pv::Tx_Result::ABORT;
        return kNoEntry;
    }

    request_context_t context;
    pv::TransactionAttributes fill = attributes;
    fill.flags &= ~pv::TransactionAttributes::Exclusive;
    // Non-shareable and system lines are filled without snooping.
    const bool snooping = !isWideShareability(fill.shareability());
    const ACE::ace_operation_t op = !snooping ? ACE::ReadNoSnoop : unique ? ACE::ReadUnique : ACE::ReadShared;
    fillContext(context, kPreloadPort, fill, op, address, nullptr, 0, request_context_t::KindRead);
    context.upstreamPort = request.upstreamPort;
    context.access = request.access;
    context.entry = victim;
    uint64_t answer = 0;
    // Data passed from above brings no tags; memory's come with its data.
    const entry_view_t victimView = ram.view(victim);
    ram.clearGranuleTags(victimView);
    if (snooping)
        answer = policySnoopUpstream(op, context, fill, key, lineData(victim));
    bool dirty = false;
    bool installedUnique = unique;
    const bool snooped = (answer & ACE::SnoopRequest::DataTransfer) != 0;
    if (snooped) {
        status = pv::Tx_Result::OK;
        dirty = (answer & ACE::SnoopRequest::PassDirty) != 0;
        // A unique copy above that kept no share gave the line up.
        installedUnique = unique || (answer & (ACE::SnoopRequest::WasUnique | ACE::SnoopRequest::IsShared)) ==
                                        ACE::SnoopRequest::WasUnique;
    } else {
        // The level below says how the line may be held here (memory says
        // nothing: no other copy); a copy above that kept its data without
        // passing it still shares the line.
        uint8_t below = 0;
        LineTagTransfer fillTags(victimView.granuleTags, false);
        status = policyDownstream(true, op, fill, key, lineData(victim), ram.lineLength(), &below, latencyOf(request),
                                  &fillTags);
        dirty = (below & ACE::SnoopRequest::PassDirty) != 0;
        installedUnique = unique || !((below | answer) & ACE::SnoopRequest::IsShared);
    }
    if (!status.isOK()) {
        ++stats.linefill_failed_count;
        return kNoEntry;
    }
    installLinefill(context, dirty, installedUnique);
    if (!unique || !snooped || (answer & ACE::SnoopRequest::WasUnique))
        return victim;
    // A copy may still be held beyond the caches above.
    status = cleanUniqueBelow(fill, key, latencyOf(request));
    if (ram.isValid(victim))
        return victim;
    // A snoop from below took the line while the CleanUnique was out.
    reserved.release();
    return policyAllocate(request, attributes, address, unique, status, victimBusy);
}

request_context_t GCacheCore::policyContext(int32_t origin, const pv::TransactionAttributes& attributes,
                                            ACE::ace_operation_t op, uint64_t address, uint8_t* bytes, uint32_t count,
                                            request_context_t::kind_t kind) const
{
    request_context_t context;
    fillContext(context, origin < 0 ? kPreloadPort : static_cast<uint32_t>(origin), attributes, op, address, bytes, 0,
                kind);
    context.upstreamPort = origin;
    context.bytes = count;
    const uint64_t ns = attributes.isNonSecure() ? kNonSecure : 0;
    const uint64_t first = address & kAddressMask;
    const uint64_t last = first + (count ? count - 1 : 0);
    context.range = last > kAddressMask ? ns_addr_range_t::emptyRange() : ns_addr_range_t{ns | first, ns | last};
    context.lines = lineRangeOf(context.range);
    return context;
}

template <class Body>
pv::Tx_Result GCacheCore::admitPolicyRequest(request_context_t& context, Body body)
{
    try {
        IncomingGuard guard(checker, context.lines, context.op);
        deferred.run_all();
        return body();
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        return pv::Tx_Result::ABORT;
    }
}

pv::Tx_Result GCacheCore::policyRead(int32_t origin, const pv::TransactionAttributes& attributes, uint64_t address,
                                     uint8_t* bytes, uint32_t count, ACE::ace_operation_t op,
                                     pv::AccessBase* access, bool cached, pv::DirectAccessOffer* offer)
{
    return policyAccess(true, origin, attributes, op, address, bytes, count, access, cached, offer);
}

pv::Tx_Result GCacheCore::policyAccess(bool isRead, int32_t origin, const pv::TransactionAttributes& attributes,
                                       ACE::ace_operation_t op, uint64_t address, uint8_t* data, uint32_t count,
                                       pv::AccessBase* access, bool cached, pv::DirectAccessOffer* offer)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    request_context_t context = policyContext(origin, attributes, op, address, data, count,
                                              isRead ? request_context_t::KindRead : request_context_t::KindWrite);
    context.access = access;
    context.offer = offer;
    // A read or write with a size but no buffer carries no data;
    // maintenance moves none and keeps its size.
    if (!data && !ACE::isCacheMaintenance(op))
        context.bytes = 0;
    // The maintenance and debug marks are the operation's, whatever the
    // requester set.
    const bool maintenance = op >= ACE::CleanShared && op <= ACE::MakeInvalid;
    context.attributes.set(pv::TransactionAttributes::CacheMaintenance, maintenance);
    context.attributes.set(pv::TransactionAttributes::Debug, op == ACE::DebugRead || op == ACE::DebugWrite);
    return policyRequest(context, isRead, cached);
}

pv::Tx_Result GCacheCore::policyRequest(request_context_t& context, bool isRead, bool cached)
{
    const uint32_t type = policyMemoryType(context.attributes);
    const bool looked = allocatesLines && MemoryTypePolicy::has(memoryTypePolicy.lookupMask, type);
    for (;;) {
        const ACE::ace_operation_t op = context.op;
        if (op >= ACE::OperationCount)
            return pv::Tx_Result::ABORT;
        const uint32_t shareability = context.attributes.shareability();
        if (op == ACE::Default) {
            context.op = isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop;
            continue;
        }
        if (!isWideShareability(shareability) && (op == ACE::ReadNoSnoop || op == ACE::WriteNoSnoop)) {
            context.op = op == ACE::ReadNoSnoop ? ACE::ReadOnce : ACE::PseudoWriteOnce;
            continue;
        }
        if (op != ACE::PseudoWriteOnce && op != ACE::DebugRead && op != ACE::DebugWrite)
            ++stats.operation_count[op];
        switch (op) {
        case ACE::ReadOnce:
        case ACE::ReadClean:
        case ACE::ReadShared:
        case ACE::ReadNotSharedDirty:
            return admitPolicyRequest(
                context, [&] { return policySharedRead(context, type, looked, op != ACE::ReadOnce); });
        case ACE::ReadUnique:
            return admitPolicyRequest(context, [&] { return policyReadUnique(context, looked); });
        case ACE::PseudoWriteOnce:
        case ACE::WriteUnique:
        case ACE::WriteLineUnique:
            // Device memory is held by no cache above; any other write that
            // no line here serves takes the copies above away.
            if (type < 2)
                return passThrough(false, context.op, context.attributes, context.range.lo & kAddressMask,
                                   context.data, context.bytes, context.access, true);
            return admitPolicyRequest(context, [&] { return policyWriteRequest(context, type, looked); });
        case ACE::Evict:
        case ACE::MemoryBarrier:
        case ACE::SynchronisationBarrier:
        case ACE::NoOperation:
            return pv::Tx_Result::OK;
        case ACE::DebugRead:
        case ACE::DebugWrite: {
            pv::TransactionAttributes debug = context.attributes;
            debug.set(pv::TransactionAttributes::Exclusive, false);
            const uint64_t address = context.range.lo & kAddressMask;
            return isRead ? policyDebugRead(context.upstreamPort, debug, address, context.data, context.bytes,
                                            context.access)
                          : policyDebugWrite(context.upstreamPort, debug, address, context.data, context.bytes,
                                             context.access);
        }
        case ACE::CleanShared:
        case ACE::CleanInvalid:
        case ACE::MakeInvalid:
        case ACE::CleanUnique:
        case ACE::MakeUnique:
            return admitPolicyRequest(context, [&] { return policyMaintenanceRequest(context, isRead, cached); });
        case ACE::WriteBack:
        case ACE::WriteClean:
            return admitPolicyRequest(context, [&] { return policyWriteBackRequest(context, type); });
        default:
            // ReadNoSnoop and WriteNoSnoop, which a cache without lines
            // passes on as they are.
            if (!looked)
                return passThrough(isRead, op, context.attributes, context.range.lo & kAddressMask, context.data,
                                   context.bytes, context.access);
            return admitPolicyRequest(context, [&] {
                return isRead ? policyReadRequest(context, type) : policyWriteRequest(context, type, true);
            });
        }
    }
}

uint32_t GCacheCore::readLineEntry(request_context_t& context, uint32_t type, counted_access_t counted,
                                   pv::Tx_Result& refusal)
{
    const pv::TransactionAttributes& attributes = context.attributes;
    uint32_t entry = lookupUpstreamRequest(context);
    if (entry != kNoEntry) {
        countHit(context, counted);
        return entry;
    }
    const uint16_t allocateMask = attributes.isExclusive() ? memoryTypePolicy.exclusiveReadAllocateMask
                                                           : memoryTypePolicy.readAllocateMask;
    const bool allocating = MemoryTypePolicy::has(allocateMask, type);
    countMiss(context, counted, allocating);
    if (!allocating)
        return kNoEntry;
    pv::Tx_Result status;
    bool victimBusy = false;
    entry = policyAllocate(context, attributes, context.range.lo & kAddressMask, false, status, victimBusy);
    // A caller that cannot wait for the victim reads as if its type did not
    // allocate.
    if (entry == kNoEntry && !victimBusy)
        refusal = status;
    context.entry = entry;
    return entry;
}

pv::Tx_Result GCacheCore::policyReadRequest(request_context_t& context, uint32_t type)
{
    const pv::TransactionAttributes& attributes = context.attributes;
    pv::Tx_Result refusal = pv::Tx_Result::OK;
    const uint32_t entry = readLineEntry(context, type, CountedRead, refusal);
    if (!refusal.isOK())
        return refusal;
    if (entry != kNoEntry) {
        if (attributes.isExclusive()) {
            // A load that moves nothing reserves nothing.
            if (context.bytes == 0)
                return pv::Tx_Result::WONTPREFETCH;
            reserveLine(attributes.masterId, context.lines.lo, context.range, entry);
        }
        return readLine(context);
    }
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    if (attributes.isExclusive())
        reserveLine(attributes.masterId, context.lines.lo, context.range, kNoEntry);
    ++stats.forwarded_count;
    return requestBelow(context, true, ACE::ReadNoSnoop);
}

void GCacheCore::reserveLine(uint32_t master, uint64_t line, const ns_addr_range_t& bytes, uint32_t entry)
{
    uint64_t before = 0;
    const bool moves = monitor.reservedLineOf(master, before) && before != line;
    monitor.reserve(master, line, bytes);
    if (entry != kNoEntry)
        watchLine(entry);
    // The master's reservation left its old line without a word.
    if (moves)
        updateLineMonitor(before);
}

void GCacheCore::watchLine(uint32_t entry)
{
    // Stores that pass the engine would not reach the monitor.
    if ((ram.tagOf(entry) & tag::Prefetched) && ram.view(entry).record->writeGranted)
        revokeLineObservers(entry);
    ram.setState(entry, tag::WriteMonitored, true);
}

void GCacheCore::updateLineMonitor(uint64_t line)
{
    const uint32_t entry = findEntry(line);
    if (entry == kNoEntry)
        return;
    // A line met with mixed attributes stays watched.
    const bool watched = monitor.isLineReserved(line) || ram.view(entry).record->mismatchCount != 0;
    if (watched && (ram.tagOf(entry) & tag::Prefetched))
        revokeLineObservers(entry);
    ram.setState(entry, tag::ReadMonitored | tag::WriteMonitored, false);
    if (watched)
        ram.setState(entry, tag::WriteMonitored, true);
}

void GCacheCore::storeEndsReservations(uint32_t master, uint64_t line, bool atomic)
{
    if (monitor.store(master, line, atomic) != 0)
        ++stats.reservation_clearing_access_count;
}

void GCacheCore::respond(const request_context_t& context, uint8_t flags)
{
    if (context.access)
        context.access->response |= flags;
}

pv::Tx_Result GCacheCore::policySharedRead(request_context_t& context, uint32_t type, bool looked, bool sharing)
{
    const pv::TransactionAttributes& attributes = context.attributes;
    const uint64_t key = context.lines.lo;
    uint32_t entry = kNoEntry;
    if (looked) {
        // Shared reads count as such whatever the request's shareability.
        pv::Tx_Result refusal = pv::Tx_Result::OK;
        entry = readLineEntry(context, type, CountedSharedRead, refusal);
        if (!refusal.isOK())
            return refusal;
    }
    if (entry != kNoEntry) {
        // A load that moves nothing reserves nothing and leaves the line.
        if (attributes.isExclusive() && context.bytes == 0)
            return pv::Tx_Result::WONTPREFETCH;
        const uint64_t held = ram.tagOf(entry);
        // The requester may keep a copy, unless it reads once.
        if (sharing && (held & tag::Unique))
            setLineState(entry, tag::Unique, false);
        context.entry = entry;
        if (attributes.isExclusive())
            reserveLine(attributes.masterId, context.lines.lo, context.range, context.entry);
        const pv::Tx_Result status = readLine(context);
        if (status.isOK())
            respond(context, heldLineAnswer(held));
        return status;
    }
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    // A load that no line here serves is reserved as on the cache's uncached
    // path: this monitor decides its store-exclusive, which no line here
    // holds either.
    if (attributes.isExclusive())
        reserveLine(attributes.masterId, key, context.range, kNoEntry);
    // Only normal memory is held by the caches above.
    bool sharedAbove = false;
    if (type > 1) {
        PhantomLine held(*this, context.lines);
        if (!held.valid())
            return pv::Tx_Result::ABORT;
        const uint64_t flags = policySnoopUpstream(context.op, context, attributes, key, held.data);
        if (flags & ACE::SnoopRequest::DataTransfer) {
            std::memcpy(context.data, held.data + (context.range.lo - context.lines.lo), context.bytes);
            respond(context, servedAboveAnswer(flags));
            return pv::Tx_Result::OK;
        }
        sharedAbove = (flags & ACE::SnoopRequest::IsShared) != 0;
    }
    ++stats.forwarded_count;
    return readBelowForRequester(context, context.op, sharedAbove);
}

pv::Tx_Result GCacheCore::requestBelow(request_context_t& context, bool isRead, ACE::ace_operation_t op,
                                       uint8_t* response)
{
    return policyDownstream(isRead, op, context.attributes, context.range.lo & kAddressMask, context.data,
                            context.bytes, response, latencyOf(context), tagOperationOf(context));
}

pv::Tx_Result GCacheCore::readBelowForRequester(request_context_t& context, ACE::ace_operation_t op,
                                                bool sharedAbove)
{
    uint8_t below = 0;
    const pv::Tx_Result status = requestBelow(context, true, op, &below);
    if (status.isOK() && sharedAbove)
        below |= ACE::SnoopRequest::IsShared;
    respond(context, below);
    return status;
}

pv::Tx_Result GCacheCore::cleanUniqueBelow(const pv::TransactionAttributes& attributes, uint64_t key,
                                           uint64_t* latency)
{
    pv::TransactionAttributes clean = attributes;
    clean.flags &= ~(pv::TransactionAttributes::CacheMaintenance | pv::TransactionAttributes::Exclusive);
    if (shareabilityDomain.isWithinDomain(0, ACE::CleanUnique, clean.flags))
        return pv::Tx_Result::OK;
    // It reads the line's range into a scratch line, which is dropped.
    PooledLine scratch(*this);
    return sendDownstream(true, ACE::CleanUnique, clean, key, scratch.data(), ram.lineLength(), 3, true, nullptr,
                          false, nullptr, latency);
}

void GCacheCore::reportCoherencyConflict(request_context_t& context, const char* text)
{
    if (verbosity() >= 2) {
        ++stats.diagnostic_message_count;
        std::cerr << componentName << "-entry" << context.entry << " ";
        printNsAddrRange(std::cerr, context.range);
        std::cerr << ": " << context.op << text << std::endl;
    }
    markMixedAttributeLine(context);
}

template <class ReportConflicts>
bool GCacheCore::upgradeSharedLine(request_context_t& context, uint32_t entry, ACE::ace_operation_t snoopOp,
                                   ReportConflicts reportConflicts)
{
    const uint64_t held = ram.tagOf(entry);
    const uint64_t key = held & tag::LineAddress;
    const bool takesData = snoopOp != ACE::MakeInvalid;
    PooledLine passed(*this);
    const uint64_t flags =
        policySnoopUpstream(snoopOp, context, context.attributes, key, takesData ? passed.data() : nullptr);
    cleanUniqueBelow(context.attributes, key, latencyOf(context));
    uint64_t expected = held;
    // Dirty data passed from above is newer than a clean line here.
    if (ram.tagOf(entry) == held && (flags & ACE::SnoopRequest::PassDirty) && takesData && !(held & tag::Dirty)) {
        std::memcpy(lineData(entry), passed.data(), ram.lineLength());
        setLineState(entry, tag::Dirty, true);
        expected = ram.tagOf(entry);
    }
    // Marking the line for a conflict changes it too: the request then
    // looks again.
    reportConflicts(flags);
    if (ram.tagOf(entry) != expected)
        return true;
    setLineState(entry, tag::Unique, true);
    return false;
}

pv::Tx_Result GCacheCore::policyReadUnique(request_context_t& context, bool looked)
{
    static const char* const kClosing =
        "This means that the system's coherent state has been corrupted in some\n"
        "way.  Typically this is by mixed attributes, or by poorly entering and\n"
        "leaving the coherency domain.  Data corruption may occur.";
    static const std::string kClaimedUnique =
        std::string(" had a copy of this this line.\n"
                    "However, the upstream system claimed that it had a Unique copy.\n") +
        kClosing;
    static const std::string kClaimedDirty =
        std::string(" had a Dirty copy of this this line.\n"
                    "However, the upstream system claimed that it also had Dirty copy.\n") +
        kClosing;
    const pv::TransactionAttributes& attributes = context.attributes;
    const uint64_t key = context.lines.lo;
    const uint32_t offset = static_cast<uint32_t>(context.range.lo & ram.lineMask());
    // The line leaves with the last piece of the access that falls in it:
    // the piece that reaches the line's end or the access's.
    const pv::AccessBase* access = context.access;
    const bool lastPiece = context.range.hi == context.lines.hi || !access || !access->data || !context.data ||
                           context.data + context.bytes == access->data + access->totalBytes();
    uint32_t entry = looked ? lookupUpstreamRequest(context) : kNoEntry;
    while (entry != kNoEntry) {
        const uint64_t held = ram.tagOf(entry);
        if (!(held & tag::Unique)) {
            // A dirty line here is newer than any clean copy above.
            const ACE::ace_operation_t snoopOp = (held & tag::Dirty) ? ACE::MakeInvalid : ACE::CleanInvalid;
            const bool changed = upgradeSharedLine(context, entry, snoopOp, [&](uint64_t flags) {
                if (flags & ACE::SnoopRequest::WasUnique)
                    reportCoherencyConflict(context, kClaimedUnique.c_str());
                if (snoopOp == ACE::MakeInvalid && (flags & ACE::SnoopRequest::PassDirty) && !context.mixedAttributes)
                    reportCoherencyConflict(context, kClaimedDirty.c_str());
            });
            // The line changed while the snoop was out: look again.
            if (changed) {
                entry = lookupUpstreamRequest(context);
                continue;
            }
        }
        countHit(context, CountedSharedRead);
        stats_t::read_unique_outcome_count_t& outcome = stats.read_unique_outcome;
        ++((held & tag::Unique)               ? outcome.hit_unique
           : (held & tag::Dirty)              ? outcome.hit_dirty
           : (ram.tagOf(entry) & tag::Dirty) ? outcome.hit_made_dirty
                                              : outcome.hit_clean);
        context.entry = entry;
        // A refused read moves nothing: the line stays.
        const pv::Tx_Result status = readLine(context);
        if (!status.isOK())
            return status;
        const bool dirty = (ram.tagOf(entry) & tag::Dirty) != 0;
        respond(context, handedOver(dirty));
        if (lastPiece) {
            // Its dirtiness travels in the response only.
            if (dirty)
                setLineState(entry, tag::Dirty, false);
            policyDropEntry(entry);
        }
        return pv::Tx_Result::OK;
    }
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    countMiss(context, CountedSharedRead, false);
    PhantomLine line(*this, context.lines);
    if (!line.valid())
        return pv::Tx_Result::ABORT;
    const uint64_t flags = policySnoopUpstream(ACE::ReadUnique, context, attributes, key, line.data);
    countReadUniqueMiss(flags);
    pv::Tx_Result status = pv::Tx_Result::OK;
    bool dirty = false;
    if (flags & ACE::SnoopRequest::DataTransfer) {
        dirty = (flags & ACE::SnoopRequest::PassDirty) != 0;
        installLineAt(line.entry, context, dirty, (flags & ACE::SnoopRequest::WasUnique) != 0);
        if (!(flags & ACE::SnoopRequest::WasUnique)) {
            status = cleanUniqueBelow(attributes, key, latencyOf(context));
            if (!status.isOK())
                reportImpreciseAbort(key, status);
        }
    } else {
        ++stats.forwarded_count;
        uint8_t below = 0;
        LineTagTransfer fillTags(ram.view(line.entry).granuleTags, false);
        status = policyDownstream(true, ACE::ReadUnique, attributes, key, line.data, ram.lineLength(), &below,
                                  latencyOf(context), &fillTags);
        if (!status.isOK()) {
            // The requester sees what came back with the refusal.
            copyBytes(context.data, line.data + offset, context.bytes);
            return status;
        }
        dirty = (below & ACE::SnoopRequest::PassDirty) != 0;
        installLineAt(line.entry, context, dirty, !(below & ACE::SnoopRequest::IsShared));
    }
    context.entry = line.entry;
    const pv::Tx_Result read = readLine(context);
    const bool wholeLine = context.range.lo == context.lines.lo && context.range.hi == context.lines.hi;
    if (dirty && (!wholeLine || !read.isOK())) {
        // The requester takes only part of the dirty line, or none of it:
        // the line goes to memory, where the rest of the access finds it.
        line.link();
        writeLineBelow(ACE::WriteBack, attributes, key, line.data, latencyOf(context));
        dirty = false;
    }
    if (!read.isOK())
        return read;
    respond(context, handedOver(dirty));
    return status;
}

pv::Tx_Result GCacheCore::policyFarAtomic(int32_t origin, const pv::TransactionAttributes& attributes,
                                          uint64_t address, pv::FarAtomicRequest& request, bool cached,
                                          pv::AccessBase* access)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    // No atomic has an operand wider than a request holds: such a one is
    // refused before anything reads or writes it.
    if (request.getSize() > pv::FarAtomicRequest::kMaxSize) {
        request.setResponse(pv::Tx_Result::ABORT);
        return pv::Tx_Result::ABORT;
    }
    request_context_t context = policyContext(origin, attributes, ACE::WriteUnique, address, nullptr,
                                              request.getSize(), request_context_t::KindFarAtomic);
    context.access = access;
    pv::Tx_Result status = admitPolicyRequest(context, [&] { return policyFarAtomicRequest(context, request, cached); });
    if (!request.isPerformed() && !status.isOK())
        request.setResponse(status);
    return status;
}

pv::Tx_Result GCacheCore::policyFarAtomicRequest(request_context_t& context, pv::FarAtomicRequest& request,
                                                 bool cached)
{
    const pv::TransactionAttributes& attributes = context.attributes;
    const uint64_t key = context.lines.lo;
    const uint32_t offset = static_cast<uint32_t>(context.range.lo & ram.lineMask());
    storeEndsReservations(attributes.masterId, key, true);
    const uint32_t type = policyMemoryType(attributes);
    const bool looked = cached && allocatesLines && MemoryTypePolicy::has(memoryTypePolicy.lookupMask, type);
    // An operand that crosses a line is never performed on one.
    const bool onOneLine = looked && offset + request.getSize() <= ram.lineLength();
    uint32_t entry = onOneLine ? lookupUpstreamRequest(context) : kNoEntry;
    const bool shareable = !isWideShareability(attributes.shareability());
    uniqueWriteHit(context, entry, shareable);
    // A miss of write-back memory that allocates on writes brings the line
    // in, unique, and the atomic is performed on it; write-through memory
    // would take the atomic twice, on the line and below.
    const bool writeThrough = MemoryTypePolicy::has(memoryTypePolicy.writeThroughMask, type);
    if (entry == kNoEntry && onOneLine && MemoryTypePolicy::has(memoryTypePolicy.writeAllocateMask, type) &&
        !writeThrough) {
        countUniqueWrite(context, UniqueMissAllocating, true);
        pv::Tx_Result status;
        bool victimBusy = false;
        entry = policyAllocate(context, attributes, context.range.lo & kAddressMask, true, status, victimBusy);
        // A caller that cannot wait for the victim has the atomic performed
        // as if its type did not allocate; a failed fill, or CleanUnique
        // that finished it, is the answer.
        if (!status.isOK() && !victimBusy) {
            request.setResponse(status);
            return status;
        }
        context.entry = entry;
    }
    const bool within = shareabilityDomain.isWithinDomain(0, ACE::WriteUnique, attributes.flags);
    // Performed here within the domain, the atomic's read and write leave as
    // the domain translates the atomic's write.
    pv::TransactionAttributes sent = attributes;
    if (within)
        shareabilityDomain.translate(attributes.shareability() != 0 ? ACE::PseudoWriteOnce : ACE::WriteNoSnoop,
                                     sent.flags);
    auto forward = [&] { return applyFarAtomicDownstream(within, request, sent, context.range.lo); };
    if (entry != kNoEntry && writeThrough) {
        // A write-through line keeps its state and memory takes the atomic
        // too, first, so that the value returned is the line's.
        const pv::Tx_Result below = forward();
        if (!below.isOK() || findEntry(context.tag) != entry)
            return below;
    }
    if (entry != kNoEntry) {
        ++stats.far_atomic_count;
        pv::Tx_Result status = request.perform(lineData(entry) + offset);
        request.setResponse(status);
        if (status.isOK() && !writeThrough)
            setLineState(entry, tag::Dirty | tag::Unique, true);
        // A refused atomic is traced too: the line shows it left no mark.
        traceFarAtomicEntry(context, request);
        return status;
    }
    // Any memory but device memory and memory that neither level caches
    // (types 2 and 3 at both) may be held above, whether the cache has
    // lines or not.
    const bool heldAbove = looked || (attributes.outerType() >= 2 && attributes.cachedAtSomeLevel());
    if (!cached || !shareable || !heldAbove)
        return forward();
    return uniqueWritePastCache(
        context, looked,
        [&](uint8_t* operand) {
            ++stats.far_atomic_count;
            uint8_t loaded[pv::FarAtomicRequest::kMaxSize] = {};
            std::memcpy(loaded, operand, request.getSize());
            const pv::Tx_Result status = request.perform(operand);
            request.setResponse(status);
            traceFarAtomic(request, attributes, context.range.lo, loaded, operand,
                           status.isOK() ? atomic_slave_access_t::SUCCESS : atomic_slave_access_t::WRITE_FAIL);
            return status;
        },
        forward);
}

pv::Tx_Result GCacheCore::policyMaintenanceRequest(request_context_t& context, bool isRead, bool cached)
{
    const ACE::ace_operation_t op = context.op;
    const pv::TransactionAttributes& attributes = context.attributes;
    const bool maintenance = attributes.has(pv::TransactionAttributes::CacheMaintenance);
    const bool shareable = !isWideShareability(attributes.shareability());
    const bool clean = op != ACE::MakeInvalid && op != ACE::MakeUnique;
    // Maintenance reaches the line whatever its memory type; a CleanUnique
    // or MakeUnique only a type the cache looks up.
    const bool looked =
        cached && allocatesLines &&
        (maintenance || MemoryTypePolicy::has(memoryTypePolicy.lookupMask, policyMemoryType(attributes)));
    const uint32_t hit = looked ? lookupUpstreamRequest(context) : kNoEntry;
    const uint64_t heldTag = hit != kNoEntry ? ram.tagOf(hit) : 0;
    // A line unique here is held by no cache above.
    const bool wasUnique = (heldTag & tag::Unique) != 0;
    if (hit != kNoEntry) {
        // A make announces a whole new line: dirty data goes unwritten.
        // A clean-and-invalidate that could not write its line keeps it:
        // the data would be lost.
        const bool refused =
            clean && (heldTag & tag::Dirty) &&
            !policyWriteBack(hit, op == ACE::CleanShared, latencyOf(context)).isOK();
        if (op != ACE::CleanShared && !(refused && op == ACE::CleanInvalid))
            policyDropEntry(hit);
    }
    uint64_t above = 0;
    if (shareable && clean && !(op == ACE::CleanUnique && wasUnique)) {
        pv::Tx_Result copies = cleanCopiesAbove(context, hit, heldTag, above);
        if (!copies.isOK())
            return copies;
    } else if (shareable && !clean) {
        if (op == ACE::MakeUnique && wasUnique) {
            respond(context, ACE::SnoopRequest::WasUnique);
            return pv::Tx_Result::OK;
        }
        above = policySnoopUpstream(ACE::MakeInvalid, context, attributes, context.lines.lo, nullptr);
        // The cache above held the only copy: there is none below to make.
        if (op == ACE::MakeUnique && (above & ACE::SnoopRequest::WasUnique))
            return pv::Tx_Result::OK;
    }
    // Within the cache's shareability domain the operation ends here or
    // leaves as the domain translates it; a CleanShared that ends here tells
    // its requester whether another copy stays.
    bool squash = false;
    if (shareabilityDomain.isWithinDomain(0, op, attributes.flags) &&
        shareabilityDomain.translate(op, squash) == ACE::NoOperation) {
        if (op == ACE::CleanShared && (hit != kNoEntry || (above & ACE::SnoopRequest::IsShared)))
            respond(context, ACE::SnoopRequest::IsShared);
        return pv::Tx_Result::OK;
    }
    uint8_t below = 0;
    const pv::Tx_Result status =
        policyDownstream(isRead, op, attributes, context.range.lo & kAddressMask, context.data, context.bytes, &below,
                         latencyOf(context));
    // The requester hears the level below's answer to a clean, and to a make
    // outside the shareable domains; a shareable make answers nothing of
    // the copies below.
    if (clean || !shareable)
        respond(context, below);
    return status;
}

pv::Tx_Result GCacheCore::cleanCopiesAbove(request_context_t& context, uint32_t hit, uint64_t heldTag,
                                           uint64_t& answer)
{
    if (owner.snoopEnabledPorts() == 0)
        return pv::Tx_Result::OK;
    const ACE::ace_operation_t op = context.op;
    PhantomLine held(*this, context.lines);
    if (!held.valid())
        return pv::Tx_Result::ABORT;
    const uint64_t key = context.lines.lo;
    answer = policySnoopUpstream(op == ACE::CleanShared ? ACE::CleanShared : ACE::CleanInvalid, context,
                                 context.attributes, key, held.data);
    if (answer & ACE::SnoopRequest::PassDirty) {
        holdPassedLine(held, context, op == ACE::CleanInvalid && (answer & ACE::SnoopRequest::WasUnique));
        const uint64_t shareability = tag::shareability(heldTag);
        if (op == ACE::CleanShared && hit != kNoEntry && ram.isValid(hit) && isWideShareability(shareability)) {
            // A line outside the shareable domains has no other way to meet
            // the newer data it keeps.
            std::memcpy(lineData(hit), held.data, ram.lineLength());
            traceLineFilledFromSnoop(hit);
        }
        if (op == ACE::CleanUnique && (heldTag & tag::Dirty))
            reportCoherencyConflict(context, kClaimedDirty);
        const pv::TransactionAttributes written = passedDirtyAttributes(
            context.attributes, context.attributes.has(pv::TransactionAttributes::CacheMaintenance), answer);
        ++stats.write_back_of_passed_dirty_count;
        const ACE::ace_operation_t write = op == ACE::CleanShared ? ACE::WriteClean : ACE::WriteBack;
        writeLineBelow(write, written, key, held.data, latencyOf(context));
    }
    if (op == ACE::CleanUnique && (answer & ACE::SnoopRequest::WasUnique) && hit != kNoEntry &&
        !context.mixedAttributes)
        reportCoherencyConflict(context, kClaimedUnique);
    return pv::Tx_Result::OK;
}

pv::TransactionAttributes GCacheCore::passedDirtyAttributes(const pv::TransactionAttributes& request,
                                                             bool maintenance, uint64_t answer) const
{
    pv::TransactionAttributes written = request;
    written.flags &= kPassedDirtyFlags;
    if (maintenance) {
        switch (cmoEvictionAttributes) {
        case CmoEvictWriteThrough:
            written.flags = (written.flags & ~0x99u) | 0x66u;
            break;
        case CmoEvictSnoopedAttributes:
            // The cache that passed the data may name its attributes in the
            // answer's upper word; the address keeps its world.
            written.flags = static_cast<uint32_t>(answer >> 32) & ~pv::TransactionAttributes::NonSecure;
            written.set(pv::TransactionAttributes::NonSecure, request.isNonSecure());
            break;
        case CmoEvictWriteBack:
            written.flags |= 0xFFu;
            break;
        }
    }
    written.set(pv::TransactionAttributes::CacheMaintenance, false);
    return written;
}

void GCacheCore::holdPassedLine(PhantomLine& held, const request_context_t& context, bool unique)
{
    installLineAt(held.entry, context, true, unique);
    held.link();
}

template <class Merge, class Forward>
pv::Tx_Result GCacheCore::uniqueWritePastCache(request_context_t& context, bool cacheable, Merge merge,
                                               Forward forward)
{
    const pv::TransactionAttributes& attributes = context.attributes;
    const uint64_t key = context.lines.lo;
    const bool counted = ACE::isUniqueWrite(context.op);
    {
        // An atomic's operand may cross into the next line, which is not
        // carried.
        const ns_addr_range_t line{key, key | ram.lineMask()};
        PhantomLine held(*this, line);
        if (!held.valid())
            return pv::Tx_Result::ABORT;
        const uint64_t answer = policySnoopUpstream(ACE::CleanInvalid, context, attributes, key, held.data);
        const bool dirty = (answer & ACE::SnoopRequest::PassDirty) != 0;
        if (counted)
            countUniqueWrite(context, dirty ? UniquePastDirty : UniquePastClean, cacheable);
        if (dirty) {
            holdPassedLine(held, context, (answer & ACE::SnoopRequest::WasUnique) != 0);
            pv::TransactionAttributes written = attributes;
            written.flags &= ~(pv::TransactionAttributes::Exclusive | pv::TransactionAttributes::Debug |
                               pv::TransactionAttributes::CacheMaintenance | pv::TransactionAttributes::Locked);
            // Within the domain a request inside the line joins the dirty
            // line, and one write below carries both.
            const bool joins =
                shareabilityDomain.isWithinDomain(0, context.op, attributes.flags) && context.range.hi <= line.hi;
            const pv::Tx_Result merged =
                joins ? merge(held.data + (context.range.lo - key)) : pv::Tx_Result(pv::Tx_Result::OK);
            // Nobody waits for the line's own write: a failure is reported,
            // and outside the domain the request is still sent.
            const pv::Tx_Result status = writeLineBelow(joins ? ACE::PseudoWriteOnce : ACE::WriteBack, written, key,
                                                        held.data, latencyOf(context));
            if (joins)
                return status.isOK() ? merged : status;
        }
    }
    return forward();
}

bool GCacheCore::globalExclusiveStore(const pv::TransactionAttributes& attributes, uint64_t key,
                                      const ns_addr_range_t& bytes)
{
    uint64_t broken = 0;
    const bool pass = monitor.storeExclusive(attributes.masterId, key, bytes, &broken);
    ++(pass ? stats.exclusive_store_pass_count : stats.exclusive_store_fail_count);
    if (broken != 0)
        ++stats.reservation_clearing_access_count;
    return pass;
}

pv::Tx_Result GCacheCore::policyWrite(int32_t origin, const pv::TransactionAttributes& attributes, uint64_t address,
                                      const uint8_t* bytes, uint32_t count, ACE::ace_operation_t op,
                                      pv::AccessBase* access, bool cached, pv::DirectAccessOffer* offer)
{
    // The engine only reads the data of a write.
    return policyAccess(false, origin, attributes, op, address, const_cast<uint8_t*>(bytes), count, access, cached,
                        offer);
}

void GCacheCore::uniqueWriteHit(request_context_t& context, uint32_t& entry, bool takesCopies)
{
    static const char* const kSnoopedDirty = " made a snoop request upstream and the upstream\n"
                                             "system claimed that it was dirty while we are dirty ourselves.\n";
    static const char* const kSnoopedUnique =
        " made a snoop request upstream and the upstream\n"
        "system claimed that it had a Unique copy of this line.\n"
        "However, we still have a copy and this means that the system's coherent state\n"
        "has been corrupted in some way.  Typically this is by mixed attributes, or\n"
        "by poorly entering and leaving the coherency domain.  Data corruption may occur.";
    const bool counted = ACE::isUniqueWrite(context.op);
    while (entry != kNoEntry) {
        const uint64_t held = ram.tagOf(entry);
        const bool unique = (held & tag::Unique) != 0;
        if (counted)
            countUniqueWrite(context, unique ? UniqueHitUnique : UniqueHitShared, true);
        if (unique || !takesCopies)
            return;
        const bool changed = upgradeSharedLine(context, entry, ACE::CleanInvalid, [&](uint64_t flags) {
            if ((flags & ACE::SnoopRequest::PassDirty) && (held & tag::Dirty))
                reportCoherencyConflict(context, kSnoopedDirty);
            if (flags & ACE::SnoopRequest::WasUnique)
                reportCoherencyConflict(context, kSnoopedUnique);
        });
        if (!changed)
            return;
        entry = lookupUpstreamRequest(context);
    }
}

pv::Tx_Result GCacheCore::policyWriteRequest(request_context_t& context, uint32_t type, bool looked)
{
    const pv::TransactionAttributes& attributes = context.attributes;
    const uint64_t address = context.range.lo & kAddressMask;
    const uint64_t key = context.lines.lo;
    const uint32_t count = context.bytes;
    const bool unique = ACE::isUniqueWrite(context.op);
    const bool breaksReservations = !attributes.isExclusive();
    uint32_t entry = looked ? lookupUpstreamRequest(context) : kNoEntry;
    if (entry != kNoEntry && !unique)
        countHit(context, writeAccess(context));
    if (attributes.isExclusive()) {
        // An exclusive store can only pass on what its exclusive load
        // reserved: one whose line is neither held here nor reserved by its
        // master fails at once, without any access.
        if (looked && entry == kNoEntry && !monitor.holds(attributes.masterId, key)) {
            ++stats.exclusive_write_miss_count;
            return pv::Tx_Result::EXCLUSIVEABORT;
        }
        if (!globalExclusiveStore(attributes, key, context.range))
            return pv::Tx_Result::EXCLUSIVEABORT;
    }
    const bool writeThrough = MemoryTypePolicy::has(memoryTypePolicy.writeThroughMask, type);
    // The caches above give their copies up before the line is written.
    const bool takesCopies = !isWideShareability(attributes.shareability());
    uniqueWriteHit(context, entry, takesCopies);
    // A store that misses ends the reservations of its line before it goes
    // on; one written into a line here ends them once the line holds it.
    const bool hit = entry != kNoEntry;
    if (!hit) {
        if (breaksReservations)
            storeEndsReservations(attributes.masterId, key, false);
        // A store-exclusive that no line here serves goes below, as its
        // load did, for a monitor there to see the pair whole.
        const bool allocating = looked && !attributes.isExclusive() &&
                                MemoryTypePolicy::has(memoryTypePolicy.writeAllocateMask, type);
        if (!unique)
            countMiss(context, writeAccess(context), allocating);
        else if (allocating)
            countUniqueWrite(context, UniqueMissAllocating, true);
        bool victimBusy = false;
        if (allocating) {
            pv::Tx_Result status;
            entry = policyAllocate(context, attributes, address, true, status, victimBusy);
            // A line made unique by a CleanUnique that failed stays, but
            // the write answers the failure.
            if (entry != kNoEntry && !status.isOK())
                return status;
            if (entry == kNoEntry && !victimBusy) {
                // A unique write answers its failed fill; only a
                // WriteNoSnoop's failure may be passed over by the settings.
                if (unique)
                    return status;
                if (memoryTypePolicy.ignoreAbortOnWriteAllocate)
                    return requestBelow(context, false, context.op);
                if (memoryTypePolicy.impreciseAbortOnWriteAllocate) {
                    reportImpreciseAbort(context.range.lo, status);
                    return pv::Tx_Result::OK;
                }
                return pv::Tx_Result::ABORT;
            }
        }
        // A caller that cannot wait for the victim writes as if its type did
        // not allocate.
        if (entry == kNoEntry) {
            // Nothing to write goes nowhere.
            if (count == 0)
                return pv::Tx_Result::WONTPREFETCH;
            auto forward = [&] {
                ++stats.forwarded_count;
                return requestBelow(context, false, context.op);
            };
            if (!takesCopies)
                return forward();
            return uniqueWritePastCache(
                context, looked,
                [&](uint8_t* line) {
                    std::memcpy(line, context.data, count);
                    return pv::Tx_Result(pv::Tx_Result::OK);
                },
                forward);
        }
        context.entry = entry;
    }
    RequesterTags tags(context.access, context, ram.view(entry));
    // A refused write leaves the line as it was, but still ends the
    // reservations it breaks.
    if (tags.refused()) {
        if (hit && breaksReservations)
            storeEndsReservations(attributes.masterId, key, false);
        return pv::Tx_Result::ABORT;
    }
    copyBytes(lineData(entry) + (address & ram.lineMask()), context.data, count);
    // The exclusive writer marks its line dirty, whatever the type.
    if (!writeThrough)
        setLineState(entry, tag::Dirty | tag::Unique, true);
    else if (attributes.isExclusive())
        setLineState(entry, tag::Dirty, true);
    if (hit && breaksReservations)
        storeEndsReservations(attributes.masterId, key, false);
    // The line, now unique and dirty, may take the requester's later writes
    // directly: the first write of a page leaves the master a route to the
    // cache for the whole page, so a line not granted now never would be.
    // Writes to a write-through line would not reach memory that way, and
    // an exclusive writer's would pass the monitor by.
    if (!writeThrough && !attributes.isExclusive())
        grantLine(context, true);
    traceEntryAccess(context);
    const pv::Tx_Result status = tags.complete(pv::Tx_Result::OK);
    if (!writeThrough || !status.isOK())
        return status;
    ++stats.write_through_count;
    return requestBelow(context, false, context.op);
}

pv::Tx_Result GCacheCore::policyWriteBackRequest(request_context_t& context, uint32_t type)
{
    const bool writeBack = context.op == ACE::WriteBack;
    const pv::TransactionAttributes& attributes = context.attributes;
    auto passOn = [&] {
        ++(writeBack ? stats.write_back_forward_count : stats.write_clean_forward_count);
        return requestBelow(context, false, context.op);
    };
    if (!allocatesLines)
        return passOn();
    storeEndsReservations(attributes.masterId, context.lines.lo, false);
    // The data was the owner's for some time already: its hand-over is
    // charged no latency, and its traces say so.
    const uint32_t master = attributes.masterId;
    const uint32_t entry = lookupUpstreamRequest(context);
    // A snoop or request of the line under way collects the owner's data
    // itself, and a line on its way out may have left already: the line
    // here stays as it is.
    if (entry < ram.realEntries() && !checker.isBlockedByUpstream(context.range)) {
        handleWriteCleanOrWriteBackHit(context);
        traceSources.cache_write_hit.fire(1, 0, master, 0);
        ++(writeBack ? stats.write_back_hit_count : stats.write_clean_hit_count);
        context.entry = entry;
        return writeLine(context, false);
    }
    const bool wholeLine =
        !context.range.empty() && context.bytes == ram.lineLength() && (context.range.lo & ram.lineMask()) == 0;
    if (entry == kNoEntry && writeBack && wholeLine &&
        MemoryTypePolicy::has(memoryTypePolicy.writeAllocateMask, type)) {
        EntryReservation reserved(*this);
        bool victimBusy = false;
        const bool blockedBefore = checker.isBlockedByUpstream(context.range);
        // The line needs no fill: the data is all here.
        const uint32_t victim =
            policyAllocateEntry(context.lines.lo, ACE::WriteBack, reserved, &victimBusy, latencyOf(context));
        if (victim != kNoEntry && !blockedBefore && !checker.isBlockedByUpstream(context.range)) {
            // The entry still names the line it held: the tags are those of
            // the line written, and nothing is installed when they refuse.
            entry_view_t view = ram.view(victim);
            view.range = context.lines;
            ram.clearGranuleTags(view);
            RequesterTags tags(context.access, context, view);
            if (tags.refused())
                return pv::Tx_Result::ABORT;
            context.entry = victim;
            installLineAt(victim, context, true, false);
            std::memcpy(lineData(victim), context.data, context.bytes);
            traceEntryAccess(context);
            traceSources.cache_write_miss.fire(1, 0, master, 0);
            ++stats.write_back_allocate_count;
            return tags.complete(pv::Tx_Result::OK);
        }
    }
    traceSources.cache_write_miss.fire(1, 0, master, 0);
    return passOn();
}

pv::Tx_Result GCacheCore::policyDebugRead(int32_t origin, const pv::TransactionAttributes& attributes,
                                          uint64_t address, uint8_t* bytes, uint32_t count, pv::AccessBase* access)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    request_context_t context =
        policyContext(origin, attributes, ACE::DebugRead, address, bytes, count, request_context_t::KindRead);
    context.access = access;
    // A read with a size but no buffer carries no data.
    if (!bytes)
        context.bytes = 0;
    const uint32_t type = policyMemoryType(attributes);
    const bool looked = ram.realEntries() != 0 && MemoryTypePolicy::has(memoryTypePolicy.lookupMask, type);
    // The answer tells the debugger where the bytes came from, as a read's
    // would.
    if (looked) {
        const uint32_t entry = findEntry(context.tag);
        if (entry != kNoEntry) {
            respond(context, heldLineAnswer(ram.tagOf(entry)));
            return debugReadLine(context, entry);
        }
    }
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    // Device memory is never held above.
    const uint32_t shareability = attributes.shareability();
    bool sharedAbove = false;
    if ((shareability == 1 || shareability == 2) && type > 1) {
        const uint64_t said = debugSnoopUpstream(context, ACE::DebugRead);
        if (said & ACE::SnoopRequest::DataTransfer) {
            ++stats.upstream_snoop_data_count;
            respond(context, servedAboveAnswer(said));
            return pv::Tx_Result::OK;
        }
        sharedAbove = (said & ACE::SnoopRequest::IsShared) != 0;
    }
    // A line held here may have been reached with another memory type.
    if (!looked) {
        const uint32_t entry = findEntry(context.tag);
        if (entry != kNoEntry) {
            respond(context, kCopyAnswer);
            return debugReadLine(context, entry);
        }
    }
    if (const uint8_t* flying = findInFlight(context.range)) {
        std::memcpy(bytes, flying, count);
        respond(context, kCopyAnswer);
        return pv::Tx_Result::OK;
    }
    return readBelowForRequester(context, ACE::DebugRead, sharedAbove);
}

pv::Tx_Result GCacheCore::policyDebugWrite(int32_t origin, const pv::TransactionAttributes& attributes,
                                           uint64_t address, const uint8_t* bytes, uint32_t count,
                                           pv::AccessBase* access)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    if (count == 0 || !bytes)
        return pv::Tx_Result::WONTPREFETCH;
    // The engine only reads the data of a write.
    uint8_t* data = const_cast<uint8_t*>(bytes);
    request_context_t context =
        policyContext(origin, attributes, ACE::DebugWrite, address, data, count, request_context_t::KindWrite);
    context.access = access;
    const uint32_t entry = findEntry(context.tag);
    if (entry != kNoEntry) {
        const uint64_t held = ram.tagOf(entry);
        context.entry = entry;
        writeLine(context, false);
        // A line held unique here has no copy above.
        if (held & tag::Unique)
            return policyDownstream(false, ACE::DebugWrite, attributes, address, data, count, nullptr,
                                    latencyOf(context));
    }
    // Data on its way down would otherwise bring the old bytes back.
    if (uint8_t* flying = findInFlight(context.range))
        std::memcpy(flying, bytes, count);
    const uint32_t shareability = attributes.shareability();
    if (shareability == 1 || shareability == 2)
        debugSnoopUpstream(context, ACE::DebugWrite);
    return policyDownstream(false, ACE::DebugWrite, attributes, address, data, count, nullptr, latencyOf(context));
}

pv::Tx_Result GCacheCore::debugReadLine(request_context_t& context, uint32_t entry)
{
    context.entry = entry;
    return context.bytes != 0 ? readLine(context) : pv::Tx_Result(pv::Tx_Result::OK);
}

uint64_t GCacheCore::debugSnoopUpstream(const request_context_t& context, ACE::ace_operation_t op,
                                        bool everyDomain)
{
    const uint32_t targets = snoopTargets(context.upstreamPort);
    if (targets == 0)
        return 0;
    ACE::SnoopRequest snoop;
    prepareSnoop(snoop, context, op, context.data, context.range);
    if (everyDomain)
        snoop.attributes = 3;
    snoopUpstreamPorts(snoop, targets, false);
    return snoop.response;
}

void GCacheCore::policyDebugSnoop(request_context_t& context)
{
    ACE::SnoopRequest& request = *context.snoop;
    request.response = 0;
    const uint32_t shareability = context.attributes.shareability();
    const bool shareable = shareability == 1 || shareability == 2;
    uint32_t entry = findEntry(context.tag);
    const auto answerFromLine = [&] {
        request.response = heldLineAnswer(ram.tagOf(entry));
        debugReadLine(context, entry);
    };
    if (request.op == ACE::DebugRead) {
        if (entry != kNoEntry)
            return answerFromLine();
        uint64_t said = 0;
        if (shareable) {
            said = debugSnoopUpstream(context, ACE::DebugRead);
            if (said & ACE::SnoopRequest::DataTransfer) {
                ++stats.upstream_snoop_data_count;
                request.response = servedAboveAnswer(said);
                return;
            }
        }
        if (const uint8_t* flying = context.bytes ? findInFlight(context.range) : nullptr) {
            std::memcpy(context.data, flying, context.bytes);
            request.response = kCopyAnswer;
            return;
        }
        entry = findEntry(context.tag);
        if (entry != kNoEntry)
            return answerFromLine();
        request.response = said & ACE::SnoopRequest::IsShared;
        return;
    }
    if (entry != kNoEntry) {
        const uint64_t held = ram.tagOf(entry);
        context.entry = entry;
        if (context.bytes != 0)
            writeLine(context, false);
        if (held & tag::Unique) {
            request.response = ACE::SnoopRequest::IsShared | ACE::SnoopRequest::WasUnique;
            return;
        }
    }
    if (uint8_t* flying = context.bytes ? findInFlight(context.range) : nullptr)
        std::memcpy(flying, context.data, context.bytes);
    if (!shareable)
        return;
    const uint64_t said = debugSnoopUpstream(context, ACE::DebugWrite);
    request.response = ACE::SnoopRequest::IsShared | (said & ACE::SnoopRequest::WasUnique);
}

pv::Tx_Result GCacheCore::passThrough(bool isRead, ACE::ace_operation_t op, const pv::TransactionAttributes& attributes,
                                      uint64_t address, uint8_t* bytes, uint32_t count, pv::AccessBase* access,
                                      bool translated)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    // An access with no data to move is not sent.
    if (!bytes || count == 0)
        return pv::Tx_Result::WONTPREFETCH;
    const uint64_t key = lineKey(address, attributes.isNonSecure());
    if (attributes.isExclusive()) {
        const uint64_t first = key | (address & ram.lineMask());
        const ns_addr_range_t named{first, first + (count - 1)};
        if (isRead)
            reserveLine(attributes.masterId, key, named, kNoEntry);
        else if (!globalExclusiveStore(attributes, key, named))
            return pv::Tx_Result::EXCLUSIVEABORT;
    } else if (!isRead) {
        storeEndsReservations(attributes.masterId, key, false);
    }
    ++stats.forwarded_count;
    uint64_t* latency = access ? &access->latency : nullptr;
    pv::MetaData::MetaDataOpInterface* tags = access ? access->metaData : nullptr;
    return translated ? policyDownstream(isRead, op, attributes, address, bytes, count, nullptr, latency, tags)
                      : policyDownstreamUnchanged(isRead, op, attributes, address, bytes, count, nullptr, latency,
                                                  tags);
}

void GCacheCore::policySnoop(ACE::SnoopRequest& request)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    const uint64_t first = request.start & kAddressMask;
    const uint64_t last = request.end & kAddressMask;
    const uint32_t offset = static_cast<uint32_t>(first & ram.lineMask());
    const uint32_t bytes =
        last < first ? 0 : static_cast<uint32_t>(std::min<uint64_t>(last - first + 1, ram.lineLength() - offset));
    request.response = 0;
    request_context_t context = snoopContext(request);
    // Only the bytes of the snoop's line move.
    context.bytes = request.data ? bytes : 0;
    if (bytes != 0)
        context.range.hi = context.range.lo + (bytes - 1);
    if (request.op == ACE::DebugRead || request.op == ACE::DebugWrite)
        return policyDebugSnoop(context);
    if (request.op == ACE::NoOperation)
        return;
    if (request.op < ACE::ReadOnce || request.op > ACE::MakeInvalid) {
        // No other operation is snooped: ReadNoSnoop, CleanUnique, MakeUnique
        // and the writes are refused.
        request.response = ACE::SnoopRequest::Error;
        return;
    }
    try {
        UpstreamGuard guard(checker, checker.acquireUpstream(context.lines, request.op));
        deferred.run_all();
        policySnoopRequest(context);
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        request.response = ACE::SnoopRequest::Error;
    }
}

void GCacheCore::policySnoopRequest(request_context_t& context)
{
    countSnoopOperation(context.op);
    switch (context.op) {
    case ACE::ReadOnce:
    case ACE::ReadClean:
    case ACE::ReadShared:
    case ACE::ReadNotSharedDirty:
        return policySnoopSharedRead(context, context.op != ACE::ReadOnce);
    case ACE::ReadUnique:
        return policySnoopUniqueOrClean(context, stats.snoop_read_unique_outcome);
    case ACE::CleanShared:
        return policySnoopUniqueOrClean(context, stats.snoop_clean_shared_outcome);
    case ACE::CleanInvalid:
        return policySnoopUniqueOrClean(context, stats.snoop_clean_invalid_outcome);
    default:
        return policySnoopMakeInvalid(context);
    }
}

void GCacheCore::policySnoopSharedRead(request_context_t& context, bool sharing)
{
    ACE::SnoopRequest& request = *context.snoop;
    uint32_t entry = heldLine(lookupSnoopRequest(context));
    if (entry == kNoEntry) {
        ++stats.snoop_miss_count;
        const uint64_t above = snoopAboveForBelow(context, false);
        if (above & ACE::SnoopRequest::DataTransfer) {
            request.response = servedAboveAnswer(above);
            return;
        }
        // The line may have come in while the caches above were asked.
        entry = heldLine(lookupForSnoop(context));
        if (entry == kNoEntry) {
            // An Error above means a copy there may have gone unasked.
            request.response = above & (ACE::SnoopRequest::IsShared | ACE::SnoopRequest::Error);
            return;
        }
    }
    ++stats.snoop_hit_count;
    // A dirty line stays dirty here: the requester takes a clean copy.
    const bool unique = (ram.tagOf(entry) & tag::Unique) != 0;
    if (unique && sharing)
        setLineState(entry, tag::Unique, false);
    context.entry = entry;
    if (context.bytes != 0 && !readLine(context).isOK()) {
        request.response = ACE::SnoopRequest::Error;
        return;
    }
    request.response = (context.bytes != 0 ? uint64_t(ACE::SnoopRequest::DataTransfer) : 0) |
                       ACE::SnoopRequest::IsShared | (unique ? uint64_t(ACE::SnoopRequest::WasUnique) : 0);
}

void GCacheCore::policySnoopUniqueOrClean(request_context_t& context, stats_t::snoop_outcome_count_t& outcome)
{
    ACE::SnoopRequest& request = *context.snoop;
    const ACE::ace_operation_t op = context.op;
    const bool keeps = op == ACE::CleanShared;
    bool hit = false;
    bool dirtyHit = false;
    bool supplied = false;
    bool wasUnique = false;
    bool failed = false;
    // The attributes of the dirty line passed, for the cache below that
    // writes it.
    uint64_t value = 0;
    uint64_t above = 0;
    // The line's part of the answer: its bytes when the snoop takes the line
    // or the line is dirty, unless the caches above supplied theirs. A
    // clean moves no clean data.
    const auto answerFromLine = [&](uint32_t entry) {
        hit = true;
        const uint64_t word = ram.tagOf(entry);
        wasUnique |= (word & tag::Unique) != 0;
        const bool dirty = (word & tag::Dirty) != 0;
        if (context.bytes != 0 && (dirty || (op == ACE::ReadUnique && !supplied)) &&
            !(above & ACE::SnoopRequest::DataTransfer)) {
            context.entry = entry;
            failed |= !readLine(context).isOK();
            supplied = true;
        }
        if (!dirty)
            return;
        dirtyHit = true;
        if (context.bytes == 0) {
            // Nowhere to pass the dirty data: memory takes it first.
            policyWriteBack(entry, true);
            return;
        }
        setLineState(entry, tag::Dirty, false);
        value = ram.view(entry).record->attributes.flags;
        supplied = true;
    };
    // Dirty data goes to the snooper wherever it has somewhere to go.
    const auto passedDirty = [&] { return dirtyHit && context.bytes != 0; };
    const auto answer = [&] {
        ++(dirtyHit ? outcome.dirty_hit : hit ? outcome.clean_hit : outcome.miss);
        const bool error = failed || (!hit && (above & ACE::SnoopRequest::Error));
        request.response = (value ? value : above >> 32) << 32 |
                           (above & (ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty |
                                     ACE::SnoopRequest::WasUnique)) |
                           (supplied ? uint64_t(ACE::SnoopRequest::DataTransfer) : 0) |
                           (passedDirty() ? uint64_t(ACE::SnoopRequest::PassDirty) : 0) |
                           (wasUnique ? uint64_t(ACE::SnoopRequest::WasUnique) : 0) |
                           (keeps ? uint64_t(ACE::SnoopRequest::IsShared) : 0) |
                           (error ? uint64_t(ACE::SnoopRequest::Error) : 0);
    };
    uint32_t entry = heldLine(lookupSnoopRequest(context));
    if (entry != kNoEntry) {
        answerFromLine(entry);
        const uint64_t word = ram.tagOf(entry);
        const uint32_t shareability = tag::shareability(word);
        if ((word & tag::Unique) && !isWideShareability(shareability)) {
            // No cache above holds a line that is unique here in its domain.
            if (keeps)
                setLineState(entry, tag::Unique, false);
            else
                policyDropEntry(entry);
            return answer();
        }
    } else if (!keeps) {
        // A reservation ends with the line, held here or not.
        endSnoopedLineReservations(context);
    }
    {
        // Requests that meet the line meanwhile find the dirty data passed.
        InFlightLink passed(*this, context.range, request.data);
        if (passedDirty())
            passed.publish();
        above = snoopAboveForBelow(context, supplied);
    }
    // This cache's own write-backs of the line reach memory before the
    // answer.
    while (checker.markOutgoingWriteBackWaiter(context.lines))
        checker.waitForOutgoingDownstreamRemoval();
    entry = heldLine(lookupForSnoop(context));
    if (entry != kNoEntry) {
        answerFromLine(entry);
        if (!keeps)
            policyDropEntry(entry);
    }
    answer();
}

void GCacheCore::policySnoopMakeInvalid(request_context_t& context)
{
    ACE::SnoopRequest& request = *context.snoop;
    const uint32_t entry = heldLine(lookupSnoopRequest(context));
    if (entry != kNoEntry) {
        // The requester writes the whole line: dirty data here goes unwritten.
        setLineState(entry, tag::Dirty, false);
        policyDropEntry(entry);
    } else {
        endSnoopedLineReservations(context);
    }
    request.response = snoopAboveForBelow(context, false) & ACE::SnoopRequest::WasUnique;
}

void GCacheCore::endSnoopedLineReservations(const request_context_t& context)
{
    monitor.clearLine(lineKey(context.snoop->start, context.attributes.isNonSecure()));
}

uint64_t GCacheCore::snoopAboveForBelow(const request_context_t& context, bool suppliedHere)
{
    ACE::SnoopRequest& request = *context.snoop;
    if (snoopTargets(context.upstreamPort) == 0)
        return 0;
    const uint64_t key = lineKey(request.start, context.attributes.isNonSecure());
    if (request.op == ACE::MakeInvalid)
        return policySnoopUpstream(ACE::MakeInvalid, context, context.attributes, key, nullptr);
    PooledLine held(*this);
    const uint64_t answer = policySnoopUpstream(request.op, context, context.attributes, key, held.data());
    const bool newer = !suppliedHere || (answer & ACE::SnoopRequest::PassDirty) != 0;
    if ((answer & ACE::SnoopRequest::DataTransfer) && newer && context.bytes != 0)
        std::memcpy(request.data, held.data() + (context.range.lo & ram.lineMask()), context.bytes);
    return answer;
}

bool GCacheCore::awaitEntry(uint32_t entry, uint32_t op)
{
    try {
        checker.waitWhileEntryBusy(entry, op);
        return true;
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        return !checker.isEntryBusy(entry, op);
    }
}

void GCacheCore::cleanForMaintenance(uint32_t entry)
{
    EntryReservation held(*this, entry, ACE::CleanShared);
    if ((ram.tagOf(entry) & (tag::Valid | tag::Dirty)) == (tag::Valid | tag::Dirty))
        policyWriteBack(entry, true);
}

uint32_t GCacheCore::findLineToMaintain(uint64_t address, bool ns, uint32_t op)
{
    const uint64_t key = lineKey(address, ns);
    for (;;) {
        const uint32_t entry = findEntry(key);
        if (entry == kNoEntry || !checker.isEntryBusy(entry, op))
            return entry < ram.realEntries() ? entry : kNoEntry;
        // The line may have moved or left while its request ran.
        checker.waitWhileEntryBusy(entry, op);
    }
}

void GCacheCore::cleanAll()
{
    kq_deferred_actions::runPendingGuard run(deferred);
    for (uint32_t entry = 0; entry < ram.realEntries(); ++entry)
        if (awaitEntry(entry, ACE::CleanShared) &&
            (ram.tagOf(entry) & (tag::Valid | tag::Dirty)) == (tag::Valid | tag::Dirty))
            cleanForMaintenance(entry);
}

void GCacheCore::cleanByAddress(uint64_t address, bool ns)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    const uint64_t key = lineKey(address, ns);
    try {
        IncomingGuard claim(checker, ns_addr_range_t{key, key | ram.lineMask()}, ACE::CleanShared);
        deferred.run_all();
        const uint32_t entry = findLineToMaintain(address, ns, ACE::CleanShared);
        if (entry != kNoEntry && (ram.tagOf(entry) & tag::Dirty))
            cleanForMaintenance(entry);
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        // The line stays with the request in flight that holds it.
    }
}

void GCacheCore::cleanBySetWay(uint32_t set, uint32_t way, bool nsOnly)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    if (set >= ram.setCount() || way >= ram.wayCount())
        return;
    const uint32_t entry = set * ram.wayCount() + way;
    if (!awaitEntry(entry, ACE::CleanShared))
        return;
    const uint8_t state = setWayState(entry, nsOnly);
    if (state == 'x')
        cleanForMaintenance(entry);
    ++stats.clean_set_way_count;
    traceSources.maintenance_clean_set_way.fire(entry, nsOnly, ram.isValid(entry) ? state : 'I');
}

bool GCacheCore::dropForInvalidateAll(uint32_t entry, bool nsOnly, const char* message, uint32_t& dirtyReported,
                                      bool writeBackDirty)
{
    const uint64_t word = ram.tagOf(entry);
    if (!(word & tag::Valid) || (nsOnly && !(word & tag::NonSecure)))
        return false;
    if ((word & tag::Dirty) && message) {
        if (verbosity() >= 2) {
            if (dirtyReported == 0)
                std::cerr << componentName << ": " << message << "\n"
                          << (nsOnly ? "  (Non-secure world only)\n" : "  (Both secure and non-secure worlds)\n");
            if (dirtyReported < 10)
                printTag(std::cerr << "    ", word) << "\n";
            else if (dirtyReported == 10)
                std::cerr << "    ...\n";
        }
        ++dirtyReported;
    }
    if (writeBackDirty)
        writeBackAndDropEntry(entry);
    else
        policyDropEntry(entry);
    return (word & tag::Dirty) != 0;
}

void GCacheCore::writeBackAndDropEntry(uint32_t entry)
{
    try {
        EntryReservation held(*this, entry, ACE::CleanInvalid);
        if ((ram.tagOf(entry) & (tag::Valid | tag::Dirty)) == (tag::Valid | tag::Dirty) &&
            !policyWriteBack(entry, false).isOK())
            return;
        policyDropEntry(entry);
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        // The line stays, dirty, for a later clean to write.
    }
}

bool GCacheCore::invalidateAll(bool nsOnly, const char* message, bool writeBackDirty)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    uint32_t dirtyReported = 0;
    bool droppedDirty = false;
    // Entries held by requests in flight are dropped once every request has
    // ended, rather than waited for one at a time.
    std::vector<uint32_t> held;
    for (uint32_t entry = 0; entry < ram.realEntries(); ++entry) {
        if (checker.isEntryBusy(entry, ACE::NoOperation))
            held.push_back(entry);
        else
            droppedDirty |= dropForInvalidateAll(entry, nsOnly, message, dirtyReported, writeBackDirty);
    }
    try {
        while (!held.empty()) {
            checker.waitUntilNoRequestInFlight();
            std::vector<uint32_t> stillHeld;
            for (uint32_t entry : held) {
                if (checker.isEntryBusy(entry, ACE::NoOperation))
                    stillHeld.push_back(entry);
                else
                    droppedDirty |= dropForInvalidateAll(entry, nsOnly, message, dirtyReported, writeBackDirty);
            }
            held.swap(stillHeld);
        }
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        // The entries still held stay with their requests in flight.
    }
    if (dirtyReported != 0 && verbosity() >= 2) {
        std::cerr << "  Total : " << dirtyReported << "\n";
        ++stats.diagnostic_message_count;
    }
    return droppedDirty;
}

bool GCacheCore::invalidateByAddress(uint64_t address, bool ns, bool ifClean, const char* message,
                                     bool writeBackDirty)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    const uint64_t key = lineKey(address, ns);
    try {
        IncomingGuard claim(checker, ns_addr_range_t{key, key | ram.lineMask()}, ACE::MakeInvalid);
        deferred.run_all();
        const uint32_t entry = findLineToMaintain(address, ns, ACE::MakeInvalid);
        if (entry == kNoEntry)
            return false;
        const uint64_t word = ram.tagOf(entry);
        const bool dirty = (word & tag::Dirty) != 0;
        if (dirty && ifClean)
            return false;
        if (dirty && message && verbosity() >= 2) {
            ++stats.diagnostic_message_count;
            printTag(std::cerr << componentName << ": " << message << "\n    ", word) << std::endl;
        }
        if (writeBackDirty)
            writeBackAndDropEntry(entry);
        else
            policyDropEntry(entry);
        return dirty;
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        // The line stays with the request in flight that holds it.
        return false;
    }
}

void GCacheCore::invalidateBySetWay(uint32_t set, uint32_t way, bool nsOnly)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    if (set >= ram.setCount() || way >= ram.wayCount())
        return;
    const uint32_t entry = set * ram.wayCount() + way;
    if (!awaitEntry(entry, ACE::MakeInvalid))
        return;
    ++stats.invalidate_set_way_count;
    traceSources.maintenance_inv_set_way.fire(entry, nsOnly, setWayState(entry, nsOnly));
    const uint64_t word = ram.tagOf(entry);
    if (!ram.isValid(entry) || (nsOnly && !(word & tag::NonSecure)))
        return;
    if ((word & tag::Dirty) && verbosity() >= 2) {
        ++stats.diagnostic_message_count;
        printTag(std::cerr << componentName << ": invalidate-by-set" << set << "-way" << way << " hit a dirty line ",
                 word)
            << std::endl;
    }
    policyDropEntry(entry);
}

pv::Tx_Result GCacheCore::policyPreload(const pv::TransactionAttributes& attributes, uint64_t address,
                                        bool makeUnique)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    const uint32_t type = policyMemoryType(attributes);
    const bool coherent = !isWideShareability(attributes.shareability()) && type >= 2;
    if (!makeUnique)
        ++(coherent ? stats.read_once_preload_count : stats.read_no_snoop_preload_count);
    else if (!coherent)
        ++stats.operation_count[ACE::WriteNoSnoop];
    if (!allocatesLines || !MemoryTypePolicy::has(memoryTypePolicy.lookupMask, type))
        return pv::Tx_Result::WONTPREFETCH;
    request_context_t context =
        policyContext(-1, attributes, ACE::Default, address, nullptr, 0, request_context_t::KindPreload);
    // Making an inner or outer shareable line unique is a unique write
    // without data: the copies above go first, and neither its hit nor its
    // miss is traced.
    const bool uniqueWrite = makeUnique && !isWideShareability(context.attributes.shareability());
    return admitPolicyRequest(context, [&] {
        const counted_access_t access = makeUnique ? CountedWrite : readAccess(context);
        uint32_t entry = lookupUpstreamRequest(context);
        if (entry != kNoEntry) {
            countHit(context, access);
            if (!makeUnique)
                return pv::Tx_Result(pv::Tx_Result::OK);
            // No copy above may stay beside a line unique here.
            uniqueWriteHit(context, entry, uniqueWrite);
            if (entry != kNoEntry) {
                ram.setState(entry, tag::Unique, true);
                return pv::Tx_Result(pv::Tx_Result::OK);
            }
            // The line left while the copies above were taken away.
        }
        // A preload brings a line in only where its kind of access would.
        const uint16_t allocateMask =
            makeUnique ? memoryTypePolicy.writeAllocateMask : memoryTypePolicy.readAllocateMask;
        if (!MemoryTypePolicy::has(allocateMask, type))
            return pv::Tx_Result(pv::Tx_Result::WONTPREFETCH);
        countMiss(context, access, true, !uniqueWrite);
        pv::Tx_Result status;
        bool victimBusy = false;
        policyAllocate(context, context.attributes, address, makeUnique, status, victimBusy);
        // A caller that cannot wait for the victim does without the line.
        return victimBusy ? pv::Tx_Result(pv::Tx_Result::WONTPREFETCH) : status;
    });
}

bool GCacheCore::findInCache(const pv::TransactionAttributes& attributes, uint64_t address)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    const bool nonSecure = attributes.isNonSecure();
    if (!cacheEnable[nonSecure ? 1 : 0])
        return false;
    return findLine(address, nonSecure, !attributes.isDebug()) != kNoEntry;
}

uint32_t GCacheCore::findLine(uint64_t address, bool nonSecure, bool mayWait)
{
    const uint64_t key = lineKey(address, nonSecure);
    for (;;) {
        const uint32_t entry = findEntry(key);
        if (!mayWait || entry == kNoEntry || !checker.isEntryBusy(entry, ACE::NoOperation))
            return entry;
        try {
            checker.waitWhileEntryBusy(entry, ACE::NoOperation);
        } catch (const simple_hazard_checker::cannot_wait_error&) {
            // A method process or another host thread is answered from the
            // line as it stands.
            return entry;
        }
        // The line may have moved or left while its request ran.
    }
}

void GCacheCore::resetLines()
{
    kq_deferred_actions::runPendingGuard run(deferred);
    // Lines go without traces, leaving tag words of 0; a phantom entry that
    // a request still holds stays with it.
    for (uint32_t entry = 0; entry < ram.totalEntries(); ++entry) {
        if (phantomBusy[entry])
            continue;
        if (ram.isValid(entry))
            releaseLine(entry);
        ram.resetTag(entry);
    }
    monitor.clearAll();
    replacement.allocationMask = 0xFFFFFFFFu;
}

} // namespace cache

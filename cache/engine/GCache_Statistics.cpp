// What the engine counts and traces: hits and misses, unique writes,
// evictions, set/way and invalidate-all operations, imprecise aborts and
// far atomics.
#include "cache/engine/GCache_Internals.h"

#include "pv/FarAtomic.h"

#include <algorithm>
#include <cstring>

namespace cache {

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

void GCacheCore::reportImpreciseAbort(int32_t requester, uint64_t line, pv::Tx_Result status)
{
    ++stats.imprecise_error_count;
    const bool nonSecure = (line & kNonSecure) != 0;
    const uint32_t port = downstreamPortOf(requester, ACE::WriteBack, line);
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

} // namespace cache

// The exclusive monitor: the engine's reservations of exclusive loads,
// the stores and snoops that end them, and the global monitor's
// reservations counted and traced.
#include "cache/engine/GCache_Internals.h"

#include <algorithm>

namespace cache {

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

void GCacheCore::clearExclusiveMonitor()
{
    // The round-robin position survives the reset.
    for (exclusive_slot_t& slot : exclusiveSlots)
        slot = exclusive_slot_t();
}

bool GCacheCore::holdsReservations() const
{
    for (const exclusive_slot_t& slot : exclusiveSlots) {
        if (slot.master >= 0)
            return true;
    }
    return false;
}

void GCacheCore::storePassedEngine(uint64_t address, uint64_t bytes, bool nonSecure)
{
    const uint64_t first = (nonSecure ? kNonSecure : 0) | (address & kAddressMask);
    breakReservations(lineRangeOf(ns_addr_range_t{first, first + (bytes ? bytes - 1 : 0)}));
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
    int32_t master = static_cast<int32_t>(context.attributes.masterId);
    // The walk looks no further than the highest slot in use: a free slot
    // above it is reached only by the round-robin position.
    uint32_t inUse = 0;
    for (uint32_t n = 0; n < kExclusiveSlots; ++n) {
        if (exclusiveSlots[n].master >= 0)
            inUse = n + 1;
    }
    exclusive_slot_t* chosen = nullptr;
    exclusive_slot_t* free = nullptr;
    for (uint32_t n = 0; n < inUse && !chosen; ++n) {
        if (exclusiveSlots[n].master == master)
            chosen = &exclusiveSlots[n];
        else if (!free && exclusiveSlots[n].master < 0)
            free = &exclusiveSlots[n];
    }
    if (!chosen)
        chosen = free;
    if (!chosen) {
        chosen = &exclusiveSlots[nextExclusiveSlot];
        nextExclusiveSlot = (nextExclusiveSlot + 1) % kExclusiveSlots;
    }
    if (chosen->master >= 0 && chosen->master != master)
        ++stats.exclusive_reservation_lost_count;
    const exclusive_slot_t before = *chosen;
    chosen->master = master;
    chosen->range = context.range;
    // Stores that pass the engine would not end the reservation.
    const uint32_t held = findEntry(context.tag);
    if (held < ram.realEntries())
        watchLine(held);
    // The line the slot watched before may be watched by nothing else now.
    if (before.master >= 0 && lineRangeOf(before.range).lo != context.lines.lo)
        updateLineMonitor(lineRangeOf(before.range).lo);
}

bool GCacheCore::lineReservedHere(uint64_t line) const
{
    const ns_addr_range_t lines = lineRangeOf(ns_addr_range_t{line, line});
    for (const exclusive_slot_t& slot : exclusiveSlots) {
        if (slot.master >= 0 && slot.range.overlaps(lines))
            return true;
    }
    return false;
}

void GCacheCore::endSlot(exclusive_slot_t& slot)
{
    const uint64_t line = lineRangeOf(slot.range).lo;
    slot = exclusive_slot_t();
    updateLineMonitor(line);
}

pv::Tx_Result GCacheCore::exclusiveStore(request_context_t& context)
{
    int32_t master = static_cast<int32_t>(context.attributes.masterId);
    // The monitor watches whole lines: any bytes of the reserved line pass.
    const bool holds =
        std::any_of(std::begin(exclusiveSlots), std::end(exclusiveSlots), [&](const exclusive_slot_t& slot) {
            return slot.master == master && slot.range.overlaps(context.lines);
        });
    if (!holds) {
        // An exclusive store elsewhere ends the master's reservation too.
        for (exclusive_slot_t& slot : exclusiveSlots) {
            if (slot.master == master)
                endSlot(slot);
        }
        ++stats.exclusive_store_fail_count;
        return pv::Tx_Result::EXCLUSIVEABORT;
    }
    ++stats.exclusive_store_pass_count;
    // A store that succeeds ends every reservation of its lines.
    for (exclusive_slot_t& slot : exclusiveSlots) {
        if (slot.master >= 0 && slot.range.overlaps(context.lines))
            endSlot(slot);
    }
    return pv::Tx_Result::OK;
}

pv::Tx_Result GCacheCore::exclusiveAccess(request_context_t& context, bool isRead)
{
    if (!isRead)
        return exclusiveStore(context);
    exclusiveLoad(context);
    return pv::Tx_Result::OK;
}

void GCacheCore::breakReservations(const ns_addr_range_t& lines, int32_t spared)
{
    for (exclusive_slot_t& slot : exclusiveSlots) {
        if (slot.master >= 0 && slot.master != spared && slot.range.overlaps(lines)) {
            endSlot(slot);
            ++stats.exclusive_reservation_lost_count;
        }
    }
}

void GCacheCore::requestEndsReservations(const request_context_t& context, bool isRead)
{
    // A store ends the reservations of its lines, its own master's included.
    if (!isRead) {
        breakReservations(context.lines);
        return;
    }
    // A caching master's store reaches here as the request that makes its
    // copy unique; it is a store to the line for every other master.
    if (context.op == ACE::ReadUnique || context.op == ACE::CleanUnique || context.op == ACE::MakeUnique)
        breakReservations(context.lines, static_cast<int32_t>(context.attributes.masterId));
}

void GCacheCore::reserveLine(uint32_t master, uint64_t line, const ns_addr_range_t& bytes, uint32_t entry)
{
    uint64_t before = 0;
    const bool moves = monitor.reservedLineOf(master, before) && before != line;
    monitor.reserve(master, line, bytes);
    if (entry != kNoEntry)
        setLineFlag61(entry);
    // The master's reservation left its old line without a word.
    if (moves)
        updateLineMonitor(before);
}

void GCacheCore::watchLine(uint32_t entry)
{
    // Accesses that pass the engine would not reach the monitor.
    if ((ram.tagOf(entry) & tag::Prefetched) && !ram.view(entry).record->grants.empty())
        revokeLineObservers(entry);
    ram.setState(entry, tag::WriteMonitored, true);
}

void GCacheCore::setLineFlag61(uint32_t entry)
{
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
    const bool watched =
        monitor.isLineReserved(line) || lineReservedHere(line) || ram.view(entry).record->mismatchCount != 0;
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

bool GCacheCore::globalExclusiveStore(const pv::TransactionAttributes& attributes, uint64_t key)
{
    uint64_t broken = 0;
    const bool pass = monitor.storeExclusive(attributes.masterId, key, &broken);
    ++(pass ? stats.exclusive_store_pass_count : stats.exclusive_store_fail_count);
    if (broken != 0)
        ++stats.reservation_clearing_access_count;
    return pass;
}

} // namespace cache

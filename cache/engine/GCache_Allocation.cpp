// Line allocation: the victim of a set chosen and written back, the line
// filled from a cache above or from below, and preloads, which bring a line
// in ahead of use.
#include "cache/engine/GCache_Internals.h"

#include "cache/coherency/NsAddrRange.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace cache {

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
                if (snoop.flags() & ACE::SnoopRequest::Error)
                    return pv::Tx_Result::ABORT;
                if (snoop.flags() & ACE::SnoopRequest::PassDirty) {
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
        const uint8_t answer = snoop.flags();
        if (answer & ACE::SnoopRequest::Error)
            return pv::Tx_Result::ABORT;
        if (answer & ACE::SnoopRequest::DataTransfer) {
            bool wasUnique = (answer & ACE::SnoopRequest::WasUnique) && !(answer & ACE::SnoopRequest::IsShared);
            installLinefill(context, (answer & ACE::SnoopRequest::PassDirty) != 0, unique || wasUnique);
            return pv::Tx_Result::OK;
        }
    }
    uint8_t below = 0;
    pv::Tx_Result status =
        transferLine(context.upstreamPort, true, ACE::ReadNoSnoop, context.attributes, entry, context.tag, &below);
    if (!status.isOK())
        return status;
    // The level below says how the line may be held here: dirty data it
    // passed is this cache's to write back.
    installLinefill(context, (below & ACE::SnoopRequest::PassDirty) != 0, !(below & ACE::SnoopRequest::IsShared));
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
    pv::Tx_Result status = transferLine(-1, false, ACE::WriteBack, view.record->attributes, entry, *view.tag);
    if (status.isOK())
        setLineState(entry, tag::Dirty, false);
    return status;
}

void GCacheCore::reportEvictionError(uint32_t entry, pv::Tx_Result status)
{
    if (kq::pvCacheVerbosity() >= 1) {
        std::cerr << componentName << "-entry" << entry << " ";
        printNsAddrRange(std::cerr, ram.lineRangeOf(ram.tagOf(entry)));
        std::cerr << ": the write-back of the evicted line answered " << status.getStatus()
                  << "; its data are lost.\n";
    }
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

void GCacheCore::discardEntry(uint32_t entry)
{
    discardData(entry);
    invalidateEntry(entry);
}

void GCacheCore::discardData(uint32_t entry)
{
    if (ram.isValid(entry) && (ram.tagOf(entry) & tag::Dirty)) {
        ++stats.dirty_lines_dropped_count;
        setLineState(entry, tag::Dirty, false);
    }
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
                                    uint64_t address, bool unique, pv::Tx_Result& status, bool& victimBusy,
                                    bool delivers)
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
    uint8_t answer = 0;
    // Data passed from above brings no tags; memory's come with its data.
    const entry_view_t victimView = ram.view(victim);
    ram.clearGranuleTags(victimView);
    if (snooping)
        answer = ACE::SnoopRequest::responseFlags(policySnoopUpstream(op, context, fill, key, lineData(victim)));
    bool dirty = false;
    bool installedUnique = unique;
    const bool snooped = (answer & ACE::SnoopRequest::DataTransfer) != 0;
    uint8_t lineBeats[kMaxLineLength / 8];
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
        std::fill_n(lineBeats, ram.lineLength() / 8, uint8_t(pv::Tx_Result::Undefined));
        status = policyDownstream(true, op, fill, key, lineData(victim), ram.lineLength(), &below, latencyOf(request),
                                  &fillTags, lineBeats);
        dirty = (below & ACE::SnoopRequest::PassDirty) != 0;
        installedUnique = unique || !((below | answer) & ACE::SnoopRequest::IsShared);
    }
    if (!status.isOK()) {
        ++stats.linefill_failed_count;
        if (delivers)
            status = deliverFailedLine(request, lineData(victim), lineBeats, status);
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
    return policyAllocate(request, attributes, address, unique, status, victimBusy, delivers);
}

pv::Tx_Result GCacheCore::policyPreload(const pv::TransactionAttributes& attributes, uint64_t address,
                                        bool makeUnique, uint64_t* response)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    const uint32_t type = policyMemoryType(attributes);
    const bool coherent = !isWideShareability(attributes.shareability()) && type >= 2;
    if (!makeUnique)
        ++(coherent ? stats.read_once_preload_count : stats.read_no_snoop_preload_count);
    else if (!coherent)
        ++stats.operation_count[ACE::WriteNoSnoop];
    // An exclusive preload moves no data for the monitor to decide on: it is
    // refused and changes nothing.
    if (!allocatesLines || !MemoryTypePolicy::has(memoryTypePolicy.lookupMask, type) || attributes.isExclusive())
        return pv::Tx_Result::WONTPREFETCH;
    request_context_t context =
        policyContext(-1, attributes, ACE::Default, address, nullptr, 0, request_context_t::KindPreload);
    // Making an inner or outer shareable line unique is a unique write
    // without data: the copies above go first, and its hit or miss is
    // counted but not traced. A non-shareable line has no copies above to
    // take.
    const bool shareable = !isWideShareability(context.attributes.shareability());
    const bool uniqueWrite = makeUnique && shareable;
    // A preload for a read is served as that read from the line it finds or
    // brings in, with no data to move.
    const auto readFrom = [&](uint32_t entry) {
        context.op = shareable ? ACE::ReadOnce : ACE::ReadNoSnoop;
        context.entry = entry;
        traceEntryAccess(context);
        if (response && shareable)
            *response = ACE::SnoopRequest::responseWord(heldLineAnswer(ram.tagOf(entry)));
        return pv::Tx_Result(pv::Tx_Result::OK);
    };
    // A preload for writing is served as that write without data: the line
    // is written as far as the write's reservations go, and is left as
    // clean as it was. Nothing goes below for a write-through line, so
    // nothing was prefetched for it.
    const auto writeInto = [&](uint32_t entry) {
        context.op = shareable ? ACE::PseudoWriteOnce : ACE::WriteNoSnoop;
        context.entry = entry;
        storeEndsReservations(context.attributes.masterId, context.lines.lo, false);
        traceEntryAccess(context);
        return MemoryTypePolicy::has(memoryTypePolicy.writeThroughMask, type)
                   ? pv::Tx_Result(pv::Tx_Result::WONTPREFETCH)
                   : pv::Tx_Result(pv::Tx_Result::OK);
    };
    return admitPolicyRequest(context, [&] {
        const counted_access_t access = makeUnique ? CountedWrite : readAccess(context);
        uint32_t entry = lookupUpstreamRequest(context);
        if (entry != kNoEntry) {
            countHit(context, access);
            if (!makeUnique)
                return readFrom(entry);
            // No copy above may stay beside a line unique here.
            uniqueWriteHit(context, entry, uniqueWrite);
            if (entry != kNoEntry)
                return writeInto(entry);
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
        entry = policyAllocate(context, context.attributes, address, makeUnique, status, victimBusy);
        if (entry != kNoEntry && !makeUnique)
            return readFrom(entry);
        if (entry != kNoEntry && status.isOK())
            return writeInto(entry);
        // A caller that cannot wait for the victim does without the line.
        return victimBusy ? pv::Tx_Result(pv::Tx_Result::WONTPREFETCH) : status;
    });
}

} // namespace cache

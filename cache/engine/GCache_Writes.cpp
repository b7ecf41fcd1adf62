// The write paths: unique writes (the copies above taken away first, dirty
// data they pass merged or written below), writes that hit a held line,
// and the WriteBack and WriteClean of an owner above.
#include "cache/engine/GCache_Internals.h"

#include "cache/coherency/NsAddrRange.h"

#include <cstring>
#include <iostream>

namespace cache {

namespace {

// What dirty data passed to a clean keeps of the request's attributes: not
// the exclusive, debug, maintenance and locked bits, nor bits 24 up.
constexpr uint32_t kPassedDirtyFlags = 0x00E1FFFF;

} // namespace

pv::Tx_Result GCacheCore::writeRequest(request_context_t& context)
{
    const bool farAtomic = context.kind == request_context_t::KindFarAtomic;
    // A far atomic of no bytes still holds its one byte's line: the copies
    // above give it up as for any unique write.
    if (!farAtomic && context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    if (!farAtomic && takesLine(context))
        return cachedWrite(context);
    auto passOn = [&] { return farAtomic ? forwardFarAtomic(context, true) : forward(context, false, context.op, true); };
    if (!isCacheable(context.attributes))
        return passOn();
    PhantomLine line(*this, context.lines);
    if (!line.valid())
        return pv::Tx_Result::ABORT;
    line.link(false);
    ACE::SnoopRequest snoop;
    prepareSnoop(snoop, context, ACE::CleanInvalid, line.data, context.lines);
    snoopUpstream(snoop, context, true);
    if (!(snoop.flags() & ACE::SnoopRequest::PassDirty)) {
        ++stats.write_unique_forward_count;
        return passOn();
    }
    // A peer passed its dirty line: the write merges into it and the whole
    // line goes to memory.
    ++stats.write_unique_merge_count;
    holdPassedLine(line, context, (snoop.flags() & ACE::SnoopRequest::WasUnique) != 0);
    const pv::TransactionAttributes written = passedDirtyAttributes(context.attributes, false, 0);
    if (!farAtomic) {
        std::memcpy(line.data + (context.range.lo - context.lines.lo), context.data, context.bytes);
        return writeBack(context, line, ACE::WriteBack, written);
    }
    // An atomic whose operand reaches into the next line is performed below,
    // once the line is there.
    if (context.range.hi > context.lines.lo + ram.lineMask()) {
        writeBack(context, line, ACE::WriteBack, written);
        return passOn();
    }
    const pv::Tx_Result performed =
        performFarAtomic(context, *context.access->farAtomic, line.data + (context.range.lo - context.lines.lo));
    const pv::Tx_Result status = writeBack(context, line, ACE::WriteBack, written);
    return performed.isOK() ? status : performed;
}

pv::Tx_Result GCacheCore::writeBackRequest(request_context_t& context, ACE::ace_operation_t op)
{
    uint32_t entry = allocatesLines && context.bytes ? findEntry(context.tag) : kNoEntry;
    if (entry == kNoEntry || entry >= ram.realEntries()) {
        ++(op == ACE::WriteBack ? stats.write_back_forward_count : stats.write_clean_forward_count);
        // A write-back of no bytes has nothing to send.
        if (context.bytes == 0)
            return pv::Tx_Result::WONTPREFETCH;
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
        if (kq::pvCacheVerbosity() >= 2) {
            ++stats.diagnostic_message_count;
            std::cerr << componentName << "-entry" << entry << " ";
            printNsAddrRange(std::cerr, context.range);
            std::cerr << ": A WriteClean/WriteBack was received from upstream port" << context.upstreamPort
                      << " but hit in the cache as:-\n    ";
            printTag(std::cerr, held) << "\n"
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
            // answer's value; the address keeps its world.
            written.flags = static_cast<uint32_t>(answer) & ~pv::TransactionAttributes::NonSecure;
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
        // A line made dirty by the snoop is looked up and snooped again.
        const bool changed = upgradeSharedLine(context, entry, ACE::CleanInvalid, true, [&](uint8_t flags) {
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
        // One that moves nothing is refused and leaves the reservation.
        if (count == 0)
            return pv::Tx_Result::WONTPREFETCH;
        if (!globalExclusiveStore(attributes, key))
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
        // A write that moves nothing and takes no line is no miss.
        if (!unique && (allocating || count != 0))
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
                    reportImpreciseAbort(-1, context.range.lo, status);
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
        traceEntryAccess(context);
        return pv::Tx_Result::ABORT;
    }
    // A line that is already this cache's alone and dirty may take the
    // requester's later writes directly; one this write makes so waits for
    // the next. Writes to a write-through line would not reach memory that
    // way, and an exclusive writer's would pass the monitor by.
    if (!writeThrough && !attributes.isExclusive())
        grantLine(context, true);
    copyBytes(lineData(entry) + (address & ram.lineMask()), context.data, count);
    // The exclusive writer marks its line dirty, whatever the type.
    if (!writeThrough)
        setLineState(entry, tag::Dirty | tag::Unique, true);
    else if (attributes.isExclusive())
        setLineState(entry, tag::Dirty, true);
    if (hit && breaksReservations)
        storeEndsReservations(attributes.masterId, key, false);
    traceEntryAccess(context);
    const pv::Tx_Result status = tags.complete(pv::Tx_Result::OK);
    if (!writeThrough || !status.isOK())
        return status;
    ++stats.write_through_count;
    // The write goes on as it came, within the domain too.
    return policyDownstreamUnchanged(false, context.op, context.attributes, address, context.data, count, nullptr,
                                     latencyOf(context), tagOperationOf(context));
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

} // namespace cache

// The snoop paths: snoops that arrive from below, answered from the line
// held here and by the caches above, for the coherent paths and the
// memory-type policy's paths.
#include "cache/engine/GCache_Internals.h"

#include "cache/coherency/NsAddrRange.h"
#include "cache/engine/DiagnosticText.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace cache {

namespace {

using UpstreamGuard = ReleaseGuard<QueuedRecord, &simple_hazard_checker::releaseUpstream>;

} // namespace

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
            snoop.addFlags(ACE::SnoopRequest::Error);
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        snoop.setResponse(ACE::SnoopRequest::Error);
    }
    // A report the checker holds (a reentrancy mode it did not know) goes
    // out once the snoop's record is released.
    checker.flushReport();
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
    // A cache below with longer lines may snoop several lines of this one:
    // only the bytes of the first line move. The length counts in 32 bits:
    // a range of 2^32 bytes is empty.
    const uint64_t first = snoop.start & kAddressMask;
    const uint64_t last = snoop.end & kAddressMask;
    const uint32_t length = last < first ? 0 : static_cast<uint32_t>(last - first + 1);
    const uint32_t bytes = std::min(length, ram.lineLength() - static_cast<uint32_t>(first & ram.lineMask()));
    if (bytes != 0)
        context.range.hi = context.range.lo + (bytes - 1);
    context.data = snoop.data;
    context.bytes = snoop.data ? bytes : 0;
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
    bool maintenance = cleansOrInvalidates(context.op);
    return maintenance ? line <= snooped : line == snooped;
}

uint32_t GCacheCore::lookupForSnoop(const request_context_t& context) const
{
    uint32_t entry = findEntry(context.tag);
    if (entry >= ram.realEntries())
        return entry;
    bool maintenance = cleansOrInvalidates(context.op);
    if (!maintenance && !snoopSeesLine(context, ram.tagOf(entry)))
        return kNoEntry;
    return entry;
}

uint32_t GCacheCore::lookupSnoopRequest(request_context_t& context)
{
    // A line on its way out in a phantom entry is checked as a held one.
    uint32_t entry = findEntry(context.tag);
    context.entry = entry;
    if (entry == kNoEntry)
        return entry;
    const uint64_t held = ram.tagOf(entry);
    reportSecurityAlias(context, entry);
    if (snoopSeesLine(context, held))
        return entry;
    markMixedAttributeLine(context);
    const bool maintenance = cleansOrInvalidates(context.op);
    if (kq::pvCacheVerbosity() >= 2) {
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
    if (kq::pvCacheVerbosity() >= 2) {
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
    // A copy on its way out in a phantom entry is an alias too.
    uint32_t alias = findEntry(context.tag ^ kNonSecure);
    if (alias != kNoEntry && ((held | ram.tagOf(alias)) & tag::Dirty)) {
        traceSources.ns_s_dirty_hit.fire(context.tag & tag::LineAddress & kAddressMask, entry, held, alias,
                                         ram.tagOf(alias));
        ++stats.ns_s_dirty_hit_count;
    }
}

pv::Tx_Result GCacheCore::snoopRead(request_context_t& context, bool makeShared)
{
    ACE::SnoopRequest& answer = *context.snoop;
    uint8_t upFlags = 0;
    uint32_t entry = lookupSnoopRequest(context);
    if (entry != kNoEntry && entry < ram.realEntries()) {
        // A copy above may be newer than the line held here.
        ACE::SnoopRequest up;
        prepareSnoop(up, context, context.op, context.data, context.range);
        snoopUpstream(up, context, true);
        upFlags = up.flags();
        EntryReservation reserved(*this, entry, context.op);
        if (upFlags & ACE::SnoopRequest::DataTransfer) {
            ++stats.snoop_miss_count;
            answer.setResponse(upFlags & kPassedUpFlags);
            return pv::Tx_Result::OK;
        }
        if (!ram.isValid(entry) || lookupForSnoop(context) != entry)
            entry = kNoEntry;
    }
    if (entry != kNoEntry) {
        ++stats.snoop_hit_count;
        return answerSnoopFromLine(context, entry, makeShared, upFlags & ACE::SnoopRequest::Error);
    }
    ++stats.snoop_miss_count;
    ACE::SnoopRequest up;
    prepareSnoop(up, context, context.op, context.data, context.range);
    snoopUpstream(up, context, true);
    answer.setResponse(up.flags() & kPassedUpFlags);
    if (up.flags() & ACE::SnoopRequest::DataTransfer)
        return pv::Tx_Result::OK;
    // The line may have come in while the caches above were asked.
    entry = heldLine(lookupForSnoop(context));
    if (entry == kNoEntry)
        return pv::Tx_Result::OK;
    ++stats.snoop_hit_count;
    return answerSnoopFromLine(context, entry, makeShared, up.flags() & ACE::SnoopRequest::Error);
}

pv::Tx_Result GCacheCore::answerSnoopFromLine(request_context_t& context, uint32_t entry, bool makeShared,
                                              uint8_t error)
{
    context.entry = entry;
    const bool wasUnique = (ram.tagOf(entry) & tag::Unique) != 0;
    if (makeShared)
        setLineState(entry, tag::Unique, false);
    if (context.data) {
        std::memcpy(context.data, lineData(entry) + (context.range.lo - (ram.tagOf(entry) & kLineKeyMask)),
                    context.bytes);
        traceEntryAccess(context);
    }
    context.snoop->setResponse(ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared |
                               (wasUnique ? ACE::SnoopRequest::WasUnique : 0) | error);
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
    uint32_t entry = lookupSnoopRequest(context);
    if (entry < ram.realEntries()) {
        // The requester writes the whole line: dirty data here goes unwritten.
        setLineState(entry, tag::Dirty, false);
        invalidateEntry(entry);
    } else if (entry != kNoEntry) {
        ram.clearTag(entry);
    }
    ACE::SnoopRequest up;
    prepareSnoop(up, context, ACE::MakeInvalid, nullptr, context.lines);
    snoopUpstream(up, context, true);
    answer.setResponse(up.flags() & (ACE::SnoopRequest::WasUnique | ACE::SnoopRequest::Error));
    return pv::Tx_Result::OK;
}

void GCacheCore::policySnoop(ACE::SnoopRequest& request)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    request.response = 0;
    request_context_t context = snoopContext(request);
    if (request.op == ACE::DebugRead || request.op == ACE::DebugWrite)
        return policyDebugSnoop(context);
    if (request.op == ACE::NoOperation)
        return;
    if (request.op < ACE::ReadOnce || request.op > ACE::MakeInvalid) {
        // No other operation is snooped: ReadNoSnoop, CleanUnique, MakeUnique
        // and the writes are refused.
        request.setResponse(ACE::SnoopRequest::Error);
        return;
    }
    try {
        UpstreamGuard guard(checker, checker.acquireUpstream(context.lines, request.op));
        deferred.run_all();
        policySnoopRequest(context);
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        request.setResponse(ACE::SnoopRequest::Error);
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
        const uint8_t above = policySnoopOwnBytes(context);
        if (above & ACE::SnoopRequest::DataTransfer) {
            request.setResponse(servedAboveAnswer(above));
            return;
        }
        // The line may have come in while the caches above were asked.
        entry = heldLine(lookupForSnoop(context));
        if (entry == kNoEntry) {
            // An Error above means a copy there may have gone unasked.
            request.setResponse(above & (ACE::SnoopRequest::IsShared | ACE::SnoopRequest::Error));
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
        request.setResponse(ACE::SnoopRequest::Error);
        return;
    }
    request.setResponse((context.bytes != 0 ? ACE::SnoopRequest::DataTransfer : 0) | ACE::SnoopRequest::IsShared |
                        (unique ? ACE::SnoopRequest::WasUnique : 0));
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
    uint32_t value = 0;
    // The answer of the caches above, a response word.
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
            !(ACE::SnoopRequest::responseFlags(above) & ACE::SnoopRequest::DataTransfer)) {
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
        const uint8_t said = ACE::SnoopRequest::responseFlags(above);
        const bool error = failed || (!hit && (said & ACE::SnoopRequest::Error));
        request.setResponse(
            (said & (ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty | ACE::SnoopRequest::WasUnique)) |
                (supplied ? ACE::SnoopRequest::DataTransfer : 0) | (passedDirty() ? ACE::SnoopRequest::PassDirty : 0) |
                (wasUnique ? ACE::SnoopRequest::WasUnique : 0) | (keeps ? ACE::SnoopRequest::IsShared : 0) |
                (error ? ACE::SnoopRequest::Error : 0),
            value ? value : static_cast<uint32_t>(above));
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
    request.setResponse(ACE::SnoopRequest::responseFlags(snoopAboveForBelow(context, false)) &
                        ACE::SnoopRequest::WasUnique);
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
    const uint8_t flags = ACE::SnoopRequest::responseFlags(answer);
    const bool newer = !suppliedHere || (flags & ACE::SnoopRequest::PassDirty) != 0;
    if ((flags & ACE::SnoopRequest::DataTransfer) && newer && context.bytes != 0)
        std::memcpy(request.data, held.data() + (context.range.lo & ram.lineMask()), context.bytes);
    return answer;
}

} // namespace cache

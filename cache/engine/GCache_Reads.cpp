// The read paths: shared reads and ReadUnique, served from a line held
// here, from a cache above or from below, and the answer that tells the
// requester how it may hold the line.
#include "cache/engine/GCache_Internals.h"

#include <algorithm>
#include <cstring>

namespace cache {

namespace {

// The answer to a requester that takes the data over, with its dirtiness.
uint8_t handedOver(bool dirty)
{
    return static_cast<uint8_t>(ACE::SnoopRequest::DataTransfer | (dirty ? ACE::SnoopRequest::PassDirty : 0));
}

} // namespace

pv::Tx_Result GCacheCore::readRequest(request_context_t& context, ACE::ace_operation_t snoopOp)
{
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    if (takesLine(context))
        return cachedRead(context, snoopOp);
    uint8_t seen = 0;
    if (isCacheable(context.attributes) && snoopTargets(context.upstreamPort) != 0) {
        // The whole line is asked for: a cache that gives its copy up hands
        // all of it over, dirty data included.
        PhantomLine line(*this, context.lines);
        if (!line.valid())
            return pv::Tx_Result::ABORT;
        line.link(false);
        ACE::SnoopRequest snoop;
        prepareSnoop(snoop, context, snoopOp, line.data, context.lines);
        snoopUpstream(snoop, context, true);
        const uint8_t answer = snoop.flags();
        if (answer & ACE::SnoopRequest::DataTransfer) {
            uint8_t flags = servedAboveAnswer(answer);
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
        holdPassedLine(line, context, (flags & ACE::SnoopRequest::WasUnique) != 0);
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
    // Whatever its memory type, every other copy goes, and the line comes
    // whole into a phantom entry: from the cache above that gives it up,
    // else from below.
    PhantomLine line(*this, context.lines);
    if (!line.valid())
        return pv::Tx_Result::ABORT;
    line.link(false);
    ACE::SnoopRequest snoop;
    prepareSnoop(snoop, context, ACE::ReadUnique, line.data, context.lines);
    snoopUpstream(snoop, context, true);
    const uint8_t answer = snoop.flags();
    hitOrMissTrace(false, false).fire(true, false, context.attributes.masterId, kHitOrMissLatency);
    countReadUniqueMiss(answer);
    bool dirty = (answer & ACE::SnoopRequest::PassDirty) != 0;
    if (answer & ACE::SnoopRequest::DataTransfer) {
        installLineAt(line.entry, context, dirty, (answer & ACE::SnoopRequest::WasUnique) != 0);
    } else {
        pv::TransactionAttributes fill = context.attributes;
        fill.flags &= ~(pv::TransactionAttributes::Exclusive | pv::TransactionAttributes::CacheMaintenance);
        uint8_t below = 0;
        uint8_t lineBeats[kMaxLineLength / 8];
        std::fill_n(lineBeats, ram.lineLength() / 8, uint8_t(pv::Tx_Result::Undefined));
        LineTagTransfer fillTags(ram.view(line.entry).granuleTags, false);
        const pv::Tx_Result status =
            sendDownstream(context.upstreamPort, true, ACE::ReadUnique, fill, context.lines.lo, line.data,
                           ram.lineLength(), 3, true, &fillTags, true, &below, nullptr, lineBeats);
        dirty = (below & ACE::SnoopRequest::PassDirty) != 0;
        if (!status.isOK()) {
            // The requester holds what came of the line, each beat with its
            // own status.
            respond(context, handedOver(dirty));
            return deliverFailedLine(context, line.data, lineBeats, status);
        }
        installLineAt(line.entry, context, dirty, !(below & ACE::SnoopRequest::IsShared));
    }
    return handOverUniqueLine(context, line, dirty, [&] {
        writeBack(context, line, ACE::WriteBack, passedDirtyAttributes(context.attributes, false, 0));
    });
}

template <class WriteDirty>
pv::Tx_Result GCacheCore::handOverUniqueLine(request_context_t& context, PhantomLine& line, bool dirty,
                                             WriteDirty writeDirty)
{
    context.entry = line.entry;
    const pv::Tx_Result read = readLine(context);
    const bool wholeLine = context.range.lo == context.lines.lo && context.range.hi == context.lines.hi;
    if (dirty && (!wholeLine || !read.isOK())) {
        // The requester takes only part of the dirty line, or none of it:
        // the line goes to memory, where the rest of the access finds it.
        line.link();
        writeDirty();
        dirty = false;
    }
    if (!read.isOK())
        return read;
    // The requester holds the line alone, dirty when it owns the dirty data.
    respond(context, handedOver(dirty));
    return pv::Tx_Result::OK;
}

pv::Tx_Result GCacheCore::deliverFailedLine(const request_context_t& context, const uint8_t* line,
                                            const uint8_t* lineBeats, pv::Tx_Result status)
{
    const uint64_t offset = context.range.lo - context.lines.lo;
    copyBytes(context.data, line + offset, context.bytes);
    const uint32_t beatBytes = context.widthCode < 0 ? 0 : 1u << context.widthCode;
    uint8_t worst = pv::Tx_Result::OK;
    for (uint32_t byte = 0; byte < context.bytes; ++byte) {
        // A beat below that recorded nothing answered as the whole read.
        const uint8_t below = lineBeats[(offset + byte) / 8];
        const uint8_t answer = std::max<uint8_t>(
            below == pv::Tx_Result::Undefined ? static_cast<uint8_t>(status.getStatus()) : below, pv::Tx_Result::OK);
        worst = std::max(worst, answer);
        if (context.beatStatus && beatBytes != 0) {
            uint8_t& beat = context.beatStatus[byte / beatBytes];
            beat = byte % beatBytes == 0 ? answer : std::max(beat, answer);
        }
    }
    return worst < pv::Tx_Result::ABORT ? pv::Tx_Result(pv::Tx_Result::OK) : status;
}

void GCacheCore::countReadUniqueMiss(uint8_t answer)
{
    stats_t::read_unique_outcome_count_t& outcome = stats.read_unique_outcome;
    ++(!(answer & ACE::SnoopRequest::DataTransfer) ? outcome.miss_below
       : (answer & ACE::SnoopRequest::WasUnique)   ? outcome.miss_unique_above
       : (answer & ACE::SnoopRequest::PassDirty)   ? outcome.miss_dirty_above
                                                   : outcome.miss_clean_above);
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

uint32_t GCacheCore::readLineEntry(request_context_t& context, uint32_t type, counted_access_t counted,
                                   bool& answered, pv::Tx_Result& answer)
{
    const pv::TransactionAttributes& attributes = context.attributes;
    answered = false;
    uint32_t entry = lookupUpstreamRequest(context);
    if (entry != kNoEntry) {
        countHit(context, counted);
        return entry;
    }
    const uint16_t allocateMask = attributes.isExclusive() ? memoryTypePolicy.exclusiveReadAllocateMask
                                                           : memoryTypePolicy.readAllocateMask;
    const bool allocating = MemoryTypePolicy::has(allocateMask, type);
    if (!allocating) {
        if (context.bytes != 0)
            countMiss(context, counted, false);
        return kNoEntry;
    }
    countMiss(context, counted, true);
    bool victimBusy = false;
    entry = policyAllocate(context, attributes, context.range.lo & kAddressMask, false, answer, victimBusy, true);
    // A caller that cannot wait for the victim reads as if its type did not
    // allocate.
    answered = entry == kNoEntry && !victimBusy;
    context.entry = entry;
    return entry;
}

void GCacheCore::placeAccessBeats(request_context_t& context)
{
    const pv::AccessBase* access = context.access;
    const uint32_t beatBytes = access ? access->beatBytes() : 0;
    if (beatBytes == 0 || !access->beatStatus || !access->data || !context.data || context.data < access->data)
        return;
    context.widthCode = access->log2BeatSize;
    context.beatStatus = access->beatStatus + (context.data - access->data) / beatBytes;
}

pv::Tx_Result GCacheCore::policyReadRequest(request_context_t& context, uint32_t type)
{
    const pv::TransactionAttributes& attributes = context.attributes;
    bool answered = false;
    pv::Tx_Result answer;
    const uint32_t entry = readLineEntry(context, type, CountedRead, answered, answer);
    if (answered)
        return answer;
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
        bool answered = false;
        pv::Tx_Result answer;
        entry = readLineEntry(context, type, CountedSharedRead, answered, answer);
        if (answered)
            return answer;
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
        const uint8_t flags = policySnoopOwnBytes(context);
        if (flags & ACE::SnoopRequest::DataTransfer) {
            respond(context, servedAboveAnswer(flags));
            return pv::Tx_Result::OK;
        }
        sharedAbove = (flags & ACE::SnoopRequest::IsShared) != 0;
    }
    ++stats.forwarded_count;
    return readBelowForRequester(context, context.op, sharedAbove);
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
            const bool changed = upgradeSharedLine(context, entry, snoopOp, false, [&](uint8_t flags) {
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
    PhantomLine line(*this, context.lines);
    if (!line.valid())
        return pv::Tx_Result::ABORT;
    const uint8_t flags =
        ACE::SnoopRequest::responseFlags(policySnoopUpstream(ACE::ReadUnique, context, attributes, key, line.data));
    countReadUniqueMiss(flags);
    pv::Tx_Result status = pv::Tx_Result::OK;
    bool dirty = false;
    if (flags & ACE::SnoopRequest::DataTransfer) {
        dirty = (flags & ACE::SnoopRequest::PassDirty) != 0;
        // The line taken from above is installed before the miss is told.
        installLineAt(line.entry, context, dirty, (flags & ACE::SnoopRequest::WasUnique) != 0);
        countMiss(context, CountedSharedRead, false);
        if (!(flags & ACE::SnoopRequest::WasUnique)) {
            status = cleanUniqueBelow(attributes, key, latencyOf(context));
            if (!status.isOK())
                reportImpreciseAbort(-1, key, status);
        }
    } else {
        countMiss(context, CountedSharedRead, false);
        ++stats.forwarded_count;
        uint8_t below = 0;
        LineTagTransfer fillTags(ram.view(line.entry).granuleTags, false);
        uint8_t lineBeats[kMaxLineLength / 8];
        std::fill_n(lineBeats, ram.lineLength() / 8, uint8_t(pv::Tx_Result::Undefined));
        status = policyDownstream(true, ACE::ReadUnique, attributes, key, line.data, ram.lineLength(), &below,
                                  latencyOf(context), &fillTags, lineBeats);
        if (!status.isOK()) {
            placeAccessBeats(context);
            return deliverFailedLine(context, line.data, lineBeats, status);
        }
        dirty = (below & ACE::SnoopRequest::PassDirty) != 0;
        installLineAt(line.entry, context, dirty, !(below & ACE::SnoopRequest::IsShared));
    }
    const pv::Tx_Result handed = handOverUniqueLine(
        context, line, dirty, [&] { writeLineBelow(ACE::WriteBack, attributes, key, line.data, latencyOf(context)); });
    return handed.isOK() ? status : handed;
}

} // namespace cache

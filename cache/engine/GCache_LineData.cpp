// Line data movement: bytes and granule tags between a line and a request
// or memory, lines installed and dropped with their page references, and
// the phantom entries and pooled buffers that carry data in flight.
#include "cache/engine/GCache_Internals.h"

#include <algorithm>
#include <cstring>

namespace cache {

namespace {

// The attribute bits a page record keeps: memory types, protection,
// instruction, device, transient and bits 21 to 23.
constexpr uint32_t kPageAttributeMask = 0xE1FCFF;

// The attributes a page record keeps of a line: the memory attributes of
// the flag word with the line's shareability.
uint32_t pageAttributes(uint32_t flags, uint32_t shareability)
{
    return (flags & kPageAttributeMask) | (shareability << kShareabilityShift);
}

} // namespace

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

void GCacheCore::InFlightLink::publish(bool filled)
{
    data.filled = filled;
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

pv::Tx_Result GCacheCore::transferLine(int32_t requester, bool isRead, ACE::ace_operation_t op,
                                       const pv::TransactionAttributes& attributes, uint32_t entry, uint64_t lineTag,
                                       uint8_t* response)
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
    return sendDownstream(requester, isRead, op, sent, address, view.data, ram.lineLength(), 3, true, &tags, true,
                          response);
}

pv::Tx_Result GCacheCore::readLine(request_context_t& context)
{
    grantLine(context, false);
    entry_view_t view = ram.view(context.entry);
    RequesterTags tags(context.access, context, view);
    pv::Tx_Result status = pv::Tx_Result::ABORT;
    if (!tags.refused()) {
        copyBytes(context.data, view.data + (context.range.lo - view.range.lo), context.bytes);
        status = tags.complete(pv::Tx_Result::OK);
    }
    // The line's trace shows every access that reached it, refused or not.
    traceEntryAccess(context);
    // A read that fails an exclusive load says so.
    return status.isOK() || !context.exclusiveLoad ? status : pv::Tx_Result(pv::Tx_Result::EXCLUSIVEABORT);
}


pv::Tx_Result GCacheCore::writeLine(request_context_t& context, bool dirtying)
{
    if (dirtying)
        grantLine(context, true);
    entry_view_t view = ram.view(context.entry);
    RequesterTags tags(context.access, context, view);
    pv::Tx_Result status = pv::Tx_Result::ABORT;
    if (!tags.refused()) {
        copyBytes(view.data + (context.range.lo - view.range.lo), context.data, context.bytes);
        if (dirtying)
            setLineState(context.entry, tag::Dirty, true);
        status = tags.complete(pv::Tx_Result::OK);
    }
    traceEntryAccess(context);
    return status;
}

void GCacheCore::writeLineTag(uint32_t entry, uint64_t key, const pv::TransactionAttributes& attributes, bool dirty,
                              bool unique)
{
    ram.writeTag(entry, key, attributes, unique, dirty);
    addPageReference(entry, pageAttributes(attributes.flags, tag::shareability(key)));
    // A reservation may have come before the line.
    if (lineReservedHere(key & tag::LineAddress))
        watchLine(entry);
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

void GCacheCore::releaseLine(uint32_t entry)
{
    revokeLineObservers(entry);
    dropPageReference(entry);
    // A reservation does not outlive the line it watches.
    breakReservations(ram.lineRangeOf(ram.tagOf(entry)));
}

} // namespace cache

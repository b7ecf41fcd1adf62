// The "debug_ram" port's line access: a debugger reads and writes the
// engine's entries directly, without traces, grants or hazard records.
#include "cache/shell/CacheBase.h"

#include <cstring>

namespace pv {

namespace {

constexpr uint64_t kAddressBits = 0x00FFFFFFFFFFFFFFull;
constexpr uint64_t kLineAddressBits = 0x00FFFFFFFFFFFFF8ull;

} // namespace

bool CacheBase::resolveDebugFilter(const PVCache_DebugFilter& filter, uint32_t& entry)
{
    cache::TagAndDataRam& ram = engine_->tagAndDataRam();
    // Phantom entries above those in use hold nothing.
    const uint32_t entries = engine_->entriesInUse();
    switch (filter.kind) {
    case 0: {
        // As the maintenance port's lookup finds lines, but a debugger never
        // waits for a request in flight: it sees the line as it stands.
        entry = engine_->findLine(filter.address, (filter.selector & 0xFF) != 0, false);
        if (entry != cache::TagAndDataRam::kNoEntry)
            return true;
        uint32_t last = 0;
        ram.setOf(filter.address & kAddressBits, entry, last);
        return false;
    }
    case 1:
        entry = filter.selector;
        break;
    case 2:
        entry = ram.wayCount() * filter.selector + filter.way;
        break;
    default:
        entry = cache::TagAndDataRam::kNoEntry;
        return false;
    }
    if (entry < entries)
        return true;
    entry = cache::TagAndDataRam::kNoEntry;
    return false;
}

bool CacheBase::debugRamPeekLine(const PVCache_DebugFilter& filter, PVCache_DebugLine& line)
{
    cache::TagAndDataRam& ram = engine_->tagAndDataRam();
    uint32_t entry = 0;
    const bool resolved = resolveDebugFilter(filter, entry);
    uint8_t* const buffer = line.data;
    line = PVCache_DebugLine();
    line.data = buffer;
    if (entry == cache::TagAndDataRam::kNoEntry) {
        line.entryIndex = 0;
    } else {
        line.entryIndex = entry;
        if (entry < ram.realEntries()) {
            line.set = static_cast<int32_t>(entry / ram.wayCount());
            line.way = static_cast<int32_t>(entry % ram.wayCount());
        }
    }
    if (!resolved)
        return false;

    // By index, the entries above the real ones list the requests in
    // flight; by address, a line on its way out in a phantom entry shows
    // as the entry holds it.
    if (entry >= ram.realEntries() && filter.kind != 0) {
        ns_addr_range_t range;
        const uint8_t* data = nullptr;
        if (engine_->inFlightLine(entry - ram.realEntries(), range, data)) {
            line.valid = line.dirty = line.phantom = 1;
            line.nonSecure = (range.lo & ns_addr_range_t::NonSecure) != 0;
            line.address = range.lo & kAddressBits;
            if (!range.empty() && buffer)
                std::memcpy(buffer, data, static_cast<size_t>(range.hi - range.lo + 1));
        }
    } else if (ram.isValid(entry)) {
        // An invalid entry shows only where it is.
        const uint64_t word = ram.tagOf(entry);
        line.valid = 1;
        line.unique = (word & cache::tag::Unique) != 0;
        line.dirty = (word & cache::tag::Dirty) != 0;
        line.iHittable = (word & cache::tag::IHittable) != 0;
        line.oHittable = (word & cache::tag::OHittable) != 0;
        line.shareability = cache::tag::shareability(word);
        const simple_hazard_checker& checker = engine_->hazardChecker();
        line.busyForDefault = checker.isEntryBusy(entry, 0);
        line.busyForWriteBack = checker.isEntryBusy(entry, 15);
        line.nonSecure = (word & cache::tag::NonSecure) != 0;
        line.address = word & kLineAddressBits;
        if (buffer)
            std::memcpy(buffer, ram.view(entry).data, ram.lineLength());
    }
    engine_->deferredActions().run_all();
    return true;
}

bool CacheBase::debugRamPokeLine(const PVCache_DebugFilter& filter, const PVCache_DebugLine& line)
{
    uint32_t entry = 0;
    if (!resolveDebugFilter(filter, entry))
        return false;
    // Through the engine, so that the line's direct-access grants end.
    if (line.valid) {
        const uint64_t tag = cache::tag::Valid | (line.unique ? cache::tag::Unique : 0) |
                             (line.dirty ? cache::tag::Dirty : 0) | (line.iHittable ? cache::tag::IHittable : 0) |
                             (line.oHittable ? cache::tag::OHittable : 0) |
                             (uint64_t(line.shareability & 3) << cache::tag::ShareabilityShift) |
                             (line.nonSecure ? cache::tag::NonSecure : 0) | (line.address & kLineAddressBits);
        engine_->pokeEntry(entry, tag, line.data);
    } else {
        constexpr uint64_t kValidity =
            cache::tag::Valid | cache::tag::ReadMonitored | cache::tag::WriteMonitored | cache::tag::Prefetched;
        engine_->pokeEntry(entry, engine_->entryTag(entry) & ~kValidity, nullptr);
    }
    engine_->deferredActions().run_all();
    return true;
}

} // namespace pv

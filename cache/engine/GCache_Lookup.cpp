// Finding lines: the lookups of held lines and data in flight, the full
// lookup of a request from above with its hit checks (lines held for both
// security states, mixed attributes) and the reports of lines reached with
// mixed attributes.
#include "cache/engine/GCache_Internals.h"

#include "cache/coherency/NsAddrRange.h"
#include "cache/engine/DiagnosticText.h"
#include "cache/engine/EnginePrinters.h"

#include <iostream>

namespace cache {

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

bool GCacheCore::isCacheable(const pv::TransactionAttributes& attributes) const
{
    return policyMemoryType(attributes) > 1;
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
    uint64_t tag = lineKey(context.range.lo, (context.range.lo & kNonSecure) != 0) & ~uint64_t(7);
    if (flags & 0xC)
        tag |= 1ull << 56;
    if (flags & 0xC0)
        tag |= 1ull << 57;
    tag |= static_cast<uint64_t>((flags >> kShareabilityShift) & 3) << 58;
    return tag;
}

uint8_t* GCacheCore::findInFlight(const ns_addr_range_t& range, bool forWrite) const
{
    for (const in_flight_data_t* line : inFlight) {
        if (!range.empty() && line->range.lo <= range.lo && line->range.hi >= range.hi && (forWrite || line->filled))
            return line->data + (range.lo - line->range.lo);
    }
    return nullptr;
}

void GCacheCore::markInFlightFilled(const uint8_t* data)
{
    for (in_flight_data_t* line : inFlight) {
        if (line->data == data)
            line->filled = true;
    }
}

void GCacheCore::markMixedAttributeLine(request_context_t& context)
{
    context.mixedAttributes = true;
    const uint32_t entry = context.entry;
    if (entry < ram.totalEntries() && ram.isValid(entry)) {
        ram.view(entry).record->mismatchCount |= 1;
        setLineFlag61(entry);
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
    } else if (kq::pvCacheVerbosity() >= 2) {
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

uint32_t GCacheCore::policyMemoryType(const pv::TransactionAttributes& attributes) const
{
    return selectsInnerMemoryType ? attributes.innerType() : attributes.outerType();
}

uint64_t GCacheCore::lineKey(uint64_t address, bool nonSecure) const
{
    return (nonSecure ? kNonSecure : 0) | (address & kAddressMask & ~uint64_t(ram.lineMask()));
}

void GCacheCore::reportCoherencyConflict(request_context_t& context, const char* text)
{
    if (kq::pvCacheVerbosity() >= 2) {
        ++stats.diagnostic_message_count;
        std::cerr << componentName << "-entry" << context.entry << " ";
        printNsAddrRange(std::cerr, context.range);
        std::cerr << ": " << context.op << text << std::endl;
    }
    markMixedAttributeLine(context);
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

} // namespace cache

#include "cache/shell/MismatchedAttributeChecker.h"

#include "Framework/Core/Services/ComponentTrace.h"
#include "cache/engine/GCache.h"

namespace pv {

namespace {

constexpr uint32_t kCacheMaintenance = 1u << 19;
constexpr uint32_t kDebug = 1u << 18;
constexpr uint64_t kNonSecureBit = 1ull << 63;
constexpr uint64_t kPageOffset = 0xFFF;

const char* const kMismatchDescription =
    "Attributes differ between page and line in cache from same page.\n"
    "DISPLAY Mismatch in attributes for page including address %{NS_ADDR[63]:( s|ns)}-%{NS_ADDR[62:0]:x}\n"
    "    %{LINES:d} cache lines are allocated with attributes:\n"
    "        inner-%{LINEATTR[3:0]:(device-|device-|noncacheable-non-bufferable|noncacheable|wRmb|wRmB|WT-cacheable|WB-cacheable|Rwmb|RwmB|WT-cacheable|WB-cacheable|RWmb|RWmB|WT-cacheable|WB-cacheable)}%{LINEATTR[3:0.14:13]:(nGnRnE|nGRnE?|GnRnE?|GRnE?|nGnRE|nGRE|GnRE?|GRE|)}%{LINEATTR[15]:(|-transient)} outer-%{LINEATTR[7:4]:(device-|device-|noncacheable-non-bufferable|noncacheable|wRmb|wRmB|WT-cacheable|WB-cacheable|Rwmb|RwmB|WT-cacheable|WB-cacheable|RWmb|RWmB|WT-cacheable|WB-cacheable)}%{LINEATTR[7:4.14:13]:(nGnRnE|nGRnE?|GnRnE?|GRnE?|nGnRE|nGRE|GnRE?|GRE|)}%{LINEATTR[16]:(|-transient)} shareability: %{LINEATTR[9:8]:(nsh|ish|osh|sys)}%{LINEATTR[21]:(|TranslatedAccess)}%{LINEATTR[22]:(|NonAddressBasedRouted)}\n"
    "    but transaction attributes are:\n"
    "        inner-%{TXATTR[3:0]:(device-|device-|noncacheable-non-bufferable|noncacheable|wRmb|wRmB|WT-cacheable|WB-cacheable|Rwmb|RwmB|WT-cacheable|WB-cacheable|RWmb|RWmB|WT-cacheable|WB-cacheable)}%{TXATTR[3:0.14:13]:(nGnRnE|nGRnE?|GnRnE?|GRnE?|nGnRE|nGRE|GnRE?|GRE|)}%{TXATTR[15]:(|-transient)} outer-%{TXATTR[7:4]:(device-|device-|noncacheable-non-bufferable|noncacheable|wRmb|wRmB|WT-cacheable|WB-cacheable|Rwmb|RwmB|WT-cacheable|WB-cacheable|RWmb|RWmB|WT-cacheable|WB-cacheable)}%{TXATTR[7:4.14:13]:(nGnRnE|nGRnE?|GnRnE?|GRnE?|nGnRE|nGRE|GnRE?|GRE|)}%{TXATTR[16]:(|-transient)} shareability: %{TXATTR[9:8]:(nsh|ish|osh|sys)}%{TXATTR[21]:(|TranslatedAccess)}%{TXATTR[22]:(|NonAddressBasedRouted)}\n"
    "\n"
    "PRIMARY KEY NS_ADDR";

} // namespace

mismatched_attribute_checker_t::mismatched_attribute_checker_t()
    : errorMixedAttributesPage("ERROR_MIXED_ATTRIBUTES_PAGE",
                               "Attributes differ between page and lines in cache from the same page."),
      cachedAttributesMismatch("ArchMsg.Error.cached_attributes_mismatch", kMismatchDescription),
      cachedAttributesMismatchLineInfo(
          "ArchMsg.Error.cached_attributes_mismatch#lineinfo",
          "Information about allocated lines in page.\nDISPLAY %{TAG[1]:(u|U)}%{TAG[2]:(d|D)}-%{TAG[63]:( s|ns)}-"
          "%{PADDR}-%{TAG[59:58]:(nsh|ish|osh|sys)}%{TAG[56]:(|-iHittable)}%{TAG[57]:(|-oHittable)}")
{
    using XTV::v1::FIELD_TYPE_UNSIGNED;
    const char* const pageAddress =
        "The security world and address of the first byte of the page, the MSB encodes the NS bit.";
    errorMixedAttributesPage.addField("NS_ADDR", pageAddress, FIELD_TYPE_UNSIGNED, 8, 0);
    cachedAttributesMismatch.addField("NS_ADDR", pageAddress, FIELD_TYPE_UNSIGNED, 8, 0);
    cachedAttributesMismatch.addField("TXATTR", "Attributes of the transaction", FIELD_TYPE_UNSIGNED, 4, 0);
    cachedAttributesMismatch.addField("LINEATTR", "Attributes of the cache allocated lines", FIELD_TYPE_UNSIGNED, 4,
                                      0);
    cachedAttributesMismatch.addField("LINES", "Number of cache lines already allocated", FIELD_TYPE_UNSIGNED, 4, 0);
    cachedAttributesMismatchLineInfo.addField("PADDR", "address of this cache line", FIELD_TYPE_UNSIGNED, 8, 0);
    cachedAttributesMismatchLineInfo.addField("TAG", "tag data of this cache line", FIELD_TYPE_UNSIGNED, 8, 0);
}

uint32_t mismatched_attribute_checker_t::normalise(uint32_t flags)
{
    flags = (flags & 0x0C) != 0 ? flags | 0x0C : flags & ~0x0Cu;
    flags = (flags & 0xC0) != 0 ? flags | 0xC0 : flags & ~0xC0u;
    if ((flags & 0x0F) > 1)
        flags &= ~0x6000u;
    return flags & 0x6BFF;
}

void mismatched_attribute_checker_t::check(cache::GCacheCore& engine, uint32_t flags, bool isWrite,
                                           uint64_t address, bool nonSecure)
{
    if ((flags & (kCacheMaintenance | kDebug)) != 0)
        return;
    // Write-through read-allocate writes of both levels are not checked.
    if (isWrite && (flags & 0xFF) == 0x66)
        return;
    const cache::page_record_t* page = engine.pageRecord(address, nonSecure);
    if (!page || normalise(flags) == normalise(page->attributes))
        return;
    const uint64_t pageAddress = (nonSecure ? kNonSecureBit : 0) | (address & 0x00FFFFFFFFFFF000ull);
    errorMixedAttributesPage.fire(pageAddress);
    cachedAttributesMismatch.fire(pageAddress, flags, normalise(page->attributes), page->references);
    ++pageMismatches;
    traceLinesInPage(engine, pageAddress);
}

void mismatched_attribute_checker_t::traceLinesInPage(cache::GCacheCore& engine, uint64_t page)
{
    const cache::TagAndDataRam& ram = engine.tagAndDataRam();
    const uint64_t first = page & ~kPageOffset;
    const uint64_t last = first | kPageOffset;
    for (uint32_t entry = 0; entry < ram.totalEntries(); ++entry) {
        const uint64_t word = ram.tagOf(entry);
        if ((word & cache::tag::Valid) == 0)
            continue;
        const uint64_t lineFirst = word & cache::tag::LineAddress;
        const uint64_t lineLast = lineFirst | ram.lineMask();
        if (last >= lineFirst && lineLast >= first) {
            cachedAttributesMismatchLineInfo.fire(word & 0x00FFFFFFFFFFFFF8ull, word);
            ++linesReported;
        }
    }
}

void mismatched_attribute_checker_t::registerWith(kq::ComponentTrace& trace)
{
    trace.addTraceSource(&errorMixedAttributesPage);
    trace.addTraceSource(&cachedAttributesMismatch);
    trace.addTraceSource(&cachedAttributesMismatchLineInfo);
}

} // namespace pv

// The PV cache's check of a request against the attributes that the lines
// of its 4 KiB page were allocated with: a request to a page the cache holds
// lines of with other memory type, allocation hints, device type or
// shareability is reported as an architectural error, and served as usual.
#pragma once

#include "Framework/Core/Services/EventSource.h"

#include <cstdint>

namespace cache {
class GCacheCore;
}
namespace kq {
class ComponentTrace;
}

namespace pv {

class mismatched_attribute_checker_t
{
public:
    mismatched_attribute_checker_t();

    // The attribute word two accesses of one page must agree on: either
    // allocation hint stands for both, the device type counts only for
    // device memory, and privilege, transient, exclusive, debug and routing
    // flags do not count.
    static uint32_t normalise(uint32_t flags);

    // A request with attribute word flags reaching the page of a security
    // state and address: a page the engine holds lines of with other
    // attributes fires the page's two events and one per held line of it.
    void check(cache::GCacheCore& engine, uint32_t flags, bool isWrite, uint64_t address, bool nonSecure);

    void registerWith(kq::ComponentTrace& trace);

    uint32_t pageMismatches = 0;
    uint32_t linesReported = 0;

    kq::EventSource<uint64_t> errorMixedAttributesPage;
    kq::EventSource<uint64_t, uint32_t, uint32_t, uint32_t> cachedAttributesMismatch;
    kq::EventSource<uint64_t, uint64_t> cachedAttributesMismatchLineInfo;

private:
    void traceLinesInPage(cache::GCacheCore& engine, uint64_t page);
};

} // namespace pv

// The engine's construction, its configuration (enables, reset hold,
// geometry, allocation ways, terminated operations) and the reset of its
// lines.
#include "cache/engine/GCache_Internals.h"

namespace cache {

namespace {

constexpr uint32_t kDefaultTerminated = 0x00020600;

} // namespace

GCacheCore::GCacheCore(engine_owner_if& owner, bool selectsInnerMemoryType, bool allocatesLines)
    : selectsInnerMemoryType(selectsInnerMemoryType), allocatesLines(allocatesLines), owner(owner)
{
    checker.pair.deferred_actions = &deferred;
    traceSources.setPreventPrefetchHook(this, &GCacheCore::preventPrefetch);
    monitor.setReleaseListener(this);
}

GCacheCore::~GCacheCore()
{
    revokeAllGrants();
}

void GCacheCore::setHeldInReset(bool held)
{
    // Lines that requests cannot reach must not stay reachable directly.
    if (held)
        revokeAllGrants();
    heldInReset = held;
}

void GCacheCore::setCacheEnable(bool nonSecure, bool enabled)
{
    if (!enabled)
        revokeAllGrants();
    cacheEnable[nonSecure ? 1 : 0] = enabled;
}

bool GCacheCore::configureGeometry(uint32_t newSets, uint32_t newWays, uint32_t lineLength, uint32_t phantomEntries,
                                   std::string& error)
{
    revokeAllGrants();
    if (!ram.configure(newSets, newWays, lineLength, phantomEntries, error))
        return false;
    inUse = ram.realEntries();
    phantomBusy = std::vector<bool>(ram.totalEntries(), false);
    inFlight.clear();
    pages.clear();
    return true;
}

void GCacheCore::setAllocationWayMask(uint32_t mask)
{
    uint32_t ways = ram.wayCount();
    uint32_t all = ways >= 32 ? 0xFFFFFFFFu : (1u << ways) - 1;
    replacement.allocationMask = (mask & all) ? (mask & all) : 1;
}

void GCacheCore::setTerminatedOperations(uint32_t port, uint32_t mask)
{
    if (terminated.size() <= port)
        terminated.resize(port + 1, kDefaultTerminated);
    terminated[port] = mask;
}

uint32_t GCacheCore::terminatedOperations(uint32_t port) const
{
    return port < terminated.size() ? terminated[port] : kDefaultTerminated;
}

void GCacheCore::resetLines()
{
    kq_deferred_actions::runPendingGuard run(deferred);
    // Lines go without traces, leaving tag words of 0; a phantom entry that
    // a request still holds stays with it.
    for (uint32_t entry = 0; entry < ram.totalEntries(); ++entry) {
        if (phantomBusy[entry])
            continue;
        if (ram.isValid(entry))
            releaseLine(entry);
        ram.resetTag(entry);
    }
    monitor.clearAll();
    // Victims are chosen again as from construction, every way allowed.
    replacement = ReplacementState();
}

} // namespace cache

// The cache family's own port protocols: the maintenance port through which
// a controller cleans, invalidates and reconfigures a cache, and the debug
// RAM port through which a debugger or test reads a cache's geometry and
// lines. The cache component implements both; the peer calls them through a
// port of the same class.
#pragma once

#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/Port.h"
#include "pv/Transaction.h"
#include "pv/TransactionAttributes.h"

#include <cstdint>

namespace kq_deferred_actions {
class deferred_actions_t;
}

namespace pv {

// The memory attributes of a preload or a presence query.
using MemoryAttributes = TransactionAttributes;

class PVCacheMaintenance : public kq::Port
{
public:
    kq::SlaveConnector<void()> clean_all;
    kq::SlaveConnector<void(uint64_t, bool)> clean_by_addr;
    kq::SlaveConnector<void(uint32_t, uint32_t, bool)> clean_by_set_way;
    kq::SlaveConnector<void()> invalidate_all;
    kq::SlaveConnector<void(uint64_t, bool)> invalidate_by_addr;
    kq::SlaveConnector<void(uint64_t, bool)> invalidate_by_addr_if_clean;
    kq::SlaveConnector<void(uint32_t, uint32_t, bool)> invalidate_by_set_way;
    kq::SlaveConnector<Tx_Result(const MemoryAttributes&, uint64_t, bool, uint64_t&)> preload;
    kq::SlaveConnector<bool(const MemoryAttributes&, uint64_t)> find_in_cache;
    kq::SlaveConnector<void(uint32_t)> setLockDown;
    kq::SlaveConnector<uint32_t()> getLockDown;
    kq::SlaveConnector<void(bool)> setIsInner;
    kq::SlaveConnector<bool(bool)> getEnabled;
    kq::SlaveConnector<void(bool, bool)> setEnabled;
    kq::SlaveConnector<void(bool)> setCacheStateModelled;
    kq::SlaveConnector<bool()> getCacheStateModelled;
    kq::SlaveConnector<void(uint32_t, bool)> enableUpstreamAcceptsSnoopRequests;
    kq::SlaveConnector<void(uint32_t, bool)> enableUpstreamAcceptsDVM;
    kq::SlaveConnector<void(bool)> enableLocalDVMMessageProcessing;
    kq::SlaveConnector<void(uint32_t, uint32_t, uint32_t)> cacheSizeOverride;
    kq::SlaveConnector<void(uint64_t)> setBitmapOfUpstreamPortsThatTreatNonSharedAsShared;
    kq::SlaveConnector<void(uint64_t)> setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared;

    PVCacheMaintenance();
};

struct PVCache_DebugConfig
{
    uint32_t sets = 0;
    uint32_t ways = 0;
    uint32_t lineLength = 0;
    // Real entries plus phantom entries.
    uint32_t totalEntries = 0;
};

// Selects one entry: kind 0 by address, 1 by entry index, 2 by set and way.
struct PVCache_DebugFilter
{
    uint32_t kind = 0;
    // Kind 1: the entry index; kind 2: the set; kind 0: its first byte is
    // the non-secure flag.
    uint32_t selector = 0;
    uint32_t way = 0;
    uint64_t address = 0;
};

struct PVCache_DebugLine
{
    uint32_t entryIndex = 0;
    int32_t set = -1;
    int32_t way = -1;
    uint8_t valid = 0;
    uint8_t unique = 0;
    uint8_t dirty = 0;
    uint8_t iHittable = 0;
    uint8_t oHittable = 0;
    uint32_t shareability = 0;
    uint8_t nonSecure = 0;
    uint64_t address = 0;
    uint8_t busyForDefault = 0;
    uint8_t busyForWriteBack = 0;
    uint8_t phantom = 0;
    // At least one line of the caller's.
    uint8_t* data = nullptr;
};

class PVCache_DebugRamPort : public kq::Port
{
public:
    enum Attribute : uint32_t
    {
        // The two values below added.
        InUseAndInFlight = 0,
        InUse = 1,
        InFlight = 2
    };

    kq::SlaveConnector<void(PVCache_DebugConfig&)> getConfig;
    kq::SlaveConnector<bool(const PVCache_DebugFilter&, PVCache_DebugLine&)> peekLine;
    kq::SlaveConnector<bool(const PVCache_DebugFilter&, const PVCache_DebugLine&)> pokeLine;
    kq::SlaveConnector<kq_deferred_actions::deferred_actions_t*()> getDeferredActions;
    kq::SlaveConnector<uint64_t(Attribute, uint32_t)> getAttribute;

    PVCache_DebugRamPort();
};

} // namespace pv

// The choices of the PV cache: which memory types it looks up, allocates and
// writes through (MemoryTypePolicy), how it picks a victim in a full set
// (ReplacementState), how its shareability domain turns the operation of a
// request into the one it sends downstream (ShareabilityDomain), and the 48
// exclusive reservations of its masters (global_monitor_t).
#pragma once

#include "cache/coherency/NsAddrRange.h"
#include "pv/ACE.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kq {
class KQControlProtocol;
}

namespace cache {

// Eleven flags from the component's parameters and the five 16-bit masks
// derived from them; bit m of a mask stands for the 4-bit memory type m.
struct MemoryTypePolicy
{
    bool isInnerCacheable = true;
    bool supportsWriteAllocate = true;
    bool supportsReadAllocate = true;
    bool supportsWriteBack = true;
    bool supportsWriteThrough = false;
    bool ignoreWriteAllocateHints = false;
    bool ignoreReadAllocateHints = false;
    bool alwaysBuffered = false;
    bool ignoreAbortOnWriteAllocate = false;
    bool impreciseAbortOnWriteAllocate = false;
    bool allocateExclusiveWriteThroughReads = false;

    uint16_t lookupMask = 0xAAA0;
    uint16_t readAllocateMask = 0xA0A0;
    uint16_t exclusiveReadAllocateMask = 0xAAA0;
    uint16_t writeAllocateMask = 0xAA00;
    uint16_t writeThroughMask = 0x0000;

    void recompute();

    static bool has(uint16_t mask, uint32_t type) { return ((mask >> (type & 0xF)) & 1) != 0; }
};

// The victim of a full set: a pseudo-random way chosen by a counter that
// advances on every choice, preferring an invalid way, among the ways that
// lock-down leaves allocatable.
struct ReplacementState
{
    static constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

    uint32_t counter = 0;
    uint32_t allocationMask = 0xFFFFFFFFu;

    // first..first + ways - 1 is the set; valid(e) tells whether entry e
    // holds a line, busy(e) whether a request in flight holds it.
    template <class Valid, class Busy>
    uint32_t pickVictim(uint32_t first, uint32_t ways, uint32_t allowedMask, const Valid& valid, const Busy& busy);
};

template <class Valid, class Busy>
uint32_t ReplacementState::pickVictim(uint32_t first, uint32_t ways, uint32_t allowedMask, const Valid& valid,
                                      const Busy& busy)
{
    const uint32_t seed = counter++;
    if (ways == 0)
        return kNoEntry;
    // Ways beyond the 32nd follow the mask of way 31's word: they are
    // allowed only when every way of the mask is.
    const uint32_t setMask = ways >= 32 ? 0xFFFFFFFFu : (1u << ways) - 1;
    const uint32_t mask = allocationMask & allowedMask;
    const uint32_t candidatesMax = 32;
    uint32_t candidates[candidatesMax];
    uint32_t count = 0;
    if ((mask & setMask) == setMask) {
        uint32_t fallback = kNoEntry;
        const uint32_t position = seed % ways;
        for (uint32_t way = 0; way < ways; ++way) {
            const uint32_t entry = first + way;
            if (way == position)
                fallback = entry;
            if (busy(entry))
                continue;
            if (!valid(entry))
                return entry;
            if (count < candidatesMax)
                candidates[count++] = entry;
        }
        return count > 0 ? candidates[seed % count] : fallback;
    }
    if ((mask & setMask) == 0)
        return kNoEntry;
    uint32_t busyList[candidatesMax];
    uint32_t busyCount = 0;
    uint32_t wayMask = mask;
    for (uint32_t way = 0; way < ways && way < 32; ++way, wayMask >>= 1) {
        if ((wayMask & 1) == 0)
            continue;
        const uint32_t entry = first + way;
        if (busy(entry)) {
            busyList[busyCount++] = entry;
            continue;
        }
        if (!valid(entry))
            return entry;
        candidates[count++] = entry;
    }
    if (count > 0)
        return candidates[seed % count];
    return busyCount > 0 ? busyList[seed % busyCount] : kNoEntry;
}


// The cache's shareability domain: whether a request leaves it (so that its
// operation is translated for the memory below) and into what.
class ShareabilityDomain
{
public:
    ShareabilityDomain() { recompute(); }

    void setIoCoherent(bool on);
    void setBoundaryPorts(uint64_t ports);
    // kq::Signal values: 0 asserts the input.
    void setBroadcastInner(uint32_t value);
    void setBroadcastOuter(uint32_t value);
    void setBroadcastCacheMaint(uint32_t value);

    // The first-use warnings go, as "<componentName>: <text>", to the
    // "message" behaviour of control; without it they are dropped.
    void setMessagePort(const std::string& componentName, kq::KQControlProtocol* control);

    // Bit 23 of the attributes marks a non-shared request treated as shared.
    // The first call reports the inputs that were never driven and an
    // inconsistent pair of broadcasts.
    bool isWithinDomain(uint32_t downstreamPort, ACE::ace_operation_t op, uint32_t attributes)
    {
        if (!warned)
            checkInputsOnFirstUse();
        return decide(downstreamPort, op, attributes);
    }
    // The operation sent instead; squash asks for the request to be made
    // non-shareable.
    ACE::ace_operation_t translate(ACE::ace_operation_t op, bool& squash) const;
    // The same, with the squash applied to the request's attribute flags:
    // they lose their shareability and the shared marker.
    ACE::ace_operation_t translate(ACE::ace_operation_t op, uint32_t& flags) const;

    int32_t level() const { return level_; }
    bool broadcastInner() const { return inner; }
    bool broadcastOuter() const { return outer; }
    bool broadcastCacheMaint() const { return cacheMaint; }

private:
    void recompute();
    void checkInputsOnFirstUse();
    void send(const std::string& text, int level) const;
    bool decide(uint32_t downstreamPort, ACE::ace_operation_t op, uint32_t attributes) const;

    int32_t level_ = 1;
    bool ioCoherent = false;
    bool inner = true;
    bool outer = true;
    bool cacheMaint = true;
    bool innerSeen = false;
    bool outerSeen = false;
    bool cacheMaintSeen = false;
    bool warned = false;
    std::string componentName;
    kq::KQControlProtocol* messagePort = nullptr;
    uint64_t boundaryPorts = 0;
    const uint8_t* mainTable = nullptr;
    const uint8_t* maintTable = nullptr;
};

// The exclusive reservations of up to 48 masters, one line each.
class global_monitor_t
{
public:
    static constexpr uint32_t kSlots = 48;

    // Told of every reservation recorded, and of every one that a store, a
    // snoop, a lost line or a newer reservation ends; a reset of the monitor
    // tells nobody.
    class release_listener_if
    {
    public:
        virtual ~release_listener_if() {}
        virtual void reservationRecorded(uint32_t master, uint64_t line)
        {
            (void)master;
            (void)line;
        }
        virtual void reservationReleased(uint32_t master, uint64_t line) = 0;
    };
    void setReleaseListener(release_listener_if* listener) { releaseListener = listener; }

    bool clearOnStexSuccess = true;
    bool clearOnStexAddressMismatch = true;
    bool clearOnStoreFromSameMaster = true;
    bool clearOnAtomicFromSameMaster = true;
    // Store-exclusives that could pass fail with this chance (0-99). Once
    // bound, every store-exclusive of a master with a reservation draws, even
    // at 0, so the draws that follow depend on how many came before.
    std::optional<uint32_t> percentToFail;

    // An exclusive load of the bytes (non-secure flag in bit 63): the
    // master's slot now holds the line. A master without a slot takes a
    // free one, else the slots give way in turn.
    void reserve(uint32_t master, uint64_t line, const ns_addr_range_t& bytes);
    // An exclusive store to the line: true when it passes, which needs the
    // master's reservation of the line, whichever of its bytes either names.
    // Ends the reservations the rules say it ends; broken, when given, takes
    // the mask of those of other masters that its write ends.
    bool storeExclusive(uint32_t master, uint64_t line, uint64_t* broken = nullptr);
    // Any other store (or an atomic): ends the reservations on the line of
    // other masters, and the master's own when the rule says so. Returns the
    // mask of released slots.
    uint64_t store(uint32_t master, uint64_t line, bool atomic);
    // A line that leaves the cache or is snooped away ends every reservation
    // on it.
    uint64_t clearLine(uint64_t line);
    // Every reservation ends, and the random failures start again.
    void clearAll();

    bool holds(uint32_t master, uint64_t line) const;
    // The line the master's reservation is on; false when it holds none.
    bool reservedLineOf(uint32_t master, uint64_t& line) const;
    bool isLineReserved(uint64_t line) const;
    uint64_t validMask() const { return valid; }
    // Slot n for debuggers: false while it is free; the first address the
    // reservation was made with.
    bool reservation(uint32_t n, uint32_t& master, uint64_t& address) const;

private:
    int32_t slotOf(uint32_t master) const;
    // Bit n set: slot n holds a reservation of the line.
    uint64_t slotsOn(uint64_t line) const;
    bool failDraw();
    void release(uint64_t mask);

    release_listener_if* releaseListener = nullptr;

    struct slot_t
    {
        uint32_t master = 0;
        uint64_t line = 0;
        ns_addr_range_t bytes;
    };
    slot_t slots[kSlots];
    uint64_t valid = 0;
    uint32_t nextVictim = 0;
    // drand48's generator, from its usual initial state.
    static constexpr uint64_t kInitialRandomState = 0x1234ABCD330Eull;
    uint64_t randomState = kInitialRandomState;
};

} // namespace cache

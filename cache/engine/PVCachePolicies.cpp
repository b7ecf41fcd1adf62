#include "cache/engine/PVCachePolicies.h"

#include "Framework/Core/Components/ComponentMessages.h"
#include "Framework/Core/Components/KQControlProtocol.h"
#include "pv/TransactionAttributes.h"

#include <utility>

namespace cache {

void MemoryTypePolicy::recompute()
{
    lookupMask = readAllocateMask = exclusiveReadAllocateMask = writeAllocateMask = writeThroughMask = 0;
    for (uint32_t type = 0; type < 16; ++type) {
        // Types without an allocation hint are never cached.
        if ((type & 0xC) == 0)
            continue;
        const uint16_t bit = static_cast<uint16_t>(1u << type);
        const bool writeBack = alwaysBuffered || (type & 1) != 0;
        const bool lookup = (supportsWriteBack && writeBack) || (supportsWriteThrough && !writeBack) || alwaysBuffered;
        if (lookup) {
            lookupMask |= bit;
            if (supportsReadAllocate) {
                if ((type & 4) != 0 || ignoreReadAllocateHints)
                    readAllocateMask |= bit;
                if (writeBack || allocateExclusiveWriteThroughReads)
                    exclusiveReadAllocateMask |= bit;
            }
            if (supportsWriteAllocate && ((type & 8) != 0 || ignoreWriteAllocateHints))
                writeAllocateMask |= bit;
        }
        if (supportsWriteThrough && !writeBack)
            writeThroughMask |= bit;
    }
}

namespace {

// One byte per operation 0..23: the operation sent instead in bits 6..0,
// "make it non-shareable" in bit 7.
const uint8_t kIoCoherentTable[24] = {0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x15, 0x15, 0x15, 0x15, 0x15, 0x0b,
                                      0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x15, 0x15, 0x15, 0x15, 0x15, 0x16, 0x17};
const uint8_t kNotIoCoherentTable[24] = {0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x15, 0x15, 0x15, 0x15, 0x15, 0x0b,
                                         0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x15, 0x15, 0x15, 0x15, 0x15, 0x96, 0x97};
const uint8_t kMaintenanceBroadcastTable[24] = {0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x86, 0x87,
                                                0x88, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15,
                                                0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15};
const uint8_t kMaintenanceLocalTable[24] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x15, 0x15, 0x15, 0x15, 0x15, 0x0b,
                                            0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x15, 0x15, 0x15, 0x15, 0x15, 0x16, 0x17};

bool isMaintenance(ACE::ace_operation_t op)
{
    return op == ACE::CleanShared || op == ACE::CleanInvalid || op == ACE::MakeInvalid;
}

constexpr uint32_t kSharedMarker = 1u << 23;

} // namespace

void ShareabilityDomain::setIoCoherent(bool on)
{
    ioCoherent = on;
    recompute();
}

void ShareabilityDomain::setBoundaryPorts(uint64_t ports)
{
    boundaryPorts = ports;
    recompute();
}

void ShareabilityDomain::setBroadcastInner(uint32_t value)
{
    inner = value == 0;
    innerSeen = true;
    recompute();
}

void ShareabilityDomain::setBroadcastOuter(uint32_t value)
{
    outer = value == 0;
    outerSeen = true;
    recompute();
}

void ShareabilityDomain::setBroadcastCacheMaint(uint32_t value)
{
    cacheMaint = value == 0;
    cacheMaintSeen = true;
    recompute();
}

void ShareabilityDomain::recompute()
{
    level_ = !inner && !outer ? 3 : inner && outer ? 1 : 2;
    mainTable = ioCoherent ? kIoCoherentTable : kNotIoCoherentTable;
    maintTable = cacheMaint ? kMaintenanceBroadcastTable : kMaintenanceLocalTable;
}

void ShareabilityDomain::setMessagePort(const std::string& name, kq::KQControlProtocol* control)
{
    componentName = name;
    messagePort = control;
}

void ShareabilityDomain::send(const std::string& text, int level) const
{
    if (messagePort && !messagePort->message.isUnbound())
        messagePort->message(componentName + ": " + text, level);
}

void ShareabilityDomain::checkInputsOnFirstUse()
{
    warned = true;
    const std::pair<bool, const char*> inputs[] = {
        {innerSeen, "broadcastinner"}, {outerSeen, "broadcastouter"}, {cacheMaintSeen, "broadcastcachemaint"}};
    for (const auto& [seen, name] : inputs)
        if (!seen)
            send(std::string("Signal ") + name + " has not been initialised\n  defaulting to " + name + "=1\n",
                 kq::MessageWarning);
    if (inner && !outer)
        send("Invalid configuration:\n  broadcastinner=1\n  broadcastouter=0\nif broadcastouter is deasserted, "
             "broadcastinner must also be deasserted\n",
             kq::MessageError);
}

bool ShareabilityDomain::decide(uint32_t downstreamPort, ACE::ace_operation_t op, uint32_t attributes) const
{
    if (downstreamPort < 64 && ((boundaryPorts >> downstreamPort) & 1) != 0 && (attributes & kSharedMarker) != 0)
        return true;
    const int32_t shareability = static_cast<int32_t>((attributes >> 8) & 3);
    if (isMaintenance(op)) {
        if (ioCoherent)
            return false;
        if (cacheMaint && shareability == 0)
            return false;
    }
    return level_ > shareability;
}

ACE::ace_operation_t ShareabilityDomain::translate(ACE::ace_operation_t op, bool& squash) const
{
    if (op > ACE::DebugWrite) {
        squash = false;
        return ACE::NoOperation;
    }
    const uint8_t entry = (isMaintenance(op) ? maintTable : mainTable)[op];
    squash = (entry & 0x80) != 0;
    return static_cast<ACE::ace_operation_t>(entry & 0x7F);
}

ACE::ace_operation_t ShareabilityDomain::translate(ACE::ace_operation_t op, uint32_t& flags) const
{
    bool squash = false;
    const ACE::ace_operation_t sent = translate(op, squash);
    if (squash)
        flags &= ~(pv::TransactionAttributes::ShareabilityMask | kSharedMarker);
    return sent;
}

int32_t global_monitor_t::slotOf(uint32_t master) const
{
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        if (((valid >> slot) & 1) != 0 && slots[slot].master == master)
            return static_cast<int32_t>(slot);
    return -1;
}

uint64_t global_monitor_t::slotsOn(uint64_t line) const
{
    uint64_t mask = 0;
    uint64_t busy = valid;
    for (uint32_t slot = 0; busy != 0; ++slot, busy >>= 1)
        if ((busy & 1) != 0 && slots[slot].line == line)
            mask |= 1ull << slot;
    return mask;
}

void global_monitor_t::reserve(uint32_t master, uint64_t line, const ns_addr_range_t& bytes)
{
    int32_t slot = slotOf(master);
    // A new master takes the first hole below the highest reservation; with
    // none, the slots take turns, whether the one whose turn it is is held
    // or not.
    for (uint32_t hole = 0; slot < 0 && (valid >> hole) != 0; ++hole)
        if (((valid >> hole) & 1) == 0)
            slot = static_cast<int32_t>(hole);
    if (slot < 0) {
        slot = static_cast<int32_t>(nextVictim);
        nextVictim = (nextVictim + 1) % kSlots;
        release(1ull << slot);
    }
    slots[slot] = {master, line, bytes};
    valid |= 1ull << slot;
    if (releaseListener)
        releaseListener->reservationRecorded(master, line);
}

bool global_monitor_t::reservation(uint32_t n, uint32_t& master, uint64_t& address) const
{
    if (n >= kSlots || ((valid >> n) & 1) == 0) {
        master = 0;
        address = 0;
        return false;
    }
    master = slots[n].master;
    address = slots[n].bytes.lo;
    return true;
}

bool global_monitor_t::failDraw()
{
    if (!percentToFail)
        return false;
    // Two steps of drand48's generator make one 32-bit draw, as lrand48's
    // 31 bits with a 32nd from the second step.
    const uint64_t first = (0x5DEECE66Dull * randomState + 0xB) & 0xFFFFFFFFFFFFull;
    randomState = (0x5DEECE66Dull * first + 0xB) & 0xFFFFFFFFFFFFull;
    const uint32_t draw = static_cast<uint32_t>(first >> 17) | static_cast<uint32_t>((randomState >> 31) & 1) << 31;
    return draw % 100 < *percentToFail;
}

bool global_monitor_t::storeExclusive(uint32_t master, uint64_t line, uint64_t* broken)
{
    if (broken)
        *broken = 0;
    const int32_t own = slotOf(master);
    if (own < 0)
        return false;
    // Any bytes of the reserved line pass.
    const bool onItsLine = slots[own].line == line;
    const bool forcedToFail = failDraw();
    const bool pass = onItsLine && !forcedToFail;
    // The rules end the master's own reservation whether or not the store
    // passes: a store that was made to fail used it up as well.
    if (onItsLine ? clearOnStexSuccess : clearOnStexAddressMismatch)
        release(1ull << own);
    if (!pass)
        return false;
    const uint64_t released = slotsOn(line) & ~(1ull << own);
    if (broken)
        *broken = released;
    release(released);
    return true;
}

uint64_t global_monitor_t::store(uint32_t master, uint64_t line, bool atomic)
{
    const bool clearOwn = atomic ? clearOnAtomicFromSameMaster : clearOnStoreFromSameMaster;
    uint64_t released = 0;
    // Stores come far more often than reservations: with none held, this
    // looks at no slot.
    uint64_t on = slotsOn(line);
    for (uint32_t slot = 0; on != 0; ++slot, on >>= 1)
        if ((on & 1) != 0 && (slots[slot].master != master || clearOwn))
            released |= 1ull << slot;
    release(released);
    return released;
}

uint64_t global_monitor_t::clearLine(uint64_t line)
{
    const uint64_t released = slotsOn(line);
    release(released);
    return released;
}

void global_monitor_t::release(uint64_t mask)
{
    mask &= valid;
    valid &= ~mask;
    for (uint32_t slot = 0; mask != 0 && slot < kSlots; ++slot, mask >>= 1)
        if ((mask & 1) != 0 && releaseListener)
            releaseListener->reservationReleased(slots[slot].master, slots[slot].line);
}

void global_monitor_t::clearAll()
{
    valid = 0;
    // The random failures after a reset repeat those after construction.
    randomState = kInitialRandomState;
}

bool global_monitor_t::holds(uint32_t master, uint64_t line) const
{
    const int32_t slot = slotOf(master);
    return slot >= 0 && slots[slot].line == line;
}

bool global_monitor_t::reservedLineOf(uint32_t master, uint64_t& line) const
{
    const int32_t slot = slotOf(master);
    if (slot < 0)
        return false;
    line = slots[slot].line;
    return true;
}

bool global_monitor_t::isLineReserved(uint64_t line) const
{
    return slotsOn(line) != 0;
}

} // namespace cache

// The attributes every bus access carries: a flag word, the issuing master's
// id and a user word.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace pv {

class TransactionAttributes
{
public:
    enum Flag : uint32_t
    {
        InnerTypeMask = 0x0000000F,
        OuterTypeMask = 0x000000F0,
        ShareabilityMask = 0x00000300,
        Privileged = 0x00000400,
        NonSecure = 0x00000800,
        Instruction = 0x00001000,
        DeviceMask = 0x00006000,
        TransientMask = 0x00018000,
        Exclusive = 0x00020000,
        Debug = 0x00040000,
        CacheMaintenance = 0x00080000,
        Locked = 0x00100000,
        // Asks whether storage serves the address: a device refuses such an
        // access unseen, so that a loader can tell memory from registers.
        StorageOnly = 0x00200000,
        NonAddressRouted = 0x00400000
    };

    // Transaction kinds held in bits 35 to 32 of the user word.
    enum Kind : uint32_t
    {
        KindPlain = 0,
        KindPCIe = 1,
        KindFarAtomic = 2
    };

    uint32_t flags = 0;
    uint32_t masterId = 0;
    uint64_t user = 0;

    bool has(uint32_t mask) const { return (flags & mask) != 0; }
    void set(uint32_t mask, bool on) { flags = on ? (flags | mask) : (flags & ~mask); }

    bool isPrivileged() const { return has(Privileged); }
    bool isNonSecure() const { return has(NonSecure); }
    bool isInstruction() const { return has(Instruction); }
    bool isExclusive() const { return has(Exclusive); }
    bool isDebug() const { return has(Debug); }
    // 0 non-shareable, 1 inner, 2 outer, 3 system.
    uint32_t shareability() const { return (flags & ShareabilityMask) >> 8; }
    uint32_t innerType() const { return flags & InnerTypeMask; }
    uint32_t outerType() const { return (flags & OuterTypeMask) >> 4; }
    // Anything but memory that neither level caches (type 2 or 3 at both
    // levels).
    bool cachedAtSomeLevel() const { return (flags & 0xEE) != 0x22; }
    uint32_t kind() const { return static_cast<uint32_t>(user >> 32) & 0xF; }

    bool operator==(const TransactionAttributes& other) const
    {
        return flags == other.flags && masterId == other.masterId && user == other.user;
    }
    bool operator!=(const TransactionAttributes& other) const { return !(*this == other); }

    // The short form, without a line end.
    void print(std::ostream& os) const;
};

void printTransactionAttributes(std::ostream& os, const TransactionAttributes& attributes);
// The short form followed by the exclusive, debug and cache-maintenance marks.
void printTransactionAttributesFull(std::ostream& os, const TransactionAttributes& attributes);

} // namespace pv

// The address map the secure control block's access filter decides by: for
// each address, whether it lies in a non-secure alias and which kind of
// region it is (flash, SRAM, peripheral slots, unmapped, ...). One map for
// the board and one for the secure subsystem's variants.
#pragma once

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

enum class RegionKind : uint8_t
{
    Flash = 0,
    Sram = 1,
    Mapped2 = 2,
    Mapped3 = 3,
    Mapped4 = 4,
    ApbPeripherals = 5,
    AhbPeripherals = 6,
    // Opened by AHBSELCTRL0 bit 17.
    AhbExpansion17 = 7,
    // Opened by AHBSELCTRL0 bit 16.
    AhbExpansion16 = 8,
    Mapped9 = 9,
    Mapped10 = 10,
    Mapped11 = 11,
    Mapped12 = 12,
    Unmapped = 13
};

struct AddressRegion
{
    // True in a non-secure alias of the address space.
    bool nonSecureAlias;
    RegionKind kind;
};

// The region of an address on a platform type (0 the board, 1 to 3 the
// secure subsystem's variants); unmapped with the secure alias at and above
// 2^32.
AddressRegion lookupAddressRegion(int32_t platformType, uint64_t address);

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

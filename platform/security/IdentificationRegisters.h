// The identification registers at the top of a 4 KiB register window
// (0xFD0 to 0xFFC): peripheral identification with the part number and the
// designer's JEP106 code, then the component identification preamble.
#pragma once

#include "platform/peripherals/RegisterTable.h"

#include <cstdint>
#include <vector>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

// The designer of every security register block: JEP106 identity code and
// continuation count.
constexpr uint32_t kDesignerIdentity = 0x38;
constexpr uint32_t kDesignerContinuation = 0x0A;

// The registers' names in offset order: PIDR4 at 0xFD0, PIDR0 to PIDR3 at
// 0xFE0 to 0xFEC and CIDR0 to CIDR3 at 0xFF0 to 0xFFC. The secure control
// block's secure subsystem window calls them PID and CID; its board secure
// window has them unnamed, and the board support header keeps them reserved.
inline constexpr const char* kIdentificationNames[9] = {"PIDR4", "PIDR0", "PIDR1", "PIDR2", "PIDR3",
                                                       "CIDR0", "CIDR1", "CIDR2", "CIDR3"};
inline constexpr const char* kShortIdentificationNames[9] = {"PID4", "PID0", "PID1", "PID2", "PID3",
                                                            "CID0", "CID1", "CID2", "CID3"};
inline constexpr const char* kReservedIdentificationNames[9] = {
    "RESERVED_PIDR4", "RESERVED_PIDR0", "RESERVED_PIDR1", "RESERVED_PIDR2", "RESERVED_PIDR3",
    "RESERVED_CIDR0", "RESERVED_CIDR1", "RESERVED_CIDR2", "RESERVED_CIDR3"};

// The same registers as the rows of a table, under the names given, which
// the debug view lists or not.
inline std::vector<RegisterRow> identificationRows(uint32_t partNumber,
                                                   const char* const (&names)[9] = kIdentificationNames,
                                                   bool listed = false)
{
    // Revision 0, one 4 KiB block.
    const struct
    {
        uint32_t offset;
        const char* description;
        uint32_t value;
    } words[9] = {{0xFD0, "Peripheral ID 4", kDesignerContinuation},
                  {0xFE0, "Peripheral ID 0", partNumber & 0xFF},
                  {0xFE4, "Peripheral ID 1", ((kDesignerIdentity & 0xF) << 4) | ((partNumber >> 8) & 0xF)},
                  {0xFE8, "Peripheral ID 2", 0x8 | ((kDesignerIdentity >> 4) & 0x7)},
                  {0xFEC, "Peripheral ID 3", 0},
                  {0xFF0, "Component ID 0", 0x0D},
                  {0xFF4, "Component ID 1", 0xF0},
                  {0xFF8, "Component ID 2", 0x05},
                  {0xFFC, "Component ID 3", 0xB1}};
    std::vector<RegisterRow> rows;
    for (uint32_t i = 0; i < 9; ++i) {
        RegisterRow row =
            registerRow(names[i], words[i].offset, words[i].description).readOnly().resetTo(words[i].value);
        rows.push_back(listed ? row.listedAs(eslapi::QEDI_REG_READ_WRITE) : row.unlisted());
    }
    return rows;
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

// The identification registers at the top of a 4 KiB register window
// (0xFD0 to 0xFFC): peripheral identification with the part number and the
// designer's JEP106 code, then the component identification preamble.
#pragma once

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

// The designer of every security register block: JEP106 identity code and
// continuation count.
constexpr uint32_t kDesignerIdentity = 0x38;
constexpr uint32_t kDesignerContinuation = 0x0A;

// The byte at an identification offset of a block with the part number, 0 at
// any other offset. Revision 0, one 4 KiB block.
constexpr uint32_t identificationRegister(uint32_t offset, uint32_t partNumber)
{
    switch (offset) {
    case 0xFD0: return kDesignerContinuation;
    case 0xFE0: return partNumber & 0xFF;
    case 0xFE4: return ((kDesignerIdentity & 0xF) << 4) | ((partNumber >> 8) & 0xF);
    case 0xFE8: return 0x8 | ((kDesignerIdentity >> 4) & 0x7);
    case 0xFF0: return 0x0D;
    case 0xFF4: return 0xF0;
    case 0xFF8: return 0x05;
    case 0xFFC: return 0xB1;
    default: return 0;
    }
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

// The IDAU mark: bit 1 of an access's user word, 1 when the access's target
// lies in secure space. The IDAU labeller writes it; the security modifier
// and the protection controllers read it.
#pragma once

#include "pv/TransactionAttributes.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

inline bool idauMarkOf(const pv::TransactionAttributes& attributes)
{
    return ((attributes.user >> 1) & 1) != 0;
}

// The low word of the user word becomes its old bit 0 with the mark as bit 1;
// the high word keeps its value.
inline void writeIdauMark(pv::TransactionAttributes& attributes, bool mark)
{
    const uint64_t low = (attributes.user & 1) | (mark ? 2 : 0);
    attributes.user = (attributes.user & 0xFFFFFFFF00000000ull) | low;
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

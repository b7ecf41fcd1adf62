#pragma once

// A snoop from below of one whole line, into a buffer of the line's length.

#include "pv/ACE.h"

#include <cstdint>

namespace cache_test {

inline ACE::SnoopRequest lineSnoop(ACE::ace_operation_t op, uint8_t* data, uint64_t line, uint32_t lineLength,
                                   uint32_t shareability = 0)
{
    ACE::SnoopRequest snoop;
    snoop.op = op;
    snoop.data = data;
    snoop.start = line;
    snoop.end = line + lineLength - 1;
    snoop.attributes = shareability;
    return snoop;
}

} // namespace cache_test

#include "platform/security/SecureCtrlAddressMap.h"

#include <iterator>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

struct Entry
{
    uint32_t base;
    uint32_t limit;
    uint8_t alias;
    uint8_t kind;
};

// The first entry is tried before the others.
const Entry boardMap[] = {
    {0x22000000, 0x22FFFFFF, 1, 2},  {0x00000000, 0x007FFFFF, 1, 0},  {0x00800000, 0x0FFFFFFF, 1, 13},
    {0x10000000, 0x107FFFFF, 0, 0},  {0x10800000, 0x1FFFFFFF, 0, 13}, {0x20000000, 0x207FFFFF, 1, 1},
    {0x20800000, 0x20FFFFFF, 1, 13}, {0x21000000, 0x21FFFFFF, 1, 2},  {0x22000000, 0x23FFFFFF, 1, 13},
    {0x24000000, 0x2400FFFF, 1, 3},  {0x24010000, 0x2FFFFFFF, 1, 13}, {0x30000000, 0x307FFFFF, 0, 1},
    {0x30800000, 0x3FFFFFFF, 0, 13}, {0x40000000, 0x4000FFFF, 1, 4},  {0x40010000, 0x4001FFFF, 1, 6},
    {0x40020000, 0x4002FFFF, 1, 5},  {0x40030000, 0x401FFFFF, 1, 13}, {0x40200000, 0x402FFFFF, 1, 7},
    {0x40300000, 0x40FFFFFF, 1, 13}, {0x41000000, 0x4100FFFF, 1, 8},  {0x41010000, 0x410FFFFF, 1, 13},
    {0x41100000, 0x4113FFFF, 1, 8},  {0x41140000, 0x48006FFF, 1, 13}, {0x48007000, 0x48007FFF, 1, 12},
    {0x48008000, 0x4FFFFFFF, 1, 13}, {0x50000000, 0x5000FFFF, 0, 4},  {0x50010000, 0x5001FFFF, 0, 6},
    {0x50020000, 0x5002FFFF, 0, 5},  {0x50030000, 0x501FFFFF, 0, 13}, {0x50200000, 0x502FFFFF, 0, 7},
    {0x50300000, 0x50FFFFFF, 0, 13}, {0x51000000, 0x5100FFFF, 0, 8},  {0x51010000, 0x510FFFFF, 1, 13},
    {0x51100000, 0x5113FFFF, 0, 8},  {0x51140000, 0x57FFFFFF, 0, 13}, {0x58000000, 0x5800FFFF, 0, 9},
    {0x58010000, 0x5FFFFFFF, 0, 13}, {0x60000000, 0x6FFFFFFF, 1, 13}, {0x70000000, 0x7FFFFFFF, 0, 13},
    {0x80000000, 0x8FFFFFFF, 1, 13}, {0x90000000, 0x9FFFFFFF, 0, 13}, {0xA0000000, 0xAFFFFFFF, 1, 13},
    {0xB0000000, 0xBFFFFFFF, 0, 13}, {0xC0000000, 0xCFFFFFFF, 1, 13}, {0xD0000000, 0xDFFFFFFF, 0, 13},
    {0xE0000000, 0xEFFFFFFF, 1, 13}, {0xF0000000, 0xF00FFFFF, 1, 12}, {0xF0100000, 0xF01FFFFF, 1, 13},
    {0xF0200000, 0xF0213FFF, 1, 10}, {0xF0214000, 0xFFFFFFFF, 1, 13},
};

const Entry subsystemMap[] = {
    {0x81000000, 0xDFFFFFFF, 1, 2},  {0x00000000, 0x007FFFFF, 1, 0},  {0x00800000, 0x0FFFFFFF, 1, 13},
    {0x10000000, 0x107FFFFF, 0, 0},  {0x10800000, 0x1FFFFFFF, 0, 13}, {0x20000000, 0x2001FFFF, 1, 1},
    {0x20020000, 0x23FFFFFF, 1, 13}, {0x24000000, 0x2400FFFF, 1, 3},  {0x24010000, 0x27FFFFFF, 1, 13},
    {0x28000000, 0x283FFFFF, 1, 1},  {0x28400000, 0x2FFFFFFF, 1, 13}, {0x30000000, 0x3001FFFF, 1, 1},
    {0x30020000, 0x33FFFFFF, 1, 13}, {0x34000000, 0x3400FFFF, 1, 3},  {0x34010000, 0x37FFFFFF, 1, 13},
    {0x38000000, 0x383FFFFF, 1, 1},  {0x38400000, 0x3FFFFFFF, 1, 13}, {0x40000000, 0x40004FFF, 0, 4},
    {0x40005000, 0x4001EFFF, 0, 13}, {0x4001F000, 0x40020FFF, 0, 12}, {0x40021000, 0x4002EFFF, 0, 13},
    {0x4002F000, 0x4002FFFF, 0, 4},  {0x40030000, 0x4007FFFF, 0, 13}, {0x40080000, 0x40080FFF, 0, 12},
    {0x40081000, 0x40081FFF, 0, 4},  {0x40082000, 0x400FFFFF, 0, 13}, {0x40100000, 0x4FFFFFFF, 0, 4},
    {0x50000000, 0x50004FFF, 1, 4},  {0x50005000, 0x5000FFFF, 1, 13}, {0x50010000, 0x50010FFF, 1, 12},
    {0x50011000, 0x5001EFFF, 1, 13}, {0x5001F000, 0x5002DFFF, 1, 12}, {0x5002E000, 0x5002FFFF, 1, 4},
    {0x50030000, 0x5007FFFF, 1, 13}, {0x50080000, 0x50080FFF, 1, 12}, {0x50081000, 0x50081FFF, 1, 4},
    {0x50082000, 0x50086FFF, 1, 12}, {0x50087000, 0x50087FFF, 1, 13}, {0x50088000, 0x50089FFF, 1, 11},
    {0x5008A000, 0x500FFFFF, 1, 13}, {0x50100000, 0x5FFFFFFF, 1, 4},  {0x60000000, 0x6FFFFFFF, 1, 13},
    {0x70000000, 0x7FFFFFFF, 0, 13}, {0x80000000, 0x80FFFFFF, 1, 1},  {0x81000000, 0x8FFFFFFF, 1, 13},
    {0x90000000, 0x9FFFFFFF, 0, 13}, {0xA0000000, 0xAFFFFFFF, 1, 13}, {0xB0000000, 0xBFFFFFFF, 0, 13},
    {0xC0000000, 0xCFFFFFFF, 1, 13}, {0xD0000000, 0xDFFFFFFF, 0, 13}, {0xE0000000, 0xEFFFFFFF, 1, 13},
    {0xF0000000, 0xF0000FFF, 0, 12}, {0xF0001000, 0xFFFFFFFF, 0, 13},
};

} // namespace

AddressRegion lookupAddressRegion(int32_t platformType, uint64_t address)
{
    const Entry* first = platformType == 0 ? std::begin(boardMap) : std::begin(subsystemMap);
    const Entry* last = platformType == 0 ? std::end(boardMap) : std::end(subsystemMap);
    for (const Entry* entry = first; entry != last; ++entry) {
        if (address >= entry->base && address <= entry->limit)
            return {entry->alias != 0, static_cast<RegionKind>(entry->kind)};
    }
    return {false, RegionKind::Unmapped};
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

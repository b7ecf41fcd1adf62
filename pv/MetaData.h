// Memory tags: one tag byte for each 16-byte granule of memory. An access may
// carry a metadata operation that the memory holding its tags consults
// before the access's data move.
#pragma once

#include "pv/Range.h"
#include "pv/Transaction.h"

#include <cstdint>
#include <iosfwd>

namespace pv {

class AccessBase;
class TransactionAttributes;

namespace MetaData {

// The tags of a range of memory: tags points at the tag of the granule that
// holds range.first.
struct TagView
{
    static constexpr uint32_t kTagKind = 3;

    kq::range_t<uint64_t> range;
    uint8_t* tags = nullptr;
    uint32_t kind = kTagKind;
};

// The view of bytes from first; the range is empty for no bytes or when it
// would wrap.
TagView makeTagView(uint64_t first, uint64_t bytes, uint8_t* tags);

class MetaDataOpInterface
{
public:
    // What ask and completeAccess are given about the access.
    struct Arguments
    {
        uint64_t address = 0;
        const TransactionAttributes* attributes = nullptr;
        AccessBase* access = nullptr;
        TagView* view = nullptr;
    };

    // True when the operation moves tags in the direction of the record.
    virtual bool testDirection(const AccessBase& record) = 0;
    // Before the data move: 0 to proceed, 1 or 2 to refuse, any other value
    // when the operation takes no part in this access.
    virtual uint32_t ask(Arguments& arguments, uint64_t bytes, uint64_t firstAddress) = 0;
    // The status of a direct transfer once its data moved.
    virtual Tx_Result completeTransfer(Tx_Result status) = 0;
    // The final status of an access once its data moved.
    virtual Tx_Result completeAccess(Arguments& arguments, Tx_Result status) = 0;
    virtual ~MetaDataOpInterface() {}
};

// Copy one tag byte per 16-byte granule of [address, address + width) between
// a memory's tags (the store) and a buffer, which is first advanced by
// (offset + (address AND 15)) / 16 granules. Granules outside the store's
// range are left alone.
void readGranuleTags(const TagView& store, uint64_t address, uint8_t* buffer, uint64_t offset, uint64_t width);
void writeGranuleTags(const TagView& store, uint64_t address, const uint8_t* buffer, uint64_t offset,
                      uint64_t width);

// One hexadecimal digit: the tag is the low four bits of the byte.
std::ostream& printGranuleTag(std::ostream& os, uint8_t tag);

} // namespace MetaData
} // namespace pv

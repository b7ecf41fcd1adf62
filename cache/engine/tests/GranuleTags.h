// A requester's operation on granule tags for the cache tests: it moves the
// tags of an access from base between its own buffer and the memory or line
// that serves it, once the data moved; that side may serve the access in
// pieces.
#pragma once

#include "pv/MetaData.h"

#include <cstdint>

namespace cache_test {

template <uint32_t LineBytes>
class GranuleTags : public pv::MetaData::MetaDataOpInterface
{
public:
    GranuleTags(bool toMemory, uint64_t base) : toMemory(toMemory), base(base) {}

    bool testDirection(const pv::AccessBase&) override { return true; }
    uint32_t ask(Arguments&, uint64_t, uint64_t) override { return answer; }
    pv::Tx_Result completeTransfer(pv::Tx_Result status) override { return status; }
    pv::Tx_Result completeAccess(Arguments& arguments, pv::Tx_Result status) override
    {
        const pv::MetaData::TagView& store = *arguments.view;
        uint64_t bytes = store.range.last - store.range.first + 1;
        uint64_t offset = (arguments.address & ~uint64_t(15)) - base;
        if (toMemory)
            pv::MetaData::writeGranuleTags(store, store.range.first, tags, offset, bytes);
        else
            pv::MetaData::readGranuleTags(store, store.range.first, tags, offset, bytes);
        return status;
    }

    uint8_t tags[LineBytes / 16] = {};
    bool toMemory;
    uint64_t base;
    // What ask answers: 1 or 2 refuses the access.
    uint32_t answer = 0;
};

} // namespace cache_test

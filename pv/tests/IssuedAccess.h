// One access as a master issues it, with a channel of its own: data and beat
// statuses come back in it.
#pragma once

#include "pv/Access.h"
#include "pv/Bus.h"

#include <cstring>
#include <type_traits>

namespace pv {
namespace testing {

template <class Access>
struct IssuedAccess
{
    explicit IssuedAccess(uint64_t address, const TransactionAttributes& attributes = TransactionAttributes(),
                          int32_t log2BeatSize = 2, uint32_t beats = 1)
        : request(address, &access, channel)
    {
        channel->attributes = attributes;
        access.data = data;
        access.log2BeatSize = log2BeatSize;
        access.beats = beats;
        access.beatStatus = status;
        std::memset(data, 0xEE, sizeof data);
    }
    ~IssuedAccess() { channel->release(); }
    IssuedAccess(const IssuedAccess&) = delete;
    IssuedAccess& operator=(const IssuedAccess&) = delete;

    Tx_Result through(Bus& port)
    {
        if constexpr (std::is_same<Access, AccessRead>::value)
            return port.doReadAccess(&request);
        else
            return port.doWriteAccess(&request);
    }

    Channel<Access>* channel = new Channel<Access>;
    Access access;
    uint8_t data[64];
    uint8_t status[8] = {};
    DownstreamRequest<Access> request;
};

} // namespace testing
} // namespace pv

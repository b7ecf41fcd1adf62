// A bus end point for the interconnect tests: records each access that
// reaches it (address, direction, attributes) and answers reads with 0xAB.
#pragma once

#include "pv/Access.h"
#include "pv/Bus.h"

#include <cstring>
#include <vector>

namespace kq_test {

class RecordingTarget
{
public:
    struct Seen
    {
        uint64_t address;
        bool isRead;
        uint32_t flags;
    };

    RecordingTarget()
    {
        port.doReadAccess.bind<&RecordingTarget::read>(this);
        port.doWriteAccess.bind<&RecordingTarget::write>(this);
    }

    pv::Tx_Result read(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        seen.push_back({request->address, true, request->attributes->flags});
        if (request->access->data)
            std::memset(request->access->data, 0xAB, request->access->totalBytes());
        return pv::Tx_Result::OK;
    }
    pv::Tx_Result write(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        seen.push_back({request->address, false, request->attributes->flags});
        return pv::Tx_Result::OK;
    }

    pv::Bus port;
    std::vector<Seen> seen;
};

} // namespace kq_test

#pragma once

// One access of a test master: count elements of 2^log2Size bytes at the
// address, with the operation given (Default lets the cache choose); the
// latency the access took is stored where asked, and each element's status
// where given.

#include "pv/pvbusmaster_t.h"

#include <cstdint>

namespace cache_test {

inline pv::Tx_Result masterAccess(pv::pvbusmaster_t& master, bool isRead, const pv::TransactionAttributes& attributes,
                                  uint64_t address, void* data, int32_t log2Size = 2, uint32_t count = 1,
                                  ACE::ace_operation_t op = ACE::Default, uint64_t* latency = nullptr,
                                  uint8_t* status = nullptr)
{
    pv::pvbusmaster_t::access_descriptor_t descriptor;
    descriptor.log2ElementSize = log2Size;
    descriptor.data = static_cast<uint8_t*>(data);
    descriptor.count = count;
    descriptor.status = status;
    pv::Tx_Result result;
    if (isRead)
        master.read(result, attributes, op, address, descriptor);
    else
        master.write(result, attributes, op, address, descriptor);
    if (latency)
        *latency = descriptor.latency;
    return result;
}

} // namespace cache_test

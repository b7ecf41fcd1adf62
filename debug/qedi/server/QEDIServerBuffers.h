// The buffers a request server makes for one call, sized by what a peer
// asked for: obtained without throwing and refused beyond what one message
// may carry, with the server's message.
#pragma once

#include "debug/qedi/ipc/TCPIPConnection.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace eslapi {

inline void reportNoBuffer()
{
    errno = ENOMEM;
    std::perror("QEDIServer::handleRequest: cannot allocate data buffer");
}

inline bool fitsMessage(uint64_t count, size_t itemSize)
{
    if (count > QEDI_MAX_MESSAGE_SIZE / itemSize) {
        reportNoBuffer();
        return false;
    }
    return true;
}

// count default values, or false (reported) when they would not fit.
template <class T>
bool allocate(std::vector<T>& buffer, uint64_t count)
{
    if (!fitsMessage(count, sizeof(T)))
        return false;
    buffer.assign(size_t(count), T());
    return true;
}

// A count a target reports, never more than the array it was handed.
inline uint32_t atMost(uint32_t actual, uint32_t limit)
{
    return actual < limit ? actual : limit;
}

} // namespace eslapi

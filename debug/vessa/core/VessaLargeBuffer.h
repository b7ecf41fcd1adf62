// Room in a buffer of words or bytes that may grow to tens of MiB, such as a
// large message or its text: room of several MiB is backed by large pages as
// it is filled, for a page fault per 2 MiB instead of one per 4 KiB, which on
// some hosts cost more than all the rest of the work on the message.
#pragma once

#include "Framework/Core/Os/HostOs.h"

#include <cstddef>

namespace vessa {

const size_t largeBufferBytes = size_t(4) << 20;

template <class Buffer>
void reserveLarge(Buffer& buffer, size_t count)
{
    buffer.reserve(count);
    const size_t room = (buffer.capacity() - buffer.size()) * sizeof(*buffer.data());
    if (room >= largeBufferBytes)
        kq::os::adviseLargePages(buffer.data() + buffer.size(), room);
}

} // namespace vessa

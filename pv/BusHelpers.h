// Small value helpers that bus-side code shares.
#pragma once

#include <cstdint>

namespace pv {

// A buffer and the number of its elements in use.
template <class T>
struct PointerCount
{
    T* pointer;
    uint64_t count;
};

// The buffer with none of it in use yet.
template <class T>
PointerCount<T> makePointerCount(T* pointer)
{
    return PointerCount<T>{pointer, 0};
}

// Copies an attribute or status word.
inline void copyWord32(uint32_t& destination, const uint32_t& source)
{
    destination = source;
}

} // namespace pv

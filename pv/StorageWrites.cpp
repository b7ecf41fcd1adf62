#include "pv/StorageWrites.h"

#include <cstddef>

namespace pv {

namespace {

constexpr unsigned kPageBits = 12;
constexpr unsigned kSlotBits = 12;

// Relaxed: the simulation's thread makes and reads nearly all of them, and a
// write from another thread (a debugger's) needs only to be seen at the next look.
std::atomic<uint64_t> writes{0};
std::atomic<uint64_t> stamps[size_t{1} << kSlotBits];

std::atomic<uint64_t>& stampOf(uintptr_t page)
{
    return stamps[(page * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)];
}

} // namespace

void StorageWrites::note(const uint8_t* data, uint64_t bytes)
{
    if (bytes == 0)
        return;
    const uint64_t now = writes.load(std::memory_order_relaxed) + 1;
    writes.store(now, std::memory_order_relaxed);
    const uintptr_t first = reinterpret_cast<uintptr_t>(data) >> kPageBits;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + (bytes - 1)) >> kPageBits;
    for (uintptr_t page = first; page <= last; ++page)
        stampOf(page).store(now, std::memory_order_relaxed);
}

const std::atomic<uint64_t>& StorageWrites::counter()
{
    return writes;
}

bool StorageWrites::writtenSince(const uint8_t* data, uint64_t since)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(data) >> kPageBits;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + ((uintptr_t{1} << kPageBits) - 1)) >> kPageBits;
    for (uintptr_t page = first; page <= last; ++page)
        if (stampOf(page).load(std::memory_order_relaxed) > since)
            return true;
    return false;
}

} // namespace pv

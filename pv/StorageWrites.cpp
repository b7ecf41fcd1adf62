#include "pv/StorageWrites.h"

#include <cstddef>

namespace pv {

namespace {

constexpr unsigned kPageBits = 12;
constexpr unsigned kSlotBits = 12;

// The simulation's thread makes and reads nearly all of them; a debugger's
// thread may write at the same time, and its write needs only to be seen at
// the next look. A write stamps its pages with the count it takes before it
// publishes that count, so that a reader that acquires the count finds the
// stamps of every write the count holds.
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
    const uintptr_t first = reinterpret_cast<uintptr_t>(data) >> kPageBits;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + (bytes - 1)) >> kPageBits;
    // A write whose count another thread took first stamps again with the
    // next one, which also covers a newer stamp it overwrote meanwhile: no
    // write is lost from the count, and none is counted before its pages
    // carry its stamp.
    uint64_t before = writes.load(std::memory_order_relaxed);
    do {
        for (uintptr_t page = first; page <= last; ++page)
            stampOf(page).store(before + 1, std::memory_order_relaxed);
    } while (!writes.compare_exchange_weak(before, before + 1, std::memory_order_release, std::memory_order_relaxed));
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

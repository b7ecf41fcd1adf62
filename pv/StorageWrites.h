// Writes into storage made through the bus: a master's access served by
// storage, through a grant or by the slave, a far atomic, a copy into a
// memory's debug view. A master that keeps something it worked out from
// storage (a core's decoded code) and reaches that storage through grants of
// its own, which no bus call passes, asks here whether anything else wrote
// it since it last looked. A count that moves with every write, and for each
// host page the count of its last write; pages fold into a table, so that
// two pages may answer for each other.
#pragma once

#include <atomic>
#include <cstdint>

namespace pv {

class StorageWrites
{
public:
    // `bytes` bytes written from `data` on.
    static void note(const uint8_t* data, uint64_t bytes);
    // An acquire, as every load of the count that a look through
    // writtenSince follows must be: the look then finds every write the
    // count holds, whichever thread made it.
    static uint64_t count() { return counter().load(std::memory_order_acquire); }
    // The count itself, for a reader that looks often.
    static const std::atomic<uint64_t>& counter();
    // Whether a write may have landed in the 4 KiB from `data` on since the
    // count stood at `since`.
    static bool writtenSince(const uint8_t* data, uint64_t since);
};

} // namespace pv

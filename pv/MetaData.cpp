#include "pv/MetaData.h"

#include <ostream>

namespace pv {
namespace MetaData {

TagView makeTagView(uint64_t first, uint64_t bytes, uint8_t* tags)
{
    TagView view;
    view.tags = tags;
    if (bytes != 0 && bytes - 1 <= ~0ull - first)
        view.range = {first, first + (bytes - 1)};
    return view;
}

namespace {

// Calls copy(store tag, buffer tag) for every granule of the range that the
// store holds.
template <class Copy>
void forEachGranule(const TagView& store, uint64_t address, uint64_t offset, uint64_t width, Copy copy)
{
    if (width == 0 || store.range.empty() || !store.tags)
        return;
    uint64_t last = width - 1 > ~0ull - address ? ~0ull : address + (width - 1);
    uint64_t firstGranule = address >> 4;
    uint64_t lastGranule = last >> 4;
    uint64_t bufferGranule = (offset + (address & 15)) >> 4;
    uint64_t storeFirst = store.range.first >> 4;
    uint64_t storeLast = store.range.last >> 4;
    for (uint64_t granule = firstGranule;; ++granule, ++bufferGranule) {
        if (granule >= storeFirst && granule <= storeLast)
            copy(store.tags + (granule - storeFirst), bufferGranule);
        if (granule == lastGranule)
            break;
    }
}

} // namespace

void readGranuleTags(const TagView& store, uint64_t address, uint8_t* buffer, uint64_t offset, uint64_t width)
{
    forEachGranule(store, address, offset, width,
                   [buffer](const uint8_t* tag, uint64_t index) { buffer[index] = *tag; });
}

void writeGranuleTags(const TagView& store, uint64_t address, const uint8_t* buffer, uint64_t offset,
                      uint64_t width)
{
    forEachGranule(store, address, offset, width, [buffer](uint8_t* tag, uint64_t index) { *tag = buffer[index]; });
}

std::ostream& printGranuleTag(std::ostream& os, uint8_t tag)
{
    return os << "0123456789abcdef"[tag & 0xF];
}

} // namespace MetaData
} // namespace pv

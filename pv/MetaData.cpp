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

std::ostream& printGranuleTag(std::ostream& os, uint8_t tag)
{
    return os << "0123456789abcdef"[tag & 0xF];
}

} // namespace MetaData
} // namespace pv

#include "cache/coherency/RegisterFileSplitter.h"

#include "Framework/Core/Support/StringUtils.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace register_file_splitter {

namespace {

constexpr uint64_t kWindowMask = 0xFFFFF;

uint32_t littleEndian(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

} // namespace

void register_file_splitter_t::begin_access(bool isRead, bool isDebug, bool accessAttribute, uint64_t accessOffset,
                                            uint64_t length, uint8_t* buffer)
{
    offset = accessOffset & kWindowMask;
    end = offset + length;
    data = buffer;
    is_read = isRead;
    is_debug = isDebug;
    attribute = accessAttribute;
    aligned = (offset % 4) == 0 && (end % 4) == 0;
    if (is_read && length != 0)
        std::memset(data, 0, length);
    word_done = false;
    while (offset != end && !accept_word(is_debug, attribute, word_offset()))
        next_word();
}

bool register_file_splitter_t::advance()
{
    uint64_t step = std::min((offset | 3) - offset + 1, end - offset);
    offset += step;
    if (offset == end)
        return false;
    data += step;
    word_done = false;
    return true;
}

void register_file_splitter_t::next_word()
{
    while (advance()) {
        if (accept_word(is_debug, attribute, word_offset()))
            return;
    }
}

uint32_t register_file_splitter_t::coveredBytes() const
{
    return static_cast<uint32_t>(std::min<uint64_t>(4 - (offset & 3), end - offset));
}

void register_file_splitter_t::markAccessed(uint32_t value)
{
    if (word_done)
        return;
    word_done = true;
    word_accessed(is_debug, is_read, attribute, word_offset(), value);
}

uint32_t register_file_splitter_t::value_to_write()
{
    uint32_t covered = coveredBytes();
    uint32_t value;
    if (aligned || covered == 4) {
        value = littleEndian(data);
    } else {
        uint8_t word[4];
        uint32_t current = read_word(is_debug, attribute, word_offset());
        for (unsigned i = 0; i < 4; ++i)
            word[i] = static_cast<uint8_t>(current >> (8 * i));
        std::memcpy(word + (offset & 3), data, covered);
        value = littleEndian(word);
    }
    markAccessed(value);
    return value;
}

void register_file_splitter_t::store_read_value(uint32_t value)
{
    uint32_t covered = coveredBytes();
    uint32_t first = (aligned || covered == 4) ? 0 : static_cast<uint32_t>(offset & 3);
    if (aligned || covered == 4)
        covered = 4;
    for (uint32_t i = 0; i < covered; ++i)
        data[i] = static_cast<uint8_t>(value >> (8 * (first + i)));
    markAccessed(value);
}

void register_file_splitter_t::print(std::ostream& os) const
{
    if (is_debug)
        os << "debug-";
    os << (is_read ? "read" : "write") << "-[";
    kq::printHex64(os, offset);
    os << ", ";
    kq::printHex64(os, end);
    os << ")";
    if (!aligned)
        os << "-unaligned";
    os << "-trans_data:" << static_cast<const void*>(data);
}

std::ostream& operator<<(std::ostream& os, const register_file_splitter_t& splitter)
{
    splitter.print(os);
    return os;
}

} // namespace register_file_splitter

#include "debug/qedi/server/QEDIWire.h"

#include <cstring>

namespace eslapi {

void WireReader::fail()
{
    good = false;
    cursor = end;
}

const uint8_t* WireReader::take(size_t count)
{
    if (!good || remaining() < count) {
        fail();
        return nullptr;
    }
    const uint8_t* start = cursor;
    cursor += count;
    return start;
}

uint8_t WireReader::u8()
{
    const uint8_t* byte = take(1);
    return byte ? *byte : 0;
}

uint16_t WireReader::u16()
{
    const uint8_t* bytes = take(2);
    return bytes ? uint16_t(bytes[0] | bytes[1] << 8) : 0;
}

uint32_t WireReader::u32()
{
    const uint8_t* bytes = take(4);
    return bytes ? uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24
                 : 0;
}

uint64_t WireReader::u64()
{
    uint64_t low = u32();
    return low | uint64_t(u32()) << 32;
}

void WireReader::bytes(void* destination, size_t count)
{
    const uint8_t* source = take(count);
    if (source)
        std::memcpy(destination, source, count);
    else
        std::memset(destination, 0, count);
}

void WireReader::text(char* field, size_t fieldSize, size_t bound)
{
    std::string value = text(bound);
    // A peer's bound above the field's size still fits the field only when
    // the text does.
    if (value.size() >= fieldSize) {
        fail();
        value.clear();
    }
    std::memcpy(field, value.c_str(), value.size() + 1);
}

std::string WireReader::text(size_t bound)
{
    // An empty text is its NUL alone, also under a bound of 0, as the writer
    // writes it.
    const size_t limit = bound == 0 ? 1 : bound;
    size_t window = remaining() < limit ? remaining() : limit;
    const void* nul = good ? std::memchr(cursor, 0, window) : nullptr;
    if (!nul) {
        fail();
        return std::string();
    }
    std::string value(reinterpret_cast<const char*>(cursor));
    cursor = static_cast<const uint8_t*>(nul) + 1;
    return value;
}

void WireReader::chars(char* field, size_t fieldSize, size_t bound)
{
    size_t window = remaining() < bound ? remaining() : bound;
    const void* nul = good ? std::memchr(cursor, 0, window) : nullptr;
    size_t length = nul ? size_t(static_cast<const uint8_t*>(nul) - cursor) : bound;
    const uint8_t* source = take(nul ? length + 1 : length);
    if (!source || length >= fieldSize) {
        fail();
        field[0] = '\0';
        return;
    }
    std::memcpy(field, source, length);
    field[length] = '\0';
}

std::string WireReader::string()
{
    uint32_t count = u32();
    const uint8_t* source = take(count);
    if (!source)
        return std::string();
    const void* nul = std::memchr(source, 0, count);
    return std::string(reinterpret_cast<const char*>(source),
                       nul ? size_t(static_cast<const uint8_t*>(nul) - source) : count);
}

void WireWriter::u16(uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void WireWriter::u32(uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void WireWriter::u64(uint64_t value)
{
    u32(uint32_t(value));
    u32(uint32_t(value >> 32));
}

void WireWriter::bytes(const void* data, size_t count)
{
    const uint8_t* start = static_cast<const uint8_t*>(data);
    out.insert(out.end(), start, start + count);
}

uint8_t* WireWriter::extend(size_t count)
{
    const size_t start = out.size();
    out.resize(start + count);
    return out.data() + start;
}

void WireWriter::text(const char* text, size_t textSize, size_t bound)
{
    size_t length = text ? strnlen(text, textSize) : 0;
    if (bound == 0)
        length = 0;
    else if (length > bound - 1)
        length = bound - 1;
    bytes(text, length);
    out.push_back(0);
}

void WireWriter::chars(const char* text, size_t textSize, size_t bound)
{
    size_t length = text ? strnlen(text, textSize) : 0;
    if (length >= bound) {
        bytes(text, bound);
        return;
    }
    bytes(text, length);
    out.push_back(0);
}

void WireWriter::string(const char* text)
{
    size_t length = text ? std::strlen(text) : 0;
    u32(uint32_t(length + 1));
    bytes(text, length);
    out.push_back(0);
}

void WireWriter::patchU32(size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[offset + size_t(i)] = uint8_t(value >> (8 * i));
}

} // namespace eslapi

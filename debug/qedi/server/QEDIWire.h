// Little-endian reading and writing of QEDI messages. The reader is bounded:
// a read past the end of the message, or a text without its terminator
// within its bound, marks it failed and yields zeros and empty texts, so a
// malformed message from a peer is refused as a whole instead of being
// over-read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace eslapi {

class WireReader
{
public:
    WireReader(const uint8_t* data, size_t size) : cursor(data), end(data + size) {}

    bool ok() const { return good; }
    void fail();
    size_t remaining() const { return size_t(end - cursor); }

    uint8_t u8();
    bool boolean() { return u8() != 0; }
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    void bytes(void* destination, size_t count);
    // The next count bytes, or null (and failed) when fewer remain.
    const uint8_t* take(size_t count);
    // A text of at most bound bytes with its NUL into a field of fieldSize
    // bytes; a text with no NUL within the bound fails the reader. A bound of
    // 0 takes the NUL of an empty text.
    void text(char* field, size_t fieldSize, size_t bound);
    std::string text(size_t bound);
    // Characters up to and including a NUL, or exactly bound bytes without
    // one; the field always ends in a NUL.
    void chars(char* field, size_t fieldSize, size_t bound);
    // A u32 byte count n, then n bytes: the text up to the first NUL in them.
    std::string string();

private:
    const uint8_t* cursor;
    const uint8_t* end;
    bool good = true;
};

class WireWriter
{
public:
    explicit WireWriter(std::vector<uint8_t>& out) : out(out) {}

    size_t size() const { return out.size(); }
    void u8(uint8_t value) { out.push_back(value); }
    void boolean(bool value) { out.push_back(value ? 1 : 0); }
    void u16(uint16_t value);
    void u32(uint32_t value);
    void u64(uint64_t value);
    void bytes(const void* data, size_t count);
    // At most bound - 1 characters of the text (read within textSize bytes),
    // then a NUL; a bound of 0 writes a single NUL.
    void text(const char* text, size_t textSize, size_t bound);
    void text(const std::string& text, size_t bound) { this->text(text.c_str(), text.size() + 1, bound); }
    // The characters of the text and its NUL, or exactly bound bytes.
    void chars(const char* text, size_t textSize, size_t bound);
    // u32 length + 1, the characters, a NUL.
    void string(const char* text);
    // Overwrites a u32 written earlier at that offset.
    void patchU32(size_t offset, uint32_t value);
    // Makes room for a message of this many bytes in all, so that a large
    // block is written without moving what is already there.
    void reserve(size_t total) { out.reserve(total); }
    // Appends count zero bytes for the caller to fill in place; the pointer
    // holds until the next write.
    uint8_t* extend(size_t count);
    // Drops everything written after the first size bytes.
    void truncate(size_t size) { out.resize(size < out.size() ? size : out.size()); }

private:
    std::vector<uint8_t>& out;
};

} // namespace eslapi

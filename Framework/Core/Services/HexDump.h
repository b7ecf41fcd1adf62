// Hexadecimal dump of bytes for trace and diagnostic output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace kq {

// Each byte as a space and two lowercase digits, 16 to a line; lines after
// the first start with linePrefix. reversed dumps the last byte first. The
// stream's fill, width and flags are restored.
void hexDump(std::ostream& out, const uint8_t* data, size_t count, const char* linePrefix, bool reversed,
             bool finalNewline);

// "0x" and the value in 16 lowercase digits; the stream's format is restored.
void writeHex64(std::ostream& out, uint64_t value);

} // namespace kq

// Value printers of the coherency, interconnect and cache units: fixed
// formats for bytes, words, bit patterns and pairs in diagnostics, trace
// texts and debug tables, and for the cache engine's tag words, lines,
// transfers and exclusive reservations. Each leaves the stream's flags,
// width and fill as it found them; hexadecimal digits are lower case.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace kq {

// "0x" and two digits.
std::ostream& printHexByte(std::ostream& os, uint8_t value);
// The byte zero-padded to digits, no prefix.
std::ostream& printHexByteWidth(std::ostream& os, uint8_t value, uint32_t digits);
// "0x" and eight digits.
std::ostream& printHex32Prefixed(std::ostream& os, uint32_t value);
// Eight digits, no prefix.
std::ostream& printHex32(std::ostream& os, uint32_t value);
// "0b" and the low digits bits, most significant first, with "_" between
// groups of eight counted from the least significant digit.
std::ostream& printBinary(std::ostream& os, uint32_t value, uint32_t digits);
// The same without the prefix.
std::ostream& printBinaryDigits(std::ostream& os, uint32_t value, uint32_t digits);
// printBinary for up to 64 digits.
std::ostream& printBinary64(std::ostream& os, uint64_t value, uint32_t digits);
// "[first, second]" in the stream's own base.
std::ostream& printValuePair(std::ostream& os, uint64_t first, uint64_t second);

} // namespace kq

struct ns_addr_range_t;

namespace cache {

struct entry_view_t;
struct request_context_t;

// "ns-" or " s-", the line address as sixteen digits, "-", the shareability
// ("nsh", "ish", "osh", "sys"), then "-iHittable" and "-oHittable" for the
// bits that are set.
std::ostream& printTagAddress(std::ostream& os, uint64_t word);
// "Mismatch between cache entry ", the line's tag address, "\n    ",
// "             and transaction ", the request's; no end of line.
std::ostream& printTagMismatch(std::ostream& os, uint64_t lineTag, uint64_t requestTag);
// The first address of the line, "\n(data:0x", each byte of the line after a
// space ("null" without data), then ",\nmetadata:0x" and the granule tag of
// each byte after a space when the line has granule tags, then ")".
std::ostream& printDataView(std::ostream& os, const entry_view_t& view);
// "ace_transfer: ", the range, " entry", the entry, " ", the attributes in
// full, " port", the upstream port, " access_width:", the bytes per beat (0
// without a width), "Bx", the beats. Numbers are unsigned decimal.
std::ostream& printTransfer(std::ostream& os, const request_context_t& context);
// "<not-monitoring>" for a reservation without an entry (-1), else "entry",
// the entry, "-master_id:", the master, "-" and the range.
std::ostream& printMonitorSlot(std::ostream& os, int32_t entry, uint32_t master, const ns_addr_range_t& range);

} // namespace cache

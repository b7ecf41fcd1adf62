// Value printers of the cache family: fixed formats for bytes, words, bit
// patterns and pairs in diagnostics, trace texts and debug tables. Each
// leaves the stream's flags, width and fill as it found them; hexadecimal
// digits are lower case.
#pragma once

#include <cstdint>
#include <ostream>

namespace kq {

// "0x" and two digits.
std::ostream& printHexByte(std::ostream& os, uint8_t value);
// The byte zero-padded to digits, no prefix.
std::ostream& printHexByteWidth(std::ostream& os, uint8_t value, uint32_t digits);
// "0x" and eight digits.
std::ostream& printHex32Prefixed(std::ostream& os, uint32_t value);
// Eight digits, no prefix.
std::ostream& printHex32(std::ostream& os, uint32_t value);
// Sixteen digits, no prefix; printHex64 writes them after "0x".
std::ostream& printHex64Digits(std::ostream& os, uint64_t value);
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

namespace cache {

// A cache record printed by its own printer (printTransfer, printLinefill,
// printUpstreamSnoop, printMonitorSlot): the stream has its flags and fill
// back afterwards, also when the printer throws. The width is the printer's
// to use up.
template <class Printer, class... Record>
std::ostream& printRecordKeepingFormat(std::ostream& os, Printer print, const Record&... record)
{
    struct Kept
    {
        std::ostream& os;
        std::ios_base::fmtflags flags;
        char fill;
        ~Kept()
        {
            os.flags(flags);
            os.fill(fill);
        }
    } kept{os, os.flags(), os.fill()};
    return print(os, record...);
}

} // namespace cache

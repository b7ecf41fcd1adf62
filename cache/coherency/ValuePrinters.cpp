#include "cache/coherency/ValuePrinters.h"

#include "cache/coherency/KeptFormat.h"

#include <ostream>

namespace kq {

namespace {

std::ostream& printHex(std::ostream& os, const char* prefix, uint64_t value, uint32_t digits)
{
    KeptFormat kept(os);
    os.width(0);
    os << prefix;
    os.flags(std::ios_base::right | std::ios_base::hex);
    os.fill('0');
    os.width(digits);
    os << value;
    return os;
}

std::ostream& printBits(std::ostream& os, const char* prefix, uint64_t value, uint32_t digits)
{
    KeptFormat kept(os);
    os.width(0);
    os << prefix;
    for (uint32_t k = digits; k-- > 0;) {
        os << (((value >> k) & 1) ? '1' : '0');
        if (k != 0 && k % 8 == 0)
            os << '_';
    }
    return os;
}

} // namespace

std::ostream& printHexByte(std::ostream& os, uint8_t value)
{
    return printHex(os, "0x", value, 2);
}

std::ostream& printHexByteWidth(std::ostream& os, uint8_t value, uint32_t digits)
{
    return printHex(os, "", value, digits);
}

std::ostream& printHex32Prefixed(std::ostream& os, uint32_t value)
{
    return printHex(os, "0x", value, 8);
}

std::ostream& printHex32(std::ostream& os, uint32_t value)
{
    return printHex(os, "", value, 8);
}

std::ostream& printHex64Digits(std::ostream& os, uint64_t value)
{
    return printHex(os, "", value, 16);
}

std::ostream& printBinary(std::ostream& os, uint32_t value, uint32_t digits)
{
    return printBits(os, "0b", value, digits > 32 ? 32 : digits);
}

std::ostream& printBinaryDigits(std::ostream& os, uint32_t value, uint32_t digits)
{
    return printBits(os, "", value, digits > 32 ? 32 : digits);
}

std::ostream& printBinary64(std::ostream& os, uint64_t value, uint32_t digits)
{
    return printBits(os, "0b", value, digits > 64 ? 64 : digits);
}

std::ostream& printValuePair(std::ostream& os, uint64_t first, uint64_t second)
{
    return os << "[" << first << ", " << second << "]";
}

} // namespace kq

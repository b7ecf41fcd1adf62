#include "Framework/Core/Services/HexDump.h"

#include "Framework/Core/Support/StringUtils.h"

#include <iomanip>
#include <ostream>

namespace kq {

void hexDump(std::ostream& out, const uint8_t* data, size_t count, const char* linePrefix, bool reversed,
             bool finalNewline)
{
    const std::ios_base::fmtflags flags = out.flags();
    const std::streamsize width = out.width();
    const char fill = out.fill();
    out << std::hex << std::nouppercase << std::setfill('0');
    for (size_t i = 0; i < count; ++i)
    {
        if (i != 0 && i % 16 == 0)
            out << "\n" << (linePrefix ? linePrefix : "");
        const uint8_t byte = data[reversed ? count - 1 - i : i];
        out << ' ' << std::setw(2) << static_cast<unsigned>(byte);
    }
    if (finalNewline)
        out << std::endl;
    out.flags(flags);
    out.width(width);
    out.fill(fill);
}

void writeHex64(std::ostream& out, uint64_t value)
{
    printHex64(out, value);
}

} // namespace kq

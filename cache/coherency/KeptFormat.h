// A stream's format kept across a printer: the flags, width and fill as they
// were when it was made come back when it goes.
#pragma once

#include <ostream>

namespace kq {

class KeptFormat
{
public:
    explicit KeptFormat(std::ostream& os) : os(os), flags(os.flags()), width(os.width()), fill(os.fill()) {}
    ~KeptFormat()
    {
        os.flags(flags);
        os.width(width);
        os.fill(fill);
    }
    KeptFormat(const KeptFormat&) = delete;
    KeptFormat& operator=(const KeptFormat&) = delete;

private:
    std::ostream& os;
    std::ios_base::fmtflags flags;
    std::streamsize width;
    char fill;
};

} // namespace kq

#include "Framework/Core/Support/QnPrintfHelper.h"

#include <cstdio>
#include <cstring>

namespace qn {

namespace {

const unsigned char guardByte = 0xAA;
const size_t guardSize = 4;
// Past this much room a text that still does not fit is cut.
const uint32_t maxSpace = 0xFFFF;

} // namespace

QnPrintfHelper::QnPrintfHelper()
{
    grow(1);
}

QnPrintfHelper::~QnPrintfHelper()
{
    delete[] start;
}

void QnPrintfHelper::reserve(uint32_t n)
{
    // The last appended text stays: growing keeps only what lies before the
    // write position.
    moveOverText();
    grow(n);
}

void QnPrintfHelper::moveOverText()
{
    size_t existing = std::strlen(writePosition);
    writePosition += existing;
    space -= static_cast<uint32_t>(existing);
}

void QnPrintfHelper::grow(uint32_t n)
{
    if (n < space)
        return;
    int32_t newCapacity = capacity + static_cast<int32_t>(2 * n);
    char* buffer = new char[static_cast<size_t>(newCapacity) + guardSize];
    size_t kept = start ? static_cast<size_t>(writePosition - start) : 0;
    if (kept)
        std::memcpy(buffer, start, kept);
    delete[] start;
    start = buffer;
    writePosition = buffer + kept;
    capacity = newCapacity;
    space = static_cast<uint32_t>(newCapacity - kept);
    *writePosition = '\0';
    std::memset(start + capacity, guardByte, guardSize);
}

const char* QnPrintfHelper::append(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* result = appendv(format, args);
    va_end(args);
    return result;
}

const char* QnPrintfHelper::appendv(const char* format, va_list args)
{
    moveOverText();
    for (;;) {
        va_list pass;
        va_copy(pass, args);
        int needed = std::vsnprintf(nullptr, 0, format, pass);
        va_end(pass);
        if (needed > 0)
            grow(2 * static_cast<uint32_t>(needed));

        va_copy(pass, args);
        // At most space - 1 characters and the terminating zero.
        int written = std::vsnprintf(writePosition, space, format, pass);
        va_end(pass);
        if (written >= 0 && static_cast<uint32_t>(written) < space)
            return start;
        if (space >= maxSpace)
            break;
        grow(2 * space);
    }
    writePosition[space - 1] = '\0';
    return start;
}

void QnPrintfHelper::reset()
{
    delete[] start;
    start = writePosition = nullptr;
    space = 0;
    capacity = 0;
    grow(1);
}

void QnPrintfHelper::rewind()
{
    writePosition = start;
    space = static_cast<uint32_t>(capacity);
    *start = '\0';
}

} // namespace qn

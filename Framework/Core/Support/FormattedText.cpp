#include "Framework/Core/Support/FormattedText.h"

#include "Framework/Core/Support/QnPrintfHelper.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kq {

namespace {

const size_t bufferSize = 256;
// Longer results leave the inline buffer.
const int longestInline = 253;

} // namespace

int formatIntoBuffer(char* buffer, size_t maxCount, const char* format, va_list args)
{
    size_t limit = std::min(maxCount, bufferSize - 1);
    va_list pass;
    va_copy(pass, args);
    int written = std::vsnprintf(buffer, limit + 1, format, pass);
    va_end(pass);
    if (written < 0 || static_cast<size_t>(written) > limit)
        return -1;
    return written;
}

FormattedText::FormattedText(const char* format, ...)
    : text(inlineText)
{
    va_list args;
    va_start(args, format);
    int written = formatIntoBuffer(inlineText, bufferSize - 1, format, args);
    if (written < 0 || written > longestInline) {
        qn::QnPrintfHelper helper;
        const char* formatted = helper.appendv(format, args);
        size_t length = std::strlen(formatted);
        char* copy = new char[length + 1];
        std::memcpy(copy, formatted, length + 1);
        text = copy;
    }
    va_end(args);
}

FormattedText::~FormattedText()
{
    if (text != inlineText)
        delete[] text;
}

} // namespace kq

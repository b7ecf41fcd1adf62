// Bounded printf-style formatting: into a fixed 256-character buffer, or into
// a text object that moves long results to the heap.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace kq {

// Formats at most maxCount characters (and never more than 255) into a
// 256-character buffer; the number of characters, or -1 when the text was
// cut or could not be formatted.
int formatIntoBuffer(char* buffer, size_t maxCount, const char* format, va_list args);

class FormattedText
{
public:
    explicit FormattedText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    ~FormattedText();

    FormattedText(const FormattedText&) = delete;
    FormattedText& operator=(const FormattedText&) = delete;

    const char* text;

private:
    char inlineText[256];
};

} // namespace kq

// A printf-style formatter into a buffer that grows until the text fits.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace qn {

class QnPrintfHelper
{
public:
    QnPrintfHelper();
    virtual ~QnPrintfHelper();

    QnPrintfHelper(const QnPrintfHelper&) = delete;
    QnPrintfHelper& operator=(const QnPrintfHelper&) = delete;

    // Makes at least n + 1 bytes usable at the write position.
    void reserve(uint32_t n);
    // Appends the formatted text to the text in the buffer; returns the
    // buffer's start.
    const char* append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* appendv(const char* format, va_list args);
    // Frees the buffer and starts again as new.
    void reset();
    // Empties the text, keeping the buffer.
    void rewind();

    const char* text() const { return start; }
    // Usable bytes of the buffer; four guard bytes of 0xAA follow them.
    int32_t getCapacity() const { return capacity; }

private:
    void moveOverText();
    void grow(uint32_t n);

    char* start = nullptr;
    char* writePosition = nullptr;
    uint32_t space = 0;
    int32_t capacity = 0;
};

} // namespace qn

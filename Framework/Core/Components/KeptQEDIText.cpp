#include "Framework/Core/Components/KeptQEDIText.h"

#include "Framework/Core/Components/Node.h"

#include <cstring>
#include <string_view>

namespace kq {

const char* keptQEDIField(const char (&field)[eslapi::QEDI_TEXT_SIZE])
{
    return SharedName(std::string_view(field, strnlen(field, eslapi::QEDI_TEXT_SIZE))).str().c_str();
}

const char* keptQEDIText(const char* text)
{
    size_t length = text ? strnlen(text, eslapi::QEDI_TEXT_SIZE - 1) : 0;
    return SharedName(std::string_view(text, length)).str().c_str();
}

void restoreQEDIText(char (&field)[eslapi::QEDI_TEXT_SIZE], const char* text)
{
    // Bounded by the field, should a caller hand in a text that was not kept.
    const size_t length = strnlen(text, eslapi::QEDI_TEXT_SIZE);
    std::memcpy(field, text, length);
    if (length < eslapi::QEDI_TEXT_SIZE)
        field[length] = '\0';
}

} // namespace kq

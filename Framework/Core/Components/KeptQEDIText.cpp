#include "Framework/Core/Components/KeptQEDIText.h"

#include "Framework/Core/Components/Node.h"

#include <cstring>

namespace kq {

const char* keptQEDIText(const char (&field)[eslapi::QEDI_TEXT_SIZE])
{
    return SharedName(std::string_view(field, strnlen(field, eslapi::QEDI_TEXT_SIZE))).str().c_str();
}

const char* keptQEDIText(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    return SharedName(text.substr(0, eslapi::QEDI_TEXT_SIZE - 1)).str().c_str();
}

void restoreQEDIText(char (&field)[eslapi::QEDI_TEXT_SIZE], const char* text)
{
    size_t length = std::strlen(text);
    std::memcpy(field, text, length);
    if (length < eslapi::QEDI_TEXT_SIZE)
        field[length] = '\0';
}

} // namespace kq

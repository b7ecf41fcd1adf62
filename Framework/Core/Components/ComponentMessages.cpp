#include "Framework/Core/Components/ComponentMessages.h"

#include <cstdio>

namespace kq {

const char* messagePrefix(int level)
{
    switch (level)
    {
    case MessageFatal:
        return "FATAL ERROR: ";
    case MessageError:
        return "ERROR: ";
    case MessageWarning:
        return "WARNING: ";
    case MessageInfo:
        return "INFO: ";
    case MessageDebug:
        return "DEBUG: ";
    default:
        return "";
    }
}

std::string formatMessage(const char* format, va_list arguments)
{
    char buffer[1024];
    int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (length < 0)
        return std::string();
    return buffer;
}

} // namespace kq

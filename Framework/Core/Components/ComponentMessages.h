// Component message levels and their printed prefixes.
#pragma once

#include <cstdarg>
#include <string>

namespace kq {

enum MessageLevel
{
    MessageFatal = -2,
    MessageError = -1,
    MessageWarning = 0,
    MessageInfo = 1,
    MessageDebug = 2
};

// "FATAL ERROR: ", "ERROR: ", "WARNING: ", "INFO: ", "DEBUG: ", or nothing for
// any other level.
const char* messagePrefix(int level);

// printf-style formatting into 1,024 bytes: a longer text is cut to its
// first 1,023 characters.
std::string formatMessage(const char* format, va_list arguments);

} // namespace kq

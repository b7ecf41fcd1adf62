#include "Framework/Core/Support/BoolText.h"

#include <cstring>

namespace kq {

namespace {

const char* const trueWords[] = {"1", "t", "T", "y", "Y", "yes", "Yes", "YES", "on", "On", "ON", "true", "True", "TRUE"};
const char* const falseWords[] = {"0", "f", "F", "n", "N", "no", "No", "NO", "off", "Off", "OFF", "false", "False", "FALSE"};

template <size_t N>
bool isOneOf(const char* text, const char* const (&words)[N])
{
    for (const char* word : words)
        if (std::strcmp(text, word) == 0)
            return true;
    return false;
}

} // namespace

bool parseBool(const char* text, bool* error)
{
    if (text)
    {
        if (isOneOf(text, trueWords))
            return true;
        if (isOneOf(text, falseWords))
            return false;
    }
    if (error)
        *error = true;
    return false;
}

const char* boolSpellings()
{
    return "true or false, 1 or 0, yes or no, on or off, t or f, y or n; in lower case, capitalised or in capitals";
}

const char* boolToString(bool value)
{
    return value ? "true" : "false";
}

} // namespace kq

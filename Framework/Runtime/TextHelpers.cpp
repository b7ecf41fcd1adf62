#include "Framework/Runtime/TextHelpers.h"

#include <cctype>
#include <cstdio>

namespace kq {

namespace {

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

bool hasPrefix(const char* p, char letter)
{
    return p[0] == '0' && (p[1] == letter || p[1] == char(std::toupper(letter)));
}

} // namespace

int64_t parseInteger(const char* text, const char** end, int base)
{
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (base == 0) {
        if (hasPrefix(p, 'x')) {
            base = 16;
            p += 2;
        } else if (hasPrefix(p, 'b')) {
            base = 2;
            p += 2;
        } else if (*p == '0') {
            base = 8;
        } else {
            base = 10;
        }
    } else if ((base == 16 && hasPrefix(p, 'x')) || (base == 2 && hasPrefix(p, 'b'))) {
        p += 2;
    }
    uint64_t value = 0;
    bool anyDigit = false;
    while (digitValue(*p) < base) {
        value = value * uint64_t(base) + uint64_t(digitValue(*p));
        anyDigit = true;
        ++p;
    }
    if (base == 10 && anyDigit) {
        static const char suffixes[] = "kmgtp";
        for (int i = 0; suffixes[i]; ++i) {
            if (std::tolower(static_cast<unsigned char>(*p)) == suffixes[i]) {
                value <<= 10 * (i + 1);
                ++p;
                break;
            }
        }
    }
    if (end)
        *end = p;
    // Negated as unsigned: the most negative number has no positive twin.
    return int64_t(negative ? 0 - value : value);
}

namespace {

template <typename T>
std::string formatOne(T value, const char* format, int width)
{
    char text[80];
    if (width == noWidth)
        std::snprintf(text, sizeof text, format, value);
    else
        std::snprintf(text, sizeof text, format, width, value);
    return text;
}

} // namespace

std::string formatNumber(uint32_t value, const char* format, int width)
{
    return formatOne(value, format, width);
}

std::string formatNumber(uint64_t value, const char* format, int width)
{
    return formatOne(static_cast<unsigned long long>(value), format, width);
}

std::string formatNumber(double value, const char* format, int width)
{
    return formatOne(value, format, width);
}

std::string lastName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

const std::string& backslashString()
{
    static const std::string separator = "/";
    return separator;
}

} // namespace kq

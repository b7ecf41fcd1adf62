#include "debug/vessa/core/VessaText.h"

#include "debug/vessa/core/VessaErrors.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vessa {

std::string stringvprintf(const char* format, va_list args)
{
    char buffer[1024];
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length < 0) {
        va_end(again);
        throw r0master::VessaInternalError("stringvprintf() return error code");
    }
    if (size_t(length) < sizeof buffer) {
        va_end(again);
        return std::string(buffer, size_t(length));
    }
    std::string text(size_t(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    text.resize(size_t(length));
    return text;
}

std::string stringprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    try {
        std::string text = stringvprintf(format, args);
        va_end(args);
        return text;
    } catch (...) {
        va_end(args);
        throw;
    }
}

std::string formatU64(uint64_t value, const char* format)
{
    char buffer[80];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::snprintf(buffer, sizeof buffer, format, (unsigned long long)value);
#pragma GCC diagnostic pop
    return length < 0 ? std::string() : std::string(buffer);
}

bool parseBool(const std::string& text, bool& error)
{
    error = false;
    const std::string word = toLower(trim(text));
    for (const char* yes : {"true", "t", "yes", "y", "enable", "enabled"})
        if (word == yes)
            return true;
    for (const char* no : {"false", "f", "no", "n", "disable", "disabled"})
        if (word == no)
            return false;
    if (!word.empty()) {
        char* end = nullptr;
        const long integer = std::strtol(word.c_str(), &end, 0);
        if (*end == '\0')
            return integer != 0;
        const double real = std::strtod(word.c_str(), &end);
        if (*end == '\0')
            return real < 0 || real > 0;
    }
    error = true;
    return false;
}

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v'; }
} // namespace

std::string trim(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isBlank(text[first]))
        ++first;
    while (last > first && isBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::string toLower(const std::string& text)
{
    std::string lower(text);
    for (char& c : lower)
        c = char(std::tolower((unsigned char)c));
    return lower;
}

std::vector<std::string> split(const std::string& text, char separator, unsigned maxSplits, bool trimParts)
{
    std::vector<std::string> parts;
    if (text.empty())
        return parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos || (maxSplits > 0 && parts.size() == maxSplits)) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    if (trimParts)
        for (std::string& part : parts)
            part = trim(part);
    return parts;
}

std::string join(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            text += separator;
        text += parts[i];
    }
    return text;
}

std::string makeCName(const std::string& name)
{
    if (name.empty())
        return "NONAME";
    std::string cname(name);
    for (char& c : cname)
        if (!std::isalnum((unsigned char)c) || (unsigned char)c >= 0x80)
            c = '_';
    if (name[0] >= '0' && name[0] <= '9')
        return "N" + cname;
    if (name[0] == '_')
        return "U" + cname;
    return cname;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool equalsIgnoreCase(const std::string& text, const std::string& other)
{
    return text.size() == other.size() && startsWithIgnoreCase(text, other);
}

bool startsWithIgnoreCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower((unsigned char)text[i]) != std::tolower((unsigned char)prefix[i]))
            return false;
    return true;
}

bool isWithinInstancePrefix(const std::string& name, const std::string& prefix)
{
    if (prefix.empty() || name == prefix)
        return true;
    return startsWith(name, prefix) && name.size() > prefix.size() && name[prefix.size()] == '.';
}

namespace {

// Whether any of the eight bytes needs an escape in JSON text: a control
// character, a byte of 0x80 or above, a double quote or a backslash.
bool anyNeedsEscape(uint64_t bytes)
{
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const auto anyZero = [&](uint64_t v) { return (v - ones) & ~v & highs; };
    return ((bytes | ((bytes - 0x20 * ones) & ~bytes)) & highs) || anyZero(bytes ^ ('"' * ones)) ||
           anyZero(bytes ^ ('\\' * ones));
}

} // namespace

void writeJsonString(std::ostream& out, const char* text, size_t length, bool quote)
{
    static const char hex[] = "0123456789abcdef";
    if (quote)
        out.put('"');
    // Runs of characters that need no escape go out in one piece, found
    // eight at a time.
    size_t plain = 0;
    for (size_t i = 0; i < length;) {
        uint64_t bytes;
        if (i + 8 <= length && (std::memcpy(&bytes, text + i, 8), !anyNeedsEscape(bytes))) {
            i += 8;
            continue;
        }
        const unsigned char c = (unsigned char)text[i++];
        if (c >= 0x20 && c < 0x80 && c != '\\' && c != '"')
            continue;
        out.write(text + plain, std::streamsize(i - 1 - plain));
        plain = i;
        switch (c) {
        case '\\': out << "\\\\"; break;
        case '"': out << "\\\""; break;
        case '\b': out << "\\b"; break;
        case '\t': out << "\\t"; break;
        case '\n': out << "\\n"; break;
        case '\f': out << "\\f"; break;
        case '\r': out << "\\r"; break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.write(escape, sizeof escape);
        }
        }
    }
    out.write(text + plain, std::streamsize(length - plain));
    if (quote)
        out.put('"');
}

std::string toJsonString(const std::string& text, bool quote)
{
    std::ostringstream out;
    writeJsonString(out, text.data(), text.size(), quote);
    return out.str();
}

void printS64Json(int64_t value, std::ostream& out)
{
    if (value >= -2147483647 && value <= 2147483647) {
        out << value;
        return;
    }
    const uint64_t bits = uint64_t(value);
    out << "{\"__VessaS64H\":" << (bits >> 32) << ",\"__Vessa64L\":" << (bits & 0xFFFFFFFFu) << "}";
}

void printU64Json(uint64_t value, std::ostream& out)
{
    if (value <= 0xFFFFFFFFu) {
        out << value;
        return;
    }
    out << "{\"__VessaU64H\":" << (value >> 32) << ",\"__Vessa64L\":" << (value & 0xFFFFFFFFu) << "}";
}

uint64_t getEnvU64(const char* name, uint64_t defaultValue)
{
    const char* text = std::getenv(name);
    if (!text)
        return defaultValue;
    return std::strtoull(text, nullptr, 0);
}

std::vector<uint64_t> packBytes(const uint8_t* bytes, size_t size)
{
    std::vector<uint64_t> words((size + 7) / 8, 0);
    for (size_t i = 0; i < size; ++i)
        words[i / 8] |= uint64_t(bytes[i]) << (8 * (i % 8));
    return words;
}

} // namespace vessa

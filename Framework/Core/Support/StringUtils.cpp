#include "Framework/Core/Support/StringUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace kq {

namespace {

bool cIsPrint(char c) { return std::isprint(static_cast<unsigned char>(c)) != 0; }
bool cIsXDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool cIsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool cIsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool asciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

// Every byte value a C escape may need, as in printf's "%03o" or "\\x%02x".
std::string numericEscape(unsigned char byte, bool octal)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, octal ? "\\%03o" : "\\x%02x", byte);
    return buffer;
}

} // namespace

std::string escapeChar(char c, char next, bool protectTrigraphs)
{
    bool escaped = !cIsPrint(c) || (protectTrigraphs && (c == '@' || (c == '?' && next == '?')));
    if (escaped) {
        switch (c) {
        case 7: return "\\a";
        case 8: return "\\b";
        case 9: return "\\t";
        case 10: return "\\n";
        case 11: return "\\v";
        case 13: return "\\r";
        default:
            // An octal escape stops after three digits, so a following hex
            // digit cannot be read as part of it.
            return numericEscape(static_cast<unsigned char>(c), cIsXDigit(next));
        }
    }
    switch (c) {
    case '"': return "\\042";
    case '\'': return "\\'";
    case '\\': return "\\\\";
    default: return std::string(1, c);
    }
}

std::string escapeString(const std::string& text, bool protectTrigraphs)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        out += escapeChar(text[i], next, protectTrigraphs);
    }
    return out;
}

std::string quoteChar(char c, char quote)
{
    return quote + escapeChar(c, '\0', false) + quote;
}

std::string quoteString(const std::string& text, char quote)
{
    return quote + escapeString(text, false) + quote;
}

std::string escapeStringLiteral(const std::string& text, bool splitLines)
{
    std::string out = "\"";
    for (char ch : text) {
        unsigned char byte = static_cast<unsigned char>(ch);
        switch (byte) {
        case 0: out += "\\000"; break;
        case 7: out += "\\a"; break;
        case 8: out += "\\b"; break;
        case 9: out += "\\t"; break;
        case 10: out += splitLines ? "\\n\"\n\"" : "\\n"; break;
        case 11: out += "\\v"; break;
        case 12: out += "\\f"; break;
        case 13: out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (byte < 32 || byte > 126) {
                out += '\\';
                out += static_cast<char>('0' + (byte >> 6));
                out += static_cast<char>('0' + ((byte >> 3) & 7));
                out += static_cast<char>('0' + (byte & 7));
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

std::string unescapeString(const std::string& text)
{
    std::string out;
    size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == n)
            break;
        c = text[i];
        if (c >= '0' && c <= '7') {
            unsigned value = 0;
            size_t digits = 0;
            while (digits < 3 && i < n && text[i] >= '0' && text[i] <= '7') {
                value = value * 8 + (text[i] - '0');
                ++i;
                ++digits;
            }
            --i;
            out += static_cast<char>(value & 0xFF);
            continue;
        }
        switch (c) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case 'x': {
            unsigned value = 0;
            size_t digits = 0;
            while (digits < 2 && i + 1 < n && cIsXDigit(text[i + 1])) {
                char d = text[++i];
                value = value * 16 + (asciiDigit(d) ? d - '0' : (std::tolower(static_cast<unsigned char>(d)) - 'a' + 10));
                ++digits;
            }
            out += static_cast<char>(value);
            break;
        }
        default: out += c;
        }
    }
    return out;
}

std::string quoteIfNeeded(const std::string& text)
{
    if (isIdentifier(text.c_str()))
        return text;
    std::string quoted = text;
    replaceAll(quoted, "\\", "\\\\");
    replaceAll(quoted, "\"", "\\\"");
    return "\"" + quoted + "\"";
}

void splitAny(const std::string& text, const std::string& delimiters, bool skipEmpty,
              std::vector<std::string>& out, bool append)
{
    if (!append)
        out.clear();
    if (text.empty())
        return;
    size_t start = 0;
    for (;;) {
        size_t pos = text.find_first_of(delimiters, start);
        size_t end = pos == std::string::npos ? text.size() : pos;
        if (end > start || !skipEmpty)
            out.push_back(text.substr(start, end - start));
        if (pos == std::string::npos)
            return;
        start = pos + 1;
    }
}

std::vector<std::string> splitQuoted(const std::string& text, char separator, bool trimPieces, bool unquote)
{
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    size_t n = text.size();
    size_t start = 0;
    size_t i = 0;
    for (;;) {
        while (i < n && text[i] != separator) {
            char c = text[i++];
            if (c != '"' && c != '\'')
                continue;
            while (i < n && text[i] != c)
                i += (text[i] == '\\' && i + 1 < n) ? 2 : 1;
            if (i < n)
                ++i;
        }
        pieces.push_back(text.substr(start, i - start));
        if (i >= n)
            break;
        start = ++i;
    }
    for (std::string& piece : pieces) {
        if (trimPieces)
            trim(piece);
        if (unquote && piece.size() >= 2 && piece.front() == piece.back() &&
            (piece.front() == '"' || piece.front() == '\'' || piece.front() == '`'))
            piece = piece.substr(1, piece.size() - 2);
    }
    return pieces;
}

std::string joinStrings(const std::vector<std::string>& items, const std::string& separator, bool quote)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += separator;
        out += quote ? quoteIfNeeded(items[i]) : items[i];
    }
    return out;
}

size_t replaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    if (search.empty())
        return 0;
    std::string out;
    size_t count = 0;
    size_t from = 0;
    for (size_t pos; (pos = text.find(search, from)) != std::string::npos; from = pos + search.size()) {
        out.append(text, from, pos - from);
        out += replacement;
        ++count;
    }
    if (count) {
        out.append(text, from, std::string::npos);
        text.swap(out);
    }
    return count;
}

size_t replaceAllInPlace(std::string& text, const std::string& search, const std::string& replacement)
{
    if (search.empty())
        return 0;
    size_t count = 0;
    for (size_t pos = text.find(search); pos != std::string::npos;
         pos = text.find(search, pos + replacement.size())) {
        text.replace(pos, search.size(), replacement);
        ++count;
    }
    return count;
}

void normalizePathSeparators(std::string& path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
}

void trim(std::string& text)
{
    size_t first = 0;
    while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    size_t last = text.size();
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    text = text.substr(first, last - first);
}

void trimLineEnds(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t pending = 0; // spaces and tabs seen since the last other character
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            ++pending;
            out += c;
            continue;
        }
        if (c == '\n')
            out.resize(out.size() - pending);
        pending = 0;
        out += c;
    }
    out.resize(out.size() - pending);
    text.swap(out);
}

std::string toLower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string toUpper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool isIdentifier(const char* text)
{
    if (!text || !(cIsAlpha(*text) || *text == '_'))
        return false;
    for (++text; *text; ++text)
        if (!(cIsAlnum(*text) || *text == '_'))
            return false;
    return true;
}

bool isIdentifier(const std::string& text)
{
    if (text.empty() || !(asciiAlpha(text[0]) || text[0] == '_'))
        return false;
    for (char c : text)
        if (!(asciiAlpha(c) || asciiDigit(c) || c == '_'))
            return false;
    return true;
}

std::string toCIdentifier(const std::string& text)
{
    if (text.empty())
        return "_";
    std::string out = asciiDigit(text[0]) ? "_" + text : text;
    for (char& c : out)
        if (!(asciiAlpha(c) || asciiDigit(c) || c == '_'))
            c = '_';
    return out;
}

bool isBlankString(const std::string& text)
{
    return skipBlanks(text, 0, text.size()) == text.size();
}

size_t skipBlanks(const std::string& text, size_t from, size_t to)
{
    while (from < to && from < text.size() && isBlank(text[from]))
        ++from;
    return from < to && from < text.size() ? from : to;
}

size_t findChar(const std::string& text, size_t from, size_t to, char c)
{
    for (; from < to && from < text.size(); ++from)
        if (text[from] == c)
            return from;
    return to;
}

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const char* text, const char* suffix)
{
    size_t textLength = std::strlen(text);
    size_t suffixLength = std::strlen(suffix);
    return textLength >= suffixLength && std::memcmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

std::string commonPrefix(const std::string& a, const std::string& b)
{
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return a.substr(0, n);
}

std::string commonSuffix(const std::string& a, const std::string& b)
{
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return a.substr(a.size() - n);
}

void truncateToCommonPrefix(std::string& a, const std::string& b)
{
    a.resize(commonPrefix(a, b).size());
}

const char* baseName(const char* path)
{
    // Forward slashes win: a backslash is only a separator in a path without any.
    if (const char* slash = std::strrchr(path, '/'))
        return slash + 1;
    if (const char* backslash = std::strrchr(path, '\\'))
        return backslash + 1;
    return path;
}

bool fileExists(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

void printHex64(std::ostream& os, uint64_t value)
{
    std::ios_base::fmtflags flags = os.flags();
    std::streamsize width = os.width();
    char fill = os.fill();
    // Whatever the stream was set to (upper case, a base, a sign), the
    // digits are lower case after the one "0x".
    os.flags(std::ios_base::hex | std::ios_base::right);
    os.width(0);
    os << "0x";
    os.fill('0');
    os.width(16);
    os << value;
    os.flags(flags);
    os.width(width);
    os.fill(fill);
}

namespace {

// Single-character insertions, deletions, replacements and swaps of
// neighbours that turn one text into the other.
size_t editDistance(const std::string& a, const std::string& b)
{
    const size_t columns = b.size() + 1;
    // Three rows: the two before this one, for the swaps.
    std::vector<size_t> rows(3 * columns);
    size_t* beforeLast = rows.data();
    size_t* last = beforeLast + columns;
    size_t* row = last + columns;
    for (size_t j = 0; j < columns; ++j)
        last[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (size_t j = 1; j < columns; ++j) {
            const size_t replace = last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            size_t best = std::min({last[j] + 1, row[j - 1] + 1, replace});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, beforeLast[j - 2] + 1);
            row[j] = best;
        }
        std::swap(beforeLast, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

} // namespace

std::vector<std::string> closestNames(const std::string& name, const std::vector<std::string>& candidates,
                                      size_t most)
{
    const std::string wanted = toLower(name);
    const std::string suffix = "." + wanted;
    size_t nearest = std::max<size_t>(2, name.size() / 5);
    std::vector<std::string> found;
    for (const std::string& candidate : candidates) {
        const std::string lower = toLower(candidate);
        const bool endsInName =
            lower.size() > suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
        const size_t distance = endsInName ? 0 : editDistance(wanted, lower);
        if (distance > nearest)
            continue;
        if (distance < nearest)
            found.clear();
        nearest = distance;
        found.push_back(candidate);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (found.size() > most)
        found.resize(most);
    return found;
}

std::string didYouMean(const std::vector<std::string>& names)
{
    std::string question;
    for (size_t i = 0; i < names.size(); ++i)
        question += (i == 0 ? "; did you mean '" : i + 1 == names.size() ? " or '" : ", '") + names[i] + "'";
    return question.empty() ? question : question + "?";
}

void printBitRanges(std::ostream& os, uint64_t mask)
{
    bool first = true;
    for (int bit = 63; bit >= 0;) {
        if (!(mask >> bit & 1)) {
            --bit;
            continue;
        }
        int high = bit;
        while (bit >= 0 && (mask >> bit & 1))
            --bit;
        int low = bit + 1;
        if (!first)
            os << ", ";
        first = false;
        os << std::to_string(high);
        if (low != high)
            os << '-' << std::to_string(low);
    }
}

} // namespace kq

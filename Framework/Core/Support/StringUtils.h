// Text helpers shared by the framework, the engine, the trace code and the
// scanners. Blanks are exactly space, tab and newline; character classes are
// those of the C library in the "C" locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace kq {

// The value of a hexadecimal digit, -1 for any other character.
inline int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Escaping and quoting.
std::string escapeChar(char c, char next, bool protectTrigraphs);
std::string escapeString(const std::string& text, bool protectTrigraphs);
std::string quoteChar(char c, char quote);
std::string quoteString(const std::string& text, char quote);
std::string escapeStringLiteral(const std::string& text, bool splitLines);
std::string unescapeString(const std::string& text);
std::string quoteIfNeeded(const std::string& text);

// Splitting, joining and replacing.
void splitAny(const std::string& text, const std::string& delimiters, bool skipEmpty,
              std::vector<std::string>& out, bool append);
std::vector<std::string> splitQuoted(const std::string& text, char separator, bool trim, bool unquote);
std::string joinStrings(const std::vector<std::string>& items, const std::string& separator, bool quote);
size_t replaceAll(std::string& text, const std::string& search, const std::string& replacement);
size_t replaceAllInPlace(std::string& text, const std::string& search, const std::string& replacement);
void normalizePathSeparators(std::string& path);

// Trimming, case and classification.
void trim(std::string& text);
void trimLineEnds(std::string& text);
std::string toLower(const std::string& text);
std::string toUpper(const std::string& text);
bool isIdentifier(const char* text);
bool isIdentifier(const std::string& text);
std::string toCIdentifier(const std::string& text);

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

bool isBlankString(const std::string& text);
size_t skipBlanks(const std::string& text, size_t from, size_t to);
size_t findChar(const std::string& text, size_t from, size_t to, char c);

// Prefixes, suffixes and paths.
bool startsWith(const char* text, const char* prefix);
bool startsWith(const std::string& text, const std::string& prefix);
bool endsWith(const char* text, const char* suffix);
std::string commonPrefix(const std::string& a, const std::string& b);
std::string commonSuffix(const std::string& a, const std::string& b);
void truncateToCommonPrefix(std::string& a, const std::string& b);
const char* baseName(const char* path);
bool fileExists(const std::string& path);

// Near matches: of the candidates, those nearest to the name, at most `most`
// of them, in name order. Case does not count; a candidate that ends in "."
// and the name is as near as one can be, and so is one that differs by no
// more than the characters' case. Otherwise the nearest are those with the
// fewest single-character edits (a swap of two neighbours is one), up to a
// fifth of the name's length (at least 2): none when no candidate is that near.
std::vector<std::string> closestNames(const std::string& name, const std::vector<std::string>& candidates,
                                      size_t most);
// "; did you mean 'a', 'b' or 'c'?" for near names, empty for none.
std::string didYouMean(const std::vector<std::string>& names);

// Stream printers; both leave the stream's formatting as they found it.
void printHex64(std::ostream& os, uint64_t value);
void printBitRanges(std::ostream& os, uint64_t mask);

} // namespace kq

// Text helpers of the debug protocol: formatting, parsing of user text, JSON
// string quoting and the split-integer number printers.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

std::string stringvprintf(const char* format, va_list args);
std::string stringprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One 64-bit value through a printf format, at most 79 characters.
std::string formatU64(uint64_t value, const char* format);

bool parseBool(const std::string& text, bool& error);
std::string trim(const std::string& text);
std::string toLower(const std::string& text);
// maxSplits 0 cuts at every separator.
std::vector<std::string> split(const std::string& text, char separator, unsigned maxSplits = 0, bool trimParts = false);
std::string join(const std::vector<std::string>& parts, const std::string& separator);
std::string makeCName(const std::string& name);
bool startsWith(std::string_view text, std::string_view prefix);
bool equalsIgnoreCase(const std::string& text, const std::string& other);
bool startsWithIgnoreCase(const std::string& text, const std::string& prefix);
// True when the name is the prefix or lies below it in the dotted hierarchy.
bool isWithinInstancePrefix(const std::string& name, const std::string& prefix);

void writeJsonString(std::ostream& out, const char* text, size_t length, bool quote);
std::string toJsonString(const std::string& text, bool quote);

// Numbers that a 32-bit JSON peer would lose are written as two halves.
void printS64Json(int64_t value, std::ostream& out);
void printU64Json(uint64_t value, std::ostream& out);

uint64_t getEnvU64(const char* name, uint64_t defaultValue);

// Bytes as protocol words: byte i in byte i % 8 of word i / 8, the last word
// zero-padded.
std::vector<uint64_t> packBytes(const uint8_t* bytes, size_t size);

} // namespace vessa

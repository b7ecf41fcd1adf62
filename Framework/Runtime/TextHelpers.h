// Number parsing of command-line and request texts, number formatting and
// the path separator, the last part of a dotted name.
#pragma once

#include <cstdint>
#include <string>

namespace kq {

// Skips leading white space, takes an optional sign and reads digits of the
// base; base 0 reads "0x" as hexadecimal, "0b" as binary, another leading "0"
// as octal, else decimal. In base 10 one suffix letter k, m, g, t or p (either
// case) after a digit multiplies by 2 to the 10, 20, 30, 40 or 50. Reading
// stops at the first character that does not fit; end, when given, receives
// where. No overflow check.
int64_t parseInteger(const char* text, const char** end, int base);

// One number in a printf format, at most 79 characters. A width other than
// noWidth is passed before the value, for formats with a "*" width.
constexpr int noWidth = 2147483647;
std::string formatNumber(uint32_t value, const char* format, int width = noWidth);
std::string formatNumber(uint64_t value, const char* format, int width = noWidth);
std::string formatNumber(double value, const char* format, int width = noWidth);

// The text after the last "." of a dotted name: a parameter's or an
// instance's own name.
std::string lastName(const std::string& name);

// The separator that joins directory and file names on this host.
const std::string& backslashString();

} // namespace kq

// Number parsing of command-line and request texts.
#pragma once

#include <cstdint>

namespace kq {

// Skips leading white space, takes an optional sign and reads digits of the
// base; base 0 reads "0x" as hexadecimal, "0b" as binary, another leading "0"
// as octal, else decimal. In base 10 one suffix letter k, m, g, t or p (either
// case) after a digit multiplies by 2 to the 10, 20, 30, 40 or 50. Reading
// stops at the first character that does not fit; end, when given, receives
// where. No overflow check.
int64_t parseInteger(const char* text, const char** end, int base);

} // namespace kq

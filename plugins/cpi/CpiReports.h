// The CPI code reports on standard error, a line at a time, and never stops
// the program.
#pragma once

#include <string>

namespace CPIPerClass {

// The text and a line break, flushed.
void reportLine(const std::string& text);

} // namespace CPIPerClass

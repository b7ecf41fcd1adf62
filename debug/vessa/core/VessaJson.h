// The text form of values and messages: a relaxed JSON parser that writes the
// word encoding directly, and printers that turn words back into text.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace vessa {

class VessaU64JsonWriter;

// Parses one JSON value, the whole text, and appends its words.
void jsonToU64Json(const std::string& text, VessaU64JsonWriter& writer);
// The same for a text of the given length followed by a NUL character.
void jsonToU64Json(const char* text, size_t length, VessaU64JsonWriter& writer);
// Parses one JSON value from a NUL-terminated text; returns the position
// after it and the whitespace behind it.
const char* jsonToU64Json(const char* text, VessaU64JsonWriter& writer);

// Styles: 0 compact, 1 compact with 64-bit numbers split for 32-bit peers,
// 2 indented, 3 one-line for logs, 4 indented for logs.
int32_t u64JsonToJson(int style, const uint64_t* words, std::ostream& out);
int32_t u64JsonToJson(int style, const uint64_t* words, size_t count, std::ostream& out);
std::string u64JsonToLogText(const uint64_t* words);
std::string messageToJsonText(const uint64_t* message);
void printU64JsonMessage(const std::string& prefix, std::ostream& out, const uint64_t* words, bool raw);

} // namespace vessa

// The boolean words of parameter texts.
#pragma once

namespace kq {

// The boolean that text spells: "1", "t", "T", "y", "Y", "yes", "Yes", "YES",
// "on", "On", "ON", "true", "True", "TRUE" are true, the matching negative
// words false. Any other text, the empty one and null included, yields false
// and sets *error when error is not null; *error is left alone otherwise.
bool parseBool(const char* text, bool* error = nullptr);

// What parseBool takes, in words for a message that refuses a text.
const char* boolSpellings();

// "true" or "false".
const char* boolToString(bool value);

} // namespace kq

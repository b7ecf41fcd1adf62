// Texts of the fixed-size debugger records kept once for the process, so
// that descriptions many instances share cost one copy and the records are
// made only when a caller asks for them.
#pragma once

#include "Framework/Core/eslapi/QEDITypes.h"

namespace kq {

// The field's characters, also when a caller left it unterminated.
const char* keptQEDIField(const char (&field)[eslapi::QEDI_TEXT_SIZE]);
// The text as a field would hold it: cut to fit with its terminator, null
// as empty.
const char* keptQEDIText(const char* text);
// A kept text back in a field, unterminated only when it fills it.
void restoreQEDIText(char (&field)[eslapi::QEDI_TEXT_SIZE], const char* text);

} // namespace kq

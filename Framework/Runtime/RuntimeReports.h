// How the runtime's classes report: trace lines at verbosity 500, formatted
// only when they will be shown, and the engine's source name.
#pragma once

#include <cstdarg>

namespace scx {

class scx_report_handler_if;

// The source name of every engine report.
constexpr const char* engineSourceFile = "Framework/Runtime/SCXSimulationEngine";

scx_report_handler_if& reports();
// Information at verbosity 500 of the message type.
void traceLine(const char* messageType, const char* sourceFile, const char* format, va_list arguments);

} // namespace scx

// The log of the QEDI transport: error lines on standard error with the
// thread's last OS error number, trace lines on standard output, both under
// one process-wide lock so that lines of different threads never mix.
#pragma once

namespace eslapi {

// 0 at start; conditional error lines need 1 or more, trace lines 2 or more.
int ipcLogLevel();
void setIpcLogLevel(int level);

// Formatted texts are cut at 499 characters.
void ipcLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ipcLogTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace eslapi

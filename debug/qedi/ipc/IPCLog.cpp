#include "debug/qedi/ipc/IPCLog.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace eslapi {

namespace {

std::atomic<int> level{0};

std::mutex& logLock()
{
    static std::mutex lock;
    return lock;
}

void format(char (&text)[500], const char* pattern, va_list arguments)
{
    std::vsnprintf(text, sizeof text, pattern, arguments);
}

} // namespace

int ipcLogLevel()
{
    return level.load(std::memory_order_relaxed);
}

void setIpcLogLevel(int value)
{
    level.store(value, std::memory_order_relaxed);
}

void ipcLogError(const char* pattern, ...)
{
    // Taken before anything below can change it.
    const int lastError = errno;
    char text[500];
    va_list arguments;
    va_start(arguments, pattern);
    format(text, pattern, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> guard(logLock());
    std::fprintf(stderr, "server:QEDIComm: %s, GetLastError = %d\n", text, lastError);
}

void ipcLogTrace(const char* pattern, ...)
{
    char text[500];
    va_list arguments;
    va_start(arguments, pattern);
    format(text, pattern, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> guard(logLock());
    std::fprintf(stdout, "server:QEDIComm: %s\n", text);
    std::fflush(stdout);
}

} // namespace eslapi

// The default report handler: formats reports and hands them to the SystemC
// report handler, optionally displaying and logging them on a worker thread.
#pragma once

#include "Framework/Core/Support/scx_report_handler_if.h"

#include <cstdarg>
#include <cstdint>
#include <memory>

namespace sc_core {
class sc_report;
}

namespace scx {

class scx_report_handler : public scx_report_handler_if
{
public:
    // One queued report: a copy of the SystemC report and its actions; an
    // item without a report and with the stop action ends the worker.
    struct report_t
    {
        std::unique_ptr<sc_core::sc_report> report;
        uint32_t actions = 0;
    };

    // Registers the numbered message types and applies the environment
    // settings BK_SCX_DEPRECATION_WARNINGS, BK_SCX_VERBOSITY_LEVEL,
    // BK_SCX_ENABLE_ASYNC_REPORT and BK_SCX_ASYNC_REPORT_MAX_SIZE.
    scx_report_handler();
    ~scx_report_handler() override;

    scx_report_handler(const scx_report_handler&) = delete;
    scx_report_handler& operator=(const scx_report_handler&) = delete;

    void set_verbosity_level(int level) override;
    int get_verbosity_level() override;
    void info(const char* msg_type, const char* file, int line, const char* format, ...) override
        __attribute__((format(printf, 5, 6)));
    void info(int verbosity, const char* msg_type, const char* file, int line, const char* format, ...) override
        __attribute__((format(printf, 6, 7)));
    void warning(const char* msg_type, const char* file, int line, const char* format, ...) override
        __attribute__((format(printf, 5, 6)));
    void error(const char* msg_type, const char* file, int line, const char* format, ...) override
        __attribute__((format(printf, 5, 6)));
    void fatal(const char* msg_type, const char* file, int line, const char* format, ...) override
        __attribute__((format(printf, 5, 6)));

private:
    void report(int severity, const char* msg_type, const char* file, int line, const char* format,
                va_list args);
};

// Logs every report that SystemC would log into the file, emptied first;
// false when it cannot be opened. Once a file is open, later names are
// ignored. The first write that fails is reported on standard error, and
// scx_report_log_failed() answers true from then on.
bool scx_open_report_log(const char* name);
bool scx_report_log_failed();

} // namespace scx

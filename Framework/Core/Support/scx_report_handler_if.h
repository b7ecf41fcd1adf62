// The report interface of all runtime code, and the process's current
// report handler.
#pragma once

namespace scx {

// The message type of deprecation warnings.
constexpr const char* SCX_ID_BK_DEPRECATION = "/ZORV/Brisko/deprecated";

class scx_report_handler_if
{
public:
    virtual void set_verbosity_level(int level) = 0;
    virtual int get_verbosity_level() = 0;
    // Information needs a verbosity level of at least 200; the second form
    // at least the given verbosity. Formats follow printf.
    virtual void info(const char* msg_type, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6))) = 0;
    virtual void info(int verbosity, const char* msg_type, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 6, 7))) = 0;
    virtual void warning(const char* msg_type, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6))) = 0;
    virtual void error(const char* msg_type, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6))) = 0;
    virtual void fatal(const char* msg_type, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6))) = 0;
    virtual ~scx_report_handler_if() {}
};

// The installed handler; ends the process with status 1 when none is.
scx_report_handler_if& scx_current_report_handler();
// Says that scx_initialize was not called and ends the process with status 1:
// what every runtime entry point does when it finds no simulation.
[[noreturn]] void scx_exit_not_initialized();
// Installs the handler that scx_current_report_handler returns.
void scx_install_report_handler(scx_report_handler_if* handler);
// The process's one scx_report_handler, made on first use.
scx_report_handler_if* scx_get_default_report_handler();

} // namespace scx

#include "Framework/Core/Support/scx_report_handler.h"

#include "Framework/Core/Support/TxActiveObject.h"

#include <systemc>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace scx {

namespace {

using sc_core::sc_report_handler;

typedef TxActiveObject<scx_report_handler::report_t, TxSharedQueue<scx_report_handler::report_t>> ReportWorker;

// The handler that scx_current_report_handler returns.
scx_report_handler_if* installedHandler = nullptr;
// The asynchronous report worker, when enabled. Threads that report hold it
// while they queue: it goes, once the handler has let it go, with the last
// of them, after the last report queued. The holder itself is never
// destroyed: threads may still report while the process ends.
std::shared_ptr<ReportWorker>& asyncWorker()
{
    static std::shared_ptr<ReportWorker>* const holder = new std::shared_ptr<ReportWorker>;
    return *holder;
}

const char* const notInitializedMessage =
    "simulation not properly initialized: did you forget to call scx_initialize()?";

const uint32_t defaultAsyncCapacity = 4096;
const size_t shortTextSize = 1024;
const size_t longTextSize = 16384;

const sc_core::sc_actions displayAndLog = sc_core::SC_DISPLAY | sc_core::SC_LOG;
const sc_core::sc_actions endingActions = sc_core::SC_THROW | sc_core::SC_STOP | sc_core::SC_ABORT;

struct MessageType
{
    int id;
    const char* text;
};

const MessageType messageTypes[] = {
    {1000, SCX_ID_BK_DEPRECATION},
    {1001, "the pthreads library on this Linux system is not compatible with ZORV Brisko: the 'NPTL' version of "
           "pthreads is required."},
    {1002, notInitializedMessage},
    {1003, "internal error"},
    {1004, "EVS already exists"},
    {1005, "factory pointer must not be NULL"},
    {1007, "instantiate() failed"},
    {1008, "target instance not found"},
    {1009, "simulation control pointer must not be NULL"},
    {1010, "get report handler failed"},
    {1011, "get scheduler failed"},
    {1012, "load plug-ins failed"},
    {1013, "register plug-ins failed"},
    {1014, "add callback failed"},
    {1015, "load application failed"},
    {1016, "load data failed"},
    {1017, "parameter error"},
    {1018, "breakpoint error"},
    {1019, "set start PC error"},
    {1020, "memory dump error"},
    {1021, "configuration file error"},
    {1022, "stop at a debug point failed"},
    {1023, "list register error"},
    {1024, "list memory error"},
    {1025, "list instance error"},
};

const size_t messageTypeCount = sizeof messageTypes / sizeof messageTypes[0];

void registerMessageTypes()
{
    // SystemC keeps pointers into both tables for the rest of the process.
    static sc_core::sc_msg_def definitions[messageTypeCount];
    static sc_report_handler::msg_def_items items;
    for (size_t i = 0; i < messageTypeCount; ++i) {
        definitions[i].msg_type = messageTypes[i].text;
        definitions[i].id = messageTypes[i].id;
    }
    items.md = definitions;
    items.count = static_cast<int>(messageTypeCount);
    items.allocated = false;
    items.next = nullptr;
    sc_report_handler::add_static_msg_types(&items);
}

// The file of --log. SystemC's own log hides a write that fails; this one
// reports the first and fails the run.
struct ReportLog
{
    std::string name;
    std::ofstream file;
    bool failed = false;
};
ReportLog* reportLog = nullptr;

// SystemC's handling of a report, with what it would log going to the report log.
void handleReport(const sc_core::sc_report& report, const sc_core::sc_actions& actions)
{
    if (reportLog && (actions & sc_core::SC_LOG) && !reportLog->failed) {
        reportLog->file << report.get_time() << ": " << sc_core::sc_report_compose_message(report) << std::endl;
        if (!reportLog->file) {
            reportLog->failed = true;
            std::fprintf(stderr, "cannot write the log file '%s': %s\n", reportLog->name.c_str(), std::strerror(errno));
        }
    }
    sc_report_handler::default_handler(report, actions);
}

// Runs on the worker thread: displays and logs one report.
bool deliverReport(scx_report_handler::report_t& item)
{
    bool ending = (item.actions & endingActions) != 0;
    if (item.report) {
        handleReport(*item.report, item.actions & displayAndLog);
        item.report.reset();
    }
    return ending;
}

// Installed as SystemC's handler while the worker runs: display and logging
// move to the worker, everything else happens here and now.
void asyncReportHandler(const sc_core::sc_report& report, const sc_core::sc_actions& actions)
{
    scx_report_handler::report_t item;
    item.report.reset(new sc_core::sc_report(report));
    item.actions = actions;
    const std::shared_ptr<ReportWorker> worker = std::atomic_load(&asyncWorker());
    if (!worker || !worker->push(std::move(item))) {
        // The worker ended at a throw, stop or abort, or the handler ended:
        // nobody else would show this report.
        handleReport(report, actions);
        return;
    }
    sc_core::sc_actions remaining = actions & ~displayAndLog;
    if (remaining)
        handleReport(report, remaining);
}

scx_report_handler::report_t stopItem()
{
    scx_report_handler::report_t item;
    item.actions = sc_core::SC_STOP;
    return item;
}

} // namespace

scx_report_handler::scx_report_handler()
{
    static std::once_flag registered;
    std::call_once(registered, registerMessageTypes);

    if (const char* warnings = std::getenv("BK_SCX_DEPRECATION_WARNINGS")) {
        if (std::atoi(warnings) <= 0)
            sc_report_handler::set_actions(SCX_ID_BK_DEPRECATION, sc_core::SC_DO_NOTHING);
    }
    if (const char* level = std::getenv("BK_SCX_VERBOSITY_LEVEL"))
        sc_report_handler::set_verbosity_level(std::atoi(level));
    if (std::getenv("BK_SCX_ENABLE_ASYNC_REPORT")) {
        uint32_t capacity = defaultAsyncCapacity;
        if (const char* size = std::getenv("BK_SCX_ASYNC_REPORT_MAX_SIZE"))
            capacity = static_cast<uint32_t>(std::max(1, std::atoi(size)));
        std::atomic_store(&asyncWorker(), std::make_shared<ReportWorker>(capacity, deliverReport, stopItem()));
        sc_report_handler::set_handler(asyncReportHandler);
    } else {
        sc_report_handler::set_handler(handleReport);
    }
}

scx_report_handler::~scx_report_handler()
{
    if (installedHandler == this)
        installedHandler = nullptr;
    sc_report_handler::set_handler(sc_report_handler::default_handler);
    std::atomic_exchange(&asyncWorker(), std::shared_ptr<ReportWorker>());
    if (sc_report_handler::get_count(SCX_ID_BK_DEPRECATION) > 0) {
        sc_report_handler::report(sc_core::SC_INFO, SCX_ID_BK_DEPRECATION,
                                  "You can turn off warnings about\n"
                                  "              Brisko deprecated features by placing this method call\n"
                                  "              as the first statement in your sc_main() function:\n\n"
                                  "  sc_core::sc_report_handler::set_actions(scx::SCX_ID_BK_DEPRECATION, "
                                  "sc_core::SC_DO_NOTHING);\n",
                                  __FILE__, 229);
    }
}

void scx_report_handler::set_verbosity_level(int level)
{
    sc_report_handler::set_verbosity_level(level);
}

int scx_report_handler::get_verbosity_level()
{
    return sc_report_handler::get_verbosity_level();
}

void scx_report_handler::report(int severity, const char* msg_type, const char* file, int line,
                                const char* format, va_list args)
{
    char text[shortTextSize] = "";
    std::unique_ptr<char[]> longText;
    const char* message = text;
    if (format && *format) {
        va_list pass;
        va_copy(pass, args);
        std::vsnprintf(text, sizeof text, format, pass);
        va_end(pass);
        if (std::strlen(text) == shortTextSize - 1) {
            // The text may have been cut: format again with more room.
            longText.reset(new char[longTextSize]);
            va_copy(pass, args);
            std::vsnprintf(longText.get(), longTextSize, format, pass);
            va_end(pass);
            longText[longTextSize - 1] = '\0';
            message = longText.get();
        }
    }
    sc_report_handler::report(static_cast<sc_core::sc_severity>(severity), msg_type, message,
                              file ? file : "(unknown)", line);
}

void scx_report_handler::info(const char* msg_type, const char* file, int line, const char* format, ...)
{
    if (sc_report_handler::get_verbosity_level() < sc_core::SC_MEDIUM)
        return;
    va_list args;
    va_start(args, format);
    report(sc_core::SC_INFO, msg_type, file, line, format, args);
    va_end(args);
}

void scx_report_handler::info(int verbosity, const char* msg_type, const char* file, int line,
                              const char* format, ...)
{
    if (sc_report_handler::get_verbosity_level() < verbosity)
        return;
    va_list args;
    va_start(args, format);
    report(sc_core::SC_INFO, msg_type, file, line, format, args);
    va_end(args);
}

void scx_report_handler::warning(const char* msg_type, const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    report(sc_core::SC_WARNING, msg_type, file, line, format, args);
    va_end(args);
}

void scx_report_handler::error(const char* msg_type, const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    report(sc_core::SC_ERROR, msg_type, file, line, format, args);
    va_end(args);
}

void scx_report_handler::fatal(const char* msg_type, const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    report(sc_core::SC_FATAL, msg_type, file, line, format, args);
    va_end(args);
}

scx_report_handler_if& scx_current_report_handler()
{
    if (!installedHandler)
        scx_exit_not_initialized();
    return *installedHandler;
}

void scx_exit_not_initialized()
{
    std::fprintf(stderr, "Fatal: %s\n", notInitializedMessage);
    std::exit(1);
}

bool scx_open_report_log(const char* name)
{
    static ReportLog log;
    // As SystemC does with its own log file, the first name given stays.
    if (reportLog)
        return true;
    log.file.open(name, std::ios_base::out | std::ios_base::trunc);
    if (!log.file)
        return false;
    log.name = name;
    reportLog = &log;
    return true;
}

bool scx_report_log_failed()
{
    return reportLog && reportLog->failed;
}

void scx_install_report_handler(scx_report_handler_if* handler)
{
    installedHandler = handler;
}

scx_report_handler_if* scx_get_default_report_handler()
{
    // Made once, whichever thread asks first; destroyed at static destruction.
    static scx_report_handler handler;
    return &handler;
}

} // namespace scx

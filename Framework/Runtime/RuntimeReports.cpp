#include "Framework/Runtime/RuntimeReports.h"

#include "Framework/Core/Support/scx_report_handler_if.h"

#include <cstdio>

namespace scx {

scx_report_handler_if& reports()
{
    return scx_current_report_handler();
}

void traceLine(const char* messageType, const char* sourceFile, const char* format, va_list arguments)
{
    scx_report_handler_if& handler = reports();
    if (handler.get_verbosity_level() < 500)
        return;
    char text[2048];
    std::vsnprintf(text, sizeof text, format, arguments);
    handler.info(500, messageType, sourceFile, __LINE__, "%s", text);
}

} // namespace scx

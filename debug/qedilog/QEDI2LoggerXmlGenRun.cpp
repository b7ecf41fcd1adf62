#include "debug/qedilog/QEDI2LoggerXmlGenRun.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace QEDI2Logger {

uint32_t QEDILoggerXmlGenRunBase::startCall(const std::string& callName, uint64_t disassemblerAddress)
{
    beginCall(callName);
    ++callCounter;
    writeCallStartWithThread(callName, disassemblerAddress);
    return callCounter;
}

void QEDILoggerXmlGenRunBase::writeCallStartWithThread(const std::string& callName, uint64_t disassemblerAddress)
{
    writeIndent(true);
    ++depth;
    put("<" + elementName(callName) + " call_num=\"" + std::to_string(callCounter) + "\"\n");
    writeElapsedTime("call_time", false);
    put("\n");
    writeIndent(false);
    put(" threadId=\"" + std::to_string(long(::syscall(SYS_gettid))) + "\"");
    if (disassemblerAddress != 0)
        put(" disassembler_address=\"" + hexText(disassemblerAddress, 16) + "\"");
    put(">\n");
}

} // namespace QEDI2Logger

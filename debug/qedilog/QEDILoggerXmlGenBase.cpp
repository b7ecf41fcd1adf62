#include "debug/qedilog/QEDILoggerXmlGenBase.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace QEDI2Logger {

namespace {

// Time in 100-ns units.
uint64_t systemTime()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count() /
                    100);
}

} // namespace

QEDILoggerXmlGenBase::QEDILoggerXmlGenBase(const std::string& prefix, const std::string& version)
    : prefix(prefix), version(version)
{
}

QEDILoggerXmlGenBase::~QEDILoggerXmlGenBase()
{
    if (file)
        std::fclose(file);
}

std::string QEDILoggerXmlGenBase::hexText(uint64_t value, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*" PRIx64, digits, value);
    return text;
}


void QEDILoggerXmlGenBase::put(const std::string& text)
{
    if (file)
        std::fwrite(text.data(), 1, text.size(), file);
}

std::string QEDILoggerXmlGenBase::rootName() const
{
    // Instance names may hold characters that no element name may.
    return elementName(prefix + "-" + std::to_string(::getpid()));
}

std::string QEDILoggerXmlGenBase::rootEndTag() const
{
    return "</" + rootName() + ">\n";
}

void QEDILoggerXmlGenBase::openLogFile()
{
    callCounter = 0;
    depth = 0;
    name = prefix + "-" + std::to_string(::getpid()) + ".xml";
    errno = 0;
    file = std::fopen(name.c_str(), "w");
    if (!file) {
        std::fprintf(stderr, "QEDILogger: Unable to open logfile \"%s\".\n", name.c_str());
        if (errno != 0)
            std::fprintf(stderr, "    Error given by OS: %s\n", std::strerror(errno));
    }
    char when[32] = {};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    char host[255] = {};
    std::string hostName = ::gethostname(host, sizeof host - 1) == 0 ? host : "*";
    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    put("<" + rootName() + "\n");
    put(" time=\"" + std::string(when) + "\"\n");
    put(" QEDI_version=\"" + version + "\"\n");
    put(" hostname=\"" + escapeText(hostName) + "\"\n");
    put(" OS=\"Linux\">\n");
    startTime = systemTime();
    ++depth;
    writeTail(true, "");
}

void QEDILoggerXmlGenBase::closeLogFile()
{
    if (!file)
        return;
    // A call still open (its target threw, or is still running) is ended
    // first, so that the file stays a well-formed document. Without tails
    // the writer ends nothing of its own, the root included.
    if (tailEnabled && (callOpen || depth > 1)) {
        fseeko(file, tailPosition, SEEK_SET);
        while (depth > 1)
            writeTag(currentCallName, false, true);
        tailText.clear();
        tailPosition = ftello(file);
        callOpen = false;
    }
    if (tailEnabled)
        fseeko(file, tailPosition, SEEK_SET);
    writeTail(true, "");
    // The provisional end tag of a call can be longer than the root's: cut
    // what remains of it.
    if (ftruncate(fileno(file), ftello(file)) != 0)
        std::clearerr(file);
    std::fclose(file);
    file = nullptr;
}

void QEDILoggerXmlGenBase::writeTail(bool rootTail, const std::string& callName)
{
    if (!file)
        return;
    if (tailEnabled) {
        tailPosition = ftello(file);
        // A call's provisional end tag is followed by the root's, so that the
        // file is a complete document even when the process ends while the
        // call's target runs.
        const std::string callTail = rootTail ? std::string() : "    </" + callName + ">\n";
        callTailLength = callTail.size();
        tailText = callTail + rootEndTag();
    } else {
        tailText.clear();
    }
    put(tailText);
    std::fflush(file);
}

void QEDILoggerXmlGenBase::beginCall(const std::string& callName)
{
    if (file) {
        if (tailText == rootEndTag()) {
            fseeko(file, tailPosition, SEEK_SET);
        } else if (tailEnabled) {
            // The provisional end tag of the open call stays; the root's
            // after it is written over.
            tailPosition += static_cast<long long>(callTailLength);
            fseeko(file, tailPosition, SEEK_SET);
        }
    }
    if (depth > 1) {
        writeTag(currentCallName, false, true);
        writeComment("Call " + std::to_string(callCounter) + " (\"" + currentCallName + "\") interrupted");
    }
    currentCallName = callName;
    callOpen = true;
}

std::string QEDILoggerXmlGenBase::continueCall(uint32_t number, const std::string& callName)
{
    if (tailEnabled && file)
        fseeko(file, tailPosition, SEEK_SET);
    if (!(number == callCounter && callOpen)) {
        if (callOpen) {
            writeTag(currentCallName, false, true);
            if (file)
                tailPosition = ftello(file);
        }
        if (number != callCounter)
            writeComment("Continuing call " + std::to_string(number) + " (\"" + callName + "\")");
        writeIndent(true);
        put("<" + callName + " call_num=\"" + std::to_string(number) + "\">\n");
        ++depth;
    }
    writeElapsedTime("return_time", true);
    callOpen = false;
    return callName;
}

void QEDILoggerXmlGenBase::writeCallStart(const std::string& callName)
{
    put("    <" + elementName(callName) + " call_num=\"" + std::to_string(callCounter) + "\"");
    writeElapsedTime("call_time", false);
    put(">\n");
    ++depth;
}

void QEDILoggerXmlGenBase::writeElapsedTime(const std::string& tagName, bool asElement)
{
    uint64_t elapsed = systemTime() - startTime;
    char text[48];
    std::snprintf(text, sizeof text, "%u.%06u s", uint32_t(elapsed / 10000000), uint32_t(elapsed % 10000000 / 10));
    if (asElement) {
        writeIndent(true);
        put("<" + tagName + ">" + escapeText(text) + "</" + tagName + ">\n");
    } else {
        writeIndent(false);
        put(" " + tagName + "=\"" + text + "\"");
    }
}

void QEDILoggerXmlGenBase::writeTag(const std::string& tagName, bool open, bool newline)
{
    writeIndent(open);
    put((open ? "<" : "</") + elementName(tagName) + ">");
    if (open)
        ++depth;
    else if (depth > 0)
        --depth;
    if (newline)
        put("\n");
}

void QEDILoggerXmlGenBase::writeEndTag(const std::string& tagName)
{
    put("</" + elementName(tagName) + ">\n");
    if (depth > 0)
        --depth;
}

void QEDILoggerXmlGenBase::writeIndent(bool open)
{
    uint32_t levels = open ? depth : (depth > 0 ? depth - 1 : 0);
    for (uint32_t i = 0; i < levels; ++i)
        put("    ");
}

void QEDILoggerXmlGenBase::writeNull(const std::string& tagName)
{
    writeValue(tagName, "NULL");
}

void QEDILoggerXmlGenBase::writePointer(const std::string& tagName, const void* pointer)
{
    writeValue(tagName, pointer ? hexText(reinterpret_cast<uintptr_t>(pointer), 16) : "NULL");
}

void QEDILoggerXmlGenBase::writeComment(const std::string& text)
{
    if (tailEnabled && file)
        fseeko(file, tailPosition, SEEK_SET);
    writeIndent(false);
    put("\n<!-- " + text + " -->\n\n");
    if (file)
        std::fflush(file);
}

std::string QEDILoggerXmlGenBase::escapeChar(uint8_t byte)
{
    switch (byte) {
    case '"':
        return "&quot;";
    case '&':
        return "&amp;";
    case '\'':
        return "&apos;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        break;
    }
    if (byte >= 0x20 && byte <= 0x7E)
        return std::string(1, char(byte));
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", unsigned(byte));
    return text;
}

std::string QEDILoggerXmlGenBase::escapeText(const std::string& text)
{
    std::string escaped;
    for (char c : text)
        escaped += escapeChar(uint8_t(c));
    return escaped;
}

std::string QEDILoggerXmlGenBase::elementName(const std::string& text)
{
    if (text.empty())
        return "emptyIdent";
    std::string result = text;
    for (size_t i = 0; i < result.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(result[i]);
        bool keep = (c < 0x80 && std::isalpha(c)) || c == '_' || c == '-' || c == '.' || (i > 0 && std::isdigit(c));
        if (!keep)
            result[i] = '_';
    }
    return result;
}

} // namespace QEDI2Logger

#include "Framework/Runtime/QEDIUtils.h"

#include "Framework/Runtime/RuntimeReports.h"
#include "Framework/Core/eslapi/QEDI.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

using namespace eslapi;

QEDIUtils::QEDIUtils()
{
    features.nPCRegNum = QEDITargetFeatures_t::NO_REGISTER;
    features.nExtendedTargetFeaturesRegNumValid = false;
    features.nExtendedTargetFeaturesRegNum = QEDITargetFeatures_t::NO_REGISTER;
    trace("QEDIUtils()");
}

QEDIUtils::QEDIUtils(CAInterface* component) : QEDIUtils()
{
    trace("QEDIUtils(if_=%p)", static_cast<void*>(component));
    assign(component);
}

void QEDIUtils::trace(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    scx::traceLine("QEDIUtils", "Framework/Runtime/QEDIUtils", format, arguments);
    va_end(arguments);
}

void QEDIUtils::assign(CAInterface* component)
{
    trace("assign(if_=%p)", static_cast<void*>(component));
    view = static_cast<QEDI*>(component->ObtainInterface(QEDI::IFNAME(), 0, nullptr));
    if (view)
        lastStatus = view->QEDIXfaceGetFeatures(&features);
}

bool QEDIUtils::setPC(uint64_t address)
{
    trace("setPC(addr_=%#llx)", static_cast<unsigned long long>(address));
    if (!view) {
        trace("setPC(): target has no QEDI");
        return false;
    }
    if (features.nPCRegNum == QEDITargetFeatures_t::NO_REGISTER) {
        trace("setPC(): %p: target has no PC register", static_cast<void*>(view));
        return false;
    }
    QEDIReg_t reg;
    reg.regNumber = features.nPCRegNum;
    for (int i = 0; i < 8; ++i)
        reg.bytes[i] = uint8_t(address >> (8 * i));
    uint32_t written = 0;
    lastStatus = view->QEDIRegWrite(1, &reg, &written, 1);
    if (lastStatus != QEDI_STATUS_OK || written != 1) {
        trace("setPC(): %p: error writing PC register", static_cast<void*>(view));
        return false;
    }
    return true;
}

bool QEDIUtils::bptSet(uint64_t address, bool condThreadID, uint32_t threadID)
{
    trace("bptSet(addr_=%#llx, condThreadID_=%s, threadID_=%u)", static_cast<unsigned long long>(address),
          condThreadID ? "true" : "false", threadID);
    if (!view) {
        trace("bptSet(): target has no QEDI");
        return false;
    }
    if (!(features.handledBreakpoints & QEDI_TARGET_FEATURE_BPT_PROGRAM)) {
        trace("bptSet(): %p: target cannot handle breakpoints", static_cast<void*>(view));
        return false;
    }
    std::vector<QEDIMemSpaceInfo_t> spaces(features.nrMemSpaces);
    uint32_t count = 0;
    lastStatus = view->QEDIMemGetSpaces(0, features.nrMemSpaces, &count, spaces.data());
    if (lastStatus != QEDI_STATUS_OK) {
        trace("bptSet(): %p: error retrieving memory spaces", static_cast<void*>(view));
        return false;
    }
    const QEDIMemSpaceInfo_t* program = nullptr;
    for (uint32_t i = 0; i < count && i < spaces.size() && !program; ++i)
        if (spaces[i].isProgramMemory)
            program = &spaces[i];
    if (!program) {
        trace("bptSet(): %p: program memory not found", static_cast<void*>(view));
        return false;
    }
    QEDIBptRequest_t request;
    request.address.location = QEDIAddr_t(program->memSpaceId, address);
    request.sizeOfAddressRange = 0;
    request.enabled = 1;
    request.useFormalCondition = true;
    if (condThreadID) {
        request.formalCondition.conditionOperator = 0x80000000u;
        request.formalCondition.threadID = threadID;
    }
    request.type = QEDI_BPT_PROGRAM;
    uint32_t id = 0;
    lastStatus = view->QEDIBptSet(&request, &id);
    if (lastStatus != QEDI_STATUS_OK) {
        trace("bptSet(): %p: error setting breakpoint", static_cast<void*>(view));
        return false;
    }
    return true;
}

bool QEDIUtils::writeMemory(uint32_t memorySpace, uint64_t address, uint32_t count, uint32_t unitSize,
                            const uint8_t* data)
{
    trace("writeMemory(%u, %#llx, %u, %u, %p)", memorySpace, static_cast<unsigned long long>(address), count, unitSize,
          static_cast<const void*>(data));
    if (!view) {
        trace("writeMemory(): target has no QEDI");
        return false;
    }
    QEDIAddrComplete_t start;
    start.location = QEDIAddr_t(memorySpace, address);
    uint32_t written = 0;
    if (view->QEDIMemWrite(start, count, unitSize, data, &written, 0) != QEDI_STATUS_OK) {
        trace("writeMemory(): %p: error writing to address=%#llx", static_cast<void*>(view),
              static_cast<unsigned long long>(address));
        return false;
    }
    return true;
}

bool QEDIUtils::regStringRead(uint32_t registerNumber, std::string& text)
{
    trace("regStringRead(regno_=%u)", registerNumber);
    text.clear();
    if (!view) {
        trace("regStringRead(): target has no QEDI");
        return false;
    }
    for (uint16_t chunk = 0;; ++chunk) {
        QEDIReg_t reg;
        reg.regNumber = registerNumber;
        reg.offset128 = chunk;
        uint32_t read = 0;
        lastStatus = view->QEDIRegRead(1, &reg, &read, 0);
        if (lastStatus != QEDI_STATUS_OK || read != 1) {
            trace("regStringRead(): %p: error reading register %u", static_cast<void*>(view), registerNumber);
            return false;
        }
        const char* bytes = reinterpret_cast<const char*>(reg.bytes);
        size_t length = strnlen(bytes, sizeof reg.bytes);
        text.append(bytes, length);
        if (length < sizeof reg.bytes)
            return true;
    }
}

bool QEDIUtils::hasThreadAwareBpt()
{
    trace("hasThreadAwareBpt()");
    if (!features.nExtendedTargetFeaturesRegNumValid) {
        trace("hasThreadAwareBpt(): %p: target has no extended features", static_cast<void*>(view));
        return false;
    }
    std::string items;
    if (!regStringRead(features.nExtendedTargetFeaturesRegNum, items)) {
        trace("hasThreadAwareBpt(): %p: error retrieving extended features", static_cast<void*>(view));
        return false;
    }
    const std::string item = "threadID=CONTEXTIDR";
    size_t at = items.find(item);
    if (at == std::string::npos)
        return false;
    size_t after = at + item.size();
    return (at == 0 || items[at - 1] == ':') && (after == items.size() || items[after] == ':');
}

std::string QEDIUtils::getError()
{
    trace("getError()");
    if (!view)
        return "target has no QEDI";
    if (lastStatus == QEDI_STATUS_OK)
        return "unknown error";
    char text[QEDI_TEXT_SIZE] = {};
    uint32_t length = 0;
    // The text ends at its NUL, whether or not the view counts the NUL.
    if (view->QEDIXfaceGetError(sizeof text - 1, &length, text) == QEDI_STATUS_OK && length > 0 && text[0])
        return std::string(text, strnlen(text, sizeof text - 1));
    return "target returned error " + std::to_string(uint32_t(lastStatus));
}

namespace eslapi {

namespace {

bool sameText(const char (&a)[QEDI_TEXT_SIZE], const char (&b)[QEDI_TEXT_SIZE])
{
    return std::memcmp(a, b, QEDI_TEXT_SIZE) == 0;
}

} // namespace

bool operator==(const QEDIRegGroup_t& a, const QEDIRegGroup_t& b)
{
    return a.groupID == b.groupID && a.numRegsInGroup == b.numRegsInGroup && a.groupFlag == b.groupFlag &&
           sameText(a.description, b.description) && sameText(a.name, b.name);
}

bool operator!=(const QEDIRegGroup_t& a, const QEDIRegGroup_t& b)
{
    return !(a == b);
}

bool operator==(const QEDIRegInfo_t& a, const QEDIRegInfo_t& b)
{
    return a.regNumber == b.regNumber && a.bitsWide == b.bitsWide && a.hasSideEffects == b.hasSideEffects &&
           a.details.type == b.details.type && a.details.count == b.details.count && a.display == b.display &&
           a.symbols.numSymbols == b.symbols.numSymbols && a.lsbOffset == b.lsbOffset &&
           a.dwarfIndex == b.dwarfIndex && a.isProfiled == b.isProfiled && a.isPipeStageField == b.isPipeStageField &&
           a.threadID == b.threadID && a.attribute == b.attribute &&
           a.canonicalRegisterNumber == b.canonicalRegisterNumber && sameText(a.description, b.description) &&
           sameText(a.name, b.name);
}

bool operator!=(const QEDIRegInfo_t& a, const QEDIRegInfo_t& b)
{
    return !(a == b);
}

} // namespace eslapi

namespace scx {

int getProcessTimes(uint64_t& userMicroseconds, uint64_t& kernelMicroseconds)
{
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return errno;
    userMicroseconds = uint64_t(usage.ru_utime.tv_sec) * 1000000u + uint64_t(usage.ru_utime.tv_usec);
    kernelMicroseconds = uint64_t(usage.ru_stime.tv_sec) * 1000000u + uint64_t(usage.ru_stime.tv_usec);
    return 0;
}

namespace {

// Seconds from 1 January 1601 to 1 January 1970, both UTC.
constexpr uint64_t epochSeconds1601To1970 = 11644473600u;

bool toCalendar(uint64_t microseconds, std::tm& fields, std::tm* (*convert)(const time_t*, std::tm*))
{
    time_t unixSeconds = time_t(int64_t(microseconds / 1000000u) - int64_t(epochSeconds1601To1970));
    return convert(&unixSeconds, &fields) != nullptr;
}

} // namespace

uint64_t getWallClockMicroseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (uint64_t(now.tv_sec) + epochSeconds1601To1970) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

bool wallClockToUtc(uint64_t microseconds, std::tm& fields)
{
    return toCalendar(microseconds, fields, gmtime_r);
}

bool wallClockToLocal(uint64_t microseconds, std::tm& fields)
{
    return toCalendar(microseconds, fields, localtime_r);
}

} // namespace scx

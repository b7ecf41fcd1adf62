// One component's debug view for the few debug operations that the engine
// performs on its own: the program counter, program breakpoints, memory,
// string registers, and the explanation of the last failure. Also the
// equality of register descriptions, the process's clocks and the calendar.
#pragma once

#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace eslapi {
class CAInterface;
class QEDI;
} // namespace eslapi

class QEDIUtils
{
public:
    QEDIUtils();
    // The interface must not be null.
    explicit QEDIUtils(eslapi::CAInterface* component);

    // Takes the component's view and its features.
    void assign(eslapi::CAInterface* component);
    bool setPC(uint64_t address);
    // In the first program memory space; with a thread condition the
    // breakpoint hits only for that thread.
    bool bptSet(uint64_t address, bool condThreadID, uint32_t threadID);
    // Without side effects; the count written is not checked. Leaves the
    // last status alone.
    bool writeMemory(uint32_t memorySpace, uint64_t address, uint32_t count, uint32_t unitSize, const uint8_t* data);
    // A string register's text, read chunk by chunk up to its NUL.
    bool regStringRead(uint32_t registerNumber, std::string& text);
    // Whether the extended target features list "threadID=CONTEXTIDR" as one
    // of their ":"-separated items.
    bool hasThreadAwareBpt();
    // What the last debug call's status means.
    std::string getError();

private:
    void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

    eslapi::QEDI* view = nullptr;
    eslapi::QEDITargetFeatures_t features;
    eslapi::QEDIReturn_t lastStatus = eslapi::QEDI_STATUS_OK;
};

namespace eslapi {

bool operator==(const QEDIRegGroup_t& a, const QEDIRegGroup_t& b);
bool operator!=(const QEDIRegGroup_t& a, const QEDIRegGroup_t& b);
bool operator==(const QEDIRegInfo_t& a, const QEDIRegInfo_t& b);
bool operator!=(const QEDIRegInfo_t& a, const QEDIRegInfo_t& b);

} // namespace eslapi

namespace scx {

// User and kernel CPU time of the whole process in microseconds; 0, or the
// host's error code when the times cannot be read (the outputs then stay).
int getProcessTimes(uint64_t& userMicroseconds, uint64_t& kernelMicroseconds);
// Wall-clock time in microseconds since 1 January 1601 UTC.
uint64_t getWallClockMicroseconds();
// A wall-clock time as calendar fields, in UTC or in local time; false when
// the host cannot express it.
bool wallClockToUtc(uint64_t microseconds, std::tm& fields);
bool wallClockToLocal(uint64_t microseconds, std::tm& fields);

} // namespace scx

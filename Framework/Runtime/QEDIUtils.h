// One component's debug view for the few debug operations that the engine
// performs on its own: the program counter and program breakpoints, and the
// explanation of the last failure. Also the equality of register
// descriptions and the process's clocks.
#pragma once

#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>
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
// Wall-clock time in microseconds from an arbitrary, fixed origin.
uint64_t getWallClockMicroseconds();

} // namespace scx

// A debug view's target features as it keeps them: its texts kept once for
// the process (views of one type share them), the record made when a
// debugger asks for it.
#pragma once

#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>

namespace kq {

struct TargetFeatures
{
    eslapi::QEDITargetFeatures_t record() const;

    const char* targetName = "";
    const char* targetVersion = "";
    uint32_t nrBreakpointsAvailable = 0;
    bool fOverlaySupportAvailable = false;
    bool fProfilingAvailable = false;
    uint32_t nrResetLevels = 0;
    uint32_t nrExecModes = 0;
    uint32_t nrExceptions = 0;
    uint32_t nrMemSpaces = 0;
    uint32_t nrRegisterGroups = 0;
    uint32_t nrPipeStages = 0;
    uint32_t nPCRegNum = 0;
    uint16_t handledBreakpoints = 0;
    uint32_t nrOfHWThreads = 0;
    bool nExtendedTargetFeaturesRegNumValid = false;
    uint32_t nExtendedTargetFeaturesRegNum = 0;
    const char* canonicalRegisterDescription = "";
    const char* canonicalMemoryDescription = "";
    bool canCompleteMultipleInstructionsPerCycle = false;
};

} // namespace kq

#include "Framework/Core/Debug/TargetFeatures.h"

#include "Framework/Core/Components/KeptQEDIText.h"

namespace kq {

eslapi::QEDITargetFeatures_t TargetFeatures::record() const
{
    eslapi::QEDITargetFeatures_t features;
    restoreQEDIText(features.targetName, targetName);
    restoreQEDIText(features.targetVersion, targetVersion);
    features.nrBreakpointsAvailable = nrBreakpointsAvailable;
    features.fOverlaySupportAvailable = fOverlaySupportAvailable;
    features.fProfilingAvailable = fProfilingAvailable;
    features.nrResetLevels = nrResetLevels;
    features.nrExecModes = nrExecModes;
    features.nrExceptions = nrExceptions;
    features.nrMemSpaces = nrMemSpaces;
    features.nrRegisterGroups = nrRegisterGroups;
    features.nrPipeStages = nrPipeStages;
    features.nPCRegNum = nPCRegNum;
    features.handledBreakpoints = handledBreakpoints;
    features.nrOfHWThreads = nrOfHWThreads;
    features.nExtendedTargetFeaturesRegNumValid = nExtendedTargetFeaturesRegNumValid;
    features.nExtendedTargetFeaturesRegNum = nExtendedTargetFeaturesRegNum;
    restoreQEDIText(features.canonicalRegisterDescription, canonicalRegisterDescription);
    restoreQEDIText(features.canonicalMemoryDescription, canonicalMemoryDescription);
    features.canCompleteMultipleInstructionsPerCycle = canCompleteMultipleInstructionsPerCycle;
    return features;
}

} // namespace kq

// A debug interface for tests: every operation answers CmdNotSupported, so
// that a test overrides just the operations it exercises.
#pragma once

#include "Framework/Core/eslapi/QEDI.h"

#include <cstring>

namespace kq_testing {

class UnsupportedQEDI : public eslapi::QEDI
{
public:
    using QEDIReturn_t = eslapi::QEDIReturn_t;
    static constexpr QEDIReturn_t unsupported = eslapi::QEDI_STATUS_CmdNotSupported;

    // Answers "eslapi.QEDI2" and "eslapi.CAInterface" at revision 0.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if ((std::strcmp(ifName, IFNAME()) != 0 && std::strcmp(ifName, eslapi::CAInterface::IFNAME()) != 0) ||
            minRev > 0)
            return nullptr;
        if (actualRev)
            *actualRev = 0;
        return this;
    }

    QEDIReturn_t QEDIXfaceGetFeatures(eslapi::QEDITargetFeatures_t*) override { return unsupported; }
    QEDIReturn_t QEDIXfaceGetError(uint32_t, uint32_t*, char*) override { return unsupported; }
    QEDIReturn_t QEDIXfaceAddCallback(eslapi::QEDICallbackObj*, const char*) override { return unsupported; }
    QEDIReturn_t QEDIXfaceRemoveCallback(eslapi::QEDICallbackObj*) override { return unsupported; }
    QEDIReturn_t QEDIXfaceBypass(uint32_t, const char*, uint32_t, char*) override { return unsupported; }
    QEDIReturn_t QEDIGetTargetInfo(eslapi::QEDITargetInfo_t*) override { return unsupported; }
    QEDIReturn_t QEDIGetParameters(uint32_t, uint32_t, uint32_t*, eslapi::QEDIParameterInfo_t*) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDIGetParameterInfo(const char*, eslapi::QEDIParameterInfo_t*) override { return unsupported; }
    QEDIReturn_t QEDIGetParameterValues(uint32_t, uint32_t*, eslapi::QEDIParameterValue_t*) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDISetParameters(uint32_t, eslapi::QEDIParameterValue_t*, eslapi::QEDIFactoryErrorMessage_t*) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDIExecGetModes(uint32_t, uint32_t, uint32_t*, eslapi::QEDIExecMode_t*) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDIExecGetResetLevels(uint32_t, uint32_t, uint32_t*, eslapi::QEDIResetLevel_t*) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDIExecSetMode(uint32_t) override { return unsupported; }
    QEDIReturn_t QEDIExecGetMode(uint32_t*) override { return unsupported; }
    QEDIReturn_t QEDIExecSingleStep(uint32_t, int8_t, int8_t) override { return unsupported; }
    QEDIReturn_t QEDIExecReset(uint32_t) override { return unsupported; }
    QEDIReturn_t QEDIExecContinue() override { return unsupported; }
    QEDIReturn_t QEDIExecStop() override { return unsupported; }
    QEDIReturn_t QEDIExecGetExceptions(uint32_t, uint32_t, uint32_t*, eslapi::QEDIException_t*) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDIExecAssertException(uint32_t, uint32_t) override { return unsupported; }
    QEDIReturn_t QEDIExecGetPipeStages(uint32_t, uint32_t, uint32_t*, eslapi::QEDIPipeStage_t*) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDIExecGetPipeStageFields(uint32_t, uint32_t, uint32_t*, eslapi::QEDIPipeStageField_t*) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDIExecLoadApplication(const char*, bool, bool, const char*) override { return unsupported; }
    QEDIReturn_t QEDIExecUnloadApplication(const char*) override { return unsupported; }
    QEDIReturn_t QEDIExecGetLoadedApplications(uint32_t, uint32_t, uint32_t*, char*, uint32_t, char*, uint32_t) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDIGetInstructionCount(uint64_t*) override { return unsupported; }
    QEDIReturn_t QEDIGetCycleCount(uint64_t*, bool) override { return unsupported; }
    QEDIReturn_t QEDIRegGetGroups(uint32_t, uint32_t, uint32_t*, eslapi::QEDIRegGroup_t*) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDIRegGetMap(uint32_t, uint32_t, uint32_t, uint32_t*, eslapi::QEDIRegInfo_t*) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDIRegGetCompound(uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*) override { return unsupported; }
    QEDIReturn_t QEDIRegWrite(uint32_t, eslapi::QEDIReg_t*, uint32_t*, int8_t) override { return unsupported; }
    QEDIReturn_t QEDIRegRead(uint32_t, eslapi::QEDIReg_t*, uint32_t*, int8_t) override { return unsupported; }
    uint64_t QEDIGetPC(bool*) override { return 0; }
    uint64_t QEDIGetPC() override { return 0; }
    QEDIReturn_t QEDICommitedPCs(uint32_t, uint32_t, uint32_t*, uint64_t*) override { return unsupported; }
    QEDIReturn_t QEDIMemGetSpaces(uint32_t, uint32_t, uint32_t*, eslapi::QEDIMemSpaceInfo_t*) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDIMemGetBlocks(uint32_t, uint32_t, uint32_t, uint32_t*, eslapi::QEDIMemBlockInfo_t*) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDIMemWrite(eslapi::QEDIAddrComplete_t, uint32_t, uint32_t, const uint8_t*, uint32_t*,
                              int8_t) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDIMemRead(eslapi::QEDIAddrComplete_t, uint32_t, uint32_t, uint8_t*, uint32_t*, int8_t) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDIGetOverlays(uint32_t, uint32_t, uint32_t*, uint32_t*) override { return unsupported; }
    QEDIReturn_t QEDIBptGetList(uint32_t, uint32_t, uint32_t*, eslapi::QEDIBptDescription_t*) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDIBptRead(uint32_t, eslapi::QEDIBptRequest_t*) override { return unsupported; }
    QEDIReturn_t QEDIBptSet(eslapi::QEDIBptRequest_t*, uint32_t*) override { return unsupported; }
    QEDIReturn_t QEDIBptClear(uint32_t) override { return unsupported; }
    QEDIReturn_t QEDIBptConfigure(uint32_t, eslapi::QEDIBptConfigure_t) override { return unsupported; }
    QEDIReturn_t QEDIGetCacheInfo(uint32_t, eslapi::QEDICacheInfo_t*) override { return unsupported; }
    QEDIReturn_t QEDICacheRead(eslapi::QEDIAddr_t, uint32_t, uint8_t*, uint8_t*, bool*, bool*, uint32_t*,
                               int8_t) override
    {
        return unsupported;
    }
    QEDIReturn_t QEDICacheWrite(eslapi::QEDIAddr_t, uint32_t, const uint8_t*, const uint8_t*, const bool*,
                                const bool*, uint32_t*, int8_t) override
    {
        return unsupported;
    }
    eslapi::QEDIDisassembler* QEDIGetDisassembler() override { return nullptr; }
    eslapi::QEDIAddrComplete_t VirtualToPhysical(eslapi::QEDIAddrComplete_t address) override { return address; }
    eslapi::QEDIAddrComplete_t PhysicalToVirtual(eslapi::QEDIAddrComplete_t address) override { return address; }
};

} // namespace kq_testing

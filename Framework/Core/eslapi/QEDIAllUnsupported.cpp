#include "Framework/Core/eslapi/QEDIAllUnsupported.h"

using namespace eslapi;

CAInterface* QEDIAllUnsupported::ObtainInterface(if_name_t, if_rev_t, if_rev_t*)
{
    return nullptr;
}

QEDIReturn_t QEDIAllUnsupported::QEDIXfaceGetFeatures(QEDITargetFeatures_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIXfaceGetError(uint32_t, uint32_t*, char*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIXfaceAddCallback(QEDICallbackObj*, const char*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIXfaceRemoveCallback(QEDICallbackObj*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIXfaceBypass(uint32_t, const char*, uint32_t, char*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIGetTargetInfo(QEDITargetInfo_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIGetParameters(uint32_t, uint32_t, uint32_t*, QEDIParameterInfo_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIGetParameterInfo(const char*, QEDIParameterInfo_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIGetParameterValues(uint32_t, uint32_t*, QEDIParameterValue_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDISetParameters(uint32_t, QEDIParameterValue_t*, QEDIFactoryErrorMessage_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIExecGetModes(uint32_t, uint32_t, uint32_t*, QEDIExecMode_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIExecGetResetLevels(uint32_t, uint32_t, uint32_t*, QEDIResetLevel_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIExecSetMode(uint32_t)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIExecGetMode(uint32_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIExecSingleStep(uint32_t, int8_t, int8_t)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIExecReset(uint32_t)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIExecContinue()
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIExecStop()
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIExecGetExceptions(uint32_t, uint32_t, uint32_t*, QEDIException_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIExecAssertException(uint32_t, uint32_t)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIExecGetPipeStages(uint32_t, uint32_t, uint32_t*, QEDIPipeStage_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIExecGetPipeStageFields(uint32_t, uint32_t, uint32_t*, QEDIPipeStageField_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIExecLoadApplication(const char*, bool, bool, const char*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIExecUnloadApplication(const char*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIExecGetLoadedApplications(uint32_t, uint32_t, uint32_t*, char*, uint32_t, char*,
                                                               uint32_t)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIGetInstructionCount(uint64_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIGetCycleCount(uint64_t*, bool)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIRegGetGroups(uint32_t, uint32_t, uint32_t*, QEDIRegGroup_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIRegGetMap(uint32_t, uint32_t, uint32_t, uint32_t*, QEDIRegInfo_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIRegGetCompound(uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIRegWrite(uint32_t, QEDIReg_t*, uint32_t*, int8_t)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIRegRead(uint32_t, QEDIReg_t*, uint32_t*, int8_t)
{
    return QEDI_STATUS_CmdNotSupported;
}

uint64_t QEDIAllUnsupported::QEDIGetPC(bool*)
{
    return 0;
}

uint64_t QEDIAllUnsupported::QEDIGetPC()
{
    return 0;
}

QEDIReturn_t QEDIAllUnsupported::QEDICommitedPCs(uint32_t, uint32_t, uint32_t*, uint64_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIMemGetSpaces(uint32_t, uint32_t, uint32_t*, QEDIMemSpaceInfo_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIMemGetBlocks(uint32_t, uint32_t, uint32_t, uint32_t*, QEDIMemBlockInfo_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIMemWrite(QEDIAddrComplete_t, uint32_t, uint32_t, const uint8_t*, uint32_t*, int8_t)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIMemRead(QEDIAddrComplete_t, uint32_t, uint32_t, uint8_t*, uint32_t*, int8_t)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIGetOverlays(uint32_t, uint32_t, uint32_t*, uint32_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIBptGetList(uint32_t, uint32_t, uint32_t*, QEDIBptDescription_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIBptRead(uint32_t, QEDIBptRequest_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIBptSet(QEDIBptRequest_t*, uint32_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIBptClear(uint32_t)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIBptConfigure(uint32_t, QEDIBptConfigure_t)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDIGetCacheInfo(uint32_t, QEDICacheInfo_t*)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDICacheRead(QEDIAddr_t, uint32_t, uint8_t*, uint8_t*, bool*, bool*, uint32_t*,
                                               int8_t)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIAllUnsupported::QEDICacheWrite(QEDIAddr_t, uint32_t, const uint8_t*, const uint8_t*, const bool*,
                                                const bool*, uint32_t*, int8_t)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIDisassembler* QEDIAllUnsupported::QEDIGetDisassembler()
{
    return nullptr;
}

QEDIAddrComplete_t QEDIAllUnsupported::VirtualToPhysical(QEDIAddrComplete_t)
{
    return QEDIAddrComplete_t();
}

QEDIAddrComplete_t QEDIAllUnsupported::PhysicalToVirtual(QEDIAddrComplete_t)
{
    return QEDIAddrComplete_t();
}

// A debug interface that supports nothing: every operation answers
// CmdNotSupported and writes nothing. The base of the reduced views and
// adapters that support a few operations.
#pragma once

#include "Framework/Core/eslapi/QEDI.h"

class QEDIAllUnsupported : public eslapi::QEDI
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::QEDIReturn_t QEDIXfaceGetFeatures(eslapi::QEDITargetFeatures_t* features) override;
    eslapi::QEDIReturn_t QEDIXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                           char* errorMessage) override;
    eslapi::QEDIReturn_t QEDIXfaceAddCallback(eslapi::QEDICallbackObj* callback, const char* enable) override;
    eslapi::QEDIReturn_t QEDIXfaceRemoveCallback(eslapi::QEDICallbackObj* callback) override;
    eslapi::QEDIReturn_t QEDIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response) override;
    eslapi::QEDIReturn_t QEDIGetTargetInfo(eslapi::QEDITargetInfo_t* targetInfo) override;
    eslapi::QEDIReturn_t QEDIGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams, eslapi::QEDIParameterInfo_t* params) override;
    eslapi::QEDIReturn_t QEDIGetParameterInfo(const char* parameterName, eslapi::QEDIParameterInfo_t* param) override;
    eslapi::QEDIReturn_t QEDIGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                                eslapi::QEDIParameterValue_t* paramValuesOut) override;
    eslapi::QEDIReturn_t QEDISetParameters(uint32_t parameterCount, eslapi::QEDIParameterValue_t* parameters,
                                           eslapi::QEDIFactoryErrorMessage_t* error) override;
    eslapi::QEDIReturn_t QEDIExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes,
                                          uint32_t* actualNumOfModes, eslapi::QEDIExecMode_t* execModes) override;
    eslapi::QEDIReturn_t QEDIExecGetResetLevels(uint32_t startResetLevelIndex, uint32_t desiredNumOfResetLevels,
                                                uint32_t* actualNumOfResetLevels,
                                                eslapi::QEDIResetLevel_t* resetLevels) override;
    eslapi::QEDIReturn_t QEDIExecSetMode(uint32_t execMode) override;
    eslapi::QEDIReturn_t QEDIExecGetMode(uint32_t* execMode) override;
    eslapi::QEDIReturn_t QEDIExecSingleStep(uint32_t instructionCount, int8_t stepCycle, int8_t stepOver) override;
    eslapi::QEDIReturn_t QEDIExecReset(uint32_t resetLevel) override;
    eslapi::QEDIReturn_t QEDIExecContinue() override;
    eslapi::QEDIReturn_t QEDIExecStop() override;
    eslapi::QEDIReturn_t QEDIExecGetExceptions(uint32_t startExceptionIndex, uint32_t desiredNumOfExceptions,
                                               uint32_t* actualNumOfExceptions,
                                               eslapi::QEDIException_t* exceptions) override;
    eslapi::QEDIReturn_t QEDIExecAssertException(uint32_t exception, uint32_t action) override;
    eslapi::QEDIReturn_t QEDIExecGetPipeStages(uint32_t startPipeStageIndex, uint32_t desiredNumOfPipeStages,
                                               uint32_t* actualNumOfPipeStages,
                                               eslapi::QEDIPipeStage_t* pipeStages) override;
    eslapi::QEDIReturn_t QEDIExecGetPipeStageFields(uint32_t startPipeStageFieldIndex,
                                                    uint32_t desiredNumOfPipeStageFields,
                                                    uint32_t* actualNumOfPipeStageFields,
                                                    eslapi::QEDIPipeStageField_t* pipeStageFields) override;
    eslapi::QEDIReturn_t QEDIExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                 const char* parameters) override;
    eslapi::QEDIReturn_t QEDIExecUnloadApplication(const char* filename) override;
    eslapi::QEDIReturn_t QEDIExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNumberOfApplications,
                                                       uint32_t* actualNumberOfApplicationsReturned,
                                                       char* filenamesOut, uint32_t filenameLength,
                                                       char* parametersOut, uint32_t parametersLength) override;
    eslapi::QEDIReturn_t QEDIGetInstructionCount(uint64_t* instructionCount) override;
    eslapi::QEDIReturn_t QEDIGetCycleCount(uint64_t* cycleCount, bool systemCycles) override;
    eslapi::QEDIReturn_t QEDIRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                          uint32_t* actualNumOfRegGroups, eslapi::QEDIRegGroup_t* reg) override;
    eslapi::QEDIReturn_t QEDIRegGetMap(uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters,
                                       uint32_t* actualNumOfRegisters, eslapi::QEDIRegInfo_t* reg) override;
    eslapi::QEDIReturn_t QEDIRegGetCompound(uint32_t reg, uint32_t componentIndex, uint32_t desiredNumOfComponents,
                                            uint32_t* actualNumOfcomponents, uint32_t* components) override;
    eslapi::QEDIReturn_t QEDIRegWrite(uint32_t regCount, eslapi::QEDIReg_t* reg, uint32_t* numOfRegsWritten,
                                      int8_t doSideEffects) override;
    eslapi::QEDIReturn_t QEDIRegRead(uint32_t regCount, eslapi::QEDIReg_t* reg, uint32_t* numRegsRead,
                                     int8_t doSideEffects) override;
    uint64_t QEDIGetPC(bool* is_virtual) override;
    uint64_t QEDIGetPC() override;
    eslapi::QEDIReturn_t QEDICommitedPCs(uint32_t startIndex, uint32_t desiredCount, uint32_t* actualCount,
                                         uint64_t* pcs) override;
    eslapi::QEDIReturn_t QEDIMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                          uint32_t* actualNumOfMemSpaces,
                                          eslapi::QEDIMemSpaceInfo_t* memSpaces) override;
    eslapi::QEDIReturn_t QEDIMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex,
                                          uint32_t desiredNumOfMemBlocks, uint32_t* actualNumOfMemBlocks,
                                          eslapi::QEDIMemBlockInfo_t* memBlocks) override;
    eslapi::QEDIReturn_t QEDIMemWrite(eslapi::QEDIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data,
                                      uint32_t* actualNumOfUnitsWritten, int8_t doSideEffects) override;
    eslapi::QEDIReturn_t QEDIMemRead(eslapi::QEDIAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                     int8_t doSideEffects) override;
    eslapi::QEDIReturn_t QEDIGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNumOfActiveOverlays,
                                         uint32_t* actualNumOfActiveOverlays, uint32_t* overlays) override;
    eslapi::QEDIReturn_t QEDIBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                        eslapi::QEDIBptDescription_t* breakpoints) override;
    eslapi::QEDIReturn_t QEDIBptRead(uint32_t breakpointId, eslapi::QEDIBptRequest_t* requestOut) override;
    eslapi::QEDIReturn_t QEDIBptSet(eslapi::QEDIBptRequest_t* request, uint32_t* breakpoint) override;
    eslapi::QEDIReturn_t QEDIBptClear(uint32_t breakpointId) override;
    eslapi::QEDIReturn_t QEDIBptConfigure(uint32_t breakpointId, eslapi::QEDIBptConfigure_t configuration) override;
    eslapi::QEDIReturn_t QEDIGetCacheInfo(uint32_t memSpaceID, eslapi::QEDICacheInfo_t* cacheInfo) override;
    eslapi::QEDIReturn_t QEDICacheRead(eslapi::QEDIAddr_t addr, uint32_t linesToRead, uint8_t* data, uint8_t* tags,
                                       bool* is_dirty, bool* is_valid, uint32_t* numLinesRead,
                                       int8_t doSideEffects) override;
    eslapi::QEDIReturn_t QEDICacheWrite(eslapi::QEDIAddr_t addr, uint32_t linesToWrite, const uint8_t* data,
                                        const uint8_t* tags, const bool* is_dirty, const bool* is_valid,
                                        uint32_t* numLinesWritten, int8_t doSideEffects) override;
    eslapi::QEDIDisassembler* QEDIGetDisassembler() override;
    eslapi::QEDIAddrComplete_t VirtualToPhysical(eslapi::QEDIAddrComplete_t vaddr) override;
    eslapi::QEDIAddrComplete_t PhysicalToVirtual(eslapi::QEDIAddrComplete_t paddr) override;
};

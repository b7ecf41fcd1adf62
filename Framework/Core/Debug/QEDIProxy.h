// Debug-interface proxies: QEDI2Proxy passes every call on to another
// debug interface; QEDIParameterProxy also shows the target's parameters as
// the parent component's parameter filter defines them.
#pragma once

#include "Framework/Core/eslapi/QEDI.h"

class ParameterFilter;

namespace eslapi {

class QEDI2Proxy : public QEDI
{
public:
    // The target is not owned.
    explicit QEDI2Proxy(QEDI* target) : target(target) { }

    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) override;
    QEDIReturn_t QEDIXfaceGetFeatures(QEDITargetFeatures_t* features) override;
    QEDIReturn_t QEDIXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                   char* errorMessage) override;
    QEDIReturn_t QEDIXfaceAddCallback(QEDICallbackObj* callback, const char* enable) override;
    QEDIReturn_t QEDIXfaceRemoveCallback(QEDICallbackObj* callback) override;
    QEDIReturn_t QEDIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                 char* response) override;
    QEDIReturn_t QEDIGetTargetInfo(QEDITargetInfo_t* targetInfo) override;
    QEDIReturn_t QEDIGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams, uint32_t* actualNumOfParams,
                                   QEDIParameterInfo_t* params) override;
    QEDIReturn_t QEDIGetParameterInfo(const char* parameterName, QEDIParameterInfo_t* param) override;
    QEDIReturn_t QEDIGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                        QEDIParameterValue_t* paramValuesOut) override;
    QEDIReturn_t QEDISetParameters(uint32_t parameterCount, QEDIParameterValue_t* parameters,
                                   QEDIFactoryErrorMessage_t* error) override;
    QEDIReturn_t QEDIExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes, uint32_t* actualNumOfModes,
                                  QEDIExecMode_t* execModes) override;
    QEDIReturn_t QEDIExecGetResetLevels(uint32_t startResetLevelIndex, uint32_t desiredNumOfResetLevels,
                                        uint32_t* actualNumOfResetLevels, QEDIResetLevel_t* resetLevels) override;
    QEDIReturn_t QEDIExecSetMode(uint32_t execMode) override;
    QEDIReturn_t QEDIExecGetMode(uint32_t* execMode) override;
    QEDIReturn_t QEDIExecSingleStep(uint32_t instructionCount, int8_t stepCycle, int8_t stepOver) override;
    QEDIReturn_t QEDIExecReset(uint32_t resetLevel) override;
    QEDIReturn_t QEDIExecContinue() override;
    QEDIReturn_t QEDIExecStop() override;
    QEDIReturn_t QEDIExecGetExceptions(uint32_t startExceptionIndex, uint32_t desiredNumOfExceptions,
                                       uint32_t* actualNumOfExceptions, QEDIException_t* exceptions) override;
    QEDIReturn_t QEDIExecAssertException(uint32_t exception, uint32_t action) override;
    QEDIReturn_t QEDIExecGetPipeStages(uint32_t startPipeStageIndex, uint32_t desiredNumOfPipeStages,
                                       uint32_t* actualNumOfPipeStages, QEDIPipeStage_t* pipeStages) override;
    QEDIReturn_t QEDIExecGetPipeStageFields(uint32_t startPipeStageFieldIndex, uint32_t desiredNumOfPipeStageFields,
                                            uint32_t* actualNumOfPipeStageFields,
                                            QEDIPipeStageField_t* pipeStageFields) override;
    QEDIReturn_t QEDIExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                         const char* parameters) override;
    QEDIReturn_t QEDIExecUnloadApplication(const char* filename) override;
    QEDIReturn_t QEDIExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNumberOfApplications,
                                               uint32_t* actualNumberOfApplicationsReturned, char* filenamesOut,
                                               uint32_t filenameLength, char* parametersOut,
                                               uint32_t parametersLength) override;
    QEDIReturn_t QEDIGetInstructionCount(uint64_t* instructionCount) override;
    QEDIReturn_t QEDIGetCycleCount(uint64_t* cycleCount, bool systemCycles) override;
    QEDIReturn_t QEDIRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups, uint32_t* actualNumOfRegGroups,
                                  QEDIRegGroup_t* reg) override;
    QEDIReturn_t QEDIRegGetMap(uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters,
                               uint32_t* actualNumOfRegisters, QEDIRegInfo_t* reg) override;
    QEDIReturn_t QEDIRegGetCompound(uint32_t reg, uint32_t componentIndex, uint32_t desiredNumOfComponents,
                                    uint32_t* actualNumOfcomponents, uint32_t* components) override;
    QEDIReturn_t QEDIRegWrite(uint32_t regCount, QEDIReg_t* reg, uint32_t* numOfRegsWritten,
                              int8_t doSideEffects) override;
    QEDIReturn_t QEDIRegRead(uint32_t regCount, QEDIReg_t* reg, uint32_t* numRegsRead, int8_t doSideEffects) override;
    uint64_t QEDIGetPC(bool* is_virtual) override;
    uint64_t QEDIGetPC() override;
    QEDIReturn_t QEDICommitedPCs(uint32_t startIndex, uint32_t desiredCount, uint32_t* actualCount,
                                 uint64_t* pcs) override;
    QEDIReturn_t QEDIMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                  uint32_t* actualNumOfMemSpaces, QEDIMemSpaceInfo_t* memSpaces) override;
    QEDIReturn_t QEDIMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks,
                                  uint32_t* actualNumOfMemBlocks, QEDIMemBlockInfo_t* memBlocks) override;
    QEDIReturn_t QEDIMemWrite(QEDIAddrComplete_t startAddress, uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                              const uint8_t* data, uint32_t* actualNumOfUnitsWritten, int8_t doSideEffects) override;
    QEDIReturn_t QEDIMemRead(QEDIAddrComplete_t startAddress, uint32_t unitsToRead, uint32_t unitSizeInBytes,
                             uint8_t* data, uint32_t* actualNumOfUnitsRead, int8_t doSideEffects) override;
    QEDIReturn_t QEDIGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNumOfActiveOverlays,
                                 uint32_t* actualNumOfActiveOverlays, uint32_t* overlays) override;
    QEDIReturn_t QEDIBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                QEDIBptDescription_t* breakpoints) override;
    QEDIReturn_t QEDIBptRead(uint32_t breakpointId, QEDIBptRequest_t* requestOut) override;
    QEDIReturn_t QEDIBptSet(QEDIBptRequest_t* request, uint32_t* breakpoint) override;
    QEDIReturn_t QEDIBptClear(uint32_t breakpointId) override;
    QEDIReturn_t QEDIBptConfigure(uint32_t breakpointId, QEDIBptConfigure_t configuration) override;
    QEDIReturn_t QEDIGetCacheInfo(uint32_t memSpaceID, QEDICacheInfo_t* cacheInfo) override;
    QEDIReturn_t QEDICacheRead(QEDIAddr_t addr, uint32_t linesToRead, uint8_t* data, uint8_t* tags, bool* is_dirty,
                               bool* is_valid, uint32_t* numLinesRead, int8_t doSideEffects) override;
    QEDIReturn_t QEDICacheWrite(QEDIAddr_t addr, uint32_t linesToWrite, const uint8_t* data, const uint8_t* tags,
                                const bool* is_dirty, const bool* is_valid, uint32_t* numLinesWritten,
                                int8_t doSideEffects) override;
    QEDIDisassembler* QEDIGetDisassembler() override;
    QEDIAddrComplete_t VirtualToPhysical(QEDIAddrComplete_t vaddr) override;
    QEDIAddrComplete_t PhysicalToVirtual(QEDIAddrComplete_t paddr) override;

protected:
    QEDI* target;
};

} // namespace eslapi

class QEDIParameterProxy : public eslapi::QEDI2Proxy
{
public:
    // Neither the target nor the filter is owned; the filter may be null.
    QEDIParameterProxy(eslapi::QEDI* target, ParameterFilter* filter) : eslapi::QEDI2Proxy(target), filter(filter) { }

    // The target's page of descriptions with the filter's overrides applied.
    eslapi::QEDIReturn_t QEDIGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams, eslapi::QEDIParameterInfo_t* params) override;
    // Integer values are clamped to the overrides' ranges, in place.
    eslapi::QEDIReturn_t QEDISetParameters(uint32_t parameterCount, eslapi::QEDIParameterValue_t* parameters,
                                           eslapi::QEDIFactoryErrorMessage_t* error) override;

private:
    ParameterFilter* filter;
};

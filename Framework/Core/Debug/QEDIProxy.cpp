#include "Framework/Core/Debug/QEDIProxy.h"

#include "Framework/Core/Components/ParameterFilter.h"

#include <algorithm>
#include <vector>

namespace eslapi {

CAInterface* QEDI2Proxy::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return target->ObtainInterface(ifName, minRev, actualRev);
}

QEDIReturn_t QEDI2Proxy::QEDIXfaceGetFeatures(QEDITargetFeatures_t* features)
{
    return target->QEDIXfaceGetFeatures(features);
}

QEDIReturn_t QEDI2Proxy::QEDIXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength, char* errorMessage)
{
    return target->QEDIXfaceGetError(maxMessageLength, actualMessageLength, errorMessage);
}

QEDIReturn_t QEDI2Proxy::QEDIXfaceAddCallback(QEDICallbackObj* callback, const char* enable)
{
    return target->QEDIXfaceAddCallback(callback, enable);
}

QEDIReturn_t QEDI2Proxy::QEDIXfaceRemoveCallback(QEDICallbackObj* callback)
{
    return target->QEDIXfaceRemoveCallback(callback);
}

QEDIReturn_t QEDI2Proxy::QEDIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response)
{
    return target->QEDIXfaceBypass(commandLength, command, maxResponseLength, response);
}

QEDIReturn_t QEDI2Proxy::QEDIGetTargetInfo(QEDITargetInfo_t* targetInfo)
{
    return target->QEDIGetTargetInfo(targetInfo);
}

QEDIReturn_t QEDI2Proxy::QEDIGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams, QEDIParameterInfo_t* params)
{
    return target->QEDIGetParameters(startIndex, desiredNumOfParams, actualNumOfParams, params);
}

QEDIReturn_t QEDI2Proxy::QEDIGetParameterInfo(const char* parameterName, QEDIParameterInfo_t* param)
{
    return target->QEDIGetParameterInfo(parameterName, param);
}

QEDIReturn_t QEDI2Proxy::QEDIGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                                QEDIParameterValue_t* paramValuesOut)
{
    return target->QEDIGetParameterValues(parameterCount, actualNumOfParamsRead, paramValuesOut);
}

QEDIReturn_t QEDI2Proxy::QEDISetParameters(uint32_t parameterCount, QEDIParameterValue_t* parameters,
                                           QEDIFactoryErrorMessage_t* error)
{
    return target->QEDISetParameters(parameterCount, parameters, error);
}

QEDIReturn_t QEDI2Proxy::QEDIExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes,
                                          uint32_t* actualNumOfModes, QEDIExecMode_t* execModes)
{
    return target->QEDIExecGetModes(startModeIndex, desiredNumOfModes, actualNumOfModes, execModes);
}

QEDIReturn_t QEDI2Proxy::QEDIExecGetResetLevels(uint32_t startResetLevelIndex, uint32_t desiredNumOfResetLevels,
                                                uint32_t* actualNumOfResetLevels, QEDIResetLevel_t* resetLevels)
{
    return target->QEDIExecGetResetLevels(startResetLevelIndex, desiredNumOfResetLevels, actualNumOfResetLevels,
                                          resetLevels);
}

QEDIReturn_t QEDI2Proxy::QEDIExecSetMode(uint32_t execMode)
{
    return target->QEDIExecSetMode(execMode);
}

QEDIReturn_t QEDI2Proxy::QEDIExecGetMode(uint32_t* execMode)
{
    return target->QEDIExecGetMode(execMode);
}

QEDIReturn_t QEDI2Proxy::QEDIExecSingleStep(uint32_t instructionCount, int8_t stepCycle, int8_t stepOver)
{
    return target->QEDIExecSingleStep(instructionCount, stepCycle, stepOver);
}

QEDIReturn_t QEDI2Proxy::QEDIExecReset(uint32_t resetLevel)
{
    return target->QEDIExecReset(resetLevel);
}

QEDIReturn_t QEDI2Proxy::QEDIExecContinue()
{
    return target->QEDIExecContinue();
}

QEDIReturn_t QEDI2Proxy::QEDIExecStop()
{
    return target->QEDIExecStop();
}

QEDIReturn_t QEDI2Proxy::QEDIExecGetExceptions(uint32_t startExceptionIndex, uint32_t desiredNumOfExceptions,
                                               uint32_t* actualNumOfExceptions, QEDIException_t* exceptions)
{
    return target->QEDIExecGetExceptions(startExceptionIndex, desiredNumOfExceptions, actualNumOfExceptions,
                                         exceptions);
}

QEDIReturn_t QEDI2Proxy::QEDIExecAssertException(uint32_t exception, uint32_t action)
{
    return target->QEDIExecAssertException(exception, action);
}

QEDIReturn_t QEDI2Proxy::QEDIExecGetPipeStages(uint32_t startPipeStageIndex, uint32_t desiredNumOfPipeStages,
                                               uint32_t* actualNumOfPipeStages, QEDIPipeStage_t* pipeStages)
{
    return target->QEDIExecGetPipeStages(startPipeStageIndex, desiredNumOfPipeStages, actualNumOfPipeStages,
                                         pipeStages);
}

QEDIReturn_t QEDI2Proxy::QEDIExecGetPipeStageFields(uint32_t startPipeStageFieldIndex,
                                                    uint32_t desiredNumOfPipeStageFields,
                                                    uint32_t* actualNumOfPipeStageFields,
                                                    QEDIPipeStageField_t* pipeStageFields)
{
    return target->QEDIExecGetPipeStageFields(startPipeStageFieldIndex, desiredNumOfPipeStageFields,
                                              actualNumOfPipeStageFields, pipeStageFields);
}

QEDIReturn_t QEDI2Proxy::QEDIExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                 const char* parameters)
{
    return target->QEDIExecLoadApplication(filename, loadData, verbose, parameters);
}

QEDIReturn_t QEDI2Proxy::QEDIExecUnloadApplication(const char* filename)
{
    return target->QEDIExecUnloadApplication(filename);
}

QEDIReturn_t QEDI2Proxy::QEDIExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNumberOfApplications,
                                                       uint32_t* actualNumberOfApplicationsReturned, char* filenamesOut,
                                                       uint32_t filenameLength, char* parametersOut,
                                                       uint32_t parametersLength)
{
    return target->QEDIExecGetLoadedApplications(startIndex, desiredNumberOfApplications,
                                                 actualNumberOfApplicationsReturned, filenamesOut, filenameLength,
                                                 parametersOut, parametersLength);
}

QEDIReturn_t QEDI2Proxy::QEDIGetInstructionCount(uint64_t* instructionCount)
{
    return target->QEDIGetInstructionCount(instructionCount);
}

QEDIReturn_t QEDI2Proxy::QEDIGetCycleCount(uint64_t* cycleCount, bool systemCycles)
{
    return target->QEDIGetCycleCount(cycleCount, systemCycles);
}

QEDIReturn_t QEDI2Proxy::QEDIRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                          uint32_t* actualNumOfRegGroups, QEDIRegGroup_t* reg)
{
    return target->QEDIRegGetGroups(groupIndex, desiredNumOfRegGroups, actualNumOfRegGroups, reg);
}

QEDIReturn_t QEDI2Proxy::QEDIRegGetMap(uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters,
                                       uint32_t* actualNumOfRegisters, QEDIRegInfo_t* reg)
{
    return target->QEDIRegGetMap(groupID, startRegisterIndex, desiredNumOfRegisters, actualNumOfRegisters, reg);
}

QEDIReturn_t QEDI2Proxy::QEDIRegGetCompound(uint32_t reg, uint32_t componentIndex, uint32_t desiredNumOfComponents,
                                            uint32_t* actualNumOfcomponents, uint32_t* components)
{
    return target->QEDIRegGetCompound(reg, componentIndex, desiredNumOfComponents, actualNumOfcomponents, components);
}

QEDIReturn_t QEDI2Proxy::QEDIRegWrite(uint32_t regCount, QEDIReg_t* reg, uint32_t* numOfRegsWritten,
                                      int8_t doSideEffects)
{
    return target->QEDIRegWrite(regCount, reg, numOfRegsWritten, doSideEffects);
}

QEDIReturn_t QEDI2Proxy::QEDIRegRead(uint32_t regCount, QEDIReg_t* reg, uint32_t* numRegsRead, int8_t doSideEffects)
{
    return target->QEDIRegRead(regCount, reg, numRegsRead, doSideEffects);
}

uint64_t QEDI2Proxy::QEDIGetPC(bool* is_virtual)
{
    return target->QEDIGetPC(is_virtual);
}

uint64_t QEDI2Proxy::QEDIGetPC()
{
    return target->QEDIGetPC();
}

QEDIReturn_t QEDI2Proxy::QEDICommitedPCs(uint32_t startIndex, uint32_t desiredCount, uint32_t* actualCount,
                                         uint64_t* pcs)
{
    return target->QEDICommitedPCs(startIndex, desiredCount, actualCount, pcs);
}

QEDIReturn_t QEDI2Proxy::QEDIMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                          uint32_t* actualNumOfMemSpaces, QEDIMemSpaceInfo_t* memSpaces)
{
    return target->QEDIMemGetSpaces(startMemSpaceIndex, desiredNumOfMemSpaces, actualNumOfMemSpaces, memSpaces);
}

QEDIReturn_t QEDI2Proxy::QEDIMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks,
                                          uint32_t* actualNumOfMemBlocks, QEDIMemBlockInfo_t* memBlocks)
{
    return target->QEDIMemGetBlocks(memorySpace, memBlockIndex, desiredNumOfMemBlocks, actualNumOfMemBlocks, memBlocks);
}

QEDIReturn_t QEDI2Proxy::QEDIMemWrite(QEDIAddrComplete_t startAddress, uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                                      const uint8_t* data, uint32_t* actualNumOfUnitsWritten, int8_t doSideEffects)
{
    return target->QEDIMemWrite(startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                                doSideEffects);
}

QEDIReturn_t QEDI2Proxy::QEDIMemRead(QEDIAddrComplete_t startAddress, uint32_t unitsToRead, uint32_t unitSizeInBytes,
                                     uint8_t* data, uint32_t* actualNumOfUnitsRead, int8_t doSideEffects)
{
    return target->QEDIMemRead(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead, doSideEffects);
}

QEDIReturn_t QEDI2Proxy::QEDIGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNumOfActiveOverlays,
                                         uint32_t* actualNumOfActiveOverlays, uint32_t* overlays)
{
    return target->QEDIGetOverlays(activeOverlayIndex, desiredNumOfActiveOverlays, actualNumOfActiveOverlays, overlays);
}

QEDIReturn_t QEDI2Proxy::QEDIBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                        QEDIBptDescription_t* breakpoints)
{
    return target->QEDIBptGetList(startIndex, desiredNumOfBpts, actualNumOfBpts, breakpoints);
}

QEDIReturn_t QEDI2Proxy::QEDIBptRead(uint32_t breakpointId, QEDIBptRequest_t* requestOut)
{
    return target->QEDIBptRead(breakpointId, requestOut);
}

QEDIReturn_t QEDI2Proxy::QEDIBptSet(QEDIBptRequest_t* request, uint32_t* breakpoint)
{
    return target->QEDIBptSet(request, breakpoint);
}

QEDIReturn_t QEDI2Proxy::QEDIBptClear(uint32_t breakpointId)
{
    return target->QEDIBptClear(breakpointId);
}

QEDIReturn_t QEDI2Proxy::QEDIBptConfigure(uint32_t breakpointId, QEDIBptConfigure_t configuration)
{
    return target->QEDIBptConfigure(breakpointId, configuration);
}

QEDIReturn_t QEDI2Proxy::QEDIGetCacheInfo(uint32_t memSpaceID, QEDICacheInfo_t* cacheInfo)
{
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDI2Proxy::QEDICacheRead(QEDIAddr_t addr, uint32_t linesToRead, uint8_t* data, uint8_t* tags,
                                       bool* is_dirty, bool* is_valid, uint32_t* numLinesRead, int8_t doSideEffects)
{
    return target->QEDICacheRead(addr, linesToRead, data, tags, is_dirty, is_valid, numLinesRead, doSideEffects);
}

QEDIReturn_t QEDI2Proxy::QEDICacheWrite(QEDIAddr_t addr, uint32_t linesToWrite, const uint8_t* data,
                                        const uint8_t* tags, const bool* is_dirty, const bool* is_valid,
                                        uint32_t* numLinesWritten, int8_t doSideEffects)
{
    return target->QEDICacheWrite(addr, linesToWrite, data, tags, is_dirty, is_valid, numLinesWritten, doSideEffects);
}

QEDIDisassembler* QEDI2Proxy::QEDIGetDisassembler()
{
    return target->QEDIGetDisassembler();
}

QEDIAddrComplete_t QEDI2Proxy::VirtualToPhysical(QEDIAddrComplete_t vaddr)
{
    return target->VirtualToPhysical(vaddr);
}

QEDIAddrComplete_t QEDI2Proxy::PhysicalToVirtual(QEDIAddrComplete_t paddr)
{
    return target->PhysicalToVirtual(paddr);
}

} // namespace eslapi

using namespace eslapi;

QEDIReturn_t QEDIParameterProxy::QEDIGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                                   uint32_t* actualNumOfParams, QEDIParameterInfo_t* params)
{
    QEDIReturn_t result = target->QEDIGetParameters(startIndex, desiredNumOfParams, actualNumOfParams, params);
    if (result != QEDI_STATUS_OK || !filter || filter->getEntries().empty())
        return result;
    // The filter pages with the target: a page may come back shorter than
    // asked while later pages still exist.
    std::vector<QEDIParameterInfo_t> visible;
    filter->filterParameterInfos(params, *actualNumOfParams, std::string(), visible);
    std::copy(visible.begin(), visible.end(), params);
    *actualNumOfParams = static_cast<uint32_t>(visible.size());
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIParameterProxy::QEDISetParameters(uint32_t parameterCount, QEDIParameterValue_t* parameters,
                                                   QEDIFactoryErrorMessage_t* error)
{
    if (filter && parameters)
        for (uint32_t i = 0; i < parameterCount; ++i)
            if (parameters[i].dataType == QEDI_PARAM_INT)
                filter->clampValue(parameters[i]);
    return target->QEDISetParameters(parameterCount, parameters, error);
}

// The component debug interface: what a debugger, the debug servers, the call
// logger and the simulation engine use to reach a component's registers,
// memory, breakpoints, parameters and execution control. The order of the
// virtual operations is part of the interface: separately built modules call
// them through the table.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"
#include "Framework/Core/eslapi/QEDITypes.h"

// Each interface below lists its operations once, in their order, as
// X(result, name, (parameters), (arguments)); const operations carry const
// after their parameters. The interfaces, their default implementation and
// the call logger's wrappers are all written from these lists.
#define ESLAPI_QEDI_PURE(result, name, parameters, arguments) virtual result name parameters = 0;
#define ESLAPI_QEDI_OVERRIDE(result, name, parameters, arguments) result name parameters override;

#define ESLAPI_QEDI_OPERATIONS(X)                                                                                      \
    X(eslapi::QEDIReturn_t, QEDIXfaceGetFeatures, (eslapi::QEDITargetFeatures_t* features), (features))                \
    X(eslapi::QEDIReturn_t, QEDIXfaceGetError,                                                                         \
      (uint32_t maxMessageLength, uint32_t* actualMessageLength, char* errorMessage),                                  \
      (maxMessageLength, actualMessageLength, errorMessage))                                                           \
    /* enable holds QEDI_CB_Count flags indexed by QEDICallbackKind_t. */                                              \
    X(eslapi::QEDIReturn_t, QEDIXfaceAddCallback,                                                                      \
      (eslapi::QEDICallbackObj* callback, const char* enable),                                                         \
      (callback, enable))                                                                                              \
    X(eslapi::QEDIReturn_t, QEDIXfaceRemoveCallback, (eslapi::QEDICallbackObj* callback), (callback))                  \
    X(eslapi::QEDIReturn_t, QEDIXfaceBypass,                                                                           \
      (uint32_t commandLength, const char* command, uint32_t maxResponseLength, char* response),                       \
      (commandLength, command, maxResponseLength, response))                                                           \
    X(eslapi::QEDIReturn_t, QEDIGetTargetInfo, (eslapi::QEDITargetInfo_t* targetInfo), (targetInfo))                   \
    X(eslapi::QEDIReturn_t, QEDIGetParameters,                                                                         \
      (uint32_t startIndex, uint32_t desiredNumOfParams, uint32_t* actualNumOfParams,                                  \
       eslapi::QEDIParameterInfo_t* params),                                                                           \
      (startIndex, desiredNumOfParams, actualNumOfParams, params))                                                     \
    X(eslapi::QEDIReturn_t, QEDIGetParameterInfo,                                                                      \
      (const char* parameterName, eslapi::QEDIParameterInfo_t* param),                                                 \
      (parameterName, param))                                                                                          \
    /* The caller sets parameterID and dataType of each entry; the callee fills the value. */                          \
    X(eslapi::QEDIReturn_t, QEDIGetParameterValues,                                                                    \
      (uint32_t parameterCount, uint32_t* actualNumOfParamsRead, eslapi::QEDIParameterValue_t* paramValuesOut),        \
      (parameterCount, actualNumOfParamsRead, paramValuesOut))                                                         \
    X(eslapi::QEDIReturn_t, QEDISetParameters,                                                                         \
      (uint32_t parameterCount, eslapi::QEDIParameterValue_t* parameters, eslapi::QEDIFactoryErrorMessage_t* error),   \
      (parameterCount, parameters, error))                                                                             \
    X(eslapi::QEDIReturn_t, QEDIExecGetModes,                                                                          \
      (uint32_t startModeIndex, uint32_t desiredNumOfModes, uint32_t* actualNumOfModes,                                \
       eslapi::QEDIExecMode_t* execModes),                                                                             \
      (startModeIndex, desiredNumOfModes, actualNumOfModes, execModes))                                                \
    X(eslapi::QEDIReturn_t, QEDIExecGetResetLevels,                                                                    \
      (uint32_t startResetLevelIndex, uint32_t desiredNumOfResetLevels, uint32_t* actualNumOfResetLevels,              \
       eslapi::QEDIResetLevel_t* resetLevels),                                                                         \
      (startResetLevelIndex, desiredNumOfResetLevels, actualNumOfResetLevels, resetLevels))                            \
    X(eslapi::QEDIReturn_t, QEDIExecSetMode, (uint32_t execMode), (execMode))                                          \
    X(eslapi::QEDIReturn_t, QEDIExecGetMode, (uint32_t* execMode), (execMode))                                         \
    X(eslapi::QEDIReturn_t, QEDIExecSingleStep,                                                                        \
      (uint32_t instructionCount, int8_t stepCycle, int8_t stepOver),                                                  \
      (instructionCount, stepCycle, stepOver))                                                                         \
    X(eslapi::QEDIReturn_t, QEDIExecReset, (uint32_t resetLevel), (resetLevel))                                        \
    X(eslapi::QEDIReturn_t, QEDIExecContinue, (), ())                                                                  \
    X(eslapi::QEDIReturn_t, QEDIExecStop, (), ())                                                                      \
    X(eslapi::QEDIReturn_t, QEDIExecGetExceptions,                                                                     \
      (uint32_t startExceptionIndex, uint32_t desiredNumOfExceptions, uint32_t* actualNumOfExceptions,                 \
       eslapi::QEDIException_t* exceptions),                                                                           \
      (startExceptionIndex, desiredNumOfExceptions, actualNumOfExceptions, exceptions))                                \
    X(eslapi::QEDIReturn_t, QEDIExecAssertException, (uint32_t exception, uint32_t action), (exception, action))       \
    X(eslapi::QEDIReturn_t, QEDIExecGetPipeStages,                                                                     \
      (uint32_t startPipeStageIndex, uint32_t desiredNumOfPipeStages, uint32_t* actualNumOfPipeStages,                 \
       eslapi::QEDIPipeStage_t* pipeStages),                                                                           \
      (startPipeStageIndex, desiredNumOfPipeStages, actualNumOfPipeStages, pipeStages))                                \
    X(eslapi::QEDIReturn_t, QEDIExecGetPipeStageFields,                                                                \
      (uint32_t startPipeStageFieldIndex, uint32_t desiredNumOfPipeStageFields, uint32_t* actualNumOfPipeStageFields,  \
       eslapi::QEDIPipeStageField_t* pipeStageFields),                                                                 \
      (startPipeStageFieldIndex, desiredNumOfPipeStageFields, actualNumOfPipeStageFields, pipeStageFields))            \
    X(eslapi::QEDIReturn_t, QEDIExecLoadApplication,                                                                   \
      (const char* filename, bool loadData, bool verbose, const char* parameters),                                     \
      (filename, loadData, verbose, parameters))                                                                       \
    X(eslapi::QEDIReturn_t, QEDIExecUnloadApplication, (const char* filename), (filename))                             \
    X(eslapi::QEDIReturn_t, QEDIExecGetLoadedApplications,                                                             \
      (uint32_t startIndex, uint32_t desiredNumberOfApplications, uint32_t* actualNumberOfApplicationsReturned,        \
       char* filenamesOut, uint32_t filenameLength, char* parametersOut, uint32_t parametersLength),                   \
      (startIndex, desiredNumberOfApplications, actualNumberOfApplicationsReturned, filenamesOut, filenameLength,      \
       parametersOut, parametersLength))                                                                               \
    X(eslapi::QEDIReturn_t, QEDIGetInstructionCount, (uint64_t* instructionCount), (instructionCount))                 \
    X(eslapi::QEDIReturn_t, QEDIGetCycleCount, (uint64_t* cycleCount, bool systemCycles), (cycleCount, systemCycles))  \
    X(eslapi::QEDIReturn_t, QEDIRegGetGroups,                                                                          \
      (uint32_t groupIndex, uint32_t desiredNumOfRegGroups, uint32_t* actualNumOfRegGroups,                            \
       eslapi::QEDIRegGroup_t* reg),                                                                                   \
      (groupIndex, desiredNumOfRegGroups, actualNumOfRegGroups, reg))                                                  \
    X(eslapi::QEDIReturn_t, QEDIRegGetMap,                                                                             \
      (uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters, uint32_t* actualNumOfRegisters,  \
       eslapi::QEDIRegInfo_t* reg),                                                                                    \
      (groupID, startRegisterIndex, desiredNumOfRegisters, actualNumOfRegisters, reg))                                 \
    /* components receives the register numbers of the compound's members. */                                          \
    X(eslapi::QEDIReturn_t, QEDIRegGetCompound,                                                                        \
      (uint32_t reg, uint32_t componentIndex, uint32_t desiredNumOfComponents, uint32_t* actualNumOfcomponents,        \
       uint32_t* components),                                                                                          \
      (reg, componentIndex, desiredNumOfComponents, actualNumOfcomponents, components))                                \
    X(eslapi::QEDIReturn_t, QEDIRegWrite,                                                                              \
      (uint32_t regCount, eslapi::QEDIReg_t* reg, uint32_t* numOfRegsWritten, int8_t doSideEffects),                   \
      (regCount, reg, numOfRegsWritten, doSideEffects))                                                                \
    X(eslapi::QEDIReturn_t, QEDIRegRead,                                                                               \
      (uint32_t regCount, eslapi::QEDIReg_t* reg, uint32_t* numRegsRead, int8_t doSideEffects),                        \
      (regCount, reg, numRegsRead, doSideEffects))                                                                     \
    X(uint64_t, QEDIGetPC, (bool* is_virtual), (is_virtual))                                                           \
    X(uint64_t, QEDIGetPC, (), ())                                                                                     \
    X(eslapi::QEDIReturn_t, QEDICommitedPCs,                                                                           \
      (uint32_t startIndex, uint32_t desiredCount, uint32_t* actualCount, uint64_t* pcs),                              \
      (startIndex, desiredCount, actualCount, pcs))                                                                    \
    X(eslapi::QEDIReturn_t, QEDIMemGetSpaces,                                                                          \
      (uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces, uint32_t* actualNumOfMemSpaces,                    \
       eslapi::QEDIMemSpaceInfo_t* memSpaces),                                                                         \
      (startMemSpaceIndex, desiredNumOfMemSpaces, actualNumOfMemSpaces, memSpaces))                                    \
    X(eslapi::QEDIReturn_t, QEDIMemGetBlocks,                                                                          \
      (uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks, uint32_t* actualNumOfMemBlocks,   \
       eslapi::QEDIMemBlockInfo_t* memBlocks),                                                                         \
      (memorySpace, memBlockIndex, desiredNumOfMemBlocks, actualNumOfMemBlocks, memBlocks))                            \
    X(eslapi::QEDIReturn_t, QEDIMemWrite,                                                                              \
      (eslapi::QEDIAddrComplete_t startAddress, uint32_t unitsToWrite, uint32_t unitSizeInBytes, const uint8_t* data,  \
       uint32_t* actualNumOfUnitsWritten, int8_t doSideEffects),                                                       \
      (startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten, doSideEffects))                     \
    X(eslapi::QEDIReturn_t, QEDIMemRead,                                                                               \
      (eslapi::QEDIAddrComplete_t startAddress, uint32_t unitsToRead, uint32_t unitSizeInBytes, uint8_t* data,         \
       uint32_t* actualNumOfUnitsRead, int8_t doSideEffects),                                                          \
      (startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead, doSideEffects))                         \
    X(eslapi::QEDIReturn_t, QEDIGetOverlays,                                                                           \
      (uint32_t activeOverlayIndex, uint32_t desiredNumOfActiveOverlays, uint32_t* actualNumOfActiveOverlays,          \
       uint32_t* overlays),                                                                                            \
      (activeOverlayIndex, desiredNumOfActiveOverlays, actualNumOfActiveOverlays, overlays))                           \
    X(eslapi::QEDIReturn_t, QEDIBptGetList,                                                                            \
      (uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,                                      \
       eslapi::QEDIBptDescription_t* breakpoints),                                                                     \
      (startIndex, desiredNumOfBpts, actualNumOfBpts, breakpoints))                                                    \
    X(eslapi::QEDIReturn_t, QEDIBptRead,                                                                               \
      (uint32_t breakpointId, eslapi::QEDIBptRequest_t* requestOut),                                                   \
      (breakpointId, requestOut))                                                                                      \
    X(eslapi::QEDIReturn_t, QEDIBptSet,                                                                                \
      (eslapi::QEDIBptRequest_t* request, uint32_t* breakpoint),                                                       \
      (request, breakpoint))                                                                                           \
    X(eslapi::QEDIReturn_t, QEDIBptClear, (uint32_t breakpointId), (breakpointId))                                     \
    X(eslapi::QEDIReturn_t, QEDIBptConfigure,                                                                          \
      (uint32_t breakpointId, eslapi::QEDIBptConfigure_t configuration),                                               \
      (breakpointId, configuration))                                                                                   \
    X(eslapi::QEDIReturn_t, QEDIGetCacheInfo,                                                                          \
      (uint32_t memSpaceID, eslapi::QEDICacheInfo_t* cacheInfo),                                                       \
      (memSpaceID, cacheInfo))                                                                                         \
    X(eslapi::QEDIReturn_t, QEDICacheRead,                                                                             \
      (eslapi::QEDIAddr_t addr, uint32_t linesToRead, uint8_t* data, uint8_t* tags, bool* is_dirty, bool* is_valid,    \
       uint32_t* numLinesRead, int8_t doSideEffects),                                                                  \
      (addr, linesToRead, data, tags, is_dirty, is_valid, numLinesRead, doSideEffects))                                \
    X(eslapi::QEDIReturn_t, QEDICacheWrite,                                                                            \
      (eslapi::QEDIAddr_t addr, uint32_t linesToWrite, const uint8_t* data, const uint8_t* tags, const bool* is_dirty, \
       const bool* is_valid, uint32_t* numLinesWritten, int8_t doSideEffects),                                         \
      (addr, linesToWrite, data, tags, is_dirty, is_valid, numLinesWritten, doSideEffects))                            \
    /* Null when the component has no disassembler. */                                                                 \
    X(eslapi::QEDIDisassembler*, QEDIGetDisassembler, (), ())                                                          \
    X(eslapi::QEDIAddrComplete_t, VirtualToPhysical, (eslapi::QEDIAddrComplete_t vaddr), (vaddr))                      \
    X(eslapi::QEDIAddrComplete_t, PhysicalToVirtual, (eslapi::QEDIAddrComplete_t paddr), (paddr))

namespace eslapi {

class QEDICallbackObj;
class QEDIDisassembler;

class QEDI : public CAInterface
{
public:
    static if_name_t IFNAME() { return "eslapi.QEDI2"; }
    static if_rev_t IFREVISION() { return 0; }

    ESLAPI_QEDI_OPERATIONS(ESLAPI_QEDI_PURE)
};

// Implemented by a debugger and registered with QEDI::QEDIXfaceAddCallback; the
// component calls it.
#define ESLAPI_QEDI_CALLBACKS(X)                                                                                       \
    /* Returns the stream id. */                                                                                       \
    X(uint32_t, appliOpen, (const char* sFileName, const char* mode), (sFileName, mode))                               \
    X(void, appliInput,                                                                                                \
      (uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer),                                        \
      (streamId, count, actualCount, buffer))                                                                          \
    X(uint32_t, appliOutput,                                                                                           \
      (uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer),                                  \
      (streamId, count, actualCount, buffer))                                                                          \
    X(uint32_t, appliClose, (uint32_t streamID), (streamID))                                                           \
    X(void, doString, (const char* stringArg), (stringArg))                                                            \
    /* bptNumber is the breakpoint id when newMode is QEDI_EXECMODE_Bpt, else 0. */                                    \
    X(void, modeChange, (uint32_t newMode, uint32_t bptNumber), (newMode, bptNumber))                                  \
    X(void, reset, (uint32_t resetLevel), (resetLevel))                                                                \
    X(void, cycleTick, (), ())                                                                                         \
    X(void, killInterface, (), ())                                                                                     \
    X(uint32_t, bypass,                                                                                                \
      (uint32_t commandLength, const char* command, uint32_t maxResponseLength, char* response),                       \
      (commandLength, command, maxResponseLength, response))                                                           \
    X(uint32_t, lookupSymbol,                                                                                          \
      (uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength, char* response),                         \
      (symbolLength, symbol, maxResponseLength, response))                                                             \
    X(void, refresh, (uint32_t refreshReason), (refreshReason))

class QEDICallbackObj : public CAInterface
{
public:
    static if_name_t IFNAME() { return "eslapi.QEDICallbackObj2"; }
    static if_rev_t IFREVISION() { return 0; }

    ESLAPI_QEDI_CALLBACKS(ESLAPI_QEDI_PURE)
};

enum QEDIDisassemblerType_t : uint32_t
{
    QEDI_DISASSEMBLER_TYPE_STANDARD = 1,
    QEDI_DISASSEMBLER_TYPE_SOURCELEVEL = 2,
    QEDI_DISASSEMBLER_TYPE_INTERPRETER = 3
};

enum QEDIDisassemblerStatus_t : uint32_t
{
    QEDI_DISASSEMBLER_STATUS_OK = 0,
    QEDI_DISASSEMBLER_STATUS_NO_INSTRUCTION = 1,
    QEDI_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS = 2,
    QEDI_DISASSEMBLER_STATUS_ERROR = 3
};

enum QEDIInstructionType_t : uint32_t
{
    QEDI_DISASSEMBLER_INSN_NOCALL = 0,
    QEDI_DISASSEMBLER_INSN_CALL = 1
};

// Receives what a disassembler reports during one of its queries.
#define ESLAPI_QEDI_DISASSEMBLY_CALLBACKS(X)                                                                           \
    X(void, ReceiveModeName, (uint32_t mode, const char* modename), (mode, modename))                                  \
    X(void, ReceiveSourceReference,                                                                                    \
      (const eslapi::QEDIAddr_t& addr, const char* sourceFile, uint32_t sourceLine),                                   \
      (addr, sourceFile, sourceLine))                                                                                  \
    X(void, ReceiveDisassembly,                                                                                        \
      (const eslapi::QEDIAddr_t& addr, const char* opcodes, const char* disassembly),                                  \
      (addr, opcodes, disassembly))

class QEDIDisassemblerCB : public CAInterface
{
public:
    ESLAPI_QEDI_DISASSEMBLY_CALLBACKS(ESLAPI_QEDI_PURE)
};

// Offered by a component through QEDI::QEDIGetDisassembler; the system only
// passes it on.
#define ESLAPI_QEDI_DISASSEMBLER_OPERATIONS(X)                                                                         \
    X(eslapi::QEDIDisassemblerType_t, GetType, () const, ())                                                           \
    X(uint32_t, GetModeCount, () const, ())                                                                            \
    X(void, GetModeNames, (eslapi::QEDIDisassemblerCB* callback), (callback))                                          \
    X(uint32_t, GetCurrentMode, (), ())                                                                                \
    X(eslapi::QEDIDisassemblerStatus_t, GetSourceReferenceForAddress,                                                  \
      (eslapi::QEDIDisassemblerCB* callback, const eslapi::QEDIAddr_t& address),                                       \
      (callback, address))                                                                                             \
    X(eslapi::QEDIDisassemblerStatus_t, GetAddressForSourceReference,                                                  \
      (const char* sourceFile, uint32_t sourceLine, eslapi::QEDIAddr_t& address),                                      \
      (sourceFile, sourceLine, address))                                                                               \
    X(eslapi::QEDIDisassemblerStatus_t, GetDisassembly,                                                                \
      (eslapi::QEDIDisassemblerCB* callback, const eslapi::QEDIAddr_t& address, eslapi::QEDIAddr_t& nextAddr,          \
       uint32_t mode, uint32_t desiredCount),                                                                          \
      (callback, address, nextAddr, mode, desiredCount))                                                               \
    X(eslapi::QEDIDisassemblerStatus_t, GetInstructionType,                                                            \
      (const eslapi::QEDIAddr_t& address, eslapi::QEDIInstructionType_t& insn_type),                                   \
      (address, insn_type))

class QEDIDisassembler : public CAInterface
{
public:
    static if_name_t IFNAME() { return "eslapi.QEDIDisassembler2"; }
    static if_rev_t IFREVISION() { return 0; }

    ESLAPI_QEDI_DISASSEMBLER_OPERATIONS(ESLAPI_QEDI_PURE)
};

} // namespace eslapi

// The component debug interface: what a debugger, the debug servers, the call
// logger and the simulation engine use to reach a component's registers,
// memory, breakpoints, parameters and execution control. The order of the
// virtual operations is part of the interface: separately built modules call
// them through the table.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"
#include "Framework/Core/eslapi/QEDITypes.h"

namespace eslapi {

class QEDICallbackObj;
class QEDIDisassembler;

class QEDI : public CAInterface
{
public:
    static if_name_t IFNAME() { return "eslapi.QEDI2"; }
    static if_rev_t IFREVISION() { return 0; }

    virtual QEDIReturn_t QEDIXfaceGetFeatures(QEDITargetFeatures_t* features) = 0;
    virtual QEDIReturn_t QEDIXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                           char* errorMessage) = 0;
    // enable holds QEDI_CB_Count flags indexed by QEDICallbackKind_t.
    virtual QEDIReturn_t QEDIXfaceAddCallback(QEDICallbackObj* callback, const char* enable) = 0;
    virtual QEDIReturn_t QEDIXfaceRemoveCallback(QEDICallbackObj* callback) = 0;
    virtual QEDIReturn_t QEDIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response) = 0;

    virtual QEDIReturn_t QEDIGetTargetInfo(QEDITargetInfo_t* targetInfo) = 0;
    virtual QEDIReturn_t QEDIGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams, QEDIParameterInfo_t* params) = 0;
    virtual QEDIReturn_t QEDIGetParameterInfo(const char* parameterName, QEDIParameterInfo_t* param) = 0;
    // The caller sets parameterID and dataType of each entry; the callee fills the value.
    virtual QEDIReturn_t QEDIGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                                QEDIParameterValue_t* paramValuesOut) = 0;
    virtual QEDIReturn_t QEDISetParameters(uint32_t parameterCount, QEDIParameterValue_t* parameters,
                                           QEDIFactoryErrorMessage_t* error) = 0;

    virtual QEDIReturn_t QEDIExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes,
                                          uint32_t* actualNumOfModes, QEDIExecMode_t* execModes) = 0;
    virtual QEDIReturn_t QEDIExecGetResetLevels(uint32_t startResetLevelIndex, uint32_t desiredNumOfResetLevels,
                                                uint32_t* actualNumOfResetLevels, QEDIResetLevel_t* resetLevels) = 0;
    virtual QEDIReturn_t QEDIExecSetMode(uint32_t execMode) = 0;
    virtual QEDIReturn_t QEDIExecGetMode(uint32_t* execMode) = 0;
    virtual QEDIReturn_t QEDIExecSingleStep(uint32_t instructionCount, int8_t stepCycle, int8_t stepOver) = 0;
    virtual QEDIReturn_t QEDIExecReset(uint32_t resetLevel) = 0;
    virtual QEDIReturn_t QEDIExecContinue() = 0;
    virtual QEDIReturn_t QEDIExecStop() = 0;
    virtual QEDIReturn_t QEDIExecGetExceptions(uint32_t startExceptionIndex, uint32_t desiredNumOfExceptions,
                                               uint32_t* actualNumOfExceptions, QEDIException_t* exceptions) = 0;
    virtual QEDIReturn_t QEDIExecAssertException(uint32_t exception, uint32_t action) = 0;
    virtual QEDIReturn_t QEDIExecGetPipeStages(uint32_t startPipeStageIndex, uint32_t desiredNumOfPipeStages,
                                               uint32_t* actualNumOfPipeStages, QEDIPipeStage_t* pipeStages) = 0;
    virtual QEDIReturn_t QEDIExecGetPipeStageFields(uint32_t startPipeStageFieldIndex,
                                                    uint32_t desiredNumOfPipeStageFields,
                                                    uint32_t* actualNumOfPipeStageFields,
                                                    QEDIPipeStageField_t* pipeStageFields) = 0;
    virtual QEDIReturn_t QEDIExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                 const char* parameters) = 0;
    virtual QEDIReturn_t QEDIExecUnloadApplication(const char* filename) = 0;
    virtual QEDIReturn_t QEDIExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNumberOfApplications,
                                                       uint32_t* actualNumberOfApplicationsReturned,
                                                       char* filenamesOut, uint32_t filenameLength,
                                                       char* parametersOut, uint32_t parametersLength) = 0;
    virtual QEDIReturn_t QEDIGetInstructionCount(uint64_t* instructionCount) = 0;
    virtual QEDIReturn_t QEDIGetCycleCount(uint64_t* cycleCount, bool systemCycles) = 0;

    virtual QEDIReturn_t QEDIRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                          uint32_t* actualNumOfRegGroups, QEDIRegGroup_t* reg) = 0;
    virtual QEDIReturn_t QEDIRegGetMap(uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters,
                                       uint32_t* actualNumOfRegisters, QEDIRegInfo_t* reg) = 0;
    // components receives the register numbers of the compound's members.
    virtual QEDIReturn_t QEDIRegGetCompound(uint32_t reg, uint32_t componentIndex, uint32_t desiredNumOfComponents,
                                            uint32_t* actualNumOfcomponents, uint32_t* components) = 0;
    virtual QEDIReturn_t QEDIRegWrite(uint32_t regCount, QEDIReg_t* reg, uint32_t* numOfRegsWritten,
                                      int8_t doSideEffects) = 0;
    virtual QEDIReturn_t QEDIRegRead(uint32_t regCount, QEDIReg_t* reg, uint32_t* numRegsRead,
                                     int8_t doSideEffects) = 0;
    virtual uint64_t QEDIGetPC(bool* is_virtual) = 0;
    virtual uint64_t QEDIGetPC() = 0;
    virtual QEDIReturn_t QEDICommitedPCs(uint32_t startIndex, uint32_t desiredCount, uint32_t* actualCount,
                                         uint64_t* pcs) = 0;

    virtual QEDIReturn_t QEDIMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                          uint32_t* actualNumOfMemSpaces, QEDIMemSpaceInfo_t* memSpaces) = 0;
    virtual QEDIReturn_t QEDIMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks,
                                          uint32_t* actualNumOfMemBlocks, QEDIMemBlockInfo_t* memBlocks) = 0;
    virtual QEDIReturn_t QEDIMemWrite(QEDIAddrComplete_t startAddress, uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                                      const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                                      int8_t doSideEffects) = 0;
    virtual QEDIReturn_t QEDIMemRead(QEDIAddrComplete_t startAddress, uint32_t unitsToRead, uint32_t unitSizeInBytes,
                                     uint8_t* data, uint32_t* actualNumOfUnitsRead, int8_t doSideEffects) = 0;
    virtual QEDIReturn_t QEDIGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNumOfActiveOverlays,
                                         uint32_t* actualNumOfActiveOverlays, uint32_t* overlays) = 0;

    virtual QEDIReturn_t QEDIBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                        QEDIBptDescription_t* breakpoints) = 0;
    virtual QEDIReturn_t QEDIBptRead(uint32_t breakpointId, QEDIBptRequest_t* requestOut) = 0;
    virtual QEDIReturn_t QEDIBptSet(QEDIBptRequest_t* request, uint32_t* breakpoint) = 0;
    virtual QEDIReturn_t QEDIBptClear(uint32_t breakpointId) = 0;
    virtual QEDIReturn_t QEDIBptConfigure(uint32_t breakpointId, QEDIBptConfigure_t configuration) = 0;

    virtual QEDIReturn_t QEDIGetCacheInfo(uint32_t memSpaceID, QEDICacheInfo_t* cacheInfo) = 0;
    virtual QEDIReturn_t QEDICacheRead(QEDIAddr_t addr, uint32_t linesToRead, uint8_t* data, uint8_t* tags,
                                       bool* is_dirty, bool* is_valid, uint32_t* numLinesRead,
                                       int8_t doSideEffects) = 0;
    virtual QEDIReturn_t QEDICacheWrite(QEDIAddr_t addr, uint32_t linesToWrite, const uint8_t* data,
                                        const uint8_t* tags, const bool* is_dirty, const bool* is_valid,
                                        uint32_t* numLinesWritten, int8_t doSideEffects) = 0;

    // Null when the component has no disassembler.
    virtual QEDIDisassembler* QEDIGetDisassembler() = 0;
    virtual QEDIAddrComplete_t VirtualToPhysical(QEDIAddrComplete_t vaddr) = 0;
    virtual QEDIAddrComplete_t PhysicalToVirtual(QEDIAddrComplete_t paddr) = 0;
};

// Implemented by a debugger and registered with QEDI::QEDIXfaceAddCallback; the
// component calls it.
class QEDICallbackObj : public CAInterface
{
public:
    static if_name_t IFNAME() { return "eslapi.QEDICallbackObj2"; }
    static if_rev_t IFREVISION() { return 0; }

    // Returns the stream id.
    virtual uint32_t appliOpen(const char* sFileName, const char* mode) = 0;
    virtual void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer) = 0;
    virtual uint32_t appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer) = 0;
    virtual uint32_t appliClose(uint32_t streamID) = 0;
    virtual void doString(const char* stringArg) = 0;
    // bptNumber is the breakpoint id when newMode is QEDI_EXECMODE_Bpt, else 0.
    virtual void modeChange(uint32_t newMode, uint32_t bptNumber) = 0;
    virtual void reset(uint32_t resetLevel) = 0;
    virtual void cycleTick() = 0;
    virtual void killInterface() = 0;
    virtual uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                            char* response) = 0;
    virtual uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                  char* response) = 0;
    virtual void refresh(uint32_t refreshReason) = 0;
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
class QEDIDisassemblerCB : public CAInterface
{
public:
    virtual void ReceiveModeName(uint32_t mode, const char* modename) = 0;
    virtual void ReceiveSourceReference(const QEDIAddr_t& addr, const char* sourceFile, uint32_t sourceLine) = 0;
    virtual void ReceiveDisassembly(const QEDIAddr_t& addr, const char* opcodes, const char* disassembly) = 0;
};

// Offered by a component through QEDI::QEDIGetDisassembler; the system only
// passes it on.
class QEDIDisassembler : public CAInterface
{
public:
    static if_name_t IFNAME() { return "eslapi.QEDIDisassembler2"; }
    static if_rev_t IFREVISION() { return 0; }

    virtual QEDIDisassemblerType_t GetType() const = 0;
    virtual uint32_t GetModeCount() const = 0;
    virtual void GetModeNames(QEDIDisassemblerCB* callback) = 0;
    virtual uint32_t GetCurrentMode() = 0;
    virtual QEDIDisassemblerStatus_t GetSourceReferenceForAddress(QEDIDisassemblerCB* callback,
                                                                  const QEDIAddr_t& address) = 0;
    virtual QEDIDisassemblerStatus_t GetAddressForSourceReference(const char* sourceFile, uint32_t sourceLine,
                                                                  QEDIAddr_t& address) = 0;
    virtual QEDIDisassemblerStatus_t GetDisassembly(QEDIDisassemblerCB* callback, const QEDIAddr_t& address,
                                                    QEDIAddr_t& nextAddr, uint32_t mode,
                                                    uint32_t desiredCount) = 0;
    virtual QEDIDisassemblerStatus_t GetInstructionType(const QEDIAddr_t& address,
                                                        QEDIInstructionType_t& insn_type) = 0;
};

} // namespace eslapi

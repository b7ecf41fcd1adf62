// A QEDI debug interface in front of a component's own: every call is
// forwarded and recorded in an XML file with its number, times, arguments,
// results and return code. Callback objects registered through it and the
// disassembler obtained through it are wrapped the same way, so that the
// whole conversation lands in one file, in the order it happened.
#pragma once

#include "Framework/Core/eslapi/QEDI.h"
#include "debug/qedilog/QEDI2LoggerXmlGenRun.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace QEDI2Logger {

class QEDILogger;

class QEDILoggerException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Stands for one debugger callback object towards the target.
class QEDICallbackLogger : public eslapi::QEDICallbackObj
{
public:
    QEDICallbackLogger(QEDILogger* owner, eslapi::QEDICallbackObj* callbackObj)
        : owner(owner), callbackObj(callbackObj)
    {
    }

    eslapi::QEDICallbackObj* debuggerObject() const { return callbackObj; }

    // The call filter of the callbacks: the owner's, shared by all its
    // callback wrappers.
    void setLogAllCallbacks(bool enable);
    void setLogCallback(unsigned index, bool enable);
    void setLogApplicationIO(bool enable);
    void setLogNotifications(bool enable);
    void setLogDebuggerRequests(bool enable);

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    uint32_t appliOpen(const char* sFileName, const char* mode) override;
    void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer) override;
    uint32_t appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer) override;
    uint32_t appliClose(uint32_t streamID) override;
    void doString(const char* stringArg) override;
    void modeChange(uint32_t newMode, uint32_t bptNumber) override;
    void reset(uint32_t resetLevel) override;
    void cycleTick() override;
    void killInterface() override;
    uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                    char* response) override;
    uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                          char* response) override;
    void refresh(uint32_t refreshReason) override;

private:
    QEDILogger* owner;
    eslapi::QEDICallbackObj* callbackObj;
};

// Stands for one target disassembler towards the debugger, and for the
// debugger's disassembly callback towards the disassembler.
class QEDIDisassemblerLogger : public eslapi::QEDIDisassembler, public eslapi::QEDIDisassemblerCB
{
public:
    QEDIDisassemblerLogger(eslapi::QEDIDisassembler* disassembler, QEDILogger* owner)
        : disassembler(disassembler), owner(owner)
    {
    }

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::QEDIDisassemblerType_t GetType() const override;
    uint32_t GetModeCount() const override;
    void GetModeNames(eslapi::QEDIDisassemblerCB* callback) override;
    uint32_t GetCurrentMode() override;
    eslapi::QEDIDisassemblerStatus_t GetSourceReferenceForAddress(eslapi::QEDIDisassemblerCB* callback,
                                                                  const eslapi::QEDIAddr_t& address) override;
    eslapi::QEDIDisassemblerStatus_t GetAddressForSourceReference(const char* sourceFile, uint32_t sourceLine,
                                                                  eslapi::QEDIAddr_t& address) override;
    eslapi::QEDIDisassemblerStatus_t GetDisassembly(eslapi::QEDIDisassemblerCB* callback,
                                                    const eslapi::QEDIAddr_t& address, eslapi::QEDIAddr_t& nextAddr,
                                                    uint32_t mode, uint32_t desiredCount) override;
    eslapi::QEDIDisassemblerStatus_t GetInstructionType(const eslapi::QEDIAddr_t& address,
                                                        eslapi::QEDIInstructionType_t& insn_type) override;
    void ReceiveModeName(uint32_t mode, const char* modename) override;
    void ReceiveSourceReference(const eslapi::QEDIAddr_t& addr, const char* sourceFile, uint32_t sourceLine) override;
    void ReceiveDisassembly(const eslapi::QEDIAddr_t& addr, const char* opcodes, const char* disassembly) override;

    // The call filter of the disassembler calls: the owner's, shared by all
    // its disassembler wrappers.
    void setLogAllDisassemblerCalls(bool enable);
    void setLogDisassemblerCall(unsigned index, bool enable);

    void writeInstructionType(const std::string& label, uint32_t value);
    void writeDisassemblerStatus(const std::string& label, uint32_t value);
    void writeDisassemblerType(const std::string& label, uint32_t value);

private:
    eslapi::QEDIDisassembler* disassembler;
    QEDILogger* owner;
    eslapi::QEDIDisassemblerCB* debuggerCallback = nullptr;
};

class QEDILogger : public eslapi::QEDI
{
public:
    // Throws QEDILoggerException for a null target. The file is
    // logFilePrefix-<process id>.xml; an empty parameter file name reads none.
    QEDILogger(eslapi::QEDI* target, const std::string& logFilePrefix, const std::string& parameterFileName);
    ~QEDILogger() override;

    void setOwnsTarget(bool owns) { ownsTarget = owns; }
    QEDI2LoggerXmlGenRun& getWriter() { return writer; }
    eslapi::QEDI* getTarget() const { return target; }

    // ---- Call filter ------------------------------------------------------------
    // A call that is not selected is written without its entries. The
    // settings may change while calls are logged.
    static constexpr unsigned methodCount = 52;
    static constexpr unsigned callbackCount = 13;
    static constexpr unsigned disassemblerCount = 12;
    void setLogAll(bool enable);
    void setLogMethod(unsigned index, bool enable);
    void setLogParameterCalls(bool enable);
    void setLogInterfaceCalls(bool enable);
    void setLogBreakpointCalls(bool enable);
    void setLogExecutionCalls(bool enable);
    void setLogRegisterCalls(bool enable);
    void setLogMemoryCalls(bool enable);
    void setLogCacheCalls(bool enable);
    void setLogAddressTranslationCalls(bool enable);
    // Also every disassembler call.
    void setLogDisassemblerCalls(bool enable);
    void setLogObtainInterface(bool enable);
    void setLogInParams(bool enable) { logInParams = enable; }
    bool isInCallRange(uint32_t callNumber) const;

    // ---- The debug interface --------------------------------------------------------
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
    eslapi::QEDIReturn_t QEDIMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks,
                                          uint32_t* actualNumOfMemBlocks,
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

    // One logged call: its element with the entries before and after the
    // target's work; the lock is released while the work runs. The element
    // is written only when selected if alwaysWritten is false.
    template <class Work, class Before, class After>
    auto logCall(const std::string& element, bool flag, bool alwaysWritten, uint64_t disassemblerAddress,
                 Before before, Work work, After after) -> decltype(work());

private:
    friend class QEDICallbackLogger;
    friend class QEDIDisassemblerLogger;

    bool selected(bool flag, uint32_t callNumber) const { return flag && isInCallRange(callNumber); }
    void readParameterFile(const std::string& fileName);
    // The number of entries of an array the target filled, and its label.
    uint32_t filledCount(const uint32_t* actual, uint32_t requested) const;
    std::string filledLabel(const std::string& label, const uint32_t* actual, uint32_t requested) const;

    eslapi::QEDI* target;
    bool ownsTarget = false;
    std::recursive_mutex lock;
    std::atomic<bool> logInParams{false};
    std::atomic<bool> methodFlags[methodCount];
    std::atomic<bool> callbackFlags[callbackCount];
    std::atomic<bool> disassemblerFlags[disassemblerCount];
    uint32_t fromCallNo = 0;
    uint32_t toCallNo = 0;
    std::map<std::string, unsigned> methodIndexes;
    std::map<std::string, unsigned> disassemblerMethodIndexes;
    std::map<std::string, unsigned> callbackMethodIndexes;
    std::list<std::unique_ptr<QEDICallbackLogger>> callbackLoggers;
    std::map<eslapi::QEDIDisassembler*, std::unique_ptr<QEDIDisassemblerLogger>> disassemblerLoggers;
    std::map<uint32_t, eslapi::QEDICacheInfo_t> cacheInfos;
    std::map<uint32_t, std::string> regNames;
    std::map<uint32_t, std::string> memSpaceNames;
    QEDI2LoggerXmlGenRun writer;
};

// One logger per target in the process: the engine and the debug server that
// both log a target's calls share its logger and its file. Each acquire is
// matched by a release; the last release destroys the logger. A new logger
// reads the parameter file that KQ_QEDI_LOG_PARAMETER_FILE names, if any.
eslapi::QEDI* acquireLogger(eslapi::QEDI* target, const std::string& logFilePrefix);
void releaseLogger(eslapi::QEDI* logger);

} // namespace QEDI2Logger

// The same, exported by the program for the engine.
extern "C" eslapi::QEDI* QEDI2LoggerAcquire(eslapi::QEDI* target, const char* logFilePrefix);
extern "C" void QEDI2LoggerRelease(eslapi::QEDI* logger);

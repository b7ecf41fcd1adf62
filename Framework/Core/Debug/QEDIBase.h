// The debug view of a component: the one object through which debuggers, the
// debug servers and the simulation engine reach the component's registers,
// memory spaces, breakpoints, parameters and execution control. It talks to
// its component and to the engine only through its four ports. What it does
// not support answers as QEDIAllUnsupported does.
#pragma once

#include "Framework/Core/Components/ParameterDescription.h"
#include "Framework/Core/Components/QEDIProtocol.h"
#include "Framework/Core/Debug/QEDIExecutionControlProtocolNimbrel.h"
#include "Framework/Core/Debug/SimExecutionControlProtocolNimbrel.h"
#include "Framework/Core/Debug/TargetFeatures.h"
#include "Framework/Core/Debug/UserQEDIImplementationProtocol.h"
#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/Support/CriticalSection.h"
#include "Framework/Core/eslapi/CAInterfaceRegistry.h"
#include "Framework/Core/eslapi/QEDIAllUnsupported.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kq {

class ComponentBase;
class Params;
class SQEDI;

class QEDIBase : public QEDIAllUnsupported
{
public:
    // Result of every register, memory-block and parameter access function a
    // component gives its view; 0 to 11 mean the QEDIReturn_t of that number.
    typedef uint32_t AccessFuncResult;

    template <class Function>
    struct AccessFunction
    {
        void* user = nullptr;
        Function function = nullptr;

        bool empty() const { return !user && !function; }
    };

    // Register access: through the register's variable (bytes, little-endian)
    // or by the component's register id (64-bit words, least significant first).
    typedef AccessFuncResult (*ReadFunc)(void* user, void* variable, uint8_t* buffer, int8_t doSideEffects);
    typedef AccessFuncResult (*WriteFunc)(void* user, void* variable, uint8_t* buffer, int8_t doSideEffects);
    typedef AccessFuncResult (*RegisterReadFunc)(void* user, uint32_t id, uint64_t* words, int8_t doSideEffects);
    typedef AccessFuncResult (*RegisterReadStringFunc)(void* user, uint32_t id, std::string& text,
                                                       int8_t doSideEffects);
    typedef AccessFuncResult (*RegisterWriteFunc)(void* user, uint32_t id, uint64_t* words, int8_t doSideEffects);
    typedef AccessFuncResult (*RegisterWriteStringFunc)(void* user, uint32_t id, const std::string& text,
                                                        int8_t doSideEffects);

    struct RegisterAccessFunctions
    {
        void* variable = nullptr;
        AccessFunction<ReadFunc> readFunc;
        AccessFunction<WriteFunc> writeFunc;
        AccessFunction<RegisterReadFunc> registerRead;
        AccessFunction<RegisterReadStringFunc> registerReadString;
        AccessFunction<RegisterWriteFunc> registerWrite;
        AccessFunction<RegisterWriteStringFunc> registerWriteString;
    };

    struct RegisterEntry
    {
        const char* name = nullptr;
        // Comma-separated group names; blanks around names are ignored.
        const char* groups = nullptr;
        uint32_t id = 0;
        uint32_t bitsWide = 0;
        uint32_t display = eslapi::QEDI_REGTYPE_HEX;
        const char* description = nullptr;
        uint32_t attribute = eslapi::QEDI_REG_READ_WRITE;
        AccessFunction<ReadFunc> readFunc;
        AccessFunction<WriteFunc> writeFunc;
        // For a string register: a std::string.
        void* variable = nullptr;
        uint8_t hasSideEffects = 0;
        uint32_t lsbOffset = 0;
        uint8_t isPipeStageField = 0;
        const char* fpFormat = nullptr;
        uint32_t numSymbols = 0;
        const char** symbols = nullptr;
        uint8_t groupFlag = 0;
        // In a component's table: the next RegisterAccessFunctions record belongs to this entry.
        uint8_t hasAccessFunctions = 0;
        // Id of the compound register this one is a member of; -1 for none.
        int32_t compoundId = -1;
        AccessFunction<RegisterReadFunc> registerRead;
        AccessFunction<RegisterReadStringFunc> registerReadString;
        AccessFunction<RegisterWriteFunc> registerWrite;
        AccessFunction<RegisterWriteStringFunc> registerWriteString;
        int32_t dwarfIndex = -1;
        // Kept for the component; the view never reads them.
        uint32_t userValue1 = 0;
        uint32_t userValue2 = 0;
        uint8_t userFlag = 0;
        uint8_t bptRead = 0;
        uint8_t bptWrite = 0;
    };

    // Passed to the MAU access functions of a memory block.
    struct MemAccessInfo
    {
        uint32_t mausPerUnit;
        uint32_t mauBytes;
        void* context;
    };

    struct TranslateInfo
    {
        uint32_t reserved;
        void* context;
    };

    typedef AccessFuncResult (*MAUReadFunc)(void* user, uint32_t spaceId, uint32_t blockIndex, uint64_t offset,
                                            uint32_t mausPerUnit, uint64_t* values, int8_t doSideEffects,
                                            MemAccessInfo* info);
    typedef AccessFuncResult (*MAUWriteFunc)(void* user, uint32_t spaceId, uint32_t blockIndex, uint64_t offset,
                                             uint32_t mausPerUnit, uint64_t* values, int8_t doSideEffects,
                                             MemAccessInfo* info);
    typedef eslapi::QEDIReturn_t (*BytesReadFunc)(void* user, void* context, uint32_t offset, uint64_t startAddr,
                                                  uint8_t* data, uint32_t unitSizeInBytes, int8_t doSideEffects);
    typedef eslapi::QEDIReturn_t (*BytesWriteFunc)(void* user, void* context, uint32_t offset, uint64_t startAddr,
                                                   const uint8_t* data, uint32_t unitSizeInBytes,
                                                   int8_t doSideEffects);
    // 0 on success.
    typedef uint32_t (*TranslateFunc)(void* user, uint64_t virtualAddress, uint32_t spaceIndex,
                                      uint64_t* physicalAddress, bool flag, TranslateInfo* info);

    struct MemoryBlock
    {
        std::string name;
        std::string description;
        uint16_t parentID = 0xFFFF;
        // In MAUs; the block covers startAddr .. startAddr + size - 1.
        uint64_t startAddr = 0;
        uint64_t size = 0;
        uint32_t cyclesToAccess = 0;
        uint32_t readWrite = eslapi::QEDI_MEM_ReadOnly;
        void* context = nullptr;
        AccessFunction<MAUWriteFunc> writeMAUs;
        AccessFunction<BytesWriteFunc> writeBytes;
        AccessFunction<MAUReadFunc> readMAUs;
        AccessFunction<BytesReadFunc> readBytes;
        AccessFunction<TranslateFunc> translateAddress;
        uint32_t supportedMultiplesOfMAU[32] = {};
        uint8_t endianness = 0;
        uint8_t invariance = 0;
    };

    struct MemorySpace
    {
        std::string name;
        std::string description;
        uint32_t id = 0;
        uint32_t bitsPerMau = 8;
        uint64_t maxAddress = 0;
        bool isProgramMemory = false;
        // Stable addresses: AddMemoryBlock hands out pointers.
        std::deque<MemoryBlock> blocks;
        // Whether memory breakpoints triggered on read / on write may be set;
        // off until the component turns them on.
        bool bptRead = false;
        bool bptWrite = false;
        uint8_t endianness = 0;
        uint8_t invariance = 0;
        uint32_t isVirtualMemory = 0;
        uint32_t isCache = 0;
    };

    typedef AccessFuncResult (*ParameterGetIntFunc)(void* user, uint32_t id, int64_t* value);
    typedef AccessFuncResult (*ParameterGetStringFunc)(void* user, uint32_t id, std::string& value);
    typedef AccessFuncResult (*ParameterSetIntFunc)(void* user, uint32_t id, const int64_t* value);
    typedef AccessFuncResult (*ParameterSetStringFunc)(void* user, uint32_t id, const std::string& value);

    struct ParameterAccess
    {
        uint32_t id = 0;
        AccessFunction<ParameterGetIntFunc> getInt;
        AccessFunction<ParameterGetStringFunc> getString;
        AccessFunction<ParameterSetIntFunc> setInt;
        AccessFunction<ParameterSetStringFunc> setString;
    };

    // Values of parameters described by a static table (initParameterValues).
    struct ParameterValueStore
    {
        std::map<uint32_t, uint64_t> intValues;
        std::map<uint32_t, std::string> stringValues;
    };

    struct Breakpoint
    {
        uint32_t id = 0;
        eslapi::QEDIBptRequest_t request;
        // Memory breakpoints: bytes of the watched value.
        uint32_t valueSize = 0;
        uint32_t valueBits = 0;
        // Register and memory breakpoints: the watched value as last read.
        uint64_t currentValue = 0;

        uint64_t GetCurrentValue(QEDIBase& view) const;
    };

    // Keeps the debuggers' callbacks with their enable flags and fans every
    // callback out to them under one re-entrant lock.
    class CallbackObj : public eslapi::QEDICallbackObj
    {
    public:
        CallbackObj();
        ~CallbackObj() override;
        CallbackObj(const CallbackObj&) = delete;
        CallbackObj& operator=(const CallbackObj&) = delete;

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

        eslapi::QEDIReturn_t add(eslapi::QEDICallbackObj* callback, const char* enable);
        eslapi::QEDIReturn_t remove(eslapi::QEDICallbackObj* callback);
        bool anyEnabled(uint32_t kind);
        void setOwner(QEDIBase* view) { owner = view; }

    private:
        struct Registration
        {
            eslapi::QEDICallbackObj* callback;
            char enable[eslapi::QEDI_CB_Count];
        };

        class Walk;

        CriticalSection lock;
        std::vector<Registration> registrations;
        // The registrations that take mode changes, read without the lock.
        std::atomic<int32_t> modeChangeListeners{0};
        // Removals during a fan-out only clear the entry; the outermost walk compacts.
        uint32_t walkDepth = 0;
        bool removedDuringWalk = false;
        QEDIBase* owner = nullptr;
        eslapi::CAInterfaceRegistry registry;
    };

    QEDIBase(const char* name, ComponentBase* engine);
    ~QEDIBase() override;
    QEDIBase(const QEDIBase&) = delete;
    QEDIBase& operator=(const QEDIBase&) = delete;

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
    eslapi::QEDIReturn_t QEDIExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                 const char* parameters) override;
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
    eslapi::QEDIReturn_t QEDIBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                        eslapi::QEDIBptDescription_t* breakpoints) override;
    eslapi::QEDIReturn_t QEDIBptRead(uint32_t breakpointId, eslapi::QEDIBptRequest_t* requestOut) override;
    eslapi::QEDIReturn_t QEDIBptSet(eslapi::QEDIBptRequest_t* request, uint32_t* breakpoint) override;
    eslapi::QEDIReturn_t QEDIBptClear(uint32_t breakpointId) override;
    eslapi::QEDIReturn_t QEDIBptConfigure(uint32_t breakpointId, eslapi::QEDIBptConfigure_t configuration) override;
    eslapi::QEDIDisassembler* QEDIGetDisassembler() override;
    eslapi::QEDIAddrComplete_t VirtualToPhysical(eslapi::QEDIAddrComplete_t vaddr) override;
    // No translation: an address whose space id is 0xFFFFFFFF.
    eslapi::QEDIAddrComplete_t PhysicalToVirtual(eslapi::QEDIAddrComplete_t paddr) override;

    // Handlers of the engine's and the component's calls into the view.
    virtual void callbackModeChangeRun();
    virtual void callbackModeChangeStop();
    virtual void callbackKillInterface();
    virtual void callbackMessage(const std::string& message);
    virtual void callbackReset(uint32_t resetLevel);
    virtual void callbackModeChange(uint32_t newMode, uint32_t bptNumber);
    virtual void simShutdown();
    virtual void qediRefresh(uint32_t refreshReason);
    virtual void callbackBreakpointHit(uint32_t bptNumber);
    virtual void stopSimulation();

    // The direct forms, run on the calling thread or inside a runnable.
    virtual eslapi::QEDIReturn_t QEDIXfaceBypassImpl(uint32_t commandLength, const char* command,
                                                     uint32_t maxResponseLength, char* response);
    virtual eslapi::QEDIReturn_t QEDIMemWriteImpl(eslapi::QEDIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                                  uint32_t unitSizeInBytes, const uint8_t* data,
                                                  uint32_t* actualNumOfUnitsWritten, int8_t doSideEffects);
    virtual eslapi::QEDIReturn_t QEDIMemReadImpl(eslapi::QEDIAddrComplete_t startAddress, uint32_t unitsToRead,
                                                 uint32_t unitSizeInBytes, uint8_t* data,
                                                 uint32_t* actualNumOfUnitsRead, int8_t doSideEffects);
    virtual eslapi::QEDIReturn_t QEDIExecLoadApplicationImpl(const char* filename, bool loadData, bool verbose,
                                                             const char* parameters);
    virtual eslapi::QEDIReturn_t QEDISetParametersImpl(uint32_t parameterCount,
                                                       eslapi::QEDIParameterValue_t* parameters,
                                                       eslapi::QEDIFactoryErrorMessage_t* error);

    // Default by-id register access for registers without access functions of
    // their own; the base versions print that the component lacks them.
    virtual AccessFuncResult RegisterRead(uint32_t id, uint64_t* words, int8_t doSideEffects);
    virtual AccessFuncResult RegisterReadString(uint32_t id, std::string& text, int8_t doSideEffects);
    virtual AccessFuncResult RegisterWrite(uint32_t id, uint64_t* words, int8_t doSideEffects);
    virtual AccessFuncResult RegisterWriteString(uint32_t id, const std::string& text, int8_t doSideEffects);

    // Registers. The variable and access functions come from access when it is
    // given, else from the entry. False (register not added) only for a
    // compound member whose compound register does not exist.
    bool AddRegister(const RegisterEntry& entry, const RegisterAccessFunctions* access);
    bool AddRegister(const char* name, const char* groups, uint32_t id, uint32_t bitsWide, uint32_t display,
                     const char* description, uint32_t attribute, AccessFunction<ReadFunc> readFunc,
                     AccessFunction<WriteFunc> writeFunc, void* variable, uint8_t hasSideEffects,
                     uint8_t isPipeStageField, const char* fpFormat, uint32_t numSymbols, const char** symbols,
                     uint8_t groupFlag, uint8_t hasAccessFunctions, AccessFunction<RegisterReadFunc> registerRead,
                     AccessFunction<RegisterReadStringFunc> registerReadString,
                     AccessFunction<RegisterWriteFunc> registerWrite,
                     AccessFunction<RegisterWriteStringFunc> registerWriteString, int32_t dwarfIndex,
                     uint32_t userValue1, uint32_t userValue2, uint8_t userFlag, uint8_t bptRead, uint8_t bptWrite);
    // A member of the compound register with id compoundId, read and written by id.
    bool AddRegister(const char* name, int32_t compoundId, uint32_t bitsWide, uint32_t display,
                     const char* description, uint32_t lsbOffset, uint8_t hasSideEffects, const char* fpFormat,
                     uint32_t numSymbols, const char** symbols);
    void initFromTables(const RegisterEntry* entries, uint32_t entryCount, const RegisterAccessFunctions* access,
                        const ParameterAccess* parameterAccess, uint32_t parameterAccessCount,
                        const eslapi::QEDIParameterInfo_t* parameterInfos, uint32_t parameterInfoCount);
    // The generated components' description step: initFromTables with the
    // count of access records, which the records' flags make redundant.
    void describeTarget(const RegisterEntry* entries, uint32_t entryCount, const RegisterAccessFunctions* access,
                        uint32_t accessCount, const ParameterAccess* parameterAccess, uint32_t parameterAccessCount,
                        const eslapi::QEDIParameterInfo_t* parameterInfos, uint32_t parameterInfoCount)
    {
        initFromTables(entries, entryCount, access, parameterAccess, parameterAccessCount, parameterInfos,
                       parameterInfoCount);
    }
    void setRegistersComplete() { registersComplete = true; }
    // The 128-bit chunk of the register being accessed, for access functions.
    uint16_t getCurrentChunkIndex() const { return currentChunkIndex; }
    static eslapi::QEDIReturn_t AccessFuncResultToQediStatus(AccessFuncResult result);

    // Memory spaces; a component gives each space the id equal to its index.
    void AddMemorySpace(const char* name, const char* description, uint32_t id, uint32_t bitsPerMau,
                        uint64_t maxAddress, bool isProgramMemory, uint8_t endianness, uint8_t invariance,
                        uint32_t isVirtualMemory, uint32_t isCache);
    // The new block, whose access functions the component then sets; null for
    // an unknown space id.
    MemoryBlock* AddMemoryBlock(uint32_t spaceId, const char* name, const char* description, uint16_t parentID,
                                uint64_t startAddr, uint64_t size, uint32_t cyclesToAccess, uint32_t readWrite,
                                const uint32_t* supportedMultiplesOfMAU, void* context, uint8_t endianness,
                                uint8_t invariance);
    MemorySpace* findMemorySpace(uint32_t id);
    // Index of the first block holding the address; -1 when none does.
    int32_t findMemoryBlock(const eslapi::QEDIAddr_t& address) const;

    // Parameters: the records and descriptions go into the view's tables.
    void addParameters(const ParameterAccess* access, uint32_t accessCount,
                       const eslapi::QEDIParameterInfo_t* infos, uint32_t infoCount);
    // Serves the described parameters read-only from the instance's values.
    void initParameterValues(const eslapi::QEDIParameterInfo_t* table, uint32_t count, const Params& params);

    void setLastError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void resyncBreakpoints();
    void connectToSimulation(ComponentBase* engine);

    const std::string& getInstanceName() const { return instanceName; }
    TargetFeatures& getTargetFeatures() { return targetFeatures; }
    QEDIExecutionControlProtocolNimbrel& getExecutionControlPort() { return execControlPort; }
    SimExecutionControlProtocolNimbrel& getSimulationControlPort() { return simControlPort; }
    QEDIProtocol& getQEDIProtocolPort() { return qediPort; }
    UserQEDIImplementationProtocol& getUserImplementationPort() { return userPort; }
    CallbackObj& getCallbackObj() { return callbacks; }
    ComponentTrace& getComponentTrace() { return componentTrace; }
    eslapi::CAInterfaceRegistry& getInterfaceRegistry() { return interfaceRegistry; }
    uint32_t getRegisterCount() const { return static_cast<uint32_t>(registers.size()); }
    // A component that looks these up while debuggers may change them holds
    // lockBreakpoints().
    const std::list<Breakpoint>& getProgramBreakpoints() const { return programBreakpoints; }
    const std::list<Breakpoint>& getMemoryBreakpoints() const { return memoryBreakpoints; }
    // -1: no step pending; 0: a counted step; otherwise the step breakpoint's id.
    int32_t getSingleStepId() const { return singleStepId; }

protected:
    std::unique_lock<std::mutex> lockBreakpoints() { return std::unique_lock<std::mutex>(breakpointLock); }

    TargetFeatures targetFeatures;

private:
    void replaceLastError(std::string text);

    // A register group as the view keeps it: its name, which is also its
    // description, kept once for the process.
    struct RegisterGroup
    {
        uint32_t groupID;
        const char* name;
        uint32_t numRegsInGroup;
        uint8_t groupFlag;
    };

    // A checked memory request: the block it starts in and its unit geometry.
    struct MemoryAccess
    {
        MemorySpace* space = nullptr;
        MemoryBlock* block = nullptr;
        uint32_t blockIndex = 0;
        uint32_t mausPerUnit = 0;
        uint32_t mauBytes = 0;
    };

    struct PCWrite
    {
        uint64_t pc;
        int64_t cycles;
    };

    void setupTargetFeatures(ComponentBase* engine);
    void bindHandlers();
    void addRegisterToGroups(uint32_t regNumber, const RegisterEntry& entry);
    eslapi::QEDIRegInfo_t describeRegister(uint32_t regNumber) const;
    // The text kept once for the process (views of one component type share
    // their descriptions); null stays null.
    static const char* keptText(const char* text);
    void runQueryPreamble();
    void finaliseRegisterTables();
    void resetQueryState();
    void readRegisterWords(const RegisterEntry& entry, uint64_t* words, int8_t doSideEffects);
    eslapi::QEDIReturn_t readStringRegister(uint32_t regNumber, eslapi::QEDIReg_t& reg, int8_t doSideEffects);
    eslapi::QEDIReturn_t writeStringRegister(uint32_t regNumber, const eslapi::QEDIReg_t& reg, int8_t doSideEffects);
    void writeRegisterChunk(const RegisterEntry& entry, const eslapi::QEDIReg_t& reg, int8_t doSideEffects);
    const ParameterAccess* findParameterAccess(uint32_t id) const;
    eslapi::QEDIReturn_t prepareMemoryAccess(const eslapi::QEDIAddrComplete_t& startAddress, uint32_t units,
                                             uint32_t unitSizeInBytes, const void* data, uint32_t* actualUnits,
                                             int8_t doSideEffects, MemoryAccess& access);
    // Both with the table's lock held.
    uint32_t newBreakpointId();
    Breakpoint* findBreakpoint(uint32_t id);
    // Reads the values the breakpoints watch and keeps them with those still
    // in the table.
    void readWatchedValues(std::vector<Breakpoint> watched);
    bool proxyingOK();
    bool simulationRunning();

    std::deque<MemorySpace> memorySpaces;
    std::string instanceName;
    std::vector<RegisterEntry> registers;
    std::vector<std::string> stringRegisterCache;
    // Compound or simple: the rest of a register's description is its entry.
    std::vector<eslapi::QEDIRegDetails_t> registerDetails;
    std::vector<RegisterGroup> registerGroups;
    std::map<std::string, uint32_t> groupIdsByName;
    std::vector<std::vector<uint32_t>> groupMembers;
    std::vector<std::string> resetLevelNames;
    std::vector<std::string> execModeNames;
    std::vector<ParameterAccess> parameterAccess;
    std::vector<ParameterDescription> parameterDescriptions;
    uint32_t pcMemSpaceIndex = 0xFFFFFFFF;
    int32_t singleStepId = -1;
    uint64_t stepStartCount = 0;
    PCWrite pcWrite = {~0ull, -2};
    bool tablesInitialised = false;
    uint16_t currentChunkIndex = 0;
    QEDIExecutionControlProtocolNimbrel execControlPort;
    SimExecutionControlProtocolNimbrel simControlPort;
    QEDIProtocol qediPort;
    UserQEDIImplementationProtocol userPort;
    CallbackObj callbacks;
    bool registersComplete = false;
    bool registerTablesFinalised = false;
    std::map<uint32_t, std::vector<uint32_t>> registerIdMap;
    std::map<uint32_t, uint32_t> memorySpaceIdMap;
    std::map<uint32_t, uint32_t> parameterIdMap;
    ParameterValueStore* parameterValues = nullptr;
    std::list<Breakpoint> programBreakpoints;
    std::list<Breakpoint> registerBreakpoints;
    std::list<Breakpoint> memoryBreakpoints;
    uint32_t breakpointIdCounter = 0;
    // Guards the table and its id counter: debuggers change it from their
    // threads, and a running component looks it up on the simulation thread
    // at a hit. Never held across a read of a watched value, which may wait
    // for the simulation thread.
    std::mutex breakpointLock;
    // Failing calls come from several threads: the QEDI server's receiver
    // and the simulation thread.
    std::mutex lastErrorLock;
    std::string lastError;
    int32_t refreshDepth = 0;
    SQEDI* sqedi = nullptr;
    ComponentTrace componentTrace;
    eslapi::CAInterfaceRegistry interfaceRegistry;
};

// Whether a bypass command is the named one: with an argument pointer, the
// command starts with the name and the argument follows it; without, the
// command is the name exactly. The length must exceed the name's.
bool matchBypassCommand(uint32_t commandLength, const char* command, const char* name, const char** argument);

} // namespace kq

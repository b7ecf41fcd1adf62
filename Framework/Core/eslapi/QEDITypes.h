// Status codes, enumerations and records of the component debug interface.
// Separately built modules exchange these records by pointer, so the field
// order and widths are part of the interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace eslapi {

// Size of every text field of the records, terminating NUL included.
constexpr size_t QEDI_TEXT_SIZE = 1024;
// Size of the message of QEDIFactoryErrorMessage_t, terminating NUL included.
constexpr size_t QEDI_FACTORY_MESSAGE_SIZE = 16384;

// Copies text into a fixed text field: at most fieldSize - 1 characters, always
// terminated; a null text leaves the field empty.
inline void copyQEDIText(char* field, size_t fieldSize, const char* text)
{
    if (fieldSize == 0)
        return;
    size_t length = 0;
    if (text)
    {
        length = strnlen(text, fieldSize - 1);
        std::memcpy(field, text, length);
    }
    field[length] = '\0';
}

template <size_t N>
inline void copyQEDIText(char (&field)[N], const char* text)
{
    copyQEDIText(field, N, text);
}

enum QEDIReturn_t : uint32_t
{
    QEDI_STATUS_OK = 0,
    QEDI_STATUS_GeneralError = 1,
    QEDI_STATUS_UnknownCommand = 2,
    QEDI_STATUS_IllegalArgument = 3,
    QEDI_STATUS_CmdNotSupported = 4,
    QEDI_STATUS_ArgNotSupported = 5,
    QEDI_STATUS_InsufficientResources = 6,
    QEDI_STATUS_TargetNotResponding = 7,
    QEDI_STATUS_TargetBusy = 8,
    QEDI_STATUS_BufferSize = 9,
    QEDI_STATUS_SecurityViolation = 10,
    QEDI_STATUS_PermissionDenied = 11
};

enum QEDIExecutionMode_t : uint32_t
{
    QEDI_EXECMODE_Stop = 0,
    QEDI_EXECMODE_Run = 1,
    QEDI_EXECMODE_Bpt = 2,
    QEDI_EXECMODE_Error = 3,
    QEDI_EXECMODE_HighLevelStep = 4,
    QEDI_EXECMODE_ResetDone = 5
};

enum QEDIBptType_t : uint32_t
{
    QEDI_BPT_PROGRAM = 0,
    QEDI_BPT_MEMORY = 1,
    QEDI_BPT_REGISTER = 2,
    QEDI_BPT_INST_STEP = 3,
    QEDI_BPT_PROGRAM_RANGE = 4,
    QEDI_BPT_EXCEPTION = 5,
    QEDI_BPT_USER_DEFINED = 0x8000
};

// Bit set.
enum QEDIBptTriggerType_t : uint32_t
{
    QEDI_BPT_TRIGGER_ON_READ = 1,
    QEDI_BPT_TRIGGER_ON_WRITE = 2,
    QEDI_BPT_TRIGGER_ON_MODIFY = 4
};

enum QEDIBptConditionOperator_t : uint32_t
{
    QEDI_BPT_COND_UNCONDITIONAL = 0,
    QEDI_BPT_COND_EQUALS = 1,
    QEDI_BPT_COND_NOT_EQUALS = 2,
    QEDI_BPT_COND_GREATER_THAN_SIGNED = 3,
    QEDI_BPT_COND_GREATER_THAN_OR_EQUALS_SIGNED = 4,
    QEDI_BPT_COND_LESS_THAN_SIGNED = 5,
    QEDI_BPT_COND_LESS_THAN_OR_EQUALS_SIGNED = 6,
    QEDI_BPT_COND_GREATER_THAN_UNSIGNED = 7,
    QEDI_BPT_COND_GREATER_THAN_OR_EQUALS_UNSIGNED = 8,
    QEDI_BPT_COND_LESS_THAN_UNSIGNED = 9,
    QEDI_BPT_COND_LESS_THAN_OR_EQUALS_UNSIGNED = 10
};

enum QEDIBptConfigure_t : uint32_t
{
    QEDI_BPT_Disable = 0,
    QEDI_BPT_Enable = 1
};

enum QEDIExceptionAction_t : uint32_t
{
    QEDI_EXCEPTION_Raise = 0,
    QEDI_EXCEPTION_Lower = 1,
    QEDI_EXCEPTION_Pulse = 2
};

enum QEDIParameterDataType_t : uint32_t
{
    QEDI_PARAM_INVALID = 0,
    QEDI_PARAM_STRING = 1,
    QEDI_PARAM_BOOL = 2,
    QEDI_PARAM_INT = 3
};

enum QEDIFactoryErrorSeverity_t : uint32_t
{
    QEDIFACT_SEVERITY_OK = 0,
    QEDIFACT_SEVERITY_WARNING = 1,
    QEDIFACT_SEVERITY_ERROR = 2
};

enum QEDIFactoryErrorCode_t : uint32_t
{
    QEDIFACT_ERROR_OK = 0,
    QEDIFACT_ERROR_GENERAL = 1,
    QEDIFACT_ERROR_INSTANTIATION = 2,
    QEDIFACT_ERROR_RESOURCES = 3,
    QEDIFACT_ERROR_CONNECTION = 4,
    QEDIFACT_ERROR_UNSUPPORTED = 5,
    QEDIFACT_ERROR_PARAMETER_MISSING = 6,
    QEDIFACT_ERROR_TYPE_MISMATCH = 7,
    QEDIFACT_ERROR_OUT_OF_RANGE = 8,
    QEDIFACT_ERROR_INVALID_VALUE = 9,
    QEDIFACT_ERROR_UNKNOWN_PARAMETER_ID = 10,
    QEDIFACT_ERROR_ILLEGAL_ARGUMENT = 11,
    QEDIFACT_ERROR_DUPLICATE_PARAMETER = 12,
    QEDIFACT_ERROR_INTERNAL = 13
};

enum QEDIRegType_t : uint32_t
{
    QEDI_REGTYPE_Simple = 0,
    QEDI_REGTYPE_Compound = 1
};

enum QEDIRegDisplay_t : uint32_t
{
    QEDI_REGTYPE_HEX = 0,
    QEDI_REGTYPE_UINT = 1,
    QEDI_REGTYPE_INT = 2,
    QEDI_REGTYPE_BOOL = 3,
    QEDI_REGTYPE_FLOAT = 4,
    QEDI_REGTYPE_SYMBOL = 5,
    QEDI_REGTYPE_STRING = 6,
    QEDI_REGTYPE_PC = 7,
    QEDI_REGTYPE_BIN = 8,
    QEDI_REGTYPE_OCT = 9
};

enum QEDIRegAccessAttribute_t : uint32_t
{
    QEDI_REG_READ_WRITE = 0,
    QEDI_REG_READ_ONLY = 1,
    QEDI_REG_WRITE_ONLY = 2,
    QEDI_REG_READ_WRITE_RESTRICTED = 3,
    QEDI_REG_READ_ONLY_RESTRICTED = 4,
    QEDI_REG_WRITE_ONLY_RESTRICTED = 5
};

enum QEDIMemBlockAccess_t : uint32_t
{
    QEDI_MEM_ReadOnly = 0,
    QEDI_MEM_WriteOnly = 1,
    QEDI_MEM_ReadWrite = 2
};

enum QEDIEndianness_t : uint8_t
{
    QEDI_ENDIAN_MONO = 0,
    QEDI_ENDIAN_LITTLE = 1,
    QEDI_ENDIAN_BIG = 2
};

// Bit n of QEDITargetFeatures_t::handledBreakpoints is set when breakpoint
// type n is handled.
enum QEDITargetFeatureBpt_t : uint16_t
{
    QEDI_TARGET_FEATURE_BPT_PROGRAM = 1u << QEDI_BPT_PROGRAM,
    QEDI_TARGET_FEATURE_BPT_MEMORY = 1u << QEDI_BPT_MEMORY,
    QEDI_TARGET_FEATURE_BPT_REGISTER = 1u << QEDI_BPT_REGISTER,
    QEDI_TARGET_FEATURE_BPT_INST_STEP = 1u << QEDI_BPT_INST_STEP,
    QEDI_TARGET_FEATURE_BPT_PROGRAM_RANGE = 1u << QEDI_BPT_PROGRAM_RANGE,
    QEDI_TARGET_FEATURE_BPT_EXCEPTION = 1u << QEDI_BPT_EXCEPTION
};

// Index into the enable array of QEDI::QEDIXfaceAddCallback.
enum QEDICallbackKind_t : uint32_t
{
    QEDI_CB_AppliOpen = 0,
    QEDI_CB_AppliInput = 1,
    QEDI_CB_AppliOutput = 2,
    QEDI_CB_AppliClose = 3,
    QEDI_CB_String = 4,
    QEDI_CB_ModeChange = 5,
    QEDI_CB_Reset = 6,
    QEDI_CB_CycleTick = 7,
    QEDI_CB_KillInterface = 8,
    QEDI_CB_Bypass = 9,
    QEDI_CB_LookupSymbol = 10,
    QEDI_CB_DisasmNotifyModeChange = 11,
    QEDI_CB_DisasmNotifyFileChange = 12,
    QEDI_CB_Refresh = 13,
    QEDI_CB_ProfileResourceAccess = 14,
    QEDI_CB_ProfileRegisterHazard = 15,
    QEDI_CB_Count = 16
};

// An address in one memory space.
struct QEDIAddr_t
{
    QEDIAddr_t() = default;
    QEDIAddr_t(uint32_t spaceId, uint64_t addr) : spaceId(spaceId), addr(addr) {}

    uint32_t spaceId = 0;
    uint64_t addr = 0;
};

// An address with its overlay.
struct QEDIAddrComplete_t
{
    uint32_t overlay = 0;
    QEDIAddr_t location;
};

struct QEDITargetInfo_t
{
    QEDITargetInfo_t() = default;
    QEDITargetInfo_t(uint32_t id, const char* targetName, const char* instanceName, const char* version,
                     const char* description, const char* componentType, uint32_t numberOfParameters,
                     bool executesSoftware, uint32_t isHardwareModel, const char* systemName, uint32_t systemID,
                     const char* systemDescription, bool canRunInBackground)
        : id(id), numberOfParameters(numberOfParameters), executesSoftware(executesSoftware),
          isHardwareModel(isHardwareModel), systemID(systemID), canRunInBackground(canRunInBackground)
    {
        copyQEDIText(this->targetName, targetName);
        copyQEDIText(this->instanceName, instanceName);
        copyQEDIText(this->version, version);
        copyQEDIText(this->description, description);
        copyQEDIText(this->componentType, componentType);
        copyQEDIText(this->systemName, systemName);
        copyQEDIText(this->systemDescription, systemDescription);
    }

    uint32_t id = 0;
    char targetName[QEDI_TEXT_SIZE] = {};
    char instanceName[QEDI_TEXT_SIZE] = {};
    char version[QEDI_TEXT_SIZE] = {};
    char description[QEDI_TEXT_SIZE] = {};
    char componentType[QEDI_TEXT_SIZE] = {};
    uint32_t numberOfParameters = 0;
    bool executesSoftware = false;
    uint32_t isHardwareModel = 0;
    char systemName[QEDI_TEXT_SIZE] = {};
    uint32_t systemID = 0;
    char systemDescription[QEDI_TEXT_SIZE] = {};
    bool canRunInBackground = false;
};

struct QEDITargetFeatures_t
{
    QEDITargetFeatures_t() = default;
    QEDITargetFeatures_t(const char* targetName, const char* targetVersion, uint32_t nrBreakpointsAvailable,
                         bool fOverlaySupportAvailable, bool fProfilingAvailable, uint32_t nrResetLevels,
                         uint32_t nrExecModes, uint32_t nrExceptions, uint32_t nrMemSpaces, uint32_t nrRegisterGroups,
                         uint32_t nrPipeStages, uint32_t nPCRegNum, uint16_t handledBreakpoints, uint32_t nrOfHWThreads,
                         uint32_t nExtendedTargetFeaturesRegNum, const char* canonicalRegisterDescription,
                         const char* canonicalMemoryDescription, bool canCompleteMultipleInstructionsPerCycle)
        : nrBreakpointsAvailable(nrBreakpointsAvailable), fOverlaySupportAvailable(fOverlaySupportAvailable),
          fProfilingAvailable(fProfilingAvailable), nrResetLevels(nrResetLevels), nrExecModes(nrExecModes),
          nrExceptions(nrExceptions), nrMemSpaces(nrMemSpaces), nrRegisterGroups(nrRegisterGroups),
          nrPipeStages(nrPipeStages), nPCRegNum(nPCRegNum), handledBreakpoints(handledBreakpoints),
          nrOfHWThreads(nrOfHWThreads), nExtendedTargetFeaturesRegNumValid(nExtendedTargetFeaturesRegNum != NO_REGISTER),
          nExtendedTargetFeaturesRegNum(nExtendedTargetFeaturesRegNum),
          canCompleteMultipleInstructionsPerCycle(canCompleteMultipleInstructionsPerCycle)
    {
        copyQEDIText(this->targetName, targetName);
        copyQEDIText(this->targetVersion, targetVersion);
        copyQEDIText(this->canonicalRegisterDescription, canonicalRegisterDescription);
        copyQEDIText(this->canonicalMemoryDescription, canonicalMemoryDescription);
    }

    // Register number meaning "no such register" (nPCRegNum, nExtendedTargetFeaturesRegNum).
    static constexpr uint32_t NO_REGISTER = 0xFFFFFFFFu;

    char targetName[QEDI_TEXT_SIZE] = {};
    char targetVersion[QEDI_TEXT_SIZE] = {};
    uint32_t nrBreakpointsAvailable = 0;
    bool fOverlaySupportAvailable = false;
    bool fProfilingAvailable = false;
    uint32_t nrResetLevels = 0;
    uint32_t nrExecModes = 0;
    uint32_t nrExceptions = 0;
    uint32_t nrMemSpaces = 0;
    uint32_t nrRegisterGroups = 0;
    uint32_t nrPipeStages = 0;
    uint32_t nPCRegNum = 0;
    uint16_t handledBreakpoints = 0;
    uint32_t nrOfHWThreads = 0;
    bool nExtendedTargetFeaturesRegNumValid = false;
    uint32_t nExtendedTargetFeaturesRegNum = 0;
    char canonicalRegisterDescription[QEDI_TEXT_SIZE] = {};
    char canonicalMemoryDescription[QEDI_TEXT_SIZE] = {};
    bool canCompleteMultipleInstructionsPerCycle = false;
};

struct QEDIParameterInfo_t
{
    QEDIParameterInfo_t() = default;
    QEDIParameterInfo_t(uint32_t id, const char* name, uint32_t dataType, const char* description, uint32_t isRunTime,
                        int64_t minValue, int64_t maxValue, int64_t defaultValue, const char* defaultString)
        : id(id), dataType(dataType), isRunTime(isRunTime), minValue(minValue), maxValue(maxValue),
          defaultValue(defaultValue)
    {
        copyQEDIText(this->name, name);
        copyQEDIText(this->description, description);
        copyQEDIText(this->defaultString, defaultString);
    }

    uint32_t id = 0;
    char name[QEDI_TEXT_SIZE] = {};
    uint32_t dataType = QEDI_PARAM_INVALID;
    char description[QEDI_TEXT_SIZE] = {};
    uint32_t isRunTime = 0;
    int64_t minValue = 0;
    int64_t maxValue = 0;
    int64_t defaultValue = 0;
    char defaultString[QEDI_TEXT_SIZE] = {};
};

struct QEDIParameterValue_t
{
    QEDIParameterValue_t() = default;
    QEDIParameterValue_t(uint32_t parameterID, uint32_t dataType, int64_t intValue, const char* stringValue)
        : parameterID(parameterID), dataType(dataType), intValue(intValue)
    {
        copyQEDIText(this->stringValue, stringValue);
    }

    uint32_t parameterID = 0;
    uint32_t dataType = QEDI_PARAM_INVALID;
    int64_t intValue = 0;
    char stringValue[QEDI_TEXT_SIZE] = {};
};

// Error report of QEDI::QEDISetParameters and of the parameter checks.
struct QEDIFactoryErrorMessage_t
{
    QEDIFactoryErrorMessage_t() = default;
    QEDIFactoryErrorMessage_t(uint32_t errorCode, uint32_t erroneousParameterId, const char* message, uint32_t severity)
        : errorCode(errorCode), erroneousParameterId(erroneousParameterId), severity(severity)
    {
        copyQEDIText(this->message, message);
    }

    uint32_t errorCode = QEDIFACT_ERROR_OK;
    uint32_t erroneousParameterId = 0;
    char message[QEDI_FACTORY_MESSAGE_SIZE] = {};
    uint32_t severity = QEDIFACT_SEVERITY_OK;
};

// Formal condition of a breakpoint.
struct QEDIBptCondition_t
{
    uint32_t conditionOperator = QEDI_BPT_COND_UNCONDITIONAL;
    uint64_t comparisonValue = 0;
    uint32_t threadID = 0;
    uint32_t ignoreCount = 0;
    uint32_t bitwidth = 0;
};

// A breakpoint as a debugger sets or reads it.
struct QEDIBptRequest_t
{
    QEDIAddrComplete_t address;
    uint64_t sizeOfAddressRange = 0;
    uint32_t enabled = 0;
    char conditions[QEDI_TEXT_SIZE] = {};
    bool useFormalCondition = false;
    QEDIBptCondition_t formalCondition;
    uint32_t type = QEDI_BPT_PROGRAM;
    uint32_t regNumber = 0;
    uint32_t temporary = 0;
    uint32_t triggerType = 0;
    uint32_t continueExecution = 0;
};

// One entry of the breakpoint list.
struct QEDIBptDescription_t
{
    uint32_t bptNumber = 0;
    QEDIBptRequest_t bptInfo;
};

struct QEDIRegGroup_t
{
    QEDIRegGroup_t() = default;
    QEDIRegGroup_t(uint32_t groupID, const char* description, uint32_t numRegsInGroup, const char* name,
                   uint8_t groupFlag = 0)
        : groupID(groupID), numRegsInGroup(numRegsInGroup), groupFlag(groupFlag)
    {
        copyQEDIText(this->description, description);
        copyQEDIText(this->name, name);
    }

    uint32_t groupID = 0;
    char description[QEDI_TEXT_SIZE] = {};
    uint32_t numRegsInGroup = 0;
    char name[QEDI_TEXT_SIZE] = {};
    uint8_t groupFlag = 0;
};

struct QEDIRegDetails_t
{
    uint32_t type = QEDI_REGTYPE_Simple;
    uint32_t count = 0;
};

// Symbol names of a register whose display is QEDI_REGTYPE_SYMBOL; the texts
// belong to whoever filled the record.
struct QEDIRegSymbols_t
{
    uint32_t numSymbols = 0;
    const char** symbolNames = nullptr;
};

struct QEDIRegInfo_t
{
    QEDIRegInfo_t() = default;
    QEDIRegInfo_t(const char* name, const char* description, uint32_t regNumber, uint32_t bitsWide,
                  uint32_t hasSideEffects, QEDIRegDetails_t details, uint32_t display, QEDIRegSymbols_t symbols,
                  const char* fpFormat, uint32_t lsbOffset, uint32_t dwarfIndex, bool isProfiled,
                  bool isPipeStageField, uint32_t threadID, uint32_t attribute, uint32_t canonicalRegisterNumber)
        : regNumber(regNumber), bitsWide(bitsWide), hasSideEffects(hasSideEffects), details(details),
          display(display), symbols(symbols), lsbOffset(lsbOffset), dwarfIndex(dwarfIndex), isProfiled(isProfiled),
          isPipeStageField(isPipeStageField), threadID(threadID), attribute(attribute),
          canonicalRegisterNumber(canonicalRegisterNumber)
    {
        copyQEDIText(this->name, name);
        copyQEDIText(this->description, description);
        copyQEDIText(this->fpFormat, fpFormat);
    }

    char name[QEDI_TEXT_SIZE] = {};
    char description[QEDI_TEXT_SIZE] = {};
    uint32_t regNumber = 0;
    uint32_t bitsWide = 0;
    uint32_t hasSideEffects = 0;
    QEDIRegDetails_t details;
    uint32_t display = QEDI_REGTYPE_HEX;
    QEDIRegSymbols_t symbols;
    char fpFormat[QEDI_TEXT_SIZE] = {};
    uint32_t lsbOffset = 0;
    uint32_t dwarfIndex = 0;
    bool isProfiled = false;
    bool isPipeStageField = false;
    uint32_t threadID = 0;
    uint32_t attribute = QEDI_REG_READ_WRITE;
    uint32_t canonicalRegisterNumber = 0;
};

// One register value in a QEDIRegRead or QEDIRegWrite array.
struct QEDIReg_t
{
    uint32_t regNumber = 0;
    // One 128-bit chunk of the value, least significant byte first.
    uint8_t bytes[16] = {};
    // Which 128-bit chunk of a wider register.
    uint16_t offset128 = 0;
    bool isUndefined = false;
    uint32_t attribute = QEDI_REG_READ_WRITE;
};

struct QEDIMemSpaceInfo_t
{
    QEDIMemSpaceInfo_t() = default;
    // canonicalMemoryNumber is set by assignment.
    QEDIMemSpaceInfo_t(const char* name, const char* description, uint32_t memSpaceId, uint32_t bitsPerMau,
                       uint64_t maxAddress, uint32_t nrMemBlocks, uint32_t isProgramMemory, uint64_t minAddress,
                       uint32_t isVirtualMemory, uint32_t isCache, uint8_t endianness, uint8_t invariance,
                       uint32_t dwarfMemSpaceId)
        : memSpaceId(memSpaceId), bitsPerMau(bitsPerMau), maxAddress(maxAddress), nrMemBlocks(nrMemBlocks),
          isProgramMemory(isProgramMemory), minAddress(minAddress), isVirtualMemory(isVirtualMemory),
          isCache(isCache), endianness(endianness), invariance(invariance), dwarfMemSpaceId(dwarfMemSpaceId)
    {
        copyQEDIText(this->name, name);
        copyQEDIText(this->description, description);
    }

    char name[QEDI_TEXT_SIZE] = {};
    char description[QEDI_TEXT_SIZE] = {};
    uint32_t memSpaceId = 0;
    // Bits in one minimal addressable unit.
    uint32_t bitsPerMau = 0;
    uint64_t maxAddress = 0;
    uint32_t nrMemBlocks = 0;
    uint32_t isProgramMemory = 0;
    uint64_t minAddress = 0;
    uint32_t isVirtualMemory = 0;
    uint32_t isCache = 0;
    uint8_t endianness = QEDI_ENDIAN_MONO;
    uint8_t invariance = 0;
    uint32_t dwarfMemSpaceId = 0;
    uint32_t canonicalMemoryNumber = 0;
};

struct QEDIMemBlockInfo_t
{
    char name[QEDI_TEXT_SIZE] = {};
    char description[QEDI_TEXT_SIZE] = {};
    uint16_t id = 0;
    uint16_t parentID = 0;
    uint64_t startAddr = 0;
    // Inclusive.
    uint64_t endAddr = 0;
    uint32_t cyclesToAccess = 0;
    uint32_t readWrite = QEDI_MEM_ReadOnly;
    // Access sizes, in minimal addressable units of the space, that the block supports.
    uint32_t supportedMultiplesOfMAU[32] = {};
    uint8_t endianness = QEDI_ENDIAN_MONO;
    uint8_t invariance = 0;
};

struct QEDICacheInfo_t
{
    uint16_t cacheLineSize = 0;
    uint16_t cacheTagBits = 0;
    uint16_t associativity = 0;
    bool writeThrough = false;
};

// One entry of the execution-mode list.
struct QEDIExecMode_t
{
    uint32_t number = 0;
    char name[QEDI_TEXT_SIZE] = {};
};

struct QEDIResetLevel_t
{
    uint32_t number = 0;
    char name[QEDI_TEXT_SIZE] = {};
};

struct QEDIException_t
{
    uint32_t number = 0;
    char name[QEDI_TEXT_SIZE] = {};
    QEDIAddr_t vector;
};

struct QEDIPipeStage_t
{
    uint32_t id = 0;
    char name[QEDI_TEXT_SIZE] = {};
    // Carried unchanged; the system gives it no meaning.
    uint32_t stageValue = 0;
    uint32_t contentInfoRegisterId = 0;
};

struct QEDIPipeStageField_t
{
    uint32_t pipeStageId = 0;
    uint32_t registerId = 0;
};

} // namespace eslapi

#include "debug/qedilog/QEDILoggedCall.h"

#include "debug/qedilog/QEDI2LoggerXmlGenRun.h"

#include <cstdio>
#include <cstring>

namespace QEDI2Logger {

using namespace eslapi;

namespace {

const char* const unknownCacheInfo = "unknown ChacheInfo";

// The entry of a call's result.
constexpr Entry returned(Form form)
{
    return {nullptr, "return", form, result};
}

// The name of the value, else the invalid text, the value and a line feed.
void writeNamedOrInvalid(QEDI2LoggerXmlGenRun& writer, const std::string& label, uint32_t value,
                         const char* const (&names)[4], const char* invalidText)
{
    if (value < 4) {
        writer.writeEnum(label, value, names, 4, "");
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%x\n", value);
    writer.writeString(label, std::string(invalidText) + text);
}

} // namespace

uint32_t filledCount(const uint32_t* filled, uint32_t requested)
{
    if (!filled)
        return 0;
    return *filled < requested ? *filled : requested;
}

std::string filledLabel(const std::string& label, const uint32_t* filled, uint32_t requested)
{
    if (!filled)
        return label;
    return label + (*filled > requested ? "[desiredNumber]" : "[actualNumber]");
}

void writeInstructionType(QEDI2LoggerXmlGenRun& writer, const std::string& label, uint32_t value)
{
    static const char* const names[] = {"QEDI_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL",
                                        "QEDI_DISASSEMBLER_INSTRUCTION_TYPE_CALL"};
    writer.writeEnum(label, value, names, 2, "Invalid disassembler instruction type: 0x");
}

void writeDisassemblerStatus(QEDI2LoggerXmlGenRun& writer, const std::string& label, uint32_t value)
{
    static const char* const names[] = {"QEDI_DISASSEMBLER_STATUS_OK", "QEDI_DISASSEMBLER_STATUS_NO_INSTRUCTION",
                                        "QEDI_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS", "QEDI_DISASSEMBLER_STATUS_ERROR"};
    writeNamedOrInvalid(writer, label, value, names, "Invalid disassembler status value: 0x");
}

void writeDisassemblerType(QEDI2LoggerXmlGenRun& writer, const std::string& label, uint32_t value)
{
    static const char* const names[] = {"QEDI_DISASSEMBLER_TYPE_STANDARD", "QEDI_DISASSEMBLER_TYPE_STANDARD",
                                        "QEDI_DISASSEMBLER_TYPE_SOURCELEVEL", "QEDI_DISASSEMBLER_TYPE_INTERPRETER"};
    writeNamedOrInvalid(writer, label, value, names, "Invalid disassembler type: 0x");
}

void writeEntry(QEDI2LoggerXmlGenRun& w, const Entry& entry, bool afterCall, const CallState& state)
{
    const LoggedValue& v = entry.value == result ? state.result : state.values[entry.value];
    std::string label = afterCall ? entry.afterLabel : entry.label;
    uint32_t count = entry.count >= 0 ? uint32_t(state.values[entry.count].number) : 0;
    if (afterCall && entry.filled >= 0) {
        const uint32_t* filled = state.values[entry.filled].as<uint32_t>();
        if ((entry.flags & OnlyWhenFilled) && !filled)
            return;
        if (entry.flags & Marked)
            label = filledLabel(label, filled, count);
        count = filledCount(filled, count);
    }
    switch (entry.form) {
    case Number:
        return w.writeUnsigned(label, v.number);
    case NumberAt:
        return w.writeUnsignedAt(label, v.as<uint32_t>());
    case Number64At:
        return w.writeUnsigned64At(label, v.as<uint64_t>());
    case Hex:
        return w.writeHex(label, v.number, 16);
    case Bool:
        return w.writeBool(label, v.number != 0);
    case BoolAt:
        return w.writeBoolAt(label, v.as<bool>());
    case Text:
        return w.writeCString(label, v.as<char>());
    case InterfaceName:
        return w.writeString(label, v.address ? v.as<char>() : "");
    case BoundedText:
        if (v.address)
            return w.writeString(label, std::string(v.as<char>(), strnlen(v.as<char>(), count)));
        return w.writeNull(label);
    case Enables:
        return w.writeCharArray(label, v.as<char>(), QEDI_CB_Count);
    case Pointer:
        return w.writePointer(label, v.address);
    case Return:
        return w.writeReturn(label, uint32_t(v.number));
    case ExecMode:
        return w.writeExecMode(label, uint32_t(v.number));
    case ExecModeAt:
        return w.writeExecModeAt(label, v.as<uint32_t>());
    case ExceptionAction:
        return w.writeExceptionAction(label, uint32_t(v.number));
    case BptConfigure:
        return w.writeBptConfigure(label, uint32_t(v.number));
    case TargetFeatures:
        return w.writeTargetFeatures(label, v.as<QEDITargetFeatures_t>());
    case TargetInfoAt:
        return w.writeTargetInfoAt(label, v.as<QEDITargetInfo_t>());
    case ParameterInfoAt:
        return w.writeParameterInfoAt(label, v.as<QEDIParameterInfo_t>());
    case ParameterInfos:
        return w.writeParameterInfoArray(label, v.as<QEDIParameterInfo_t>(), count);
    case ParameterValues:
        return w.writeParameterValueArray(label, v.as<QEDIParameterValue_t>(), count);
    case FactoryErrorAt:
        return w.writeFactoryErrorMessageAt(label, v.as<QEDIFactoryErrorMessage_t>());
    case ExecModes:
        return w.writeExecModeArray(label, v.as<QEDIExecMode_t>(), count);
    case ResetLevels:
        return w.writeResetLevelArray(label, v.as<QEDIResetLevel_t>(), count);
    case Exceptions:
        return w.writeExceptionArray(label, v.as<QEDIException_t>(), count);
    case PipeStages:
        return w.writePipeStageArray(label, v.as<QEDIPipeStage_t>(), count);
    case PipeStageFields:
        return w.writePipeStageFieldArray(label, v.as<QEDIPipeStageField_t>(), count);
    case RegGroups:
        return w.writeRegGroupArray(label, v.as<QEDIRegGroup_t>(), count);
    case RegInfos:
        return w.writeRegInfoArray(label, v.as<QEDIRegInfo_t>(), count);
    case Regs:
        return w.writeRegArray(label, v.as<QEDIReg_t>(), count);
    case Numbers:
        return w.writeU32Array(label, v.as<uint32_t>(), count);
    case Numbers64:
        return w.writeU64Array(label, v.as<uint64_t>(), count);
    case Bytes:
        return w.writeByteArray(label, v.as<uint8_t>(), count);
    case OverlayIds:
        return w.writeOverlayIdArray(label, v.as<uint32_t>(), count);
    case MemSpaces:
        return w.writeMemSpaceInfoArray(label, v.as<QEDIMemSpaceInfo_t>(), count);
    case MemBlocks:
        return w.writeMemBlockInfoArray(label, v.as<QEDIMemBlockInfo_t>(), count);
    case BptDescriptions:
        return w.writeBptDescriptionArray(label, v.as<QEDIBptDescription_t>(), count);
    case BptRequest:
        return w.writeBptRequest(label, v.as<QEDIBptRequest_t>());
    case CacheInfo:
        return w.writeCacheInfo(label, v.as<QEDICacheInfo_t>());
    case CacheData:
        if (!state.cacheInfoKnown)
            w.writeString(label, unknownCacheInfo);
        return;
    case Addr:
        return w.writeAddr(label, *v.as<QEDIAddr_t>());
    case AddrComplete:
        return w.writeAddrComplete(label, *v.as<QEDIAddrComplete_t>());
    case Bools:
        return w.writeBoolArray(label, v.as<bool>(), count);
    case InstructionType:
        return writeInstructionType(w, label, *v.as<QEDIInstructionType_t>());
    case DisassemblerStatus:
        return writeDisassemblerStatus(w, label, uint32_t(v.number));
    case DisassemblerType:
        return writeDisassemblerType(w, label, uint32_t(v.number));
    }
}

// ---- The calls ------------------------------------------------------------------------------
// A row for each operation, in the order of its interface's list (a table
// of another length does not compile). Each call's entries follow the order
// of its arguments; its return comes last.

const LoggedCall operations[] = {
    {"QEDIXfaceGetFeatures", MethodFlag, 2, {{"features", "features[out]", TargetFeatures, 0}, returned(Return)}},
    {"QEDIXfaceGetError", MethodFlag, 3, {{"maxMessageLength", "maxMessageLength[in]", Number, 0},
         {"actualMessageLength", "actualMessageLength[out]", NumberAt, 1},
         {"errorMessage", "errorMessage[out]", BoundedText, 2, 0}, returned(Return)}},
    {"QEDIXfaceAddCallback", MethodFlag, 4, {{"callback", "callback[in]", Pointer, 0},
         {"enable", "enable[in]", Enables, 1}, returned(Return)}, RegistersCallback},
    {"QEDIXfaceRemoveCallback", MethodFlag, 5, {{"callback", "callback[in]", Pointer, 0},
         returned(Return)}, RemovesCallback},
    {"QEDIXfaceBypass", MethodFlag, 6, {{"commandLength", "commandLength[in]", Number, 0},
         {"command", "command[in]", BoundedText, 1, 0}, {"maxResponseLength", "maxResponseLength[in]", Number, 2},
         {"response", "response[out]", BoundedText, 3, 2}, returned(Return)}},
    {"QEDIGetTargetInfo", MethodFlag, 47, {{"targetInfo", "targetInfo[out]", TargetInfoAt, 0}, returned(Return)}},
    {"QEDIGetParameters", MethodFlag, 0, {{"startIndex", "startIndex", Number, 0},
         {"desiredNumOfParams", "desiredNumOfParams", Number, 1},
         {"actualNumOfParams", "actualNumOfParams", NumberAt, 2},
         {"params", "params", ParameterInfos, 3, 1, 2, Marked}, returned(Return)}},
    {"QEDIGetParameterInfo", MethodFlag, 45, {{"parameterName", "parameterName[in]", Text, 0},
         {"param", "param[out]", ParameterInfoAt, 1}, returned(Return)}},
    {"QEDIGetParameterValues", MethodFlag, 46, {{"parameterCount", "parameterCount[in]", Number, 0},
         {"actualNumOfParamsRead", "actualNumOfParamsRead[out]", NumberAt, 1},
         {"paramValuesOut", "paramValuesOut[out]", ParameterValues, 2, 0, 1, Marked}, returned(Return)}},
    {"QEDISetParameters", MethodFlag, 1, {{"parameterCount", "parameterCount[in]", Number, 0},
         {"parameters", "parameters", ParameterValues, 1, 0}, {"error", "error", FactoryErrorAt, 2},
         returned(Return)}},
    {"QEDIExecGetModes", MethodFlag, 11, {{"startModeIndex", "startModeIndex[in]", Number, 0},
         {"desiredNumOfModes", "desiredNumOfModes[in]", Number, 1},
         {"actualNumOfModes", "actualNumOfModes[out]", NumberAt, 2},
         {"execModes", "execModes[out]", ExecModes, 3, 1, 2, Marked}, returned(Return)}},
    {"QEDIExecGetResetLevels", MethodFlag, 12, {{"startResetLevelIndex", "startResetLevelIndex[in]", Number, 0},
         {"desiredNumOfResetLevels", "desiredNumOfResetLevels[in]", Number, 1},
         {"actualNumOfResetLevels", "actualNumOfResetLevels[out]", NumberAt, 2},
         {"resetLevels", "resetLevels[out]", ResetLevels, 3, 1, 2, Marked}, returned(Return)}},
    {"QEDIExecSetMode", MethodFlag, 13, {{"execMode", "execMode[in]", ExecMode, 0}, returned(Return)}},
    {"QEDIExecGetMode", MethodFlag, 14, {{"execMode", "execMode[out]", ExecModeAt, 0}, returned(Return)}},
    {"QEDIExecSingleStep", MethodFlag, 15, {{"instructionCount", "instructionCount[in]", Number, 0},
         {"stepCycle", "stepCycle[in]", Number, 1}, {"stepOver", "stepOver[in]", Number, 2}, returned(Return)}},
    {"QEDIExecReset", MethodFlag, 16, {{"resetLevel0", "resetLevel0[in]", Number, 0}, returned(Return)}},
    {"QEDIExecContinue", MethodFlag, 17, {returned(Return)}},
    {"QEDIExecStop", MethodFlag, 18, {returned(Return)}},
    {"QEDIExecGetExceptions", MethodFlag, 19, {{"startExceptionIndex", "startExceptionIndex[in]", Number, 0},
         {"desiredNumOfExceptions", "desiredNumOfExceptions[in]", Number, 1},
         {"actualNumOfExceptions", "actualNumOfExceptions[out]", NumberAt, 2},
         {"exceptions", "exceptions[out]", Exceptions, 3, 1, 2, Marked}, returned(Return)}},
    {"QEDIExecAssertException", MethodFlag, 20, {{"exception", "exception[in]", Number, 0},
         {"action", "action[in]", ExceptionAction, 1}, returned(Return)}},
    {"QEDIExecGetPipeStages", MethodFlag, 21, {{"startPipeStageIndex", "startPipeStageIndex[in]", Number, 0},
         {"desiredNumOfPipeStages", "desiredNumOfPipeStages[in]", Number, 1},
         {"actualNumOfPipeStages", "actualNumOfPipeStages[out]", NumberAt, 2},
         {"pipeStages", "pipeStages[out]", PipeStages, 3, 1, 2, Marked}, returned(Return)}},
    {"QEDIExecGetPipeStageFields", MethodFlag, 22, {
         {"startPipeStageFieldIndex", "startPipeStageFieldIndex[in]", Number, 0},
         {"desiredNumOfPipeStageFields", "desiredNumOfPipeStageFields[in]", Number, 1},
         {"actualNumOfPipeStageFields", "actualNumOfPipeStageFields[out]", NumberAt, 2},
         {"pipeStageFields", "pipeStageFields[out]", PipeStageFields, 3, 1, 2, Marked}, returned(Return)}},
    {"QEDIExecLoadApplication", MethodFlag, 49, {{"filename", "filename[in]", Text, 0},
         {"loadData", "loadData[in]", Bool, 1}, {"verbose", "verbose[in]", Bool, 2},
         {"parameters", "parameters[in]", Text, 3}, returned(Return)}},
    {"QEDIExecUnloadApplication", MethodFlag, 50, {{"filename", "filename[in]", Text, 0}, returned(Return)}},
    {"QEDIExecGetLoadedApplications", MethodFlag, 44, {{"startIndex", "startIndex[in]", Number, 0},
         {"desiredNumberOfApplications", "desiredNumberOfApplications[in]", Number, 1},
         {"actualNumberOfApplicatiosReturneWriteut", "actualNumberOfApplicatiosReturneWriteut[out]", NumberAt, 2},
         {"filenamesOut", "filenamesOut[out]", BoundedText, 3, 4}, {"filenameLength", nullptr, Number, 4},
         {"parametersOut", "parametersOut[out]", BoundedText, 5, 6},
         {"parametersLength", "parametersLength[in]", Number, 6}, returned(Return)}},
    {"QEDIGetInstructionCount", MethodFlag, 23, {{"instructionCount", "instructionCount[out]", Number64At, 0},
         returned(Return)}},
    {"QEDIGetCycleCount", MethodFlag, 24, {{"cycleCount", "cycleCount[out]", Number64At, 0},
         {"systemCycles", "systemCycles[in]", Bool, 1}, returned(Return)}},
    {"QEDIRegGetGroups", MethodFlag, 25, {{"groupIndex", "groupIndex[in]", Number, 0},
         {"desiredNumOfRegGroups", "desiredNumOfRegGroups[in]", Number, 1},
         {"actualNumOfRegGroups", "actualNumOfRegGroups[out]", NumberAt, 2},
         {"reg", "reg[out]", RegGroups, 3, 1, 2, Marked}, returned(Return)}},
    {"QEDIRegGetMap", MethodFlag, 26, {{"groupID", "groupID[in]", Number, 0},
         {"startRegisterIndex", "startRegisterIndex[in]", Number, 1},
         {"desiredNumOfRegisters", "desiredNumOfRegisters[in]", Number, 2},
         {"actualNumOfRegisters", "actualNumOfRegisters[out]", NumberAt, 3},
         {"reg", "reg[out]", RegInfos, 4, 2, 3, Marked}, returned(Return)}, KeepsRegisterNames},
    {"QEDIRegGetCompound", MethodFlag, 27, {{"reg", "reg[in]", Number, 0},
         {"componentIndex", "componentIndex[in]", Number, 1},
         {"desiredNumOfComponents", "desiredNumOfComponents[in]", Number, 2},
         {"actualNumOfcomponents", "actualNumOfcomponents[out]", NumberAt, 3},
         {"components", "components[out]", Numbers, 4, 2, 3, Marked}, returned(Return)}},
    {"QEDIRegWrite", MethodFlag, 28, {{"regCount", "regCount[in]", Number, 0},
         {"reg", "reg[in/out]", Regs, 1, 0, 2, Marked}, {"numOfRegsWritten", "numOfRegsWritten[out]", NumberAt, 2},
         {"doSideEffects", "doSideEffects[in]", Number, 3}, returned(Return)}},
    {"QEDIRegRead", MethodFlag, 29, {{"regCount", "regCount[in]", Number, 0},
         {"reg", "reg[in/out]", Regs, 1, 0, 2, Marked}, {"numRegsRead", "numRegsRead[out]", NumberAt, 2},
         {"doSideEffects", "doSideEffects[in]", Number, 3}, returned(Return)}},
    {"QEDIGetPC", MethodFlag, 31, {{"is_virtual", "is_virtual[out]", BoolAt, 0}, returned(Hex)}},
    {"QEDIGetPC", MethodFlag, 30, {returned(Hex)}},
    {"QEDICommitedPCs", MethodFlag, 51, {{"startIndex", "startIndex[in]", Number, 0},
         {"desiredCount", "desiredCount[in]", Number, 1}, {"actualCount", "actualCount[out]", NumberAt, 2},
         {"pcs", "pcs[out]", Numbers64, 3, 1, 2, Marked}, returned(Return)}},
    {"QEDIMemGetSpaces", MethodFlag, 32, {{"startMemSpaceIndex", "startMemSpaceIndex[in]", Number, 0},
         {"desiredNumOfMemSpaces", "desiredNumOfMemSpaces[in]", Number, 1},
         {"actualNumOfMemSpaces", "actualNumOfMemSpaces[out]", NumberAt, 2},
         {"memSpaces", "memSpaces[out]", MemSpaces, 3, 1, 2, Marked}, returned(Return)}, KeepsSpaceNames},
    {"QEDIMemGetBlocks", MethodFlag, 33, {{"memorySpace", "memorySpace[in]", Number, 0},
         {"memBlockIndex", "memBlockIndex[in]", Number, 1},
         {"desiredNumOfMemBlocks", "desiredNumOfMemBlocks[in]", Number, 2},
         {"actualNumOfMemBlocks", "actualNumOfMemBlocks[out]", NumberAt, 3},
         {"memBlocks", "memBlocks[out]", MemBlocks, 4, 2, 3, Marked}, returned(Return)}},
    {"QEDIMemWrite", MethodFlag, 34, {{"startAddress", "startAddress[in]", AddrComplete, 0},
         {"unitsToWrite", "unitsToWrite[in]", Number, 1}, {"unitSizeInBytes", "unitSizeInBytes[in]", Number, 2},
         {"data", "data[in]", Bytes, 3, 1}, {"actualNumOfUnitsWritten", "actualNumOfUnitsWritten[out]", NumberAt, 4},
         {"doSideEffects", "doSideEffects[in]", Number, 5}, returned(Return)}},
    {"QEDIMemRead", MethodFlag, 35, {{"startAddress", "startAddress[in]", AddrComplete, 0},
         {"unitsToRead", "unitsToRead[in]", Number, 1}, {"unitSizeInBytes", "unitSizeInBytes[in]", Number, 2},
         {"data", "data[out]", Bytes, 3, 1, 4, Marked},
         {"actualNumOfUnitsRead", "actualNumOfUnitsRead[out]", NumberAt, 4},
         {"doSideEffects", "doSideEffects[in]", Number, 5}, returned(Return)}},
    {"QEDIGetOverlays", MethodFlag, 36, {{"activeOverlayIndex", "activeOverlayIndex[in]", Number, 0},
         {"desiredNumOfActiveOverlays", "desiredNumOfActiveOverlays[in]", Number, 1},
         {"actualNumOfActiveOverlays", "actualNumOfActiveOverlays[out]", NumberAt, 2},
         {"overlays", "overlays[out]", OverlayIds, 3, 1, 2, Marked}, returned(Return)}},
    {"QEDIBptGetList", MethodFlag, 7, {{"startIndex", "startIndex[in]", Number, 0},
         {"desiredNumOfBpts", "desiredNumOfBpts[in]", Number, 1},
         {"actualNumOfBpts", "actualNumOfBpts[out]", NumberAt, 2},
         {"breakpoints", "breakpoints[out]", BptDescriptions, 3, 1, 2, Marked}, returned(Return)}},
    {"QEDIBptRead", MethodFlag, 48, {{"breakpointId", "breakpointId[in]", Number, 0},
         {"requestOut", "requestOut[out]", BptRequest, 1}, returned(Return)}},
    {"QEDIBptSet", MethodFlag, 8, {{"request", "request[in]", BptRequest, 0},
         {"breakpoint", "breakpoint[out]", NumberAt, 1}, returned(Return)}},
    {"QEDIBptClear", MethodFlag, 9, {{"breakpointId", "breakpointId[in]", Number, 0}, returned(Return)}},
    {"QEDIBptConfigure", MethodFlag, 10, {{"breakpointId", "breakpointId[in]", Number, 0},
         {"configuration", "configuration[in]", BptConfigure, 1}, returned(Return)}},
    {"QEDIGetCacheInfo", MethodFlag, 37, {{"memSpaceID", "memSpaceID[in]", Number, 0},
         {"cacheInfo", "cacheInfo[out]", CacheInfo, 1}, returned(Return)}, KeepsCacheInfo},
    {"QEDICacheRead", MethodFlag, 38, {{"addr", "addr[in]", Addr, 0}, {"linesToRead", "linesToRead[in]", Number, 1},
         {"data", "data[out]", CacheData, 0, -1, 6, OnlyWhenFilled},
         {"tags", "tags[out]", CacheData, 0, -1, 6, OnlyWhenFilled},
         {"is_dirty", "is_dirty[out]", Bools, 4, 1, 6, OnlyWhenFilled},
         {"is_valid", "is_valid[out]", Bools, 5, 1, 6, OnlyWhenFilled},
         {"numLinesRead", "numLinesRead[out]", NumberAt, 6}, {"doSideEffects", "doSideEffects[in]", Bool, 7},
         returned(Return)}},
    {"QEDICacheWrite", MethodFlag, 39, {{"addr", "addr[in]", Addr, 0},
         {"linesToWrite", "linesToWrite[in]", Number, 1}, {"data", "data[in]", CacheData, 0, -1, 6, OnlyWhenFilled},
         {"tags", "tags[in]", CacheData, 0, -1, 6, OnlyWhenFilled},
         {"is_dirty", "is_dirty[out]", Bools, 4, 1, 6, OnlyWhenFilled},
         {"is_valid", "is_valid[out]", Bools, 5, 1, 6, OnlyWhenFilled}, {"numLinesRead", nullptr, NumberAt, 6},
         {nullptr, "numLinesWritten[out]", NumberAt, 6}, {"doSideEffects", "doSideEffects[in]", Bool, 7},
         returned(Return)}},
    {"QEDIGetDisassembler", MethodFlag, 42, {returned(Pointer)}, NoEffect, true},
    {"QEDI.VirtualToPhysical", MethodFlag, 40, {{"vaddr", "vaddr[in]", AddrComplete, 0}, returned(AddrComplete)}},
    {"QEDI.PhysicalToVirtual", MethodFlag, 41, {{"paddr", "paddr[in]", AddrComplete, 0}, returned(AddrComplete)}},
};
static_assert(std::size(operations) == std::size(operationKeys), "a row for each operation of the list");
const LoggedCall (&operationCalls)[std::size(operationKeys)] = operations;

const LoggedCall obtainInterfaceCall = {"QEDI.CAInterface.ObtainInterface", MethodFlag, 43, {
     {"ifName", "ifName[in]", InterfaceName, 0}, {"minRev", "minRev[in]", Number, 1},
     {"actualRev", "actualRev[out]", NumberAt, 2}}};

const LoggedCall callbacks[] = {
    {"QEDICallbackObj.appliOpen", CallbackFlag, 0, {{"sFileName", "sFileName[in]", Text, 0},
         {"mode", "mode[in]", Text, 1}, returned(Number)}},
    {"QEDICallbackObj.appliInput", CallbackFlag, 1, {{"streamId", "streamId[in]", Number, 0},
         {"count", "count[in]", Number, 1}, {"actualCount", "actualCount[out]", NumberAt, 2},
         {"buffer", "buffer[out]", BoundedText, 3, 1}}},
    {"QEDICallbackObj.appliOutput", CallbackFlag, 2, {{"streamId", "streamId[in]", Number, 0},
         {"count", "count[in]", Number, 1}, {"actualCount", "actualCount[out]", NumberAt, 2},
         {"buffer", "buffer[out]", BoundedText, 3, 1}}},
    {"QEDICallbackObj.appliClose", CallbackFlag, 3, {{"streamID", "streamID[in]", Number, 0}, returned(Number)}},
    {"QEDICallbackObj.doString", CallbackFlag, 10, {{"stringArg", "stringArg[in]", Text, 0}}},
    {"QEDICallbackObj.modeChange", CallbackFlag, 4, {{"newMode", "newMode[in]", ExecMode, 0},
         {"bptNumber", "bptNumber[in]", Number, 1}}},
    {"QEDICallbackObj.reset", CallbackFlag, 5, {{"resetLevel", "resetLevel[in]", Number, 0}}},
    {"QEDICallbackObj.cycleTick", AlwaysSelected, 0, {}},
    {"QEDICallbackObj.killInterface", AlwaysSelected, 0, {}},
    {"QEDICallbackObj.bypass", CallbackFlag, 8, {{"commandLength", "commandLength[in]", Number, 0},
         {"command", "command[in]", BoundedText, 1, 0}, {"maxResponseLength", "maxResponseLength[in]", Number, 2},
         {"response", "response[out]", BoundedText, 3, 2}, returned(Number)}},
    {"QEDICallbackObj.lookupSymbol", CallbackFlag, 9, {{"symbolLength", "symbolLength[in]", Number, 0},
         {"symbol", "symbol[in]", BoundedText, 1, 0}, {"maxResponseLength", "maxResponseLength[in]", Number, 2},
         {"response", "response[out]", BoundedText, 3, 2}, returned(Number)}},
    {"QEDICallbackObj.refresh", CallbackFlag, 11, {{"refreshReason", "refreshReason[in]", Number, 0}}},
};
static_assert(std::size(callbacks) == std::size(callbackKeys), "a row for each operation of the list");
const LoggedCall (&callbackCalls)[std::size(callbackKeys)] = callbacks;

const LoggedCall callbackObtainInterfaceCall = {"QEDI.CAInterface.ObtainInterface", CallbackFlag, 12, {
     {"ifName", "ifName[in]", InterfaceName, 0}, {"minRev", "minRev[in]", Number, 1},
     {"actualRev", "actualRev[out]", NumberAt, 2}}};

const LoggedCall disassemblerOperations[] = {
    {"QEDIDisassembler.GetType", DisassemblerFlag, 0, {returned(DisassemblerType)}},
    {"QEDIDisassembler.GetModeCount", DisassemblerFlag, 1, {returned(Number)}},
    {"QEDIDisassembler.GetModeNames", DisassemblerFlag, 2, {{"callback", "callback[out]", Pointer, 0}}},
    {"QEDIDisassembler.GetCurrentMode", DisassemblerFlag, 3, {returned(Number)}},
    {"QEDIDisassembler.GetSourceReferenceForAddress", DisassemblerFlag, 5, {{"callback", "callback[in]", Pointer, 0},
         {"address", "address[out]", Addr, 1}, returned(DisassemblerStatus)}},
    {"QEDIDisassembler.GetAddressForSourceReference", DisassemblerFlag, 6, {
         {"sourceFile", "sourceFile[in]", Text, 0}, {"sourceLine", "sourceLine[in]", Number, 1},
         {"address", "address[out]", Addr, 2}, returned(DisassemblerStatus)}},
    {"QEDIDisassembler.GetDisassembly", DisassemblerFlag, 4, {{"callback", "callback[in]", Pointer, 0},
         {"address", "address[in]", Addr, 1}, {"nextAddr", "nextAddr[out]", Addr, 2},
         {"mode", "mode[in]", Number, 3}, {"desiredCount", "desiredCount[in]", Number, 4},
         returned(DisassemblerStatus)}, NoEffect, true},
    {"QEDIDisassembler.GetInstructionType", DisassemblerFlag, 11, {{"address", "address[in]", Addr, 0},
         {"insn_type", "insn_type[out]", InstructionType, 1}, returned(DisassemblerStatus)}},
};
static_assert(std::size(disassemblerOperations) == std::size(disassemblerKeys),
              "a row for each operation of the list");
const LoggedCall (&disassemblerCalls)[std::size(disassemblerKeys)] = disassemblerOperations;

const LoggedCall disassemblyCallbacks[] = {
    {"QEDIDisassemblerCB.ReceiveModeName", DisassemblerFlag, 7, {{"mode", "mode[in]", Number, 0},
         {"modename", "modename[out]", Text, 1}}},
    {"QEDIDisassemblerCB.ReceiveSourceReference", DisassemblerFlag, 8, {{"addr", "addr[in]", Addr, 0},
         {"sourceFile", "sourceFile[out]", Text, 1}, {"sourceLine", "sourceLine[in]", Number, 2}}},
    {"QEDIDisassemblerCB.ReceiveDisassembly", DisassemblerFlag, 9, {{"addr", "addr[in]", Addr, 0},
         {"opcodes", "opcodes[out]", Text, 1}, {"disassembly", "disassembly[out]", Text, 2}}, NoEffect, true},
};
static_assert(std::size(disassemblyCallbacks) == std::size(disassemblyCallbackKeys),
              "a row for each operation of the list");
const LoggedCall (&disassemblyCallbackCalls)[std::size(disassemblyCallbackKeys)] = disassemblyCallbacks;

const LoggedCall disassemblerObtainInterfaceCall = {"QEDI.CAInterface.ObtainInterface", DisassemblerFlag, 10, {
     {"ifName", "ifName", InterfaceName, 0}, {"minRev", "minRev", Number, 1},
     {"actualRev", "actualRev", NumberAt, 2}}};

} // namespace QEDI2Logger

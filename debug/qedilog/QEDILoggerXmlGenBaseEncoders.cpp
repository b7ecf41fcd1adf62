#include "debug/qedilog/QEDILoggerXmlGenBase.h"

#include <cinttypes>
#include <cstring>

namespace QEDI2Logger {

using namespace eslapi;

namespace {

const char* const returnNames[] = {"QEDI_STATUS_OK",
                                   "QEDI_STATUS_GeneralError",
                                   "QEDI_STATUS_UnknownCommand",
                                   "QEDI_STATUS_IllegalArgument",
                                   "QEDI_STATUS_CmdNotSupported",
                                   "QEDI_STATUS_ArgNotSupported",
                                   "QEDI_STATUS_InsufficientResources",
                                   "QEDI_STATUS_TargetNotResponding",
                                   "QEDI_STATUS_TargetBusy",
                                   "QEDI_STATUS_BufferSize",
                                   "QEDI_STATUS_SecurityViolation",
                                   "QEDI_STATUS_PermissionDenied"};
const char* const execModeNames[] = {"QEDI_EXECMODE_Stop",  "QEDI_EXECMODE_Run",           "QEDI_EXECMODE_Bpt",
                                     "QEDI_EXECMODE_Error", "QEDI_EXECMODE_HighLevelStep", "QEDI_EXECMODE_RunUnconditionally"};
const char* const exceptionActionNames[] = {"QEDI_EXCEPTION_Raise", "QEDI_EXCEPTION_Lower", "QEDI_EXCEPTION_Pulse"};
const char* const bptConfigureNames[] = {"QEDI_BPT_Disable", "QEDI_BPT_Enable"};
const char* const conditionNames[] = {"QEDI_BPT_COND_UNCONDITIONAL",
                                      "QEDI_BPT_COND_EQUALS",
                                      "QEDI_BPT_COND_NOT_EQUALS",
                                      "QEDI_BPT_COND_GREATER_THAN_SIGNED",
                                      "QEDI_BPT_COND_GREATER_THAN_OR_EQUALS_SIGNED",
                                      "QEDI_BPT_COND_LESS_THAN_SIGNED",
                                      "QEDI_BPT_COND_LESS_THAN_OR_EQUALS_SIGNED",
                                      "QEDI_BPT_COND_GREATER_THAN_UNSIGNED",
                                      "QEDI_BPT_COND_GREATER_THAN_OR_EQUALS_UNSIGNED",
                                      "QEDI_BPT_COND_LESS_THAN_UNSIGNED",
                                      "QEDI_BPT_COND_LESS_THAN_OR_EQUALS_UNSIGNED"};
const char* const bptTypeNames[] = {"QEDI_BPT_PROGRAM",    "QEDI_BPT_MEMORY",        "QEDI_BPT_REGISTER",
                                    "QEDI_BPT_INST_STEP",  "QEDI_BPT_PROGRAM_RANGE", "QEDI_BPT_EXCEPTION"};
const char* const factoryErrorNames[] = {"QEDIFACT_ERROR_OK",
                                         "QEDIFACT_ERROR_GENERAL",
                                         "QEDIFACT_ERROR_INSTANTIATION",
                                         "QEDIFACT_ERROR_RESOURCES",
                                         "QEDIFACT_ERROR_CONNECTION",
                                         "QEDIFACT_ERROR_UNSUPPORTED",
                                         "QEDIFACT_ERROR_PARAMETER_MISSING",
                                         "QEDIFACT_ERROR_TYPE_MISMATCH",
                                         "QEDIFACT_ERROR_OUT_OF_RANGE",
                                         "QEDIFACT_ERROR_INVALID_VALUE",
                                         "QEDIFACT_ERROR_UNKNOWN_PARAMETER_ID",
                                         "QEDIFACT_ERROR_ILLEGAL_ARGUMENT",
                                         "QEDIFACT_ERROR_DUPLICATE_PARAMETER",
                                         "QEDIFACT_ERROR_INTERNAL"};
const char* const severityNames[] = {"QEDIFACT_SEVERITY_OK", "QEDIFACT_SEVERITY_WARNING", "QEDIFACT_SEVERITY_ERROR"};
const char* const memReadWriteNames[] = {"QEDI_MEM_ReadOnly", "QEDI_MEM_WriteOnly", "QEDI_MEM_ReadWrite"};
const char* const regAccessNames[] = {"QEDI_REG_READ_WRITE",            "QEDI_REG_READ_ONLY",
                                      "QEDI_REG_WRITE_ONLY",            "QEDI_REG_READ_WRITE_RESTRICTED",
                                      "QEDI_REG_READ_ONLY_RESTRICTED",  "QEDI_REG_WRITE_ONLY_RESTRICTED"};
const char* const regDisplayNames[] = {"QEDI_REGTYPE_HEX",    "QEDI_REGTYPE_UINT",   "QEDI_REGTYPE_INT",
                                       "QEDI_REGTYPE_BOOL",   "QEDI_REGTYPE_FLOAT",  "QEDI_REGTYPE_SYMBOL",
                                       "QEDI_REGTYPE_STRING", "QEDI_REGTYPE_PC",     "QEDI_REGTYPE_BIN",
                                       "QEDI_REGTYPE_OCT"};
const char* const regTypeNames[] = {"QEDI_REGTYPE_Simple", "QEDI_REGTYPE_Compound"};
const char* const dataTypeNames[] = {"QEDI_PARAM_INVALID", "QEDI_PARAM_STRING", "QEDI_PARAM_BOOL", "QEDI_PARAM_INT"};

template <size_t N>
constexpr size_t countOf(const char* const (&)[N])
{
    return N;
}


std::string field(const char* text, size_t size)
{
    return std::string(text, strnlen(text, size));
}


// A flag set: prefix, then the names of the set bits, braced when there are
// several, and the bits beyond the names in hex.
std::string flagText(uint32_t value, const char* prefix, const char* const* names, unsigned count)
{
    if (value == 0)
        return std::string();
    unsigned bits = 0;
    for (uint32_t rest = value; rest; rest &= rest - 1)
        ++bits;
    std::string text = prefix;
    if (bits > 1)
        text += "{";
    bool first = true;
    for (unsigned bit = 0; bit < count; ++bit)
        if (value & (1u << bit)) {
            text += first ? "" : ", ";
            text += names[bit];
            first = false;
        }
    if (value >> count) {
        char rest[16];
        std::snprintf(rest, sizeof rest, "0x%x", value >> count);
        text += first ? "" : ", ";
        text += rest;
    }
    if (bits > 1)
        text += "}";
    return text;
}

} // namespace

// ---- Values ---------------------------------------------------------------------------

void QEDILoggerXmlGenBase::writeValue(const std::string& tagName, const std::string& text)
{
    writeTag(tagName, true, false);
    put(text);
    writeEndTag(tagName);
}

void QEDILoggerXmlGenBase::writeUnsigned(const std::string& tagName, uint64_t value)
{
    writeValue(tagName, std::to_string(value));
}

void QEDILoggerXmlGenBase::writeUnsignedAt(const std::string& tagName, const uint32_t* value)
{
    if (value)
        writeUnsigned(tagName, *value);
    else
        writeNull(tagName);
}

void QEDILoggerXmlGenBase::writeUnsigned64At(const std::string& tagName, const uint64_t* value)
{
    if (value)
        writeUnsigned(tagName, *value);
    else
        writeNull(tagName);
}

void QEDILoggerXmlGenBase::writeHex(const std::string& tagName, uint64_t value, int digits)
{
    writeValue(tagName, hexText(value, digits));
}

void QEDILoggerXmlGenBase::writeHexAt(const std::string& tagName, const uint64_t* value, int digits)
{
    if (value)
        writeHex(tagName, *value, digits);
    else
        writeNull(tagName);
}

void QEDILoggerXmlGenBase::writeBinary5(const std::string& tagName, uint32_t value)
{
    std::string digits;
    for (int bit = 4; bit >= 0; --bit)
        digits += (value >> bit) & 1 ? '1' : '0';
    writeValue(tagName, digits);
}

void QEDILoggerXmlGenBase::writeBool(const std::string& tagName, bool value)
{
    writeValue(tagName, value ? "true" : "false");
}

void QEDILoggerXmlGenBase::writeBoolAt(const std::string& tagName, const bool* value)
{
    if (value)
        writeBool(tagName, *value);
    else
        writeNull(tagName);
}

void QEDILoggerXmlGenBase::writeString(const std::string& tagName, const std::string& value)
{
    writeValue(tagName, escapeText(value));
}

void QEDILoggerXmlGenBase::writeCString(const std::string& tagName, const char* value)
{
    if (value)
        writeString(tagName, value);
    else
        writeNull(tagName);
}

void QEDILoggerXmlGenBase::writeField(const std::string& tagName, const char* text, size_t size)
{
    writeString(tagName, field(text, size));
}

void QEDILoggerXmlGenBase::writeBytes16(const std::string& tagName, const uint8_t* bytes)
{
    std::string text;
    char pair[4];
    for (int i = 15; i >= 0; --i) {
        std::snprintf(pair, sizeof pair, "%02x", unsigned(bytes[i]));
        text += pair;
        if (i % 4 == 0)
            text += " ";
    }
    writeValue(tagName, text);
}

void QEDILoggerXmlGenBase::writeEndianness(const std::string& tagName, uint8_t value)
{
    static const char* const names[] = {"mono", "LE", "BE"};
    if (value < 3) {
        writeString(tagName, names[value]);
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", unsigned(value));
    writeString(tagName, text);
}

void QEDILoggerXmlGenBase::writeBptFeatures(const std::string& tagName, uint16_t value)
{
    static const char* const names[] = {"PROGRAM", "MEMORY", "REGISTER", "INST_STEP", "PROGRAM_RANGE", "EXCEPTION"};
    writeString(tagName, flagText(value, "QEDI_TARGET_FEATURE_BPT_", names, 6));
}

void QEDILoggerXmlGenBase::writeTriggerType(const std::string& tagName, uint32_t value)
{
    static const char* const names[] = {"READ", "WRITE", "MODIFY"};
    writeString(tagName, flagText(uint8_t(value), "QEDI_BPT_TRIGGER_ON_", names, 3));
}

// ---- Enumerations ----------------------------------------------------------------------

void QEDILoggerXmlGenBase::writeEnum(const std::string& tagName, uint32_t value, const char* const* names,
                                     size_t count, const char* invalidText)
{
    if (value < count) {
        writeValue(tagName, names[value]);
        return;
    }
    char text[24];
    std::snprintf(text, sizeof text, "%x", value);
    writeString(tagName, std::string(invalidText) + text);
}

void QEDILoggerXmlGenBase::writeReturn(const std::string& tagName, uint32_t value)
{
    writeEnum(tagName, value, returnNames, countOf(returnNames), "Invalid return type: 0x");
}

void QEDILoggerXmlGenBase::writeExecMode(const std::string& tagName, uint32_t value)
{
    if (value < countOf(execModeNames))
        writeValue(tagName, execModeNames[value]);
    else
        writeString(tagName, "Unknown execution mode: " + std::to_string(value));
}

void QEDILoggerXmlGenBase::writeExecModeAt(const std::string& tagName, const uint32_t* value)
{
    if (value)
        writeExecMode(tagName, *value);
    else
        writeNull(tagName);
}

void QEDILoggerXmlGenBase::writeExceptionAction(const std::string& tagName, uint32_t value)
{
    writeEnum(tagName, value, exceptionActionNames, countOf(exceptionActionNames), "Invalid exception action: 0x");
}

void QEDILoggerXmlGenBase::writeBptConfigure(const std::string& tagName, uint32_t value)
{
    writeEnum(tagName, value, bptConfigureNames, countOf(bptConfigureNames), "Invalid QEDIBptConfigure value: 0x");
}

void QEDILoggerXmlGenBase::writeBptConditionOperator(const std::string& tagName, uint32_t value)
{
    writeEnum(tagName, value, conditionNames, countOf(conditionNames), "Invalid breakpoint condition operator: 0x");
}

void QEDILoggerXmlGenBase::writeBptType(const std::string& tagName, uint32_t value)
{
    if (value == QEDI_BPT_USER_DEFINED)
        writeValue(tagName, "QEDI_BPT_USER_DEFINED");
    else
        writeEnum(tagName, value, bptTypeNames, countOf(bptTypeNames), "Invalid bpt type: 0x");
}

void QEDILoggerXmlGenBase::writeFactoryErrorCode(const std::string& tagName, uint32_t value)
{
    writeEnum(tagName, value, factoryErrorNames, countOf(factoryErrorNames), "Invalid factory error code: 0x");
}

void QEDILoggerXmlGenBase::writeFactorySeverity(const std::string& tagName, uint32_t value)
{
    writeEnum(tagName, value, severityNames, countOf(severityNames), "Invalid factory severity code: 0x");
}

void QEDILoggerXmlGenBase::writeMemReadWrite(const std::string& tagName, uint32_t value)
{
    writeEnum(tagName, value, memReadWriteNames, countOf(memReadWriteNames), "Invalid mem read write: 0x");
}

void QEDILoggerXmlGenBase::writeRegAccessAttribute(const std::string& tagName, uint32_t value)
{
    writeEnum(tagName, value, regAccessNames, countOf(regAccessNames), "Invalid reg access attribute: 0x");
}

void QEDILoggerXmlGenBase::writeRegDisplay(const std::string& tagName, uint32_t value)
{
    writeEnum(tagName, value, regDisplayNames, countOf(regDisplayNames), "Invalid reg display: 0x");
}

void QEDILoggerXmlGenBase::writeRegType(const std::string& tagName, uint32_t value)
{
    writeEnum(tagName, value, regTypeNames, countOf(regTypeNames), "Invalid reg type: 0x");
}

void QEDILoggerXmlGenBase::writeValueDataType(const std::string& tagName, uint32_t value)
{
    writeEnum(tagName, value, dataTypeNames, countOf(dataTypeNames), "Invalid value data type: 0x");
}

// ---- Lists ---------------------------------------------------------------------------------

template <class Item, class Write>
void QEDILoggerXmlGenBase::writeList(const std::string& tagName, const Item* items, uint32_t count,
                                     const std::string& nullName, Write write)
{
    open(tagName);
    if (!items)
        writeNull(nullName);
    else
        for (uint32_t i = 0; i < count; ++i)
            write(items[i]);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeBoolArray(const std::string& tagName, const bool* items, uint32_t count)
{
    writeList(tagName, items, count, "bool_array", [this](bool item) { writeBool("bool_array", item); });
}

void QEDILoggerXmlGenBase::writeCharArray(const std::string& tagName, const char* items, uint32_t count)
{
    writeList(tagName, items, count, "string",
              [this, &tagName](char item) { writeValue(tagName, escapeChar(uint8_t(item))); });
}

void QEDILoggerXmlGenBase::writeU32Array(const std::string& tagName, const uint32_t* items, uint32_t count, bool hex)
{
    writeList(tagName, items, count, tagName, [this, hex](uint32_t item) {
        if (hex)
            writeHex("value", item, 8);
        else
            writeUnsigned("value", item);
    });
}

void QEDILoggerXmlGenBase::writeU64Array(const std::string& tagName, const uint64_t* items, uint32_t count, bool hex)
{
    writeList(tagName, items, count, "int", [this, hex](uint64_t item) {
        if (hex)
            writeHex("int", item, 16);
        else
            writeUnsigned("int", item);
    });
}

void QEDILoggerXmlGenBase::writeByteArray(const std::string& tagName, const uint8_t* items, uint32_t count, bool hex)
{
    writeList(tagName, items, count, tagName, [this, hex](uint8_t item) {
        if (hex)
            writeHex("value", item, 2);
        else
            writeUnsigned("value", item);
    });
}

void QEDILoggerXmlGenBase::writeOverlayIdArray(const std::string& tagName, const uint32_t* items, uint32_t count)
{
    writeList(tagName, items, count, "overlayId", [this](uint32_t item) { writeUnsigned("overlayId", item); });
}

void QEDILoggerXmlGenBase::writeBptDescriptionArray(const std::string& tagName, const QEDIBptDescription_t* items,
                                                    uint32_t count)
{
    writeList(tagName, items, count, "breakpoints",
              [this](const QEDIBptDescription_t& item) { writeBptDescription("breakpoints", item); });
}

void QEDILoggerXmlGenBase::writeExceptionArray(const std::string& tagName, const QEDIException_t* items,
                                               uint32_t count)
{
    writeList(tagName, items, count, "exception",
              [this](const QEDIException_t& item) { writeException("exception", item); });
}

void QEDILoggerXmlGenBase::writeExecModeArray(const std::string& tagName, const QEDIExecMode_t* items, uint32_t count)
{
    writeList(tagName, items, count, "execMode",
              [this](const QEDIExecMode_t& item) { writeExecModeEntry("execMode", item); });
}

void QEDILoggerXmlGenBase::writeResetLevelArray(const std::string& tagName, const QEDIResetLevel_t* items,
                                                uint32_t count)
{
    writeList(tagName, items, count, "resetLevel",
              [this](const QEDIResetLevel_t& item) { writeResetLevel("resetLevel", item); });
}

void QEDILoggerXmlGenBase::writeMemSpaceInfoArray(const std::string& tagName, const QEDIMemSpaceInfo_t* items,
                                                  uint32_t count)
{
    writeList(tagName, items, count, "memSpaceInfo", [this](const QEDIMemSpaceInfo_t& item) { writeMemSpaceInfo(item); });
}

void QEDILoggerXmlGenBase::writeMemBlockInfoArray(const std::string& tagName, const QEDIMemBlockInfo_t* items,
                                                  uint32_t count)
{
    writeList(tagName, items, count, "memBlockInfo", [this](const QEDIMemBlockInfo_t& item) { writeMemBlockInfo(item); });
}

void QEDILoggerXmlGenBase::writeRegGroupArray(const std::string& tagName, const QEDIRegGroup_t* items, uint32_t count)
{
    writeList(tagName, items, count, "regGroup", [this](const QEDIRegGroup_t& item) { writeRegGroup(item); });
}

void QEDILoggerXmlGenBase::writeRegInfoArray(const std::string& tagName, const QEDIRegInfo_t* items, uint32_t count)
{
    writeList(tagName, items, count, "regInfo", [this](const QEDIRegInfo_t& item) { writeRegInfo(item); });
}

void QEDILoggerXmlGenBase::writeRegArray(const std::string& tagName, const QEDIReg_t* items, uint32_t count)
{
    writeList(tagName, items, count, "reg", [this](const QEDIReg_t& item) { writeReg("reg", item); });
}

void QEDILoggerXmlGenBase::writeParameterInfoArray(const std::string& tagName, const QEDIParameterInfo_t* items,
                                                   uint32_t count)
{
    writeList(tagName, items, count, "param", [this](const QEDIParameterInfo_t& item) {
        writeParameterInfo(field(item.name, sizeof item.name), item);
    });
}

void QEDILoggerXmlGenBase::writeParameterInfoArrayAt(const std::string& tagName, const QEDIParameterInfo_t* items,
                                                     const uint32_t* count)
{
    writeParameterInfoArray(tagName, count ? items : nullptr, count ? *count : 0);
}

void QEDILoggerXmlGenBase::writeParameterValueArray(const std::string& tagName, const QEDIParameterValue_t* items,
                                                    uint32_t count)
{
    writeList(tagName, items, count, "parameterValue",
              [this](const QEDIParameterValue_t& item) { writeParameterValue("parameterValue", item); });
}

void QEDILoggerXmlGenBase::writeParameterValueList(const std::string& tagName, const QEDIParameterValue_t* items)
{
    uint32_t count = 0;
    if (items) {
        while (items[count].parameterID != 0xFFFFFFFFu)
            ++count;
        ++count;
    }
    writeParameterValueArray(tagName, items, count);
}

void QEDILoggerXmlGenBase::writeTargetInfoArray(const std::string& tagName, const QEDITargetInfo_t* items,
                                                uint32_t count)
{
    writeList(tagName, items, count, "targetInfo",
              [this](const QEDITargetInfo_t& item) { writeTargetInfoFields("targetInfo", item, false); });
}

void QEDILoggerXmlGenBase::writePipeStageArray(const std::string& tagName, const QEDIPipeStage_t* items,
                                               uint32_t count)
{
    writeList(tagName, items, count, "pipeStages",
              [this](const QEDIPipeStage_t& item) { writePipeStage("pipeStage", item); });
}

void QEDILoggerXmlGenBase::writePipeStageFieldArray(const std::string& tagName, const QEDIPipeStageField_t* items,
                                                    uint32_t count)
{
    writeList(tagName, items, count, "pipeStageFields",
              [this](const QEDIPipeStageField_t& item) { writePipeStageField("pipeStageField", item); });
}

// ---- Records -------------------------------------------------------------------------------

void QEDILoggerXmlGenBase::writeAddr(const std::string& tagName, const QEDIAddr_t& value)
{
    open(tagName);
    writeUnsigned("spaceId", value.spaceId);
    std::string spaceName = "unknown memSpaceInfo";
    if (memSpaceNames) {
        auto found = memSpaceNames->find(value.spaceId);
        if (found != memSpaceNames->end() && !found->second.empty())
            spaceName = found->second;
    }
    writeString("spaceName", spaceName);
    writeHex("addr", value.addr, 16);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeAddrComplete(const std::string& tagName, const QEDIAddrComplete_t& value)
{
    open(tagName);
    writeUnsigned("overlay", value.overlay);
    writeAddr("location", value.location);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeBptCondition(const std::string& tagName, const QEDIBptCondition_t& value)
{
    open(tagName);
    writeBptConditionOperator("conditionOperator", value.conditionOperator);
    writeUnsigned("comparisonValue", value.comparisonValue);
    writeUnsigned("threadID", value.threadID);
    writeUnsigned("ignoreCount", value.ignoreCount);
    writeUnsigned("bitwidth", value.bitwidth);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeBptRequest(const std::string& tagName, const QEDIBptRequest_t* value)
{
    if (!value) {
        writeNull(tagName);
        return;
    }
    open(tagName);
    writeAddrComplete("address", value->address);
    writeUnsigned("sizeOfAddressRange", value->sizeOfAddressRange);
    writeUnsigned("enabled", value->enabled);
    writeField("conditions", value->conditions, sizeof value->conditions);
    writeBool("useFormalCondition", value->useFormalCondition);
    writeBptCondition("formalCondition", value->formalCondition);
    writeBptType("type", value->type);
    writeUnsigned("regNumber", value->regNumber);
    writeUnsigned("temporary", value->temporary);
    writeTriggerType("triggerType", value->triggerType);
    writeBool("continueExecution", value->continueExecution);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeBptDescription(const std::string& tagName, const QEDIBptDescription_t& value)
{
    open(tagName);
    writeUnsigned("bptNumber", value.bptNumber);
    writeBptRequest("bptInfo", &value.bptInfo);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeCacheInfo(const std::string& tagName, const QEDICacheInfo_t* value)
{
    if (!value) {
        writeNull(tagName);
        return;
    }
    open(tagName);
    writeUnsigned("cacheLineSize", value->cacheLineSize);
    writeUnsigned("cacheTagBits", value->cacheTagBits);
    writeUnsigned("associativity", value->associativity);
    writeBool("writeThrough", value->writeThrough);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeException(const std::string& tagName, const QEDIException_t& value)
{
    open(tagName);
    writeUnsigned("number", value.number);
    writeField("name", value.name, sizeof value.name);
    writeAddr("vector", value.vector);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeExecModeEntry(const std::string& tagName, const QEDIExecMode_t& value)
{
    open(tagName);
    writeExecMode("number", value.number);
    writeField("name", value.name, sizeof value.name);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeExecModeEntryAt(const std::string& tagName, const QEDIExecMode_t* value)
{
    if (value)
        writeExecModeEntry(tagName, *value);
    else
        writeNull(tagName);
}

void QEDILoggerXmlGenBase::writeResetLevel(const std::string& tagName, const QEDIResetLevel_t& value)
{
    open(tagName);
    writeUnsigned("number", value.number);
    writeField("name", value.name, sizeof value.name);
    close(tagName);
}

void QEDILoggerXmlGenBase::writePipeStage(const std::string& tagName, const QEDIPipeStage_t& value)
{
    open(tagName);
    writeUnsigned("id", value.id);
    writeField("name", value.name, sizeof value.name);
    writeUnsigned("contentInfoRegisterId", value.contentInfoRegisterId);
    close(tagName);
}

void QEDILoggerXmlGenBase::writePipeStageField(const std::string& tagName, const QEDIPipeStageField_t& value)
{
    open(tagName);
    writeUnsigned("pipeStageId", value.pipeStageId);
    writeUnsigned("registerId", value.registerId);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeFactoryErrorMessageAt(const std::string& tagName,
                                                      const QEDIFactoryErrorMessage_t* value)
{
    if (!value) {
        writeNull(tagName);
        return;
    }
    open(tagName);
    writeFactoryErrorCode("errorCode", value->errorCode);
    writeUnsigned("erroneousParameterId", value->erroneousParameterId);
    writeField("message", value->message, sizeof value->message);
    writeFactorySeverity("severity", value->severity);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeMemSpaceInfo(const QEDIMemSpaceInfo_t& value)
{
    const std::string tagName = field(value.name, sizeof value.name);
    open(tagName);
    writeField("description", value.description, sizeof value.description);
    writeUnsigned("memSpaceId", value.memSpaceId);
    writeUnsigned("bitsPerMau", value.bitsPerMau);
    writeHex("maxAddress", value.maxAddress, 16);
    writeUnsigned("nrMemBlocks", value.nrMemBlocks);
    writeUnsigned("isProgramMemory", value.isProgramMemory);
    writeUnsigned("minAddress", value.minAddress);
    writeBool("isVirtualMemory", value.isVirtualMemory != 0);
    writeBool("isCache", value.isCache != 0);
    writeEndianness("endianness", value.endianness);
    writeUnsigned("invariance", value.invariance);
    writeUnsigned("dwarfMemSpaceId", value.dwarfMemSpaceId);
    writeUnsigned("canonicalMemoryNumber", value.canonicalMemoryNumber);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeMemBlockInfo(const QEDIMemBlockInfo_t& value)
{
    const std::string tagName = field(value.name, sizeof value.name);
    open(tagName);
    writeField("description", value.description, sizeof value.description);
    writeUnsigned("id", value.id);
    writeUnsigned("parentID", value.parentID);
    writeHex("startAddr", value.startAddr, 16);
    writeHex("endAddr", value.endAddr, 16);
    writeUnsigned("cyclesToAccess", value.cyclesToAccess);
    writeMemReadWrite("readWrite", value.readWrite);
    writeU32Array("supportedMultiplesOfMAU", value.supportedMultiplesOfMAU, 32);
    writeEndianness("endianness", value.endianness);
    writeUnsigned("invariance", value.invariance);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeParameterInfo(const std::string& tagName, const QEDIParameterInfo_t& value)
{
    open(tagName);
    writeUnsigned("id", value.id);
    writeField("name", value.name, sizeof value.name);
    writeValueDataType("dataType", value.dataType);
    writeField("description", value.description, sizeof value.description);
    writeUnsigned("isRunTime", value.isRunTime);
    writeUnsigned("minValue", uint64_t(value.minValue));
    writeUnsigned("maxValue", uint64_t(value.maxValue));
    writeUnsigned("defaultValue", uint64_t(value.defaultValue));
    writeField("defaultString", value.defaultString, sizeof value.defaultString);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeParameterInfoAt(const std::string& tagName, const QEDIParameterInfo_t* value)
{
    if (value)
        writeParameterInfo(tagName, *value);
    else
        writeNull(tagName);
}

void QEDILoggerXmlGenBase::writeParameterValue(const std::string& tagName, const QEDIParameterValue_t& value)
{
    open(tagName);
    writeUnsigned("parameterID", value.parameterID);
    writeValueDataType("dataType", value.dataType);
    writeUnsigned("intValue", uint64_t(value.intValue));
    writeField("stringValue", value.stringValue, sizeof value.stringValue);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeRegGroup(const QEDIRegGroup_t& value)
{
    const std::string tagName = field(value.name, sizeof value.name);
    open(tagName);
    writeUnsigned("groupID", value.groupID);
    writeField("description", value.description, sizeof value.description);
    writeUnsigned("numRegsInGroup", value.numRegsInGroup);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeRegDetails(const std::string& tagName, uint32_t type, uint32_t count)
{
    open(tagName);
    writeRegType("type", type);
    writeUnsigned("count", count);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeSymbols(const std::string& tagName, uint32_t count, const char** symbols)
{
    open(tagName);
    writeUnsigned("numSymbols", count);
    if (!symbols)
        writeNull("Symbols");
    close(tagName);
}

void QEDILoggerXmlGenBase::writeRegInfo(const QEDIRegInfo_t& value)
{
    const std::string tagName = field(value.name, sizeof value.name);
    open(tagName);
    writeField("description", value.description, sizeof value.description);
    writeUnsigned("regNumber", value.regNumber);
    writeUnsigned("bitsWide", value.bitsWide);
    writeValue("hasSideEffects", std::to_string(int32_t(value.hasSideEffects)));
    writeRegDetails("details", value.details.type, value.details.count);
    writeRegDisplay("display", value.display);
    if (value.display == QEDI_REGTYPE_SYMBOL)
        writeSymbols("symbols", value.symbols.numSymbols, value.symbols.symbolNames);
    else
        writeString("symbols", "Register is not of type QEDI_REGTYPE_SYMBOL");
    writeField("fpFormat", value.fpFormat, sizeof value.fpFormat);
    writeUnsigned("lsbOffset", value.lsbOffset);
    writeUnsigned("dwarfIndex", value.dwarfIndex);
    writeBool("isProfiled", value.isProfiled);
    writeBool("isPipeStageField", value.isPipeStageField);
    writeUnsigned("threadID", value.threadID);
    writeRegAccessAttribute("attribute", value.attribute);
    writeUnsigned("canonicalRegisterNumber", value.canonicalRegisterNumber);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeReg(const std::string& tagName, const QEDIReg_t& value)
{
    std::string element = tagName;
    if (regNames) {
        auto found = regNames->find(value.regNumber);
        if (found != regNames->end() && !found->second.empty())
            element = found->second;
    }
    open(element);
    writeUnsigned("regNumber", value.regNumber);
    writeBytes16("bytes", value.bytes);
    writeUnsigned("offset128", value.offset128);
    writeBool("isUndefined", value.isUndefined);
    writeRegAccessAttribute("attribute", value.attribute);
    close(element);
}

void QEDILoggerXmlGenBase::writeTargetFeatures(const std::string& tagName, const QEDITargetFeatures_t* value)
{
    if (!value) {
        writeNull(tagName);
        return;
    }
    open(tagName);
    writeField("targetName", value->targetName, sizeof value->targetName);
    writeField("targetVersion", value->targetVersion, sizeof value->targetVersion);
    writeUnsigned("nrBreakpointsAvailable", value->nrBreakpointsAvailable);
    writeUnsigned("fOverlaySupportAvailable", value->fOverlaySupportAvailable);
    writeUnsigned("fProfilingAvailable", value->fProfilingAvailable);
    writeUnsigned("nrResetLevels", value->nrResetLevels);
    writeUnsigned("nrExecModes", value->nrExecModes);
    writeUnsigned("nrExceptions", value->nrExceptions);
    writeUnsigned("nrMemSpaces", value->nrMemSpaces);
    writeUnsigned("nrRegisterGroups", value->nrRegisterGroups);
    writeUnsigned("nrPipeStages", value->nrPipeStages);
    writeUnsigned("nPCRegNum", value->nPCRegNum);
    writeBptFeatures("handledBreakpoints", value->handledBreakpoints);
    writeUnsigned("nrOfHWThreads", value->nrOfHWThreads);
    writeBool("nExtendedTargetFeaturesRegNumValid", value->nExtendedTargetFeaturesRegNumValid);
    writeUnsigned("nExtendedTargetFeaturesRegNum", value->nExtendedTargetFeaturesRegNum);
    writeField("canonicalRegisterDescription", value->canonicalRegisterDescription,
               sizeof value->canonicalRegisterDescription);
    writeField("canonicalMemoryDescription", value->canonicalMemoryDescription,
               sizeof value->canonicalMemoryDescription);
    writeUnsigned("canCompleteMultipleInstructionsPerCycle", value->canCompleteMultipleInstructionsPerCycle);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeTargetInfo(const std::string& tagName, const QEDITargetInfo_t& value)
{
    writeTargetInfoFields(tagName, value, true);
}

void QEDILoggerXmlGenBase::writeTargetInfoFields(const std::string& tagName, const QEDITargetInfo_t& value,
                                                 bool withBackground)
{
    open(tagName);
    writeUnsigned("id", value.id);
    writeField("targetName", value.targetName, sizeof value.targetName);
    writeField("instanceName", value.instanceName, sizeof value.instanceName);
    writeField("version", value.version, sizeof value.version);
    writeField("description", value.description, sizeof value.description);
    writeField("componentType", value.componentType, sizeof value.componentType);
    writeUnsigned("numberOfParameters", value.numberOfParameters);
    writeBool("executesSoftware", value.executesSoftware);
    writeUnsigned("isHardwareModel", value.isHardwareModel);
    writeField("systemName", value.systemName, sizeof value.systemName);
    writeUnsigned("systemID", value.systemID);
    writeField("systemDescription", value.systemDescription, sizeof value.systemDescription);
    if (withBackground)
        writeBool("canRunInBackground", value.canRunInBackground);
    close(tagName);
}

void QEDILoggerXmlGenBase::writeTargetInfoAt(const std::string& tagName, const QEDITargetInfo_t* value)
{
    if (value)
        writeTargetInfo(tagName, *value);
    else
        writeNull(tagName);
}

} // namespace QEDI2Logger

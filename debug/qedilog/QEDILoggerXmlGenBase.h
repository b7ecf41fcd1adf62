// The XML file of one QEDI call log: header, numbered and timed call
// elements, the encoders of every QEDI value and record, and a tail that
// keeps the file a complete document after every call. Calls that another
// call interrupts (a callback raised inside a call, or a call of another
// thread) are ended, marked with a comment and re-opened when they return.
// The callers hold the logger's lock around every use. This base writes a
// call's start tag in the connect-time form, on one line.
#pragma once

#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace QEDI2Logger {

class QEDILoggerXmlGenBase
{
public:
    virtual ~QEDILoggerXmlGenBase();
    QEDILoggerXmlGenBase(const QEDILoggerXmlGenBase&) = delete;
    QEDILoggerXmlGenBase& operator=(const QEDILoggerXmlGenBase&) = delete;

    void setTailEnabled(bool enabled) { tailEnabled = enabled; }
    void openLogFile();
    void closeLogFile();
    const std::string& fileName() const { return name; }

    // ---- Calls ----------------------------------------------------------------
    void writeTail(bool rootTail, const std::string& callName);
    void beginCall(const std::string& callName);
    // Returns the name, for the end tag.
    std::string continueCall(uint32_t callNumber, const std::string& callName);
    void nextCallNumber() { ++callCounter; }
    uint32_t callNumber() const { return callCounter; }
    // The start tag of the call just counted.
    virtual void writeCallStart(const std::string& callName);

    // ---- Primitives --------------------------------------------------------------
    void writeTag(const std::string& tagName, bool open, bool newline);
    void writeEndTag(const std::string& tagName);
    void writeIndent(bool open);
    void writeNull(const std::string& tagName);
    void writePointer(const std::string& tagName, const void* pointer);
    void writeComment(const std::string& text);
    static std::string escapeChar(uint8_t byte);
    static std::string escapeText(const std::string& text);
    static std::string elementName(const std::string& text);
    std::string rootName() const;
    std::string rootEndTag() const;

    // ---- Values ------------------------------------------------------------------
    void writeValue(const std::string& tagName, const std::string& text);
    void writeUnsigned(const std::string& tagName, uint64_t value);
    void writeUnsignedAt(const std::string& tagName, const uint32_t* value);
    void writeUnsigned64At(const std::string& tagName, const uint64_t* value);
    void writeHex(const std::string& tagName, uint64_t value, int digits);
    void writeHexAt(const std::string& tagName, const uint64_t* value, int digits);
    // The low five bits, most significant first.
    void writeBinary5(const std::string& tagName, uint32_t value);
    void writeBool(const std::string& tagName, bool value);
    void writeBoolAt(const std::string& tagName, const bool* value);
    void writeString(const std::string& tagName, const std::string& value);
    void writeCString(const std::string& tagName, const char* value);
    // A fixed text field: up to its first zero byte within its size.
    void writeField(const std::string& tagName, const char* field, size_t size);
    void writeBytes16(const std::string& tagName, const uint8_t* bytes);
    void writeEndianness(const std::string& tagName, uint8_t value);
    void writeBptFeatures(const std::string& tagName, uint16_t value);
    void writeTriggerType(const std::string& tagName, uint32_t value);

    // ---- Enumerations --------------------------------------------------------------
    void writeReturn(const std::string& tagName, uint32_t value);
    void writeExecMode(const std::string& tagName, uint32_t value);
    void writeExecModeAt(const std::string& tagName, const uint32_t* value);
    void writeExceptionAction(const std::string& tagName, uint32_t value);
    void writeBptConfigure(const std::string& tagName, uint32_t value);
    void writeBptConditionOperator(const std::string& tagName, uint32_t value);
    void writeBptType(const std::string& tagName, uint32_t value);
    void writeFactoryErrorCode(const std::string& tagName, uint32_t value);
    void writeFactorySeverity(const std::string& tagName, uint32_t value);
    void writeMemReadWrite(const std::string& tagName, uint32_t value);
    void writeRegAccessAttribute(const std::string& tagName, uint32_t value);
    void writeRegDisplay(const std::string& tagName, uint32_t value);
    void writeRegType(const std::string& tagName, uint32_t value);
    void writeValueDataType(const std::string& tagName, uint32_t value);

    // ---- Lists ---------------------------------------------------------------------
    void writeBoolArray(const std::string& tagName, const bool* items, uint32_t count);
    void writeCharArray(const std::string& tagName, const char* items, uint32_t count);
    void writeU32Array(const std::string& tagName, const uint32_t* items, uint32_t count, bool hex = false);
    void writeU64Array(const std::string& tagName, const uint64_t* items, uint32_t count, bool hex = false);
    void writeByteArray(const std::string& tagName, const uint8_t* items, uint32_t count, bool hex = true);
    void writeOverlayIdArray(const std::string& tagName, const uint32_t* items, uint32_t count);
    void writeBptDescriptionArray(const std::string& tagName, const eslapi::QEDIBptDescription_t* items,
                                  uint32_t count);
    void writeExceptionArray(const std::string& tagName, const eslapi::QEDIException_t* items, uint32_t count);
    void writeExecModeArray(const std::string& tagName, const eslapi::QEDIExecMode_t* items, uint32_t count);
    void writeResetLevelArray(const std::string& tagName, const eslapi::QEDIResetLevel_t* items, uint32_t count);
    void writeMemSpaceInfoArray(const std::string& tagName, const eslapi::QEDIMemSpaceInfo_t* items,
                                uint32_t count);
    void writeMemBlockInfoArray(const std::string& tagName, const eslapi::QEDIMemBlockInfo_t* items,
                                uint32_t count);
    void writeRegGroupArray(const std::string& tagName, const eslapi::QEDIRegGroup_t* items, uint32_t count);
    void writeRegInfoArray(const std::string& tagName, const eslapi::QEDIRegInfo_t* items, uint32_t count);
    void writeRegArray(const std::string& tagName, const eslapi::QEDIReg_t* items, uint32_t count);
    void writeParameterInfoArray(const std::string& tagName, const eslapi::QEDIParameterInfo_t* items,
                                 uint32_t count);
    void writeParameterInfoArrayAt(const std::string& tagName, const eslapi::QEDIParameterInfo_t* items,
                                   const uint32_t* count);
    void writeParameterValueArray(const std::string& tagName, const eslapi::QEDIParameterValue_t* items,
                                  uint32_t count);
    // Up to and including the first value whose parameterID has all bits set.
    void writeParameterValueList(const std::string& tagName, const eslapi::QEDIParameterValue_t* items);
    void writeTargetInfoArray(const std::string& tagName, const eslapi::QEDITargetInfo_t* items, uint32_t count);
    void writePipeStageArray(const std::string& tagName, const eslapi::QEDIPipeStage_t* items, uint32_t count);
    void writePipeStageFieldArray(const std::string& tagName, const eslapi::QEDIPipeStageField_t* items,
                                  uint32_t count);

    // ---- Records -------------------------------------------------------------------
    void writeAddr(const std::string& tagName, const eslapi::QEDIAddr_t& value);
    void writeAddrComplete(const std::string& tagName, const eslapi::QEDIAddrComplete_t& value);
    void writeBptCondition(const std::string& tagName, const eslapi::QEDIBptCondition_t& value);
    void writeBptRequest(const std::string& tagName, const eslapi::QEDIBptRequest_t* value);
    void writeBptDescription(const std::string& tagName, const eslapi::QEDIBptDescription_t& value);
    void writeCacheInfo(const std::string& tagName, const eslapi::QEDICacheInfo_t* value);
    void writeException(const std::string& tagName, const eslapi::QEDIException_t& value);
    void writeExecModeEntry(const std::string& tagName, const eslapi::QEDIExecMode_t& value);
    void writeExecModeEntryAt(const std::string& tagName, const eslapi::QEDIExecMode_t* value);
    void writeResetLevel(const std::string& tagName, const eslapi::QEDIResetLevel_t& value);
    void writePipeStage(const std::string& tagName, const eslapi::QEDIPipeStage_t& value);
    void writePipeStageField(const std::string& tagName, const eslapi::QEDIPipeStageField_t& value);
    void writeFactoryErrorMessageAt(const std::string& tagName, const eslapi::QEDIFactoryErrorMessage_t* value);
    void writeMemSpaceInfo(const eslapi::QEDIMemSpaceInfo_t& value);
    void writeMemBlockInfo(const eslapi::QEDIMemBlockInfo_t& value);
    void writeParameterInfo(const std::string& tagName, const eslapi::QEDIParameterInfo_t& value);
    void writeParameterInfoAt(const std::string& tagName, const eslapi::QEDIParameterInfo_t* value);
    void writeParameterValue(const std::string& tagName, const eslapi::QEDIParameterValue_t& value);
    void writeRegGroup(const eslapi::QEDIRegGroup_t& value);
    void writeRegInfo(const eslapi::QEDIRegInfo_t& value);
    void writeRegDetails(const std::string& tagName, uint32_t type, uint32_t count);
    void writeSymbols(const std::string& tagName, uint32_t count, const char** symbols);
    void writeReg(const std::string& tagName, const eslapi::QEDIReg_t& value);
    void writeTargetFeatures(const std::string& tagName, const eslapi::QEDITargetFeatures_t* value);
    void writeTargetInfo(const std::string& tagName, const eslapi::QEDITargetInfo_t& value);
    void writeTargetInfoAt(const std::string& tagName, const eslapi::QEDITargetInfo_t* value);

    // A name from a table, or the invalid-value text with the value in hex.
    void writeEnum(const std::string& tagName, uint32_t value, const char* const* names, size_t count,
                   const char* invalidText);

protected:
    // The file is named prefix-<process id>.xml; version goes into the header.
    QEDILoggerXmlGenBase(const std::string& prefix, const std::string& version);
    static std::string hexText(uint64_t value, int digits);
    void put(const std::string& text);
    void open(const std::string& tagName) { writeTag(tagName, true, true); }
    void close(const std::string& tagName) { writeTag(tagName, false, true); }
    void writeElapsedTime(const std::string& tagName, bool asElement);
    void writeTargetInfoFields(const std::string& tagName, const eslapi::QEDITargetInfo_t& value,
                               bool withBackground);

    uint32_t callCounter = 0;
    uint32_t depth = 0;
    // The logger's names of memory spaces and registers; null when it has none.
    const std::map<uint32_t, std::string>* memSpaceNames = nullptr;
    const std::map<uint32_t, std::string>* regNames = nullptr;

private:
    template <class Item, class Write>
    void writeList(const std::string& tagName, const Item* items, uint32_t count, const std::string& nullName,
                   Write write);

    std::string prefix;
    std::string version;
    std::string name;
    std::string tailText;
    FILE* file = nullptr;
    bool tailEnabled = true;
    long long tailPosition = 0;
    // Length of the open call's provisional end tag at the start of the tail.
    size_t callTailLength = 0;
    std::string currentCallName;
    bool callOpen = false;
    uint64_t startTime = 0;
};

} // namespace QEDI2Logger

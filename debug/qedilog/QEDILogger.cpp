#include "debug/qedilog/QEDILogger.h"
#include "Framework/Core/Support/EnvironmentVariables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace QEDI2Logger {

using namespace eslapi;

namespace {

const char* const methodIdentifiers[QEDILogger::methodCount] = {
    "QEDIGetParameters",       "QEDISetParameters",          "QEDIXfaceGetFeature",
    "QEDIXfaceGetError",       "QEDIXfaceAddCallback",       "QEDIXfaceRemoveCallback",
    "QEDIXfaceBypass",         "QEDIBptGetList",             "QEDIBptSet",
    "QEDIBptClear",            "QEDIBptConfigure",           "QEDIExecGetModes",
    "QEDIExecGetResetLevels",  "QEDIExecSetMode",            "QEDIExecGetMode",
    "QEDIExecSingleStep",      "QEDIExecReset",              "QEDIExecContinue",
    "QEDIExecStop",            "QEDIExecGetExeptions",       "QEDIExecAssertException",
    "QEDIExecGetPipeStages",   "QEDIExecGetPipeStageFields", "QEDIGetInstructionCount",
    "QEDIGetCycleCount",       "QEDIRegGetGroups",           "QEDIRegGetMap",
    "QEDIRegGetCompound",      "QEDIRegWrite",               "QEDIRegRead",
    "QEDIGetPC",               "QEDIGetPC_bool",             "QEDIMemGetSpaces",
    "QEDIMemGetBlocks",        "QEDIMemWrite",               "QEDIMemRead",
    "QEDIMemGetOverlays",      "QEDIGetCacheInfo",           "QEDICacheRead",
    "QEDICacheWrite",          "QEDIVirtualToPhysical",      "QEDIPhysicalToVirtual",
    "QEDIGetDisassembler",     "QEDI_ObtainInterface",       "QEDIExecGetLoadedApplication",
    "QEDIGetParameterInfo",    "QEDIGetParameterValues",     "QEDI_GetTargetInfo",
    "QEDIBptRead",             "QEDIExecLoadApplication",    "QEDIExecUnloadApplication",
    "QEDIGetCommitedPCs"};
const char* const disassemblerIdentifiers[QEDILogger::disassemblerCount] = {
    "GetType",          "GetModeCount",           "GetModeNames",       "GetCurrentMode",
    "GetDisassembly",   "GetSourceReferenceForAddress", "GetAddressForSourceReference", "RecuieveModeName",
    "RecieveSourceReference", "RecieveDisassembly", "QEDIDISASSEMBLER_ObtainInterface", "GetInstructionType"};
const char* const callbackIdentifiers[QEDILogger::callbackCount] = {
    "AppliOpen", "AppliInput", "AppliOutput", "AppliClose",  "ModeChange", "Reset",
    "CycleTick", "KillInterface", "Bypass",   "LookupSymbol", "DoString",  "Refresh",
    "QEDICALLBACK_ObtainInterface"};

const char* const unknownCacheInfo = "unknown ChacheInfo";
const std::string returnLabel = "return";

// The number after a key: white space and a sign allowed, digits up to the
// first other character, none giving 0; negative numbers wrap.
uint32_t numberAfter(const std::string& line, size_t position)
{
    return uint32_t(std::strtol(line.c_str() + position, nullptr, 10));
}

uint64_t addressOf(const void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer);
}

void setFlags(std::atomic<bool>* flags, std::initializer_list<unsigned> indexes, bool enable)
{
    for (unsigned index : indexes)
        flags[index] = enable;
}

template <size_t N>
void setAllFlags(std::atomic<bool> (&flags)[N], bool enable)
{
    for (std::atomic<bool>& flag : flags)
        flag = enable;
}

} // namespace

// ---- Construction ---------------------------------------------------------------------

QEDILogger::QEDILogger(QEDI* target, const std::string& logFilePrefix, const std::string& parameterFileName)
    : target(target), writer(logFilePrefix)
{
    if (!target)
        throw QEDILoggerException("Uninitialised QEDI object");
    for (unsigned i = 0; i < methodCount; ++i)
        methodIndexes[methodIdentifiers[i]] = i;
    for (unsigned i = 0; i < disassemblerCount; ++i)
        disassemblerMethodIndexes[disassemblerIdentifiers[i]] = i;
    for (unsigned i = 0; i < callbackCount; ++i)
        callbackMethodIndexes[callbackIdentifiers[i]] = i;
    setAllFlags(methodFlags, true);
    setAllFlags(callbackFlags, true);
    setAllFlags(disassemblerFlags, true);
    readParameterFile(parameterFileName);
    writer.setMemSpaceNames(&memSpaceNames);
    writer.setRegNames(&regNames);
    writer.setCacheInfos(&cacheInfos);
    writer.openLogFile();
}

QEDILogger::~QEDILogger()
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        writer.closeLogFile();
    }
    if (ownsTarget)
        delete target;
    disassemblerLoggers.clear();
    callbackLoggers.clear();
}

void QEDILogger::setLogAll(bool enable)
{
    setAllFlags(methodFlags, enable);
}

void QEDILogger::setLogMethod(unsigned index, bool enable)
{
    if (index < methodCount)
        methodFlags[index] = enable;
}

void QEDILogger::setLogParameterCalls(bool enable)
{
    setFlags(methodFlags, {0, 1, 45, 46}, enable);
}

void QEDILogger::setLogInterfaceCalls(bool enable)
{
    setFlags(methodFlags, {2, 3, 4, 5, 6, 47}, enable);
}

void QEDILogger::setLogBreakpointCalls(bool enable)
{
    setFlags(methodFlags, {7, 8, 9, 10, 48}, enable);
}

void QEDILogger::setLogExecutionCalls(bool enable)
{
    setFlags(methodFlags, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 44, 49, 50}, enable);
}

void QEDILogger::setLogRegisterCalls(bool enable)
{
    setFlags(methodFlags, {25, 26, 27, 28, 29, 30, 31, 51}, enable);
}

void QEDILogger::setLogMemoryCalls(bool enable)
{
    setFlags(methodFlags, {32, 33, 34, 35, 36}, enable);
}

void QEDILogger::setLogCacheCalls(bool enable)
{
    setFlags(methodFlags, {37, 38, 39}, enable);
}

void QEDILogger::setLogAddressTranslationCalls(bool enable)
{
    setFlags(methodFlags, {40, 41}, enable);
}

void QEDILogger::setLogDisassemblerCalls(bool enable)
{
    methodFlags[42] = enable;
    setAllFlags(disassemblerFlags, enable);
}

void QEDILogger::setLogObtainInterface(bool enable)
{
    methodFlags[43] = enable;
}

void QEDICallbackLogger::setLogAllCallbacks(bool enable)
{
    setAllFlags(owner->callbackFlags, enable);
}

void QEDICallbackLogger::setLogCallback(unsigned index, bool enable)
{
    if (index < QEDILogger::callbackCount)
        owner->callbackFlags[index] = enable;
}

void QEDICallbackLogger::setLogApplicationIO(bool enable)
{
    setFlags(owner->callbackFlags, {0, 1, 2, 3, 10}, enable);
}

void QEDICallbackLogger::setLogNotifications(bool enable)
{
    setFlags(owner->callbackFlags, {4, 5, 6, 7}, enable);
}

void QEDICallbackLogger::setLogDebuggerRequests(bool enable)
{
    setFlags(owner->callbackFlags, {8, 9}, enable);
}

void QEDIDisassemblerLogger::setLogAllDisassemblerCalls(bool enable)
{
    setAllFlags(owner->disassemblerFlags, enable);
}

void QEDIDisassemblerLogger::setLogDisassemblerCall(unsigned index, bool enable)
{
    if (index < QEDILogger::disassemblerCount)
        owner->disassemblerFlags[index] = enable;
}

bool QEDILogger::isInCallRange(uint32_t callNumber) const
{
    if (fromCallNo == toCallNo)
        return true;
    if (toCallNo > fromCallNo)
        return callNumber >= fromCallNo && callNumber <= toCallNo;
    return callNumber >= fromCallNo;
}

void QEDILogger::readParameterFile(const std::string& fileName)
{
    if (fileName.empty())
        return;
    std::ifstream file(fileName);
    if (!file) {
        std::fprintf(stderr, "Unable to open parameter file \"%s\"\n", fileName.c_str());
        return;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line[0] == '#')
            continue;
        size_t key = line.find("fromCallNo=");
        if (key != std::string::npos) {
            fromCallNo = numberAfter(line, key + 11);
            continue;
        }
        key = line.find("toCallNo=");
        if (key != std::string::npos) {
            toCallNo = numberAfter(line, key + 9);
            continue;
        }
        if (line.empty() || line[0] == ' ')
            continue;
        auto method = methodIndexes.find(line);
        auto disassemblerMethod = disassemblerMethodIndexes.find(line);
        auto callback = callbackMethodIndexes.find(line);
        if (method != methodIndexes.end())
            methodFlags[method->second] = false;
        else if (disassemblerMethod != disassemblerMethodIndexes.end())
            disassemblerFlags[disassemblerMethod->second] = false;
        else if (callback != callbackMethodIndexes.end())
            callbackFlags[callback->second] = false;
        else
            std::printf("%s does not represent a valid method identifier, unable to process the line.\n",
                        line.c_str());
    }
}

uint32_t QEDILogger::filledCount(const uint32_t* actual, uint32_t requested) const
{
    if (!actual)
        return 0;
    return *actual < requested ? *actual : requested;
}

std::string QEDILogger::filledLabel(const std::string& label, const uint32_t* actual, uint32_t requested) const
{
    if (!actual)
        return label;
    return label + (*actual > requested ? "[desiredNumber]" : "[actualNumber]");
}

template <class Work, class Before, class After>
auto QEDILogger::logCall(const std::string& element, bool flag, bool alwaysWritten, uint64_t disassemblerAddress,
                         Before before, Work work, After after) -> decltype(work())
{
    uint32_t number = 0;
    bool isSelected = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (!alwaysWritten && !selected(flag, writer.callNumber() + 1))
            number = 0;
        else {
            number = writer.startCall(element, disassemblerAddress);
            isSelected = selected(flag, number);
            if (isSelected && logInParams) {
                writer.writeTag("in_params", true, true);
                before();
                writer.writeTag("in_params", false, true);
            }
            writer.writeTail(false, element);
        }
    }
    if (number == 0)
        return work();
    auto result = work();
    std::lock_guard<std::recursive_mutex> guard(lock);
    std::string name = writer.continueCall(number, element);
    if (isSelected)
        after(result);
    writer.writeTag(name, false, true);
    writer.writeTail(true, "");
    return result;
}

// ---- Operations -------------------------------------------------------------------------

CAInterface* QEDILogger::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDI.CAInterface.ObtainInterface", methodFlags[43], true, 0,
        [&] {
            w.writeString("ifName", ifName ? ifName : "");
            w.writeUnsigned("minRev", minRev);
            w.writeUnsignedAt("actualRev", actualRev);
        },
        [&]() -> CAInterface* {
            CAInterface* answer = target->ObtainInterface(ifName, minRev, actualRev);
            if (ifName && std::strcmp(ifName, QEDI::IFNAME()) == 0 && minRev == 0) {
                if (actualRev)
                    *actualRev = QEDI::IFREVISION();
                return this;
            }
            return answer;
        },
        [&](CAInterface*) {
            w.writeString("ifName[in]", ifName ? ifName : "");
            w.writeUnsigned("minRev[in]", minRev);
            w.writeUnsignedAt("actualRev[out]", actualRev);
        });
}

QEDIReturn_t QEDILogger::QEDIXfaceGetFeatures(QEDITargetFeatures_t* features)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIXfaceGetFeatures", methodFlags[2], true, 0, [&] { w.writeTargetFeatures("features", features); },
        [&] { return target->QEDIXfaceGetFeatures(features); },
        [&](QEDIReturn_t result) {
            w.writeTargetFeatures("features[out]", features);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                           char* errorMessage)
{
    QEDI2LoggerXmlGenRun& w = writer;
    auto text = [&] {
        return errorMessage ? std::string(errorMessage, strnlen(errorMessage, maxMessageLength)) : std::string();
    };
    return logCall(
        "QEDIXfaceGetError", methodFlags[3], true, 0,
        [&] {
            w.writeUnsigned("maxMessageLength", maxMessageLength);
            w.writeUnsignedAt("actualMessageLength", actualMessageLength);
            if (errorMessage)
                w.writeString("errorMessage", text());
            else
                w.writeNull("errorMessage");
        },
        [&] { return target->QEDIXfaceGetError(maxMessageLength, actualMessageLength, errorMessage); },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("maxMessageLength[in]", maxMessageLength);
            w.writeUnsignedAt("actualMessageLength[out]", actualMessageLength);
            if (errorMessage)
                w.writeString("errorMessage[out]", text());
            else
                w.writeNull("errorMessage[out]");
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIXfaceAddCallback(QEDICallbackObj* callback, const char* enable)
{
    QEDI2LoggerXmlGenRun& w = writer;
    auto flags = [&](const std::string& label) {
        if (enable)
            w.writeCharArray(label, enable, QEDI_CB_Count);
        else
            w.writeNull(label);
    };
    return logCall(
        "QEDIXfaceAddCallback", methodFlags[4], true, 0,
        [&] {
            w.writePointer("callback", callback);
            flags("enable");
        },
        [&] {
            QEDICallbackLogger* wrapper = nullptr;
            {
                std::lock_guard<std::recursive_mutex> guard(lock);
                for (auto& each : callbackLoggers)
                    if (each->debuggerObject() == callback)
                        wrapper = each.get();
                if (!wrapper && callback) {
                    callbackLoggers.emplace_back(new QEDICallbackLogger(this, callback));
                    wrapper = callbackLoggers.back().get();
                }
            }
            return target->QEDIXfaceAddCallback(wrapper, enable);
        },
        [&](QEDIReturn_t result) {
            w.writePointer("callback[in]", callback);
            flags("enable[in]");
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIXfaceRemoveCallback(QEDICallbackObj* callback)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIXfaceRemoveCallback", methodFlags[5], true, 0, [&] { w.writePointer("callback", callback); },
        [&] {
            QEDICallbackLogger* wrapper = nullptr;
            {
                std::lock_guard<std::recursive_mutex> guard(lock);
                for (auto& each : callbackLoggers)
                    if (each->debuggerObject() == callback)
                        wrapper = each.get();
            }
            QEDIReturn_t result = target->QEDIXfaceRemoveCallback(wrapper);
            // The target no longer calls the wrapper once its removal returned.
            std::lock_guard<std::recursive_mutex> guard(lock);
            callbackLoggers.remove_if(
                [wrapper](const std::unique_ptr<QEDICallbackLogger>& each) { return each.get() == wrapper; });
            return result;
        },
        [&](QEDIReturn_t result) {
            w.writePointer("callback[in]", callback);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response)
{
    QEDI2LoggerXmlGenRun& w = writer;
    auto responseText = [&](const std::string& label) {
        if (response)
            w.writeString(label, std::string(response, strnlen(response, maxResponseLength)));
        else
            w.writeNull(label);
    };
    auto commandText = [&](const std::string& label) {
        if (command)
            w.writeString(label, std::string(command, strnlen(command, commandLength)));
        else
            w.writeNull(label);
    };
    return logCall(
        "QEDIXfaceBypass", methodFlags[6], true, 0,
        [&] {
            w.writeUnsigned("commandLength", commandLength);
            commandText("command");
            w.writeUnsigned("maxResponseLength", maxResponseLength);
            responseText("response");
        },
        [&] { return target->QEDIXfaceBypass(commandLength, command, maxResponseLength, response); },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("commandLength[in]", commandLength);
            commandText("command[in]");
            w.writeUnsigned("maxResponseLength[in]", maxResponseLength);
            responseText("response[out]");
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIGetTargetInfo(QEDITargetInfo_t* targetInfo)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIGetTargetInfo", methodFlags[47], true, 0, [&] { w.writeTargetInfoAt("targetInfo", targetInfo); },
        [&] { return target->QEDIGetTargetInfo(targetInfo); },
        [&](QEDIReturn_t result) {
            w.writeTargetInfoAt("targetInfo[out]", targetInfo);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams, QEDIParameterInfo_t* params)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIGetParameters", methodFlags[0], true, 0,
        [&] {
            w.writeUnsigned("startIndex", startIndex);
            w.writeUnsigned("desiredNumOfParams", desiredNumOfParams);
            w.writeUnsignedAt("actualNumOfParams", actualNumOfParams);
            w.writeParameterInfoArray("params", params, desiredNumOfParams);
        },
        [&] { return target->QEDIGetParameters(startIndex, desiredNumOfParams, actualNumOfParams, params); },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("startIndex", startIndex);
            w.writeUnsigned("desiredNumOfParams", desiredNumOfParams);
            w.writeUnsignedAt("actualNumOfParams", actualNumOfParams);
            w.writeParameterInfoArray(filledLabel("params", actualNumOfParams, desiredNumOfParams), params,
                                      filledCount(actualNumOfParams, desiredNumOfParams));
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIGetParameterInfo(const char* parameterName, QEDIParameterInfo_t* param)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIGetParameterInfo", methodFlags[45], true, 0,
        [&] {
            w.writeCString("parameterName", parameterName);
            w.writeParameterInfoAt("param", param);
        },
        [&] { return target->QEDIGetParameterInfo(parameterName, param); },
        [&](QEDIReturn_t result) {
            w.writeCString("parameterName[in]", parameterName);
            w.writeParameterInfoAt("param[out]", param);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                                QEDIParameterValue_t* paramValuesOut)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIGetParameterValues", methodFlags[46], true, 0,
        [&] {
            w.writeUnsigned("parameterCount", parameterCount);
            w.writeUnsignedAt("actualNumOfParamsRead", actualNumOfParamsRead);
            w.writeParameterValueArray("paramValuesOut", paramValuesOut, parameterCount);
        },
        [&] { return target->QEDIGetParameterValues(parameterCount, actualNumOfParamsRead, paramValuesOut); },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("parameterCount[in]", parameterCount);
            w.writeUnsignedAt("actualNumOfParamsRead[out]", actualNumOfParamsRead);
            w.writeParameterValueArray(filledLabel("paramValuesOut[out]", actualNumOfParamsRead, parameterCount),
                                       paramValuesOut, filledCount(actualNumOfParamsRead, parameterCount));
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDISetParameters(uint32_t parameterCount, QEDIParameterValue_t* parameters,
                                           QEDIFactoryErrorMessage_t* error)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDISetParameters", methodFlags[1], true, 0,
        [&] {
            w.writeUnsigned("parameterCount", parameterCount);
            w.writeParameterValueArray("parameters", parameters, parameterCount);
            w.writeFactoryErrorMessageAt("error", error);
        },
        [&] { return target->QEDISetParameters(parameterCount, parameters, error); },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("parameterCount[in]", parameterCount);
            w.writeParameterValueArray("parameters", parameters, parameterCount);
            w.writeFactoryErrorMessageAt("error", error);
            w.writeReturn(returnLabel, result);
        });
}

// The list operations: start index, desired count, actual count and the
// array the target fills.
#define KQ_LOG_LIST(ELEMENT, INDEX, START, DESIRED, ACTUAL, ARRAY, WRITE, CALL)                                       \
    QEDI2LoggerXmlGenRun& w = writer;                                                                                \
    return logCall(                                                                                                  \
        ELEMENT, methodFlags[INDEX], true, 0,                                                                        \
        [&] {                                                                                                        \
            w.writeUnsigned(#START, START);                                                                          \
            w.writeUnsigned(#DESIRED, DESIRED);                                                                      \
            w.writeUnsignedAt(#ACTUAL, ACTUAL);                                                                      \
            w.WRITE(#ARRAY, ARRAY, DESIRED);                                                                         \
        },                                                                                                           \
        [&] { return CALL; },                                                                                        \
        [&](QEDIReturn_t result) {                                                                                   \
            w.writeUnsigned(#START "[in]", START);                                                                   \
            w.writeUnsigned(#DESIRED "[in]", DESIRED);                                                               \
            w.writeUnsignedAt(#ACTUAL "[out]", ACTUAL);                                                              \
            w.WRITE(filledLabel(#ARRAY "[out]", ACTUAL, DESIRED), ARRAY, filledCount(ACTUAL, DESIRED));              \
            w.writeReturn(returnLabel, result);                                                                      \
        })

QEDIReturn_t QEDILogger::QEDIExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes,
                                          uint32_t* actualNumOfModes, QEDIExecMode_t* execModes)
{
    KQ_LOG_LIST("QEDIExecGetModes", 11, startModeIndex, desiredNumOfModes, actualNumOfModes, execModes,
                writeExecModeArray,
                target->QEDIExecGetModes(startModeIndex, desiredNumOfModes, actualNumOfModes, execModes));
}

QEDIReturn_t QEDILogger::QEDIExecGetResetLevels(uint32_t startResetLevelIndex, uint32_t desiredNumOfResetLevels,
                                                uint32_t* actualNumOfResetLevels, QEDIResetLevel_t* resetLevels)
{
    KQ_LOG_LIST("QEDIExecGetResetLevels", 12, startResetLevelIndex, desiredNumOfResetLevels, actualNumOfResetLevels,
                resetLevels, writeResetLevelArray,
                target->QEDIExecGetResetLevels(startResetLevelIndex, desiredNumOfResetLevels, actualNumOfResetLevels,
                                               resetLevels));
}

QEDIReturn_t QEDILogger::QEDIExecGetExceptions(uint32_t startExceptionIndex, uint32_t desiredNumOfExceptions,
                                               uint32_t* actualNumOfExceptions, QEDIException_t* exceptions)
{
    KQ_LOG_LIST("QEDIExecGetExceptions", 19, startExceptionIndex, desiredNumOfExceptions, actualNumOfExceptions,
                exceptions, writeExceptionArray,
                target->QEDIExecGetExceptions(startExceptionIndex, desiredNumOfExceptions, actualNumOfExceptions,
                                              exceptions));
}

QEDIReturn_t QEDILogger::QEDIExecGetPipeStages(uint32_t startPipeStageIndex, uint32_t desiredNumOfPipeStages,
                                               uint32_t* actualNumOfPipeStages, QEDIPipeStage_t* pipeStages)
{
    KQ_LOG_LIST("QEDIExecGetPipeStages", 21, startPipeStageIndex, desiredNumOfPipeStages, actualNumOfPipeStages,
                pipeStages, writePipeStageArray,
                target->QEDIExecGetPipeStages(startPipeStageIndex, desiredNumOfPipeStages, actualNumOfPipeStages,
                                              pipeStages));
}

QEDIReturn_t QEDILogger::QEDIExecGetPipeStageFields(uint32_t startPipeStageFieldIndex,
                                                    uint32_t desiredNumOfPipeStageFields,
                                                    uint32_t* actualNumOfPipeStageFields,
                                                    QEDIPipeStageField_t* pipeStageFields)
{
    KQ_LOG_LIST("QEDIExecGetPipeStageFields", 22, startPipeStageFieldIndex, desiredNumOfPipeStageFields,
                actualNumOfPipeStageFields, pipeStageFields, writePipeStageFieldArray,
                target->QEDIExecGetPipeStageFields(startPipeStageFieldIndex, desiredNumOfPipeStageFields,
                                                   actualNumOfPipeStageFields, pipeStageFields));
}

QEDIReturn_t QEDILogger::QEDIRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                          uint32_t* actualNumOfRegGroups, QEDIRegGroup_t* reg)
{
    KQ_LOG_LIST("QEDIRegGetGroups", 25, groupIndex, desiredNumOfRegGroups, actualNumOfRegGroups, reg,
                writeRegGroupArray, target->QEDIRegGetGroups(groupIndex, desiredNumOfRegGroups, actualNumOfRegGroups, reg));
}

QEDIReturn_t QEDILogger::QEDICommitedPCs(uint32_t startIndex, uint32_t desiredCount, uint32_t* actualCount,
                                         uint64_t* pcs)
{
    KQ_LOG_LIST("QEDICommitedPCs", 51, startIndex, desiredCount, actualCount, pcs, writeU64Array,
                target->QEDICommitedPCs(startIndex, desiredCount, actualCount, pcs));
}

QEDIReturn_t QEDILogger::QEDIGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNumOfActiveOverlays,
                                         uint32_t* actualNumOfActiveOverlays, uint32_t* overlays)
{
    KQ_LOG_LIST("QEDIGetOverlays", 36, activeOverlayIndex, desiredNumOfActiveOverlays, actualNumOfActiveOverlays,
                overlays, writeOverlayIdArray,
                target->QEDIGetOverlays(activeOverlayIndex, desiredNumOfActiveOverlays, actualNumOfActiveOverlays,
                                        overlays));
}

QEDIReturn_t QEDILogger::QEDIBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                        QEDIBptDescription_t* breakpoints)
{
    KQ_LOG_LIST("QEDIBptGetList", 7, startIndex, desiredNumOfBpts, actualNumOfBpts, breakpoints,
                writeBptDescriptionArray, target->QEDIBptGetList(startIndex, desiredNumOfBpts, actualNumOfBpts, breakpoints));
}

QEDIReturn_t QEDILogger::QEDIMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                          uint32_t* actualNumOfMemSpaces, QEDIMemSpaceInfo_t* memSpaces)
{
    KQ_LOG_LIST("QEDIMemGetSpaces", 32, startMemSpaceIndex, desiredNumOfMemSpaces, actualNumOfMemSpaces, memSpaces,
                writeMemSpaceInfoArray, ([&] {
                    QEDIReturn_t result = target->QEDIMemGetSpaces(startMemSpaceIndex, desiredNumOfMemSpaces,
                                                                   actualNumOfMemSpaces, memSpaces);
                    std::lock_guard<std::recursive_mutex> guard(lock);
                    for (uint32_t i = 0; memSpaces && i < filledCount(actualNumOfMemSpaces, desiredNumOfMemSpaces); ++i)
                        memSpaceNames[memSpaces[i].memSpaceId] = memSpaces[i].name;
                    return result;
                }()));
}

#undef KQ_LOG_LIST

QEDIReturn_t QEDILogger::QEDIMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks,
                                          uint32_t* actualNumOfMemBlocks, QEDIMemBlockInfo_t* memBlocks)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIMemGetBlocks", methodFlags[33], true, 0,
        [&] {
            w.writeUnsigned("memorySpace", memorySpace);
            w.writeUnsigned("memBlockIndex", memBlockIndex);
            w.writeUnsigned("desiredNumOfMemBlocks", desiredNumOfMemBlocks);
            w.writeUnsignedAt("actualNumOfMemBlocks", actualNumOfMemBlocks);
            w.writeMemBlockInfoArray("memBlocks", memBlocks, desiredNumOfMemBlocks);
        },
        [&] {
            return target->QEDIMemGetBlocks(memorySpace, memBlockIndex, desiredNumOfMemBlocks, actualNumOfMemBlocks,
                                            memBlocks);
        },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("memorySpace[in]", memorySpace);
            w.writeUnsigned("memBlockIndex[in]", memBlockIndex);
            w.writeUnsigned("desiredNumOfMemBlocks[in]", desiredNumOfMemBlocks);
            w.writeUnsignedAt("actualNumOfMemBlocks[out]", actualNumOfMemBlocks);
            w.writeMemBlockInfoArray(filledLabel("memBlocks[out]", actualNumOfMemBlocks, desiredNumOfMemBlocks),
                                     memBlocks, filledCount(actualNumOfMemBlocks, desiredNumOfMemBlocks));
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIRegGetMap(uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters,
                                       uint32_t* actualNumOfRegisters, QEDIRegInfo_t* reg)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIRegGetMap", methodFlags[26], true, 0,
        [&] {
            w.writeUnsigned("groupID", groupID);
            w.writeUnsigned("startRegisterIndex", startRegisterIndex);
            w.writeUnsigned("desiredNumOfRegisters", desiredNumOfRegisters);
            w.writeUnsignedAt("actualNumOfRegisters", actualNumOfRegisters);
            w.writeRegInfoArray("reg", reg, desiredNumOfRegisters);
        },
        [&] {
            QEDIReturn_t result =
                target->QEDIRegGetMap(groupID, startRegisterIndex, desiredNumOfRegisters, actualNumOfRegisters, reg);
            std::lock_guard<std::recursive_mutex> guard(lock);
            for (uint32_t i = 0; reg && i < filledCount(actualNumOfRegisters, desiredNumOfRegisters); ++i)
                regNames[reg[i].regNumber] = reg[i].name;
            return result;
        },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("groupID[in]", groupID);
            w.writeUnsigned("startRegisterIndex[in]", startRegisterIndex);
            w.writeUnsigned("desiredNumOfRegisters[in]", desiredNumOfRegisters);
            w.writeUnsignedAt("actualNumOfRegisters[out]", actualNumOfRegisters);
            w.writeRegInfoArray(filledLabel("reg[out]", actualNumOfRegisters, desiredNumOfRegisters), reg,
                                filledCount(actualNumOfRegisters, desiredNumOfRegisters));
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIRegGetCompound(uint32_t reg, uint32_t componentIndex, uint32_t desiredNumOfComponents,
                                            uint32_t* actualNumOfcomponents, uint32_t* components)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIRegGetCompound", methodFlags[27], true, 0,
        [&] {
            w.writeUnsigned("reg", reg);
            w.writeUnsigned("componentIndex", componentIndex);
            w.writeUnsigned("desiredNumOfComponents", desiredNumOfComponents);
            w.writeUnsignedAt("actualNumOfcomponents", actualNumOfcomponents);
            w.writeU32Array("components", components, desiredNumOfComponents);
        },
        [&] {
            return target->QEDIRegGetCompound(reg, componentIndex, desiredNumOfComponents, actualNumOfcomponents,
                                              components);
        },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("reg[in]", reg);
            w.writeUnsigned("componentIndex[in]", componentIndex);
            w.writeUnsigned("desiredNumOfComponents[in]", desiredNumOfComponents);
            w.writeUnsignedAt("actualNumOfcomponents[out]", actualNumOfcomponents);
            w.writeU32Array(filledLabel("components[out]", actualNumOfcomponents, desiredNumOfComponents), components,
                            filledCount(actualNumOfcomponents, desiredNumOfComponents));
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIRegWrite(uint32_t regCount, QEDIReg_t* reg, uint32_t* numOfRegsWritten,
                                      int8_t doSideEffects)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIRegWrite", methodFlags[28], true, 0,
        [&] {
            w.writeUnsigned("regCount", regCount);
            w.writeRegArray("reg", reg, regCount);
            w.writeUnsignedAt("numOfRegsWritten", numOfRegsWritten);
            w.writeUnsigned("doSideEffects", uint8_t(doSideEffects));
        },
        [&] { return target->QEDIRegWrite(regCount, reg, numOfRegsWritten, doSideEffects); },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("regCount[in]", regCount);
            w.writeRegArray(filledLabel("reg[in/out]", numOfRegsWritten, regCount), reg,
                            filledCount(numOfRegsWritten, regCount));
            w.writeUnsignedAt("numOfRegsWritten[out]", numOfRegsWritten);
            w.writeUnsigned("doSideEffects[in]", uint8_t(doSideEffects));
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIRegRead(uint32_t regCount, QEDIReg_t* reg, uint32_t* numRegsRead, int8_t doSideEffects)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIRegRead", methodFlags[29], true, 0,
        [&] {
            w.writeUnsigned("regCount", regCount);
            w.writeRegArray("reg", reg, regCount);
            w.writeUnsignedAt("numRegsRead", numRegsRead);
            w.writeUnsigned("doSideEffects", uint8_t(doSideEffects));
        },
        [&] { return target->QEDIRegRead(regCount, reg, numRegsRead, doSideEffects); },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("regCount[in]", regCount);
            w.writeRegArray(filledLabel("reg[in/out]", numRegsRead, regCount), reg, filledCount(numRegsRead, regCount));
            w.writeUnsignedAt("numRegsRead[out]", numRegsRead);
            w.writeUnsigned("doSideEffects[in]", uint8_t(doSideEffects));
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIExecSetMode(uint32_t execMode)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIExecSetMode", methodFlags[13], true, 0, [&] { w.writeExecMode("execMode", execMode); },
        [&] { return target->QEDIExecSetMode(execMode); },
        [&](QEDIReturn_t result) {
            w.writeExecMode("execMode[in]", execMode);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIExecGetMode(uint32_t* execMode)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIExecGetMode", methodFlags[14], true, 0, [&] { w.writeExecModeAt("execMode", execMode); },
        [&] { return target->QEDIExecGetMode(execMode); },
        [&](QEDIReturn_t result) {
            w.writeExecModeAt("execMode[out]", execMode);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIExecSingleStep(uint32_t instructionCount, int8_t stepCycle, int8_t stepOver)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIExecSingleStep", methodFlags[15], true, 0,
        [&] {
            w.writeUnsigned("instructionCount", instructionCount);
            w.writeUnsigned("stepCycle", uint8_t(stepCycle));
            w.writeUnsigned("stepOver", uint8_t(stepOver));
        },
        [&] { return target->QEDIExecSingleStep(instructionCount, stepCycle, stepOver); },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("instructionCount[in]", instructionCount);
            w.writeUnsigned("stepCycle[in]", uint8_t(stepCycle));
            w.writeUnsigned("stepOver[in]", uint8_t(stepOver));
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIExecReset(uint32_t resetLevel)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIExecReset", methodFlags[16], true, 0, [&] { w.writeUnsigned("resetLevel0", resetLevel); },
        [&] { return target->QEDIExecReset(resetLevel); },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("resetLevel0[in]", resetLevel);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIExecContinue()
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIExecContinue", methodFlags[17], true, 0, [] {}, [&] { return target->QEDIExecContinue(); },
        [&](QEDIReturn_t result) { w.writeReturn(returnLabel, result); });
}

QEDIReturn_t QEDILogger::QEDIExecStop()
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIExecStop", methodFlags[18], true, 0, [] {}, [&] { return target->QEDIExecStop(); },
        [&](QEDIReturn_t result) { w.writeReturn(returnLabel, result); });
}

QEDIReturn_t QEDILogger::QEDIExecAssertException(uint32_t exception, uint32_t action)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIExecAssertException", methodFlags[20], true, 0,
        [&] {
            w.writeUnsigned("exception", exception);
            w.writeExceptionAction("action", action);
        },
        [&] { return target->QEDIExecAssertException(exception, action); },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("exception[in]", exception);
            w.writeExceptionAction("action[in]", action);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                 const char* parameters)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIExecLoadApplication", methodFlags[49], true, 0,
        [&] {
            w.writeCString("filename", filename);
            w.writeBool("loadData", loadData);
            w.writeBool("verbose", verbose);
            w.writeCString("parameters", parameters);
        },
        [&] { return target->QEDIExecLoadApplication(filename, loadData, verbose, parameters); },
        [&](QEDIReturn_t result) {
            w.writeCString("filename[in]", filename);
            w.writeBool("loadData[in]", loadData);
            w.writeBool("verbose[in]", verbose);
            w.writeCString("parameters[in]", parameters);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIExecUnloadApplication(const char* filename)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIExecUnloadApplication", methodFlags[50], true, 0, [&] { w.writeCString("filename", filename); },
        [&] { return target->QEDIExecUnloadApplication(filename); },
        [&](QEDIReturn_t result) {
            w.writeCString("filename[in]", filename);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNumberOfApplications,
                                                       uint32_t* actualNumberOfApplicationsReturned,
                                                       char* filenamesOut, uint32_t filenameLength,
                                                       char* parametersOut, uint32_t parametersLength)
{
    QEDI2LoggerXmlGenRun& w = writer;
    auto text = [&](const std::string& label, const char* buffer, uint32_t length) {
        if (buffer)
            w.writeString(label, std::string(buffer, strnlen(buffer, length)));
        else
            w.writeNull(label);
    };
    return logCall(
        "QEDIExecGetLoadedApplications", methodFlags[44], true, 0,
        [&] {
            w.writeUnsigned("startIndex", startIndex);
            w.writeUnsigned("desiredNumberOfApplications", desiredNumberOfApplications);
            w.writeUnsignedAt("actualNumberOfApplicatiosReturneWriteut", actualNumberOfApplicationsReturned);
            text("filenamesOut", filenamesOut, filenameLength);
            w.writeUnsigned("filenameLength", filenameLength);
            text("parametersOut", parametersOut, parametersLength);
            w.writeUnsigned("parametersLength", parametersLength);
        },
        [&] {
            return target->QEDIExecGetLoadedApplications(startIndex, desiredNumberOfApplications,
                                                         actualNumberOfApplicationsReturned, filenamesOut,
                                                         filenameLength, parametersOut, parametersLength);
        },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("startIndex[in]", startIndex);
            w.writeUnsigned("desiredNumberOfApplications[in]", desiredNumberOfApplications);
            w.writeUnsignedAt("actualNumberOfApplicatiosReturneWriteut[out]", actualNumberOfApplicationsReturned);
            text("filenamesOut[out]", filenamesOut, filenameLength);
            text("parametersOut[out]", parametersOut, parametersLength);
            w.writeUnsigned("parametersLength[in]", parametersLength);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIGetInstructionCount(uint64_t* instructionCount)
{
    QEDI2LoggerXmlGenRun& w = writer;
    auto count = [&](const std::string& label) {
        if (instructionCount)
            w.writeUnsigned(label, *instructionCount);
        else
            w.writeNull(label);
    };
    return logCall(
        "QEDIGetInstructionCount", methodFlags[23], true, 0, [&] { count("instructionCount"); },
        [&] { return target->QEDIGetInstructionCount(instructionCount); },
        [&](QEDIReturn_t result) {
            count("instructionCount[out]");
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIGetCycleCount(uint64_t* cycleCount, bool systemCycles)
{
    QEDI2LoggerXmlGenRun& w = writer;
    auto count = [&](const std::string& label) {
        if (cycleCount)
            w.writeUnsigned(label, *cycleCount);
        else
            w.writeNull(label);
    };
    return logCall(
        "QEDIGetCycleCount", methodFlags[24], true, 0,
        [&] {
            count("cycleCount");
            w.writeBool("systemCycles", systemCycles);
        },
        [&] { return target->QEDIGetCycleCount(cycleCount, systemCycles); },
        [&](QEDIReturn_t result) {
            count("cycleCount[out]");
            w.writeBool("systemCycles[in]", systemCycles);
            w.writeReturn(returnLabel, result);
        });
}

uint64_t QEDILogger::QEDIGetPC(bool* is_virtual)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIGetPC", methodFlags[31], true, 0, [&] { w.writeBoolAt("is_virtual", is_virtual); },
        [&] { return target->QEDIGetPC(is_virtual); },
        [&](uint64_t result) {
            w.writeBoolAt("is_virtual[out]", is_virtual);
            w.writeHex(returnLabel, result, 16);
        });
}

uint64_t QEDILogger::QEDIGetPC()
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIGetPC", methodFlags[30], true, 0, [] {}, [&] { return target->QEDIGetPC(); },
        [&](uint64_t result) { w.writeHex(returnLabel, result, 16); });
}

QEDIReturn_t QEDILogger::QEDIMemWrite(QEDIAddrComplete_t startAddress, uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                                      const uint8_t* data, uint32_t* actualNumOfUnitsWritten, int8_t doSideEffects)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIMemWrite", methodFlags[34], true, 0,
        [&] {
            w.writeAddrComplete("startAddress", startAddress);
            w.writeUnsigned("unitsToWrite", unitsToWrite);
            w.writeUnsigned("unitSizeInBytes", unitSizeInBytes);
            w.writeByteArray("data", data, unitsToWrite);
            w.writeUnsignedAt("actualNumOfUnitsWritten", actualNumOfUnitsWritten);
            w.writeUnsigned("doSideEffects", uint8_t(doSideEffects));
        },
        [&] {
            return target->QEDIMemWrite(startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                                        doSideEffects);
        },
        [&](QEDIReturn_t result) {
            w.writeAddrComplete("startAddress[in]", startAddress);
            w.writeUnsigned("unitsToWrite[in]", unitsToWrite);
            w.writeUnsigned("unitSizeInBytes[in]", unitSizeInBytes);
            w.writeByteArray("data[in]", data, unitsToWrite);
            w.writeUnsignedAt("actualNumOfUnitsWritten[out]", actualNumOfUnitsWritten);
            w.writeUnsigned("doSideEffects[in]", uint8_t(doSideEffects));
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIMemRead(QEDIAddrComplete_t startAddress, uint32_t unitsToRead, uint32_t unitSizeInBytes,
                                     uint8_t* data, uint32_t* actualNumOfUnitsRead, int8_t doSideEffects)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIMemRead", methodFlags[35], true, 0,
        [&] {
            w.writeAddrComplete("startAddress", startAddress);
            w.writeUnsigned("unitsToRead", unitsToRead);
            w.writeUnsigned("unitSizeInBytes", unitSizeInBytes);
            w.writeByteArray("data", data, unitsToRead);
            w.writeUnsignedAt("actualNumOfUnitsRead", actualNumOfUnitsRead);
            w.writeUnsigned("doSideEffects", uint8_t(doSideEffects));
        },
        [&] {
            return target->QEDIMemRead(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                                       doSideEffects);
        },
        [&](QEDIReturn_t result) {
            w.writeAddrComplete("startAddress[in]", startAddress);
            w.writeUnsigned("unitsToRead[in]", unitsToRead);
            w.writeUnsigned("unitSizeInBytes[in]", unitSizeInBytes);
            w.writeByteArray(filledLabel("data[out]", actualNumOfUnitsRead, unitsToRead), data,
                             filledCount(actualNumOfUnitsRead, unitsToRead));
            w.writeUnsignedAt("actualNumOfUnitsRead[out]", actualNumOfUnitsRead);
            w.writeUnsigned("doSideEffects[in]", uint8_t(doSideEffects));
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIBptRead(uint32_t breakpointId, QEDIBptRequest_t* requestOut)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIBptRead", methodFlags[48], true, 0,
        [&] {
            w.writeUnsigned("breakpointId", breakpointId);
            w.writeBptRequest("requestOut", requestOut);
        },
        [&] { return target->QEDIBptRead(breakpointId, requestOut); },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("breakpointId[in]", breakpointId);
            w.writeBptRequest("requestOut[out]", requestOut);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIBptSet(QEDIBptRequest_t* request, uint32_t* breakpoint)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIBptSet", methodFlags[8], true, 0,
        [&] {
            w.writeBptRequest("request", request);
            w.writeUnsignedAt("breakpoint", breakpoint);
        },
        [&] { return target->QEDIBptSet(request, breakpoint); },
        [&](QEDIReturn_t result) {
            w.writeBptRequest("request[in]", request);
            w.writeUnsignedAt("breakpoint[out]", breakpoint);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIBptClear(uint32_t breakpointId)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIBptClear", methodFlags[9], true, 0, [&] { w.writeUnsigned("breakpointId", breakpointId); },
        [&] { return target->QEDIBptClear(breakpointId); },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("breakpointId[in]", breakpointId);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIBptConfigure(uint32_t breakpointId, QEDIBptConfigure_t configuration)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIBptConfigure", methodFlags[10], true, 0,
        [&] {
            w.writeUnsigned("breakpointId", breakpointId);
            w.writeBptConfigure("configuration", configuration);
        },
        [&] { return target->QEDIBptConfigure(breakpointId, configuration); },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("breakpointId[in]", breakpointId);
            w.writeBptConfigure("configuration[in]", configuration);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDIGetCacheInfo(uint32_t memSpaceID, QEDICacheInfo_t* cacheInfo)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDIGetCacheInfo", methodFlags[37], true, 0,
        [&] {
            w.writeUnsigned("memSpaceID", memSpaceID);
            w.writeCacheInfo("cacheInfo", cacheInfo);
        },
        [&] {
            QEDIReturn_t result = target->QEDIGetCacheInfo(memSpaceID, cacheInfo);
            std::lock_guard<std::recursive_mutex> guard(lock);
            if (cacheInfo)
                cacheInfos[memSpaceID] = *cacheInfo;
            return result;
        },
        [&](QEDIReturn_t result) {
            w.writeUnsigned("memSpaceID[in]", memSpaceID);
            w.writeCacheInfo("cacheInfo[out]", cacheInfo);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDICacheRead(QEDIAddr_t addr, uint32_t linesToRead, uint8_t* data, uint8_t* tags,
                                       bool* is_dirty, bool* is_valid, uint32_t* numLinesRead, int8_t doSideEffects)
{
    QEDI2LoggerXmlGenRun& w = writer;
    bool unknown = false;
    auto cacheData = [&](const std::string& dataLabel, const std::string& tagsLabel) {
        if (unknown) {
            w.writeString(dataLabel, unknownCacheInfo);
            w.writeString(tagsLabel, unknownCacheInfo);
        }
    };
    return logCall(
        "QEDICacheRead", methodFlags[38], true, 0,
        [&] {
            unknown = cacheInfos.count(addr.spaceId) == 0;
            w.writeAddr("addr", addr);
            w.writeUnsigned("linesToRead", linesToRead);
            cacheData("data", "tags");
            w.writeBoolArray("is_dirty", is_dirty, linesToRead);
            w.writeBoolArray("is_valid", is_valid, linesToRead);
            w.writeUnsignedAt("numLinesRead", numLinesRead);
            w.writeBool("doSideEffects", doSideEffects != 0);
        },
        [&] {
            {
                std::lock_guard<std::recursive_mutex> guard(lock);
                unknown = cacheInfos.count(addr.spaceId) == 0;
            }
            return target->QEDICacheRead(addr, linesToRead, data, tags, is_dirty, is_valid, numLinesRead,
                                         doSideEffects);
        },
        [&](QEDIReturn_t result) {
            w.writeAddr("addr[in]", addr);
            w.writeUnsigned("linesToRead[in]", linesToRead);
            if (numLinesRead) {
                cacheData("data[out]", "tags[out]");
                w.writeBoolArray("is_dirty[out]", is_dirty, filledCount(numLinesRead, linesToRead));
                w.writeBoolArray("is_valid[out]", is_valid, filledCount(numLinesRead, linesToRead));
            }
            w.writeUnsignedAt("numLinesRead[out]", numLinesRead);
            w.writeBool("doSideEffects[in]", doSideEffects != 0);
            w.writeReturn(returnLabel, result);
        });
}

QEDIReturn_t QEDILogger::QEDICacheWrite(QEDIAddr_t addr, uint32_t linesToWrite, const uint8_t* data,
                                        const uint8_t* tags, const bool* is_dirty, const bool* is_valid,
                                        uint32_t* numLinesWritten, int8_t doSideEffects)
{
    QEDI2LoggerXmlGenRun& w = writer;
    bool unknown = false;
    auto cacheData = [&](const std::string& dataLabel, const std::string& tagsLabel) {
        if (unknown) {
            w.writeString(dataLabel, unknownCacheInfo);
            w.writeString(tagsLabel, unknownCacheInfo);
        }
    };
    return logCall(
        "QEDICacheWrite", methodFlags[39], true, 0,
        [&] {
            unknown = cacheInfos.count(addr.spaceId) == 0;
            w.writeAddr("addr", addr);
            w.writeUnsigned("linesToWrite", linesToWrite);
            cacheData("data", "tags");
            w.writeBoolArray("is_dirty", is_dirty, linesToWrite);
            w.writeBoolArray("is_valid", is_valid, linesToWrite);
            w.writeUnsignedAt("numLinesRead", numLinesWritten);
            w.writeBool("doSideEffects", doSideEffects != 0);
        },
        [&] {
            {
                std::lock_guard<std::recursive_mutex> guard(lock);
                unknown = cacheInfos.count(addr.spaceId) == 0;
            }
            return target->QEDICacheWrite(addr, linesToWrite, data, tags, is_dirty, is_valid, numLinesWritten,
                                          doSideEffects);
        },
        [&](QEDIReturn_t result) {
            w.writeAddr("addr[in]", addr);
            w.writeUnsigned("linesToWrite[in]", linesToWrite);
            if (numLinesWritten) {
                cacheData("data[in]", "tags[in]");
                w.writeBoolArray("is_dirty[out]", is_dirty, filledCount(numLinesWritten, linesToWrite));
                w.writeBoolArray("is_valid[out]", is_valid, filledCount(numLinesWritten, linesToWrite));
            }
            w.writeUnsignedAt("numLinesWritten[out]", numLinesWritten);
            w.writeBool("doSideEffects[in]", doSideEffects != 0);
            w.writeReturn(returnLabel, result);
        });
}

QEDIDisassembler* QEDILogger::QEDIGetDisassembler()
{
    QEDI2LoggerXmlGenRun& w = writer;
    QEDIDisassembler* disassembler = logCall(
        "QEDIGetDisassembler", methodFlags[42], false, 0, [] {}, [&] { return target->QEDIGetDisassembler(); },
        [&](QEDIDisassembler* result) { w.writePointer(returnLabel, result); });
    if (!disassembler)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(lock);
    std::unique_ptr<QEDIDisassemblerLogger>& wrapper = disassemblerLoggers[disassembler];
    if (!wrapper)
        wrapper.reset(new QEDIDisassemblerLogger(disassembler, this));
    return wrapper.get();
}

QEDIAddrComplete_t QEDILogger::VirtualToPhysical(QEDIAddrComplete_t vaddr)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDI.VirtualToPhysical", methodFlags[40], true, 0, [&] { w.writeAddrComplete("vaddr", vaddr); },
        [&] { return target->VirtualToPhysical(vaddr); },
        [&](const QEDIAddrComplete_t& result) {
            w.writeAddrComplete("vaddr[in]", vaddr);
            w.writeAddrComplete(returnLabel, result);
        });
}

QEDIAddrComplete_t QEDILogger::PhysicalToVirtual(QEDIAddrComplete_t paddr)
{
    QEDI2LoggerXmlGenRun& w = writer;
    return logCall(
        "QEDI.PhysicalToVirtual", methodFlags[41], true, 0, [&] { w.writeAddrComplete("paddr", paddr); },
        [&] { return target->PhysicalToVirtual(paddr); },
        [&](const QEDIAddrComplete_t& result) {
            w.writeAddrComplete("paddr[in]", paddr);
            w.writeAddrComplete(returnLabel, result);
        });
}

// ---- Callback wrapper -------------------------------------------------------------------

CAInterface* QEDICallbackLogger::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    return owner->logCall(
        "QEDI.CAInterface.ObtainInterface", owner->callbackFlags[12], true, 0,
        [&] {
            w.writeString("ifName", ifName ? ifName : "");
            w.writeUnsigned("minRev", minRev);
            w.writeUnsignedAt("actualRev", actualRev);
        },
        [&] { return callbackObj->ObtainInterface(ifName, minRev, actualRev); },
        [&](CAInterface*) {
            w.writeString("ifName[in]", ifName ? ifName : "");
            w.writeUnsigned("minRev[in]", minRev);
            w.writeUnsignedAt("actualRev[out]", actualRev);
        });
}

uint32_t QEDICallbackLogger::appliOpen(const char* sFileName, const char* mode)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    return owner->logCall(
        "QEDICallbackObj.appliOpen", owner->callbackFlags[0], true, 0,
        [&] {
            w.writeCString("sFileName", sFileName);
            w.writeCString("mode", mode);
        },
        [&] { return callbackObj->appliOpen(sFileName, mode); },
        [&](uint32_t result) {
            w.writeCString("sFileName[in]", sFileName);
            w.writeCString("mode[in]", mode);
            w.writeUnsigned(returnLabel, result);
        });
}

void QEDICallbackLogger::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    auto text = [&](const std::string& label, uint32_t length) {
        if (buffer)
            w.writeString(label, std::string(buffer, strnlen(buffer, length)));
        else
            w.writeNull(label);
    };
    owner->logCall(
        "QEDICallbackObj.appliInput", owner->callbackFlags[1], true, 0,
        [&] {
            w.writeUnsigned("streamId", streamId);
            w.writeUnsigned("count", count);
            w.writeUnsignedAt("actualCount", actualCount);
            text("buffer", 0);
        },
        [&] {
            callbackObj->appliInput(streamId, count, actualCount, buffer);
            return 0;
        },
        [&](int) {
            w.writeUnsigned("streamId[in]", streamId);
            w.writeUnsigned("count[in]", count);
            w.writeUnsignedAt("actualCount[out]", actualCount);
            text("buffer[out]", owner->filledCount(actualCount, count));
        });
}

uint32_t QEDICallbackLogger::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                                         const char* buffer)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    auto text = [&](const std::string& label) {
        if (buffer)
            w.writeString(label, std::string(buffer, strnlen(buffer, count)));
        else
            w.writeNull(label);
    };
    return owner->logCall(
        "QEDICallbackObj.appliOutput", owner->callbackFlags[2], true, 0,
        [&] {
            w.writeUnsigned("streamId", streamId);
            w.writeUnsigned("count", count);
            w.writeUnsignedAt("actualCount", actualCount);
            text("buffer");
        },
        [&] { return callbackObj->appliOutput(streamId, count, actualCount, buffer); },
        [&](uint32_t) {
            w.writeUnsigned("streamId[in]", streamId);
            w.writeUnsigned("count[in]", count);
            w.writeUnsignedAt("actualCount[out]", actualCount);
            text("buffer[out]");
        });
}

uint32_t QEDICallbackLogger::appliClose(uint32_t streamID)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    return owner->logCall(
        "QEDICallbackObj.appliClose", owner->callbackFlags[3], true, 0, [&] { w.writeUnsigned("streamID", streamID); },
        [&] { return callbackObj->appliClose(streamID); },
        [&](uint32_t result) {
            w.writeUnsigned("streamID[in]", streamID);
            w.writeUnsigned(returnLabel, result);
        });
}

void QEDICallbackLogger::doString(const char* stringArg)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    owner->logCall(
        "QEDICallbackObj.doString", owner->callbackFlags[10], true, 0, [&] { w.writeCString("stringArg", stringArg); },
        [&] {
            callbackObj->doString(stringArg);
            return 0;
        },
        [&](int) { w.writeCString("stringArg[in]", stringArg); });
}

void QEDICallbackLogger::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    owner->logCall(
        "QEDICallbackObj.modeChange", owner->callbackFlags[4], true, 0,
        [&] {
            w.writeExecMode("newMode", newMode);
            w.writeUnsigned("bptNumber", bptNumber);
        },
        [&] {
            callbackObj->modeChange(newMode, bptNumber);
            return 0;
        },
        [&](int) {
            w.writeExecMode("newMode[in]", newMode);
            w.writeUnsigned("bptNumber[in]", bptNumber);
        });
}

void QEDICallbackLogger::reset(uint32_t resetLevel)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    owner->logCall(
        "QEDICallbackObj.reset", owner->callbackFlags[5], true, 0, [&] { w.writeUnsigned("resetLevel", resetLevel); },
        [&] {
            callbackObj->reset(resetLevel);
            return 0;
        },
        [&](int) { w.writeUnsigned("resetLevel[in]", resetLevel); });
}

void QEDICallbackLogger::cycleTick()
{
    owner->logCall(
        "QEDICallbackObj.cycleTick", true, true, 0, [] {},
        [&] {
            callbackObj->cycleTick();
            return 0;
        },
        [](int) {});
}

void QEDICallbackLogger::killInterface()
{
    owner->logCall(
        "QEDICallbackObj.killInterface", true, true, 0, [] {},
        [&] {
            callbackObj->killInterface();
            return 0;
        },
        [](int) {});
}

uint32_t QEDICallbackLogger::bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                    char* response)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    auto text = [&](const std::string& label, const char* value, uint32_t length) {
        if (value)
            w.writeString(label, std::string(value, strnlen(value, length)));
        else
            w.writeNull(label);
    };
    return owner->logCall(
        "QEDICallbackObj.bypass", owner->callbackFlags[8], true, 0,
        [&] {
            w.writeUnsigned("commandLength", commandLength);
            text("command", command, commandLength);
            w.writeUnsigned("maxResponseLength", maxResponseLength);
            text("response", response, maxResponseLength);
        },
        [&] { return callbackObj->bypass(commandLength, command, maxResponseLength, response); },
        [&](uint32_t result) {
            w.writeUnsigned("commandLength[in]", commandLength);
            text("command[in]", command, commandLength);
            w.writeUnsigned("maxResponseLength[in]", maxResponseLength);
            text("response[out]", response, maxResponseLength);
            w.writeUnsigned(returnLabel, result);
        });
}

uint32_t QEDICallbackLogger::lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                          char* response)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    auto text = [&](const std::string& label, const char* value, uint32_t length) {
        if (value)
            w.writeString(label, std::string(value, strnlen(value, length)));
        else
            w.writeNull(label);
    };
    return owner->logCall(
        "QEDICallbackObj.lookupSymbol", owner->callbackFlags[9], true, 0,
        [&] {
            w.writeUnsigned("symbolLength", symbolLength);
            text("symbol", symbol, symbolLength);
            w.writeUnsigned("maxResponseLength", maxResponseLength);
            text("response", response, maxResponseLength);
        },
        [&] { return callbackObj->lookupSymbol(symbolLength, symbol, maxResponseLength, response); },
        [&](uint32_t result) {
            w.writeUnsigned("symbolLength[in]", symbolLength);
            text("symbol[in]", symbol, symbolLength);
            w.writeUnsigned("maxResponseLength[in]", maxResponseLength);
            text("response[out]", response, maxResponseLength);
            w.writeUnsigned(returnLabel, result);
        });
}

void QEDICallbackLogger::refresh(uint32_t refreshReason)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    owner->logCall(
        "QEDICallbackObj.refresh", owner->callbackFlags[11], true, 0,
        [&] { w.writeUnsigned("refreshReason", refreshReason); },
        [&] {
            callbackObj->refresh(refreshReason);
            return 0;
        },
        [&](int) { w.writeUnsigned("refreshReason[in]", refreshReason); });
}

// ---- Disassembler wrapper ----------------------------------------------------------------

void QEDIDisassemblerLogger::writeInstructionType(const std::string& label, uint32_t value)
{
    static const char* const names[] = {"QEDI_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL",
                                        "QEDI_DISASSEMBLER_INSTRUCTION_TYPE_CALL"};
    owner->writer.writeEnum(label, value, names, 2, "Invalid disassembler instruction type: 0x");
}

void QEDIDisassemblerLogger::writeDisassemblerStatus(const std::string& label, uint32_t value)
{
    static const char* const names[] = {"QEDI_DISASSEMBLER_STATUS_OK", "QEDI_DISASSEMBLER_STATUS_NO_INSTRUCTION",
                                        "QEDI_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS", "QEDI_DISASSEMBLER_STATUS_ERROR"};
    if (value < 4) {
        owner->writer.writeEnum(label, value, names, 4, "");
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%x\n", value);
    owner->writer.writeString(label, std::string("Invalid disassembler status value: 0x") + text);
}

void QEDIDisassemblerLogger::writeDisassemblerType(const std::string& label, uint32_t value)
{
    static const char* const names[] = {"QEDI_DISASSEMBLER_TYPE_STANDARD", "QEDI_DISASSEMBLER_TYPE_STANDARD",
                                        "QEDI_DISASSEMBLER_TYPE_SOURCELEVEL", "QEDI_DISASSEMBLER_TYPE_INTERPRETER"};
    if (value < 4) {
        owner->writer.writeEnum(label, value, names, 4, "");
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%x\n", value);
    owner->writer.writeString(label, std::string("Invalid disassembler type: 0x") + text);
}

CAInterface* QEDIDisassemblerLogger::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    auto entries = [&] {
        w.writeString("ifName", ifName ? ifName : "");
        w.writeUnsigned("minRev", minRev);
        w.writeUnsignedAt("actualRev", actualRev);
    };
    return owner->logCall(
        "QEDI.CAInterface.ObtainInterface", owner->disassemblerFlags[10], true, addressOf(disassembler), entries,
        [&] { return disassembler->ObtainInterface(ifName, minRev, actualRev); }, [&](CAInterface*) { entries(); });
}

QEDIDisassemblerType_t QEDIDisassemblerLogger::GetType() const
{
    auto* self = const_cast<QEDIDisassemblerLogger*>(this);
    return owner->logCall(
        "QEDIDisassembler.GetType", owner->disassemblerFlags[0], true, addressOf(disassembler), [] {},
        [&] { return disassembler->GetType(); },
        [&](QEDIDisassemblerType_t result) { self->writeDisassemblerType(returnLabel, result); });
}

uint32_t QEDIDisassemblerLogger::GetModeCount() const
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    return owner->logCall(
        "QEDIDisassembler.GetModeCount", owner->disassemblerFlags[1], true, addressOf(disassembler), [] {},
        [&] { return disassembler->GetModeCount(); }, [&](uint32_t result) { w.writeUnsigned(returnLabel, result); });
}

void QEDIDisassemblerLogger::GetModeNames(QEDIDisassemblerCB* callback)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    owner->logCall(
        "QEDIDisassembler.GetModeNames", owner->disassemblerFlags[2], true, addressOf(disassembler),
        [&] { w.writePointer("callback", callback); },
        [&] {
            debuggerCallback = callback;
            disassembler->GetModeNames(this);
            return 0;
        },
        [&](int) { w.writePointer("callback[out]", callback); });
}

uint32_t QEDIDisassemblerLogger::GetCurrentMode()
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    return owner->logCall(
        "QEDIDisassembler.GetCurrentMode", owner->disassemblerFlags[3], true, addressOf(disassembler), [] {},
        [&] { return disassembler->GetCurrentMode(); }, [&](uint32_t result) { w.writeUnsigned(returnLabel, result); });
}

QEDIDisassemblerStatus_t QEDIDisassemblerLogger::GetSourceReferenceForAddress(QEDIDisassemblerCB* callback,
                                                                              const QEDIAddr_t& address)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    return owner->logCall(
        "QEDIDisassembler.GetSourceReferenceForAddress", owner->disassemblerFlags[5], true, addressOf(disassembler),
        [&] {
            w.writePointer("callback", callback);
            w.writeAddr("address", address);
        },
        [&] {
            debuggerCallback = callback;
            return disassembler->GetSourceReferenceForAddress(this, address);
        },
        [&](QEDIDisassemblerStatus_t result) {
            w.writePointer("callback[in]", callback);
            w.writeAddr("address[out]", address);
            writeDisassemblerStatus(returnLabel, result);
        });
}

QEDIDisassemblerStatus_t QEDIDisassemblerLogger::GetAddressForSourceReference(const char* sourceFile,
                                                                              uint32_t sourceLine, QEDIAddr_t& address)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    return owner->logCall(
        "QEDIDisassembler.GetAddressForSourceReference", owner->disassemblerFlags[6], true, addressOf(disassembler),
        [&] {
            w.writeCString("sourceFile", sourceFile);
            w.writeUnsigned("sourceLine", sourceLine);
            w.writeAddr("address", address);
        },
        [&] { return disassembler->GetAddressForSourceReference(sourceFile, sourceLine, address); },
        [&](QEDIDisassemblerStatus_t result) {
            w.writeCString("sourceFile[in]", sourceFile);
            w.writeUnsigned("sourceLine[in]", sourceLine);
            w.writeAddr("address[out]", address);
            writeDisassemblerStatus(returnLabel, result);
        });
}

QEDIDisassemblerStatus_t QEDIDisassemblerLogger::GetDisassembly(QEDIDisassemblerCB* callback, const QEDIAddr_t& address,
                                                                QEDIAddr_t& nextAddr, uint32_t mode,
                                                                uint32_t desiredCount)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    return owner->logCall(
        "QEDIDisassembler.GetDisassembly", owner->disassemblerFlags[4], false, addressOf(disassembler),
        [&] {
            w.writePointer("callback", callback);
            w.writeAddr("address", address);
            w.writeAddr("nextAddr", nextAddr);
            w.writeUnsigned("mode", mode);
            w.writeUnsigned("desiredCount", desiredCount);
        },
        [&] {
            debuggerCallback = callback;
            return disassembler->GetDisassembly(this, address, nextAddr, mode, desiredCount);
        },
        [&](QEDIDisassemblerStatus_t result) {
            w.writePointer("callback[in]", callback);
            w.writeAddr("address[in]", address);
            w.writeAddr("nextAddr[out]", nextAddr);
            w.writeUnsigned("mode[in]", mode);
            w.writeUnsigned("desiredCount[in]", desiredCount);
            writeDisassemblerStatus(returnLabel, result);
        });
}

QEDIDisassemblerStatus_t QEDIDisassemblerLogger::GetInstructionType(const QEDIAddr_t& address,
                                                                    QEDIInstructionType_t& insn_type)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    return owner->logCall(
        "QEDIDisassembler.GetInstructionType", owner->disassemblerFlags[11], true, addressOf(disassembler),
        [&] {
            w.writeAddr("address", address);
            writeInstructionType("insn_type", insn_type);
        },
        [&] { return disassembler->GetInstructionType(address, insn_type); },
        [&](QEDIDisassemblerStatus_t result) {
            w.writeAddr("address[in]", address);
            writeInstructionType("insn_type[out]", insn_type);
            writeDisassemblerStatus(returnLabel, result);
        });
}

void QEDIDisassemblerLogger::ReceiveModeName(uint32_t mode, const char* modename)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    owner->logCall(
        "QEDIDisassemblerCB.ReceiveModeName", owner->disassemblerFlags[7], true, addressOf(disassembler),
        [&] {
            w.writeUnsigned("mode", mode);
            w.writeCString("modename", modename);
        },
        [&] {
            if (debuggerCallback)
                debuggerCallback->ReceiveModeName(mode, modename);
            return 0;
        },
        [&](int) {
            w.writeUnsigned("mode[in]", mode);
            w.writeCString("modename[out]", modename);
        });
}

void QEDIDisassemblerLogger::ReceiveSourceReference(const QEDIAddr_t& addr, const char* sourceFile,
                                                    uint32_t sourceLine)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    owner->logCall(
        "QEDIDisassemblerCB.ReceiveSourceReference", owner->disassemblerFlags[8], true, addressOf(disassembler),
        [&] {
            w.writeAddr("addr", addr);
            w.writeCString("sourceFile", sourceFile);
            w.writeUnsigned("sourceLine", sourceLine);
        },
        [&] {
            if (debuggerCallback)
                debuggerCallback->ReceiveSourceReference(addr, sourceFile, sourceLine);
            return 0;
        },
        [&](int) {
            w.writeAddr("addr[in]", addr);
            w.writeCString("sourceFile[out]", sourceFile);
            w.writeUnsigned("sourceLine[in]", sourceLine);
        });
}

void QEDIDisassemblerLogger::ReceiveDisassembly(const QEDIAddr_t& addr, const char* opcodes, const char* disassembly)
{
    QEDI2LoggerXmlGenRun& w = owner->writer;
    owner->logCall(
        "QEDIDisassemblerCB.ReceiveDisassembly", owner->disassemblerFlags[9], false, addressOf(disassembler),
        [&] {
            w.writeAddr("addr", addr);
            w.writeCString("opcodes", opcodes);
            w.writeCString("disassembly", disassembly);
        },
        [&] {
            if (debuggerCallback)
                debuggerCallback->ReceiveDisassembly(addr, opcodes, disassembly);
            return 0;
        },
        [&](int) {
            w.writeAddr("addr[in]", addr);
            w.writeCString("opcodes[out]", opcodes);
            w.writeCString("disassembly[out]", disassembly);
        });
}

// ---- One logger per target -----------------------------------------------------------------

namespace {

struct SharedLogger
{
    std::unique_ptr<QEDILogger> logger;
    unsigned users = 0;
};

std::mutex sharedLock;
std::map<QEDI*, SharedLogger> sharedLoggers;

} // namespace

QEDI* acquireLogger(QEDI* target, const std::string& logFilePrefix)
{
    if (!target)
        return nullptr;
    std::lock_guard<std::mutex> guard(sharedLock);
    SharedLogger& shared = sharedLoggers[target];
    if (!shared.logger) {
        // The call filter's parameter file, when the user names one.
        std::string parameterFile;
        BKEnvironmentVariables::try_get_env("KQ_QEDI_LOG_PARAMETER_FILE", parameterFile);
        shared.logger.reset(new QEDILogger(target, logFilePrefix, parameterFile));
    }
    ++shared.users;
    return shared.logger.get();
}

void releaseLogger(QEDI* logger)
{
    std::lock_guard<std::mutex> guard(sharedLock);
    for (auto it = sharedLoggers.begin(); it != sharedLoggers.end(); ++it)
        if (it->second.logger.get() == logger) {
            if (--it->second.users == 0)
                sharedLoggers.erase(it);
            return;
        }
}

} // namespace QEDI2Logger

eslapi::QEDI* QEDI2LoggerAcquire(eslapi::QEDI* target, const char* logFilePrefix)
{
    return QEDI2Logger::acquireLogger(target, logFilePrefix ? logFilePrefix : "");
}

void QEDI2LoggerRelease(eslapi::QEDI* logger)
{
    QEDI2Logger::releaseLogger(logger);
}

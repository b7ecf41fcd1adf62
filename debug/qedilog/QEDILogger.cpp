#include "debug/qedilog/QEDILogger.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "debug/qedilog/QEDILoggedCall.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <fstream>
#include <tuple>
#include <type_traits>
#include <utility>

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

// The number after a key: white space and a sign allowed, digits up to the
// first other character, none giving 0; negative numbers wrap.
uint32_t numberAfter(const std::string& line, size_t position)
{
    return uint32_t(std::strtol(line.c_str() + position, nullptr, 10));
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

// ---- Logging a call ------------------------------------------------------------------------

namespace {

// The parameter types and result of an operation's signature.
template <class Signature>
struct Operation;

template <class Result_, class... Parameters>
struct Operation<Result_(Parameters...)>
{
    using Result = Result_;

    template <class Arguments, size_t... I>
    static std::array<LoggedValue, sizeof...(Parameters)> values(Arguments& arguments, std::index_sequence<I...>)
    {
        return {loggedValue<Parameters>(std::get<I>(arguments))...};
    }
    template <class Arguments>
    static std::array<LoggedValue, sizeof...(Parameters)> values(Arguments& arguments)
    {
        return values(arguments, std::index_sequence_for<Parameters...>());
    }
};

template <class Result, class... Parameters>
struct Operation<Result(Parameters...) const> : Operation<Result(Parameters...)>
{
};

} // namespace

bool QEDILogger::flagOf(const LoggedCall& call) const
{
    switch (call.flagSet) {
    case MethodFlag:
        return methodFlags[call.flagIndex];
    case CallbackFlag:
        return callbackFlags[call.flagIndex];
    case DisassemblerFlag:
        return disassemblerFlags[call.flagIndex];
    case AlwaysSelected:
        break;
    }
    return true;
}

template <class Signature, class Arguments, class Work>
auto QEDILogger::logCall(const LoggedCall& call, uint64_t disassemblerAddress, Arguments arguments, Work work)
{
    using Result = typename Operation<Signature>::Result;
    const auto values = Operation<Signature>::values(arguments);
    CallState state;
    state.values = values.data();
    const uint32_t number = beginCall(call, disassemblerAddress, state);
    if constexpr (std::is_void<Result>::value) {
        std::apply(work, arguments);
        endCall(call, number, state);
    } else {
        Result answer = std::apply(work, arguments);
        state.result = loggedValue<Result>(answer);
        endCall(call, number, state);
        return answer;
    }
}

uint32_t QEDILogger::beginCall(const LoggedCall& call, uint64_t disassemblerAddress, CallState& state)
{
    const bool flag = flagOf(call);
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (call.onlyWhenSelected && !selected(flag, writer.callNumber() + 1))
        return 0;
    const uint32_t number = writer.startCall(call.element, disassemblerAddress);
    state.selected = selected(flag, number);
    for (const Entry& entry : call.entries)
        if (entry.form == CacheData)
            state.cacheInfoKnown = cacheInfos.count(state.values[entry.value].as<QEDIAddr_t>()->spaceId) != 0;
    if (state.selected && logInParams) {
        writer.writeTag("in_params", true, true);
        for (const Entry& entry : call.entries)
            if (entry.label)
                writeEntry(writer, entry, false, state);
        writer.writeTag("in_params", false, true);
    }
    writer.writeTail(false, call.element);
    return number;
}

void QEDILogger::endCall(const LoggedCall& call, uint32_t number, const CallState& state)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    keep(call, state);
    if (number == 0)
        return;
    std::string name = writer.continueCall(number, call.element);
    if (state.selected)
        for (const Entry& entry : call.entries)
            if (entry.afterLabel)
                writeEntry(writer, entry, true, state);
    writer.writeTag(name, false, true);
    writer.writeTail(true, "");
}

void QEDILogger::keep(const LoggedCall& call, const CallState& state)
{
    const LoggedValue* values = state.values;
    switch (call.effect) {
    case RemovesCallback:
        // The target no longer calls the wrapper once its removal returned.
        callbackLoggers.remove_if([&](const std::unique_ptr<QEDICallbackLogger>& each) {
            return each->debuggerObject() == values[0].address;
        });
        break;
    case KeepsRegisterNames: {
        // The register map (groupID, startRegisterIndex, desired, actual, reg)
        // names later register values.
        const QEDIRegInfo_t* reg = values[4].as<QEDIRegInfo_t>();
        for (uint32_t i = 0; reg && i < filledCount(values[3].as<uint32_t>(), uint32_t(values[2].number)); ++i)
            regNames[reg[i].regNumber] = reg[i].name;
        break;
    }
    case KeepsSpaceNames: {
        // The memory spaces (startMemSpaceIndex, desired, actual, memSpaces)
        // name later addresses.
        const QEDIMemSpaceInfo_t* spaces = values[3].as<QEDIMemSpaceInfo_t>();
        for (uint32_t i = 0; spaces && i < filledCount(values[2].as<uint32_t>(), uint32_t(values[1].number)); ++i)
            memSpaceNames[spaces[i].memSpaceId] = spaces[i].name;
        break;
    }
    case KeepsCacheInfo:
        // The cache (memSpaceID, cacheInfo) decides how its lines are written.
        if (values[1].address)
            cacheInfos[uint32_t(values[0].number)] = *values[1].as<QEDICacheInfo_t>();
        break;
    case NoEffect:
    case RegistersCallback:
        break;
    }
}

QEDICallbackObj* QEDILogger::relay(const LoggedCall& call, QEDICallbackObj* callback)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (auto& each : callbackLoggers)
        if (each->debuggerObject() == callback)
            return each.get();
    if (call.effect != RegistersCallback || !callback)
        return nullptr;
    callbackLoggers.emplace_back(new QEDICallbackLogger(this, callback));
    return callbackLoggers.back().get();
}

QEDIDisassembler* QEDILogger::delivered(QEDIDisassembler* disassembler)
{
    if (!disassembler)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(lock);
    std::unique_ptr<QEDIDisassemblerLogger>& wrapper = disassemblerLoggers[disassembler];
    if (!wrapper)
        wrapper.reset(new QEDIDisassemblerLogger(disassembler, this));
    return wrapper.get();
}

QEDIDisassemblerCB* QEDIDisassemblerLogger::relay(QEDIDisassemblerCB* callback)
{
    debuggerCallback = callback;
    return this;
}

// ---- The calls -------------------------------------------------------------------------------
// Each operation of an interface's list logs the call its table describes,
// around the call it hands on.

// The row of an operation in its interface's table, found while compiling.
#define KQ_LOGGED(table, keys, name, parameters)                                                                      \
    table[std::integral_constant<size_t, indexOf(keys, #name #parameters)>::value]

CAInterface* QEDILogger::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return logCall<CAInterface*(if_name_t, if_rev_t, if_rev_t*)>(
        obtainInterfaceCall, 0, std::forward_as_tuple(ifName, minRev, actualRev),
        [this](if_name_t name, if_rev_t minimum, if_rev_t* actual) -> CAInterface* {
            CAInterface* answer = target->ObtainInterface(name, minimum, actual);
            // The logger stands for the target's debug interface.
            if (name && std::strcmp(name, QEDI::IFNAME()) == 0 && minimum == 0) {
                if (actual)
                    *actual = QEDI::IFREVISION();
                return this;
            }
            return answer;
        });
}

#define KQ_LOG_OPERATION(result, name, parameters, arguments)                                                         \
    result QEDILogger::name parameters                                                                                 \
    {                                                                                                                  \
        const LoggedCall& call = KQ_LOGGED(operationCalls, operationKeys, name, parameters);                           \
        return delivered(logCall<result parameters>(call, 0, std::forward_as_tuple arguments, [&](auto&... passed) {   \
            return target->name(relay(call, passed)...);                                                               \
        }));                                                                                                           \
    }
ESLAPI_QEDI_OPERATIONS(KQ_LOG_OPERATION)
#undef KQ_LOG_OPERATION

CAInterface* QEDICallbackLogger::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return owner->logCall<CAInterface*(if_name_t, if_rev_t, if_rev_t*)>(
        callbackObtainInterfaceCall, 0, std::forward_as_tuple(ifName, minRev, actualRev),
        [this](auto... passed) { return callbackObj->ObtainInterface(passed...); });
}

#define KQ_LOG_CALLBACK(result, name, parameters, arguments)                                                          \
    result QEDICallbackLogger::name parameters                                                                         \
    {                                                                                                                  \
        const LoggedCall& call = KQ_LOGGED(callbackCalls, callbackKeys, name, parameters);                             \
        return owner->logCall<result parameters>(call, 0, std::forward_as_tuple arguments,                             \
                                                 [&](auto&... passed) { return callbackObj->name(passed...); });       \
    }
ESLAPI_QEDI_CALLBACKS(KQ_LOG_CALLBACK)
#undef KQ_LOG_CALLBACK

CAInterface* QEDIDisassemblerLogger::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return owner->logCall<CAInterface*(if_name_t, if_rev_t, if_rev_t*)>(
        disassemblerObtainInterfaceCall, wrappedAddress(), std::forward_as_tuple(ifName, minRev, actualRev),
        [this](auto... passed) { return disassembler->ObtainInterface(passed...); });
}

#define KQ_LOG_DISASSEMBLER_CALL(result, name, parameters, arguments)                                                 \
    result QEDIDisassemblerLogger::name parameters                                                                     \
    {                                                                                                                  \
        const LoggedCall& call = KQ_LOGGED(disassemblerCalls, disassemblerKeys, name, parameters);                     \
        return owner->logCall<result parameters>(call, wrappedAddress(), std::forward_as_tuple arguments,            \
                                                 [&](auto&... passed) {                                                \
                                                     return disassembler->name(relay(passed)...);                      \
                                                 });                                                                   \
    }
ESLAPI_QEDI_DISASSEMBLER_OPERATIONS(KQ_LOG_DISASSEMBLER_CALL)
#undef KQ_LOG_DISASSEMBLER_CALL

// The disassembler's answers reach the debugger's callback of the latest query.
#define KQ_LOG_DISASSEMBLY_CALLBACK(result, name, parameters, arguments)                                              \
    result QEDIDisassemblerLogger::name parameters                                                                     \
    {                                                                                                                  \
        const LoggedCall& call = KQ_LOGGED(disassemblyCallbackCalls, disassemblyCallbackKeys, name, parameters);       \
        owner->logCall<result parameters>(call, wrappedAddress(), std::forward_as_tuple arguments,                     \
                                          [&](auto&... passed) {                                                       \
                                              if (debuggerCallback)                                                    \
                                                  debuggerCallback->name(passed...);                                   \
                                          });                                                                          \
    }
ESLAPI_QEDI_DISASSEMBLY_CALLBACKS(KQ_LOG_DISASSEMBLY_CALLBACK)
#undef KQ_LOG_DISASSEMBLY_CALLBACK

#undef KQ_LOGGED

void QEDIDisassemblerLogger::writeInstructionType(const std::string& label, uint32_t value)
{
    QEDI2Logger::writeInstructionType(owner->writer, label, value);
}

void QEDIDisassemblerLogger::writeDisassemblerStatus(const std::string& label, uint32_t value)
{
    QEDI2Logger::writeDisassemblerStatus(owner->writer, label, value);
}

void QEDIDisassemblerLogger::writeDisassemblerType(const std::string& label, uint32_t value)
{
    QEDI2Logger::writeDisassemblerType(owner->writer, label, value);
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

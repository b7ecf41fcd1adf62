// A QEDI debug interface in front of a component's own: every call is
// forwarded and recorded in an XML file with its number, times, arguments,
// results and return code. Callback objects registered through it and the
// disassembler obtained through it are wrapped the same way, so that the
// whole conversation lands in one file, in the order it happened. How each
// call is written is described once, in QEDILoggedCalls.cpp.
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
struct LoggedCall;
struct CallState;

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
    ESLAPI_QEDI_CALLBACKS(ESLAPI_QEDI_OVERRIDE)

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

    // The call filter of the disassembler calls: the owner's, shared by all
    // its disassembler wrappers.
    void setLogAllDisassemblerCalls(bool enable);
    void setLogDisassemblerCall(unsigned index, bool enable);

    void writeInstructionType(const std::string& label, uint32_t value);
    void writeDisassemblerStatus(const std::string& label, uint32_t value);
    void writeDisassemblerType(const std::string& label, uint32_t value);

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    ESLAPI_QEDI_DISASSEMBLER_OPERATIONS(ESLAPI_QEDI_OVERRIDE)
    ESLAPI_QEDI_DISASSEMBLY_CALLBACKS(ESLAPI_QEDI_OVERRIDE)

private:
    // The arguments of a query as the disassembler gets them: its answers
    // come to this wrapper, which hands them on to the debugger's callback.
    template <class Argument>
    Argument& relay(Argument& argument)
    {
        return argument;
    }
    eslapi::QEDIDisassemblerCB* relay(eslapi::QEDIDisassemblerCB* callback);
    uint64_t wrappedAddress() const { return reinterpret_cast<uintptr_t>(disassembler); }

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
    ESLAPI_QEDI_OPERATIONS(ESLAPI_QEDI_OVERRIDE)

private:
    friend class QEDICallbackLogger;
    friend class QEDIDisassemblerLogger;

    // Logs the call around its work, which gets the arguments: the call of
    // the target, the callback or the disassembler. Signature is the
    // operation's, for the types of its arguments. The lock is released
    // while the work runs; a disassembler's calls carry its address.
    template <class Signature, class Arguments, class Work>
    auto logCall(const LoggedCall& call, uint64_t disassemblerAddress, Arguments arguments, Work work);
    // The halves of a logged call; the first gives the call's number, 0 for
    // a call that is not written.
    uint32_t beginCall(const LoggedCall& call, uint64_t disassemblerAddress, CallState& state);
    void endCall(const LoggedCall& call, uint32_t number, const CallState& state);
    // What the logger keeps from a call that returned.
    void keep(const LoggedCall& call, const CallState& state);
    bool flagOf(const LoggedCall& call) const;
    bool selected(bool flag, uint32_t callNumber) const { return flag && isInCallRange(callNumber); }

    // The arguments of a call as the target gets them: a debugger's callback
    // object as its wrapper. The result as the debugger gets it: a
    // disassembler as its wrapper.
    template <class Argument>
    Argument& relay(const LoggedCall&, Argument& argument)
    {
        return argument;
    }
    eslapi::QEDICallbackObj* relay(const LoggedCall& call, eslapi::QEDICallbackObj* callback);
    template <class Result>
    Result delivered(Result result)
    {
        return result;
    }
    eslapi::QEDIDisassembler* delivered(eslapi::QEDIDisassembler* disassembler);

    void readParameterFile(const std::string& fileName);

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

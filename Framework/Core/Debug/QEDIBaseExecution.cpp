// Execution control of a debug view, and the callback object that tells the
// registered debuggers about mode changes, resets, messages and refreshes.
#include "Framework/Core/Debug/QEDIBase.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kq {

using namespace eslapi;

// Holds the lock for one fan-out and compacts the registrations after the
// outermost one, so that a callback may remove registrations while it runs.
class QEDIBase::CallbackObj::Walk
{
public:
    explicit Walk(CallbackObj& callbacks) : callbacks(callbacks), lock("QEDIBase::CallbackObj", callbacks.lock)
    {
        ++callbacks.walkDepth;
    }

    ~Walk()
    {
        if (--callbacks.walkDepth == 0 && callbacks.removedDuringWalk) {
            auto& list = callbacks.registrations;
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [](const Registration& entry) { return entry.callback == nullptr; }),
                       list.end());
            callbacks.removedDuringWalk = false;
        }
    }

    // Calls visit(callback) for every live registration with the flag set;
    // visit returns false to end the walk.
    template <class Visit>
    void forEach(uint32_t kind, Visit visit)
    {
        for (size_t i = 0; i < callbacks.registrations.size(); ++i) {
            const Registration& entry = callbacks.registrations[i];
            if (entry.callback && entry.enable[kind] && !visit(entry.callback))
                return;
        }
    }

private:
    CallbackObj& callbacks;
    NamedLock lock;
};

QEDIBase::CallbackObj::CallbackObj() : registry("QEDIBase::CallbackObj", true)
{
    lock.create();
    registry.RegisterInterface(QEDICallbackObj::IFNAME(), 0, this);
}

QEDIBase::CallbackObj::~CallbackObj()
{
    registrations.clear();
    lock.destroy();
}

CAInterface* QEDIBase::CallbackObj::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return registry.ObtainInterface(ifName, minRev, actualRev);
}

QEDIReturn_t QEDIBase::CallbackObj::add(QEDICallbackObj* callback, const char* enable)
{
    if (!callback || !enable)
        return QEDI_STATUS_IllegalArgument;
    Walk walk(*this);
    for (Registration& entry : registrations) {
        if (entry.callback == callback) {
            modeChangeListeners += (enable[QEDI_CB_ModeChange] != 0) - (entry.enable[QEDI_CB_ModeChange] != 0);
            std::memcpy(entry.enable, enable, sizeof(entry.enable));
            return QEDI_STATUS_OK;
        }
    }
    Registration entry;
    entry.callback = callback;
    std::memcpy(entry.enable, enable, sizeof(entry.enable));
    registrations.push_back(entry);
    modeChangeListeners += enable[QEDI_CB_ModeChange] != 0;
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIBase::CallbackObj::remove(QEDICallbackObj* callback)
{
    if (!callback)
        return QEDI_STATUS_ArgNotSupported;
    Walk walk(*this);
    for (Registration& entry : registrations) {
        if (entry.callback == callback) {
            entry.callback = nullptr;
            removedDuringWalk = true;
            modeChangeListeners -= entry.enable[QEDI_CB_ModeChange] != 0;
            return QEDI_STATUS_OK;
        }
    }
    return QEDI_STATUS_IllegalArgument;
}

bool QEDIBase::CallbackObj::anyEnabled(uint32_t kind)
{
    bool found = false;
    Walk(*this).forEach(kind, [&](QEDICallbackObj*) {
        found = true;
        return false;
    });
    return found;
}

uint32_t QEDIBase::CallbackObj::appliOpen(const char* sFileName, const char* mode)
{
    uint32_t result = 0xFFFFFFFF;
    if (!sFileName || !mode)
        return result;
    Walk(*this).forEach(QEDI_CB_AppliOpen, [&](QEDICallbackObj* callback) {
        result = callback->appliOpen(sFileName, mode);
        return false;
    });
    return result;
}

void QEDIBase::CallbackObj::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer)
{
    if (!actualCount || !buffer)
        return;
    Walk(*this).forEach(QEDI_CB_AppliInput, [&](QEDICallbackObj* callback) {
        callback->appliInput(streamId, count, actualCount, buffer);
        return false;
    });
}

uint32_t QEDIBase::CallbackObj::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                                            const char* buffer)
{
    if (streamId != 1 && streamId != 2)
        return 0;
    Walk walk(*this);
    if (!actualCount || !buffer)
        return 0;
    bool delivered = false;
    walk.forEach(QEDI_CB_AppliOutput, [&](QEDICallbackObj* callback) {
        delivered = true;
        callback->appliOutput(streamId, count, actualCount, buffer);
        return true;
    });
    if (!delivered) {
        std::string text(buffer, count);
        walk.forEach(QEDI_CB_String, [&](QEDICallbackObj* callback) {
            callback->doString(text.c_str());
            *actualCount = count;
            return true;
        });
    }
    return 0;
}

uint32_t QEDIBase::CallbackObj::appliClose(uint32_t streamID)
{
    uint32_t result = 0;
    Walk(*this).forEach(QEDI_CB_AppliClose, [&](QEDICallbackObj* callback) {
        result = callback->appliClose(streamID);
        return false;
    });
    return result;
}

void QEDIBase::CallbackObj::doString(const char* stringArg)
{
    if (!stringArg)
        return;
    Walk(*this).forEach(QEDI_CB_String, [&](QEDICallbackObj* callback) {
        callback->doString(stringArg);
        return true;
    });
}

void QEDIBase::CallbackObj::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    // Every run and stop reaches every view; most have nobody to tell.
    if (modeChangeListeners.load(std::memory_order_relaxed) == 0 &&
        (!owner || owner->userPort.callbackModeChange.isUnbound()))
        return;
    Walk walk(*this);
    if (owner && !owner->userPort.callbackModeChange.isUnbound())
        owner->userPort.callbackModeChange(newMode, bptNumber);
    walk.forEach(QEDI_CB_ModeChange, [&](QEDICallbackObj* callback) {
        callback->modeChange(newMode, bptNumber);
        return true;
    });
}

void QEDIBase::CallbackObj::reset(uint32_t resetLevel)
{
    Walk(*this).forEach(QEDI_CB_Reset, [&](QEDICallbackObj* callback) {
        callback->reset(resetLevel);
        return true;
    });
}

void QEDIBase::CallbackObj::cycleTick()
{
    Walk(*this).forEach(QEDI_CB_CycleTick, [&](QEDICallbackObj* callback) {
        callback->cycleTick();
        return true;
    });
}

void QEDIBase::CallbackObj::killInterface()
{
    Walk(*this).forEach(QEDI_CB_KillInterface, [&](QEDICallbackObj* callback) {
        callback->killInterface();
        return true;
    });
}

uint32_t QEDIBase::CallbackObj::bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                       char* response)
{
    uint32_t result = 0;
    if (!command)
        return result;
    Walk(*this).forEach(QEDI_CB_Bypass, [&](QEDICallbackObj* callback) {
        if (uint32_t answer = callback->bypass(commandLength, command, maxResponseLength, response))
            result = answer;
        return true;
    });
    return result;
}

uint32_t QEDIBase::CallbackObj::lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                             char* response)
{
    uint32_t result = 1;
    if (!symbol)
        return result;
    Walk(*this).forEach(QEDI_CB_LookupSymbol, [&](QEDICallbackObj* callback) {
        result = callback->lookupSymbol(symbolLength, symbol, maxResponseLength, response);
        return result != 0;
    });
    return result;
}

void QEDIBase::CallbackObj::refresh(uint32_t refreshReason)
{
    Walk(*this).forEach(QEDI_CB_Refresh, [&](QEDICallbackObj* callback) {
        callback->refresh(refreshReason);
        return true;
    });
}

// Registration and the handlers of the engine's and the component's calls.

QEDIReturn_t QEDIBase::QEDIXfaceAddCallback(QEDICallbackObj* callback, const char* enable)
{
    return callbacks.add(callback, enable);
}

QEDIReturn_t QEDIBase::QEDIXfaceRemoveCallback(QEDICallbackObj* callback)
{
    return callbacks.remove(callback);
}

void QEDIBase::callbackModeChangeRun()
{
    callbacks.modeChange(QEDI_EXECMODE_Run, 0);
}

void QEDIBase::callbackModeChangeStop()
{
    callbacks.modeChange(QEDI_EXECMODE_Stop, 0);
}

void QEDIBase::callbackKillInterface()
{
    callbacks.killInterface();
}

void QEDIBase::callbackMessage(const std::string& message)
{
    if (callbacks.anyEnabled(QEDI_CB_String))
        callbacks.doString(message.c_str());
}

void QEDIBase::callbackReset(uint32_t)
{
    callbacks.modeChange(QEDI_EXECMODE_ResetDone, 0);
}

void QEDIBase::callbackModeChange(uint32_t newMode, uint32_t bptNumber)
{
    callbacks.modeChange(newMode, bptNumber);
}

void QEDIBase::simShutdown()
{
    if (!simControlPort.simShutdown.isUnbound())
        simControlPort.simShutdown();
}

void QEDIBase::qediRefresh(uint32_t refreshReason)
{
    // A refresh raised while one is being delivered is dropped.
    if (refreshDepth > 0)
        return;
    ++refreshDepth;
    uint32_t mode = QEDI_EXECMODE_Run;
    if (QEDIExecGetMode(&mode) == QEDI_STATUS_OK && mode == QEDI_EXECMODE_Stop)
        callbacks.refresh(refreshReason);
    --refreshDepth;
}

void QEDIBase::stopSimulation()
{
    simControlPort.stop();
}

// Execution operations.

namespace {

template <class Record>
QEDIReturn_t listNames(const std::vector<std::string>& names, uint32_t start, uint32_t desired, uint32_t* actual,
                       Record* records)
{
    if (!actual || !records)
        return QEDI_STATUS_IllegalArgument;
    uint32_t written = 0;
    for (uint64_t position = start; written < desired && position < names.size(); ++position) {
        records[written].number = static_cast<uint32_t>(position);
        copyQEDIText(records[written].name, names[position].c_str());
        ++written;
    }
    *actual = written;
    return QEDI_STATUS_OK;
}

} // namespace

QEDIReturn_t QEDIBase::QEDIExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes,
                                        uint32_t* actualNumOfModes, QEDIExecMode_t* execModes)
{
    return listNames(execModeNames, startModeIndex, desiredNumOfModes, actualNumOfModes, execModes);
}

QEDIReturn_t QEDIBase::QEDIExecGetResetLevels(uint32_t startResetLevelIndex, uint32_t desiredNumOfResetLevels,
                                              uint32_t* actualNumOfResetLevels, QEDIResetLevel_t* resetLevels)
{
    return listNames(resetLevelNames, startResetLevelIndex, desiredNumOfResetLevels, actualNumOfResetLevels,
                     resetLevels);
}

QEDIReturn_t QEDIBase::QEDIExecSetMode(uint32_t execMode)
{
    if (execMode == QEDI_EXECMODE_Stop)
        return QEDIExecStop();
    if (execMode == QEDI_EXECMODE_Run)
        return QEDIExecContinue();
    return QEDI_STATUS_ArgNotSupported;
}

QEDIReturn_t QEDIBase::QEDIExecGetMode(uint32_t* execMode)
{
    if (!execMode)
        return QEDI_STATUS_IllegalArgument;
    if (execControlPort.getExecMode.isUnbound())
        return QEDI_STATUS_CmdNotSupported;
    *execMode = execControlPort.getExecMode();
    return QEDI_STATUS_OK;
}

bool QEDIBase::simulationRunning()
{
    return !execControlPort.getExecMode.isUnbound() && execControlPort.getExecMode() == QEDI_EXECMODE_Run;
}

QEDIReturn_t QEDIBase::QEDIExecContinue()
{
    if (simulationRunning())
        return QEDI_STATUS_TargetBusy;
    return execControlPort.run();
}

QEDIReturn_t QEDIBase::QEDIExecStop()
{
    return execControlPort.stop();
}

QEDIReturn_t QEDIBase::QEDIExecReset(uint32_t resetLevel)
{
    if (resetLevel >= targetFeatures.nrResetLevels)
        return QEDI_STATUS_ArgNotSupported;
    QEDIReturn_t result = execControlPort.reset(resetLevel);
    if (result == QEDI_STATUS_OK)
        resyncBreakpoints();
    return result;
}

QEDIReturn_t QEDIBase::QEDIExecSingleStep(uint32_t instructionCount, int8_t stepCycle, int8_t stepOver)
{
    if (!userPort.QEDIExecSingleStep.isUnbound())
        return userPort.QEDIExecSingleStep(instructionCount, stepCycle, stepOver);
    if (stepOver)
        return QEDI_STATUS_ArgNotSupported;
    if (simulationRunning())
        return QEDI_STATUS_TargetBusy;
    if (stepCycle)
        return execControlPort.stepCycle(uint64_t(instructionCount));
    if (instructionCount > 1)
        return QEDI_STATUS_ArgNotSupported;
    if (singleStepId != -1)
        return QEDI_STATUS_TargetBusy;

    if (!qediPort.GetInstructionCount.isUnbound()) {
        QEDIReturn_t result = qediPort.GetInstructionCount(stepStartCount);
        if (result != QEDI_STATUS_OK)
            return result;
        if (execControlPort.run() == QEDI_STATUS_OK) {
            singleStepId = 0;
            return QEDI_STATUS_OK;
        }
    }

    // Step to a temporary breakpoint at the current PC.
    Breakpoint breakpoint;
    breakpoint.request.address.location = QEDIAddr_t(0, QEDIGetPC());
    breakpoint.request.enabled = 1;
    breakpoint.request.useFormalCondition = true;
    breakpoint.request.type = QEDI_BPT_INST_STEP;
    breakpoint.request.temporary = 1;
    {
        std::lock_guard<std::mutex> lock(breakpointLock);
        breakpoint.id = newBreakpointId();
        programBreakpoints.push_back(breakpoint);
    }
    singleStepId = static_cast<int32_t>(breakpoint.id);

    QEDIReturn_t result = execControlPort.run();
    if (result != QEDI_STATUS_OK) {
        std::lock_guard<std::mutex> lock(breakpointLock);
        for (auto it = programBreakpoints.begin(); it != programBreakpoints.end(); ++it) {
            if (it->id == breakpoint.id) {
                programBreakpoints.erase(it);
                break;
            }
        }
        singleStepId = -1;
    }
    return result;
}

QEDIReturn_t QEDIBase::QEDIGetInstructionCount(uint64_t* instructionCount)
{
    if (!instructionCount)
        return QEDI_STATUS_IllegalArgument;
    if (!userPort.QEDIGetInstructionCount.isUnbound())
        return userPort.QEDIGetInstructionCount(*instructionCount);
    if (!qediPort.GetInstructionCount.isUnbound())
        return qediPort.GetInstructionCount(*instructionCount);
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t QEDIBase::QEDIGetCycleCount(uint64_t* cycleCount, bool systemCycles)
{
    if (!cycleCount)
        return QEDI_STATUS_IllegalArgument;
    if (!userPort.QEDIGetCycleCount.isUnbound())
        return userPort.QEDIGetCycleCount(*cycleCount, systemCycles);
    if (!qediPort.GetCycleCount.isUnbound())
        return qediPort.GetCycleCount(*cycleCount, systemCycles);
    return QEDI_STATUS_CmdNotSupported;
}

uint64_t QEDIBase::QEDIGetPC()
{
    QEDITargetFeatures_t features;
    if (QEDIXfaceGetFeatures(&features) != QEDI_STATUS_OK)
        return 0;
    QEDIReg_t reg;
    reg.regNumber = features.nPCRegNum;
    reg.attribute = 0;
    uint32_t read = 0;
    if (QEDIRegRead(1, &reg, &read, 0) != QEDI_STATUS_OK || read != 1)
        return 0;
    uint64_t pc = 0;
    for (int i = 0; i < 8; ++i)
        pc |= uint64_t(reg.bytes[i]) << (8 * i);
    return pc;
}

uint64_t QEDIBase::QEDIGetPC(bool* is_virtual)
{
    if (is_virtual)
        *is_virtual = true;
    return QEDIGetPC();
}

QEDIDisassembler* QEDIBase::QEDIGetDisassembler()
{
    if (userPort.QEDIGetDisassembler.isUnbound())
        return nullptr;
    return userPort.QEDIGetDisassembler();
}

} // namespace kq

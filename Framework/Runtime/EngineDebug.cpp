// Debugging: debug views called on other threads hand their work to the
// simulation thread through the engine's queue, drained by a scheduler
// callback while the simulation runs and at once, by the controller, while
// it stands stopped; debugger resets travel the same queue. Also the debug
// servers' switches.
#include "Framework/Runtime/SimulationEngine.h"

#include "Framework/Core/Debug/Runnable.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/BoolText.h"
#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Runtime/RuntimeReports.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Runtime/ExportedVirtualSubsystem.h"
#include "Framework/Runtime/KQAsyncEvent.h"
#include "Framework/Runtime/QEDICallbackObj.h"
#include "Framework/Runtime/TracePluginManager.h"
#include "Framework/Runtime/history/RunHistory.h"

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

namespace scx {

using namespace eslapi;

namespace {

const char* const sourceFile = engineSourceFile;

// The built-in plug-ins that are the QEDI debug server and the GDB server.
const char* const qediServerPlugin = "QEDIIPCRemoteConnection";
const char* const gdbServerPlugin = "GDBRemoteConnection";
const char* const gdbServerPortParameter = "REMOTE_CONNECTION.GDBServer.port";
// The QEDI call logger's entries: one logger per target, shared with the
// debug server, so that a target's calls land in one file.
const char* const callLoggerAcquire = "QEDI2LoggerAcquire";
const char* const callLoggerRelease = "QEDI2LoggerRelease";
typedef QEDI* (*AcquireCallLogger)(QEDI* target, const char* logFilePrefix);
typedef void (*ReleaseCallLogger)(QEDI* logger);

} // namespace

class SimulationEngine::ResetQEDIEvent : public KQAsyncEvent
{
public:
    explicit ResetQEDIEvent(SimulationEngine& engine) : KQAsyncEvent(false), engine(engine) {}

protected:
    uint32_t perform() override
    {
        engine.debuggerReset();
        return 0;
    }

private:
    SimulationEngine& engine;
};

// Taken at the simulation thread's next debug processing: when the start is
// done, if it was asked for during the start. Whoever asked hears of it then.
class SimulationEngine::VessaShutdownEvent : public kq::AsyncEvent
{
public:
    VessaShutdownEvent(SimulationEngine& engine, const std::function<void()>& taken) : engine(engine), taken(taken) {}

    uint32_t execute() override
    {
        std::unique_ptr<VessaShutdownEvent> self(this);
        engine.requestShutdown();
        taken();
        return 0;
    }
    // The run ends, or has been asked to.
    void cancel() override
    {
        std::unique_ptr<VessaShutdownEvent> self(this);
        taken();
    }

private:
    SimulationEngine& engine;
    const std::function<void()> taken;
};

namespace {
EngineVessaSupport::Factory vessaSupportFactory = nullptr;
// The protocol's error codes that the engine's operations answer.
const int32_t E_full_reset_not_supported = 0xE14D;
const int32_t E_simulation_running = 0xE14E;
} // namespace

void EngineVessaSupport::installFactory(Factory factory)
{
    vessaSupportFactory = factory;
}

EngineVessaSupport::Factory EngineVessaSupport::installedFactory()
{
    return vessaSupportFactory;
}

void SimulationEngine::SchedulerCallback::schedulerCallback()
{
    engine.trace("schedulerCallback()");
    engine.processDebug(false);
}

bool SimulationEngine::qediServerAvailable()
{
    return kq::findBuiltinPlugin(qediServerPlugin) != nullptr;
}

bool SimulationEngine::gdbServerAvailable()
{
    return kq::findBuiltinPlugin(gdbServerPlugin) != nullptr;
}

void SimulationEngine::requestGdbServer(uint32_t port)
{
    trace("requestGdbServer(%u)", port);
    if (!gdbServerAvailable()) {
        reportNotInBuild("GDB server");
        return;
    }
    if (m_initialised)
        return;
    gdbServerRequested = true;
    if (port != 0)
        setParameter(gdbServerPortParameter, std::to_string(port));
}

bool SimulationEngine::qediCallLoggerAvailable()
{
    return kq::findProgramExport(callLoggerAcquire) && kq::findProgramExport(callLoggerRelease);
}

void SimulationEngine::reportNotInBuild(const char* what)
{
    scx_current_report_handler().info(getName().c_str(), sourceFile, __LINE__, "%s: not part of this build", what);
}

bool SimulationEngine::enableDebug(bool qediServer, bool runSimulation, bool debugOnly)
{
    trace("enableDebug(qediServer=%s, runSimulation=%s, debugOnly=%s)", kq::boolToString(qediServer), kq::boolToString(runSimulation),
          kq::boolToString(debugOnly));
    if (qediServer && !qediServerAvailable()) {
        reportNotInBuild("QEDI debug server");
        qediServer = false;
    }
    m_debugEnabled =
        (debugOnly || BKEnvironmentVariables::is_env_present("BK_ALLOW_DEBUG_PLUGIN") || qediServer) && !m_initialised;
    m_runSimulation = runSimulation;
    qediServerRequested = qediServer && !m_initialised;
    return m_debugEnabled;
}

void SimulationEngine::initDebug()
{
    trace("initDebug(): m_debugEnabled=%s", kq::boolToString(m_debugEnabled));
    for (auto& entry : m_qediByName) {
        QEDI* qedi = entry.second ? static_cast<QEDI*>(entry.second->ObtainInterface(QEDI::IFNAME(), 0, nullptr))
                                  : nullptr;
        if (qedi && m_qediCallLog && qediCallLoggerAvailable()) {
            auto acquire = reinterpret_cast<AcquireCallLogger>(kq::findProgramExport(callLoggerAcquire));
            qedi = acquire(qedi, ("QEDIlog-" + entry.first).c_str());
            if (qedi)
                callLoggers.push_back(qedi);
        }
        if (!qedi) {
            scx_current_report_handler().error("add callback failed", sourceFile, __LINE__, "'%s'", entry.first.c_str());
            return;
        }
        callbackObjects.emplace_back(new QEDICallbackObj(this, qedi, entry.first));
        char enable[QEDI_CB_Count] = {};
        enable[QEDI_CB_String] = 1;
        QEDIReturn_t result = qedi->QEDIXfaceAddCallback(callbackObjects.back().get(), enable);
        if (result != QEDI_STATUS_OK && result != QEDI_STATUS_CmdNotSupported) {
            scx_current_report_handler().error("add callback failed", sourceFile, __LINE__, "'%s'", entry.first.c_str());
            return;
        }
    }
}

void SimulationEngine::startDebug()
{
    trace("startDebug(): m_debugEnabled=%s", kq::boolToString(m_debugEnabled));
    {
        kq::NamedLock guard("", debugQueueLock);
        m_debugStarted = true;
    }
    if (!m_qediProxying)
        processDebug(false);
    if (qediServerRequested)
        scx_current_report_handler().info(getName().c_str(), sourceFile, __LINE__,
                                          "QEDI Debug Server started for ZORV Models...");
}

void SimulationEngine::endDebug()
{
    trace("endDebug(): m_debugEnabled=%s", kq::boolToString(m_debugEnabled));
    if (m_scheduler)
        m_scheduler->removeCallback(&m_schedulerCallback);
    processDebug(true);
    if (vessa)
        vessa->deleteAdapters();
    while (!callbackObjects.empty())
        callbackObjects.pop_back();
    if (!callLoggers.empty()) {
        auto release = reinterpret_cast<ReleaseCallLogger>(kq::findProgramExport(callLoggerRelease));
        while (!callLoggers.empty()) {
            release(callLoggers.back());
            callLoggers.pop_back();
        }
    }
}

void SimulationEngine::processDebug(bool reject)
{
    if (!m_qediProxying)
        trace("processDebug(reject=%s)", kq::boolToString(reject));
    // Messages are handled only while the run goes on: once it ends, or is
    // asked to, a queued one would reach components on their way out.
    if (!reject && !m_ended && !m_shutdownRequested && vessa && std::this_thread::get_id() == m_simulationThreadId)
        vessa->processMessages();
    debugQueueLock.lock();
    while (!debugQueue.empty()) {
        kq::AsyncEvent* event = debugQueue.front();
        debugQueue.pop_front();
        debugQueueLock.unlock();
        if (reject || m_ended || m_shutdownRequested)
            event->cancel();
        else
            event->execute();
        debugQueueLock.lock();
    }
    debugQueueLock.unlock();
}

QEDIReturn_t SimulationEngine::qediExecPortRunRunnable(kq::Runnable& runnable)
{
    if (!m_qediProxying) {
        trace("qediExecPortRunRunnable(%s)", typeid(runnable).name());
        if (m_simController->status())
            return QEDI_STATUS_TargetBusy;
    }
    if (m_ended || m_shutdownRequested)
        return QEDI_STATUS_TargetBusy;
    debugQueueLock.lock();
    // Asked again under the lock: the end's last drain takes it after the
    // simulation has ended, and an event queued behind that drain would
    // hold its poster for ever.
    if (m_ended || m_shutdownRequested || (!m_qediProxying && m_debugStarted)) {
        debugQueueLock.unlock();
        return QEDI_STATUS_TargetBusy;
    }
    bool running = m_simController->status();
    if (m_debugStarted && !running) {
        runnable.run();
        debugQueueLock.unlock();
        return QEDI_STATUS_OK;
    }
    auto* event = new KQRunnableQEDIEvent(&runnable);
    debugQueue.push_back(event);
    debugQueueLock.unlock();
    requestDebugProcessing();
    return event->wait(0) ? QEDI_STATUS_TargetBusy : QEDI_STATUS_OK;
}

QEDIReturn_t SimulationEngine::qediExecPortReset(uint32_t level)
{
    trace("qediExecPortReset(level=%u)", level);
    if (level != 0)
        return QEDI_STATUS_IllegalArgument;
    if (m_simController->status() || m_ended || m_shutdownRequested)
        return QEDI_STATUS_TargetBusy;
    {
        kq::NamedLock guard("", debugQueueLock);
        if (m_ended || m_shutdownRequested || (!m_qediProxying && m_debugStarted))
            return QEDI_STATUS_TargetBusy;
        debugQueue.push_back(new ResetQEDIEvent(*this));
    }
    requestDebugProcessing();
    return QEDI_STATUS_OK;
}

void SimulationEngine::debuggerReset()
{
    {
        kq::NamedLock guard("", debugQueueLock);
        m_debugStarted = false;
    }
    emitSimPhase(PHASE_RESET_ENTER);
    emitSimPhase(PHASE_RESET);
    forEachSubsystem([](ExportedVirtualSubsystem& subsystem) { subsystem.reset(); }, true);
    emitSimPhase(PHASE_RESET_LEAVE);
    {
        kq::NamedLock guard("", debugQueueLock);
        m_debugStarted = true;
    }
    if (!qediExecPort.callbackReset.isUnbound())
        qediExecPort.callbackReset(0);
    if (m_history)
        m_history->debuggerChanged();
}

bool SimulationEngine::qediExecPortGetProxyingOK()
{
    kq::NamedLock guard("", debugQueueLock);
    if (std::this_thread::get_id() == m_simulationThreadId)
        return false;
    return m_qediProxying || !m_debugStarted || m_ended || m_shutdownRequested;
}

void SimulationEngine::enableLogging(bool on)
{
    trace("enableLogging(%s)", kq::boolToString(on));
    if (!on) {
        m_qediCallLog = BKEnvironmentVariables::is_env_present("KQ_ENABLE_QEDI_LOG");
        return;
    }
    if (!qediCallLoggerAvailable()) {
        reportNotInBuild("QEDI call logging");
        return;
    }
    BKEnvironmentVariables::set_env_nonempty("KQ_ENABLE_QEDI_LOG", "1");
    m_qediCallLog = true;
}

void SimulationEngine::printPortNumber(bool on)
{
    trace("printPortNumber(%s)", kq::boolToString(on));
    if (!on)
        return;
    BKEnvironmentVariables::set_env_nonempty("SERVER_QEDI_PRINT_PORT", "1");
    BKEnvironmentVariables::set_env_nonempty("VESSA_PRINT_PORT_NUMBER", "1");
}

void SimulationEngine::startVessaServer(uint16_t lowestPort, uint16_t highestPort)
{
    trace("startVessaServer(%u, %u)", unsigned(lowestPort), unsigned(highestPort));
    if (!vessa) {
        reportNotInBuild("Vessa debug server");
        return;
    }
    if (vessa->startServer(lowestPort, highestPort))
        m_debugEnabled = !m_initialised;
}

void SimulationEngine::stopVessaServer()
{
    trace("stopVessaServer()");
    if (vessa)
        vessa->stopServer();
}

void SimulationEngine::enableVessaLog(uint32_t level)
{
    trace("enableVessaLog(%u)", level);
    BKEnvironmentVariables::set_env_nonempty("VESSA_GLOBAL_INSTANCE_LOG_MESSAGES", std::to_string(level).c_str());
    std::string verbose = std::to_string(level ? level - 1 : 0);
    BKEnvironmentVariables::set_env_nonempty("VESSA_TCP_SERVER_VERBOSE", verbose.c_str());
    BKEnvironmentVariables::set_env_nonempty("VESSA_TCP_CLIENT_VERBOSE", verbose.c_str());
}

int32_t SimulationEngine::vessaReset(bool allowPartialReset)
{
    trace("vessaReset(allowPartialReset=%s)", kq::boolToString(allowPartialReset));
    if (!allowPartialReset && !m_singleEvs)
        return E_full_reset_not_supported;
    if (m_simController->status())
        return E_simulation_running;
    {
        kq::NamedLock guard("", debugQueueLock);
        if (m_ended || m_shutdownRequested)
            return E_simulation_running;
        debugQueue.push_back(new ResetQEDIEvent(*this));
    }
    requestDebugProcessing();
    return 0;
}

int32_t SimulationEngine::vessaRequestShutdown(const std::function<void()>& taken)
{
    trace("vessaRequestShutdown()");
    if (m_shutdownRequested || std::this_thread::get_id() == m_simulationThreadId) {
        requestShutdown();
        taken();
        return 0;
    }
    bool queued = false;
    {
        kq::NamedLock guard("", debugQueueLock);
        if (!m_ended) {
            debugQueue.push_back(new VessaShutdownEvent(*this, taken));
            queued = true;
        }
    }
    if (queued)
        requestDebugProcessing();
    else
        taken();
    return 0;
}

int32_t SimulationEngine::vessaSimulationTimeRun()
{
    trace("vessaSimulationTimeRun()");
    m_debuggerRunRequested = true;
    m_simController->run();
    return 0;
}

int32_t SimulationEngine::vessaSimulationTimeStop()
{
    trace("vessaSimulationTimeStop()");
    m_debuggerRunRequested = false;
    m_simController->stop();
    return 0;
}

void SimulationEngine::requestDebugProcessing()
{
    // Work queued as the simulation stops or starts is still taken up: at
    // the next stop period, or when it runs.
    if (!m_simController->status())
        m_simController->wake_for_debug();
    else if (m_scheduler)
        m_scheduler->addCallback(&m_schedulerCallback);
}

// ---- The engine's callback object -------------------------------------------

QEDICallbackObj::QEDICallbackObj(SimulationEngine* engine, QEDI* qedi, const std::string& instanceName)
    : engine(engine), qedi(qedi), instanceName(instanceName), registry("scx::QEDICallbackObj")
{
    registry.RegisterInterface(eslapi::QEDICallbackObj::IFNAME(), eslapi::QEDICallbackObj::IFREVISION(), this);
}

QEDICallbackObj::~QEDICallbackObj()
{
    if (qedi && engine && engine->hasTarget(instanceName))
        qedi->QEDIXfaceRemoveCallback(this);
}

CAInterface* QEDICallbackObj::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return registry.ObtainInterface(ifName, minRev, actualRev);
}

void QEDICallbackObj::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    scx_report_handler_if& handler = scx_current_report_handler();
    const char* const type = "QEDICallbackObj";
    const char* const source = "Framework/Runtime/SCXQEDICallbackObj";
    const char* name = instanceName.c_str();
    switch (newMode) {
    case QEDI_EXECMODE_Stop:
        handler.info(500, type, source, __LINE__, "modeChange('%s', newMode=QEDI_EXECMODE_Stop)", name);
        break;
    case QEDI_EXECMODE_Run:
        handler.info(500, type, source, __LINE__, "modeChange('%s', newMode=QEDI_EXECMODE_Run)", name);
        break;
    case QEDI_EXECMODE_Bpt:
        handler.info(500, type, source, __LINE__, "modeChange('%s', newMode=QEDI_EXECMODE_Bpt, bptNumber=%u)", name,
                     bptNumber);
        break;
    case QEDI_EXECMODE_Error:
        handler.info(500, type, source, __LINE__, "modeChange('%s', newMode=QEDI_EXECMODE_Error)", name);
        break;
    case QEDI_EXECMODE_ResetDone:
        handler.info(500, type, source, __LINE__, "modeChange('%s', newMode=QEDI_EXECMODE_ResetDone)", name);
        break;
    default:
        handler.info(500, type, source, __LINE__, "modeChange('%s', newMode=(unknown))", name);
        break;
    }
}

void QEDICallbackObj::reset(uint32_t)
{
    modeChange(QEDI_EXECMODE_ResetDone, 0);
}

} // namespace scx

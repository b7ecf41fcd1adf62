#include "Framework/Runtime/SimulationEngine.h"

#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/KeptQEDIText.h"
#include "Framework/Core/Services/KQTraceManager.h"
#include "Framework/Core/Support/BoolText.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/SimulationSingletons.h"
#include "Framework/Core/Support/SingletonRegistry.h"
#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Runtime/ExportedVirtualSubsystem.h"
#include "Framework/Runtime/QEDICallbackObj.h"
#include "Framework/Runtime/RuntimeReports.h"
#include "Framework/Runtime/TracePluginManager.h"
#include "Framework/Runtime/history/RunHistory.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace scx {

using namespace eslapi;

namespace {

const char* const messageType = "SimulationEngine";
const char* const sourceFile = engineSourceFile;

SimulationEnginePtrHolder& holder()
{
    return *kq::Singleton<SimulationEnginePtrHolder>::get();
}

} // namespace

// ---- Context ----------------------------------------------------------------

EngineSimulationContext::EngineSimulationContext()
    : m_interfaceRegistry("scx::SimulationContext::m_interfaceRegistry"), componentRegistry(&m_interfaceRegistry)
{
    m_interfaceRegistry.RegisterInterface(kq::ComponentRegistry::IFNAME(), kq::ComponentRegistry::IFREVISION(),
                                          &componentRegistry);
}

kq::ComponentBase* EngineSimulationContext::getEngineComponent()
{
    return engineComponent(engine);
}

// ---- Life -------------------------------------------------------------------

void SimulationEngine::trace(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    traceLine(messageType, sourceFile, format, arguments);
    va_end(arguments);
}

void SimulationEngine::create(const std::string& name, scx_simcontrol_if* controller)
{
    scx_current_report_handler().info(500, messageType, sourceFile, __LINE__, "create('%s', %p)", name.c_str(),
                                      static_cast<void*>(controller));
    if (holder().ptr)
        return;
    holder().ptr = new SimulationEngine(name, controller);
}

void SimulationEngine::destroy()
{
    scx_current_report_handler().info(500, messageType, sourceFile, __LINE__, "destroy()");
    SimulationEngine* engine = holder().ptr;
    if (!engine)
        return;
    delete engine;
    holder().ptr = nullptr;
}

SimulationEngine* SimulationEngine::find()
{
    return holder().ptr;
}

SimulationEngine* getSimulationEngine()
{
    SimulationEngine* engine = SimulationEngine::find();
    if (!engine)
        scx_exit_not_initialized();
    return engine;
}

SimulationEngine::SimulationEngine(const std::string& name, scx_simcontrol_if* controller)
    : kq::ComponentWithPorts(name),
      m_qediSimulationInterfaceRegistry("scx::SimulationEngine::m_qediSimulationInterfaceRegistry"),
      m_xtvInterfaceRegistry("scx::SimulationEngine::m_xtvInterfaceRegistry"),
      m_schedulerInterfaceRegistry("scx::SimulationEngine::m_schedulerInterfaceRegistry"),
      m_simController(controller), m_simulationThreadId(std::this_thread::get_id()),
      m_schedulerCallback(*this, name), runFailed(kq::Singleton<RunFailureHolder>::get()->failed)
{
    runFailed = false;
    m_simulationCallbacksLock.create();
    debugQueueLock.create();
    m_attachLock.create();
    limitsWake.create(true, false);
    cycleLimitRequested.create(false, false);
    trace("SimulationEngine('%s', %p)", name.c_str(), static_cast<void*>(controller));
    m_simulationContext.engine = this;
    setSchedulerEngineAccess(this);

    eslapi::CAInterface* schedulerObject = controller ? controller->get_scheduler() : nullptr;
    if (!schedulerObject) {
        scx_current_report_handler().error("get scheduler failed", sourceFile, __LINE__, "%s: null pointer returned",
                                           name.c_str());
        return;
    }
    m_scheduler = static_cast<kq::v1_scheduler::SchedulerInterfaceForComponents*>(schedulerObject->ObtainInterface(
        kq::v1_scheduler::SchedulerInterfaceForComponents::IFNAME(), 1, nullptr));
    if (!m_scheduler) {
        scx_current_report_handler().error("get scheduler failed", sourceFile, __LINE__, "%s: %s:%u: interface not found",
                                           name.c_str(), kq::v1_scheduler::SchedulerInterfaceForComponents::IFNAME(),
                                           1u);
        return;
    }

    kq::SimpleComponentRegistry& components = m_simulationContext.getComponentRegistry();
    components.registerComponent("scheduler", &m_schedulerInterfaceRegistry);
    m_schedulerInterfaceRegistry.RegisterInterface(kq::v1_scheduler::SchedulerInterfaceForComponents::IFNAME(), 1,
                                                   m_scheduler);
    components.registerComponent("qediSimulation", &m_qediSimulationInterfaceRegistry);
    components.registerComponent("xtvRegistry", &m_xtvInterfaceRegistry);
    m_qediSimulationInterfaceRegistry.RegisterInterface(QEDISimulation::IFNAME(), QEDISimulation::IFREVISION(),
                                                        static_cast<QEDISimulation*>(this));
    m_qediSimulationInterfaceRegistry.RegisterInterface(QEDIBroker::IFNAME(), QEDIBroker::IFREVISION(),
                                                        static_cast<QEDIBroker*>(this));
    controller->add_callback(this);
    bindMethods();
    publishPeerPort("qediExec", &qediExecPort);
    publishPeerPort("simExec", &simExecPort);

    std::string proxying;
    if (BKEnvironmentVariables::try_get_env("BK_SCX_DISABLE_QEDI_PROXYING", proxying) && proxying == "1")
        m_qediProxying = false;
    m_qediCallLog = BKEnvironmentVariables::is_env_present("KQ_ENABLE_QEDI_LOG");
    if (m_qediCallLog && !qediCallLoggerAvailable())
        reportNotInBuild("QEDI call logging");
    if (EngineVessaSupport::Factory factory = EngineVessaSupport::installedFactory())
        setVessaSupport(factory(*this));
}

SimulationEngine::~SimulationEngine()
{
    trace("~SimulationEngine()");
    end();
    deletePlugins();
    m_targets.clear();
    vessa.reset();
    if (m_limitsThread.joinable())
        endCpuTimeLimits();
    if (m_simController)
        m_simController->remove_callback(this);
    setSchedulerEngineAccess(nullptr);
    limitsWake.close();
    cycleLimitRequested.close();
    m_attachLock.destroy();
    debugQueueLock.destroy();
    m_simulationCallbacksLock.destroy();
}

std::string SimulationEngine::systemName() const
{
    return "Nimbrel:" + getName();
}

void SimulationEngine::setVessaSupport(std::unique_ptr<EngineVessaSupport> support)
{
    vessa = std::move(support);
    if (!vessa)
        return;
    m_simulationContext.m_interfaceRegistry.RegisterInterface("kq.CAVessaInterface", 0, vessa->getConnectionFacet());
    // "VESSA_START_SERVER" decides when it is set; else remote access alone
    // asks for the server.
    std::string start;
    if (!BKEnvironmentVariables::try_get_env("VESSA_START_SERVER", start))
        BKEnvironmentVariables::try_get_env("VESSA_ALLOW_REMOTE_CONNECTION", start);
    if (std::strtoull(start.c_str(), nullptr, 0) != 0)
        startVessaServer(7100, 7163);
}

void SimulationEngine::requestShutdown()
{
    if (m_shutdownRequested.exchange(true))
        return;
    m_simController->shutdown();
}

void SimulationEngine::emitSimPhase(SimPhase phase)
{
    if (vessa)
        vessa->notifySimPhase(m_scheduler ? m_scheduler->getCurrentSimulatedTime(nullptr) : 0, phase);
}

void SimulationEngine::forEachSubsystem(const std::function<void(ExportedVirtualSubsystem&)>& operation,
                                        bool stopAtShutdown)
{
    // A copy: an operation may unregister a subsystem.
    std::vector<std::pair<std::string, ExportedVirtualSubsystem*>> subsystems = m_subsystems;
    for (auto& entry : subsystems) {
        if (stopAtShutdown && m_shutdownRequested)
            return;
        operation(*entry.second);
    }
}

// ---- Subsystems and targets -------------------------------------------------

void SimulationEngine::registerSubsystem(ExportedVirtualSubsystem* subsystem)
{
    if (!subsystem)
        return;
    std::string name = subsystem->getName();
    trace("registerSubsystem(): evsPtr->getName()='%s'", name.c_str());
    for (auto& entry : m_subsystems) {
        if (entry.first == name) {
            scx_current_report_handler().error("EVS already exists", sourceFile, __LINE__, "'%s'", name.c_str());
            return;
        }
    }
    if (m_singleEvs && !m_subsystems.empty()) {
        scx_current_report_handler().error(
            "EVS already exists", sourceFile, __LINE__,
            "scx::scx_set_single_evs() called but multiple EVSes are attempting to be registered.(%s)", name.c_str());
        return;
    }
    if (m_subsystems.empty() && !BKEnvironmentVariables::is_env_present("BK_SCX_DISABLE_BANNER")) {
        std::cout << "\nBrisko [11.6.36 (Feb 28 2019)]\n" << std::endl;
    }
    m_subsystems.emplace_back(name, subsystem);
    for (uint32_t index = 0; int64_t(index) < int64_t(subsystem->getParameterGroupCount()); ++index) {
        const kq::ParameterGroup* group = subsystem->getParameterGroup(index);
        if (!group || !group->targetInfo)
            continue;
        auto description = std::make_unique<TargetDescription>(*group->targetInfo);
        description->instanceName =
            kq::keptQEDIText((group->instancePath.empty() ? name : name + "." + group->instancePath).c_str());
        addTarget(std::move(description), nullptr, false);
    }
}

void SimulationEngine::registerTarget(QEDITargetInfo_t* description, CAInterface* qedi, bool callerOwned)
{
    auto target = std::make_unique<TargetDescription>(*description);
    if (callerOwned)
        target->registrantRecord = description;
    // The engine takes over what it accepts and keeps only the compact
    // description; a refused one stays its caller's.
    if (addTarget(std::move(target), qedi, callerOwned) && !callerOwned)
        delete description;
}

bool SimulationEngine::addTarget(std::unique_ptr<TargetDescription> target, CAInterface* qedi, bool callerOwned)
{
    std::string instanceName = target->instanceName;
    if (m_targetsByName.count(instanceName)) {
        scx_current_report_handler().warning(instanceName.c_str(), sourceFile, __LINE__, "target already registered");
        return false;
    }
    target->setId(uint32_t(m_targets.size()));
    target->systemName = kq::keptQEDIText(systemName().c_str());
    if (target->registrantRecord)
        copyQEDIText(target->registrantRecord->systemName, target->systemName);
    trace("registerTarget(%p, %p): instanceName='%s', id=%u, targetName='%s', componentType='%s'",
          static_cast<void*>(target.get()), static_cast<void*>(qedi), instanceName.c_str(), target->id,
          target->targetName, target->componentType);
    m_targetsByName[instanceName] = target.get();
    m_targetNamesById[target->id] = instanceName;
    m_targets.push_back(std::move(target));
    if (qedi) {
        m_qediByName[instanceName] = qedi;
        m_nameByQedi[qedi] = instanceName;
        if (callerOwned)
            parameterTargets[instanceName] = qedi;
    }
    return true;
}

void SimulationEngine::unregisterTarget(const std::string& instanceName)
{
    trace("unregisterTarget('%s')", instanceName.c_str());
    auto found = m_targetsByName.find(instanceName);
    if (found == m_targetsByName.end())
        return;
    TargetDescription* description = found->second;
    auto qedi = m_qediByName.find(instanceName);
    if (qedi != m_qediByName.end()) {
        m_nameByQedi.erase(qedi->second);
        m_qediByName.erase(qedi);
    }
    parameterTargets.erase(instanceName);
    m_targetNamesById.erase(description->id);
    m_targetsByName.erase(found);
    m_targets.erase(std::remove_if(m_targets.begin(), m_targets.end(),
                                   [&](const std::unique_ptr<TargetDescription>& target) {
                                       return target.get() == description;
                                   }),
                    m_targets.end());
}

void SimulationEngine::unregisterSubsystem(ExportedVirtualSubsystem* subsystem)
{
    if (!subsystem)
        return;
    trace("unregisterSubsystem(): evsPtr->getName()='%s'", subsystem->getName().c_str());
    end();
    m_subsystems.erase(std::remove_if(m_subsystems.begin(), m_subsystems.end(),
                                      [&](const std::pair<std::string, ExportedVirtualSubsystem*>& entry) {
                                          return entry.second == subsystem;
                                      }),
                       m_subsystems.end());
}

// ---- QEDI simulation and broker ---------------------------------------------

CAInterface* SimulationEngine::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    trace("ObtainInterface()");
    return m_qediSimulationInterfaceRegistry.ObtainInterface(ifName, minRev, actualRev);
}

void SimulationEngine::Release()
{
    trace("Release()");
    {
        kq::NamedLock guard("", m_simulationCallbacksLock);
        m_simulationCallbacks.clear();
    }
    kq::NamedLock guard("", m_attachLock);
    m_attachCount = 0;
}

QEDIReturn_t SimulationEngine::GetSimulationFactories(uint32_t, uint32_t, QEDISimulationFactory** factoryList,
                                                      uint32_t* actualNumberOfFactories)
{
    trace("GetSimulationFactories()");
    if (!factoryList || !actualNumberOfFactories)
        return QEDI_STATUS_IllegalArgument;
    return QEDI_STATUS_CmdNotSupported;
}

QEDIReturn_t SimulationEngine::GetSimulationInfos(uint32_t startIndex, uint32_t desiredNumberOfSimulationInfos,
                                                  QEDISimulationDesc_t* simulationInfoList,
                                                  uint32_t* actualNumberOfSimulationInfos)
{
    trace("GetSimulationInfos()");
    if (!simulationInfoList || !actualNumberOfSimulationInfos || desiredNumberOfSimulationInfos == 0)
        return QEDI_STATUS_IllegalArgument;
    if (startIndex != 0) {
        *actualNumberOfSimulationInfos = 0;
        return QEDI_STATUS_OK;
    }
    simulationInfoList[0].id = 0;
    copyQEDIText(simulationInfoList[0].name, getName().c_str());
    copyQEDIText(simulationInfoList[0].description, getName().c_str());
    *actualNumberOfSimulationInfos = 1;
    return QEDI_STATUS_OK;
}

QEDISimulation* SimulationEngine::SelectSimulation(uint32_t simulationId, QEDIErrorCallback*,
                                                   QEDISimulationCallback* simulationCallback, const bool[3])
{
    trace("SelectSimulation(simulationId=%u)", simulationId);
    if (simulationId != 0)
        return nullptr;
    if (simulationCallback)
        AddCallbackObject(simulationCallback);
    {
        kq::NamedLock guard("", m_attachLock);
        ++m_attachCount;
    }
    return this;
}

void SimulationEngine::Release(bool shutdown)
{
    trace("Release(shutdown=%s)", kq::boolToString(shutdown));
    {
        kq::NamedLock guard("", m_attachLock);
        if (m_attachCount > 0)
            --m_attachCount;
        if (m_attachCount == 0 && m_shutdownOnRelease)
            shutdown = true;
    }
    if (shutdown)
        requestShutdown();
}

void SimulationEngine::AddCallbackObject(QEDISimulationCallback* callbackObject)
{
    trace("AddCallbackObject(callbackObj=%p)", static_cast<void*>(callbackObject));
    if (!callbackObject)
        return;
    kq::NamedLock guard("", m_simulationCallbacksLock);
    m_simulationCallbacks.push_back(callbackObject);
}

void SimulationEngine::RemoveCallbackObject(QEDISimulationCallback* callbackObject)
{
    trace("RemoveCallbackObject(callbackObj=%p)", static_cast<void*>(callbackObject));
    kq::NamedLock guard("", m_simulationCallbacksLock);
    m_simulationCallbacks.erase(std::remove(m_simulationCallbacks.begin(), m_simulationCallbacks.end(),
                                            callbackObject),
                                m_simulationCallbacks.end());
}

QEDIReturn_t SimulationEngine::GetTargetInfos(uint32_t startIndex, uint32_t desiredNumberOfTargetInfos,
                                              QEDITargetInfo_t* targetInfosOut, uint32_t* actualNumberOfTargetInfos)
{
    trace("GetTargetInfos(desiredNumberOfTargetInfos=%u)", desiredNumberOfTargetInfos);
    if (!targetInfosOut || !actualNumberOfTargetInfos)
        return QEDI_STATUS_IllegalArgument;
    uint32_t written = 0;
    for (size_t i = startIndex; i < m_targets.size() && written < desiredNumberOfTargetInfos; ++i) {
        const TargetDescription* description = m_targets[i].get();
        trace("GetTargetInfos(%p): instanceName='%s', id=%u, targetName='%s', executesSoftware=%s, "
              "componentType='%s'",
              static_cast<const void*>(description), description->instanceName, description->id,
              description->targetName, description->executesSoftware ? "yes" : "no", description->componentType);
        QEDITargetInfo_t& copy = targetInfosOut[written++];
        copy = description->record();
        if (m_singleEvs) {
            const char* dot = std::strchr(description->instanceName, '.');
            if (dot)
                copyQEDIText(copy.instanceName, dot + 1);
        }
    }
    *actualNumberOfTargetInfos = written;
    return QEDI_STATUS_OK;
}

QEDI* SimulationEngine::GetTarget(uint32_t id)
{
    trace("GetTarget(id=%u)", id);
    QEDI* target = rawTarget(id);
    return target && m_history ? historyView(id, target) : target;
}

QEDI* SimulationEngine::rawTarget(uint32_t id)
{
    auto name = m_targetNamesById.find(id);
    if (name == m_targetNamesById.end())
        return nullptr;
    auto qedi = m_qediByName.find(name->second);
    if (qedi == m_qediByName.end() || !qedi->second)
        return nullptr;
    return static_cast<QEDI*>(qedi->second->ObtainInterface(QEDI::IFNAME(), 0, nullptr));
}

// ---- Run, stop and shutdown -------------------------------------------------

QEDIReturn_t SimulationEngine::qediExecPortRun()
{
    trace("qediExecPortRun()");
    m_simController->run();
    return QEDI_STATUS_OK;
}

QEDIReturn_t SimulationEngine::qediExecPortStop()
{
    trace("qediExecPortStop()");
    m_simController->stop();
    return QEDI_STATUS_OK;
}

void SimulationEngine::stopRequestOnce()
{
    requestShutdown();
}

void SimulationEngine::notify_running()
{
    trace("notify_running()");
    if (m_history)
        m_history->running();
    if (!qediExecPort.callbackModeChangeRun.isUnbound())
        qediExecPort.callbackModeChangeRun();
    if (vessa)
        vessa->notifyRunStateChanged();
    // A debugger ran the simulation before it first stood.
    sayWaiting();
    // Work posted after the last stop-period pass asked for no scheduler
    // callback, as the simulation stood; nothing would take it up while it runs.
    processDebug(false);
}

void SimulationEngine::notify_stopped()
{
    trace("notify_stopped()");
    // Whoever looks at the output files while the simulation stands (a UART's
    // out_file, say) finds all that was written before the stop, before any
    // debugger hears of it.
    std::fflush(nullptr);
    if (m_history)
        m_history->stopped();
    if (!qediExecPort.callbackModeChangeStop.isUnbound())
        qediExecPort.callbackModeChangeStop();
    if (vessa)
        vessa->notifyRunStateChanged();
    // The stop the simulation began with: it stands now, and everything
    // that follows a stop has been told.
    sayWaiting();
    uint32_t attached = 0;
    {
        kq::NamedLock guard("", m_attachLock);
        attached = m_attachCount;
    }
    // A stop without debugging ends the run.
    if (!m_debugEnabled && attached == 0) {
        if (cycleLimitReached())
            scx_current_report_handler().info("Simulation is stopping. Reason", sourceFile, __LINE__, "%s",
                                              "Cycle limit has been reached.");
        requestShutdown();
    }
}

void SimulationEngine::notify_debuggable()
{
    processDebug(false);
}

void SimulationEngine::process_idle()
{
    forEachSubsystem([](ExportedVirtualSubsystem& subsystem) { subsystem.idle(); }, true);
}

void SimulationEngine::simExecPortStop()
{
    trace("simExecPortStop()");
    m_simController->stop();
}

void SimulationEngine::simExecPortStopAndFatalError(const std::string& text)
{
    trace("simExecPortStop()");
    m_simController->stop();
    m_simController->get_report_handler()->fatal(getName().c_str(), sourceFile, __LINE__, "%s", text.c_str());
}

void SimulationEngine::simExecPortSimShutdown()
{
    trace("simExecPortSimShutdown()");
    std::vector<QEDISimulationCallback*> callbacks;
    {
        kq::NamedLock guard("", m_simulationCallbacksLock);
        callbacks = m_simulationCallbacks;
    }
    m_shutdownOnRelease = true;
    for (QEDISimulationCallback* callback : callbacks)
        callback->simShutdown();
    if (callbacks.empty())
        requestShutdown();
}

void SimulationEngine::simExecPortSimMessage(const char* text)
{
    trace("simExecPortSimMessage()");
    std::vector<QEDISimulationCallback*> callbacks;
    {
        kq::NamedLock guard("", m_simulationCallbacksLock);
        callbacks = m_simulationCallbacks;
    }
    for (QEDISimulationCallback* callback : callbacks)
        callback->simMessage(text);
    if (!callbacks.empty())
        return;
    if (!qediExecPort.callbackMessage.isUnbound()) {
        qediExecPort.callbackMessage(text ? text : "");
        return;
    }
    std::cout << "\n" << (text ? text : "") << "\n" << std::flush;
}

void SimulationEngine::simExecPortSimKilled()
{
    trace("simExecPortSimKilled()");
    std::vector<QEDISimulationCallback*> callbacks;
    {
        kq::NamedLock guard("", m_simulationCallbacksLock);
        callbacks.swap(m_simulationCallbacks);
    }
    for (QEDISimulationCallback* callback : callbacks)
        callback->simKilled();
    requestShutdown();
}

CAInterface* SimulationEngine::simExecPortGetGlobalInterface()
{
    return m_simulationContext.getGlobalInterface();
}

void SimulationEngine::message(const std::string& text, int level)
{
    trace("message('%s')", getName().c_str());
    scx_report_handler_if* handler = m_simController->get_report_handler();
    std::string name = getName();
    switch (level) {
    case -2:
        handler->fatal(name.c_str(), "(unknown)", 0, "%s", text.c_str());
        requestShutdown();
        break;
    case -1:
        handler->error(name.c_str(), "(unknown)", 0, "%s", text.c_str());
        break;
    case 0:
        handler->warning(name.c_str(), "(unknown)", 0, "%s", text.c_str());
        break;
    case 2:
        handler->info(500, name.c_str(), "(unknown)", 0, "%s", text.c_str());
        break;
    default:
        handler->info(name.c_str(), "(unknown)", 0, "%s", text.c_str());
        break;
    }
}

// ---- Ports ------------------------------------------------------------------

void SimulationEngine::bindMethods()
{
    trace("bindMethods()");
    qediExecPort.run.bind<&SimulationEngine::qediExecPortRun>(this);
    qediExecPort.stepCycle.bind<&SimulationEngine::qediExecPortStepCycle>(this);
    qediExecPort.stop.bind<&SimulationEngine::qediExecPortStop>(this);
    qediExecPort.reset.bind<&SimulationEngine::qediExecPortReset>(this);
    qediExecPort.getSystemProperty.bind<&SimulationEngine::qediExecPortGetSystemProperty>(this);
    qediExecPort.getTargetInfo.bind<&SimulationEngine::qediExecPortGetTargetInfo>(this);
    qediExecPort.getExecMode.bind<&SimulationEngine::qediExecPortGetExecMode>(this);
    qediExecPort.lockSimState.bind<&SimulationEngine::qediExecPortLockSimState>(this);
    qediExecPort.releaseSimState.bind<&SimulationEngine::qediExecPortReleaseSimState>(this);
    qediExecPort.runRunnable.bind<&SimulationEngine::qediExecPortRunRunnable>(this);
    qediExecPort.getProxyingOK.bind<&SimulationEngine::qediExecPortGetProxyingOK>(this);
    simExecPort.stop.bind<&SimulationEngine::simExecPortStop>(this);
    simExecPort.stopAndFatalError.bind<&SimulationEngine::simExecPortStopAndFatalError>(this);
    simExecPort.simShutdown.bind<&SimulationEngine::simExecPortSimShutdown>(this);
    simExecPort.simMessage.bind<&SimulationEngine::simExecPortSimMessage>(this);
    simExecPort.simKilled.bind<&SimulationEngine::simExecPortSimKilled>(this);
    simExecPort.getGlobalInterface.bind<&SimulationEngine::simExecPortGetGlobalInterface>(this);
}

QEDIReturn_t SimulationEngine::qediExecPortStepCycle(uint64_t)
{
    trace("qediExecPortStepCycle()");
    return QEDI_STATUS_CmdNotSupported;
}

std::string SimulationEngine::qediExecPortGetSystemProperty(const std::string&)
{
    return std::string();
}

QEDIReturn_t SimulationEngine::qediExecPortGetTargetInfo(QEDI* qedi, QEDITargetInfo_t* targetInfo)
{
    trace("qediExecPortGetTargetInfo(qedi=%p, targetInfo=%p)", static_cast<void*>(qedi),
          static_cast<void*>(targetInfo));
    if (!qedi || !targetInfo)
        return QEDI_STATUS_IllegalArgument;
    auto name = m_nameByQedi.find(static_cast<CAInterface*>(qedi));
    if (name == m_nameByQedi.end())
        return QEDI_STATUS_IllegalArgument;
    auto description = m_targetsByName.find(name->second);
    if (description == m_targetsByName.end())
        return QEDI_STATUS_IllegalArgument;
    *targetInfo = description->second->record();
    return QEDI_STATUS_OK;
}

uint32_t SimulationEngine::qediExecPortGetExecMode()
{
    return m_simController->status() ? QEDI_EXECMODE_Run : QEDI_EXECMODE_Stop;
}

void* SimulationEngine::qediExecPortLockSimState()
{
    return nullptr;
}

void SimulationEngine::qediExecPortReleaseSimState(void*)
{
}

} // namespace scx

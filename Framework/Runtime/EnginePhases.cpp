// The four phases of a simulation, each tied to one SystemC callback of the
// platform's module: connect (before end of elaboration), init (end of
// elaboration), reset (start of simulation) and end (end of simulation).
#include "Framework/Runtime/SimulationEngine.h"

#include "Framework/Core/Support/SimulationSingleton.h"
#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Runtime/ExportedVirtualSubsystem.h"
#include "Framework/Runtime/RuntimeReports.h"
#include "Framework/Runtime/TracePluginManager.h"
#include "Framework/Runtime/history/RunHistory.h"

#include <cstring>

namespace scx {

namespace {

const char* const sourceFile = engineSourceFile;

} // namespace

void SimulationEngine::connect()
{
    trace("connect()");
    if (m_connected)
        return;
    m_connected = true;
    loadPlugins();
    if (!instantiatePluginsAtConnect()) {
        requestShutdown();
        return;
    }
    emitSimPhase(PHASE_INITIAL_PLUGIN_LOADING_COMPLETE);
    emitSimPhase(PHASE_INSTANTIATE_ENTER);
    emitSimPhase(PHASE_INSTANTIATE);
    forEachSubsystem([](ExportedVirtualSubsystem& subsystem) { subsystem.instantiate(); }, true);
    emitSimPhase(PHASE_INSTANTIATE_LEAVE);
    if (vessa)
        vessa->endInstantiationStage();
    forEachSubsystem([](ExportedVirtualSubsystem& subsystem) { subsystem.configure(); }, true);
    emitSimPhase(PHASE_INIT_ENTER);
    emitSimPhase(PHASE_INIT);
    forEachSubsystem([](ExportedVirtualSubsystem& subsystem) { subsystem.init(); }, true);
    emitSimPhase(PHASE_INIT_LEAVE);
    forEachSubsystem([](ExportedVirtualSubsystem& subsystem) { subsystem.interconnect(); }, true);
    forEachSubsystem([](ExportedVirtualSubsystem& subsystem) { subsystem.populateQediMap(); }, true);
    emitSimPhase(PHASE_BEFORE_END_OF_ELABORATION);
}

void SimulationEngine::init()
{
    trace("init()");
    if (m_initialised)
        return;
    m_initialised = true;
    // A stop asked for while the platform was being built keeps the run from
    // beginning. One from another thread (Ctrl+C) is seen by the build before
    // it reaches the kernel, which then goes on to the end of elaboration; the
    // kernel takes it here instead, so that nothing starts.
    if (m_shutdownRequested) {
        m_simController->shutdown();
        return;
    }

    for (auto& entry : m_subsystems)
        for (auto& qedi : entry.second->getDebugInterfaces())
            m_qediByName.insert(qedi);
    for (auto& entry : m_qediByName)
        m_nameByQedi[entry.second] = entry.first;

    uint32_t id = 0;
    for (auto it = m_targets.begin(); it != m_targets.end();) {
        TargetDescription* description = it->get();
        if (!m_qediByName.count(description->instanceName)) {
            trace("init(): skipping '%s'", description->instanceName);
            m_targetsByName.erase(description->instanceName);
            it = m_targets.erase(it);
            continue;
        }
        description->setId(id);
        m_targetNamesById[id] = description->instanceName;
        ++id;
        ++it;
    }
    emitSimPhase(PHASE_END_OF_ELABORATION);

    // The simulation begins with a stop pending; the reset runs it again
    // unless it is to wait for a debugger. It is asked before any plug-in can
    // start a debug server, or a debugger's early run would be cancelled by it.
    qediExecPortStop();
    instantiatePluginsAtInit();
    if (vessa)
        vessa->createAdapters(&m_simulationContext);
    if (pluginInstances && !pluginInstances->RegisterInstances(m_simulationContext.getGlobalInterface())) {
        scx_current_report_handler().error("register plug-ins failed", sourceFile, __LINE__, "%s", getName().c_str());
        runFailed = true;
        requestShutdown();
        return;
    }
    initDebug();
    initStatistics();

    writeListing(instanceListing, "list instance error", &SimulationEngine::listInstances);
    writeListing(memoryListing, "list memory error", &SimulationEngine::listMemory);
    writeListing(registerListing, "list register error", &SimulationEngine::listRegisters);
    if (instanceListing.requested || memoryListing.requested || registerListing.requested) {
        requestShutdown();
        return;
    }
    initCpuTimeLimits();
    setBreakpoints();
    dumpMemory();
    endRunOnFailedRequests();
}

void SimulationEngine::reset()
{
    trace("reset()");
    if (m_resetDone)
        return;
    m_resetDone = true;
    if (!m_subsystems.empty() && m_scheduler) {
        if (m_scheduler->getGlobalQuantum(nullptr) < 100)
            scx_current_report_handler().warning(getName().c_str(), sourceFile, __LINE__,
                                                 "global quantum too small, simulation speed might be impacted");
        if (m_scheduler->getMinSyncLatency(nullptr) < 100)
            scx_current_report_handler().warning(
                getName().c_str(), sourceFile, __LINE__,
                "minimum synchronization latency too small, simulation speed might be impacted");
    }
    emitSimPhase(PHASE_INITIAL_RESET_ENTER);
    emitSimPhase(PHASE_INITIAL_RESET);
    forEachSubsystem([](ExportedVirtualSubsystem& subsystem) { subsystem.reset(); }, true);
    emitSimPhase(PHASE_INITIAL_RESET_LEAVE);
    emitSimPhase(PHASE_START_OF_SIMULATION);
    forEachSubsystem([](ExportedVirtualSubsystem& subsystem) { subsystem.loadPendingApplicationsAndData(); }, true);
    setStartPCs();
    endRunOnFailedRequests();
    startDebug();
    if (!m_restoreCheckpointDir.empty())
        restoreCheckpoint();
    startCycleCount();
    if (m_history && !m_shutdownRequested)
        m_history->start();
    // A debugger may have run the simulation before the stop it began with.
    if (!m_debugEnabled || m_runSimulation || m_debuggerRunRequested) {
        qediExecPortRun();
        return;
    }
    // Nothing runs until a debugger does: said once the stop the simulation
    // begins with is taken (the simulation counts as running until then, and
    // a debugger that acted on the line at once was answered busy), or at
    // once when the run ends before it starts.
    m_waitingUnsaid = true;
    if (m_shutdownRequested)
        sayWaiting();
}

void SimulationEngine::sayWaiting()
{
    if (!m_waitingUnsaid)
        return;
    m_waitingUnsaid = false;
    // Say so, or the program seems to hang.
    unsigned debuggers = 0;
    for (const auto& description : m_targets)
        debuggers += std::strcmp(description->componentType, "Plugin") == 0;
    scx_current_report_handler().info(getName().c_str(), sourceFile, __LINE__,
                                      "simulation stopped until a debugger runs it (debug plug-ins loaded: %u); "
                                      "Ctrl+C ends the run",
                                      debuggers);
}

void SimulationEngine::threadFailed(const char* threadName, const char* cause)
{
    scx_current_report_handler().error(threadName, sourceFile, __LINE__, "the simulation ends: %s",
                                       *cause ? cause : "an exception of unknown type");
    runFailed = true;
    requestShutdown();
}

void SimulationEngine::endRunOnFailedRequests()
{
    if (failedRequests == 0)
        return;
    runFailed = true;
    requestShutdown();
}

void SimulationEngine::end()
{
    trace("end()");
    if (m_ended)
        return;
    m_ended = true;
    emitSimPhase(PHASE_END_OF_SIMULATION);
    // Debuggers hear of the end first: one whose move through the history
    // the end cuts short then knows why it ended.
    simExecPortSimShutdown();
    if (m_history)
        m_history->ended();
    requestShutdown();
    if (m_simController)
        m_simController->remove_callback(this);
    endCpuTimeLimits();
    collectStatistics();
    if (!m_saveCheckpointDir.empty())
        saveCheckpoint();
    endDebug();
    forEachSubsystem([](ExportedVirtualSubsystem& subsystem) { subsystem.disconnect(); }, false);
    emitSimPhase(PHASE_TERMINATE_ENTER);
    emitSimPhase(PHASE_TERMINATE);
    forEachSubsystem([](ExportedVirtualSubsystem& subsystem) { subsystem.terminate(); }, false);
    emitSimPhase(PHASE_TERMINATE_LEAVE);
    releasePlugins();
    printStatistics();
    kq::details::SimulationSingletonRegistry::releaseRegistry(m_simulationContext.getGlobalInterface());
}

} // namespace scx

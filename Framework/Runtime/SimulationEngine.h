// The one simulation engine of the process. It publishes the simulation's
// global components, keeps the registered exported subsystems and debug
// targets, answers debuggers as the QEDI simulation and broker, runs the
// phases that the platform's SystemC module triggers, loads plug-ins,
// parameters, applications and data, runs, stops and ends the simulation for
// components, debuggers, limits and the console, moves debugger work onto the
// simulation thread, and writes checkpoints, listings, dumps and statistics.
#pragma once

#include "Framework/Core/Components/ComponentWithPorts.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Debug/QEDIExecutionControlProtocolNimbrel.h"
#include "Framework/Core/Debug/SimExecutionControlProtocolNimbrel.h"
#include "Framework/Core/Scheduler/SchedulerEngineAccess.h"
#include "Framework/Core/Support/CriticalSection.h"
#include "Framework/Core/Support/Event.h"
#include "Framework/Core/eslapi/CAInterfaceRegistry.h"
#include "Framework/Core/eslapi/QEDISimulation.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "Framework/Runtime/SimpleComponentRegistry.h"
#include "Framework/Runtime/TargetDescription.h"
#include "Framework/Runtime/scx_simcontroller.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class KQTraceManager;
class TracePluginInstancesManager;

namespace kq {
class AsyncEvent;
class Runnable;
class RunHistoryInterface;
class TracePluginManager;
class TracePluginVessaInstance;
} // namespace kq

namespace cp {
class CheckpointInterface;
}

namespace scx {

class ExportedVirtualSubsystem;
class QEDICallbackObj;
class RunHistory;
class SimulationEngine;

// The context every component is instantiated in.
class EngineSimulationContext : public SimulationContext
{
public:
    EngineSimulationContext();

    SimulationEngine* getSimulationEngine() override { return engine; }
    kq::ComponentBase* getEngineComponent() override;
    // The global interface registry: "eslapi.CAInterfaceRegistry" and
    // "kq.ComponentRegistry", and what the engine adds to it.
    eslapi::CAInterface* getGlobalInterface() override { return &m_interfaceRegistry; }
    kq::SimpleComponentRegistry& getComponentRegistry() { return componentRegistry; }

private:
    friend class SimulationEngine;

    SimulationEngine* engine = nullptr;
    eslapi::CAInterfaceRegistry m_interfaceRegistry;
    kq::SimpleComponentRegistry componentRegistry;
};

// What the Vessa debug protocol adds to the engine: the engine's Vessa
// instance with its simulation-phase events, the in-process connection that
// the global interface registry offers as "kq.CAVessaInterface", the
// instances of the debug targets and the Vessa server. The debug-protocol
// library installs its factory; without one the engine emits no phase events
// and reports that the server is not part of this build.
class EngineVessaSupport
{
public:
    typedef std::unique_ptr<EngineVessaSupport> (*Factory)(SimulationEngine& engine);

    virtual ~EngineVessaSupport() {}
    virtual eslapi::CAInterface* getConnectionFacet() = 0;
    virtual void notifySimPhase(uint64_t ticks, uint32_t phase) = 0;
    // All subsystems are instantiated.
    virtual void endInstantiationStage() = 0;
    // The simulation started or stopped running.
    virtual void notifyRunStateChanged() = 0;
    // False when the server could not be started (and that was reported).
    virtual bool startServer(uint16_t lowestPort, uint16_t highestPort) = 0;
    virtual void stopServer() = 0;
    // Gives the debug targets and trace components their instances; the
    // end of debugging deletes them.
    virtual void createAdapters(SimulationContext* context) = 0;
    virtual void deleteAdapters() = 0;
    // Handles the messages queued for the simulation thread.
    virtual void processMessages() = 0;
    // The engine's instance as the trace plug-in manager sends its requests
    // for Vessa plug-ins.
    virtual kq::TracePluginVessaInstance* getTracePluginVessaInstance() = 0;

    static void installFactory(Factory factory);
    static Factory installedFactory();
};

// The simulation-phase events, by index.
enum SimPhase : uint32_t
{
    PHASE_INITIAL_PLUGIN_LOADING_COMPLETE = 0,
    PHASE_INSTANTIATE_ENTER,
    PHASE_INSTANTIATE,
    PHASE_INSTANTIATE_LEAVE,
    PHASE_INIT_ENTER,
    PHASE_INIT,
    PHASE_INIT_LEAVE,
    PHASE_BEFORE_END_OF_ELABORATION,
    PHASE_END_OF_ELABORATION,
    PHASE_INITIAL_RESET_ENTER,
    PHASE_INITIAL_RESET,
    PHASE_INITIAL_RESET_LEAVE,
    PHASE_START_OF_SIMULATION,
    PHASE_RESET_ENTER,
    PHASE_RESET,
    PHASE_RESET_LEAVE,
    PHASE_END_OF_SIMULATION,
    PHASE_TERMINATE_ENTER,
    PHASE_TERMINATE,
    PHASE_TERMINATE_LEAVE
};

// The component comes first among the bases: modules that cannot name this
// class find the engine's component at the engine's address.
class SimulationEngine : public kq::ComponentWithPorts,
                         public eslapi::QEDISimulation,
                         public eslapi::QEDIBroker,
                         public scx_simcallback_if,
                         public SchedulerEngineAccess
{
public:
    // ---- Life ---------------------------------------------------------------

    // Creates the engine unless one exists; the first one keeps its name.
    static void create(const std::string& name, scx_simcontrol_if* controller);
    // Destroys the engine, when there is one.
    static void destroy();
    // The engine, or null.
    static SimulationEngine* find();

    // The global system attributes' answer: whether a parameter of that
    // full name is listed and settable. An empty name is not; no name
    // patterns are registered here that could hide any other.
    static bool isNameVisible(const std::string& name) { return !name.empty(); }

    // The largest input files the program reads, per kind: beyond these a
    // file is refused rather than read for ever.
    static constexpr uint64_t maxParameterFileBytes = uint64_t(16) << 20;
    static constexpr uint64_t maxDataFileBytes = uint64_t(1) << 30;
    static constexpr uint64_t maxApplicationFileBytes = uint64_t(4) << 30;

    ~SimulationEngine() override;

    EngineSimulationContext* getSimulationContext() { return &m_simulationContext; }
    scx_simcontrol_if* getSimController() override { return m_simController; }
    void threadFailed(const char* threadName, const char* cause) override;
    kq::v1_scheduler::SchedulerInterfaceForComponents* getScheduler() override { return m_scheduler; }
    // "Nimbrel:" and the engine's name.
    std::string systemName() const;
    // Only one subsystem may register; debugger-visible instance names lose
    // their first level.
    void setSingleEvs() { m_singleEvs = true; }
    // Without it the engine has no Vessa instance; set before the phases run.
    void setVessaSupport(std::unique_ptr<EngineVessaSupport> support);
    bool isSingleEvs() const { return m_singleEvs; }

    // ---- Phases -------------------------------------------------------------

    void connect();
    void init();
    void reset();
    void end();

    // ---- Subsystems and targets ---------------------------------------------

    void registerSubsystem(ExportedVirtualSubsystem* subsystem);
    void unregisterSubsystem(ExportedVirtualSubsystem* subsystem);
    // Caller-owned with an interface: a target whose parameters are reached
    // by full name; its description stays the caller's.
    void registerTarget(eslapi::QEDITargetInfo_t* description, eslapi::CAInterface* qedi, bool callerOwned);
    void unregisterTarget(const std::string& instanceName);
    size_t subsystemCount() const { return m_subsystems.size(); }
    bool hasTarget(const std::string& instanceName) const { return m_targetsByName.count(instanceName) != 0; }

    // ---- QEDI simulation and broker -----------------------------------------

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    void Release(bool shutdown) override;
    void AddCallbackObject(eslapi::QEDISimulationCallback* callbackObject) override;
    void RemoveCallbackObject(eslapi::QEDISimulationCallback* callbackObject) override;
    eslapi::QEDIReturn_t GetTargetInfos(uint32_t startIndex, uint32_t desiredNumberOfTargetInfos,
                                        eslapi::QEDITargetInfo_t* targetInfosOut,
                                        uint32_t* actualNumberOfTargetInfos) override;
    eslapi::QEDI* GetTarget(uint32_t id) override;
    void Release() override;
    eslapi::QEDIReturn_t GetSimulationFactories(uint32_t startIndex, uint32_t desiredNumberOfFactories,
                                                eslapi::QEDISimulationFactory** factoryList,
                                                uint32_t* actualNumberOfFactories) override;
    eslapi::QEDIReturn_t GetSimulationInfos(uint32_t startIndex, uint32_t desiredNumberOfSimulationInfos,
                                            eslapi::QEDISimulationDesc_t* simulationInfoList,
                                            uint32_t* actualNumberOfSimulationInfos) override;
    eslapi::QEDISimulation* SelectSimulation(uint32_t simulationId, eslapi::QEDIErrorCallback* errorCallback,
                                             eslapi::QEDISimulationCallback* simulationCallback,
                                             const bool enableFlags[3]) override;

    // ---- Run, stop and shutdown ---------------------------------------------

    eslapi::QEDIReturn_t qediExecPortRun();
    eslapi::QEDIReturn_t qediExecPortStop();
    // The first request of the process shuts the simulation down.
    void stopRequestOnce();
    bool isShutdownRequested() const { return m_shutdownRequested; }
    // A component message: reported by its level (-2 fatal, -1 error,
    // 0 warning, 1 information, 2 debug); a fatal one ends the run.
    void message(const std::string& text, int level);
    void setShutdownOnRelease(bool shutdown) { m_shutdownOnRelease = shutdown; }

    void notify_running() override;
    void notify_stopped() override;
    void notify_debuggable() override;
    void process_idle() override;

    // ---- Debugging ----------------------------------------------------------

    // Returns whether debugging is now enabled.
    bool enableDebug(bool qediServer, bool runSimulation, bool debugOnly);
    bool isDebugEnabled() const { return m_debugEnabled; }
    // Whether the program carries the QEDI debug server, the GDB server and
    // the QEDI call logger, and the engine a Vessa instance.
    static bool qediServerAvailable();
    static bool gdbServerAvailable();
    static bool qediCallLoggerAvailable();
    bool hasVessaSupport() const { return vessa != nullptr; }
    // The one line that says a requested server or log is missing.
    void reportNotInBuild(const char* what);
    void enableLogging(bool on);
    void printPortNumber(bool on);
    // Asks for the GDB server (before the simulation is initialised); port 0
    // takes the first free one from the server's default.
    void requestGdbServer(uint32_t port);
    void startVessaServer(uint16_t lowestPort, uint16_t highestPort);
    void stopVessaServer();
    void enableVessaLog(uint32_t level);
    // A debugger's reset and shutdown: they run on the simulation thread.
    // The results are the protocol's error codes (0 when accepted).
    int32_t vessaReset(bool allowPartialReset);
    // Calls taken once the simulation thread has asked for the shutdown, or
    // found the run ending: at once, or later on that thread. The thread that
    // asks waits for nothing, as the simulation thread may be waiting for it.
    int32_t vessaRequestShutdown(const std::function<void()>& taken);
    // A debugger's run and stop of simulated time, from any thread. A run
    // asked before the simulation starts outlasts the stop it begins with.
    int32_t vessaSimulationTimeRun();
    int32_t vessaSimulationTimeStop();
    // Makes the simulation thread run its debug processing soon.
    void requestDebugProcessing();

    // ---- The run's history ---------------------------------------------------

    // Keeps the run's history from the start of the simulation: a moment
    // every `interval` instructions, at most `memoryLimit` bytes of them.
    // Asked before the phases run; debuggers then reach the targets through
    // views that tell the history what they change.
    void enableHistory(uint64_t interval, uint64_t memoryLimit);
    // The history as debuggers reach it; null when the run keeps none.
    kq::RunHistoryInterface* runHistory();
    // The target's own debug view, not the one debuggers get; the ids run
    // from 0 below the count.
    eslapi::QEDI* rawTarget(uint32_t id);
    uint32_t targetCount() const { return static_cast<uint32_t>(m_targets.size()); }
    bool isRunning() { return m_simController->status(); }

    // ---- Limits -------------------------------------------------------------

    void setCpuTimeLimit(double seconds) { cpuTimeLimit = seconds; }
    void setWallTimeLimit(double seconds) { wallTimeLimit = seconds; }
    void setCycleLimit(uint64_t cycles) { cycleLimit = cycles; }

    // ---- Parameters ---------------------------------------------------------

    bool setParameter(const std::string& name, const std::string& value);
    bool getParameter(const std::string& name, std::string& value);
    std::vector<eslapi::QEDIParameterInfo_t> getParameterInfos();
    std::map<std::string, std::string> getParameters();
    // Sets the assignments of a parameter file; stops at the first refused
    // one. False when the file had any problem, each reported.
    bool loadParameterFile(const std::string& path);
    // The subsystem that a name selects, with the subsystem's part removed.
    ExportedVirtualSubsystem* findSubsystemForName(std::string& name);

    // ---- Plug-ins -----------------------------------------------------------

    // Adds the plug-in entry to BK_PLUGINS until the plug-ins are loaded.
    void loadPlugin(const std::string& spec);
    // Loads the requested plug-ins, once; from then on no plug-in can be
    // added.
    void loadPlugins();

    // ---- Applications, data, start addresses, breakpoints, dumps -------------

    void loadApplication(const std::string& pattern, const std::string& file);
    void loadApplicationAll(const std::string& file);
    void loadData(const std::string& pattern, const std::string& file, const std::string& address);
    void loadDataAll(const std::string& file, const std::string& address);
    void addStartAddress(const std::string& instance, uint64_t address);
    void addBreakpoint(const std::string& instance, uint64_t address, bool threadCondition, uint32_t threadId);
    void addMemoryDump(const std::string& instance, const std::string& file, const std::string& memorySpace,
                       uint64_t address, uint64_t size);
    // A load, start address, breakpoint or dump could not be carried out
    // (and was reported). Requests made before the simulation starts then
    // end the run before it simulates.
    void requestFailed() { ++failedRequests; }

    // ---- Checkpoints, listings, statistics ----------------------------------

    // A checkpoint of the simulation: a target's, by its instance name, or
    // the simulation's own ("SIMULATIONENGINE").
    struct CheckpointTarget
    {
        std::string name;
        cp::CheckpointInterface* checkpoint;
        bool engine;
    };
    // In the order a checkpoint saves and restores them.
    std::vector<CheckpointTarget> checkpointTargets();
    // Why a target's checkpoint failed: each line as said on standard error
    // ("file: reason"), with the value it names saved with another value.
    struct CheckpointFailure
    {
        struct Line
        {
            std::string text;
            // Empty when the line names no value.
            std::string name;
            // " saved X, given Y".
            std::string values;
        };
        CheckpointTarget target;
        std::vector<Line> lines;
    };

    void setRestoreCheckpointDir(const std::string& directory) { m_restoreCheckpointDir = directory; }
    // A checkpoint failed to save or to restore (a failed restore ends the
    // run with every target as it was before), or a plug-in failed.
    bool hasRunFailed() const { return runFailed; }
    // While the end of the run saves its checkpoint; asked on any thread,
    // without the engine, which another thread may be destroying.
    static bool isSavingCheckpoint() { return m_savingCheckpoint; }
    void setSaveCheckpointDir(const std::string& directory) { m_saveCheckpointDir = directory; }
    // A listing goes to standard output: from now on that holds nothing else,
    // what the run prints (a parameter file's warnings, the terminals'
    // ports) going to standard error.
    void keepStandardOutputForListing();
    // Writes a listing where keepStandardOutputForListing kept standard
    // output (or to it); false when that failed.
    bool writeStandardListing(const std::string& text);
    void requestInstanceListing(const std::string& file);
    void requestMemoryListing(const std::string& file);
    void requestRegisterListing(const std::string& file);
    void requestRegisterCheck(const std::string& file);
    // On only when asked for before the init phase.
    void enableStatistics(bool on) { m_statEnabled = on && !m_initialised; }

    std::ostream& listInstances(std::ostream& out);
    std::ostream& listMemory(std::ostream& out);
    std::ostream& listRegisters(std::ostream& out);

    // Trace output of the engine: information at verbosity 500.
    void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    // False, with a warning, when the instance name is taken.
    bool addTarget(std::unique_ptr<TargetDescription> target, eslapi::CAInterface* qedi, bool callerOwned);
    // The view of the target that debuggers get while the run keeps its history.
    eslapi::QEDI* historyView(uint32_t id, eslapi::QEDI* target);

    class SchedulerCallback : public kq::v1_scheduler::SchedulerCallback
    {
    public:
        SchedulerCallback(SimulationEngine& engine, const std::string& name) : engine(engine), name(name) {}
        const char* getName() const override { return name.c_str(); }
        void schedulerCallback() override;

    private:
        SimulationEngine& engine;
        std::string name;
    };

    class ResetQEDIEvent;
    class VessaShutdownEvent;
    class LimitsThread;

    struct StartAddressRequest
    {
        std::string instance;
        uint64_t address;
    };

    struct BreakpointRequest
    {
        std::string instance;
        uint64_t address;
        bool threadCondition;
        uint32_t threadId;
    };

    struct MemoryDumpRequest
    {
        std::string instance;
        std::string file;
        std::string memorySpace;
        uint64_t address;
        uint64_t size;
    };

    struct ListingRequest
    {
        bool requested = false;
        std::string file;
    };

    SimulationEngine(const std::string& name, scx_simcontrol_if* controller);

    // Sets the shutdown flag and shuts the controller down, once.
    void requestShutdown();
    // What the command line asked for and could not be done ends the run.
    void endRunOnFailedRequests();
    void emitSimPhase(SimPhase phase);
    // In registration order; with stopAtShutdown the walk ends once a
    // shutdown was requested.
    void forEachSubsystem(const std::function<void(ExportedVirtualSubsystem&)>& operation, bool stopAtShutdown);

    // Port handlers.
    void bindMethods();
    eslapi::QEDIReturn_t qediExecPortStepCycle(uint64_t cycles);
    eslapi::QEDIReturn_t qediExecPortReset(uint32_t level);
    std::string qediExecPortGetSystemProperty(const std::string& name);
    eslapi::QEDIReturn_t qediExecPortGetTargetInfo(eslapi::QEDI* qedi, eslapi::QEDITargetInfo_t* targetInfo);
    uint32_t qediExecPortGetExecMode();
    void* qediExecPortLockSimState();
    void qediExecPortReleaseSimState(void* state);
    eslapi::QEDIReturn_t qediExecPortRunRunnable(kq::Runnable& runnable);
    bool qediExecPortGetProxyingOK();
    void simExecPortStop();
    void simExecPortStopAndFatalError(const std::string& text);
    void simExecPortSimShutdown();
    void simExecPortSimMessage(const char* text);
    void simExecPortSimKilled();
    eslapi::CAInterface* simExecPortGetGlobalInterface();

    // Debug processing.
    void initDebug();
    void startDebug();
    void endDebug();
    void processDebug(bool reject);
    void debuggerReset();

    // Limits and statistics.
    void initCpuTimeLimits();
    void endCpuTimeLimits();
    void runThread();
    void requestCycleLimit();
    // The cycle limit counts from the processor's cycle count where the
    // simulation starts, a restored one's too; whether the processor ran
    // that many since. On the simulation thread.
    void startCycleCount();
    bool cycleLimitReached();
    void initStatistics();
    void collectStatistics();
    void printStatistics();

    // Parameters and plug-ins.
    void refreshTargetParameters();
    eslapi::QEDI* findParameterTarget(std::string& name);
    // The debug view and description of a target parameter, or null after
    // the warning.
    eslapi::QEDI* findExternalParameter(const std::string& name, eslapi::QEDIParameterInfo_t& description);
    bool setExternalParameter(const std::string& name, const std::string& value);
    bool getExternalParameter(const std::string& name, std::string& value);
    bool instantiatePluginsAtConnect();
    void instantiatePluginsAtInit();
    void releasePlugins();
    void deletePlugins();

    // Start addresses, breakpoints, dumps, checkpoints and listings.
    std::string chooseCore(const char* errorType, const char* noCore, const char* multipleCores);
    void setStartPCs();
    void setBreakpoints();
    void dumpMemory();
    // The scheduler's simulated time, or the moment a restored checkpoint was
    // saved at while the run has not reached it: the board's state is of that
    // moment, whatever limit stopped the run before it.
    double boardTime();
    // A failure is said as it happens (its lines, and with reportFailures the
    // target's warning), or kept in `failures` when that is given.
    bool walkCheckpoints(const std::string& directory, bool save, bool reportFailures,
                         std::vector<CheckpointFailure>* failures = nullptr);
    void warnOfCheckpointFailure(const CheckpointTarget& target, bool save);
    // Says why a restore was refused: whether for other values of the
    // simulation's parameters, and in `copies` of how many parts it left the
    // lines out that only repeat one of them under the part's own name.
    bool reportRefusedRestore(const std::vector<CheckpointFailure>& failures, size_t& copies);
    void saveCheckpoint();
    void restoreCheckpoint();
    void sayWaiting();
    void requestListing(ListingRequest& request, const std::string& file);
    void writeListing(ListingRequest& request, const char* errorType,
                      std::ostream& (SimulationEngine::*listing)(std::ostream&));
    void listRegisterGroup(uint32_t groupId, uint32_t expectedCount, eslapi::QEDI* qedi,
                           const std::string& instanceName, std::ostream& out);
    void printRegister(const eslapi::QEDIRegInfo_t& reg, const std::string& indentation, eslapi::QEDI* qedi,
                       const std::string& instanceName, std::ostream& out);

    std::vector<eslapi::QEDIRegInfo_t> registerTable;
    std::set<uint32_t> printedMembers;
    std::vector<BreakpointRequest> breakpointRequests;
    std::vector<StartAddressRequest> startAddressRequests;
    std::vector<MemoryDumpRequest> memoryDumpRequests;
    std::string m_restoreCheckpointDir;
    std::string m_saveCheckpointDir;
    bool m_singleEvs = false;
    // In registration order.
    std::vector<std::pair<std::string, ExportedVirtualSubsystem*>> m_subsystems;
    EngineSimulationContext m_simulationContext;
    eslapi::CAInterfaceRegistry m_qediSimulationInterfaceRegistry;
    eslapi::CAInterfaceRegistry m_xtvInterfaceRegistry;
    eslapi::CAInterfaceRegistry m_schedulerInterfaceRegistry;
    scx_simcontrol_if* m_simController;
    kq::v1_scheduler::SchedulerInterfaceForComponents* m_scheduler = nullptr;
    std::map<std::string, eslapi::CAInterface*> m_qediByName;
    std::unordered_map<eslapi::CAInterface*, std::string> m_nameByQedi;
    std::vector<std::unique_ptr<TargetDescription>> m_targets;
    std::unordered_map<std::string, TargetDescription*> m_targetsByName;
    std::unordered_map<uint32_t, std::string> m_targetNamesById;
    kq::QEDIExecutionControlProtocolNimbrel qediExecPort;
    kq::SimExecutionControlProtocolNimbrel simExecPort;
    std::unique_ptr<kq::TracePluginManager> pluginManager;
    std::unique_ptr<TracePluginInstancesManager> pluginInstances;
    std::unique_ptr<KQTraceManager> systemTraceManager;
    kq::Params pluginValues;
    std::map<std::string, eslapi::QEDIParameterInfo_t> pluginDescriptions;
    std::vector<eslapi::QEDISimulationCallback*> m_simulationCallbacks;
    kq::CriticalSection m_simulationCallbacksLock;
    std::vector<std::unique_ptr<QEDICallbackObj>> callbackObjects;
    // QEDI calls are logged: KQ_ENABLE_QEDI_LOG or the logging switch.
    bool m_qediCallLog = false;
    // The call loggers initDebug put in front of the targets.
    std::vector<eslapi::QEDI*> callLoggers;
    std::map<std::string, eslapi::CAInterface*> parameterTargets;
    kq::Params targetValues;
    std::map<std::string, eslapi::QEDIParameterInfo_t> targetDescriptions;
    std::unique_ptr<EngineVessaSupport> vessa;
    uint64_t startUser = 0;
    uint64_t startKernel = 0;
    uint64_t startWall = 0;
    uint64_t endUser = 0;
    uint64_t endKernel = 0;
    uint64_t endWall = 0;
    bool statisticsStarted = false;
    bool subsystemsPresent = false;
    std::map<std::string, uint64_t> instructionCounts;
    bool m_connected = false;
    bool m_initialised = false;
    bool m_resetDone = false;
    // The simulation waits for a debugger and has yet to say so: it says so
    // once it stands, for a debugger may act on it at once.
    bool m_waitingUnsaid = false;
    // Read by debugger threads.
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_shutdownRequested{false};
    static inline std::atomic<bool> m_savingCheckpoint{false};
    // Whether a debugger's last word on time was to run it.
    std::atomic<bool> m_debuggerRunRequested{false};
    bool m_debugEnabled = false;
    bool m_runSimulation = true;
    bool qediServerRequested = false;
    bool gdbServerRequested = false;
    std::thread::id m_simulationThreadId;
    bool m_debugStarted = false;
    std::deque<kq::AsyncEvent*> debugQueue;
    kq::CriticalSection debugQueueLock;
    SchedulerCallback m_schedulerCallback;
    bool m_qediProxying = true;
    bool m_statEnabled = false;
    // The simulated time a restored checkpoint was saved at (0: none).
    double m_restoredTime = 0;
    bool m_shutdownOnRelease = false;
    ListingRequest instanceListing;
    ListingRequest memoryListing;
    ListingRequest registerListing;
    // Where a listing asked for on standard output goes: the process's
    // standard output, which then holds nothing else. Null until one is asked.
    std::FILE* standardListing = nullptr;
    bool registerCheck = false;
    // The process's record (RunFailureHolder), which debuggers read as well.
    std::atomic<bool>& runFailed;
    uint32_t failedRequests = 0;
    uint32_t m_attachCount = 0;
    kq::CriticalSection m_attachLock;
    double cpuTimeLimit = -1.0;
    double wallTimeLimit = -1.0;
    uint64_t cycleLimit = 0;
    std::thread m_limitsThread;
    kq::Event limitsWake;
    kq::Event cycleLimitRequested;
    // The processor the cycle limit was asked of, and its count at the start.
    eslapi::QEDI* cycleLimitCore = nullptr;
    uint64_t cycleLimitStart = 0;
    std::unique_ptr<RunHistory> m_history;
    // The views debuggers get while the run keeps its history, by target id.
    std::unordered_map<uint32_t, std::unique_ptr<eslapi::QEDI>> m_historyViews;
};

// The engine; ends the process with status 1 and the fatal message that asks
// whether scx_initialize was called when there is none.
SimulationEngine* getSimulationEngine();

// The engine as the component that debug views connect to.
inline kq::ComponentBase* engineComponent(SimulationEngine* engine)
{
    return engine;
}

} // namespace scx

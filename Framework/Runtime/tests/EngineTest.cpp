// The engine in the test process, on the real SystemC kernel, with the test
// platform's factory: what debuggers and SystemC-side code reach through
// the engine's facets and the programming interface.
#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Debug/Runnable.h"
#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "Framework/Runtime/ExportedVirtualSubsystem.h"
#include "Framework/Runtime/SimulationEngine.h"
#include "Framework/Runtime/scx.h"
#include "Framework/Runtime/scx_module_base.h"
#include "Framework/Runtime/scx_simcontroller.h"

#include <gtest/gtest.h>

#include <systemc>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rt_test {
kq::ComponentFactory* RtTestPlatform_GetFactory();
}

namespace {

const bool allEnabled[3] = {true, true, true};

using namespace eslapi;

class Platform : public sc_core::sc_module, public scx::scx_evs_base
{
public:
    explicit Platform(const sc_core::sc_module_name& name)
        : sc_core::sc_module(name), scx::scx_evs_base(sc_core::sc_module::name(), rt_test::RtTestPlatform_GetFactory())
    {
    }

private:
    void before_end_of_elaboration() override { scx_module_base::before_end_of_elaboration(); }
    void end_of_elaboration() override { scx_module_base::end_of_elaboration(); }
    void start_of_simulation() override { scx_module_base::start_of_simulation(); }
    void end_of_simulation() override { scx_module_base::end_of_simulation(); }
};

// One engine with the test platform, as sc_main makes it, with the stop
// period the environment gives or the one named.
class SimulationEngineTest : public ::testing::Test
{
protected:
    explicit SimulationEngineTest(const char* stopPeriodMs = nullptr)
    {
        if (stopPeriodMs)
            setenv("BK_SCX_STOP_PERIOD", stopPeriodMs, 1);
        setenv("BK_SCX_DISABLE_BANNER", "1", 1);
        sc_core::sc_report_handler::set_actions(sc_core::SC_ERROR, sc_core::SC_DISPLAY);
        scx::scx_initialize("plat", scx::scx_default_simcontroller());
        scx::scx_set_single_evs();
        platform.reset(new Platform("plat"));
        engine = scx::getSimulationEngine();
    }

    std::unique_ptr<Platform> platform;
    scx::SimulationEngine* engine = nullptr;
};

TEST_F(SimulationEngineTest, GlobalComponentsAndFacets)
{
    // Components below the engine's layer take its address as the component's.
    EXPECT_EQ(static_cast<void*>(engine), static_cast<void*>(static_cast<kq::ComponentBase*>(engine)));
    EXPECT_EQ(static_cast<void*>(engine), static_cast<void*>(static_cast<kq::Node*>(engine)));
    auto* registry = static_cast<kq::ComponentRegistry*>(
        scx::scx_get_global_interface()->ObtainInterface(kq::ComponentRegistry::IFNAME(), 0, nullptr));
    ASSERT_NE(nullptr, registry);
    for (const char* name : {"scheduler", "qediSimulation", "xtvRegistry"})
        EXPECT_NE(nullptr, registry->findComponent(name)) << name;
    CAInterface* simulation = registry->findComponent("qediSimulation");
    EXPECT_EQ(static_cast<QEDISimulation*>(engine), simulation->ObtainInterface(QEDISimulation::IFNAME(), 0, nullptr));
    EXPECT_EQ(static_cast<QEDIBroker*>(engine), simulation->ObtainInterface(QEDIBroker::IFNAME(), 0, nullptr));
    // Asked for the root interface, every facet answers with the registry.
    EXPECT_EQ(simulation, static_cast<QEDIBroker*>(engine)->ObtainInterface(CAInterface::IFNAME(), 0, nullptr));
    EXPECT_NE(nullptr, registry->findComponent("scheduler")->ObtainInterface(
                           "kq.SchedulerInterfaceForComponents", 1, nullptr));
}

TEST_F(SimulationEngineTest, BrokerOffersOneSimulation)
{
    QEDIBroker* broker = engine;
    QEDISimulationDesc_t infos[2];
    uint32_t count = 7;
    EXPECT_EQ(QEDI_STATUS_IllegalArgument, broker->GetSimulationInfos(0, 0, infos, &count));
    EXPECT_EQ(QEDI_STATUS_OK, broker->GetSimulationInfos(1, 2, infos, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(QEDI_STATUS_OK, broker->GetSimulationInfos(0, 2, infos, &count));
    EXPECT_EQ(1u, count);
    EXPECT_STREQ("plat", infos[0].name);
    EXPECT_STREQ("plat", infos[0].description);
    QEDISimulationFactory* factories[1];
    count = 7;
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, broker->GetSimulationFactories(0, 1, factories, &count));
    EXPECT_EQ(7u, count);
    EXPECT_EQ(nullptr, broker->SelectSimulation(1, nullptr, nullptr, allEnabled));
}

TEST_F(SimulationEngineTest, TheLastReleaseShutsDownWhenAskedTo)
{
    QEDIBroker* broker = engine;
    QEDISimulation* first = broker->SelectSimulation(0, nullptr, nullptr, allEnabled);
    QEDISimulation* second = broker->SelectSimulation(0, nullptr, nullptr, allEnabled);
    ASSERT_NE(nullptr, first);
    engine->setShutdownOnRelease(true);
    first->Release(false);
    EXPECT_FALSE(engine->isShutdownRequested());
    second->Release(false);
    EXPECT_TRUE(engine->isShutdownRequested());
}

class CountingSimulationCallback : public QEDISimulationCallback
{
public:
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    void simMessage(const char*) override { ++messages; }
    void simShutdown() override { ++shutdowns; }
    void simKilled() override { ++kills; }

    int messages = 0;
    int shutdowns = 0;
    int kills = 0;
};

TEST_F(SimulationEngineTest, DebuggerCallbacksHearOfTheShutdownWhichWaitsForTheirRelease)
{
    CountingSimulationCallback callback;
    QEDISimulation* simulation = engine->SelectSimulation(0, nullptr, &callback, allEnabled);
    engine->AddCallbackObject(&callback);
    engine->RemoveCallbackObject(&callback);
    engine->AddCallbackObject(&callback);
    engine->end();
    // One entry: the pair of adds was removed at once.
    EXPECT_EQ(1, callback.shutdowns);
    simulation->Release(false);
    EXPECT_TRUE(engine->isShutdownRequested());
}

TEST_F(SimulationEngineTest, TargetsAfterInitWithTheSubsystemNameStripped)
{
    engine->connect();
    engine->init();
    QEDITargetInfo_t infos[3];
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, engine->GetTargetInfos(0, 3, infos, &count));
    ASSERT_EQ(2u, count);
    EXPECT_STREQ("cpu", infos[0].instanceName);
    EXPECT_EQ(0u, infos[0].id);
    EXPECT_STREQ("mem", infos[1].instanceName);
    EXPECT_STREQ("Nimbrel:plat", infos[1].systemName);
    EXPECT_EQ(QEDI_STATUS_OK, engine->GetTargetInfos(2, 3, infos, &count));
    EXPECT_EQ(0u, count);
    QEDI* cpu = engine->GetTarget(0);
    ASSERT_NE(nullptr, cpu);
    QEDITargetInfo_t described;
    ASSERT_EQ(QEDI_STATUS_OK, cpu->QEDIGetTargetInfo(&described));
    EXPECT_STREQ("plat.cpu", described.instanceName);
    EXPECT_EQ(nullptr, engine->GetTarget(2));
}

// Whether the engine lists a debug target of that target name.
bool listsTarget(scx::SimulationEngine* engine, const char* targetName)
{
    QEDITargetInfo_t infos[16];
    uint32_t count = 0;
    engine->GetTargetInfos(0, 16, infos, &count);
    for (uint32_t i = 0; i < count; ++i)
        if (std::strcmp(infos[i].targetName, targetName) == 0)
            return true;
    return false;
}

// A plug-in's debug view reads the parameters of its instance: once the
// instances are released, no debugger may reach it.
TEST_F(SimulationEngineTest, APluginsDebugTargetGoesBeforeItsInstance)
{
    setenv("BK_PLUGINS", RT_TEST_PLUGIN, 1);
    engine->enableDebug(false, true, true);
    engine->connect();
    engine->init();
    EXPECT_TRUE(listsTarget(engine, "TRACE.rt_test_plugin"));
    engine->end();
    EXPECT_FALSE(listsTarget(engine, "TRACE.rt_test_plugin"));
}

TEST_F(SimulationEngineTest, IntegerParametersReadIntoNarrowTypes)
{
    struct Case
    {
        const char* text;
        bool int16Fits;
        int16_t int16Value;
        bool uint32Fits;
    };
    // The greeting is a string parameter, so any text can be set.
    const Case cases[] = {
        {"-1", true, -1, false},         {"0x7FFF", true, 0x7FFF, true}, {"0x8000", false, 0, true},
        {"40000", false, 0, true},       {"12abc", false, 0, false},     {"010", true, 8, true},
        {"0xFFFFFFFF", false, 0, true},  {"", true, 0, true},
    };
    for (const Case& item : cases) {
        ASSERT_TRUE(scx::scx_set_parameter("greeting", item.text));
        int16_t narrow = 0;
        uint32_t wide = 0;
        SCOPED_TRACE(item.text);
        EXPECT_EQ(item.int16Fits, scx::scx_get_parameter("greeting", narrow));
        EXPECT_EQ(item.int16Value, narrow);
        EXPECT_EQ(item.uint32Fits, scx::scx_get_parameter("greeting", wide));
    }
    bool flag = false;
    ASSERT_TRUE(scx::scx_set_parameter("greeting", "Yes"));
    EXPECT_TRUE(scx::scx_get_parameter("greeting", flag));
    EXPECT_TRUE(flag);
    ASSERT_TRUE(scx::scx_set_parameter("greeting", "yEs"));
    EXPECT_FALSE(scx::scx_get_parameter("greeting", flag));
}

TEST_F(SimulationEngineTest, ParameterNamesAndTheirSubsystem)
{
    std::string value;
    EXPECT_TRUE(scx::scx_set_parameter("plat.mem.size", "1024"));
    EXPECT_TRUE(scx::scx_get_parameter("mem.size", value));
    EXPECT_EQ("1024", value);
    EXPECT_TRUE(scx::scx_set_parameter("*.mem.size", "2048"));
    EXPECT_TRUE(scx::scx_get_parameter("plat.mem.size", value));
    EXPECT_EQ("2048", value);
    // A prefix must be followed by "." to select the subsystem.
    EXPECT_FALSE(scx::scx_set_parameter("platx.mem.size", "16"));
    EXPECT_FALSE(scx::scx_get_parameter("mem.nosuch", value));
    EXPECT_FALSE(scx::scx_set_parameter("mem.size", "0x10000000"));
    EXPECT_TRUE(scx::scx_get_parameter("mem.size", value));
    EXPECT_EQ("2048", value);
}

// A debug target from outside the hierarchy with one integer parameter.
class ExternalTarget
{
public:
    explicit ExternalTarget(scx::SimulationEngine* engine, uint32_t runTime = 0)
        : isRunTime(runTime), view("ext", scx::engineComponent(engine))
    {
        kq::QEDIBase::ParameterAccess access;
        access.id = 5;
        access.getInt = {this, &ExternalTarget::get};
        access.setInt = {this, &ExternalTarget::set};
        QEDIParameterInfo_t info(5, "level", QEDI_PARAM_INT, "a level", isRunTime, 0, 100, 3, "");
        view.addParameters(&access, 1, &info, 1);
        description = QEDITargetInfo_t(0, "External", "ext", "1.0", "", "Test", 1, false, 0, "", 0, "", false);
    }

    static kq::QEDIBase::AccessFuncResult get(void* user, uint32_t, int64_t* value)
    {
        *value = static_cast<ExternalTarget*>(user)->level;
        return QEDI_STATUS_OK;
    }
    static kq::QEDIBase::AccessFuncResult set(void* user, uint32_t, const int64_t* value)
    {
        static_cast<ExternalTarget*>(user)->level = *value;
        return QEDI_STATUS_OK;
    }

    uint32_t isRunTime;
    int64_t level = 3;
    kq::QEDIBase view;
    QEDITargetInfo_t description;
};

TEST_F(SimulationEngineTest, ParametersOfAnExternalTargetGoThroughItsDebugView)
{
    ExternalTarget target(engine);
    scx::scx_register_debug_target(&target.description, &target.view);
    std::string value;
    EXPECT_TRUE(scx::scx_get_parameter("ext.level", value));
    EXPECT_EQ("3", value);
    EXPECT_TRUE(scx::scx_set_parameter("ext.level", "42"));
    EXPECT_EQ(42, target.level);
    EXPECT_FALSE(scx::scx_set_parameter("ext.level", "101"));
    EXPECT_EQ(1u, scx::scx_get_parameter_list().count("ext.level"));
    // An init-time parameter is refused once the simulation was reset.
    engine->connect();
    engine->init();
    engine->reset();
    EXPECT_FALSE(scx::scx_set_parameter("ext.level", "7"));
    EXPECT_EQ(42, target.level);
    scx::scx_unregister_debug_target("ext");
    // The caller's description is still its own.
    EXPECT_STREQ("ext", target.description.instanceName);
}

// Keeps the text of every warning, after its message type.
class WarningsHeard : public scx::scx_report_handler_if
{
public:
    void set_verbosity_level(int) override {}
    int get_verbosity_level() override { return 0; }
    void info(const char*, const char*, int, const char*, ...) override {}
    void info(int, const char*, const char*, int, const char*, ...) override {}
    void warning(const char* type, const char*, int, const char* format, ...) override
    {
        char text[1024];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        heard.push_back(std::string(type) + ": " + text);
    }
    void error(const char*, const char*, int, const char*, ...) override {}
    void fatal(const char*, const char*, int, const char*, ...) override {}

    std::vector<std::string> heard;
};

// A refused setting says the name, why and the value, and nothing more; an
// unknown name is named as its subsystem knows it.
TEST_F(SimulationEngineTest, ARefusedParameterIsReportedAsItsNameTheReasonAndTheValue)
{
    ExternalTarget target(engine, 1);
    scx::scx_register_debug_target(&target.description, &target.view);
    const struct
    {
        const char* name;
        const char* value;
        const char* warning;
    } cases[] = {
        {"ext.level", "101", "parameter error: 'ext.level': value is out of range: '101'"},
        {"mem.size", "8", "parameter error: 'mem.size': value is out of range: '8'"},
        {"cpu.report_start", "maybe", "parameter error: 'cpu.report_start': invalid boolean value: 'maybe'"},
        {"cpu.trace", "maybe", "parameter error: 'plat.cpu.trace': invalid boolean value: 'maybe'"},
        {"cpu.nosuch", "1", "parameter error: 'cpu.nosuch': parameter not found"},
        {"plat.cpu.nosuch", "1", "parameter error: 'cpu.nosuch': parameter not found"},
    };
    for (const auto& c : cases) {
        WarningsHeard handler;
        scx::scx_install_report_handler(&handler);
        const bool set = scx::scx_set_parameter(c.name, c.value);
        scx::scx_install_report_handler(scx::scx_get_default_report_handler());
        EXPECT_FALSE(set) << c.name;
        EXPECT_EQ(std::vector<std::string>{c.warning}, handler.heard) << c.name;
    }
    scx::scx_unregister_debug_target("ext");
}

// The engine keeps a target's description in its own form: a debugger still
// gets every field back, and a registrant keeping its record learns its number.
TEST_F(SimulationEngineTest, AnExternalTargetIsListedAsItWasDescribed)
{
    ExternalTarget target(engine);
    target.description = QEDITargetInfo_t(0, "External", "ext", "1.0", "outside the hierarchy", "Test", 1, true, 2,
                                          "", 7, "a system", true);
    scx::scx_register_debug_target(&target.description, &target.view);
    engine->connect();
    engine->init();
    QEDITargetInfo_t infos[3];
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, engine->GetTargetInfos(0, 3, infos, &count));
    ASSERT_EQ(3u, count);
    const QEDITargetInfo_t& listed = infos[2];
    EXPECT_EQ(2u, listed.id);
    EXPECT_EQ(2u, target.description.id);
    EXPECT_STREQ("External", listed.targetName);
    EXPECT_STREQ("ext", listed.instanceName);
    EXPECT_STREQ("1.0", listed.version);
    EXPECT_STREQ("outside the hierarchy", listed.description);
    EXPECT_STREQ("Test", listed.componentType);
    EXPECT_EQ(1u, listed.numberOfParameters);
    EXPECT_TRUE(listed.executesSoftware);
    EXPECT_EQ(2u, listed.isHardwareModel);
    EXPECT_STREQ("Nimbrel:plat", listed.systemName);
    EXPECT_STREQ("Nimbrel:plat", target.description.systemName);
    EXPECT_EQ(7u, listed.systemID);
    EXPECT_STREQ("a system", listed.systemDescription);
    EXPECT_TRUE(listed.canRunInBackground);
    QEDITargetInfo_t described;
    ASSERT_EQ(QEDI_STATUS_OK, target.view.QEDIGetTargetInfo(&described));
    EXPECT_STREQ("ext", described.instanceName);
    EXPECT_STREQ("outside the hierarchy", described.description);
    scx::scx_unregister_debug_target("ext");
}

// A description the engine refuses, its name being taken, stays its
// caller's: the caller may still read it and delete it.
TEST_F(SimulationEngineTest, ARefusedTargetDescriptionStaysTheCallers)
{
    QEDITargetInfo_t* first = new QEDITargetInfo_t;
    copyQEDIText(first->instanceName, "taken");
    engine->registerTarget(first, nullptr, false);
    QEDITargetInfo_t* second = new QEDITargetInfo_t;
    copyQEDIText(second->instanceName, "taken");
    copyQEDIText(second->targetName, "Second");
    engine->registerTarget(second, nullptr, false);
    EXPECT_STREQ("Second", second->targetName);
    delete second;
    engine->unregisterTarget("taken");
}

// A Vessa support that counts the turns the engine gives it to handle the
// messages queued for the simulation thread.
class CountingVessaSupport : public scx::EngineVessaSupport
{
public:
    eslapi::CAInterface* getConnectionFacet() override { return nullptr; }
    void notifySimPhase(uint64_t, uint32_t) override {}
    void endInstantiationStage() override {}
    void notifyRunStateChanged() override {}
    bool startServer(uint16_t, uint16_t) override { return false; }
    void stopServer() override {}
    void createAdapters(scx::SimulationContext*) override {}
    void deleteAdapters() override {}
    void processMessages() override { ++turns; }
    kq::TracePluginVessaInstance* getTracePluginVessaInstance() override { return nullptr; }

    int turns = 0;
};

// Once the run has ended a debugger's message is not handled any more: the
// components it would reach are on their way out.
TEST_F(SimulationEngineTest, NoVessaMessageIsHandledAfterTheRunEnded)
{
    auto* support = new CountingVessaSupport;
    engine->setVessaSupport(std::unique_ptr<scx::EngineVessaSupport>(support));
    engine->connect();
    engine->init();
    engine->notify_debuggable();
    const int turns = support->turns;
    EXPECT_GT(turns, 0);
    engine->end();
    EXPECT_EQ(turns, support->turns);
}

class ThreadRecordingRunnable : public kq::Runnable
{
public:
    eslapi::QEDIReturn_t run() override
    {
        thread = std::this_thread::get_id();
        ran = true;
        return eslapi::QEDI_STATUS_OK;
    }

    std::thread::id thread;
    std::atomic<bool> ran{false};
};

// Hands debugger work to the engine from a thread of its own while the
// simulation runs, and ends the simulation once the work has run.
class Debugger : public sc_core::sc_module
{
public:
    SC_HAS_PROCESS(Debugger);
    Debugger(const sc_core::sc_module_name& name, scx::SimulationEngine* engine)
        : sc_core::sc_module(name), view("debugger", scx::engineComponent(engine))
    {
        SC_THREAD(run);
    }

    void run()
    {
        worker = std::thread([this] {
            workerThread = std::this_thread::get_id();
            result = view.getExecutionControlPort().runRunnable(runnable);
        });
        // Ample time for the work to reach the simulation thread; work that
        // never does is cancelled when the simulation ends.
        for (int waited = 0; waited < 100000 && !runnable.ran; ++waited)
            sc_core::wait(sc_core::sc_time(1, sc_core::SC_US));
        sc_core::sc_stop();
        // Waits rather than ends: after a thread process ends, SystemC's stack
        // annotations can leave the sanitizer taking that process's freed
        // stack for the main thread's, and the leak check at exit faults
        // scanning it.
        sc_core::wait();
    }

    kq::QEDIBase view;
    ThreadRecordingRunnable runnable;
    std::thread worker;
    std::thread::id workerThread;
    std::atomic<int> result{-1};
};

TEST_F(SimulationEngineTest, DebuggerWorkRunsOnTheSimulationThread)
{
    Debugger debugger("debugger", engine);
    // Called on the simulation thread, a view does its work itself.
    EXPECT_FALSE(debugger.view.getExecutionControlPort().getProxyingOK());
    sc_core::sc_start();
    debugger.worker.join();
    EXPECT_EQ(QEDI_STATUS_OK, debugger.result);
    EXPECT_EQ(std::this_thread::get_id(), debugger.runnable.thread);
    EXPECT_NE(debugger.workerThread, debugger.runnable.thread);
    // Once the simulation has ended, work is refused.
    ThreadRecordingRunnable late;
    EXPECT_EQ(QEDI_STATUS_TargetBusy, debugger.view.getExecutionControlPort().runRunnable(late));
    EXPECT_FALSE(late.ran);
}

// The engine with a stop period far longer than the test: whatever a stopped
// simulation does before it must come from the debugger's own wake-up.
class StoppedEngineTest : public SimulationEngineTest
{
protected:
    StoppedEngineTest() : SimulationEngineTest("600000") {}
};

// A view that notes the engine's reset callback.
class ResetWatchingView : public kq::QEDIBase
{
public:
    explicit ResetWatchingView(scx::SimulationEngine* engine) : kq::QEDIBase("debugger", scx::engineComponent(engine)) {}

    void callbackReset(uint32_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        resets++;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    int resets = 0;
};

TEST_F(StoppedEngineTest, DebuggerWorkForAStoppedSimulationRunsAtOnceAndLeavesItStopped)
{
    engine->enableDebug(false, false, true);
    ResetWatchingView view(engine);
    bool resetRan = false;
    uint32_t modeAfterReset = QEDI_EXECMODE_Run;
    std::thread debugger([&] {
        while (view.getExecutionControlPort().getExecMode() != QEDI_EXECMODE_Stop || !sc_core::sc_is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(QEDI_STATUS_OK, view.getExecutionControlPort().reset(0));
        std::unique_lock<std::mutex> lock(view.mutex);
        // Only a guard against a hang: the stop period alone would take ten minutes.
        resetRan = view.changed.wait_for(lock, std::chrono::seconds(60), [&] { return view.resets > 0; });
        lock.unlock();
        modeAfterReset = view.getExecutionControlPort().getExecMode();
        engine->stopRequestOnce();
    });
    sc_core::sc_start();
    debugger.join();
    EXPECT_TRUE(resetRan);
    EXPECT_EQ(QEDI_EXECMODE_Stop, modeAfterReset);
}

// A view that notes the modes the engine tells it of.
class ModeWatchingView : public kq::QEDIBase
{
public:
    explicit ModeWatchingView(scx::SimulationEngine* engine) : kq::QEDIBase("debugger", scx::engineComponent(engine)) {}

    void callbackModeChangeRun() override { heard(QEDI_EXECMODE_Run); }
    void callbackModeChangeStop() override { heard(QEDI_EXECMODE_Stop); }

    void heard(uint32_t mode)
    {
        std::lock_guard<std::mutex> lock(mutex);
        modes.push_back(mode);
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint32_t> modes;
};

// A stop asked for right after a run, before the simulation thread wakes to
// it, stops that run: it is neither lost nor taken for one of the stood
// simulation, and whoever saw the run hears of its stop.
TEST_F(StoppedEngineTest, AStopRightAfterARunStopsIt)
{
    engine->enableDebug(false, false, true);
    ModeWatchingView view(engine);
    auto& port = view.getExecutionControlPort();
    uint32_t modeAfterRun = QEDI_EXECMODE_Stop;
    uint32_t modeAfterStop = QEDI_EXECMODE_Run;
    bool stopHeard = false;
    std::thread debugger([&] {
        while (port.getExecMode() != QEDI_EXECMODE_Stop || !sc_core::sc_is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::unique_lock<std::mutex> lock(view.mutex);
        const size_t before = view.modes.size();
        lock.unlock();
        port.run();
        modeAfterRun = port.getExecMode();
        port.stop();
        lock.lock();
        // Only a guard against a hang: a lost stop leaves the run going. The
        // news of the first stop may come after the run was asked for.
        stopHeard = view.changed.wait_for(lock, std::chrono::seconds(60), [&] {
            const auto run = std::find(view.modes.begin() + long(before), view.modes.end(), QEDI_EXECMODE_Run);
            return std::find(run, view.modes.end(), QEDI_EXECMODE_Stop) != view.modes.end();
        });
        lock.unlock();
        modeAfterStop = port.getExecMode();
        engine->stopRequestOnce();
    });
    sc_core::sc_start();
    debugger.join();
    EXPECT_EQ(QEDI_EXECMODE_Run, modeAfterRun);
    EXPECT_TRUE(stopHeard);
    EXPECT_EQ(QEDI_EXECMODE_Stop, modeAfterStop);
}

// A shutdown a debugger asks for from its own thread has been asked of the
// simulation when the debugger hears the answer.
TEST_F(StoppedEngineTest, AShutdownAskedFromAnotherThreadIsAnsweredOnceItHasRun)
{
    engine->enableDebug(false, false, true);
    ResetWatchingView view(engine);
    int answers = 0;
    bool askedWhenAnswered = false;
    std::thread debugger([&] {
        while (view.getExecutionControlPort().getExecMode() != QEDI_EXECMODE_Stop || !sc_core::sc_is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(0, engine->vessaRequestShutdown([&] {
            ++answers;
            askedWhenAnswered = engine->isShutdownRequested();
        }));
    });
    sc_core::sc_start();
    debugger.join();
    EXPECT_EQ(1, answers);
    EXPECT_TRUE(askedWhenAnswered);
}

// Shutdowns asked from other threads before the simulation starts hold none
// of them: the simulation thread, which may be waiting for one of them as it
// starts, takes them as soon as the simulation first stands, not a stop
// period later, and answers each then.
TEST_F(StoppedEngineTest, AShutdownAskedBeforeTheStartIsTakenWhenTheSimulationFirstStands)
{
    engine->enableDebug(false, false, true);
    std::vector<std::thread::id> answeredOn;
    bool askedWhenAnswered = true;
    const auto answer = [&] {
        answeredOn.push_back(std::this_thread::get_id());
        askedWhenAnswered = askedWhenAnswered && engine->isShutdownRequested();
    };
    for (int debugger = 0; debugger < 2; ++debugger)
        std::thread([&] { EXPECT_EQ(0, engine->vessaRequestShutdown(answer)); }).join();
    EXPECT_TRUE(answeredOn.empty());
    sc_core::sc_start();
    EXPECT_EQ(std::vector<std::thread::id>(2, std::this_thread::get_id()), answeredOn);
    EXPECT_TRUE(askedWhenAnswered);
}

// A report handler that reports nothing and hands each information's format
// to the test.
class ListeningReportHandler : public scx::scx_report_handler_if
{
public:
    void set_verbosity_level(int) override {}
    int get_verbosity_level() override { return 0; }
    void info(const char*, const char*, int, const char* format, ...) override { heard(format); }
    void info(int, const char*, const char*, int, const char* format, ...) override { heard(format); }
    void warning(const char*, const char*, int, const char*, ...) override {}
    void error(const char*, const char*, int, const char*, ...) override {}
    void fatal(const char*, const char*, int, const char*, ...) override {}

protected:
    virtual void heard(const char* format) = 0;
};

// Notes when the engine says the simulation waits for a debugger, and holds
// the simulation thread a while as the first stop is taken.
class WaitingHeard : public ListeningReportHandler
{
public:
    bool waitUntilSaid()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Only a guard against a hang.
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return said; });
    }

private:
    void heard(const char* format) override
    {
        if (std::strstr(format, "stop_acknowledge(") && !stopTaken.exchange(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!std::strstr(format, "simulation stopped until a debugger runs it"))
            return;
        std::lock_guard<std::mutex> lock(mutex);
        said = true;
        changed.notify_all();
    }

    std::atomic<bool> stopTaken{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool said = false;
};

// The simulation stands once it says it waits for a debugger, however long
// taking its first stop takes: a debugger that acts on the line at once is
// not answered busy.
TEST_F(StoppedEngineTest, ASimulationThatSaysItWaitsForADebuggerStands)
{
    engine->enableDebug(false, false, true);
    ResetWatchingView view(engine);
    WaitingHeard heard;
    scx::scx_install_report_handler(&heard);
    uint32_t mode = QEDI_EXECMODE_Run;
    bool said = false;
    std::thread debugger([&] {
        said = heard.waitUntilSaid();
        // Well inside the hold, for a line said before the simulation stands.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        mode = view.getExecutionControlPort().getExecMode();
        engine->stopRequestOnce();
    });
    sc_core::sc_start();
    debugger.join();
    scx::scx_install_report_handler(scx::scx_get_default_report_handler());
    EXPECT_TRUE(said);
    EXPECT_EQ(QEDI_EXECMODE_Stop, mode);
}

// A scheduler thread that honours stop requests as a processor does, at the
// top of its loop, and counts the turns it runs.
class TurnCountingRunnable : public kq::v1_scheduler::SchedulerRunnable
{
public:
    explicit TurnCountingRunnable(kq::v1_scheduler::SchedulerInterfaceForComponents& scheduler)
        : scheduler(scheduler)
    {
    }

    const char* getName() const override { return "turns"; }
    void threadProc() override
    {
        for (;;) {
            if (stopPending) {
                scheduler.stopAcknowledge(this);
                continue;
            }
            ++turns;
            scheduler.wait(1000);
        }
    }
    void breakQuantum(uint64_t) override {}
    bool stopRequest() override
    {
        stopPending = true;
        return true;
    }
    void clearStopRequest() override { stopPending = false; }
    bool setThreadProperty(uint32_t, uint64_t) override { return false; }
    bool getThreadProperty(uint32_t, uint64_t&) override { return false; }

    int turns = 0;

private:
    kq::v1_scheduler::SchedulerInterfaceForComponents& scheduler;
    bool stopPending = false;
};

// A turn-counting thread on the engine's scheduler, started.
struct TurnCountingThread
{
    static kq::v1_scheduler::SchedulerInterfaceForComponents& engineScheduler()
    {
        return *static_cast<kq::v1_scheduler::SchedulerInterfaceForComponents*>(
            scx::scx_default_simcontroller()->get_scheduler()->ObtainInterface(
                kq::v1_scheduler::SchedulerInterfaceForComponents::IFNAME(), 1, nullptr));
    }

    TurnCountingThread() : runnable(engineScheduler()), thread(engineScheduler().createThread("turns", &runnable))
    {
        thread->start();
    }

    TurnCountingRunnable runnable;
    std::unique_ptr<kq::v1_scheduler::SchedulerThread> thread;
};

// Holds the simulation thread where it begins to take the first stop, until
// the test lets it go.
class StopTakingHeld : public ListeningReportHandler
{
public:
    // Only guards against a hang.
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return held; });
    }

    void letGo()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

private:
    void heard(const char* format) override
    {
        if (!std::strstr(format, "stop_acknowledge(runnable="))
            return;
        std::unique_lock<std::mutex> lock(mutex);
        if (held)
            return;
        held = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
};

// A shutdown from another thread (Ctrl+C) while the simulation takes the stop
// it begins with, before it stands for a debugger: the run ends before any
// thread that the stop found waiting runs a turn.
TEST_F(StoppedEngineTest, AShutdownFromAnotherThreadAsTheFirstStopIsTakenRunsNothing)
{
    engine->enableDebug(false, false, true);
    TurnCountingThread counted;
    StopTakingHeld held;
    scx::scx_install_report_handler(&held);
    bool wasHeld = false;
    std::thread console([&] {
        wasHeld = held.waitUntilHeld();
        engine->stopRequestOnce();
        held.letGo();
    });
    sc_core::sc_start();
    console.join();
    scx::scx_install_report_handler(scx::scx_get_default_report_handler());
    EXPECT_TRUE(wasHeld);
    EXPECT_EQ(0, counted.runnable.turns);
}

// Debugger work that runs the stood simulation and stops it at once, on the
// simulation thread: the run is asked for and stopped before it begins.
class RunAndStop : public kq::Runnable
{
public:
    explicit RunAndStop(kq::QEDIBase& view) : view(view) {}

    eslapi::QEDIReturn_t run() override
    {
        view.getExecutionControlPort().run();
        view.getExecutionControlPort().stop();
        return eslapi::QEDI_STATUS_OK;
    }

private:
    kq::QEDIBase& view;
};

// A run stopped before it began stops where it stood: no thread runs a turn.
TEST_F(StoppedEngineTest, ARunStoppedBeforeItBeganRunsNothing)
{
    engine->enableDebug(false, false, true);
    TurnCountingThread counted;
    ModeWatchingView view(engine);
    RunAndStop work(view);
    bool stoppedAgain = false;
    std::thread debugger([&] {
        auto& port = view.getExecutionControlPort();
        while (port.getExecMode() != QEDI_EXECMODE_Stop || !sc_core::sc_is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::unique_lock<std::mutex> lock(view.mutex);
        const size_t before = view.modes.size();
        lock.unlock();
        port.runRunnable(work);
        lock.lock();
        // Only a guard against a hang.
        stoppedAgain = view.changed.wait_for(lock, std::chrono::seconds(60), [&] {
            const auto run = std::find(view.modes.begin() + long(before), view.modes.end(), QEDI_EXECMODE_Run);
            return std::find(run, view.modes.end(), QEDI_EXECMODE_Stop) != view.modes.end();
        });
        lock.unlock();
        engine->stopRequestOnce();
    });
    sc_core::sc_start();
    debugger.join();
    EXPECT_TRUE(stoppedAgain);
    EXPECT_EQ(0, counted.runnable.turns);
}

// Holds the thread that asks for a shutdown after the engine has heard of it
// and before the controller stops the kernel, until the simulation thread
// begins the engine's init: a Ctrl+C whose stop reaches the kernel only after
// the build that saw it has ended.
class ShutdownHeldUntilInit : public scx::scx_report_handler_if
{
public:
    explicit ShutdownHeldUntilInit(std::thread::id simulation) : simulation(simulation) {}

    void set_verbosity_level(int) override {}
    // The engine says its phases at this level.
    int get_verbosity_level() override { return 500; }
    void info(const char*, const char*, int, const char*, ...) override {}
    void info(int, const char*, const char*, int, const char* format, ...) override
    {
        char text[256];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        heard(text);
    }
    void warning(const char*, const char*, int, const char*, ...) override {}
    void error(const char*, const char*, int, const char*, ...) override {}
    void fatal(const char*, const char*, int, const char*, ...) override {}

    bool held = false;

private:
    void heard(const std::string& text)
    {
        const bool onSimulation = std::this_thread::get_id() == simulation;
        std::unique_lock<std::mutex> lock(mutex);
        if (text == "init()" && onSimulation) {
            initBegun = true;
            changed.notify_all();
        } else if (text == "shutdown()" && !onSimulation) {
            // Only a guard against a hang.
            held = changed.wait_for(lock, std::chrono::seconds(60), [&] { return initBegun; });
        }
    }

    const std::thread::id simulation;
    std::mutex mutex;
    std::condition_variable changed;
    bool initBegun = false;
};

// Ctrl+C while the platform is being built, whose stop reaches the kernel
// only after the build has ended: the run never begins, so no thread runs a
// turn and the statistics show no time taken.
TEST_F(SimulationEngineTest, AStopAskedForWhileThePlatformIsBuiltKeepsTheRunFromBeginning)
{
    ASSERT_TRUE(scx::scx_set_parameter("plat.cpu.build_until_stopped", "1"));
    engine->enableStatistics(true);
    TurnCountingThread counted;
    ShutdownHeldUntilInit handler(std::this_thread::get_id());
    scx::scx_install_report_handler(&handler);
    testing::internal::CaptureStdout();
    std::thread console([&] { engine->stopRequestOnce(); });
    sc_core::sc_start();
    console.join();
    engine->end();
    const std::string statistics = testing::internal::GetCapturedStdout();
    scx::scx_install_report_handler(scx::scx_get_default_report_handler());
    EXPECT_TRUE(handler.held);
    EXPECT_EQ(0, counted.runnable.turns);
    for (const char* line : {"Simulated time                          : 0.000000s\n",
                             "User time                               : 0.000000s\n",
                             "System time                             : 0.000000s\n",
                             "Wall time                               : 0.000000s\n"})
        EXPECT_NE(std::string::npos, statistics.find(line)) << statistics;
}

// How often a component's run was ended and the component destroyed.
struct EndCounts
{
    int terminated = 0;
    int destroyed = 0;
};

class EndCountingComponent : public kq::Component
{
public:
    EndCountingComponent(const std::string& name, scx::SimulationContext* context, EndCounts& counts)
        : kq::Component(name, context), counts(counts)
    {
        controlPort.terminate.bind<&EndCountingComponent::terminate>(this);
    }
    ~EndCountingComponent() override { ++counts.destroyed; }

private:
    void terminate() { ++counts.terminated; }

    EndCounts& counts;
};

class EndCountingFactory : public kq::QNComponentFactory
{
public:
    explicit EndCountingFactory(EndCounts& counts) : counts(counts) {}

    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params&) override
    {
        return new EndCountingComponent(name, context, counts);
    }

private:
    EndCounts& counts;
};

// A subsystem that goes while its hierarchy still runs ends the run first,
// when the components write and report what they have; once the process is
// ending it leaves the components themselves to the exit.
TEST(SubsystemEndTest, TheProcessEndTerminatesTheHierarchyAndLeavesItToTheExit)
{
    scx::scx_initialize("plat", scx::scx_default_simcontroller());
    const struct
    {
        bool processEnding;
        int destroyed;
    } cases[] = {{false, 1}, {true, 0}};
    for (const auto& endCase : cases) {
        SCOPED_TRACE(endCase.processEnding ? "process ending" : "process going on");
        if (endCase.processEnding)
            scx::ExportedVirtualSubsystem::keepHierarchiesUntilExit();
        EndCounts counts;
        {
            scx::ExportedVirtualSubsystem subsystem(endCase.processEnding ? "ending" : "going_on",
                                                    new EndCountingFactory(counts));
            subsystem.instantiate();
            subsystem.reset();
        }
        EXPECT_EQ(1, counts.terminated);
        EXPECT_EQ(endCase.destroyed, counts.destroyed);
    }
}

} // namespace

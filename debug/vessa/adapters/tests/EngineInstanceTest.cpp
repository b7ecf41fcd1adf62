// The engine's debug connection as SystemC-side code reaches it, and the
// instance a generated component makes for itself on that connection.
#include "Framework/Core/Components/DebugInstance.h"
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "Framework/Core/Services/EventSource.h"
#include "Framework/Runtime/SimulationEngine.h"
#include "Framework/Runtime/scx.h"
#include "Framework/Runtime/scx_simcontroller.h"
#include "debug/vessa/adapters/EngineVessaInstance.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/tests/VessaTestCalls.h"
#include "host/terminal/tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

namespace {

using vessa_test::call;

// The registry's id of the named instance, as the probe reads it.
uint64_t instanceIdOf(vessa::r0master::VessaInstance& probe, const std::string& name)
{
    const std::string info =
        call(probe, 0, "instanceRegistry_getInstanceInfoByName", "{instName:'" + name + "'}").text;
    return std::stoull(info.substr(info.find(':') + 1, info.find(',') - info.find(':') - 1));
}

// The event sources that the named instance lists, as the probe reads them.
std::string eventSourcesOf(vessa::r0master::VessaInstance& probe, const std::string& name)
{
    return call(probe, instanceIdOf(probe, name), "event_getEventSources").text;
}

// The registered components' instances, as the probe lists them.
std::string componentInstances(vessa::r0master::VessaInstance& probe)
{
    return call(probe, 0, "instanceRegistry_getList", "{prefix:'component'}").text;
}

// The engine's support, reached as SystemC-side code reaches it.
kq::EngineVessaInstance* engineSupport()
{
    return dynamic_cast<kq::EngineVessaInstance*>(
        scx::scx_get_global_interface()->ObtainInterface(kq::CAVessaInterface::IFNAME(), 0, nullptr));
}

std::unique_ptr<kq::DebugInstance> makeComponentInstance(const char* name)
{
    return std::unique_ptr<kq::DebugInstance>(kq::DebugInstanceProvider::installed()->makeInstance(
        scx::scx_get_global_interface(), name, kq::DebugInstanceProvider::marshalRequests));
}

const char* const messageLogSwitch = "VESSA_GLOBAL_INSTANCE_LOG_MESSAGES";

// Each test makes an engine of its own, with a controller of its own, and
// destroys both when it ends: its connection opened by no client yet, its
// instance ids given from the start, no parameter list kept from an earlier
// query, and the switches of its making as the test set them.
class EngineInstanceTest : public testing::Test
{
protected:
    ~EngineInstanceTest() override
    {
        // A test may have put a report handler of its own in the engine's place.
        scx::scx_install_report_handler(controller.get_report_handler());
        scx::SimulationEngine::destroy();
        unsetenv(messageLogSwitch);
    }

    // With logMessages the registry logs each message it handles: the switch
    // is read once, as the engine is made.
    void makeEngine(bool logMessages = false)
    {
        setenv("BK_SCX_DISABLE_BANNER", "1", 1);
        if (logMessages)
            setenv(messageLogSwitch, "1", 1);
        else
            unsetenv(messageLogSwitch);
        scx::scx_initialize("plat", &controller);
    }

private:
    scx::scx_simcontroller controller;
};

TEST_F(EngineInstanceTest, SystemCSideCodeReachesTheConnectionOfTheEnginesInstance)
{
    makeEngine();
    eslapi::CAInterface* facet =
        scx::scx_get_global_interface()->ObtainInterface(kq::CAVessaInterface::IFNAME(), 0, nullptr);
    ASSERT_NE(nullptr, dynamic_cast<kq::EngineVessaInstance*>(facet));

    vessa::r0master::VessaConnectionInterface* connection = scx::scx_get_vessa_connection_interface();
    ASSERT_NE(nullptr, connection);
    vessa::r0master::VessaInstance probe(connection, "test.probe", 0);
    EXPECT_EQ("{\"instId\":1,\"instName\":\"framework.SimulationEngine\"}",
              call(probe, 0, "instanceRegistry_getInstanceInfoByName", "{instName:'framework.SimulationEngine'}").text);
}

TEST_F(EngineInstanceTest, AGeneratedComponentsInstancePublishesTraceSourcesAddedLater)
{
    makeEngine();
    eslapi::CAInterface* global = scx::scx_get_global_interface();
    kq::DebugInstanceProvider* provider = kq::DebugInstanceProvider::installed();
    ASSERT_NE(nullptr, provider);

    kq::QEDIBase view("uart", nullptr);
    kq::EventSource1<uint8_t> early("EARLY", ""), late("LATE", "");
    view.getComponentTrace().addTraceSource(&early);
    std::unique_ptr<kq::DebugInstance> instance(
        provider->makeInstance(global, "component.uart", kq::DebugInstanceProvider::marshalRequests));
    ASSERT_NE(nullptr, instance);
    std::unique_ptr<kq::DebugInstanceAdapter> adapter(provider->makeAdapter(instance.get(), &view, nullptr));
    view.getComponentTrace().addTraceSource(&late);

    vessa::r0master::VessaInstance probe(scx::scx_get_vessa_connection_interface(), "test.probe", 0);
    const std::string sources = eventSourcesOf(probe, "component.uart");
    EXPECT_NE(std::string::npos, sources.find("\"EARLY\"")) << sources;
    EXPECT_NE(std::string::npos, sources.find("\"LATE\"")) << sources;
    adapter.reset();
    instance.reset();
}

// A component deletes its adapter before its instance: a request that comes
// in between finds the instance unfilled, not an adapter that is gone.
TEST_F(EngineInstanceTest, AnInstanceWhoseAdapterIsGoneStaysUnfilled)
{
    makeEngine();
    eslapi::CAInterface* global = scx::scx_get_global_interface();
    kq::DebugInstanceProvider* provider = kq::DebugInstanceProvider::installed();
    ASSERT_NE(nullptr, provider);

    // A client is there first: the instance registers, and its adapter
    // waits for the first request.
    vessa::r0master::VessaInstance probe(scx::scx_get_vessa_connection_interface(), "test.probe", 0);
    kq::QEDIBase view("uart", nullptr);
    kq::EventSource1<uint8_t> source("EARLY", "");
    view.getComponentTrace().addTraceSource(&source);
    std::unique_ptr<kq::DebugInstance> instance(
        provider->makeInstance(global, "component.uart", kq::DebugInstanceProvider::marshalRequests));
    ASSERT_NE(nullptr, instance);
    delete provider->makeAdapter(instance.get(), &view, nullptr);

    const std::string sources = eventSourcesOf(probe, "component.uart");
    EXPECT_EQ(std::string::npos, sources.find("\"EARLY\"")) << sources;
    instance.reset();
}

// Instances that generated components make before any client reaches the
// connection register when one does: in the order they were made, with the
// properties set meanwhile, and without those deleted since. One made
// afterwards registers at once. A client on another thread has them
// registered on the simulation thread, at its next debug processing.
class InstancesWaitForAClient : public EngineInstanceTest, public testing::WithParamInterface<bool>
{
};

TEST_P(InstancesWaitForAClient, ThenRegisterInTheOrderTheyWereMade)
{
    const bool fromAnotherThread = GetParam();
    makeEngine();
    kq::EngineVessaInstance* engine = engineSupport();
    ASSERT_NE(nullptr, engine);
    std::unique_ptr<kq::DebugInstance> second = makeComponentInstance("component.second");
    std::unique_ptr<kq::DebugInstance> gone = makeComponentInstance("component.gone");
    std::unique_ptr<kq::DebugInstance> first = makeComponentInstance("component.first");
    second->setStringProperty("componentName", "Second");
    gone.reset();

    vessa::r0master::VessaConnectionInterface* connection = nullptr;
    if (fromAnotherThread) {
        std::thread([&] { connection = engine->getConnectionInterface(); }).join();
        vessa::r0master::VessaInstance early(connection, "test.early", 0);
        EXPECT_EQ("[]", componentInstances(early));
        engine->processMessages();
    } else {
        connection = scx::scx_get_vessa_connection_interface();
    }
    vessa::r0master::VessaInstance probe(connection, "test.probe", 0);
    std::unique_ptr<kq::DebugInstance> third = makeComponentInstance("component.third");
    const std::string list = componentInstances(probe);
    const size_t secondAt = list.find("component.second"), firstAt = list.find("component.first");
    EXPECT_NE(std::string::npos, secondAt) << list;
    EXPECT_LT(secondAt, firstAt) << list;
    EXPECT_LT(firstAt, list.find("component.third")) << list;
    EXPECT_EQ(std::string::npos, list.find("component.gone")) << list;
    EXPECT_NE(std::string::npos,
              call(probe, instanceIdOf(probe, "component.second"), "instance_getProperties").text.find("\"Second\""));
}

INSTANTIATE_TEST_SUITE_P(EngineInstanceTest, InstancesWaitForAClient, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "ClientOnAnotherThread" : "ClientOnTheSimulationThread";
                         });

// While the platform is built, its components' instances wait even though a
// client is there, and register together once it stands: one whose name is
// taken fails alone. A component that asks for its instance gets it at once,
// and with it those made before; so does a client's request meanwhile.
TEST_F(EngineInstanceTest, InstancesMadeWhileThePlatformIsBuiltRegisterWhenItStands)
{
    makeEngine();
    kq::EngineVessaInstance* engine = engineSupport();
    ASSERT_NE(nullptr, engine);
    vessa::r0master::VessaInstance probe(scx::scx_get_vessa_connection_interface(), "test.probe", 0);
    vessa::r0master::VessaInstance owner(scx::scx_get_vessa_connection_interface(), "component.taken", 0);

    engine->notifySimPhase(0, scx::PHASE_INSTANTIATE_ENTER);
    std::unique_ptr<kq::DebugInstance> first = makeComponentInstance("component.first");
    std::unique_ptr<kq::DebugInstance> early = makeComponentInstance("component.early");
    ASSERT_NE(nullptr, early->vessaInstance());
    EXPECT_TRUE(early->vessaInstance()->isRegistered());
    std::unique_ptr<kq::DebugInstance> taken = makeComponentInstance("component.taken");
    std::unique_ptr<kq::DebugInstance> last = makeComponentInstance("component.last");
    std::string names = componentInstances(probe);
    EXPECT_NE(std::string::npos, names.find("component.first")) << names;
    EXPECT_EQ(std::string::npos, names.find("component.last")) << names;

    // The debug processing registers what waits before it handles requests.
    engine->processMessages();
    EXPECT_NE(std::string::npos, componentInstances(probe).find("component.last"));

    engine->notifySimPhase(0, scx::PHASE_INSTANTIATE_LEAVE);
    std::unique_ptr<kq::DebugInstance> configured = makeComponentInstance("component.configured");
    EXPECT_EQ(std::string::npos, componentInstances(probe).find("component.configured"));
    engine->notifySimPhase(0, scx::PHASE_END_OF_ELABORATION);
    names = componentInstances(probe);
    EXPECT_NE(std::string::npos, names.find("component.configured")) << names;
    EXPECT_TRUE(configured->vessaInstance()->isRegistered());
    EXPECT_FALSE(taken->vessaInstance()->isRegistered());
    EXPECT_EQ(owner.getInstanceId(), instanceIdOf(probe, "component.taken"));
}

// At the end of debugging the engine unregisters its components' instances
// together, so that destroying the components afterwards sends nothing; one
// destroyed before unregisters itself.
TEST_F(EngineInstanceTest, TheEndUnregistersTheComponentsInstancesBeforeTheyGo)
{
    makeEngine(true);
    kq::EngineVessaInstance* engine = engineSupport();
    ASSERT_NE(nullptr, engine);
    vessa::r0master::VessaInstance probe(scx::scx_get_vessa_connection_interface(), "test.probe", 0);
    const auto logOf = [](const std::function<void()>& work) {
        testing::internal::CaptureStdout();
        work();
        std::fflush(stdout);
        std::cout.flush();
        return testing::internal::GetCapturedStdout();
    };
    const auto count = [](const std::string& text, const std::string& what) {
        size_t found = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++found;
        return found;
    };
    const std::string unregistration = "unregisterInstanceAndGenerateEvent entered";

    std::unique_ptr<kq::DebugInstance> gone = makeComponentInstance("component.gone");
    std::unique_ptr<kq::DebugInstance> first = makeComponentInstance("component.first");
    std::unique_ptr<kq::DebugInstance> second = makeComponentInstance("component.second");
    EXPECT_EQ(1u, count(logOf([&] { gone.reset(); }), unregistration));
    std::string names = componentInstances(probe);
    EXPECT_EQ(std::string::npos, names.find("component.gone")) << names;
    EXPECT_NE(std::string::npos, names.find("component.second")) << names;

    EXPECT_EQ(2u, count(logOf([&] { engine->deleteAdapters(); }), unregistration));
    EXPECT_EQ("[]", componentInstances(probe));
    const std::string destruction = logOf([&] {
        first.reset();
        second.reset();
    });
    EXPECT_EQ(0u, count(destruction, "vessaHandleMessage")) << destruction;
}

// What a client may set before instantiation is described by type: a text
// with its default, a Boolean as a one-bit number with its two values named,
// an integer as a 64-bit number, each number with its default and range; a
// parameter whose type is not set (0, or -1) keeps its name and description
// alone and is reported, one of a type unknown here keeps them silently.
TEST_F(EngineInstanceTest, InstantiationParametersAreDescribedByTheirType)
{
    makeEngine();
    kq::QEDIBase view("ext", scx::engineComponent(scx::getSimulationEngine()));
    using eslapi::QEDIParameterInfo_t;
    const QEDIParameterInfo_t parameters[] = {
        QEDIParameterInfo_t(1, "label", eslapi::QEDI_PARAM_STRING, "A label", 0, 0, 0, 0, "none"),
        QEDIParameterInfo_t(2, "enable", eslapi::QEDI_PARAM_BOOL, "A switch", 0, 0, 1, 1, "true"),
        QEDIParameterInfo_t(3, "level", eslapi::QEDI_PARAM_INT, "A level", 1, -8, 100, 3, "3"),
        QEDIParameterInfo_t(4, "untyped", eslapi::QEDI_PARAM_INVALID, "No type", 0, 0, 0, 0, ""),
        QEDIParameterInfo_t(5, "unset", 0xFFFFFFFFu, "Type -1", 0, 0, 0, 0, ""),
        QEDIParameterInfo_t(6, "other", 7, "Another type", 0, 0, 0, 0, "")};
    view.addParameters(nullptr, 0, parameters, 6);
    eslapi::QEDITargetInfo_t description(0, "External", "ext", "1.0", "", "Test", 6, false, 0, "", 0, "", false);
    scx::scx_register_debug_target(&description, &view);

    vessa::r0master::VessaInstance probe(scx::scx_get_vessa_connection_interface(), "test.probe", 0);
    testing::internal::CaptureStdout();
    const std::string answer = call(probe, 1, "simulation_getInstantiationParameterInfo", "{prefix:'ext'}").text;
    std::cout.flush();
    const std::string reports = testing::internal::GetCapturedStdout();
    EXPECT_EQ("[{\"name\":\"ext.enable\",\"descr\":\"A switch\",\"bitWidth\":1,\"type\":\"numeric\","
              "\"enums\":[{\"value\":0,\"symbol\":\"false\"},{\"value\":1,\"symbol\":\"true\"}],"
              "\"parameterInfo\":{\"defaultData\":[1],\"min\":[0],\"max\":[1]}},"
              "{\"name\":\"ext.label\",\"descr\":\"A label\",\"bitWidth\":0,\"type\":\"string\","
              "\"parameterInfo\":{\"defaultString\":\"none\"}},"
              "{\"name\":\"ext.level\",\"descr\":\"A level\",\"bitWidth\":64,\"type\":\"numeric\","
              "\"parameterInfo\":{\"defaultData\":[3],\"min\":[18446744073709551608],\"max\":[100]}},"
              "{\"name\":\"ext.other\",\"descr\":\"Another type\",\"bitWidth\":0,\"parameterInfo\":{}},"
              "{\"name\":\"ext.unset\",\"descr\":\"Type -1\",\"bitWidth\":0,\"parameterInfo\":{}},"
              "{\"name\":\"ext.untyped\",\"descr\":\"No type\",\"bitWidth\":0,\"parameterInfo\":{}}]",
              answer);
    EXPECT_NE(std::string::npos, reports.find("\"ext.untyped\" has invalid parameter type")) << reports;
    EXPECT_NE(std::string::npos, reports.find("\"ext.unset\" has invalid parameter type")) << reports;
    EXPECT_EQ(std::string::npos, reports.find("\"ext.other\"")) << reports;
    scx::scx_unregister_debug_target("ext");
}

// A server whose ports are all taken says which it tried, so that the user
// knows which to free.
TEST_F(EngineInstanceTest, AServerWithoutAFreePortNamesThePortsItTried)
{
    makeEngine();
    // Held bound, the port takes no other socket.
    const kq_test::RefusingPort held;
    ASSERT_NE(0, held.port);
    const uint16_t port = held.port;
    bool started = true;
    std::string errors;
    {
        kq_test::RecordingReportHandler heard;
        started = engineSupport()->startServer(port, port);
        for (const kq_test::Report& report : heard.reports)
            if (report.kind == "error")
                errors += report.type + ": " + report.text + "\n";
    }
    EXPECT_FALSE(started);
    EXPECT_EQ("start Vessa TCP server failed: E_socket_error: cannot listen on port " + std::to_string(port) + "\n",
              errors);
}

} // namespace

// The engine's debug connection as SystemC-side code reaches it, and the
// instance a generated component makes for itself on that connection.
#include "Framework/Core/Components/DebugInstance.h"
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Services/EventSource.h"
#include "Framework/Runtime/scx.h"
#include "Framework/Runtime/scx_simcontroller.h"
#include "debug/vessa/adapters/EngineVessaInstance.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using vessa_test::call;

// The event sources that the named instance lists, as the probe reads them.
std::string eventSourcesOf(vessa::r0master::VessaInstance& probe, const std::string& name)
{
    const std::string info =
        call(probe, 0, "instanceRegistry_getInstanceInfoByName", "{instName:'" + name + "'}").text;
    const std::string id = info.substr(info.find(':') + 1, info.find(',') - info.find(':') - 1);
    return call(probe, std::stoull(id), "event_getEventSources").text;
}

TEST(EngineInstanceTest, SystemCSideCodeReachesTheConnectionOfTheEnginesInstance)
{
    setenv("BK_SCX_DISABLE_BANNER", "1", 1);
    scx::scx_initialize("plat", scx::scx_default_simcontroller());
    eslapi::CAInterface* facet =
        scx::scx_get_global_interface()->ObtainInterface(kq::CAVessaInterface::IFNAME(), 0, nullptr);
    ASSERT_NE(nullptr, dynamic_cast<kq::EngineVessaInstance*>(facet));

    vessa::r0master::VessaConnectionInterface* connection = scx::scx_get_vessa_connection_interface();
    ASSERT_NE(nullptr, connection);
    vessa::r0master::VessaInstance probe(connection, "test.probe", 0);
    EXPECT_EQ("{\"instId\":1,\"instName\":\"framework.SimulationEngine\"}",
              call(probe, 0, "instanceRegistry_getInstanceInfoByName", "{instName:'framework.SimulationEngine'}").text);
}

TEST(EngineInstanceTest, AGeneratedComponentsInstancePublishesTraceSourcesAddedLater)
{
    setenv("BK_SCX_DISABLE_BANNER", "1", 1);
    scx::scx_initialize("plat", scx::scx_default_simcontroller());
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
TEST(EngineInstanceTest, AnInstanceWhoseAdapterIsGoneStaysUnfilled)
{
    setenv("BK_SCX_DISABLE_BANNER", "1", 1);
    scx::scx_initialize("plat", scx::scx_default_simcontroller());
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
class InstancesWaitForAClient : public testing::TestWithParam<bool>
{
};

TEST_P(InstancesWaitForAClient, ThenRegisterInTheOrderTheyWereMade)
{
    const bool fromAnotherThread = GetParam();
    setenv("BK_SCX_DISABLE_BANNER", "1", 1);
    scx::scx_initialize("plat", scx::scx_default_simcontroller());
    eslapi::CAInterface* global = scx::scx_get_global_interface();
    auto* engine = dynamic_cast<kq::EngineVessaInstance*>(
        global->ObtainInterface(kq::CAVessaInterface::IFNAME(), 0, nullptr));
    ASSERT_NE(nullptr, engine);
    kq::DebugInstanceProvider* provider = kq::DebugInstanceProvider::installed();
    auto make = [&](const char* name) {
        return std::unique_ptr<kq::DebugInstance>(
            provider->makeInstance(global, name, kq::DebugInstanceProvider::marshalRequests));
    };
    std::unique_ptr<kq::DebugInstance> second = make("component.second");
    std::unique_ptr<kq::DebugInstance> gone = make("component.gone");
    std::unique_ptr<kq::DebugInstance> first = make("component.first");
    second->setStringProperty("componentName", "Second");
    gone.reset();

    vessa::r0master::VessaConnectionInterface* connection = nullptr;
    if (fromAnotherThread) {
        std::thread([&] { connection = engine->getConnectionInterface(); }).join();
        vessa::r0master::VessaInstance early(connection, "test.early", 0);
        EXPECT_EQ("[]", call(early, 0, "instanceRegistry_getList", "{prefix:'component'}").text);
        engine->processMessages();
    } else {
        connection = scx::scx_get_vessa_connection_interface();
    }
    vessa::r0master::VessaInstance probe(connection, "test.probe", 0);
    std::unique_ptr<kq::DebugInstance> third = make("component.third");
    const std::string list = call(probe, 0, "instanceRegistry_getList", "{prefix:'component'}").text;
    const size_t secondAt = list.find("component.second"), firstAt = list.find("component.first");
    EXPECT_NE(std::string::npos, secondAt) << list;
    EXPECT_LT(secondAt, firstAt) << list;
    EXPECT_LT(firstAt, list.find("component.third")) << list;
    EXPECT_EQ(std::string::npos, list.find("component.gone")) << list;
    const std::string info =
        call(probe, 0, "instanceRegistry_getInstanceInfoByName", "{instName:'component.second'}").text;
    const std::string id = info.substr(info.find(':') + 1, info.find(',') - info.find(':') - 1);
    EXPECT_NE(std::string::npos, call(probe, std::stoull(id), "instance_getProperties").text.find("\"Second\""));
}

INSTANTIATE_TEST_SUITE_P(EngineInstanceTest, InstancesWaitForAClient, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "ClientOnAnotherThread" : "ClientOnTheSimulationThread";
                         });

} // namespace

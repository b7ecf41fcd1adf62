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

namespace {

using vessa_test::call;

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
    const std::string info =
        call(probe, 0, "instanceRegistry_getInstanceInfoByName", "{instName:'component.uart'}").text;
    const std::string id = info.substr(info.find(':') + 1, info.find(',') - info.find(':') - 1);
    const std::string sources = call(probe, std::stoull(id), "event_getEventSources").text;
    EXPECT_NE(std::string::npos, sources.find("\"EARLY\"")) << sources;
    EXPECT_NE(std::string::npos, sources.find("\"LATE\"")) << sources;
    adapter.reset();
    instance.reset();
}

} // namespace

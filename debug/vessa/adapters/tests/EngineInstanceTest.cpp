// The engine's debug connection as SystemC-side code reaches it.
#include "Framework/Runtime/scx.h"
#include "Framework/Runtime/scx_simcontroller.h"
#include "debug/vessa/adapters/EngineVessaInstance.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

} // namespace

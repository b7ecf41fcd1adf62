// The library's boundary as the core-model loader uses it: entry points, the
// factory and its parameter group, and the ports the top wires.
#include "zorvpelkor/core/tests/CorePlatform.h"

#include "Framework/Core/eslapi/QEDITypes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace core_test {
namespace {

using ::testing::HasSubstr;

CoreLibrary& library()
{
    static CoreLibrary loaded;
    return loaded;
}

TEST(CoreLibrary, ReportsItsVersion)
{
    int major = 0, minor = 0, build = 0;
    library().getVersion(&major, &minor, &build);
    EXPECT_EQ(major, 11);
    EXPECT_EQ(minor, 6);
    EXPECT_EQ(build, 36);
}

TEST(CoreLibrary, RefusesModelsItDoesNotProvide)
{
    for (const char* model : {"ZORV_GX8", "zorv_gx9", ""}) {
        pelkor::CoreFactory* factory = reinterpret_cast<pelkor::CoreFactory*>(1);
        std::string error;
        EXPECT_NE(library().makeFactory(model, &factory, &error), 0) << model;
        EXPECT_EQ(factory, nullptr) << model;
        EXPECT_EQ(error, std::string("zorvpelkor: unknown core model '") + model +
                             "'; this library provides ZORV_GX9\n");
    }
}

TEST(CoreLibrary, FactoryDescribesOneCoreTargetWhoseGroupOutlivesTheFactory)
{
    pelkor::CoreFactory* factory = nullptr;
    std::string error;
    ASSERT_EQ(library().makeFactory("ZORV_GX9", &factory, &error), 0) << error;
    ASSERT_EQ(factory->groupCount(), 1);
    const kq::ParameterGroup* group = factory->group(0);
    EXPECT_EQ(factory->group(1), nullptr);
    factory->destroy(1);

    ASSERT_NE(group, nullptr);
    const eslapi::QEDITargetInfo_t& info = *group->targetInfo;
    EXPECT_STREQ(info.instanceName, "");
    EXPECT_STREQ(info.targetName, "ZORV_GX9");
    EXPECT_STREQ(info.componentType, "Core");
    EXPECT_TRUE(info.executesSoftware);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < group->parameterCount; ++i) {
        EXPECT_EQ(group->parameters[i].id, i);
        names.push_back(group->parameters[i].name);
    }
    EXPECT_THAT(names, ::testing::ElementsAre("semihosting-enable", "semihosting-prefix", "semihosting-cmd_line",
                                              "semihosting-dir", "INITSVTOR", "translation-enable"));
}

TEST(CoreLibrary, CorePublishesThePortsTheTopWiresWithTheirProtocols)
{
    CorePlatform platform;
    struct Expected
    {
        std::string port;
        std::string protocol;
        std::vector<std::string> behaviours;
    };
    const std::vector<std::string> signal = {"setValue"};
    const std::vector<std::string> clock = {"currentTicks", "getClock", "rateInHz", "setClock"};
    const Expected table[] = {
        {"clk_in", "", clock},
        {"stclk", "", clock},
        {"pvbus_m", "ZORV::pv.PVBus", {"aceSnoopRequest", "busMapChanged", "debugACESnoopRequest", "debugRead",
                                        "debugWrite", "discoverDownstreamChildDVMNodes",
                                        "discoverUpstreamParentDVMNodes", "doReadAccess", "doWriteAccess", "read",
                                        "write"}},
        {"intisr[0]", "ZORV::kq.Signal", signal},
        {"intisr[15]", "ZORV::kq.Signal", signal},
        {"intnmi", "ZORV::kq.Signal", signal},
        {"ticks", "", {"getRunState", "getValue"}},
        {"lockup", "ZORV::kq.Signal", signal},
        {"sysresetreq", "ZORV::kq.Signal", signal},
        {"poreset", "ZORV::kq.Signal", signal},
        {"sysreset", "ZORV::kq.Signal", signal},
    };
    for (const Expected& expected : table) {
        kq::Port* port = platform.core->findPort(expected.port);
        ASSERT_NE(port->getBehaviours().size(), 0u) << expected.port;
        EXPECT_EQ(port->getProtocolId(), expected.protocol) << expected.port;
        std::vector<std::string> behaviours;
        for (const auto& entry : port->getBehaviours())
            if (entry.first != "portConnectionChanging" && entry.first != "portConnectionChanged")
                behaviours.push_back(entry.first);
        EXPECT_EQ(behaviours, expected.behaviours) << expected.port;
    }
    EXPECT_EQ(platform.core->findPort("$control")->getProtocolId(), "ZORV::Builtin.ControlProtocol");
    EXPECT_EQ(platform.core->getHierarchicalName(), "Top.zorvgx9ct");
    EXPECT_EQ(platform.core->getName(), "zorvgx9ct");
}

TEST(CoreLibrary, DebugViewIsFiledUnderTheInstanceAndDescribesTheCore)
{
    CorePlatform platform;
    platform.start("");
    ASSERT_EQ(platform.qediMap.count("Top.zorvgx9ct"), 1u);
    eslapi::QEDI& view = platform.view();
    EXPECT_EQ(view.ObtainInterface("eslapi.QEDI2", 0, nullptr), &view);
    EXPECT_NE(view.ObtainInterface("CheckpointInterface0", 0, nullptr), nullptr);
    eslapi::QEDITargetFeatures_t features;
    ASSERT_EQ(view.QEDIXfaceGetFeatures(&features), eslapi::QEDI_STATUS_OK);
    EXPECT_TRUE(features.handledBreakpoints & (1u << eslapi::QEDI_BPT_PROGRAM));
    EXPECT_EQ(features.nrMemSpaces, 1u);

    eslapi::QEDIRegInfo_t pc;
    uint32_t count = 0;
    std::vector<eslapi::QEDIRegInfo_t> all(100);
    ASSERT_EQ(view.QEDIRegGetMap(0xFFFFFFFF, 0, 100, &count, all.data()), eslapi::QEDI_STATUS_OK);
    all.resize(count);
    std::vector<std::string> names;
    for (const eslapi::QEDIRegInfo_t& info : all) {
        names.push_back(info.name);
        if (info.regNumber == features.nPCRegNum)
            pc = info;
    }
    EXPECT_STREQ(pc.name, "PC");
    for (const char* name : {"R0", "R12", "SP", "LR", "XPSR", "MSP", "PSP", "CONTROL", "PRIMASK", "BASEPRI",
                             "FAULTMASK", "FPSCR", "S0", "S31"})
        EXPECT_THAT(names, ::testing::Contains(std::string(name)));

    eslapi::QEDIMemSpaceInfo_t space;
    ASSERT_EQ(view.QEDIMemGetSpaces(0, 1, &count, &space), eslapi::QEDI_STATUS_OK);
    EXPECT_TRUE(space.isProgramMemory);
}

TEST(CoreLibrary, ParametersReachTheCoreAndTheViewUnderTheFactoryIds)
{
    kq::Params params;
    params["semihosting-prefix"].assign("true");
    params["semihosting-cmd_line"].assign("firmware --fast");
    CorePlatform platform(params);
    platform.start("");
    eslapi::QEDI& view = platform.view();
    eslapi::QEDIParameterValue_t values[5];
    for (uint32_t id = 0; id < 5; ++id)
        values[id].parameterID = id;
    uint32_t read = 0;
    ASSERT_EQ(view.QEDIGetParameterValues(5, &read, values), eslapi::QEDI_STATUS_OK);
    EXPECT_EQ(values[0].intValue, 1);
    EXPECT_EQ(values[1].intValue, 1);
    EXPECT_STREQ(values[2].stringValue, "firmware --fast");
    EXPECT_STREQ(values[3].stringValue, "");
    EXPECT_EQ(values[4].intValue, 0);

    // Run-time parameters can be set through the view; init-time ones cannot.
    eslapi::QEDIParameterValue_t change[1];
    change[0].parameterID = 1;
    change[0].dataType = eslapi::QEDI_PARAM_BOOL;
    change[0].intValue = 0;
    eslapi::QEDIFactoryErrorMessage_t error;
    EXPECT_EQ(view.QEDISetParameters(1, change, &error), eslapi::QEDI_STATUS_OK);
    values[1].parameterID = 1;
    ASSERT_EQ(view.QEDIGetParameterValues(1, &read, &values[1]), eslapi::QEDI_STATUS_OK);
    EXPECT_EQ(values[1].intValue, 0);
    change[0].parameterID = 4;
    change[0].dataType = eslapi::QEDI_PARAM_INT;
    change[0].intValue = 0x1000;
    EXPECT_NE(view.QEDISetParameters(1, change, &error), eslapi::QEDI_STATUS_OK);
}

} // namespace
} // namespace core_test

// The built-in plug-ins through their entry points, as the plug-in manager
// and a core model see them: factories and their revisions, parameters,
// registration with a simulation and the hand-over of the factory.
#include "plugins/BuiltinPlugins.h"
#include "plugins/cpi/tests/CpiTestFiles.h"

#include "Framework/Core/eslapi/AnalysisPluginInterfaces.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/PluginInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>


namespace {

using namespace eslapi;

// The simulation as a plug-in sees it: a component registry, perhaps holding
// the core model's component of one interface.
template <class I>
class Simulation : public kq::ComponentRegistry
{
public:
    class Component : public kq::FactoryPluginInterface<I>::Registration
    {
    public:
        CAInterface* ObtainInterface(if_name_t name, if_rev_t, if_rev_t*) override
        {
            return std::strcmp(name, I::IFNAME()) == 0 && compatible ? this : nullptr;
        }
        bool registerFactory(typename kq::FactoryPluginInterface<I>::Factory* offered, uint32_t major,
                             uint32_t minor, uint32_t patch) override
        {
            version = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
            factory = offered;
            return accept;
        }
        bool compatible = true;
        bool accept = true;
        std::string version;
        typename kq::FactoryPluginInterface<I>::Factory* factory = nullptr;
    };

    CAInterface* ObtainInterface(if_name_t name, if_rev_t, if_rev_t*) override
    {
        return std::strcmp(name, kq::ComponentRegistry::IFNAME()) == 0 && offersRegistry ? this : nullptr;
    }
    CAInterface* findComponent(const char* name) override
    {
        return hasComponent && std::strcmp(name, I::IFNAME()) == 0 ? &component : nullptr;
    }
    void registerComponent(const char*, CAInterface*) override {}
    void unregisterComponent(const char*) override {}

    bool offersRegistry = true;
    bool hasComponent = true;
    Component component;
};

XTV::v1::PluginFactory* factoryOf(CAInterface* (*entry)())
{
    return static_cast<XTV::v1::PluginFactory*>(entry()->ObtainInterface("PluginFactory0", 1, nullptr));
}

XTV::v0::PluginInstance* instantiate(CAInterface* (*entry)(), const char* name,
                                     std::vector<QEDIParameterValue_t> values = {})
{
    CAInterface* created = factoryOf(entry)->Instantiate(name, uint32_t(values.size()), values.data());
    return static_cast<XTV::v0::PluginInstance*>(created->ObtainInterface("PluginInstance0", 0, nullptr));
}

TEST(BuiltinPluginTest, FactoriesAnswerBothRevisionsAndDescribeTheirParameters)
{
    for (auto entry : {&cpiPerClassEntry, &instPrefetchEntry, &dataPrefetchEntry}) {
        CAInterface* root = entry();
        if_rev_t revision = 9;
        EXPECT_EQ(root->ObtainInterface("PluginFactory0", 0, &revision), root);
        EXPECT_EQ(revision, 1u);
        EXPECT_EQ(root->ObtainInterface("PluginFactory0", 1, nullptr), root);
        EXPECT_EQ(root->ObtainInterface("PluginFactory0", 2, nullptr), nullptr);
        EXPECT_EQ(factoryOf(entry)->GetParameterInfos(nullptr), QEDI_STATUS_IllegalArgument);
    }
    EXPECT_STREQ(factoryOf(&cpiPerClassEntry)->GetType(), "CPI");
    EXPECT_STREQ(factoryOf(&instPrefetchEntry)->GetType(), "InstPrefetch");
    EXPECT_EQ(factoryOf(&instPrefetchEntry)->GetNumberOfParameters(), 0u);

    XTV::v1::PluginFactory* data = factoryOf(&dataPrefetchEntry);
    std::vector<QEDIParameterInfo_t> infos(data->GetNumberOfParameters());
    ASSERT_EQ(infos.size(), 11u);
    EXPECT_EQ(data->GetParameterInfos(infos.data()), QEDI_STATUS_OK);
    EXPECT_STREQ(infos[0].name, "history_length");
    EXPECT_EQ(infos[0].id, 9973u);
    EXPECT_EQ(infos[4].defaultValue, 100);
    EXPECT_STREQ(infos[7].name, "prefetch_all_levels");
    EXPECT_EQ(infos[7].dataType, uint32_t(QEDI_PARAM_BOOL));
    EXPECT_STREQ(infos[10].name, "cores");
    EXPECT_EQ(infos[10].defaultValue, 0xFFFF);
}

TEST(BuiltinPluginTest, InstancesAnswerOnlyRevisionZero)
{
    XTV::v0::PluginInstance* instance = instantiate(&instPrefetchEntry, "InstPrefetch.InstPrefetch");
    EXPECT_STREQ(instance->GetName(), "InstPrefetch.InstPrefetch");
    EXPECT_EQ(instance->ObtainInterface("PluginInstance0", 1, nullptr), nullptr);
    EXPECT_EQ(instance->ObtainInterface("eslapi.CAInterface", 0, nullptr), instance);
    instance->Release();
}

TEST(BuiltinPluginTest, RegistrationHandsTheFactoryToTheCoreModel)
{
    struct Case
    {
        const char* name;
        bool offersRegistry, hasComponent, compatible, accept;
        QEDIReturn_t status;
        const char* message;
    };
    const Case cases[] = {
        {"Accepted", true, true, true, true, QEDI_STATUS_OK, ""},
        {"NoUser", true, false, true, true, QEDI_STATUS_OK, ""},
        {"Refused", true, true, true, false, QEDI_STATUS_GeneralError,
         "InstPrefetch.InstPrefetch: ERROR - Failed to register factory through InstPrefetchPluginInterface\n"},
        {"Incompatible", true, true, false, true, QEDI_STATUS_GeneralError,
         "InstPrefetch.InstPrefetch: ERROR - Simulation InstPrefetchPluginInterface is not compatible\n"},
        {"NoRegistry", false, true, true, true, QEDI_STATUS_IllegalArgument,
         "InstPrefetch.InstPrefetch: ERROR - Required simulation interface is not available\n"},
    };
    for (const Case& c : cases) {
        Simulation<InstPrefetchPluginInterface> simulation;
        simulation.offersRegistry = c.offersRegistry;
        simulation.hasComponent = c.hasComponent;
        simulation.component.compatible = c.compatible;
        simulation.component.accept = c.accept;
        XTV::v0::PluginInstance* instance = instantiate(&instPrefetchEntry, "InstPrefetch.InstPrefetch");
        testing::internal::CaptureStderr();
        EXPECT_EQ(instance->RegisterSimulation(&simulation), c.status) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
        if (c.accept && c.hasComponent && c.compatible && c.offersRegistry) {
            EXPECT_EQ(simulation.component.version, "11.6.36");
            std::unique_ptr<InstPrefetchPluginInterface> plugin(simulation.component.factory->create());
            ASSERT_NE(plugin, nullptr);
            plugin->CreateHandler(nullptr, 0, 0, 64)->Release();
        }
        instance->Release();
    }
    XTV::v0::PluginInstance* instance = instantiate(&instPrefetchEntry, "InstPrefetch.InstPrefetch");
    testing::internal::CaptureStderr();
    EXPECT_EQ(instance->RegisterSimulation(nullptr), QEDI_STATUS_IllegalArgument);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "InstPrefetch.InstPrefetch: ERROR - NULL CAInterface simulation pointer registered\n");
    instance->Release();
}

TEST(BuiltinPluginTest, DataPrefetchKeepsTheLastValueOfAnId)
{
    Simulation<DataPrefetchPluginInterface> simulation;
    XTV::v0::PluginInstance* instance =
        instantiate(&dataPrefetchEntry, "DataPrefetch.DataPrefetch",
                    {QEDIParameterValue_t(0, QEDI_PARAM_INT, 2, ""), QEDIParameterValue_t(2, QEDI_PARAM_INT, 1, ""),
                     QEDIParameterValue_t(0, QEDI_PARAM_INT, 1, "")});
    ASSERT_EQ(instance->RegisterSimulation(&simulation), QEDI_STATUS_OK);
    std::unique_ptr<DataPrefetchPluginInterface> plugin(simulation.component.factory->create());
    EXPECT_TRUE(plugin->AppliesTo(1, 0, 0));
    EXPECT_FALSE(plugin->AppliesTo(2, 0, 0));
    instance->Release();
}

TEST(BuiltinPluginTest, CpiPluginServesAnInterfaceOnlyForAGoodFile)
{
    cpi_test::CpiFiles files;
    const std::string good = files.write("good.cpi", "Defaults ISet=* Cpi=2\n");
    const std::string bad = files.write("bad.cpi", "DefineCpi Nothing ISet=Z32 Cpi=2\n");
    struct Case
    {
        std::vector<QEDIParameterValue_t> values;
        const char* constructed;
        bool served;
    };
    const Case cases[] = {
        {{}, "CPIPerClassPlugin: constructed - The CPI file load has been deferred\n", false},
        {{QEDIParameterValue_t(0, QEDI_PARAM_STRING, 0, "")}, "", false},
        {{QEDIParameterValue_t(0, QEDI_PARAM_STRING, 0, bad.c_str())},
         "CPIPerClassPlugin: constructed - Original CPI file had errors unfortunately\n", false},
        {{QEDIParameterValue_t(0, QEDI_PARAM_STRING, 0, good.c_str())},
         "CPIPerClassPlugin: constructed - CPI file loaded correctly\n", true},
    };
    for (const Case& c : cases) {
        Simulation<CPIPluginInterface> simulation;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        XTV::v0::PluginInstance* instance = instantiate(&cpiPerClassEntry, "CPI.CPIPerClass", c.values);
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.constructed) << errors;
        EXPECT_STREQ(instance->GetName(), "CPIPerClassPlugin");
        ASSERT_EQ(instance->RegisterSimulation(&simulation), QEDI_STATUS_OK);
        testing::internal::CaptureStdout();
        std::unique_ptr<CPIPluginInterface> plugin(simulation.component.factory->create());
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(plugin != nullptr, c.served);
        EXPECT_EQ(said, c.served ? "CPIPerClassPlugin: create() returns a interface\n"
                                 : "CPIPerClassPlugin: create() returned a null interface\n");
        if (plugin) {
            testing::internal::CaptureStdout();
            kq::CpiPluginHandlerInterface* handler = plugin->CreateHandler("core", "ZORV_GX9");
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(handler->ComputeCpi(0x1234, 1), 2.0);
            plugin->DestroyHandler(handler);
        }
        plugin.reset();
        testing::internal::CaptureStdout();
        instance->Release();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "CPIPerClassPlugin: destructed\n");
    }
}

} // namespace

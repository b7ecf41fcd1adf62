#include "platform/peripherals/GeneratedComponent.h"

#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Debug/QEDIProxy.h"
#include "platform/peripherals/tests/PlatformTestSupport.h"
#include "pv/BusSlave.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using platform_test::Parent;
using testing::ElementsAre;
using testing::HasSubstr;

// What the test components did, in order.
std::vector<std::string> journal;

// A leaf type: two parameters, no sub-instances, no registers.
class Component__Leaf : public GeneratedComponent
{
public:
    Component__Leaf(const char* name, scx::SimulationContext* context, const kq::Params& params)
        : GeneratedComponent(name, context, params, type())
    {
        construct();
    }

    static const ComponentType& type()
    {
        static const ComponentType leaf({"Leaf",
                                         "Other",
                                         "",
                                         "1.0",
                                         "11.6.36",
                                         "",
                                         true,
                                         {boolParameter(0x10000015, "GPIO_test_enable",
                                                        field<&Component__Leaf::testEnable>(), "Enable", "false"),
                                          intParameter(0x10000040, "level", field<&Component__Leaf::level>(),
                                                       "Level", -8, 8, 0, "0")},
                                         {}});
        return leaf;
    }

    bool testEnable = false;
    int32_t level = 0;

protected:
    void initBody() override { journal.push_back(getName() + " init"); }
    void resetBody(int level) override { journal.push_back(getName() + " reset " + std::to_string(level)); }
    void terminateBody() override { journal.push_back(getName() + " terminate"); }
    void loadApplicationFileBody(const std::string& file) override { journal.push_back(getName() + " load " + file); }
};

kq::ComponentFactory* Leaf_GetFactory()
{
    return newGeneratedFactory<Component__Leaf>();
}

class ParameterFilter_leaf_of_Leaf_to_Probe : public ParameterFilter
{
public:
    ParameterFilter_leaf_of_Leaf_to_Probe()
    {
        entries.emplace("GPIO_test_enable", hiddenParameter(0x50000015, "GPIO_test_enable", eslapi::QEDI_PARAM_BOOL,
                                                            "Enable", kAnyMinimum, kAnyMaximum, 0, "false"));
        // A second row for a key keeps the first.
        entries.emplace("GPIO_test_enable", hiddenParameter(0x15, "GPIO_test_enable", eslapi::QEDI_PARAM_BOOL,
                                                            "Visible", kAnyMinimum, kAnyMaximum, 0, "false"));
    }
};

class ParameterFilter_busslave_of_PVBusSlave_to_Probe : public BusSlaveSizeFilter
{
};

// A parent type with a parameter of every kind, a filtered bus slave, a
// filtered generated child and three registers.
class Component__Probe : public GeneratedComponent
{
public:
    Component__Probe(const char* name, scx::SimulationContext* context, const kq::Params& params)
        : GeneratedComponent(name, context, params, type())
    {
        construct();
    }

    static const ComponentType& type()
    {
        static const ComponentType probe(
            {"Probe",
             "Peripheral",
             "A probe",
             "11.6.36",
             "2.0",
             "../#1#",
             false,
             {boolParameter(0x10000015, "GPIO_test_enable", field<&Component__Probe::testEnable>(), "Enable",
                            "true"),
              intParameter(0x10000030, "count", field<&Component__Probe::count>(), "Count", 0, 100, 7, "7"),
              intParameter(0x10000031, "offset", field<&Component__Probe::offset>(), "Offset", -100, 100, -1, "-1"),
              intParameter(0x10000033, "limit", field<&Component__Probe::limit>(), "Limit", kAnyMinimum,
                           kAnyMaximum, 0, "0"),
              textParameter(0x10000032, "label", field<&Component__Probe::label>(), "Label", "none")},
             {{"busslave", &pv::PVBusSlave_GetFactory, &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_Probe>},
              {"leaf", &Leaf_GetFactory, &newFilter<ParameterFilter_leaf_of_Leaf_to_Probe>}}});
        return probe;
    }

    Component__Leaf* leaf() const { return subInstance<Component__Leaf>(1); }
    pv::BusSlave* busSlave() const { return subInstance<pv::BusSlave>(0); }

    bool testEnable = false;
    uint32_t count = 0;
    int32_t offset = 0;
    uint64_t limit = 0;
    std::string label;

    uint32_t control = 0;
    uint32_t status = 0;
    uint32_t scratch = 0;

protected:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override
    {
        if (index == 0)
            subParams["size"].setUInt64(0x1000);
        else
            subParams["GPIO_test_enable"].setBool(testEnable);
    }

    void clearRegisterState() override
    {
        journal.push_back("probe clear");
        control = status = scratch = 0;
    }
    void resetBody(int level) override
    {
        journal.push_back("probe reset");
        forwardReset(level);
    }
    void terminateBody() override
    {
        journal.push_back("probe terminate");
        forwardTerminate();
    }

    void describeRegisters(std::vector<DebugRegister>& registers) override
    {
        registers.push_back({"CTRL", 0x000, 32, "Control", eslapi::QEDI_REG_READ_WRITE, eslapi::QEDI_REGTYPE_HEX,
                             &control});
        registers.push_back({"STATUS", 0x004, 32, "Status, cleared by reading", eslapi::QEDI_REG_READ_ONLY,
                             eslapi::QEDI_REGTYPE_HEX, &status});
        registers.push_back({"SCRATCH", 0x008, 16, "Scratch", eslapi::QEDI_REG_READ_WRITE,
                             eslapi::QEDI_REGTYPE_HEX, &scratch, false});
    }
    uint32_t readDebugRegister(uint32_t id, uint64_t& value) override
    {
        journal.push_back("read " + std::to_string(id));
        if (id == 0x000) {
            value = control;
        } else {
            value = status;
            status = 0;
        }
        return 0;
    }
    uint32_t writeDebugRegister(uint32_t id, uint64_t value) override
    {
        journal.push_back("write " + std::to_string(id) + " " + std::to_string(value));
        control = static_cast<uint32_t>(value);
        return 0;
    }
};

kq::ComponentFactory* Probe_GetFactory()
{
    return newGeneratedFactory<Component__Probe>();
}

// A probe whose construction reported an error and went on, as an
// unparsable "mtdomains" property does.
class Component__FailedProbe : public Component__Probe
{
public:
    Component__FailedProbe(const char* name, scx::SimulationContext* context, const kq::Params& params)
        : Component__Probe(name, context, params)
    {
        message("probe: the construction went wrong", kq::MessageError);
        constructionFailed = true;
    }
};

kq::ComponentFactory* FailedProbe_GetFactory()
{
    return newGeneratedFactory<Component__FailedProbe>();
}

class GeneratedComponentTest : public testing::Test
{
protected:
    void SetUp() override { journal.clear(); }

    std::unique_ptr<Component__Probe> make(const kq::Params& params = kq::Params())
    {
        return platform_test::make<Component__Probe>(&Probe_GetFactory, nullptr, params, "board:probe");
    }

    // The view's value of a register by its position.
    static std::string registerText(kq::QEDIBase& view, uint32_t number)
    {
        eslapi::QEDIReg_t reg;
        reg.regNumber = number;
        uint32_t read = 0;
        EXPECT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIRegRead(1, &reg, &read, 1));
        return std::string(reinterpret_cast<const char*>(reg.bytes), strnlen(reinterpret_cast<const char*>(reg.bytes), 16));
    }
    static uint32_t registerValue(kq::QEDIBase& view, uint32_t number)
    {
        eslapi::QEDIReg_t reg;
        reg.regNumber = number;
        uint32_t read = 0;
        EXPECT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIRegRead(1, &reg, &read, 1));
        uint32_t value;
        std::memcpy(&value, reg.bytes, 4);
        return value;
    }
};

std::vector<std::string> groupPaths(kq::ComponentFactory& factory)
{
    std::vector<std::string> paths;
    for (uint32_t i = 0; static_cast<int32_t>(i) < factory.getParameterGroupCount(); ++i)
        paths.push_back(factory.getParameterGroup(i)->instancePath);
    return paths;
}

std::vector<std::string> parameterNames(const kq::ParameterGroup& group)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < group.parameterCount; ++i)
        names.push_back(group.parameters[i].name);
    return names;
}

TEST(GeneratedFactory, ListsOwnParametersThenSubInstancesWithoutWhatFiltersHide)
{
    kq::ComponentFactory* factory = Probe_GetFactory();
    EXPECT_THAT(groupPaths(*factory), ElementsAre("", "busslave", "leaf"));

    const kq::ParameterGroup* own = factory->findParameterGroup("");
    ASSERT_NE(nullptr, own);
    EXPECT_THAT(parameterNames(*own), ElementsAre("GPIO_test_enable", "count", "offset", "limit", "label"));
    EXPECT_STREQ("Probe", own->targetInfo->targetName);
    EXPECT_STREQ("11.6.36", own->targetInfo->version);
    EXPECT_STREQ("Peripheral", own->targetInfo->componentType);
    EXPECT_EQ(5u, own->targetInfo->numberOfParameters);
    EXPECT_EQ(eslapi::QEDI_PARAM_STRING, own->parameters[4].dataType);
    EXPECT_EQ(eslapi::QEDI_PARAM_BOOL, own->parameters[0].dataType);
    EXPECT_STREQ("true", own->parameters[0].defaultString);
    // The array ends with the entry that the count leaves out.
    const eslapi::QEDIParameterInfo_t& end = own->parameters[5];
    EXPECT_EQ(0u, end.id);
    EXPECT_EQ(eslapi::QEDI_PARAM_BOOL, end.dataType);
    EXPECT_EQ(-1, end.maxValue);
    EXPECT_STREQ("0", end.defaultString);

    // "size" and "GPIO_test_enable" are the parent's: hidden.
    const kq::ParameterGroup* slave = factory->findParameterGroup("busslave");
    ASSERT_NE(nullptr, slave);
    EXPECT_TRUE(parameterNames(*slave).empty());
    EXPECT_EQ(0u, slave->targetInfo->numberOfParameters);
    const kq::ParameterGroup* leaf = factory->findParameterGroup("leaf");
    ASSERT_NE(nullptr, leaf);
    EXPECT_THAT(parameterNames(*leaf), ElementsAre("level"));

    EXPECT_EQ(nullptr, factory->getParameterGroup(3));
    EXPECT_EQ(nullptr, factory->findParameterGroup("lea"));
    factory->release();
}

TEST(GeneratedFactory, ParentOfAParentSeesDeeperGroupsUnderDottedPaths)
{
    class Top : public GeneratedFactoryBase
    {
    public:
        Top() : GeneratedFactoryBase(type()) {}
        static const ComponentType& type()
        {
            static const ComponentType top({"Top", "", "", "1.0", "1.0", "", false, {}, {{"probe", &Probe_GetFactory}}});
            return top;
        }
        kq::ComponentBase* instantiate(const std::string&, scx::SimulationContext*, const kq::Params&) override
        {
            return nullptr;
        }
    } top;
    EXPECT_THAT(groupPaths(top), ElementsAre("", "probe", "probe.busslave", "probe.leaf"));
    EXPECT_THAT(parameterNames(*top.findParameterGroup("probe.leaf")), ElementsAre("level"));
}

// How many times a parent's table asked for its sub-instance's factory.
int countedLeafFactories = 0;

kq::ComponentFactory* CountedLeaf_GetFactory()
{
    ++countedLeafFactories;
    return Leaf_GetFactory();
}

// A parent of one filtered leaf, used by no other test: its table is
// composed in the test that counts.
class Component__Holder : public GeneratedComponent
{
public:
    Component__Holder(const char* name, scx::SimulationContext* context, const kq::Params& params)
        : GeneratedComponent(name, context, params, type())
    {
        construct();
    }

    static const ComponentType& type()
    {
        static const ComponentType holder({"Holder",
                                           "Other",
                                           "",
                                           "1.0",
                                           "1.0",
                                           "",
                                           false,
                                           {},
                                           {{"leaf", &CountedLeaf_GetFactory,
                                             &newFilter<ParameterFilter_leaf_of_Leaf_to_Probe>}}});
        return holder;
    }
};

TEST(GeneratedFactory, ComposesATypesTableOncePerProcess)
{
    std::vector<kq::ComponentFactory*> factories;
    for (int i = 0; i < 3; ++i) {
        factories.push_back(newGeneratedFactory<Component__Holder>());
        EXPECT_THAT(groupPaths(*factories.back()), ElementsAre("", "leaf"));
        EXPECT_THAT(parameterNames(*factories.back()->findParameterGroup("leaf")), ElementsAre("level"));
    }
    EXPECT_EQ(1, countedLeafFactories);
    for (kq::ComponentFactory* factory : factories)
        factory->release();
}

// Groups added to one factory come after the type's groups in that factory's
// answers, each time they are added; another factory of the type is unchanged
// and still answers from the type's one table.
TEST(GeneratedFactory, GroupsAddedToAFactoryShowInThatFactorysQueriesAlone)
{
    auto* changed = static_cast<ComponentFactoryBase*>(Probe_GetFactory());
    kq::ComponentFactory* leaf = Leaf_GetFactory();
    ParameterFilter_leaf_of_Leaf_to_Probe filter;
    changed->addSubcomponentParameters(leaf, "extra", true);
    changed->addFilteredSubcomponentParameters(leaf, "filtered", true, &filter);
    changed->addSubcomponentParameters(leaf, "withoutOwnGroup", false);
    changed->addSubcomponentParameters(leaf, "extra", true);
    EXPECT_THAT(groupPaths(*changed), ElementsAre("", "busslave", "leaf", "extra", "filtered", "extra"));
    ASSERT_NE(nullptr, changed->findParameterGroup("extra"));
    EXPECT_THAT(parameterNames(*changed->findParameterGroup("extra")), ElementsAre("GPIO_test_enable", "level"));
    ASSERT_NE(nullptr, changed->findParameterGroup("filtered"));
    EXPECT_THAT(parameterNames(*changed->findParameterGroup("filtered")), ElementsAre("level"));
    EXPECT_EQ(nullptr, changed->getParameterGroup(6));

    kq::ComponentFactory* unchanged = Probe_GetFactory();
    EXPECT_THAT(groupPaths(*unchanged), ElementsAre("", "busslave", "leaf"));
    EXPECT_EQ(nullptr, unchanged->findParameterGroup("extra"));
    EXPECT_EQ(unchanged->getParameterGroup(0)->parameters, changed->getParameterGroup(0)->parameters);
    EXPECT_EQ(unchanged->getParameterGroup(2)->parameters, changed->getParameterGroup(2)->parameters);
    unchanged->release();
    leaf->release();
    changed->release();
}

TEST_F(GeneratedComponentTest, ParametersComeFromTheMapWithinTheirRanges)
{
    kq::Params params;
    params["count"].assign("250");
    params["limit"].assign("0x123456789");
    params["label"].assign("uart");
    params["GPIO_test_enable"].assign("off");
    params["leaf.level"].assign("5");
    std::unique_ptr<Component__Probe> probe = make(params);
    EXPECT_EQ(100u, probe->count);
    EXPECT_EQ(-1, probe->offset);
    EXPECT_EQ(0x123456789u, probe->limit);
    EXPECT_EQ("uart", probe->label);
    EXPECT_FALSE(probe->testEnable);
    // The parent passes its own value down, and the rest of the sub-map.
    EXPECT_FALSE(probe->leaf()->testEnable);
    EXPECT_EQ(5, probe->leaf()->level);
    EXPECT_EQ(0x1000u, probe->busSlave()->getSize());
    EXPECT_EQ("board.probe.leaf", probe->leaf()->getHierarchicalName());

    std::unique_ptr<Component__Probe> defaults = make();
    EXPECT_EQ(7u, defaults->count);
    EXPECT_EQ("none", defaults->label);
    EXPECT_TRUE(defaults->testEnable);
    EXPECT_TRUE(defaults->leaf()->testEnable);
}

TEST_F(GeneratedComponentTest, AccessFunctionsConvertByTheFieldsWidth)
{
    std::unique_ptr<Component__Probe> probe = make();
    struct Case
    {
        uint32_t id;
        int64_t written;
        int64_t read;
    };
    const Case cases[] = {
        {0x10000015, int64_t(1) << 32, 1},       // a boolean is whether any bit is set
        {0x10000030, (int64_t(5) << 32) | 9, 9}, // 32 bits keep the low word
        {0x10000031, 0xFFFFFFFF, -1},            // and a signed one reads sign-extended
        {0x10000033, -2, -2},                    // 64 bits keep everything
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0u, probe->parameter_write_func(c.id, &c.written)) << std::hex << c.id;
        int64_t value = 0;
        EXPECT_EQ(0u, probe->parameter_read_func(c.id, &value)) << std::hex << c.id;
        EXPECT_EQ(c.read, value) << std::hex << c.id;
    }
    EXPECT_EQ(0u, probe->parameter_write_string_func(0x10000032, "text"));
    std::string text;
    EXPECT_EQ(0u, probe->parameter_read_string_func(0x10000032, text));
    EXPECT_EQ("text", text);
    EXPECT_EQ(3u, probe->parameter_read_func(0x10000030, nullptr));
    EXPECT_EQ(3u, probe->parameter_write_func(0x12345678, nullptr));
}

TEST_F(GeneratedComponentTest, UnknownIdsAreReportedByTheFunctionThatGotThem)
{
    std::unique_ptr<Component__Probe> probe = make();
    int64_t value = 4;
    std::string text;
    testing::internal::CaptureStdout();
    EXPECT_EQ(1u, probe->parameter_read_func(0x10000099, &value));
    EXPECT_EQ(1u, probe->parameter_write_func(0x10000032, &value)); // a text parameter
    EXPECT_EQ(1u, probe->parameter_read_string_func(0x10000030, text));
    EXPECT_EQ(1u, probe->parameter_write_string_func(0, "x"));
    EXPECT_EQ("error: Component__Probe::parameter_read_func: undefined parameter id '0x10000099'\n"
              "error: Component__Probe::parameter_write_func: undefined parameter id '0x10000032'\n"
              "error: Component__Probe::parameter_read_string_func: undefined parameter id '0x10000030'\n"
              "error: Component__Probe::parameter_write_string_func: undefined parameter id '0x00000000'\n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ("none", probe->label);
}

TEST_F(GeneratedComponentTest, NamesMapToIdsExactly)
{
    std::unique_ptr<Component__Probe> probe = make();
    EXPECT_EQ(0x10000030u, probe->parameter_name_to_id_func("count"));
    EXPECT_EQ(0x10000015u, probe->parameter_name_to_id_func("GPIO_test_enable"));
    EXPECT_EQ(0u, probe->parameter_name_to_id_func("coun"));
    EXPECT_EQ(0u, probe->parameter_name_to_id_func("counts"));
    EXPECT_EQ(0xFFFFFFFFu, probe->parameter_name_to_id_func(""));
}

TEST_F(GeneratedComponentTest, ABadSubInstanceParameterFailsTheConstruction)
{
    kq::Params params;
    params["busslave.max_access_width"].assign("3");
    EXPECT_THROW(make(params), std::runtime_error);
}

TEST_F(GeneratedComponentTest, PropertiesAnswerBothProtocols)
{
    std::unique_ptr<Component__Probe> probe = make();
    Parent parent(*probe);
    EXPECT_EQ("11.6.36", parent.port.getProperty("version"));
    EXPECT_EQ("../#1#", parent.port.getProperty("documentation_file"));
    EXPECT_EQ("Probe", parent.port.getProperty("component_name"));
    EXPECT_EQ("0", parent.port.getProperty("hidden"));
    EXPECT_EQ("", parent.port.getProperty("no such key"));
    EXPECT_EQ("", parent.port.bypass("anything"));
    EXPECT_EQ("1", probe->leaf()->getProperties().at("hidden"));

    parent.port.configure(kq::Params());
    kq::QEDIProtocol& fromView = probe->getDebugView()->getQEDIProtocolPort();
    std::string value = "stale";
    EXPECT_EQ(eslapi::QEDI_STATUS_GeneralError, fromView.GetProperty("no such key", value));
    EXPECT_EQ("", value);
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, fromView.GetProperty("version", value));
    EXPECT_EQ("11.6.36", value);
}

TEST_F(GeneratedComponentTest, LoadedApplicationsAreListedOnceAndReachTheSubInstances)
{
    std::unique_ptr<Component__Probe> probe = make();
    Parent parent(*probe);
    parent.port.configure(kq::Params());
    kq::QEDIProtocol& fromView = probe->getDebugView()->getQEDIProtocolPort();
    fromView.LoadApplicationFile("app.axf");
    fromView.LoadApplicationFile("app.axf");
    std::map<std::string, std::string> listed{{"old", "x"}};
    fromView.GetApplicationsAndCommandLineParams(listed);
    EXPECT_EQ((std::map<std::string, std::string>{{"app.axf", ""}}), listed);
    EXPECT_THAT(journal, ElementsAre("leaf load app.axf", "leaf load app.axf"));
}

// A sub-instance that publishes no control port, as a component from outside
// the platform (the processor's library) may be.
class Uncontrolled : public kq::ComponentWithPorts
{
public:
    explicit Uncontrolled(const std::string& name) : kq::ComponentWithPorts(name) {}
};

class UncontrolledFactory : public ComponentFactoryBase
{
public:
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext*, const kq::Params&) override
    {
        return new Uncontrolled(name);
    }

protected:
    void buildParameterTable() override {}
};

kq::ComponentFactory* Uncontrolled_GetFactory()
{
    return new UncontrolledFactory;
}

class Component__Keeper : public GeneratedComponent
{
public:
    Component__Keeper(const char* name, scx::SimulationContext* context, const kq::Params& params)
        : GeneratedComponent(name, context, params, type())
    {
        construct();
    }

    static const ComponentType& type()
    {
        static const ComponentType keeper({"Keeper",
                                           "Other",
                                           "",
                                           "1.0",
                                           "1.0",
                                           "",
                                           false,
                                           {},
                                           {{"outsider", &Uncontrolled_GetFactory}, {"leaf", &Leaf_GetFactory}}});
        return keeper;
    }
};

kq::ComponentFactory* Keeper_GetFactory()
{
    return newGeneratedFactory<Component__Keeper>();
}

TEST_F(GeneratedComponentTest, ASubInstanceWithoutControlPortIsKeptOutOfEveryPhase)
{
    std::unique_ptr<Component__Keeper> keeper =
        platform_test::make<Component__Keeper>(&Keeper_GetFactory, nullptr, kq::Params(), "board:keeper");
    ASSERT_NE(nullptr, keeper);
    Parent parent(*keeper);
    parent.port.configure(kq::Params());
    parent.port.init();
    parent.port.reset(1);
    EXPECT_THAT(journal, ElementsAre("leaf init", "leaf reset 1"));
}

// A generated component binds every control behaviour but the one that only
// the framework's port class has.
TEST_F(GeneratedComponentTest, ControlPortLeavesOnlySetParameterAttributeUnbound)
{
    std::unique_ptr<Component__Probe> probe = make();
    auto* control = dynamic_cast<kq::KQControlProtocol*>(probe->findPort("$control"));
    ASSERT_NE(nullptr, control);
    std::vector<std::string> unbound;
    for (const auto& entry : control->getBehaviours())
        if (entry.second->isUnbound())
            unbound.push_back(entry.first);
    EXPECT_EQ((std::vector<std::string>{"setParameterAttribute"}), unbound);
}

TEST_F(GeneratedComponentTest, LifeCycleForwardsInOrderAndSkipsWhatSubInstancesLeaveUnbound)
{
    std::unique_ptr<Component__Probe> probe = make();
    Parent parent(*probe);
    probe->message("early", kq::MessageWarning);
    parent.port.configure(kq::Params());
    EXPECT_TRUE(parent.messages.empty());
    parent.port.init();
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"early", kq::MessageWarning}}), parent.messages);
    probe->control = 5;
    parent.port.reset(3);
    EXPECT_EQ(0u, probe->control);
    // The bus slave binds no init; the leaf's body runs once per call.
    EXPECT_THAT(journal, ElementsAre("leaf init", "probe clear", "probe reset", "leaf reset 3"));

    parent.port.serializeState("probe", nullptr);
    ASSERT_EQ(2u, parent.messages.size());
    EXPECT_EQ(std::make_pair(std::string("probe : component needs serialization, but it hasn't been implemented yet!\n"),
                             int(kq::MessageError)),
              parent.messages[1]);
}

// After init the fatal message goes up like any other, after the messages
// held since the construction, and the reset goes on.
TEST_F(GeneratedComponentTest, AResetAfterAConstructionErrorSendsTheFatalMessageUp)
{
    std::unique_ptr<Component__Probe> probe =
        platform_test::make<Component__Probe>(&FailedProbe_GetFactory, nullptr, kq::Params(), "board:probe");
    Parent parent(*probe);
    parent.port.configure(kq::Params());
    parent.port.init();
    parent.port.reset(0);
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"probe: the construction went wrong", kq::MessageError},
                                                        {"Shutting down due to prior errors.", kq::MessageFatal}}),
              parent.messages);
    EXPECT_THAT(journal, ElementsAre("leaf init", "probe clear", "probe reset", "leaf reset 0"));
}

// Before init nobody hears it: the held messages and the fatal line are
// printed and the process ends there.
TEST_F(GeneratedComponentTest, AResetBeforeInitAfterAConstructionErrorEndsTheProcess)
{
    std::unique_ptr<Component__Probe> probe =
        platform_test::make<Component__Probe>(&FailedProbe_GetFactory, nullptr, kq::Params(), "board:probe");
    Parent parent(*probe);
    EXPECT_DEATH(
        {
            std::cout.rdbuf(std::cerr.rdbuf());
            parent.port.reset(0);
        },
        "ERROR: probe: the construction went wrong\nFATAL ERROR: Shutting down due to prior errors.\n");
}

TEST_F(GeneratedComponentTest, TheDebugMapIsBuiltOnceAndCopiedUnderEachPrefix)
{
    std::unique_ptr<Component__Probe> probe = make();
    Parent parent(*probe);
    parent.port.configure(kq::Params());
    QEDIParameterProxy* slaveProxy = probe->getParameterProxy(0);
    QEDIParameterProxy* leafProxy = probe->getParameterProxy(1);
    ASSERT_NE(nullptr, slaveProxy);
    ASSERT_NE(nullptr, leafProxy);

    kq::QEDIInterfaceMap first;
    parent.port.populateQEDIMap(first, "");
    kq::QEDIInterfaceMap second{{"board.probe", nullptr}};
    parent.port.populateQEDIMap(second, "board.");
    EXPECT_EQ(slaveProxy, probe->getParameterProxy(0));
    EXPECT_EQ(leafProxy, probe->getParameterProxy(1));

    std::vector<std::string> firstKeys, secondKeys;
    for (const auto& entry : first)
        firstKeys.push_back(entry.first);
    for (const auto& entry : second)
        secondKeys.push_back(entry.first);
    EXPECT_THAT(firstKeys, ElementsAre("probe", "probe.busslave", "probe.leaf"));
    EXPECT_THAT(secondKeys, ElementsAre("board.probe", "board.probe.busslave", "board.probe.leaf"));
    // A key the caller already holds keeps its interface.
    EXPECT_EQ(nullptr, second["board.probe"]);
    EXPECT_EQ(static_cast<eslapi::CAInterface*>(probe->getDebugView()), first["probe"]);
    EXPECT_EQ(static_cast<eslapi::CAInterface*>(probe->leaf()->getDebugView()), first["probe.leaf"]);

    // The proxy shows the leaf's parameters as the parent's filter does.
    eslapi::QEDIParameterInfo_t infos[4];
    uint32_t got = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, leafProxy->QEDIGetParameters(0, 4, &got, infos));
    ASSERT_EQ(1u, got);
    EXPECT_STREQ("level", infos[0].name);
}

TEST_F(GeneratedComponentTest, TerminateDeletesTheViewOnceAndForwardsEachTime)
{
    std::unique_ptr<Component__Probe> probe = make();
    Parent parent(*probe);
    parent.port.configure(kq::Params());
    parent.port.terminate();
    EXPECT_EQ(nullptr, probe->getDebugView());
    EXPECT_EQ(nullptr, probe->getParameterProxy(0));
    EXPECT_EQ(nullptr, probe->leaf()->getDebugView());
    parent.port.terminate();
    EXPECT_THAT(journal, ElementsAre("probe terminate", "leaf terminate", "probe terminate", "leaf terminate"));
}

// Reset and continue through the view give the view's answer; before
// configure there is no view to ask, and no answer to a shutdown.
TEST_F(GeneratedComponentTest, ResetContinueAndShutdownGoToTheView)
{
    std::unique_ptr<Component__Probe> probe = make();
    EXPECT_EQ(eslapi::QEDI_STATUS_GeneralError, probe->resetSimulation(0));
    EXPECT_EQ(eslapi::QEDI_STATUS_GeneralError, probe->continueSimulation());
    // Nothing answers a shutdown yet: the framework says so.
    testing::internal::CaptureStderr();
    probe->shutdownSimulation();
    EXPECT_EQ(0u, testing::internal::GetCapturedStderr().find("*** Call to undefined behaviour:\n"));
    Parent parent(*probe);
    parent.port.configure(kq::Params());
    EXPECT_EQ(eslapi::QEDI_STATUS_ArgNotSupported, probe->resetSimulation(0xFFFFFFFF));
}

TEST_F(GeneratedComponentTest, TheViewDescribesTheTypeAndListsETFRLast)
{
    std::unique_ptr<Component__Probe> probe = make();
    Parent parent(*probe);
    parent.port.configure(kq::Params());
    kq::QEDIBase& view = *probe->getDebugView();
    eslapi::QEDITargetFeatures_t features;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIXfaceGetFeatures(&features));
    EXPECT_STREQ("Probe", features.targetName);
    EXPECT_STREQ("2.0", features.targetVersion);
    EXPECT_EQ(0xFFFFFFFFu, features.nPCRegNum);
    EXPECT_TRUE(features.nExtendedTargetFeaturesRegNumValid);
    EXPECT_EQ(3u, features.nExtendedTargetFeaturesRegNum);
    EXPECT_EQ("probe", view.getInstanceName());

    eslapi::QEDIRegInfo_t infos[8];
    uint32_t got = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIRegGetMap(0xFFFFFFFF, 0, 8, &got, infos));
    ASSERT_EQ(4u, got);
    EXPECT_STREQ("ETFR", infos[3].name);
    EXPECT_EQ(3u, infos[3].regNumber);
    EXPECT_EQ(uint32_t(eslapi::QEDI_REG_READ_ONLY), infos[3].attribute);

    EXPECT_EQ("", registerText(view, 3));
    probe->appendExtendedTargetFeatures("PCSAMPLING");
    EXPECT_EQ("PCSAMPLING", registerText(view, 3));

    // A leaf without registers: "ETFR" is register 0.
    kq::QEDIBase& leafView = *probe->leaf()->getDebugView();
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, leafView.QEDIXfaceGetFeatures(&features));
    EXPECT_EQ(0u, features.nExtendedTargetFeaturesRegNum);
    EXPECT_STREQ("11.6.36", features.targetVersion);
}

TEST_F(GeneratedComponentTest, DebugAccessGoesThroughTheRegisterCodeWithItsSideEffects)
{
    std::unique_ptr<Component__Probe> probe = make();
    Parent parent(*probe);
    parent.port.configure(kq::Params());
    kq::QEDIBase& view = *probe->getDebugView();

    probe->status = 0x80;
    EXPECT_EQ(0x80u, registerValue(view, 1));
    EXPECT_EQ(0u, probe->status);

    journal.clear();
    probe->control = 0x12345678;
    eslapi::QEDIReg_t reg;
    reg.regNumber = 0;
    uint32_t value = 0xCAFE;
    std::memcpy(reg.bytes, &value, 4);
    uint32_t written = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIRegWrite(1, &reg, &written, 1));
    EXPECT_EQ(0xCAFEu, probe->control);
    EXPECT_THAT(journal, ElementsAre("read 0", "write 0 51966"));

    // Read-only: refused before any register code runs.
    journal.clear();
    reg.regNumber = 1;
    EXPECT_EQ(eslapi::QEDI_STATUS_PermissionDenied, view.QEDIRegWrite(1, &reg, &written, 1));
    EXPECT_TRUE(journal.empty());

    // A register served by its storage alone.
    reg.regNumber = 2;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIRegWrite(1, &reg, &written, 1));
    EXPECT_EQ(0xCAFEu, probe->scratch);
    EXPECT_TRUE(journal.empty());
}

TEST_F(GeneratedComponentTest, DebuggerParameterAccessUsesTheAccessFunctions)
{
    std::unique_ptr<Component__Probe> probe = make();
    Parent parent(*probe);
    parent.port.configure(kq::Params());
    kq::QEDIBase& view = *probe->getDebugView();
    eslapi::QEDIParameterValue_t values[2] = {{0x10000030, eslapi::QEDI_PARAM_INT, 0, ""},
                                              {0x10000032, eslapi::QEDI_PARAM_STRING, 0, ""}};
    uint32_t read = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIGetParameterValues(2, &read, values));
    EXPECT_EQ(7, values[0].intValue);
    EXPECT_STREQ("none", values[1].stringValue);
}

struct BypassCase
{
    const char* command;
    uint32_t length;
    uint32_t responseSize;
    eslapi::QEDIReturn_t status;
    const char* response;
};

TEST_F(GeneratedComponentTest, GetFeaturesBypassAnswersItsTextCutToTheBuffer)
{
    std::unique_ptr<Component__Probe> probe = make();
    Parent parent(*probe);
    parent.port.configure(kq::Params());
    kq::QEDIBase& view = *probe->getDebugView();
    const BypassCase cases[] = {
        {"GetFeatures", 12, 64, eslapi::QEDI_STATUS_OK, "::ROREDOZGEN:"},
        {"GetFeatures and more", 20, 64, eslapi::QEDI_STATUS_OK, "::ROREDOZGEN:"},
        {"GetFeatures", 12, 5, eslapi::QEDI_STATUS_OK, "::RO"},
        {"GetFeatures", 12, 0, eslapi::QEDI_STATUS_IllegalArgument, "unchanged"},
        // Its letters alone are not the command: the base view answers.
        {"GetFeatures", 11, 64, eslapi::QEDI_STATUS_UnknownCommand, "unchanged"},
        {"GetFeatures", 0, 64, eslapi::QEDI_STATUS_IllegalArgument, "unchanged"},
    };
    for (const BypassCase& c : cases) {
        char response[64];
        std::strcpy(response, "unchanged");
        EXPECT_EQ(c.status, view.QEDIXfaceBypass(c.length, c.command, c.responseSize, response))
            << c.command << " " << c.length << " " << c.responseSize;
        EXPECT_STREQ(c.response, response) << c.command << " " << c.length << " " << c.responseSize;
    }
    EXPECT_EQ(eslapi::QEDI_STATUS_IllegalArgument, view.QEDIXfaceBypass(12, nullptr, 64, nullptr));
    EXPECT_EQ(eslapi::QEDI_STATUS_IllegalArgument, view.QEDIXfaceBypass(12, "GetFeatures", 64, nullptr));
}

TEST_F(GeneratedComponentTest, ParametersOfAnotherViewAreSetByName)
{
    std::unique_ptr<Component__Probe> probe = make();
    Parent parent(*probe);
    parent.port.configure(kq::Params());
    kq::QEDIInterfaceMap map;
    parent.port.populateQEDIMap(map, "");
    eslapi::QEDI* leaf = GeneratedComponent::findQEDI2Interface("probe.leaf", map);
    ASSERT_NE(nullptr, leaf);
    EXPECT_EQ(nullptr, GeneratedComponent::findQEDI2Interface("probe.nothing", map));
    EXPECT_TRUE(GeneratedComponent::setComponentParameter(leaf, "level", 3, nullptr));
    EXPECT_EQ(3, probe->leaf()->level);
    EXPECT_FALSE(GeneratedComponent::setComponentParameter(leaf, "nothing", 3, nullptr));
    EXPECT_FALSE(GeneratedComponent::setComponentParameter(nullptr, "level", 3, nullptr));
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/DebugInstance.h"
#include "Framework/Core/Components/MTDomain.h"
#include "Framework/Core/Components/NimbrelComponent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <utility>
#include <vector>

namespace {

using testing::HasSubstr;

const NimbrelComponent::Property noProperties[] = {{nullptr, nullptr, 0}};

// A generated-style component: binds what it serves, marks the control
// behaviours it forwards itself local, and records what reaches it.
class Component__Probe : public NimbrelComponent
{
public:
    Component__Probe(const char* name, const kq::Params& params = kq::Params(),
                     const Property* properties = noProperties, std::vector<std::string>* log = nullptr)
        : NimbrelComponent(name, nullptr, params, properties), log(log)
    {
        controlPort.init.bind<&Component__Probe::init>(this);
        controlPort.run.bind<&Component__Probe::run>(this);
        finishControlPortBindings();
    }

    void addChild(Component__Probe* child) { addSubcomponent(child); }
    void bindPopulateQEDIMap() { controlPort.populateQEDIMap.bind<&kq::ComponentWithPorts::populateQEDIMap>(this); }
    void removeChild(Component__Probe* child) { onSubcomponentRemoved(child); }

    void init()
    {
        flushPendingMessages();
        record("init");
    }
    void run() { record("run"); }
    void reset()
    {
        drainPendingMessages(false);
        if (constructionFailed)
            message("Shutting down due to prior errors.", kq::MessageFatal);
    }
    using NimbrelComponent::params;

private:
    void record(const char* what)
    {
        if (log)
            log->push_back(getHierarchicalName() + " " + what);
    }

    std::vector<std::string>* log;
};

struct Driver
{
    kq::KQControlProtocol port;
    std::vector<std::pair<std::string, int>> messages;

    Driver() { port.message.bind<&Driver::onMessage>(this); }
    void onMessage(const std::string& text, int level) { messages.emplace_back(text, level); }
};

TEST(NimbrelComponent, NamesComeFromTheConstructorArgument)
{
    Component__Probe child("a.b:c");
    EXPECT_EQ("c", child.getName());
    EXPECT_EQ("a.b.c", child.getHierarchicalName());
    EXPECT_EQ("b.c", child.getPathBelowTop());
    EXPECT_EQ("a.b.c:d", child.getSubcomponentName("d"));
    Component__Probe top("c");
    EXPECT_EQ("c", top.getName());
    EXPECT_EQ("c", top.getHierarchicalName());
    EXPECT_EQ("c", top.getPathBelowTop());
}

TEST(NimbrelComponent, MessagesWaitForInitAndThenPassUp)
{
    Driver driver;
    Component__Probe component("top");
    driver.port.connectTo(*component.findPort("$control"));
    component.message("early", kq::MessageWarning);
    EXPECT_TRUE(driver.messages.empty());

    driver.port.init();
    component.message("late", kq::MessageInfo);
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"early", kq::MessageWarning}, {"late", kq::MessageInfo}}),
              driver.messages);
}

TEST(NimbrelComponent, PendingMessagesAreLostWhenNobodyListensAtInit)
{
    kq::Params none;
    NimbrelComponent bare("top", nullptr, none, noProperties);
    bare.message("early", kq::MessageWarning);
    bare.flushPendingMessages();
    EXPECT_TRUE(bare.getPendingMessages().empty());
    // Unbound after init: messages wait again.
    bare.message("later", kq::MessageWarning);
    EXPECT_EQ(1u, bare.getPendingMessages().size());
}

TEST(NimbrelComponent, FatalBeforeInitPrintsPendingMessagesAndAborts)
{
    Component__Probe component("top");
    component.message("first", kq::MessageWarning);
    component.message("second", kq::MessageError);
    EXPECT_DEATH(
        {
            std::cout.rdbuf(std::cerr.rdbuf());
            component.message("boom", kq::MessageFatal);
        },
                 "WARNING: first\nERROR: second\nFATAL ERROR: boom\n");
}

TEST(NimbrelComponent, MessagefPassesOnAtOnceOrDrops)
{
    Driver driver;
    Component__Probe component("top");
    component.messagef(kq::MessageInfo, "%d", 1);
    driver.port.connectTo(*component.findPort("$control"));
    component.messagef(kq::MessageInfo, "%d", 2);
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"2", kq::MessageInfo}}), driver.messages);
}

TEST(NimbrelComponent, ControlCallsReachSubInstancesThroughTheInternalPort)
{
    std::vector<std::string> log;
    Driver driver;
    Component__Probe top("top", kq::Params(), noProperties, &log);
    Component__Probe* child = new Component__Probe("top:child", kq::Params(), noProperties, &log);
    top.addChild(child);
    driver.port.connectTo(*top.findPort("$control"));

    // "run" stays linked and walks the tree; "init" is local and stops at
    // the component, which forwards it itself.
    driver.port.run();
    driver.port.init();
    EXPECT_EQ((std::vector<std::string>{"top run", "top.child run", "top init"}), log);

    log.clear();
    top.removeChild(child);
    driver.port.run();
    EXPECT_EQ((std::vector<std::string>{"top run"}), log);
}

TEST(NimbrelComponent, SubInstanceInterfacesAreFiledRelativeToTheParent)
{
    Component__Probe top("top");
    Component__Probe* child = new Component__Probe("top:child");
    top.addChild(child);
    eslapi::CAInterface* topView = reinterpret_cast<eslapi::CAInterface*>(8);
    eslapi::CAInterface* childView = reinterpret_cast<eslapi::CAInterface*>(16);
    top.addQEDIInterface("", topView);
    child->addQEDIInterface("", childView);
    child->bindPopulateQEDIMap();

    kq::QEDIInterfaceMap map;
    top.populateQEDIMap(map, "X.");
    EXPECT_EQ((kq::QEDIInterfaceMap{{"X.top", topView}, {"top.child", childView}}), map);
}

TEST(NimbrelComponent, PropertyValuesMayHoldAGivenNumberOfCharacters)
{
    const char letters[] = "abcdef";
    const NimbrelComponent::Property properties[] = {
        {"short", letters, 3}, {"text", "whole", 0}, {"text", "later", 0}, {nullptr, nullptr, 0}};
    Component__Probe component("top", kq::Params(), properties);
    EXPECT_EQ("abc", component.getProperties().at("short"));
    EXPECT_EQ("later", component.getProperties().at("text"));
}

TEST(NimbrelComponent, SerializeDefaultReportsMissingSerialization)
{
    Driver driver;
    Component__Probe component("top");
    driver.port.connectTo(*component.findPort("$control"));
    component.serialize("state", nullptr);
    ASSERT_EQ(1u, driver.messages.size());
    EXPECT_EQ("top : component needs serialization, but it hasn't been implemented yet!\n",
              driver.messages[0].first);
    EXPECT_EQ(kq::MessageError, driver.messages[0].second);
}

struct ParameterCase
{
    const char* text;
    int64_t minimum;
    int64_t maximum;
    int64_t expected;
};

TEST(ParameterHelpers, IntegersAreLimitedUnlessTheRangeIsEmpty)
{
    const ParameterCase cases[] = {
        {"250", 0, 100, 100}, {"250", 5, 1, 250}, {"-3", 0, 100, 0}, {"0x20", 0, 100, 32}, {"", 0, 100, 7}};
    for (const ParameterCase& c : cases)
    {
        kq::Params params;
        params["n"].assign(c.text);
        EXPECT_EQ(c.expected, kq::getParameterInRange(params, "n", 7, c.minimum, c.maximum)) << c.text;
    }
    EXPECT_EQ(7, kq::getParameterInRange(kq::Params(), "n", 7, 0, 100));
}

TEST(ParameterHelpers, TextsAndBooleansFallBackToTheDefault)
{
    kq::Params params;
    params["name"].assign("uart");
    params["flag"].assign("False");
    EXPECT_EQ("uart", kq::getStringParameter(params, "name", "x"));
    EXPECT_EQ("x", kq::getStringParameter(params, "other", "x"));
    EXPECT_FALSE(kq::getBoolParameter(params, "flag", true));
    EXPECT_TRUE(kq::getBoolParameter(params, "other", true));
}

// A boolean parameter set on the command line reaches the component as the
// user wrote it, in any of the spellings the engine accepts.
TEST(ParameterHelpers, BooleansAreReadWithTheBooleanWords)
{
    const std::pair<const char*, bool> cases[] = {{"off", false}, {"no", false}, {"N", false}, {"f", false},
                                                  {"on", true},   {"yes", true}, {"T", true},  {"1", true}};
    for (const auto& [text, expected] : cases)
    {
        kq::Params params;
        params["flag"].assign(text);
        EXPECT_EQ(expected, kq::getBoolParameter(params, "flag", !expected)) << text;
    }
}

// The debug protocol's side, recording what a component publishes.
class RecordingInstance : public kq::DebugInstance
{
public:
    explicit RecordingInstance(std::map<std::string, std::string>& published) : published(published) {}
    void setStringProperty(const std::string& name, const std::string& value) override { published[name] = value; }
    void setNumberProperty(const std::string& name, uint64_t value) override
    {
        published[name] = "#" + std::to_string(value);
    }

private:
    std::map<std::string, std::string>& published;
};

class RecordingProvider : public kq::DebugInstanceProvider
{
public:
    kq::DebugInstance* makeInstance(eslapi::CAInterface* registry, const std::string& name, uint32_t flags) override
    {
        published["name"] = name;
        published["flags"] = std::to_string(flags);
        return new RecordingInstance(published);
    }
    kq::DebugInstanceAdapter* makeAdapter(kq::DebugInstance*, kq::QEDIBase*,
                                          kq::v1_scheduler::SchedulerInterfaceForComponents*) override
    {
        return new kq::DebugInstanceAdapter;
    }

    std::map<std::string, std::string> published;
};

class Component__Viewed : public NimbrelComponent
{
public:
    Component__Viewed(const char* name, const Property* properties)
        : NimbrelComponent(name, nullptr, kq::Params(), properties)
    {
    }
    using NimbrelComponent::attachDebugInstance;
};

class DebugInstanceTest : public testing::Test
{
protected:
    void SetUp() override { kq::DebugInstanceProvider::install(&provider); }
    void TearDown() override { kq::DebugInstanceProvider::install(nullptr); }
    RecordingProvider provider;
};

TEST_F(DebugInstanceTest, PublishesTheNamedPropertiesOnTheInstance)
{
    const NimbrelComponent::Property properties[] = {{"component_type", "Peripheral", 0},
                                                     {"version", "1.2", 0},
                                                     {"executes_software", "010", 0},
                                                     {"unrelated", "x", 0},
                                                     {nullptr, nullptr, 0}};
    Component__Viewed component("board:uart0", properties);
    component.attachDebugInstance();
    EXPECT_EQ((std::map<std::string, std::string>{{"name", "component.board.uart0"},
                                                  {"flags", "2"},
                                                  {"componentType", "Peripheral"},
                                                  {"version", "1.2"},
                                                  {"executesSoftware", "#8"}}),
              provider.published);
}

TEST_F(DebugInstanceTest, ExecutesSoftwareMustBeANumber)
{
    const NimbrelComponent::Property properties[] = {{"executes_software", "yes", 0}, {nullptr, nullptr, 0}};
    Component__Viewed component("cpu", properties);
    EXPECT_THROW(component.attachDebugInstance(), std::invalid_argument);
}

class Component__Domained : public Component__Probe
{
public:
    Component__Domained(const char* name, const kq::Params& params, const Property* properties)
        : Component__Probe(name, params, properties)
    {
        parseMTDomains(config);
    }
    kq::MTDomainConfig config;
};

TEST(MTDomains, NoPropertiesMeanNoDomains)
{
    Component__Domained component("top", kq::Params(), noProperties);
    EXPECT_FALSE(component.config.failed);
    EXPECT_TRUE(component.config.entries.empty());
    EXPECT_TRUE(component.getPendingMessages().empty());
}

TEST(MTDomains, ToolConfigIsParsedAfterSubstitution)
{
    kq::Params params;
    params["mode"].assign("no_wrap");
    const NimbrelComponent::Property properties[] = {{"mtdomains_tool_config", "tool($mode)", 0},
                                                     {"mtdomains", "d0(cpu), d1()", 0},
                                                     {nullptr, nullptr, 0}};
    Component__Domained component("top", params, properties);
    ASSERT_FALSE(component.config.failed);
    EXPECT_EQ("tool(no_wrap)", component.config.substitutedToolConfig);
    ASSERT_EQ(1u, component.config.entries.size());
    EXPECT_EQ("tool", component.config.entries[0].name);
    ASSERT_EQ(1u, component.config.entries[0].options.size());
    EXPECT_EQ("no_wrap", component.config.entries[0].options[0].text);
}

TEST(MTDomains, UnparsableToolConfigFailsTheFirstReset)
{
    const NimbrelComponent::Property properties[] = {{"mtdomains_tool_config", "tool(no_wrap", 0},
                                                     {nullptr, nullptr, 0}};
    Component__Domained component("board.cpu", kq::Params(), properties);
    EXPECT_TRUE(component.config.failed);
    EXPECT_TRUE(component.hasConstructionFailed());
    ASSERT_EQ(1u, component.getPendingMessages().size());
    const std::string& text = component.getPendingMessages()[0].text;
    EXPECT_THAT(text, testing::StartsWith("board.cpu: Couldn't parse the mtdomains_tools_config property:-\n"
                                          "    tool(no_wrap\n"));
    EXPECT_THAT(text, HasSubstr("Expected ')': "));
    EXPECT_THAT(text, HasSubstr("^--- HERE"));
    EXPECT_DEATH(
        {
            std::cout.rdbuf(std::cerr.rdbuf());
            component.reset();
        },
        "ERROR: board.cpu: Couldn't parse.*FATAL ERROR: Shutting down due to prior errors.\n");
}

TEST(MTDomains, UnknownParameterIsMarkedUnderTheReference)
{
    const NimbrelComponent::Property properties[] = {{"mtdomains_tool_config", "tool(${nothing})", 0},
                                                     {nullptr, nullptr, 0}};
    Component__Domained component("top", kq::Params(), properties);
    ASSERT_EQ(1u, component.getPendingMessages().size());
    EXPECT_THAT(component.getPendingMessages()[0].text,
                testing::StartsWith("top: Couldn't substitute parameters into mtdomains_tool_config:-\n"
                                    "    tool(${nothing})\n"
                                    "           ^--- HERE\n"));
}

TEST(MTDomains, DomainNamesAreCheckedForParameters)
{
    const NimbrelComponent::Property properties[] = {{"mtdomains", "d0(x), $dom(y)", 0}, {nullptr, nullptr, 0}};
    Component__Domained component("top", kq::Params(), properties);
    EXPECT_TRUE(component.config.failed);
    EXPECT_EQ("top: Substituting parameters into domain names in the mtdomain property failed:-\n"
              "    d0(x), $dom(y)\n"
              "            ^--- HERE\n",
              component.getPendingMessages()[0].text);
}

class ProbeFactory : public kq::ComponentFactory
{
public:
    void release() override { delete this; }
    int32_t getParameterGroupCount() override { return 0; }
    const kq::ParameterGroup* findParameterGroup(const std::string&) override { return nullptr; }
    const kq::ParameterGroup* getParameterGroup(uint32_t) override { return nullptr; }
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext*, const kq::Params& params) override
    {
        return new Component__Probe(name.c_str(), params);
    }
};

TEST(MTDomains, InstantiationWrapsNothingAndDeclinesForeignTools)
{
    ProbeFactory factory;
    kq::MTDomainConfig config;
    config.entries.push_back({"tool", 0, {{"no_wrap", 5}}});
    kq::MTInstantiation made = kq::instantiateForMTDomain(&factory, config, "d0", "top:x", nullptr, kq::Params());
    ASSERT_NE(nullptr, made.real);
    EXPECT_EQ(made.real, made.outer);
    EXPECT_FALSE(made.wrapped);
    kq::ComponentBaseForwarder forwarder(made.outer);
    EXPECT_EQ("top.x", forwarder.getHierarchicalName());
    EXPECT_EQ(made.real->findPort("$control"), forwarder.findPort("$control"));

    config.entries[0].options[0].text = "other";
    made = kq::instantiateForMTDomain(&factory, config, "d0", "top:y", nullptr, kq::Params());
    EXPECT_EQ(nullptr, made.real);
    made = kq::instantiateForMTDomain(&factory, config, "", "top:y", nullptr, kq::Params());
    ASSERT_NE(nullptr, made.real);
    delete made.real;
}

TEST(MTDomains, ForwarderConnectsItsOwnPortsToTheTarget)
{
    std::vector<std::string> log;
    kq::ComponentBaseForwarder forwarder(new Component__Probe("top", kq::Params(), noProperties, &log));
    Driver driver;
    forwarder.connectPort(1, "$control", driver.port);
    driver.port.run();
    EXPECT_EQ((std::vector<std::string>{"top run"}), log);
}

} // namespace

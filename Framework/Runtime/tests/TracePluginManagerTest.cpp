// The trace plug-in manager's Vessa plug-ins, against a Vessa instance that
// answers from a script and records the requests: a library is loaded once,
// its factory instances describe and instantiate it, its parameters become
// descriptions by the resource's type, and its values reach every factory.
#include "Framework/Runtime/TracePluginManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using eslapi::QEDIParameterInfo_t;
using eslapi::QEDIParameterValue_t;
using ResourceInfo = kq::TracePluginVessaInstance::ResourceInfo;

class ScriptedVessaInstance : public kq::TracePluginVessaInstance
{
public:
    bool plugin_load(const std::string& path, std::vector<InstanceInfo>& registered) override
    {
        calls.push_back("plugin_load " + path);
        if (loads)
            registered = instances;
        return loads;
    }
    bool instance_checkFunctionSupport(uint64_t instId, const std::string& function) override
    {
        calls.push_back("check " + std::to_string(instId) + " " + function);
        return factories.count(instId) != 0;
    }
    bool plugin_getInstantiationParameterInfo(uint64_t instId, std::vector<ResourceInfo>& described) override
    {
        calls.push_back("describe " + std::to_string(instId));
        described = parameters;
        return true;
    }
    bool plugin_instantiate(uint64_t instId, const std::string& instName,
                            const std::vector<InstantiationParameterValue>& paramValues) override
    {
        std::string call = "instantiate " + std::to_string(instId) + " " + instName;
        for (const InstantiationParameterValue& value : paramValues)
            call += " " + value.name + "=" + std::string(value.value.begin(), value.value.end());
        calls.push_back(call);
        return refusing.count(instId) == 0;
    }
    // The text itself stands for the value, a character a word; a text
    // that begins with "x" is none.
    bool resourceValueFromText(const ResourceInfo& parameter, const std::string& text,
                               InstantiationParameterValue& value, std::string& problem) override
    {
        value = {parameter.name, std::vector<uint64_t>(text.begin(), text.end())};
        problem = "no value of " + parameter.name;
        return text.compare(0, 1, "x") != 0;
    }

    bool loads = true;
    std::vector<InstanceInfo> instances;
    std::set<uint64_t> factories;
    std::set<uint64_t> refusing;
    std::vector<ResourceInfo> parameters;
    std::vector<std::string> calls;
};

ResourceInfo resource(uint64_t rscId, const char* name, const char* type, uint64_t bitWidth)
{
    ResourceInfo info;
    info.rscId = rscId;
    info.name = name;
    info.descr = std::string("the ") + name;
    info.type = type;
    info.bitWidth = bitWidth;
    return info;
}

class TracePluginManagerVessaTest : public testing::Test
{
protected:
    TracePluginManagerVessaTest()
    {
        vessa.instances = {{5, "other"}, {6, "factory"}, {7, "second factory"}};
        vessa.factories = {6, 7};
        ResourceInfo level = resource(0x100000010, "level", "numeric", 32);
        level.min = {0};
        level.max = {0x100000009};
        level.defaultData = {3};
        level.initOnly = true;
        ResourceInfo label = resource(11, "label", "string", 0);
        label.defaultString = "none";
        // Numbers the engine holds as the text the user writes.
        ResourceInfo rate = resource(14, "rate", "numericFp", 64);
        rate.defaultText = "1.5";
        ResourceInfo offset = resource(16, "offset", "numericSigned", 32);
        offset.defaultText = "-2";
        ResourceInfo mode = resource(17, "mode", "numeric", 8);
        mode.enumerated = true;
        mode.defaultText = "fast";
        vessa.parameters = {level, resource(12, "flag", "numeric", 1), label, resource(13, "plain", "", 8),
                            rate, resource(15, "nothing", "noValue", 0), offset, mode};
        manager.setVessaInstance(&vessa);
    }

    // Adds the entry; errors receives standard error.
    bool add(const std::string& entry)
    {
        testing::internal::CaptureStderr();
        bool added = manager.addEntry(entry);
        errors = testing::internal::GetCapturedStderr();
        return added;
    }

    // The values the engine gives: each description's default, a string's
    // text replaced by "hello".
    std::vector<QEDIParameterValue_t> values()
    {
        std::vector<QEDIParameterInfo_t> infos;
        manager.getPluginParameterInfos(infos);
        std::vector<QEDIParameterValue_t> given;
        for (const QEDIParameterInfo_t& info : infos)
            given.emplace_back(info.id, info.dataType, info.defaultValue + 4,
                               info.dataType == eslapi::QEDI_PARAM_STRING ? "hello" : "");
        return given;
    }

    bool instantiate()
    {
        std::vector<XTV::v0::PluginInstance*> instances;
        testing::internal::CaptureStderr();
        bool complete = manager.instantiatePlugins(instances, values());
        errors = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(instances.empty());
        return complete;
    }

    ScriptedVessaInstance vessa;
    TracePluginManagerImpl manager;
    std::string errors;
};

TEST_F(TracePluginManagerVessaTest, ParametersAreDescribedByTheFirstFactoryInstance)
{
    ASSERT_TRUE(add("V=" RT_VESSA_ENTRY)) << errors;
    EXPECT_EQ(vessa.calls, (std::vector<std::string>{"plugin_load " RT_VESSA_ENTRY, "check 5 plugin_instantiate",
                                                     "check 6 plugin_instantiate", "describe 6",
                                                     "check 7 plugin_instantiate"}));
    std::vector<QEDIParameterInfo_t> infos;
    manager.getPluginParameterInfos(infos);
    struct Expected
    {
        const char* name;
        uint32_t dataType;
        uint32_t isRunTime;
        int64_t minValue, maxValue, defaultValue;
        const char* defaultString;
    };
    const Expected expected[] = {
        // Limits and defaults are the low 32 bits of the lists' first words.
        {"V.level", eslapi::QEDI_PARAM_INT, 0, 0, 9, 3, ""},
        {"V.flag", eslapi::QEDI_PARAM_BOOL, 1, 0, 0, 0, ""},
        {"V.label", eslapi::QEDI_PARAM_STRING, 1, 0, 0, 0, "none"},
        {"V.plain", eslapi::QEDI_PARAM_INT, 1, 0, 0, 0, ""},
        {"V.rate", eslapi::QEDI_PARAM_STRING, 1, 0, 0, 0, "1.5"},
        // A parameter of no value is none the engine can hold.
        {"V.nothing", eslapi::QEDI_PARAM_INVALID, 1, 0, 0, 0, ""},
        {"V.offset", eslapi::QEDI_PARAM_STRING, 1, 0, 0, 0, "-2"},
        {"V.mode", eslapi::QEDI_PARAM_STRING, 1, 0, 0, 0, "fast"},
    };
    ASSERT_EQ(infos.size(), std::size(expected));
    for (size_t i = 0; i < infos.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(infos[i].id, i);
        EXPECT_STREQ(infos[i].name, expected[i].name);
        EXPECT_EQ(std::string(infos[i].description), "V.the " + std::string(expected[i].name).substr(2));
        EXPECT_EQ(infos[i].dataType, expected[i].dataType);
        EXPECT_EQ(infos[i].isRunTime, expected[i].isRunTime);
        EXPECT_EQ(infos[i].minValue, expected[i].minValue);
        EXPECT_EQ(infos[i].maxValue, expected[i].maxValue);
        EXPECT_EQ(infos[i].defaultValue, expected[i].defaultValue);
        EXPECT_STREQ(infos[i].defaultString, expected[i].defaultString);
    }
}

TEST_F(TracePluginManagerVessaTest, ALibraryIsLoadedOnceAndAFailedLoadIsTriedAgainByItsNextName)
{
    vessa.loads = false;
    EXPECT_FALSE(add("V=" RT_VESSA_ENTRY));
    EXPECT_EQ(errors, "When loading plugin \"" RT_VESSA_ENTRY "\":\nplugin load failed!\n");
    EXPECT_FALSE(add(RT_VESSA_ENTRY));
    vessa.loads = true;
    EXPECT_TRUE(add("W=" RT_VESSA_ENTRY)) << errors;
    EXPECT_TRUE(add("X=" RT_VESSA_ENTRY)) << errors;
    EXPECT_EQ(std::count(vessa.calls.begin(), vessa.calls.end(), "plugin_load " RT_VESSA_ENTRY), 3);
    // A failed name keeps its place; each loaded one has its own block.
    std::vector<QEDIParameterInfo_t> infos;
    manager.getPluginParameterInfos(infos);
    ASSERT_EQ(infos.size(), 2 * vessa.parameters.size());
    EXPECT_STREQ(infos[0].name, "W.level");
    EXPECT_STREQ(infos[vessa.parameters.size()].name, "X.level");
}

TEST_F(TracePluginManagerVessaTest, WithoutAVessaInstanceTheLibraryIsRefused)
{
    TracePluginManagerImpl alone;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(alone.addEntry("V=" RT_VESSA_ENTRY));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "When loading plugin \"" RT_VESSA_ENTRY "\":\nNo simlulation engine Vessa instance provided to "
              "TracePluginManager.\nForgot to call setVessaInstance()?\n");
}

TEST_F(TracePluginManagerVessaTest, EachNameOfALibraryIsInstantiatedWithItsOwnValues)
{
    ASSERT_TRUE(add("|level=9|V=" RT_VESSA_ENTRY)) << errors;
    ASSERT_TRUE(add("W=" RT_VESSA_ENTRY)) << errors;
    vessa.calls.clear();
    EXPECT_TRUE(instantiate()) << errors;
    // The setting replaces the engine's value; a Boolean is a number of one
    // bit; a number held as text goes as its text; a parameter of no value
    // gets none.
    const std::string first = " level=9 flag=1 label=hello plain=4 rate=hello offset=hello mode=hello";
    const std::string second = " level=7 flag=1 label=hello plain=4 rate=hello offset=hello mode=hello";
    EXPECT_EQ(vessa.calls, (std::vector<std::string>{"instantiate 6 V" + first, "instantiate 7 V" + first,
                                                     "instantiate 6 W" + second, "instantiate 7 W" + second}));
    EXPECT_EQ(errors, "");
}

TEST_F(TracePluginManagerVessaTest, ANumberHeldAsTextIsCheckedByThePluginsRules)
{
    ASSERT_TRUE(add("V=" RT_VESSA_ENTRY)) << errors;
    std::string problem;
    EXPECT_TRUE(manager.checkParameterValue(4, "2.5", problem));
    EXPECT_FALSE(manager.checkParameterValue(7, "xfast", problem));
    EXPECT_EQ(problem, "no value of mode");
    // The engine's own kinds keep the engine's rules; no limits are none.
    EXPECT_FALSE(manager.checkParameterValue(0, "10", problem));
    EXPECT_EQ(problem, "value is out of range");
    EXPECT_TRUE(manager.checkParameterValue(3, "99999", problem));
}

TEST_F(TracePluginManagerVessaTest, ASettingThatItsParameterDoesNotTakeIsRefused)
{
    const struct
    {
        const char* head;
        const char* refusal; // empty: taken
    } cases[] = {
        {"|level=9|", ""},
        {"|level=10|", "Error: Setting |level=10| for TRACE.V: value is out of range (range: 0 to 9)\n"},
        {"|level=abc|", "Error: Setting |level=abc| for TRACE.V: invalid integer value (range: 0 to 9)\n"},
        {"|flag|", ""},
        {"|flag=false|", ""},
        {"|flag=2|", ""},
        {"|flag=maybe|", "Error: Setting |flag=maybe| for TRACE.V: invalid integer value (true or false: nothing, a word "
                          "beginning with t or f, or a number)\n"},
        {"|label=anything at all|", ""},
        {"|rate=x|", "Error: Setting |rate=x| for TRACE.V: no value of rate\n"},
        {"|nothing=1|", "Error: Setting |nothing=1| for TRACE.V: unknown parameter type\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        TracePluginManagerImpl fresh;
        fresh.setVessaInstance(&vessa);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(fresh.addEntry(std::string(c.head) + "V=" RT_VESSA_ENTRY));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.refusal);
        EXPECT_EQ(fresh.settingsRefused(), *c.refusal != '\0');
    }
}

TEST_F(TracePluginManagerVessaTest, ARefusalEndsTheInstantiationOfThatName)
{
    vessa.refusing = {6};
    ASSERT_TRUE(add("V=" RT_VESSA_ENTRY)) << errors;
    vessa.calls.clear();
    EXPECT_FALSE(instantiate());
    ASSERT_EQ(vessa.calls.size(), 1u);
    EXPECT_EQ(vessa.calls[0].substr(0, 14), "instantiate 6 ");
    EXPECT_NE(errors.find("Failed to instantiate plugin \"" RT_VESSA_ENTRY "\" instance \"V\".\n"), std::string::npos)
        << errors;
}

TEST_F(TracePluginManagerVessaTest, ALibraryWithoutAFactoryInstanceHasNoParametersAndInstantiatesNothing)
{
    vessa.factories.clear();
    ASSERT_TRUE(add("V=" RT_VESSA_ENTRY)) << errors;
    std::vector<QEDIParameterInfo_t> infos;
    manager.getPluginParameterInfos(infos);
    EXPECT_TRUE(infos.empty());
    vessa.calls.clear();
    EXPECT_TRUE(instantiate()) << errors;
    EXPECT_TRUE(vessa.calls.empty());
    EXPECT_EQ(errors, "");
}

} // namespace

// An entry that fails is reported and skipped; the lists still count as read.
TEST(TracePluginManager, ListsWithAFailingEntryAreReadWithSuccess)
{
    ASSERT_EQ(0, ::setenv("BK_TRACE_PLUGINS", "Missing=/nonexistent/missing.so", 1));
    ::unsetenv("BK_PLUGINS");
    TracePluginManagerImpl manager;
    testing::internal::CaptureStderr();
    const bool read = manager.loadPluginsFromEnvironment();
    const std::string errors = testing::internal::GetCapturedStderr();
    ::unsetenv("BK_TRACE_PLUGINS");
    EXPECT_TRUE(read);
    EXPECT_EQ(0u, errors.rfind("When loading plugin \"/nonexistent/missing.so\":\nError loading plugin: ", 0))
        << errors;
}

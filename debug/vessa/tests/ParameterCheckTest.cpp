// Wildcard name matching, the lookup of the debug connection, the check of a
// new instance's parameter values against their descriptions (stored types,
// range errors with their texts, defaults, and the values a sub-instance
// receives), and a plug-in's factory that runs the check for the clients that
// instantiate it.
#include "Framework/Core/eslapi/CAVessaInterface.h"
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/services/GlobStyleMatch.h"
#include "debug/vessa/services/InstantiationParameterContext.h"
#include "debug/vessa/services/VessaPluginFactory.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using vessa_test::call;

TEST(GlobStyleMatch, PatternsAgainstNames)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"a*c", "abc", true},    {"a*c", "ac", true},      {"a*c", "abbbc", true}, {"a*c", "abd", false},
        {"*", "", true},         {"", "", true},           {"", "a", false},       {"??", "ab", true},
        {"??", "a", false},      {"??", "abc", false},     {"[a-c]x", "bx", true}, {"[!a-c]x", "dx", true},
        {"[!a-c]x", "bx", false}, {"[]]x", "]x", true},    {"[a-]x", "-x", true},  {"[a-]x", "bx", false},
        {"[!]]x", "]x", false},  {"[!]]x", "ax", true},    {"\\*a", "*a", true},   {"\\*a", "ba", false},
        {"board.*.uart?", "board.sub.uart0", true},        {"board.*.uart?", "board.uart0", false},
        {"[c-a]", "b", false},   {"[abc", "", false},      {"x[abc", "y", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.matches, GlobStyleMatch(c.pattern, c.text)) << c.pattern << " " << c.text;
}

TEST(GlobStyleMatch, MalformedPatternsRaiseWhenReached)
{
    struct Case {
        const char* pattern;
        const char* text;
        const char* message;
    } cases[] = {
        {"[abc", "a", "In GlobStyleMatch(): Runaway ']' in pattern"},
        {"a\\", "ab", "In GlobStyleMatch(): '' must not be last char in pattern."},
        {"\\", "", "In GlobStyleMatch(): '' must not be last char in pattern."},
    };
    for (const Case& c : cases) {
        try {
            GlobStyleMatch(c.pattern, c.text);
            ADD_FAILURE() << c.pattern;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(c.message, error.what());
        }
    }
}

// An interface that offers "kq.CAVessaInterface", or nothing.
class Offering : public kq::CAVessaInterface
{
public:
    explicit Offering(bool offers) : offers(offers) {}
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return offers && std::strcmp(name, IFNAME()) == 0 ? this : nullptr;
    }
    VessaConnectionInterface* getConnectionInterface() override { return &connection; }

    bool offers;
    VessaCoreConnection connection;
};

TEST(VessaConnectionLookup, OnlyThroughTheOfferedInterface)
{
    Offering offering(true);
    Offering silent(false);
    EXPECT_EQ(&offering, kq::getCAVessaInterface(&offering));
    EXPECT_EQ(&offering.connection, kq::getVessaConnectionInterface(&offering));
    EXPECT_EQ(nullptr, kq::getCAVessaInterface(&silent));
    EXPECT_EQ(nullptr, kq::getVessaConnectionInterface(&silent));
    EXPECT_EQ(nullptr, kq::getCAVessaInterface(nullptr));
    EXPECT_EQ(nullptr, kq::getVessaConnectionInterface(nullptr));
}

ResourceInfo parameter(const std::string& name, const std::string& type, uint64_t bitWidth,
                       std::vector<uint64_t> defaults = {}, std::vector<uint64_t> min = {},
                       std::vector<uint64_t> max = {})
{
    ResourceInfo info;
    info.name = name;
    info.type = type;
    info.bitWidth = bitWidth;
    info.isParameter = true;
    info.parameterInfo.defaultData = defaults;
    info.parameterInfo.min = min;
    info.parameterInfo.max = max;
    return info;
}

VessaValue words(const std::vector<uint64_t>& values)
{
    VessaValue array;
    array.setU64Array(values);
    return array;
}

uint64_t bitsOf(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string messages(const InstantiationResult& result)
{
    std::string text;
    for (const InstantiationError& error : result.errors)
        text += error.severity + " " + error.code + " " + error.parameterName + ": " + error.message + "\n";
    return text;
}

TEST(InstantiationParameterContext, ValuesAreCheckedAgainstTheirRanges)
{
    const std::vector<ResourceInfo> parameters = {
        parameter("baud", "", 32, {9600}, {1}, {10}),
        parameter("offset", "numericSigned", 64, {0}, {uint64_t(-5)}, {7}),
        parameter("floor", "numericSigned", 64, {0}, {0}),
        parameter("ratio", "numericFp", 32, {bitsOf(1.5)}, {bitsOf(0.25)}, {bitsOf(2.0)}),
        parameter("wide", "numeric", 128, {1, 2}, {0, 1}),
        parameter("big", "numeric", 128, {0, 0}, {}, {10, 0}),
        parameter("name", "string", 0),
    };
    struct Case {
        const char* name;
        VessaValue value;
        const char* errors;
    } cases[] = {
        {"baud", words({10}), ""},
        {"baud", words({0}),
         "error error_parameter_value_invalid baud: Parameter value 0 (0x0) is less than the minimum permitted value 1 "
         "(0x1)\n"},
        {"baud", words({11}),
         "error error_parameter_value_invalid baud: Parameter value 11 (0xb) is greater than the maximum permitted "
         "value 10 (0xa)\n"},
        {"offset", words({uint64_t(-3)}), ""},
        {"offset", words({uint64_t(-6)}),
         "error error_parameter_value_invalid offset: Parameter value -6 is less than the minimum permitted value -5\n"},
        {"offset", words({8}),
         "error error_parameter_value_invalid offset: Parameter value 8 is greater than the maximum permitted value 7\n"},
        {"floor", words({~uint64_t(0)}),
         "error error_parameter_value_invalid floor: Parameter value -1 is less than the minimum permitted value 0\n"},
        {"ratio", words({bitsOf(0.1)}),
         "error error_parameter_value_invalid ratio: Parameter value 0.1 is less than the minimum permitted value 0.25\n"},
        {"ratio", words({bitsOf(2.5), 0}),
         "error error_parameter_value_invalid ratio: NumericFP values must be 32 or 64-bit\n"
         "error error_parameter_value_invalid ratio: Parameter value 2.5 is greater than the maximum permitted value 2\n"},
        {"wide", words({5, 0}),
         "error error_parameter_value_invalid wide: Parameter value is less than the minimum permitted value\n"},
        {"wide", words({0, 1}), ""},
        // The parameter's width, not the value's, chooses the message.
        {"big", words({11}),
         "error error_parameter_value_invalid big: Parameter value is greater than the maximum permitted value\n"},
        {"baud", words({0, 0}),
         "error error_parameter_value_invalid baud: Parameter value 0 (0x0) is less than the minimum permitted value 1 "
         "(0x1)\n"},
        {"offset", words({8, 0}),
         "error error_parameter_value_invalid offset: Parameter value 8 is greater than the maximum permitted value 7\n"},
        {"name", words({1}), "error error_parameter_type_mismatch name: Expected string value\n"},
        {"baud", VessaValue::fromString("x"),
         "error error_parameter_type_mismatch baud: Expected numeric value (encoded as array of NumberU64)\n"},
        {"parity", words({1}), "error error_unknown_parameter parity: Cannot set unknown parameter \"parity\"\n"},
    };
    for (const Case& c : cases) {
        InstantiationResult result;
        InstantiationParameterContext context(result, parameters, {{c.name, c.value}}, "", "plugin", 4);
        EXPECT_EQ(c.errors, messages(result)) << c.name;
        EXPECT_EQ(*c.errors == 0, result.success) << c.name;
    }
}

TEST(InstantiationParameterContext, FloatRangesUseTheParameterPrecision)
{
    const std::vector<ResourceInfo> parameters = {
        parameter("single", "numericFp", 32, {}, {bitsOf(1.0 / 3)}),
        parameter("double", "numericFp", 64, {}, {bitsOf(1.0 / 3)}),
    };
    InstantiationResult result;
    InstantiationParameterContext context(result, parameters,
                                          {{"single", words({bitsOf(0.1)})}, {"double", words({bitsOf(0.1)})}}, "",
                                          "", 4);
    EXPECT_EQ("error error_parameter_value_invalid single: Parameter value 0.1 is less than the minimum permitted value "
              "0.3333333\n"
              "error error_parameter_value_invalid double: Parameter value 0.1 is less than the minimum "
              "permitted value 0.3333333333333333\n",
              messages(result));
}

TEST(InstantiationParameterContext, DefaultsCompleteTheValues)
{
    const std::vector<ResourceInfo> parameters = {
        parameter("count", "", 32, {7}),
        parameter("delta", "numericSigned", 16, {uint64_t(-2)}),
        parameter("scale", "numericFp", 64, {bitsOf(0.5)}),
        parameter("wide", "numeric", 128, {1, 2, 3}),
        parameter("label", "string", 0),
        parameter("odd", "enum", 8),
    };
    InstantiationResult result;
    InstantiationParameterContext context(result, parameters, {{"count", words({9})}}, "", "", 5);
    EXPECT_FALSE(result.success);
    EXPECT_EQ("error error_parameter_value_invalid odd: Parameter has unrecognised type 'enum'\n", messages(result));
    const std::map<std::string, VessaValue>& values = context.getValues();
    EXPECT_EQ(VessaValue(uint64_t(9)), values.at("count"));
    EXPECT_EQ(VessaValue::fromS64(-2), values.at("delta"));
    EXPECT_EQ(VessaValue(0.5), values.at("scale"));
    EXPECT_EQ(words({1, 2}), values.at("wide"));
    EXPECT_EQ(VessaValue::fromString(""), values.at("label"));
    EXPECT_EQ(0u, values.count("odd"));
    std::vector<uint64_t> read;
    context.getParameter("wide", read);
    EXPECT_EQ((std::vector<uint64_t>{1, 2}), read);
    context.getParameter("count", read);
    EXPECT_EQ((std::vector<uint64_t>{9}), read);
    EXPECT_THROW(context.getParameter("odd", read), VessaInternalError);
    EXPECT_THROW(context.getParameter("label", read), VessaErrorTypeMismatch);
}

TEST(InstantiationParameterContext, OwnProblemsAndSubInstances)
{
    InstantiationResult result;
    InstantiationParameterContext context(result, {parameter("core.freq", "", 32, {100})}, {}, "creator", "plugin", 4);
    context.warning("warning_slow", "running at %d MHz", 100);
    EXPECT_TRUE(result.success);
    InstantiationParameterContext& core = context.getSubcontext("core");
    EXPECT_EQ("plugin.core", core.getPrefix());
    EXPECT_EQ("creator", core.getCreatorText());
    EXPECT_EQ(VessaValue(uint64_t(100)), core.getValues().at("freq"));
    core.parameterError("error_general_error", "freq", "too fast");
    EXPECT_FALSE(result.success);
    EXPECT_EQ("warning warning_slow : running at 100 MHz\nerror error_general_error freq: too fast\n", messages(result));
}

// A plug-in's factory as a client instantiates it: the values checked before
// the plug-in is made, the name it is made under, and what making it throws.
class PluginFactoryTest : public ::testing::Test
{
protected:
    PluginFactoryTest()
        : factory(&owner, {parameter("level", "", 32, {3}, {0}, {9}), parameter("label", "string", 0)}, "probe",
                  [this](InstantiationParameterContext& context, const std::string& name) {
                      std::vector<uint64_t> level;
                      context.getParameter("level", level);
                      made.push_back(name + " level=" + std::to_string(level.at(0)) + " flags=" +
                                     std::to_string(context.getInstanceFlags()));
                      if (failure)
                          failure();
                  })
    {
    }

    // The instantiation result as the client reads it.
    std::string instantiate(const std::string& params)
    {
        return call(client, owner.getInstanceId(), "plugin_instantiate", params).text;
    }

    VessaCoreConnection connection;
    VessaInstance owner{&connection, "test_plugin.PluginFactory", 0};
    VessaInstance client{&connection, "client.manager", 0};
    std::vector<std::string> made;
    std::function<void()> failure;
    VessaPluginFactory factory;
};

TEST_F(PluginFactoryTest, ItDescribesAndInstantiatesWithCheckedValues)
{
    EXPECT_EQ("[{\"name\":\"level\",\"bitWidth\":32,\"parameterInfo\":{\"defaultData\":[3],\"min\":[0],"
              "\"max\":[9]}},{\"name\":\"label\",\"bitWidth\":0,\"type\":\"string\",\"parameterInfo\":{}}]",
              call(client, owner.getInstanceId(), "plugin_getInstantiationParameterInfo").text);
    // Unnamed, the factory's own name, which may be made unique.
    EXPECT_EQ("{\"success\":true,\"errors\":[]}", instantiate("{}"));
    EXPECT_EQ("{\"success\":true,\"errors\":[]}",
              instantiate("{instName:'probe2',paramValues:[{name:'level',value:[7]},{name:'label',value:'x'}]}"));
    EXPECT_EQ((std::vector<std::string>{"probe level=3 flags=5", "probe2 level=7 flags=4"}), made);
    // A value out of range keeps the plug-in from being made.
    EXPECT_EQ("{\"success\":false,\"errors\":[{\"code\":\"error_parameter_value_invalid\",\"message\":"
              "\"Parameter value 12 (0xc) is greater than the maximum permitted value 9 (0x9)\",\"parameterName\":"
              "\"level\",\"severity\":\"error\"}]}",
              instantiate("{paramValues:[{name:'level',value:[12]}]}"));
    EXPECT_EQ(2u, made.size());
}

TEST_F(PluginFactoryTest, WhatMakingThePluginThrowsIsAnError)
{
    const struct {
        std::function<void()> failure;
        const char* message;
    } cases[] = {
        {[] { throw VessaErrorExceptionString(E_io_error, "no trace file"); }, "no trace file"},
        {[] { throw std::runtime_error("bad"); }, "Internal error while instantiating plugin"},
    };
    for (const auto& c : cases) {
        failure = c.failure;
        EXPECT_EQ(std::string("{\"success\":false,\"errors\":[{\"code\":\"error_general_error\",\"message\":\"") +
                      c.message + "\",\"severity\":\"error\"}]}",
                  instantiate("{}"));
    }
}

// A numeric value whose words cannot all be read ends the check with the
// reader's own error, which the client reads as the message.
TEST_F(PluginFactoryTest, AnUnreadableWordIsReportedWithTheReadersError)
{
    EXPECT_EQ("{\"success\":false,\"errors\":[{\"code\":\"error_general_error\",\"message\":"
              "\"Cannot convert non-numeric type to Number.\",\"severity\":\"error\"}]}",
              instantiate("{paramValues:[{name:'level',value:[1,'x']}]}"));
    EXPECT_TRUE(made.empty());
}

} // namespace

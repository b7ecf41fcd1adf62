#include "Framework/Core/Services/JSONReader.h"

#include "Framework/Core/Services/JSONValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace {

using kq::JSONValue;
using Kind = JSONValue::Kind;

struct Parsed {
    bool ok;
    JSONValue value;
    std::string messages;
};

Parsed parseText(const std::string& text, bool allowTrailing = false)
{
    std::istringstream in(text);
    kq::JSONStreamReader reader(in);
    Parsed result;
    result.value = JSONValue("not touched");
    result.ok = reader.parse(result.value, allowTrailing);
    result.messages = reader.messages();
    return result;
}

TEST(JSONReader, NumbersAreClassifiedIntoKinds)
{
    struct Case {
        const char* text;
        JSONValue expected;
    };
    const Case cases[] = {
        {"0", JSONValue(uint64_t(0))},
        {"-0", JSONValue(uint64_t(0))},
        {"-5", JSONValue(int64_t(-5))},
        {"1.0", JSONValue(uint64_t(1))},
        {"1E2", JSONValue(uint64_t(100))},
        {"1e+2", JSONValue(uint64_t(100))},
        {"2.5", JSONValue(2.5)},
        {"-1.5e-3", JSONValue(-0.0015)},
        {"0x1F", JSONValue(uint64_t(31))},
        {"0X1f", JSONValue(uint64_t(31))},
        {"0xffffffffffffffff", JSONValue(std::numeric_limits<uint64_t>::max())},
        {"0x00000000000000000001", JSONValue(uint64_t(1))},
        {"18446744073709551615", JSONValue(std::numeric_limits<uint64_t>::max())},
        {"-9223372036854775808", JSONValue(std::numeric_limits<int64_t>::min())},
    };
    for (const Case& c : cases) {
        Parsed p = parseText(c.text);
        ASSERT_TRUE(p.ok) << c.text << "\n" << p.messages;
        EXPECT_EQ(p.value.kind(), c.expected.kind()) << c.text;
        EXPECT_TRUE(p.value == c.expected) << c.text;
    }
}

TEST(JSONReader, IntegersBeyondSixtyFourBitsAreNotWrapped)
{
    Parsed above = parseText("18446744073709551616");
    ASSERT_TRUE(above.ok);
    EXPECT_TRUE(above.value.isFloatingPoint());
    EXPECT_EQ(above.value.get<double>(), 18446744073709551616.0);
    EXPECT_THROW(above.value.get<uint64_t>(), JSONValue::WrongType);

    Parsed below = parseText("-9223372036854775809");
    ASSERT_TRUE(below.ok);
    EXPECT_LT(below.value.get<double>(), -9223372036854775808.0);
    EXPECT_THROW(below.value.get<int64_t>(), JSONValue::WrongType);

    Parsed huge = parseText("1e999");
    ASSERT_TRUE(huge.ok);
    EXPECT_TRUE(std::isinf(huge.value.get<double>()));
}

TEST(JSONReader, MalformedInputFailsWithItsDiagnostic)
{
    struct Case {
        const char* text;
        const char* message; // null: any diagnostic
    };
    const Case cases[] = {
        {"", "Number has no integral part"},
        {" \t\r\n ", "Number has no integral part"},
        {"01", "Invalid non-zero number with leading zero"},
        {".5", "Number has no integral part"},
        {"+1", "Number has no integral part"},
        {"-", "Number has no integral part"},
        {"1.", "Number has a decimal point but no fractional digits"},
        {"1e", "Number has exponent with no digits"},
        {"1e+", "Number has exponent with no digits"},
        {"-0x1", "Negative hexadecimal number"},
        {"0x", "Hexadecimal number has no digits"},
        {"0x10000000000000000", "Hexadecimal number out of range"},
        {"True", "Number has no integral part"},
        {"nulL", "Invalid value"},
        {"nul", "Invalid value"},
        {"t5", "Invalid value"},
        {"-[1]", "Number has no integral part"},
        {"\"a\\xb\"", "Invalid string"},
        {"\"a\tb\"", "Invalid string"},
        {"\"a\xE9\"", "Invalid string"},
        {"\"abc", "Invalid string"},
        {"\"\\u0100\"", "Value out of range"},
        {"\"\\u0100x\"", "Value out of range"},
        {"\"\\u00\"", "\\u must be followed by 4 hex digits in the range 0000-00FF\n"},
        {"{\"a\":1,}", "Invalid object, expecting another member after ','"},
        {"{\"a\" 1}", "Invalid pair, expecting ':' after the member name"},
        {"{\"a\":1", "Invalid object, expecting ',' or '}'"},
        {"{\"a\":}", "Invalid pair"},
        {"[1,]", nullptr},
        {"[1,,2]", nullptr},
        {"[1", "Invalid array, expecting ',' or ']'"},
        {"[1 2]", "Invalid array, expecting ',' or ']'"},
        {"{\"a\":1 \"b\":2}", "Invalid object, expecting ',' or '}'"},
        {"{} x", "Non-whitespace characters found after object"},
        {"0x1.5", "Non-whitespace characters found after object"},
    };
    for (const Case& c : cases) {
        Parsed p = parseText(c.text);
        EXPECT_FALSE(p.ok) << c.text;
        EXPECT_TRUE(p.value.isNull()) << c.text;
        EXPECT_NE(p.messages, "") << c.text;
        if (c.message != nullptr) {
            EXPECT_NE(p.messages.find(c.message), std::string::npos) << c.text << "\n" << p.messages;
        }
    }
}

TEST(JSONReader, TrailingTextIsAcceptedOnlyWhenAllowed)
{
    Parsed spaced = parseText("  {}  ");
    EXPECT_TRUE(spaced.ok);
    EXPECT_TRUE(spaced.value.isObject());
    EXPECT_EQ(spaced.messages, "");

    Parsed trailing = parseText("0x1.5", true);
    EXPECT_TRUE(trailing.ok);
    EXPECT_TRUE(trailing.value == uint64_t(1));
}

TEST(JSONReader, StringEscapes)
{
    struct Case {
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        {"\"\\u00e9\"", "\xE9"},
        {"\"\\u0000\"", std::string(1, '\0')},
        {"\"a\\/b\"", "a/b"},
        {"\"\\\"\\\\\\b\\f\\n\\r\\t\"", "\"\\\b\f\n\r\t"},
        {"\"\"", ""},
        {"\"/ ~\"", "/ ~"},
    };
    for (const Case& c : cases) {
        Parsed p = parseText(c.text);
        ASSERT_TRUE(p.ok) << c.text << "\n" << p.messages;
        EXPECT_EQ(p.value.get<std::string>(), c.expected) << c.text;
    }
}

TEST(JSONReader, ObjectsAndArrays)
{
    Parsed p = parseText("{ \"b\" : [ 1 , \"x\" , [ ] , { } ] , \"a\" : null, \"a\": true,\n\"c\":{\"d\":false}}");
    ASSERT_TRUE(p.ok) << p.messages;
    EXPECT_TRUE(p.value.at("a").isTrue());
    const JSONValue& b = p.value.at("b");
    ASSERT_EQ(b.arraySize(), 4u);
    EXPECT_TRUE(b.at(uint64_t(0)) == uint64_t(1));
    EXPECT_TRUE(b.at(uint64_t(1)) == "x");
    EXPECT_EQ(b.at(uint64_t(2)).arraySize(), 0u);
    EXPECT_EQ(b.at(uint64_t(3)).objectSize(), 0u);
    EXPECT_TRUE(p.value.at("c").at("d").isFalse());
    EXPECT_EQ(p.value.objectSize(), 3u);

    Parsed emptyArray = parseText("[ \n ]");
    ASSERT_TRUE(emptyArray.ok);
    EXPECT_EQ(emptyArray.value.arraySize(), 0u);
}

TEST(JSONReader, LongArraysAndBoundedNesting)
{
    std::string longArray = "[";
    for (int i = 0; i < 100000; ++i)
        longArray += i ? ",1" : "1";
    longArray += "]";
    Parsed p = parseText(longArray);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.value.arraySize(), 100000u);

    Parsed nested = parseText(std::string(200, '[') + std::string(200, ']'));
    EXPECT_TRUE(nested.ok);

    Parsed hostile = parseText(std::string(1000000, '['));
    EXPECT_FALSE(hostile.ok);
    EXPECT_NE(hostile.messages.find("Values nested too deeply"), std::string::npos);
}

TEST(JSONStreamReader, ReportsLineAndColumnOfEachDiagnostic)
{
    Parsed atStart = parseText("x");
    EXPECT_EQ(atStart.messages, "Error: Number has no integral part\nat line 0 column 0\n");

    Parsed bad = parseText("{\"a\":\n  01}");
    EXPECT_NE(bad.messages.find("Error: Invalid non-zero number with leading zero\nat line 1 column 4\n"),
              std::string::npos)
        << bad.messages;
}

} // namespace

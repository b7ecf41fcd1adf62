#include "Framework/Core/Services/JSONValue.h"

#include "Framework/Core/Services/tests/CheckpointTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using checkpoint_test::messageOf;
using kq::JSONValue;
using Kind = JSONValue::Kind;

TEST(JSONValue, ConstructionFromDoubleKeepsIntegralNumbersInRangeAsIntegers)
{
    struct Case {
        double input;
        Kind kind;
    };
    const Case cases[] = {
        {3.0, Kind::UnsignedInteger},
        {-0.0, Kind::UnsignedInteger},
        {18446744073709551616.0, Kind::FloatingPoint},
        {-9223372036854775808.0, Kind::NegativeInteger},
        {-9223372036854777856.0, Kind::FloatingPoint},
        {2.5, Kind::FloatingPoint},
        {std::numeric_limits<double>::infinity(), Kind::FloatingPoint},
        {std::nan(""), Kind::FloatingPoint},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JSONValue(c.input).kind(), c.kind) << c.input;

    EXPECT_FALSE(JSONValue(3.0).isFloatingPoint());
    EXPECT_EQ(JSONValue(3.0).get<double>(), 3.0);
    EXPECT_EQ(JSONValue(3.0).get<uint64_t>(), 3u);
    EXPECT_EQ(JSONValue(-9223372036854775808.0).get<int64_t>(), std::numeric_limits<int64_t>::min());
}

TEST(JSONValue, IntegerKindFollowsTheSign)
{
    EXPECT_EQ(JSONValue(int64_t(-1)).kind(), Kind::NegativeInteger);
    EXPECT_EQ(JSONValue(int32_t(0)).kind(), Kind::UnsignedInteger);
    EXPECT_EQ(JSONValue(std::numeric_limits<uint64_t>::max()).kind(), Kind::UnsignedInteger);
    EXPECT_TRUE(JSONValue(int32_t(5)).isUnsigned());
    EXPECT_FALSE(JSONValue(int32_t(-5)).isUnsigned());
    EXPECT_EQ(messageOf<JSONValue::WrongType>([] { JSONValue("a").isUnsigned(); }),
              "tried to access value of type string as integer");
}

TEST(JSONValue, KindNames)
{
    EXPECT_STREQ(JSONValue::kindName(Kind::NegativeInteger), "integer");
    EXPECT_STREQ(JSONValue::kindName(Kind::FloatingPoint), "floating point");
    EXPECT_STREQ(JSONValue::kindName(static_cast<Kind>(9)), "invalid");
}

TEST(JSONValue, IntegerReadsAreRangeCheckedNeverWrapped)
{
    struct Case {
        const char* what;
        std::function<void()> read;
        const char* message;
    };
    const JSONValue v300(int32_t(300));
    const JSONValue vMinus1(int32_t(-1));
    const JSONValue vMinus129(int32_t(-129));
    const JSONValue v2pow63(uint64_t(1) << 63);
    const JSONValue vFloat(2.5);
    const JSONValue v40000(int32_t(40000));
    const Case cases[] = {
        {"300 as uint8", [&] { v300.get<uint8_t>(); }, "Value 300 is too large for uint8"},
        {"300 as int8", [&] { v300.get<int8_t>(); }, "Value 300 is too large for int8"},
        {"-1 as uint32", [&] { vMinus1.get<uint32_t>(); }, "Value -1 is too small for uint32"},
        {"-1 as uint64", [&] { vMinus1.get<uint64_t>(); }, "Value -1 is too small for uint64"},
        {"-129 as int8", [&] { vMinus129.get<int8_t>(); }, "Value -129 is too small for int8"},
        {"40000 as int16", [&] { v40000.get<int16_t>(); }, "Value 40000 is too large for int16"},
        {"2^63 as int64", [&] { v2pow63.get<int64_t>(); }, "Value 9223372036854775808 is too large for int64"},
        {"2.5 as int32", [&] { vFloat.get<int32_t>(); }, "tried to access value of type floating point as integer"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf<JSONValue::SerializationException>(c.read), c.message) << c.what;

    EXPECT_THROW(v300.get<uint8_t>(), JSONValue::Overflow);
    EXPECT_THROW(vMinus1.get<uint32_t>(), JSONValue::Underflow);
    EXPECT_THROW(vFloat.get<int32_t>(), JSONValue::WrongType);

    EXPECT_EQ(JSONValue(int32_t(127)).get<int8_t>(), 127);
    EXPECT_EQ(JSONValue(int32_t(-128)).get<int8_t>(), -128);
    EXPECT_EQ(JSONValue(int32_t(255)).get<uint8_t>(), 255);
    EXPECT_EQ(JSONValue(std::numeric_limits<uint64_t>::max()).get<uint64_t>(), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(JSONValue(std::numeric_limits<int64_t>::min()).get<int64_t>(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(JSONValue(int64_t(-2147483648)).get<int32_t>(), std::numeric_limits<int32_t>::min());
}

TEST(JSONValue, DoubleReadsAcceptOnlyExactlyRepresentableIntegers)
{
    const uint64_t twoPow53 = uint64_t(1) << 53;
    EXPECT_EQ(JSONValue(twoPow53).get<double>(), 9007199254740992.0);
    EXPECT_EQ(JSONValue(int64_t(-5)).get<double>(), -5.0);
    EXPECT_EQ(messageOf<JSONValue::WrongType>([&] { JSONValue(twoPow53 + 1).get<double>(); }),
              "tried to access value of type integer as floating point");
    EXPECT_EQ(messageOf<JSONValue::WrongType>([] { JSONValue(std::numeric_limits<uint64_t>::max()).get<double>(); }),
              "tried to access value of type integer as floating point");
    EXPECT_THROW(JSONValue(true).get<double>(), JSONValue::WrongType);
}

TEST(JSONValue, WrongTypeNamesActualThenRequestedKind)
{
    JSONValue array = JSONValue::makeArray(0);
    EXPECT_EQ(messageOf<JSONValue::WrongType>([] { JSONValue().get<bool>(); }),
              "tried to access value of type null as true");
    EXPECT_EQ(messageOf<JSONValue::WrongType>([&] { array["x"]; }), "tried to access value of type array as object");
    EXPECT_EQ(messageOf<JSONValue::WrongType>([] { JSONValue(int32_t(1)).get<std::string>(); }),
              "tried to access value of type integer as string");
    EXPECT_EQ(messageOf<JSONValue::WrongType>([] { JSONValue::makeObject().pushBack(JSONValue()); }),
              "tried to access value of type object as array");
    EXPECT_EQ(array.arraySize(), 0u);
}

TEST(JSONValue, ObjectMembersAreKeptInByteOrder)
{
    JSONValue object = JSONValue::makeObject();
    object["b"] = JSONValue(int32_t(1));
    object["a"] = JSONValue(int32_t(2));
    object["B"] = JSONValue(int32_t(3));
    object["ab"] = JSONValue(int32_t(4));
    object["\xE9"] = JSONValue(int32_t(5));
    std::vector<std::string> keys;
    for (JSONValue::ObjectMap::const_iterator it = object.objectBegin(); it != object.objectEnd(); ++it)
        keys.push_back(it->first);
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "b", "\xE9"}));
    EXPECT_EQ(object.objectSize(), 5u);
}

TEST(JSONValue, AtLeavesObjectUnchangedSubscriptInserts)
{
    JSONValue object = JSONValue::makeObject();
    object["y"] = JSONValue(int32_t(1));
    EXPECT_EQ(messageOf<JSONValue::OutOfRange>([&] { object.at("x"); }), "JSON object has no key \"x\"");
    EXPECT_FALSE(object.has("x"));
    EXPECT_TRUE(object["x"].isNull());
    EXPECT_TRUE(object.has(std::string("x")));
    EXPECT_EQ(object.objectSize(), 2u);
}

TEST(JSONValue, InsertKeepsExistingMemberSubscriptReplacesIt)
{
    JSONValue object = JSONValue::makeObject();
    EXPECT_TRUE(object.insert("k", JSONValue("old")).second);
    std::pair<JSONValue::ObjectMap::iterator, bool> again = object.insert("k", JSONValue("new"));
    EXPECT_FALSE(again.second);
    EXPECT_TRUE(again.first->second == "old");
    object["k"] = JSONValue("new");
    EXPECT_TRUE(object.at("k") == "new");
}

TEST(JSONValue, ArrayIndexOutOfRange)
{
    JSONValue array = JSONValue::makeArray(0);
    for (int32_t i = 0; i < 3; ++i)
        array.pushBack(JSONValue(i));
    EXPECT_EQ(array.at(uint64_t(2)).get<int32_t>(), 2);
    EXPECT_EQ(messageOf<JSONValue::OutOfRange>([&] { array.at(uint64_t(3)); }),
              "JSON array index out of range (index 3 but array size 3)");
    EXPECT_EQ(JSONValue::makeArray(2).arraySize(), 2u);
    EXPECT_TRUE(JSONValue::makeArray(2).at(uint64_t(1)).isNull());
}

TEST(JSONValue, CopiesAreDeep)
{
    JSONValue original = JSONValue::makeObject();
    original["list"] = JSONValue::makeArray(0);
    original["list"].pushBack(JSONValue("text"));
    JSONValue copy = original;
    copy["list"].pushBack(JSONValue(int32_t(1)));
    copy["list"].at(uint64_t(0)) = JSONValue("changed");
    EXPECT_EQ(original.at("list").arraySize(), 1u);
    EXPECT_TRUE(original.at("list").at(uint64_t(0)) == "text");

    JSONValue assigned(int32_t(7));
    assigned = original;
    EXPECT_TRUE(assigned == original);
    assigned = JSONValue(false);
    EXPECT_TRUE(assigned.isFalse());
}

TEST(JSONValue, EqualityTakesItsRuleFromTheRightOperand)
{
    EXPECT_EQ(messageOf<JSONValue::WrongType>([] { (void)(JSONValue(int32_t(1)) == JSONValue("a")); }),
              "tried to access value of type integer as string");
    EXPECT_EQ(messageOf<JSONValue::WrongType>([] { (void)(JSONValue("a") == JSONValue(int32_t(1))); }),
              "tried to access value of type string as integer");
    EXPECT_FALSE(JSONValue(int32_t(1)) == JSONValue(true));
    EXPECT_FALSE(JSONValue(int32_t(0)) == JSONValue(0.5));
    EXPECT_FALSE(JSONValue(int32_t(5)) == JSONValue(5.5));
    EXPECT_FALSE(JSONValue(std::nan("")) == JSONValue(std::nan("")));
    EXPECT_TRUE(JSONValue(2.5) == JSONValue(2.5));
    EXPECT_FALSE(JSONValue(int32_t(-1)) == JSONValue(uint64_t(1)));
    EXPECT_TRUE(JSONValue() == JSONValue());
    EXPECT_FALSE(JSONValue(false) == JSONValue());

    JSONValue a = JSONValue::makeObject();
    a["x"] = JSONValue::makeArray(0);
    a["x"].pushBack(JSONValue(int32_t(1)));
    JSONValue b = a;
    EXPECT_TRUE(a == b);
    b["x"].pushBack(JSONValue(int32_t(2)));
    EXPECT_FALSE(a == b);
    JSONValue c = JSONValue::makeObject();
    c["y"] = a.at("x");
    EXPECT_FALSE(a == c);
}

TEST(JSONValue, ComparisonWithPlainValuesNeverThrows)
{
    std::string withNul("ab", 3);
    EXPECT_TRUE(JSONValue(withNul) == "ab");
    EXPECT_FALSE(JSONValue("ab") == "abc");
    EXPECT_FALSE(JSONValue(int32_t(1)) == "1");

    EXPECT_TRUE(JSONValue(int32_t(-3)) == int64_t(-3));
    EXPECT_TRUE(JSONValue(int32_t(3)) == int64_t(3));
    EXPECT_FALSE(JSONValue(uint64_t(1) << 63) == std::numeric_limits<int64_t>::min());
    EXPECT_FALSE(JSONValue(3.5) == int64_t(3));

    EXPECT_TRUE(JSONValue(std::numeric_limits<uint64_t>::max()) == std::numeric_limits<uint64_t>::max());
    EXPECT_FALSE(JSONValue(int32_t(-1)) == std::numeric_limits<uint64_t>::max());
    EXPECT_FALSE(JSONValue("x") == uint64_t(0));
}

} // namespace

#include "Framework/Core/Services/JSONSerialization.h"

#include "Framework/Core/Services/tests/CheckpointTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using checkpoint_test::DeviceState;
using checkpoint_test::messageOf;
using kq::JSONValue;
typedef JSONValue::SerializationException SerializationException;

class Messages : public cp::SerializationInterface::Callback
{
public:
    void message(const char* text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

TEST(JSONSerialization, ReaderRestoresWhatTheWriterSavedMemberByMember)
{
    DeviceState saved = DeviceState::busy();
    cp::JSONSerialization<0> writer(nullptr);
    saved.serialize(writer);
    EXPECT_TRUE(writer.root().at("impl").at("trim") == int64_t(-300));

    DeviceState restored;
    cp::JSONSerialization<1> reader(nullptr, writer.root());
    restored.serialize(reader);
    EXPECT_TRUE(restored == saved);
    EXPECT_EQ(restored.registers, saved.registers);

    Messages messages;
    cp::JSONSerialization<2> checker(&messages, writer.root());
    saved.serialize(checker);
    EXPECT_TRUE(checker.consistent());
    EXPECT_TRUE(messages.texts.empty());

    EXPECT_TRUE(writer.is_saving());
    EXPECT_FALSE(reader.is_saving());
    EXPECT_TRUE(checker.is_saving());
}

TEST(JSONSerialization, WriterNamingErrors)
{
    cp::JSONSerialization<0> writer(nullptr);
    uint32_t one = 1, two = 2;
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.field(nullptr, one); }),
              "field(...) current container is an object, so members must be named");
    writer.field("x", one);
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.field("x", two); }), "field \"x\" already exists");
    EXPECT_TRUE(writer.root().at("x") == uint64_t(1));
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.start_object(nullptr); }),
              "start_object() current container is an object, so members must be named");
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.start_array(nullptr, nullptr); }),
              "start_array() current container is an object, so members must be named");
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.start_array("x", nullptr); }), "member \"x\" already exists");

    writer.start_array("list", nullptr);
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.field("y", one); }),
              "field(\"y\", ...) current container is an array, so cannot have named members");
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.start_object("o"); }),
              "start_object(\"o\") current container is an array, so cannot have named members");
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.start_array("a", nullptr); }),
              "start_array(\"a\") current container is an array, so cannot have named members");
}

TEST(JSONSerialization, WriterBuildsNestedContainers)
{
    cp::JSONSerialization<0> writer(nullptr);
    uint32_t one = 1, two = 2, x = 7;
    double three = 3.0;
    writer.start_array("list", nullptr);
    writer.field(nullptr, one);
    writer.field(nullptr, two);
    writer.start_object(nullptr);
    writer.field("x", x);
    writer.end_object(nullptr);
    writer.end_array("list");
    writer.field("d", three);

    const JSONValue& list = writer.root().at("list");
    ASSERT_EQ(list.arraySize(), 3u);
    EXPECT_TRUE(list.at(uint64_t(1)) == uint64_t(2));
    EXPECT_TRUE(list.at(uint64_t(2)).at("x") == uint64_t(7));
    EXPECT_FALSE(writer.root().at("d").isFloatingPoint());
    EXPECT_EQ(writer.root().at("d").get<double>(), 3.0);
}

TEST(JSONSerialization, ClosingErrors)
{
    cp::JSONSerialization<0> writer(nullptr);
    writer.start_array("a", nullptr);
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.end_array("missing"); }), "JSON object has no key \"missing\"");

    writer.start_array("b", nullptr);
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.end_array("a"); }), "end_array(\"a\") does not match current array");

    writer.start_object("d");
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.end_array("d"); }), "end_array(\"d\") current item is an object not an array");
    writer.start_array("e", nullptr);
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.end_object("e"); }),
              "end_object(\"e\") current item is an array not an object");
    writer.start_object("f");
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.end_object(nullptr); }),
              "end_object() current container is an object, so members must be named");
    writer.start_object("g");
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.end_object("f"); }), "end_object(\"f\") does not match current object");
    writer.start_array("i", nullptr);
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.end_array(nullptr); }),
              "end_array() current container is an object, so members must be named");

    writer.start_array("j", nullptr);
    writer.start_object(nullptr);
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.end_object("k"); }),
              "end_object(\"k\") current container is an array, so cannot have named members");
    writer.start_array(nullptr, nullptr);
    EXPECT_EQ(messageOf<SerializationException>([&] { writer.end_array("k"); }),
              "end_array(\"k\") current container is an array, so cannot have named members");

    cp::JSONSerialization<0> fresh(nullptr);
    EXPECT_EQ(messageOf<SerializationException>([&] { fresh.end_object("x"); }), "end_object(\"x\") has no matching start_object");
}

JSONValue storedMember(const char* key, const JSONValue& value)
{
    JSONValue root = JSONValue::makeObject();
    root[key] = value;
    return root;
}

TEST(JSONSerialization, ReaderRefusesValuesOutOfRangeAndLeavesTheVariable)
{
    int8_t i8 = 1;
    cp::JSONSerialization<1> overflow(nullptr, storedMember("v", JSONValue(int32_t(200))));
    EXPECT_EQ(messageOf<SerializationException>([&] { overflow.field("v", i8); }), "Value 200 is too large for int8");
    EXPECT_EQ(i8, 1);

    uint16_t u16 = 1;
    cp::JSONSerialization<1> underflow(nullptr, storedMember("v", JSONValue(int32_t(-1))));
    EXPECT_EQ(messageOf<SerializationException>([&] { underflow.field("v", u16); }), "Value -1 is too small for uint16");
    EXPECT_EQ(u16, 1);

    uint32_t u32 = 1;
    cp::JSONSerialization<1> missing(nullptr, storedMember("v", JSONValue()));
    EXPECT_EQ(messageOf<SerializationException>([&] { missing.field("w", u32); }), "JSON object has no key \"w\"");
    EXPECT_EQ(messageOf<SerializationException>([&] { missing.field("v", u32); }), "tried to access value of type null as integer");
    EXPECT_EQ(messageOf<SerializationException>([&] { missing.start_object("v"); missing.field("x", u32); }),
              "tried to access value of type null as object");
}

TEST(JSONSerialization, ReaderArrayMustBeConsumedBeforeItCloses)
{
    JSONValue array = JSONValue::makeArray(0);
    for (int32_t i = 0; i < 5; ++i)
        array.pushBack(JSONValue(i));
    cp::JSONSerialization<1> reader(nullptr, storedMember("list", array));
    uint64_t count = 0;
    reader.start_array("list", &count);
    EXPECT_EQ(count, 5u);
    for (int i = 0; i < 4; ++i) {
        int32_t element = -1;
        reader.field(nullptr, element);
        EXPECT_EQ(element, i);
    }
    EXPECT_EQ(messageOf<SerializationException>([&] { reader.end_array("list"); }),
              "end_array(\"list\") called before all elements were consumed. 4items consumed but array has 5 "
              "elements");

    cp::JSONSerialization<1> beyond(nullptr, storedMember("list", JSONValue::makeArray(0)));
    int32_t element;
    beyond.start_array("list", nullptr);
    EXPECT_EQ(messageOf<SerializationException>([&] { beyond.field(nullptr, element); }),
              "JSON array index out of range (index 0 but array size 0)");
}

TEST(JSONSerialization, CheckerReportsEachDifferenceWithItsPath)
{
    JSONValue stored = JSONValue::makeObject();
    stored["x"] = JSONValue(int32_t(4));
    stored["same"] = JSONValue(int32_t(3));
    stored["nan"] = JSONValue(std::nan(""));
    stored["c"] = JSONValue(int32_t(65));
    stored["flag"] = JSONValue(true);
    stored["version"] = JSONValue::makeArray(0);
    stored["version"].pushBack(JSONValue(int32_t(11)));
    stored["preconditions"] = storedMember("x", JSONValue("a"));
    stored["monitors"] = JSONValue::makeArray(3);
    stored["monitors"].at(uint64_t(2)) = storedMember("is_open", JSONValue(false));

    Messages messages;
    cp::JSONSerialization<2> checker(&messages, stored);
    int32_t x = 5;
    double same = 3.0, nan = std::nan("");
    int8_t c = 66;
    bool flag = false, isOpen = true;
    uint32_t version = 12;
    std::string text = "b";
    checker.field("x", x);
    checker.field("same", same);
    checker.field("nan", nan);
    checker.field("c", c);
    checker.field("flag", flag);
    checker.start_array("version", nullptr);
    checker.field(nullptr, version);
    checker.end_array("version");
    checker.start_object("preconditions");
    checker.field("x", text);
    checker.end_object("preconditions");
    checker.start_array("monitors", nullptr);
    checker.start_object(nullptr);
    checker.end_object(nullptr);
    checker.start_object(nullptr);
    checker.end_object(nullptr);
    checker.start_object(nullptr);
    checker.field("is_open", isOpen);
    checker.end_object(nullptr);
    checker.end_array("monitors");

    EXPECT_FALSE(checker.consistent());
    EXPECT_EQ(messages.texts, (std::vector<std::string>{
                                  "x is inconsistent: Expected 4, found 5",
                                  "nan is inconsistent: Expected nan, found nan",
                                  "c is inconsistent: Expected A, found B",
                                  "flag is inconsistent: Expected 1, found 0",
                                  "version[0] is inconsistent: Expected 11, found 12",
                                  "preconditions.x is inconsistent: Expected a, found b",
                                  "monitors[2].is_open is inconsistent: Expected 0, found 1",
                              }));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(text, "b");
}

TEST(JSONSerialization, ReportGoesToTheCallbackWhenThereIsOne)
{
    Messages messages;
    cp::JSONSerialization<0> writer(&messages);
    writer.report("warning");
    EXPECT_EQ(messages.texts, std::vector<std::string>{"warning"});
    cp::JSONSerialization<1> silent(nullptr, JSONValue::makeObject());
    silent.report("nobody listens");
    EXPECT_FALSE(silent.consistent());
}

} // namespace

#include "Framework/Core/Services/BinarySerialization.h"

#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/Services/tests/CheckpointTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using checkpoint_test::DeviceState;
using checkpoint_test::messageOf;
typedef kq::JSONValue::SerializationException SerializationException;

TEST(BinarySerialization, ReaderRestoresWhatTheWriterSavedMemberByMember)
{
    DeviceState saved = DeviceState::busy();
    std::string bytes;
    cp::BinaryWriter writer(bytes);
    saved.serialize(writer);

    DeviceState restored;
    cp::BinaryReader reader(bytes.data(), bytes.size());
    restored.serialize(reader);
    EXPECT_TRUE(restored == saved);
    EXPECT_EQ(saved.registers, restored.registers);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_TRUE(writer.is_saving());
    EXPECT_FALSE(reader.is_saving());
}

// The array's count is what was written, whatever the writer was told.
TEST(BinarySerialization, ArraysKeepTheCountOfTheirElements)
{
    std::string bytes;
    cp::BinaryWriter writer(bytes);
    uint64_t told = 0;
    writer.start_array("regions", &told);
    for (uint32_t base : {0x1000u, 0x3000u}) {
        writer.start_object(nullptr);
        writer.field("base", base);
        writer.end_object(nullptr);
    }
    uint64_t inner = 7;
    writer.start_array(nullptr, &inner);
    writer.end_array(nullptr);
    writer.end_array("regions");

    cp::BinaryReader reader(bytes.data(), bytes.size());
    uint64_t count = 0;
    reader.start_array("regions", &count);
    EXPECT_EQ(3u, count);
}

// What does not follow the calls of the save ends the restore, naming where.
TEST(BinarySerialization, ReadsThatDoNotFollowTheSaveFail)
{
    std::string bytes;
    cp::BinaryWriter writer(bytes);
    uint32_t word = 5;
    writer.start_object("impl");
    writer.field("word", word);
    writer.end_object("impl");

    struct Case
    {
        const char* what;
        std::function<void(cp::BinaryReader&)> reads;
        std::string message;
    } cases[] = {
        {"another kind", [](cp::BinaryReader& r) { uint64_t v; r.start_object("impl"); r.field("word", v); },
         "The snapshot holds another kind of value than \"word\""},
        {"an array for an object", [](cp::BinaryReader& r) { r.start_array("impl", nullptr); },
         "The snapshot holds another kind of value than \"impl\""},
        {"past the end", [](cp::BinaryReader& r) {
             uint32_t v; r.start_object("impl"); r.field("word", v); r.end_object("impl"); r.field("more", v); },
         "The snapshot ends before \"more\""},
    };
    for (const Case& c : cases) {
        cp::BinaryReader reader(bytes.data(), bytes.size());
        EXPECT_EQ(c.message, messageOf<SerializationException>([&] { c.reads(reader); })) << c.what;
    }
    cp::BinaryReader truncated(bytes.data(), bytes.size() - 2);
    truncated.start_object("impl");
    EXPECT_EQ("The snapshot ends before \"word\"",
              messageOf<SerializationException>([&] { truncated.field("word", word); }));
}

TEST(BinarySerialization, ContainersClosedWhereNoneIsOpenFail)
{
    std::string bytes;
    cp::BinaryWriter writer(bytes);
    EXPECT_EQ("Object \"impl\" closed where none is open",
              messageOf<SerializationException>([&] { writer.end_object("impl"); }));
    writer.start_object("impl");
    EXPECT_EQ("Array \"impl\" closed where none is open",
              messageOf<SerializationException>([&] { writer.end_array("impl"); }));
}

} // namespace

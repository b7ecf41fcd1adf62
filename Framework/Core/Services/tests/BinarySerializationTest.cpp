#include "Framework/Core/Services/BinarySerialization.h"

#include "Framework/Core/Services/CheckpointArrays.h"

#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/Services/tests/CheckpointTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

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

// Zero takes a byte; a negative zero keeps its sign.
TEST(BinarySerialization, ZerosAreShortAndComeBackWithTheirBits)
{
    DeviceState zeros;
    std::string bytes;
    cp::BinaryWriter writer(bytes);
    zeros.serialize(writer);
    double negativeZero = -0.0;
    writer.field("negative", negativeZero);
    EXPECT_LT(bytes.size(), 32u);

    DeviceState restored = DeviceState::busy();
    cp::BinaryReader reader(bytes.data(), bytes.size());
    restored.serialize(reader);
    double value = 1;
    reader.field("negative", value);
    EXPECT_TRUE(restored == zeros);
    EXPECT_TRUE(std::signbit(value));
    EXPECT_EQ(0.0, value);

    // A run of zeros takes a few bytes, and ends where another value comes.
    std::vector<uint32_t> pixels(100000);
    pixels[70000] = 7;
    bytes.clear();
    cp::BinaryWriter runs(bytes);
    cp::serializeArray(runs, "pixels", pixels.data(), pixels.size());
    EXPECT_LT(bytes.size(), 64u);
    std::vector<uint32_t> back(pixels.size(), 1);
    cp::BinaryReader runReader(bytes.data(), bytes.size());
    cp::serializeArray(runReader, "pixels", back.data(), back.size());
    EXPECT_EQ(pixels, back);
    EXPECT_TRUE(runReader.atEnd());
}

// An array stored whole comes back read element by element, and the other way
// round; runs of zeros end where a nonzero element, a zero of another kind
// or the array's end comes.
TEST(BinarySerialization, ArraysStoredWholeOrByElementReadBackEitherWay)
{
    struct Arrays
    {
        uint32_t words[9] = {0, 0, 3, 0, 0, 0, 0, 9, 0};
        bool flags[5] = {false, false, true, false, false};
        double values[4] = {0.0, -0.0, 0.0, 2.5};
    };
    for (bool writeWhole : {false, true})
        for (bool readWhole : {false, true}) {
            auto transfer = [](cp::SerializationInterface& state, Arrays& arrays, bool whole) {
                if (whole) {
                    cp::serializeArray(state, "words", arrays.words);
                    cp::serializeArray(state, "flags", arrays.flags);
                    cp::serializeArray(state, "values", arrays.values);
                    return;
                }
                auto byElement = [&](const char* name, auto& array) {
                    uint64_t length = std::size(array);
                    state.start_array(name, &length);
                    for (auto& element : array)
                        state.field(nullptr, element);
                    state.end_array(name);
                };
                byElement("words", arrays.words);
                byElement("flags", arrays.flags);
                byElement("values", arrays.values);
            };
            Arrays saved;
            std::string bytes;
            cp::BinaryWriter writer(bytes);
            transfer(writer, saved, writeWhole);

            Arrays restored;
            std::fill(std::begin(restored.words), std::end(restored.words), 1u);
            std::fill(std::begin(restored.flags), std::end(restored.flags), true);
            std::fill(std::begin(restored.values), std::end(restored.values), 1.0);
            cp::BinaryReader reader(bytes.data(), bytes.size());
            transfer(reader, restored, readWhole);
            const std::string where = std::string("written ") + (writeWhole ? "whole" : "by element") + ", read " +
                                      (readWhole ? "whole" : "by element");
            EXPECT_TRUE(std::equal(std::begin(saved.words), std::end(saved.words), restored.words)) << where;
            EXPECT_TRUE(std::equal(std::begin(saved.flags), std::end(saved.flags), restored.flags)) << where;
            for (size_t i = 0; i < std::size(saved.values); ++i)
                EXPECT_EQ(std::signbit(saved.values[i]), std::signbit(restored.values[i])) << where << " " << i;
            EXPECT_EQ(2.5, restored.values[3]) << where;
            EXPECT_TRUE(reader.atEnd()) << where;
        }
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

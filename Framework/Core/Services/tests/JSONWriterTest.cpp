#include "Framework/Core/Services/JSONWriter.h"

#include "Framework/Core/Services/JSONReader.h"
#include "Framework/Core/Services/JSONValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

namespace {

using kq::JSONValue;

std::string written(kq::JSONStreamWriter& writer, const JSONValue& value)
{
    std::ostringstream out;
    writer.write(out, value);
    return out.str();
}

std::string compact(const JSONValue& value)
{
    kq::JSONStreamWriter writer(false, false);
    return written(writer, value);
}

std::string checkpointText(const JSONValue& value)
{
    kq::JSONCheckpointWriter writer;
    return written(writer, value);
}

JSONValue readBack(const std::string& text)
{
    std::istringstream in(text);
    kq::JSONStreamReader reader(in);
    JSONValue value;
    EXPECT_TRUE(reader.parse(value, false)) << text << "\n" << reader.messages();
    return value;
}

JSONValue member(const char* key, const JSONValue& value)
{
    JSONValue object = JSONValue::makeObject();
    object[key] = value;
    return object;
}

TEST(JSONStreamWriter, StringBytesAreEscapedAndComeBackUnchanged)
{
    const std::string bytes("\"\\\t\x01\xE9", 5);
    EXPECT_EQ(compact(JSONValue(bytes)), "\"\\\"\\\\\\t\\u0001\\u00e9\"");
    EXPECT_EQ(readBack(compact(JSONValue(bytes))).get<std::string>(), bytes);

    EXPECT_EQ(compact(JSONValue("a/b")), "\"a/b\"");
    EXPECT_EQ(compact(JSONValue("\x7F")), "\"\\u007f\"");
    EXPECT_EQ(compact(JSONValue("\b\f\n\r")), "\"\\b\\f\\n\\r\"");

    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    EXPECT_EQ(readBack(checkpointText(JSONValue(all))).get<std::string>(), all);
}

TEST(JSONStreamWriter, IntegersInDecimalOrHexadecimal)
{
    kq::JSONStreamWriter hex(true, false);
    EXPECT_EQ(written(hex, JSONValue(int32_t(255))), "0xff");
    EXPECT_EQ(written(hex, JSONValue(int32_t(-1))), "-1");
    EXPECT_EQ(compact(JSONValue(int32_t(255))), "255");
    EXPECT_EQ(compact(JSONValue(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
    EXPECT_EQ(compact(JSONValue(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(readBack(written(hex, JSONValue(std::numeric_limits<uint64_t>::max()))).get<uint64_t>(),
              std::numeric_limits<uint64_t>::max());

    // The caller's stream format stays as it was.
    std::ostringstream out;
    out << std::hex;
    kq::JSONStreamWriter plain(false, false);
    plain.write(out, JSONValue(int32_t(255)));
    out << 255;
    EXPECT_EQ(out.str(), "255ff");
}

// Whatever the stream's precision, a double is written in the shortest form
// that reads back as the same bits.
TEST(JSONStreamWriter, FloatingPointReadsBackBitForBit)
{
    const double cases[] = {
        2.5, 0.1, 1e-07, 1234567.5, 3.14159265, std::nextafter(1.0, 0.0), 1.4901161193847656e-08, -0.3,
        1e20, 18446744073709551616.0, -9223372036854777856.0,
        std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
    };
    for (const double value : cases) {
        for (const std::string& text : {checkpointText(JSONValue(value)), compact(JSONValue(value))}) {
            const JSONValue back = readBack(text);
            ASSERT_TRUE(back.isFloatingPoint()) << text;
            const double read = back.get<double>();
            EXPECT_EQ(0, std::memcmp(&read, &value, sizeof value)) << text;
        }
    }
    EXPECT_EQ(checkpointText(JSONValue(0.1)), "0.1");
    EXPECT_EQ(checkpointText(JSONValue(3.14159265)), "3.14159265");

    std::ostringstream out;
    out.precision(3);
    kq::JSONStreamWriter writer(false, false);
    writer.write(out, JSONValue(1234567.5));
    EXPECT_EQ(readBack(out.str()).get<double>(), 1234567.5) << out.str();
}

TEST(JSONStreamWriter, NonFiniteNumbersStayReadable)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(readBack(compact(JSONValue(inf))).get<double>(), inf);
    EXPECT_EQ(readBack(compact(JSONValue(-inf))).get<double>(), -inf);
    EXPECT_TRUE(readBack(compact(JSONValue(std::nan("")))).isNull());
}

TEST(JSONStreamWriter, CompactAndPrettyLayout)
{
    JSONValue object = JSONValue::makeObject();
    object["a"] = JSONValue(int32_t(1));
    object["b"] = JSONValue::makeArray(0);
    object["b"].pushBack(JSONValue(int32_t(1)));
    object["b"].pushBack(JSONValue(int32_t(2)));
    object["c"] = member("d", JSONValue());
    EXPECT_EQ(compact(object), "{\"a\":1,\"b\":[1,2],\"c\":{\"d\":null}}");

    kq::JSONStreamWriter pretty(false, true);
    EXPECT_EQ(written(pretty, object),
              "{\n    \"a\" : 1,\n    \"b\" : [1, 2],\n    \"c\" : {\n        \"d\" : null\n    }\n}");
    EXPECT_EQ(written(pretty, JSONValue::makeObject()), "{\n}");
    EXPECT_EQ(written(pretty, JSONValue::makeArray(0)), "[]");
    EXPECT_EQ(compact(JSONValue::makeObject()), "{}");
    EXPECT_EQ(compact(JSONValue::makeArray(0)), "[]");
    EXPECT_EQ(compact(JSONValue(true)) + compact(JSONValue(false)), "truefalse");
    // The indentation is back at its start after each value.
    EXPECT_EQ(written(pretty, member("x", JSONValue())), "{\n    \"x\" : null\n}");
}

TEST(JSONCheckpointWriter, ComponentAndVersionLeadInEveryObject)
{
    JSONValue object = JSONValue::makeObject();
    object["b"] = JSONValue(int32_t(2));
    object["component"] = JSONValue("c");
    object["a"] = JSONValue(int32_t(1));
    object["version"] = JSONValue(int32_t(3));
    EXPECT_EQ(checkpointText(object),
              "{\n    \"component\" : \"c\",\n    \"version\" : 3,\n    \"a\" : 1,\n    \"b\" : 2\n}");

    JSONValue array = JSONValue::makeArray(0);
    array.pushBack(object);
    EXPECT_EQ(checkpointText(array),
              "[{\n    \"component\" : \"c\",\n    \"version\" : 3,\n    \"a\" : 1,\n    \"b\" : 2\n}]");
    EXPECT_EQ(checkpointText(member("outer", object)),
              "{\n    \"outer\" : {\n        \"component\" : \"c\",\n        \"version\" : 3,\n"
              "        \"a\" : 1,\n        \"b\" : 2\n    }\n}");

    EXPECT_EQ(checkpointText(member("version", JSONValue(int32_t(1)))), "{\n    \"version\" : 1\n}");
    JSONValue lookalikes = JSONValue::makeObject();
    lookalikes["versions"] = JSONValue(int32_t(1));
    lookalikes["Component"] = JSONValue(int32_t(2));
    EXPECT_EQ(checkpointText(lookalikes), "{\n    \"Component\" : 2,\n    \"versions\" : 1\n}");
    EXPECT_TRUE(readBack(checkpointText(object)) == object);
}

TEST(JSONStreamWriter, MemberNamesAreEscapedLikeStringsAndReadBack)
{
    const std::string key("a\"b\\\xE9", 5);
    const JSONValue object = member(key.c_str(), JSONValue());
    const std::string compactText = compact(object);
    EXPECT_EQ(compactText, "{\"a\\\"b\\\\\\u00e9\":null}");
    // The checkpoint writer leaves the stream's integer format as it found it.
    std::ostringstream out;
    kq::JSONCheckpointWriter writer;
    writer.write(out, object);
    out << ' ' << 255;
    EXPECT_EQ(out.str(), "{\n    \"a\\\"b\\\\\\u00e9\" : null\n} 255");
    for (const std::string& text : {compactText, checkpointText(object)})
        EXPECT_TRUE(readBack(text) == object) << text;
}

} // namespace

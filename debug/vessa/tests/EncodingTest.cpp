// The protocol's values, its word encoding and its text form: the code table,
// the text helpers, value conversions, the writer's and the reader's word
// layouts, the relaxed parser, the five printer styles, and round trips of
// random values through both encodings.
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/core/VessaU64JsonReader.h"
#include "debug/vessa/core/VessaU64JsonWriter.h"
#include "debug/vessa/core/VessaValue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using Words = std::vector<uint64_t>;

Words parse(const std::string& text)
{
    VessaU64JsonWriter writer;
    jsonToU64Json(text, writer);
    return Words(writer.data(), writer.data() + writer.size());
}

std::string print(int style, const Words& words)
{
    std::ostringstream out;
    EXPECT_EQ(0, u64JsonToJson(style, words.data(), words.size(), out)) << out.str();
    return out.str();
}

std::string printError(const Words& words)
{
    std::ostringstream out;
    EXPECT_EQ(E_u64json_encoding_error, u64JsonToJson(0, words.data(), words.size(), out));
    return out.str();
}

struct Caught {
    int32_t errorCode = E_ok;
    std::string message;
    std::string data;
    const std::string& getData() const { return data; }
};

template <class F>
Caught caught(F f)
{
    try {
        f();
    } catch (const VessaErrorException& error) {
        return {error.errorCode, error.getMessage(), error.getData()};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

template <class F>
std::string messageOf(F f)
{
    try {
        f();
    } catch (const VessaErrorException& error) {
        return std::to_string(error.errorCode) + " " + error.getMessage();
    }
    return "no exception";
}

TEST(VessaErrors, NamesTextsAndDescriptions)
{
    EXPECT_STREQ("(unknown error code)", errorCodeName(0xE127));
    EXPECT_EQ("(unknown error code 0xe127)", errorCodeToString(0xE127));
    EXPECT_EQ("E_u64json_encoding_error", errorCodeToString(-176));
    EXPECT_EQ("(unknown error code -0x0001)", errorCodeToString(-1));
    EXPECT_EQ("(unknown error code -0x0005)", errorCodeToString(-5));
    EXPECT_STREQ("E_simulation_running", errorCodeName(0xE14E));
    EXPECT_STREQ("E_writing_init_time_parameter", errorCodeName(0xE128));
    EXPECT_STREQ("E_invalid_numeric_value", errorCodeName(0xEF13));

    VessaErrorException plain(E_function_not_supported_by_instance);
    EXPECT_STREQ("VessaErrorException(errorCode=E_function_not_supported_by_instance)", plain.what());
    VessaInternalError internal("Tried to read request id from a notification");
    EXPECT_STREQ("VessaInternalError(errorCode=E_internal_error, message=Tried to read request id from a notification)",
                 internal.what());
    const char* first = internal.what();
    EXPECT_EQ(first, internal.what());
    VessaInternalError copy(internal);
    EXPECT_NE(first, copy.what());
    EXPECT_STREQ(first, copy.what());

    VessaErrorExceptionCString constant(E_timeout, "fixed");
    constant.setMessage("changed");
    EXPECT_EQ("fixed", constant.getMessage());
    VessaErrorUnknownMember member("foo");
    EXPECT_STREQ("VessaErrorUnknownMember(errorCode=E_unknown_member, message=Unknown object member., "
                 "data={name:\"foo\"})",
                 member.what());
}

TEST(VessaText, Helpers)
{
    struct BoolCase {
        const char* text;
        bool value;
        bool error;
    } boolCases[] = {{"  Enabled\n", true, false}, {"0x10", true, false}, {"0", false, false},
                     {"1.5", true, false},         {"0.0", false, false}, {"maybe", false, true},
                     {"", false, true},            {"NO", false, false}};
    for (const BoolCase& c : boolCases) {
        bool error = false;
        EXPECT_EQ(c.value, parseBool(c.text, error)) << c.text;
        EXPECT_EQ(c.error, error) << c.text;
    }
    EXPECT_EQ("", trim(" \t\v\r\n "));
    EXPECT_EQ("NONAME", makeCName(""));
    EXPECT_EQ("N9", makeCName("9"));
    EXPECT_EQ("N1st_reg", makeCName("1st.reg"));
    EXPECT_EQ("U_x", makeCName("_x"));
    EXPECT_EQ("_x", makeCName(".x"));
    EXPECT_TRUE(split("", ',').empty());
    EXPECT_EQ((std::vector<std::string>{"", ""}), split(",", ','));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "", "c"}), split("a, b,,c", ',', 0, true));
    EXPECT_EQ((std::vector<std::string>{"a", "b,c"}), split("a,b,c", ',', 1));
    EXPECT_EQ("a-b", join({"a", "b"}, "-"));
    EXPECT_TRUE(isWithinInstancePrefix("board.uart", "board"));
    EXPECT_FALSE(isWithinInstancePrefix("boardX", "board"));
    EXPECT_TRUE(isWithinInstancePrefix("x", ""));
    EXPECT_EQ("\"a\\\"\\\\\\n\\u0001\\u00c3\\u00a9/\"", toJsonString("a\"\\\n\x01\xc3\xa9/", true));

    std::ostringstream s;
    printS64Json(-2147483647, s);
    s << ' ';
    printS64Json(-2147483648LL, s);
    s << ' ';
    printU64Json(4294967296ull, s);
    EXPECT_EQ("-2147483647 {\"__VessaS64H\":4294967295,\"__Vessa64L\":2147483648} "
              "{\"__VessaU64H\":1,\"__Vessa64L\":0}",
              s.str());
    EXPECT_EQ(std::string(5000, 'x'), stringprintf("%s", std::string(5000, 'x').c_str()));
    unsetenv("VESSA_TEST_NUMBER");
    EXPECT_EQ(7u, getEnvU64("VESSA_TEST_NUMBER", 7));
    setenv("VESSA_TEST_NUMBER", "0x20", 1);
    EXPECT_EQ(32u, getEnvU64("VESSA_TEST_NUMBER", 7));
}

TEST(VessaValue, ConversionsAcceptAndRefuse)
{
    EXPECT_EQ(1u, uint64_t(VessaValue(true)));
    EXPECT_EQ(0, int64_t(VessaValue(false)));
    EXPECT_EQ(1.0, double(VessaValue(true)));
    EXPECT_TRUE(bool(VessaValue::fromS64(1)));
    EXPECT_EQ(INT64_MAX, int64_t(VessaValue(uint64_t(INT64_MAX))));
    EXPECT_EQ(0u, uint64_t(VessaValue::fromS64(0)));

    struct Refusal {
        const char* what;
        std::string message;
        std::function<void()> convert;
    } refusals[] = {
        {"2 to bool", "Not implicitly converting non-0/1 integer to bool.", [] { (void)bool(VessaValue(uint64_t(2))); }},
        {"2^63 to s64", "Not implicitly converting high positive integer to NumberS64.",
         [] { (void)int64_t(VessaValue(uint64_t(1) << 63)); }},
        {"-1 to u64", "Not implicitly converting negative integer to NumberU64.",
         [] { (void)uint64_t(VessaValue::fromS64(-1)); }},
        {"1.0 to bool", "Not implicitly converting Null/String/Array/Object/NumberDouble to bool.",
         [] { (void)bool(VessaValue(1.0)); }},
        {"1.0 to u64", "Not implicitly converting Null/String/Array/Object/NumberDouble to NumberU64.",
         [] { (void)uint64_t(VessaValue(1.0)); }},
        {"null to double", "Not implicitly converting Null/String/Array/Object to NumberDouble.",
         [] { (void)double(VessaValue()); }},
        {"number to string", "Not implicitly converting non-String to String.",
         [] { (void)VessaValue(uint64_t(1)).getString(); }},
    };
    for (const Refusal& r : refusals) {
        Caught error = caught(r.convert);
        EXPECT_EQ(E_type_mismatch, error.errorCode) << r.what;
        EXPECT_EQ(r.message, messageOf(r.convert).substr(6)) << r.what;
    }

    VessaValue bytes;
    const uint8_t five[] = {1, 2, 3, 4, 5};
    bytes.setByteArray(five, sizeof five);
    size_t count = 0;
    const uint64_t* words = bytes.getU64JsonDataForObjectOrArray(count);
    EXPECT_EQ((Words{0x8000000000000001ull, 0x0504030201ull}), Words(words, words + count));

    VessaValue kept(uint64_t(9));
    EXPECT_EQ(E_type_mismatch, caught([&] { kept.setU64JsonDataForObjectOrArray(VessaValue::String, words, 1); }).errorCode);
    EXPECT_EQ(VessaValue(uint64_t(9)), kept);
}

TEST(VessaU64JsonWriter, WordLayouts)
{
    struct Case {
        const char* what;
        std::function<void(VessaU64JsonWriter&)> write;
        Words words;
    } cases[] = {
        {"u64 2^60-1", [](VessaU64JsonWriter& w) { w.writeU64((1ull << 60) - 1); }, {(1ull << 60) - 1}},
        {"u64 2^60", [](VessaU64JsonWriter& w) { w.writeU64(1ull << 60); }, {0xC000000000000000ull, 1ull << 60}},
        {"u64 top", [](VessaU64JsonWriter& w) { w.writeU64(0xF000000000000000ull); }, {0xF000000000000000ull}},
        {"s64 -2^60", [](VessaU64JsonWriter& w) { w.writeS64(-(1ll << 60)); }, {0x1000000000000000ull}},
        {"s64 -2^60-1", [](VessaU64JsonWriter& w) { w.writeS64(-(1ll << 60) - 1); },
         {0xC100000000000000ull, 0xEFFFFFFFFFFFFFFFull}},
        {"s64 2^60", [](VessaU64JsonWriter& w) { w.writeS64(1ll << 60); }, {0xC100000000000000ull, 1ull << 60}},
        {"s64 5", [](VessaU64JsonWriter& w) { w.writeS64(5); }, {5}},
        {"empty string", [](VessaU64JsonWriter& w) { w.writeString(""); }, {0x2000000000000000ull}},
        {"abcdefg", [](VessaU64JsonWriter& w) { w.writeString("abcdefg"); }, {0x6766656463626107ull}},
        {"line feed at 6", [](VessaU64JsonWriter& w) { w.writeString("abcdef\n"); },
         {0xCC00000000000007ull, 0x000A666564636261ull}},
        {"control chars short", [](VessaU64JsonWriter& w) { w.writeString("\x01\x02"); }, {0x2000000000020102ull}},
        {"8 bytes", [](VessaU64JsonWriter& w) { const uint8_t b[8] = {1}; w.writeByteArray(b, 8); },
         {0x8000000000000001ull, 1}},
        {"0 bytes", [](VessaU64JsonWriter& w) { w.writeByteArray(nullptr, 0); }, {0x8000000000000000ull}},
        {"untouched response", [](VessaU64JsonWriter& w) { w.openResponse(7); },
         {0xE220000000000005ull, ~0ull, 7, 0, 0xCD00000000000000ull}},
        {"error -176", [](VessaU64JsonWriter& w) { w.openResponse(0).setError(-176, "", VessaValue()); },
         {0xE220000000000006ull, ~0ull, 0, 0xFFFFFFFFFFFFFF50ull, 0x2000000000000000ull, 0xCD00000000000000ull}},
    };
    for (const Case& c : cases) {
        VessaU64JsonWriter writer;
        c.write(writer);
        EXPECT_EQ(c.words, Words(writer.data(), writer.data() + writer.size())) << c.what;
    }

    VessaU64JsonWriter writer;
    writer.writeString(std::string(256, 'x'));
    EXPECT_EQ(0xCC00000000000100ull, writer[0]);
    writer.clear();
    writer.writeString(std::string(255, 'x'));
    EXPECT_EQ(32u, writer.size());
    EXPECT_EQ(0x20644974736E6906ull, VessaU64JsonEncodedKey("instId").words[0]);
}

TEST(VessaU64JsonWriter, WorkedExampleRequest)
{
    const Words expected = {0xE020000000000009ull, 0x0000000700000005ull, 3, 0x636E6174736E690Dull,
                            0x0000676E69705F65ull, 0xB000000000000004ull, 1, 0x20644974736E6906ull, 3};
    VessaU64JsonWriter writer;
    VessaRequestWriter request(writer, "instance_ping", 3);
    request.setRequestId(0x0000000700000005ull);
    request.close();
    EXPECT_EQ(expected, Words(writer.data(), writer.data() + writer.size()));
    EXPECT_EQ(expected, parse("{\"jsonrpc\":\"2.0\",\"id\":30064771077,\"method\":\"instance_ping\",\"params\":{\"instId\":3}}"));
    EXPECT_EQ(expected,
              parse("{\"jsonrpc\": \"2.0\", \"id\": 30064771077, \"method\": \"instance_ping\", \"params\": {\"instId\": 3}}"));
    EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"id\":30064771077,\"method\":\"instance_ping\",\"params\":{\"instId\":3}}",
              print(0, expected));
    EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"id\":{\"__VessaU64H\":7,\"__Vessa64L\":5},\"method\":\"instance_ping\","
              "\"params\":{\"instId\":3}}",
              print(1, expected));
    EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"id\":30064771077,\"result\":null}",
              print(0, {0xE220000000000005ull, 0x0000000700000005ull, 7, 0, 0xCD00000000000000ull}));
    // Without its jsonrpc member the text is a plain object.
    EXPECT_EQ(0xBu, parse("{\"id\":1,\"method\":\"m\"}")[0] >> 60);
}

TEST(VessaU64JsonWriter, SetValueAtPath)
{
    auto replace = [](const std::string& json, const std::string& path) {
        const Words source = parse(json);
        VessaU64JsonReader reader(source);
        VessaU64JsonWriter writer;
        const uint64_t nine = 9;
        writer.setValueAtPath(reader, path, &nine, 1);
        return print(0, Words(writer.data(), writer.data() + writer.size()));
    };
    EXPECT_EQ("{\"x\":1,\"a\":{\"b\":9}}", replace("{x:1}", "a.b"));
    EXPECT_EQ("{\"a\":{\"b\":9,\"c\":\"s\"}}", replace("{a:{b:1,c:'s'}}", "a.b"));
    EXPECT_EQ("{\"a\":{\"b\":9}}", replace("5", "a.b"));
    EXPECT_EQ("9", replace("{a:1}", ""));
    // Every member of the name is replaced, not only the first.
    EXPECT_EQ("{\"a\":9,\"x\":2,\"a\":9}", replace("{a:1,x:2,a:3}", "a"));
    EXPECT_EQ("{\"a\":{\"b\":9},\"a\":{\"c\":4,\"b\":9}}", replace("{a:{b:1},a:{c:4}}", "a.b"));
}

TEST(VessaU64JsonReader, NumberForms)
{
    auto reader = [](Words words) { return std::make_shared<Words>(std::move(words)); };
    auto u64 = [](const Words& w) { VessaU64JsonReader r(w); return r.readNumberU64(); };
    auto s64 = [](const Words& w) { VessaU64JsonReader r(w); return r.readS64(); };
    auto dbl = [](double x) { uint64_t b; std::memcpy(&b, &x, 8); return Words{0xCA00000000000000ull, b}; };
    (void)reader;
    EXPECT_EQ(~0ull, u64({~0ull}));
    EXPECT_EQ(-1, s64({0x1FFFFFFFFFFFFFFFull}));
    EXPECT_EQ(5u, u64({0xC100000000000000ull, 5}));
    EXPECT_EQ(3u, u64(dbl(3.9)));
    EXPECT_EQ(INT64_MIN, s64(dbl(-9223372036854775808.0)));
    EXPECT_EQ(1u, u64({0xCF00000000000000ull}));

    struct Refusal {
        Words words;
        bool asSigned;
        std::string message;
    } refusals[] = {
        {{~0ull}, true, "Cannot convert non-numeric type or high positive number to NumberS64."},
        {{0x1FFFFFFFFFFFFFFFull}, false, "Cannot convert negative number to NumberU64."},
        {{0xC100000000000000ull, ~0ull}, false, "Cannot convert negative number to NumberU64."},
        {dbl(-0.5), false, "Double out of range when converting to NumberU64."},
        {dbl(18446744073709551616.0), false, "Double out of range when converting to NumberU64."},
        {dbl(std::nan("")), false, "Double out of range when converting to NumberU64."},
        {dbl(9223372036854775808.0), true, "Double out of range when converting to NumberS64."},
        {{0xC000000000000000ull, 1ull << 63}, true, "Cannot convert high positive number to NumberS64."},
        {{0x2000000000000000ull}, false, "Cannot convert non-numeric type to Number."},
    };
    for (const Refusal& r : refusals) {
        VessaU64JsonReader rd(r.words);
        auto read = [&] { r.asSigned ? (void)rd.readS64() : (void)rd.readNumberU64(); };
        EXPECT_EQ(std::to_string(E_type_mismatch) + " " + r.message, messageOf(read));
        EXPECT_EQ(r.words.data(), rd.position()) << r.message;
    }
    const Words oneWord = {1};
    VessaU64JsonReader one(oneWord);
    EXPECT_TRUE(one.readBool());
    const Words two = {2};
    VessaU64JsonReader bad(two);
    EXPECT_EQ(std::to_string(E_type_mismatch) + " Cannot convert value to bool.", messageOf([&] { bad.readBool(); }));
}

TEST(VessaU64JsonReader, MalformedWordsGetTheirMessages)
{
    const std::string encoding = std::to_string(E_u64json_encoding_error) + " ";
    const std::string mismatch = std::to_string(E_type_mismatch) + " ";
    struct Case {
        Words words;
        std::function<void(VessaU64JsonReader&)> read;
        std::string message;
    } cases[] = {
        {{0xCC00000000000009ull, 0}, [](VessaU64JsonReader& r) { r.readString(); }, encoding + "Out of data."},
        {{0xB000000000000001ull, 0}, [](VessaU64JsonReader& r) { r.openObject(); }, encoding + "Malformatted object."},
        {{0xB000000000000005ull, 1, 0}, [](VessaU64JsonReader& r) { r.openObject(); },
         encoding + "Object length exceeds data length."},
        {{0xA000000000000005ull, 1, 0}, [](VessaU64JsonReader& r) { r.openArray(); },
         encoding + "Array length exceeds data length."},
        {{5}, [](VessaU64JsonReader& r) { r.openObject(); }, mismatch + "Expected object."},
        {{0xE021000000000004ull, 0, 0, 0x2000000000000000ull}, [](VessaU64JsonReader& r) { r.readRequest(); },
         encoding + "Unrecognised JSON-RPC version"},
        {{0xE220000000000005ull, 0, 0, 0, 0}, [](VessaU64JsonReader& r) { r.readRequest(); },
         mismatch + "Expected request."},
        {{0xE020000000000009ull, 0, 0, 0}, [](VessaU64JsonReader& r) { r.readRequest(); },
         encoding + "Request length exceeds data length."},
        {{0x9000000000000000ull}, [](VessaU64JsonReader& r) { r.valueSize(); },
         encoding + "Invalid MSB4 in uint64_t 0x9000000000000000."},
        {{0xC9FFFFFFFFFFFFFFull}, [](VessaU64JsonReader& r) { r.skipValue(); },
         encoding + "Invalid MSB8 in uint64_t 0xC9FFFFFFFFFFFFFF."},
        {{0xB000000000000000ull}, [](VessaU64JsonReader& r) { r.skipValue(); }, encoding + "Malformatted object."},
        {{5}, [](VessaU64JsonReader& r) { r.readString(true); }, encoding + "Member name is not a string."},
        {{0xA000000000000004ull, 2, 1, 0x2000000000000000ull}, [](VessaU64JsonReader& r) { Words v; r.readU64Array(v); },
         mismatch + "Cannot convert non-numeric type to Number."},
        {{0x800000000000000Full, 1}, [](VessaU64JsonReader& r) { Words v; r.readU64Array(v); }, encoding + "Out of data."},
        {{}, [](VessaU64JsonReader& r) { r.peekType(); }, encoding + "Out of data."},
        {{0xCD00000000000001ull}, [](VessaU64JsonReader& r) { r.readNull(); },
         mismatch + "Got non-Null value when expecting Null."},
    };
    for (const Case& c : cases) {
        VessaU64JsonReader reader(c.words);
        EXPECT_EQ(c.message, messageOf([&] { c.read(reader); }));
    }
}

TEST(VessaU64JsonReader, MembersByKey)
{
    // The first word of "instanceX" matches that of "instanceY"; only the second differs.
    const Words words = parse("{instanceX:1,instanceY:2,n:'s'}");
    VessaU64JsonReader reader(words);
    VessaU64JsonReader::ObjectReader object = reader.openObject();
    uint64_t value = 0;
    EXPECT_TRUE(object.readOptionalU64(VessaU64JsonEncodedKey("instanceY"), value));
    EXPECT_EQ(2u, value);
    EXPECT_FALSE(object.readOptionalU64(VessaU64JsonEncodedKey("absent"), value));
    Caught missing = caught([&] { object.readRequiredU64(VessaU64JsonEncodedKey("absent"), value); });
    EXPECT_EQ(E_unknown_member, missing.errorCode);
    EXPECT_EQ("{name:\"absent\"}", missing.getData());
    Caught wrong = caught([&] { object.readRequiredU64(VessaU64JsonEncodedKey("n"), value); });
    EXPECT_EQ(E_type_mismatch, wrong.errorCode);
    EXPECT_EQ("{name:\"n\"}", wrong.getData());
    object.close();
    EXPECT_FALSE(reader.hasData());

    VessaValue stored;
    VessaU64JsonReader again(words);
    again.readValue(stored);
    EXPECT_EQ(VessaValue::Object, stored.getType());
    VessaU64JsonWriter writer;
    writer.writeValue(stored);
    EXPECT_EQ(words, Words(writer.data(), writer.data() + writer.size()));
}

TEST(VessaJsonParser, Texts)
{
    struct Case {
        const char* text;
        Words words;
    } cases[] = {
        {" 5 ", {5}},
        {"-5", {0x1FFFFFFFFFFFFFFBull}},
        {"-0", {0}},
        {"+7", {7}},
        {"0x10", {16}},
        {"010", {8}},
        {"18446744073709551615", {~0ull}},
        {"-9223372036854775808", {0xC100000000000000ull, 1ull << 63}},
        {"[1,2,3]", {0x8000000000000003ull, 1, 2, 3}},
        {"[]", {0xA000000000000002ull, 0}},
        {"[-1]", {0x8000000000000001ull, ~0ull}},
        {"[1,]", {0x8000000000000001ull, 1}},
        {"[1,'a']", {0xA000000000000004ull, 2, 1, 0x2000000000006101ull}},
        {"{__VessaU64H:1,__Vessa64L:2}", {(1ull << 32) + 2}},
        {"{\"__VessaS64H\":4294967295,\"__Vessa64L\":4294967295}", {0x1FFFFFFFFFFFFFFFull}},
        {"'\\u00e9'", {0x200000000000A9C3ull << 0 | 0}},
        {"1.5", {0xCA00000000000000ull, 0x3FF8000000000000ull}},
        {"1e3", {0xCA00000000000000ull, 0x408F400000000000ull}},
        {"0x1p4", {0xCA00000000000000ull, 0x4030000000000000ull}},
        {"true", {0xCF00000000000000ull}},
        {"{\"__VessaU64H\":1,\"__Vessa64\\u004c\":2}", {(1ull << 32) + 2}},
    };
    cases[15].words = {0x2000000000A9C302ull};
    for (const Case& c : cases)
        EXPECT_EQ(c.words, parse(c.text)) << c.text;

    // Halves that do not make exactly a split integer (one missing, or a
    // comma after the last) leave a plain object, and no message id.
    for (const char* text : {"{__VessaU64H:1}", "{__VessaU64H:1,__Vessa64L:2,}",
                             "{jsonrpc:'2.0',id:{__VessaU64H:0,__Vessa64L:5,},result:1}"})
        EXPECT_EQ(0xBu, parse(text)[0] >> 60) << text;
    EXPECT_EQ("{\"a\":1,\"b_2\":\"x\"}", print(0, parse("{a:1,b_2:'x'}")));
    EXPECT_EQ("{\"a\":1}", print(0, parse("{a:1 , }")));

    const std::string parseError = std::to_string(E_json_parse_error) + " ";
    struct Failure {
        const char* text;
        std::string message;
    } failures[] = {
        {"", "unexpected end of string or missing JSON value"},
        {"1 2", "unexpected text after end of JSON value ('2')"},
        {"08", "unexpected text after end of JSON value ('8')"},
        {"18446744073709551616", "integer value out of range at '18446744073709551616' (must be representable as "
                                 "uint64_t or int64_t)"},
        {"-9223372036854775809", "integer value out of range at '-9223372036854775809' (must be representable as "
                                 "uint64_t or int64_t)"},
        {"1e999", "floating point value out of range at '1e999' (must be representable as double)"},
        {"[1, ]", "syntax error at ']', expected JSON value"},
        {"{'a':1}", "unexpected char in object at ''a':1}', expected member name"},
        {"'\\q'", "syntax error in string: unknown escape sequence '\\q'"},
        {"'abc", "syntax error in string: missing closing quote (unexpected end of string)"},
        {"'\\u12x'", "syntax error in string: syntax error in \\u espace '12x''"},
        {"'\\u12'", "syntax error in string: unexpected end of string in \\u espace"},
        {"[1 2]", "syntax error in array: expected , or ] after value at '2]'"},
        {"{a 1}", "syntax error in object: expected colon after member name at '1}'"},
        {"{a:1 b}", "syntax error in object: expected , or } after value at 'b}'"},
        // Junk behind a message's member makes the object no message.
        {"{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":{} junk}",
         "syntax error in object: expected , or } after value at 'junk}'"},
        {"{jsonrpc:'2.0',method:'m' 'n',params:{}}", "syntax error in object: expected , or } after value at ''n',params:{}}'"},
        {"{jsonrpc:'2.0',id:1,result:[1,2] x}", "syntax error in object: expected , or } after value at 'x}'"},
        // Every value is read as a value, that of another kind of message too.
        {"{jsonrpc:'2.0',id:1,result:1x}", "syntax error in object: expected , or } after value at 'x}'"},
        {"{jsonrpc:'2.0',result:tru,method:'m'}", "syntax error at 'tru,method:'m'}', expected JSON value"},
        {"nul", "syntax error at 'nul', expected JSON value"},
        {"-x", "syntax error at '-x' in integer"},
    };
    for (const Failure& f : failures)
        EXPECT_EQ(parseError + f.message, messageOf([&] { parse(f.text); })) << f.text;
    EXPECT_EQ(E_json_parse_error, caught([] { parse(std::string(100000, '[')); }).errorCode);
}

TEST(VessaJsonParser, MessagesFromText)
{
    const Words request = parse("{jsonrpc:'2.0',id:1,method:'m',params:{x:1,instId:3}}");
    VessaU64JsonReader reader(request);
    VessaU64JsonReader::RequestReader header = reader.readRequest();
    EXPECT_EQ(3u, header.targetInstId());
    std::string name;
    VessaValue value;
    ASSERT_TRUE(header.params().nextMember(name, value));
    EXPECT_EQ("instId", name);
    ASSERT_TRUE(header.params().nextMember(name, value));
    EXPECT_EQ("x", name);
    EXPECT_FALSE(header.params().nextMember(name, value));

    const Words error = parse("{jsonrpc:'2.0',id:5,error:{code:-176,message:'m'}}");
    EXPECT_EQ((Words{0xE220000000000005ull, 5, 0, 0xFFFFFFFFFFFFFF50ull, 0x2000000000006D01ull}), error);
    EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"method\":\"n\",\"params\":{\"instId\":0}}",
              print(0, parse("{\"jsonrpc\":\"2.0\",\"method\":\"n\"}")));
    // Escapes count in the names and the version that make a message.
    for (const char* text : {"{\"jsonrpc\":\"2\\u002e0\",\"method\":\"n\"}",
                             "{\"jsonrpc\":\"2.0\",\"\\u006dethod\":\"n\"}"})
        EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"method\":\"n\",\"params\":{\"instId\":0}}", print(0, parse(text))) << text;
    // A member named twice keeps the message a message, its last value counting.
    EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":1}",
              print(0, parse("{jsonrpc:'2.0',id:1,id:2,result:1,result:1}")));
    EXPECT_EQ(E_json_parse_error, caught([] { parse("{jsonrpc:'2.0',id:1,result:1x,result:1}"); }).errorCode);
    EXPECT_EQ(E_type_mismatch, caught([] { parse("{jsonrpc:'2.0',method:'m',params:5}"); }).errorCode);
    EXPECT_EQ(E_unknown_member, caught([] { parse("{jsonrpc:'2.0',id:1,error:{code:1}}"); }).errorCode);
    // A deep chain of objects that almost qualify as messages parses in linear time.
    std::string chain;
    for (int i = 0; i < 200; ++i)
        chain += "{jsonrpc:'2.1',method:'m',params:";
    chain += "1" + std::string(200, '}');
    EXPECT_EQ(0xBu, parse(chain)[0] >> 60);
}

TEST(VessaJsonPrinter, Styles)
{
    const Words object = parse("{n:255,s:-1,d:0.1,t:'\\u00e9',a:[9],e:{},big:123456789.0}");
    EXPECT_EQ("{\"n\":255,\"s\":-1,\"d\":0.1,\"t\":\"\\u00c3\\u00a9\",\"a\":[9],\"e\":{},\"big\":1.23457e+08}",
              print(0, object));
    EXPECT_EQ("{n:255 /*0xffu*/, s:-1 /*0xffffffffffffffff*/, d:0.1, t:\"\\u00c3\\u00a9\", a:[9], e:{}, "
              "big:1.23457e+08}",
              print(3, object));
    EXPECT_EQ("{\n    \"a\": [\n        1,\n        \"x\"\n    ],\n    \"e\": {\n    }\n}", print(2, parse("{a:[1,'x'],e:{}}")));
    EXPECT_EQ("{\n    a: [\n        1,\n        \"x\"\n    ]\n}", print(4, parse("{a:[1,'x']}")));
    EXPECT_EQ("{\n}", print(2, parse("{}")));
    const Words numbers = parse("[4294967295,4294967296,'x',-1,-2147483648,-2147483647]");
    EXPECT_EQ("[4294967295,{\"__VessaU64H\":1,\"__Vessa64L\":0},\"x\",-1,"
              "{\"__VessaS64H\":4294967295,\"__Vessa64L\":2147483648},-2147483647]",
              print(1, numbers));
    EXPECT_EQ("{jsonrpc:\"2.0\", id:5, error:{code:-176 /*E_u64json_encoding_error*/, "
              "message:\"m\"}}",
              print(3, parse("{jsonrpc:'2.0',id:5,error:{code:-176,message:'m'}}")));
    EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"method\":\"n\",\"params\":{\"instId\":0}}",
              print(0, parse("{jsonrpc:'2.0',method:'n'}")));
    EXPECT_EQ("{\n    jsonrpc: \"2.0\",\n    id: 1,\n    error: {\n        code: 57600 /*E_unknown_instance_id*/,"
              "\n        message: \"m\",\n        data: 2\n    }\n}",
              print(4, parse("{jsonrpc:'2.0',id:1,error:{code:0xE100,message:'m',data:2}}")));

    struct Bad {
        Words words;
        std::string text;
    } bad[] = {
        {{0xA000000000000004ull, 2, 0xC9FFFFFFFFFFFFFFull, 0}, "[(encoding error: unknown MSB8 in uint64_t 0xC9FFFFFFFFFFFFFF)"},
        {{0xA000000000000003ull, 0, 0}, "[](encoding error: not all data consumed)"},
        {{0xB000000000000007ull, 1, 0x2000000000006101ull, 0xA000000000000004ull, 1, 1, 0},
         "{\"a\":[1]}(encoding error: not all data consumed)"},
        {{0xE021000000000004ull, 0, 0, 0}, "{(encoding error: invalid jsonrpc version)"},
        {{0xE320000000000004ull, 0, 0, 0}, "{(encoding error: invalid message type)"},
        {{0xE220000000000006ull, 0, 0, 0, 5, 6}, "{\"jsonrpc\":\"2.0\",\"id\":0,\"result\":5(encoding error: incorrect message size)"},
        {{0xC000000000000000ull}, "(encoding error: missing data for U64)"},
        {{0x2000000000000010ull}, "(encoding error: string too long)"},
        {{5, 6}, "5(encoding error: not all data consumed)"},
        {{}, "(encoding error: no JSON data)"},
        {{0xA0000000FFFFFFFFull}, "(encoding error: array too long)"},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(b.text, printError(b.words));
    std::ostringstream out;
    const Words placeholder = {0xC9FFFFFFFFFFFFFFull};
    EXPECT_EQ(E_u64json_encoding_error, caught([&] { u64JsonToJson(0, placeholder.data(), out); }).errorCode);
    EXPECT_EQ(E_u64json_encoding_error, u64JsonToJson(7, numbers.data(), out));

    std::ostringstream logged;
    printU64JsonMessage("P ", logged, nullptr, false);
    const Words ping = {0xE220000000000005ull, 0x10, 7, 0, 0xCD00000000000000ull};
    printU64JsonMessage("P ", logged, ping.data(), true);
    EXPECT_EQ("P VessaMessage: (null)\nP VessaMessage: {\n    jsonrpc: \"2.0\",\n    id: 16 /*0x10u*/,\n    result: null\n}\n"
              "size=5, data=0xe220000000000005, 0x10, 0x7, 0x0, 0xcd00000000000000\n",
              logged.str());
}

// Random values of every kind go through words and through text and come back
// as they were. Strings stay ASCII (the text form escapes other bytes byte by
// byte), and doubles stay out of the text round trip: it prints six digits.
class RandomValues
{
public:
    RandomValues(uint32_t seed, bool doubles) : random(seed), doubles(doubles) {}

    void write(VessaU64JsonWriter& writer, unsigned depth)
    {
        unsigned kind = pick(depth < 4 ? 10 : 7);
        if (kind == 4 && !doubles)
            kind = 2;
        switch (kind) {
        case 0: writer.writeNull(); break;
        case 1: writer.writeBool(pick(2)); break;
        case 2: writer.writeU64(number()); break;
        case 3: writer.writeS64(-int64_t(number() >> 1) - 1); break;
        case 4: writer.writeDouble(double(int64_t(number())) / 1024.0); break;
        case 5: writer.writeString(text()); break;
        case 6: {
            std::vector<uint64_t> values(pick(5) + 1);
            for (uint64_t& v : values)
                v = number();
            writer.writeU64Array(values);
            break;
        }
        case 7:
        case 8: {
            VessaU64JsonWriter::ObjectWriter object = writer.openObject();
            for (unsigned i = pick(4); i; --i) {
                object.writeMemberName("m" + std::to_string(i) + text());
                write(writer, depth + 1);
            }
            break;
        }
        default: {
            VessaU64JsonWriter::ArrayWriter array = writer.beginArray();
            writer.writeString(text());
            array.countElement();
            for (unsigned i = pick(4); i; --i) {
                write(writer, depth + 1);
                array.countElement();
            }
        }
        }
    }

private:
    unsigned pick(unsigned bound) { return std::uniform_int_distribution<unsigned>(0, bound - 1)(random); }
    uint64_t number()
    {
        const uint64_t bits = std::uniform_int_distribution<uint64_t>()(random);
        return bits >> (pick(4) * 20);
    }
    std::string text()
    {
        std::string s(pick(20), 'a');
        for (char& c : s)
            c = char(0x20 + pick(95));
        return s;
    }

    std::mt19937_64 random;
    bool doubles;
};

TEST(VessaEncodings, RoundTripsOfRandomValues)
{
    RandomValues values(42, true);
    for (int i = 0; i < 2000; ++i) {
        VessaU64JsonWriter writer;
        values.write(writer, 0);
        const Words words(writer.data(), writer.data() + writer.size());
        VessaU64JsonReader reader(words);
        VessaValue value;
        reader.readValue(value);
        EXPECT_FALSE(reader.hasData());
        VessaU64JsonWriter again;
        again.writeValue(value);
        ASSERT_EQ(words, Words(again.data(), again.data() + again.size()));
    }

    RandomValues texts(7, false);
    for (int i = 0; i < 2000; ++i) {
        VessaU64JsonWriter writer;
        texts.write(writer, 0);
        const Words words(writer.data(), writer.data() + writer.size());
        const std::string plain = print(0, words);
        ASSERT_EQ(words, parse(plain)) << plain;
        // Split halves come back as numbers, so a packed array may come back tagged.
        const std::string split = print(1, words);
        ASSERT_EQ(split, print(1, parse(split))) << split;
    }
}

} // namespace

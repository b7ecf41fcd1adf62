// Arbitrary word streams through the word reader and the printers, and
// arbitrary text through the JSON parser: every input ends in a value or in a
// protocol error, never in an over-read, a crash or unbounded memory.
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaU64JsonReader.h"
#include "debug/vessa/core/VessaU64JsonWriter.h"
#include "host/network/tests/FuzzLoop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using kq_test::FuzzInput;

std::vector<uint64_t> wordsOf(const FuzzInput& input)
{
    // Exactly as many words as the bytes fill, so that a read past them shows.
    std::vector<uint64_t> words(input.size() / 8);
    if (!words.empty())
        std::memcpy(words.data(), input.data(), words.size() * 8);
    return words;
}

FuzzInput bytesOf(const std::vector<uint64_t>& words)
{
    FuzzInput bytes(words.size() * 8);
    if (!words.empty())
        std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

FuzzInput parsed(const std::string& text)
{
    VessaU64JsonWriter writer;
    jsonToU64Json(text, writer);
    return bytesOf(writer.release());
}

template <class F>
void protocolErrorsOnly(F f)
{
    try {
        f();
    } catch (const VessaErrorException&) {
    }
}

void readAll(const std::vector<uint64_t>& words)
{
    const uint64_t* data = words.data();
    const size_t count = words.size();
    protocolErrorsOnly([&] {
        VessaU64JsonReader reader(data, count);
        while (reader.hasData()) {
            VessaValue value;
            reader.readValue(value);
            if (value.getType() == VessaValue::Object) {
                VessaU64JsonReader inner;
                inner.init(value);
                VessaU64JsonReader::ObjectReader members = inner.openObject();
                std::string name;
                VessaValue member;
                while (members.nextMember(name, member)) {
                }
            }
            std::vector<uint64_t> numbers;
            value.getU64Array(numbers);
        }
    });
    protocolErrorsOnly([&] {
        VessaU64JsonReader reader(data, count);
        VessaU64JsonReader::RequestReader request = reader.readRequest();
        uint64_t number = 0;
        request.params().readOptionalU64(VessaU64JsonEncodedKey("instId"), number);
        std::string name;
        VessaValue member;
        while (request.params().nextMember(name, member)) {
        }
    });
    protocolErrorsOnly([&] {
        VessaU64JsonReader reader(data, count);
        VessaU64JsonReader::ResponseReader response = reader.readResponse();
        if (response.getStatusCode() == 0) {
            VessaValue result;
            response.getResult().readValue(result);
        } else {
            int32_t code = 0;
            std::string message;
            if (response.getError(code, message)) {
                VessaValue errorData;
                response.getErrorData().readValue(errorData);
            }
        }
    });
    protocolErrorsOnly([&] {
        VessaU64JsonReader reader(data, count);
        std::vector<uint64_t> numbers;
        reader.readU64Array(numbers);
    });
    // A received request trusts its header's length: only whole messages reach it.
    protocolErrorsOnly([&] {
        if (count && (data[0] >> 60) == 0xE && u64json::messageWords(data) <= count) {
            VessaReceivedRequest request(data);
            std::string text;
            request.readOptionalString(VessaU64JsonEncodedKey("name"), text);
            request.writeResponse(E_internal_error, "m", "");
        }
    });
    for (int style = 0; style <= 4; ++style) {
        std::ostringstream out;
        u64JsonToJson(style, data, count, out);
    }
}

TEST(VessaEncodingFuzz, WordStreams)
{
    const std::vector<FuzzInput> seeds = {
        parsed("{jsonrpc:'2.0',id:5,method:'instance_ping',params:{instId:3,payload:[1,'x',{a:-1}]}}"),
        parsed("{jsonrpc:'2.0',id:5,result:{a:[1,2],b:'long string with a line feed\\n inside',c:1.5}}"),
        parsed("{jsonrpc:'2.0',id:5,error:{code:-176,message:'m',data:{name:'n'}}}"),
        parsed("[{__VessaU64H:1,__Vessa64L:2},-5,null,true,false,[]]"),
        parsed("{functions:[{name:'instance_ping',args:['payload']}]}"),
    };
    kq_test::fuzz(seeds, 20000, 0x7e55a, [](const FuzzInput& input) { readAll(wordsOf(input)); });
}

TEST(VessaEncodingFuzz, JsonTexts)
{
    const std::vector<FuzzInput> seeds = {
        FuzzInput(std::begin("{\"jsonrpc\":\"2.0\",\"id\":{\"__VessaU64H\":7,\"__Vessa64L\":5},\"method\":\"m\","
                             "\"params\":{\"instId\":3,\"x\":[1,2,3]}}"),
                  std::end("") - 1),
    };
    const char* texts[] = {"{jsonrpc:'2.0',id:1,error:{code:1,message:'m',data:[1,]}}",
                           "[1, 'a\\u00e9\\n', -0x10, 0x1p4, 1e3, {a:{b:{c:[true,false,null]}}},]",
                           "{\"__VessaS64H\":4294967295,\"__Vessa64L\":1, x:2}",
                           "{jsonrpc:'2.0',method:'m',params:{instId:{__VessaU64H:1,__Vessa64L:0}}}"};
    std::vector<FuzzInput> all = seeds;
    for (const char* text : texts)
        all.push_back(FuzzInput(text, text + std::strlen(text)));
    kq_test::fuzz(all, 20000, 0x5eed, [](const FuzzInput& input) {
        const std::string text(input.begin(), input.end());
        VessaU64JsonWriter writer;
        try {
            jsonToU64Json(text, writer);
        } catch (const VessaErrorException&) {
            return;
        }
        // What parses prints without a diagnostic, and its text parses again.
        std::ostringstream out;
        ASSERT_EQ(0, u64JsonToJson(0, writer.data(), writer.size(), out)) << text;
        VessaU64JsonWriter again;
        jsonToU64Json(out.str(), again);
    });
}

} // namespace

// Arbitrary requests and notifications to an instance that offers memory,
// resources and events: each mutant of a real call reaches the function
// decoder as a message of consistent length, as the transport hands one on.
// Every request is answered exactly once, a notification never, and nothing
// crashes or reads past the message.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaU64JsonWriter.h"
#include "debug/vessa/services/VessaInstanceEvent.h"
#include "debug/vessa/services/VessaInstanceMemory.h"
#include "debug/vessa/services/VessaInstanceResource.h"
#include "debug/vessa/tests/VessaTestCalls.h"
#include "host/network/tests/FuzzLoop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using kq_test::FuzzInput;

// The caller of the fuzzed requests: an instance on a channel of its own that
// counts the responses it is sent by request id. The answer to its own
// registration goes on to the instance that registered it.
class Caller : public VessaInterface
{
public:
    explicit Caller(VessaConnectionInterface* connection) : channelId(connection->registerChannel(this)) {}
    void vessaHandleMessage(const uint64_t* message) override
    {
        if (registrar)
            registrar->vessaHandleMessage(message);
        else if (u64json::messageKind(message) == u64json::responseKind)
            ++answers[message[1]];
    }
    void* obtainInterface(uint64_t, uint64_t) override { return nullptr; }

    const uint64_t channelId;
    VessaInterface* registrar = nullptr;
    std::map<uint64_t, int> answers;
};

FuzzInput request(const std::string& method, const std::string& params, bool notification = false)
{
    VessaU64JsonWriter words;
    jsonToU64Json("{\"jsonrpc\":\"2.0\",\"method\":\"" + method + "\"," + (notification ? "" : "\"id\":1,") +
                      "\"params\":" + params + "}",
                  words);
    FuzzInput bytes(words.size() * 8);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

TEST(VessaDecoderFuzz, RequestsToAnInstanceWithServices)
{
    VessaCoreConnection connection;
    VessaInstance target(&connection, "fuzz.target", 0);
    VessaInstanceBuilder& builder = target.getBuilder();
    std::vector<uint8_t> ram(256);
    MemorySpaceEntry& space = builder.getMemory().addMemorySpace("RAM");
    space.info.maxAddr = ram.size() - 1;
    space.readDelegate = [&](const MemorySpaceEntry&, uint64_t address, uint64_t byteWidth, uint64_t count,
                             const AttributeMap&, MemoryReadResult& result) {
        result.data.assign(memoryWordCount(byteWidth, count), 0);
        for (uint64_t i = 0; i < byteWidth * count && address + i < ram.size(); ++i)
            result.data[i / 8] |= uint64_t(ram[address + i]) << (8 * (i % 8));
        return int32_t(E_ok);
    };
    space.writeDelegate = [&](const MemorySpaceEntry&, uint64_t address, uint64_t byteWidth, uint64_t count,
                              const AttributeMap&, const uint64_t* data, MemoryWriteResult&) {
        for (uint64_t i = 0; i < byteWidth * count && address + i < ram.size(); ++i)
            ram[address + i] = uint8_t(data[i / 8] >> (8 * (i % 8)));
        return int32_t(E_ok);
    };
    VessaInstanceResource& resources = builder.getResource();
    resources.beginResourceGroup("Registers", "", 0, "");
    uint64_t r0 = 0;
    ResourceEntry& entry = resources.addResource("", "R0", "");
    entry.info.bitWidth = 32;
    entry.readDelegate = [&](const ResourceInfo&, ResourceReadResult& result) {
        result.data.push_back(r0);
        return int32_t(E_ok);
    };
    builder.getEvent().addEventSource("TEST_TICK").addField("VALUE", "uint", 32, "");

    Caller caller(&connection);
    VessaInstance registrar(&connection, "fuzz.registrar", 0);
    caller.registrar = &registrar.getDecoder();
    const vessa_test::Answer registered =
        vessa_test::call(registrar, 0, "instanceRegistry_registerInstance",
                         "{instName:'fuzz.caller',channelId:" + std::to_string(caller.channelId) + "}");
    ASSERT_EQ(E_ok, registered.status);
    caller.registrar = nullptr;
    const uint64_t callerId = std::stoull(registered.text.substr(registered.text.find(':') + 1));
    const std::string ecInstId = std::to_string(callerId);

    const std::vector<FuzzInput> seeds = {
        request("instance_ping", "{\"payload\":[1,-2,{\"a\":\"x\",\"b\":[true,null,2.5]}]}"),
        request("instance_checkFunctionSupport", "{\"functions\":[{\"name\":\"memory_read\",\"args\":[\"count\"]}]}"),
        request("instance_getFunctionInfo", "{\"prefix\":\"memory_\"}"),
        request("memory_read", "{\"spaceId\":0,\"address\":16,\"byteWidth\":4,\"count\":4,\"attrib\":{}}"),
        request("memory_write", "{\"spaceId\":0,\"address\":16,\"byteWidth\":1,\"count\":9,\"data\":[1,2]}"),
        request("resource_read", "{\"rscIds\":[0,1]}"),
        request("resource_write", "{\"rscIds\":[0],\"data\":[5]}"),
        request("event_getEventSources", "{}"),
        request("eventStream_create", "{\"evSrcId\":0,\"ecInstId\":" + ecInstId +
                                          ",\"ecFunc\":\"ec_tick\",\"fields\":[\"VALUE\"]}"),
        request("instance_ping", "{\"payload\":\"a text longer than a short string\"}", true),
    };
    size_t answered = 0;
    uint64_t sequence = 0;
    kq_test::fuzz(seeds, 20000, 0xdec0, [&](const FuzzInput& input) {
        std::vector<uint64_t> words(input.size() / 8);
        if (words.size() < 3)
            return;
        std::memcpy(words.data(), input.data(), words.size() * 8);
        // Whole, addressed to the target, and from the caller.
        words[0] = (words[0] & ~u64json::maxMessageWords) | words.size();
        words[1] = callerId << 32 | ++sequence;
        words[2] = target.getInstanceId();
        if ((words[0] >> 60) != 0xE)
            return;
        const unsigned kind = u64json::messageKind(words.data());
        connection.getVessaInterface()->vessaHandleMessage(words.data());
        const int answers = caller.answers[words[1]];
        if (kind == u64json::requestKind) {
            EXPECT_EQ(1, answers) << "request " << sequence;
            ++answered;
        } else if (kind == u64json::notificationKind) {
            EXPECT_EQ(0, answers) << "notification " << sequence;
        }
    });
    EXPECT_GT(answered, 0u);
}

} // namespace

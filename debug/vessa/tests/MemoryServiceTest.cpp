// The memory service over a small memory of the test's own: peek and poke in
// every width, the checks every request passes before it reaches memory, and
// the descriptions of spaces and translations.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/services/VessaInstanceMemory.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using vessa_test::Answer;
using vessa_test::call;

// 4 KiB at 0x1000, little-endian; every access is checked against its bounds.
class SmallMemory
{
public:
    SmallMemory() : bytes(0x1000, 0) {}

    int32_t read(uint64_t address, uint64_t byteWidth, uint64_t count, MemoryReadResult& result)
    {
        result.data.assign(memoryWordCount(byteWidth, count), 0);
        for (uint64_t i = 0; i < byteWidth * count; ++i) {
            const uint64_t at = address + i - 0x1000;
            if (at >= bytes.size()) {
                result.error.push_back(address + i / byteWidth * byteWidth);
                result.error.push_back(E_address_out_of_range);
                i += byteWidth - 1 - i % byteWidth;
                continue;
            }
            result.data[i / 8] |= uint64_t(bytes[at]) << (8 * (i % 8));
        }
        return E_ok;
    }

    int32_t write(uint64_t address, uint64_t byteWidth, uint64_t count, const uint64_t* data)
    {
        for (uint64_t i = 0; i < byteWidth * count; ++i) {
            const uint64_t at = address + i - 0x1000;
            if (at >= bytes.size())
                return E_error_memory_abort;
            bytes[at] = uint8_t(data[i / 8] >> (8 * (i % 8)));
        }
        return E_ok;
    }

    std::vector<uint8_t> bytes;
};

class VessaMemoryTest : public ::testing::Test
{
protected:
    VessaMemoryTest()
        : connection(new VessaCoreConnection), target(new VessaInstance(connection.get(), "component.ram", 0)),
          client(new VessaInstance(connection.get(), "client.memory", 0)), memory(target->getBuilder().getMemory())
    {
        memory.addMemorySpace("Unbacked");
        memory.defaultReadDelegate = [this](const MemorySpaceEntry&, uint64_t address, uint64_t byteWidth,
                                            uint64_t count, const AttributeMap&, MemoryReadResult& result) {
            return ram.read(address, byteWidth, count, result);
        };
        memory.defaultWriteDelegate = [this](const MemorySpaceEntry&, uint64_t address, uint64_t byteWidth,
                                             uint64_t count, const AttributeMap&, const uint64_t* data,
                                             MemoryWriteResult&) { return ram.write(address, byteWidth, count, data); };
        MemorySpaceEntry& sram = memory.addMemorySpace("SRAM");
        sram.info.minAddr = 0x1000;
        sram.info.maxAddr = 0x1FFF;
        sram.info.endianness = "little";
        sram.info.attrib["secure"] = MemoryAttributeInfo{"Boolean", "", {}, true, VessaValue(false)};
        sram.info.attribDefaults["secure"] = VessaValue(false);
    }
    ~VessaMemoryTest() override
    {
        client.reset();
        target.reset();
        connection.reset();
    }

    Answer ask(const std::string& function, const std::string& params)
    {
        return call(*client, target->getInstanceId(), function, params);
    }

    SmallMemory ram;
    std::unique_ptr<VessaCoreConnection> connection;
    std::unique_ptr<VessaInstance> target;
    std::unique_ptr<VessaInstance> client;
    VessaInstanceMemory& memory;
};

TEST_F(VessaMemoryTest, PokeAndPeekInEveryWidth)
{
    EXPECT_EQ("{}", ask("memory_write", "{spaceId:1,address:0x1000,byteWidth:1,count:10,"
                                        "data:[0x0807060504030201,0x0A09]}").text);
    EXPECT_EQ("{\"data\":[578437695752307201,2569]}",
              ask("memory_read", "{spaceId:1,address:0x1000,byteWidth:1,count:10}").text);
    EXPECT_EQ("{\"data\":[578437695752307201]}", ask("memory_read", "{spaceId:1,address:0x1000,byteWidth:4,count:2}").text);
    EXPECT_EQ("{}", ask("memory_write", "{spaceId:1,address:0x1008,byteWidth:2,count:1,data:[0xBEEF]}").text);
    EXPECT_EQ(0xEF, ram.bytes[8]);
    EXPECT_EQ(0xBE, ram.bytes[9]);
    // Words past those the transfer takes are not written.
    EXPECT_EQ("{}", ask("memory_write", "{spaceId:1,address:0x100C,byteWidth:4,count:1,data:[0x44332211,7]}").text);
    EXPECT_EQ((std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0}),
              std::vector<uint8_t>(ram.bytes.begin() + 12, ram.bytes.begin() + 17));
    // Elements past the end fail one by one; the call succeeds.
    EXPECT_EQ("{\"data\":[0],\"error\":[8192,57619]}", ask("memory_read", "{spaceId:1,address:0x1FFE,byteWidth:2,count:2}").text);
}

TEST_F(VessaMemoryTest, RequestsThatNeverReachMemory)
{
    struct Case {
        const char* function;
        const char* params;
        int32_t status;
        const char* message;
    } cases[] = {
        {"memory_read", "{spaceId:3}", E_unknown_memory_space_id, "Unknown memory space id."},
        {"memory_read", "{spaceId:1,address:0x2000,byteWidth:1,count:1}", E_address_out_of_range,
         "address must be within [minAddr...maxAddr]"},
        {"memory_read", "{spaceId:1,address:0x1000,byteWidth:3,count:1}", E_data_size_error, "byteWidth must be power of 2"},
        {"memory_read", "{spaceId:1,address:0x1000,byteWidth:0,count:1}", E_data_size_error, "byteWidth must be power of 2"},
        {"memory_read", "{spaceId:1,address:0x1002,byteWidth:4,count:1}", E_unaligned_access,
         "address must be naturally aligned"},
        {"memory_read", "{spaceId:1,address:0x1000,byteWidth:4,count:0}", E_data_size_error, "Count must be non-zero"},
        {"memory_read", "{spaceId:1,address:0x1000,byteWidth:0x8000000000000000,count:2}", E_unaligned_access,
         "address must be naturally aligned"},
        {"memory_read", "{spaceId:1,address:0x1000,byteWidth:8,count:0xFFFFFFFFFFFFFFFF}", E_data_size_error,
         "byteWidth * count is too large"},
        // 4 GiB: no answer that large could be held or sent.
        {"memory_read", "{spaceId:1,address:0x1000,byteWidth:4,count:0x40000000}", E_data_size_error,
         "byteWidth * count is too large"},
        // An error pair for each of 4 Mi failing bytes would take 64 MiB.
        {"memory_read", "{spaceId:1,address:0x1000,byteWidth:1,count:0x400000}", E_data_size_error,
         "byteWidth * count is too large"},
        {"memory_read", "{spaceId:1,address:0x1000,byteWidth:1,count:1,attrib:{fast:true}}",
         E_unsupported_attribute_name, "Unsupported attribute name."},
        {"memory_read", "{spaceId:1,address:0x1000,byteWidth:1,count:1,attrib:{secure:1}}",
         E_unsupported_attribute_value, "Unsupported attribute value."},
        {"memory_read", "{spaceId:1,address:0x1000,count:1}", E_missing_mandatory_argument,
         "Missing mandatory argument., data={name:\"byteWidth\"}"},
        {"memory_read", "{spaceId:0,address:0,byteWidth:1,count:1}", E_not_implemented, "Failed to read memory"},
        {"memory_write", "{spaceId:1,address:0x1000,byteWidth:4,count:3,data:[1]}", E_data_size_error,
         "data holds fewer than (byteWidth * count + 7) / 8 words"},
        {"memory_write", "{spaceId:1,address:0x1000,byteWidth:8,count:0x2000000000000000,data:[1]}", E_data_size_error,
         "byteWidth * count is too large"},
        {"memory_write", "{spaceId:1,address:0x1000,byteWidth:4,count:0x40000000,data:[1]}", E_data_size_error,
         "byteWidth * count is too large"},
        {"memory_write", "{spaceId:1,address:0x1000,byteWidth:1,count:1,data:'x'}", E_argument_type_mismatch,
         "Expected an array of uint64_t (msb = 0x8 or msb = 0xa), data={name:\"data\"}"},
        {"memory_write", "{spaceId:1,address:0x0FFF,byteWidth:1,count:1,data:[1]}", E_address_out_of_range,
         "address should be within [minAddr...maxAddr]"},
        {"memory_write", "{spaceId:1,address:0x1FF8,byteWidth:8,count:2,data:[1,2]}", E_error_memory_abort,
         "Failed to write memory"},
        {"memory_translateAddress", "{spaceId:1,outSpaceId:0,address:0}", E_address_out_of_range,
         "address should be within [minAddr...maxAddr]"},
        {"memory_translateAddress", "{spaceId:1,outSpaceId:0,address:0x1000}", E_unsupported_translation,
         "Unsupported translation."},
        {"memory_getSidebandInfo", "{spaceId:1,address:0x1000,attrib:{x:1}}", E_unsupported_attribute_name,
         "Invalid attribute."},
        {"memory_getSidebandInfo", "{spaceId:1,address:0x1000,request:[1,2]}", E_argument_type_mismatch,
         "Value is not a string., data={name:\"request\"}"},
        {"memory_getSidebandInfo", "{spaceId:1,address:0x1000,request:['tag',3]}", E_argument_type_mismatch,
         "Value is not a string., data={name:\"request\"}"},
        {"memory_getSidebandInfo", "{spaceId:1,address:0x1000,request:[['tag']]}", E_argument_type_mismatch,
         "Value is not a string., data={name:\"request\"}"},
        {"memory_getSidebandInfo", "{spaceId:1,address:0x1000,request:'tag'}", E_argument_type_mismatch,
         "Expected array., data={name:\"request\"}"},
    };
    for (const Case& c : cases) {
        const Answer answer = ask(c.function, c.params);
        EXPECT_EQ(c.status, answer.status) << c.params;
        EXPECT_EQ(c.message, answer.text) << c.params;
    }
    // The failed write at the end of memory wrote only what lay inside it.
    EXPECT_EQ(1, ram.bytes[0xFF8]);
}

TEST_F(VessaMemoryTest, SpacesAndTranslationsAreDescribed)
{
    EXPECT_EQ("[{\"spaceId\":0,\"name\":\"Unbacked\"},{\"spaceId\":1,\"name\":\"SRAM\",\"minAddr\":4096,\"maxAddr\":8191,"
              "\"endianness\":\"little\",\"attrib\":{\"secure\":{\"type\":\"Boolean\",\"optional\":true,\"defval\":false}},"
              "\"attribDefaults\":{\"secure\":false}}]",
              ask("memory_getMemorySpaces", "{}").text);
    EXPECT_EQ("[]", ask("memory_getUsefulAddressTranslations", "{}").text);
    EXPECT_EQ("{}", ask("memory_getSidebandInfo", "{spaceId:1,address:0x1000}").text);
    EXPECT_EQ("{}", ask("memory_getSidebandInfo", "{spaceId:1,address:0x1000,request:[]}").text);
    EXPECT_EQ("{}", ask("memory_getSidebandInfo", "{spaceId:1,address:0x1000,request:['tag']}").text);
    AddressTranslationEntry& translation = memory.addAddressTranslation(1, 0, "SRAM to bus");
    translation.translateDelegate = [](uint64_t, uint64_t address, uint64_t, std::vector<uint64_t>& result) {
        result.push_back(address + 0x20000000);
        return int32_t(E_ok);
    };
    EXPECT_EQ("{\"address\":[536875008]}", ask("memory_translateAddress", "{spaceId:1,outSpaceId:0,address:0x1000}").text);
    EXPECT_EQ("[{\"inSpaceId\":1,\"outSpaceId\":0,\"description\":\"SRAM to bus\"}]",
              ask("memory_getUsefulAddressTranslations", "{}").text);
    EXPECT_EQ("{\"instId\":2,\"instName\":\"component.ram\",\"memory.canonicalMsnScheme\":\"kq.example/memoryspaces\"}",
              ask("instance_getProperties", "{}").text);
}

// A client learns from the function's own description which widths a write
// takes, where the service accepts every power of two.
TEST_F(VessaMemoryTest, WriteWidthsAreNamedInTheFunctionInfo)
{
    const std::string info = ask("instance_getFunctionInfo", "{prefix:'memory_write'}").text;
    const std::string member = "\"byteWidth\":{\"descr\":\"";
    const size_t descr = info.find(member);
    ASSERT_NE(std::string::npos, descr) << info;
    const std::string text = info.substr(descr + member.size(), info.find('"', descr + member.size()) - descr - member.size());
    EXPECT_NE(std::string::npos, text.find("1, 2, 4 or 8, else E_data_size_error")) << text;
}

} // namespace

#include "platform/memory/WarningMemory.h"

#include "platform/memory/tests/TestPlatform.h"
#include "pv/BusSlave.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using Memory = kq_test::Hosted<Component__WarningMemory>;

// The bytes 01 02 03 04 05 06 07 08 from the least significant up.
const char* const kPattern = "0x0807060504030201";

struct Access
{
    bool isRead;
    uint64_t address;
    uint32_t bytes;
    uint64_t written;
};

class WarningMemoryTest : public ::testing::Test
{
protected:
    std::unique_ptr<Memory> make(const kq::Params& params)
    {
        std::unique_ptr<Memory> memory(new Memory(WarningMemory_GetFactory(), &simulation, "board:warning", params));
        memory->start();
        master.reset(new kq_test::TestMaster);
        master->connectTo(memory->port("pvbus"));
        return memory;
    }

    // One bus access; the read data or nothing, and whether it was OK.
    bool issue(const Access& access, uint64_t& data, int debug = 0)
    {
        uint8_t buffer[8] = {};
        std::memcpy(buffer, &access.written, sizeof access.written);
        const int32_t log2 = __builtin_ctz(access.bytes);
        bool ok = access.isRead ? master->generator->readBeats(access.address, buffer, log2, 1, debug)
                                : master->generator->writeBeats(access.address, buffer, log2, 1, debug, 0);
        data = 0;
        if (ok && access.isRead)
            std::memcpy(&data, buffer, access.bytes);
        return ok;
    }

    kq_test::TestSimulation simulation;
    std::unique_ptr<kq_test::TestMaster> master;
};

TEST_F(WarningMemoryTest, AccessesGetTheFixedAnswersAndOneWarningEach)
{
    const struct
    {
        const char* switches;
        Access access;
        bool ok;
        uint64_t data;
        const char* warning;
    } cases[] = {
        {"", {true, 0x100, 4, 0}, true, 0, "Invalid access: Read 4 bytes from 0x100.\n"},
        {"abort_on_reads", {true, 0x100, 4, 0}, false, 0, "Invalid access: Read 4 bytes from 0x100. Aborting.\n"},
        {"", {false, 0x40, 2, 0xBEEF}, true, 0, "Invalid access: Write 2 bytes 0xbeef to 0x40. Ignoring.\n"},
        {"abort_on_writes", {false, 0x40, 2, 0xBEEF}, false, 0,
         "Invalid access: Write 2 bytes 0xbeef to 0x40. Aborting.\n"},
        {"", {false, 0x48, 8, 0x1122334455667788}, true, 0,
         "Invalid access: Write 8 bytes 0x1122334455667788 to 0x48. Ignoring.\n"},
        // Read data from the pattern, at the access's place in its 8-byte word.
        {"pattern", {true, 0x1001, 1, 0}, true, 0x02, "Invalid access: Read 1 bytes from 0x1001.\n"},
        {"pattern", {true, 0x1002, 2, 0}, true, 0x0403, "Invalid access: Read 2 bytes from 0x1002.\n"},
        {"pattern", {true, 0x1006, 2, 0}, true, 0x0807, "Invalid access: Read 2 bytes from 0x1006.\n"},
        {"pattern", {true, 0x1008, 8, 0}, true, 0x0807060504030201, "Invalid access: Read 8 bytes from 0x1008.\n"},
        {"quiet", {true, 0x100, 4, 0}, true, 0, nullptr},
        {"quiet", {false, 0x100, 4, 7}, true, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.switches) + " " + std::to_string(c.access.address));
        kq::Params params;
        const std::string switches = c.switches;
        if (switches == "pattern")
            params["read_data"].assign(kPattern);
        else if (switches == "quiet")
            params["warn_on_reads"].assign("false"), params["warn_on_writes"].assign("false");
        else if (!switches.empty())
            params[switches].assign("true");
        auto memory = make(params);
        uint64_t data = 0;
        EXPECT_EQ(c.ok, issue(c.access, data));
        EXPECT_EQ(c.data, data);
        if (!c.warning) {
            EXPECT_TRUE(memory->messages.empty());
            continue;
        }
        ASSERT_EQ(1u, memory->messages.size());
        EXPECT_EQ(c.warning, memory->messages[0].text);
        EXPECT_EQ(0, memory->messages[0].level);

        // A debugger gets the same answer and no warning.
        uint64_t debugData = 0;
        EXPECT_EQ(c.ok, issue(c.access, debugData, 1));
        EXPECT_EQ(c.data, debugData);
        EXPECT_EQ(1u, memory->messages.size());
    }
}

// Every bus access warns, and the end of the run adds nothing.
TEST_F(WarningMemoryTest, EveryReadAndWriteWarns)
{
    kq::Params params;
    params["warning"].assign("Attempted to access unmapped address.");
    params["read_data"].assign(kPattern);
    auto memory = make(params);
    uint64_t data = 0;
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(issue({true, 0x20000000u + 4u * i, 4, 0}, data));
    // A write is never stored.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(issue({false, 0x20000000, 4, 0xFFFFFFFF}, data));
    EXPECT_TRUE(issue({true, 0x20000000, 4, 0}, data));
    EXPECT_EQ(0x04030201u, data);
    memory->parent.terminate();
    memory->started = false;
    std::vector<std::string> texts;
    for (const auto& message : memory->messages)
        texts.push_back(message.text);
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        char text[96];
        std::snprintf(text, sizeof text, "Attempted to access unmapped address.: Read 4 bytes from 0x%x.\n",
                      0x20000000u + 4u * i);
        expected.push_back(text);
    }
    for (int i = 0; i < 3; ++i)
        expected.push_back("Attempted to access unmapped address.: Write 4 bytes 0xffffffff to 0x20000000. Ignoring.\n");
    expected.push_back("Attempted to access unmapped address.: Read 4 bytes from 0x20000000.\n");
    EXPECT_EQ(expected, texts);
}

TEST_F(WarningMemoryTest, ParametersAreWrittenAndReadWholeThroughTheAccessFunctions)
{
    auto memory = make(kq::Params());
    int64_t value = -1;
    const int64_t pattern = 0x0807060504030201;
    EXPECT_EQ(0u, (*memory)->parameter_write_func(0x10000031, &pattern));
    EXPECT_EQ(0u, (*memory)->parameter_read_func(0x10000031, &value));
    EXPECT_EQ(pattern, value);
    std::string text;
    EXPECT_EQ(0u, (*memory)->parameter_read_string_func(0x1000001A, text));
    EXPECT_EQ("Invalid access", text);
    testing::internal::CaptureStdout();
    EXPECT_EQ(1u, (*memory)->parameter_read_string_func(0x10000031, text));
    EXPECT_EQ("error: Component__WarningMemory::parameter_read_string_func: undefined parameter id '0x10000031'\n",
              testing::internal::GetCapturedStdout());
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

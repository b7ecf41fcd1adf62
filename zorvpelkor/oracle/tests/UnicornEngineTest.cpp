// What only the Unicorn engine needs: its fix for guest stores and its
// limit on grants. What both engines do is tested once for both in
// zorvpelkor/tests/EngineTest.cpp.
#include "zorvpelkor/oracle/UnicornEngine.h"

#include "zorvpelkor/oracle/UnicornStoreFix.h"
#include "zorvpelkor/oracle/tests/OracleEngine.h"
#include "zorvpelkor/tests/EngineFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelkor::oracle {
namespace {

using namespace engine_snippets;
using engine_test::OracleEngine;
using TestBus = engine_test::TestBus<OracleEngine>;

class UnicornEngineTest : public engine_test::EngineFixture<OracleEngine> {};

TEST_F(UnicornEngineTest, UnicornCallsTheStoreFixForGuestStores)
{
    // Unicorn calls its page locking through its PLT: the fix works only while
    // that resolves to the engine's replacement, which counts its calls.
    const uint64_t before = unicornStoreFixCalls();
    engine.writeRegister(Register::R0, 0x12345678);
    engine.writeRegister(Register::R1, kRam + 0x100);
    EXPECT_EQ(runFrom(kStoreR1).reason, StopReason::BkptInstruction);
    EXPECT_EQ(word(kRam + 0x100), 0x12345678u);
    EXPECT_GT(unicornStoreFixCalls(), before);
}

TEST(UnicornEngineGrantTest, RefusesMoreGrantsThanItCanMap)
{
    // Unicorn aborts the process past about a thousand mapped regions.
    TestBus bus;
    UnicornEngine engine(bus, EngineConfig{});
    std::vector<uint8_t> page(0x1000);
    size_t granted = 0;
    for (uint32_t i = 0; i < 1100; ++i)
        granted += engine.grantMemory(0x60000000 + i * 0x2000, page.size(), page.data(), UnicornEngine::Read);
    EXPECT_EQ(granted, UnicornEngine::kMaxGrants - 1);
}

} // namespace
} // namespace pelkor::oracle

// Secure and Non-secure code side by side: TrustZone firmware built with
// -mcmse, and the Security Extension's rules one at a time.
#include "zorvpelkor/isa/Engine.h"

#include "zorvpelkor/engine/ImageLoader.h"
#include "zorvpelkor/engine/Semihosting.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace pelkor {
namespace {

struct NoBus : Bus {
    BusStatus read(uint32_t, unsigned, uint64_t&, bool) override { return BusStatus::Abort; }
    BusStatus write(uint32_t, unsigned, uint64_t, bool) override { return BusStatus::Abort; }
};

class IsaTrustZoneTest : public ::testing::Test {
protected:
    IsaTrustZoneTest() : code(4 << 20), ram(4 << 20), engine(bus, EngineConfig{})
    {
        EXPECT_TRUE(engine.grantMemory(0, code.size(), code.data(), Engine::Read));
        EXPECT_TRUE(engine.grantMemory(0x20000000, ram.size(), ram.data(), Engine::Read | Engine::Write));
    }

    std::vector<uint8_t> code;
    std::vector<uint8_t> ram;
    NoBus bus;
    Engine engine;
};

TEST_F(IsaTrustZoneTest, NonSecureCodeCallsSecureServicesUntilASecureFaultStopsIt)
{
    for (const char* image : {PELKOR_FIRMWARE_DIR "/tz_secure.elf", PELKOR_FIRMWARE_DIR "/tz_nonsecure.elf"}) {
        const LoadResult loaded = loadElf(image, engine);
        ASSERT_TRUE(loaded.ok) << loaded.error;
    }
    std::ostringstream output;
    Semihosting::Settings settings;
    settings.output = &output;
    Semihosting semihosting(engine, settings);
    engine.setSemihosting(&semihosting);
    ASSERT_TRUE(engine.reset());
    RunResult result;
    do {
        result = engine.run(10000);
    } while (result.reason == StopReason::QuantumEnd);
    EXPECT_EQ(result.reason, StopReason::Exit);
    EXPECT_EQ(semihosting.exitCode(), 0);
    EXPECT_EQ(output.str(),
              "secure: SAU configured\n"
              "nonsecure: hello\n"
              "nonsecure: secure_add(40, 2) = 0x0000002a\n"
              "secure: printed for Non-secure code\n"
              "nonsecure: secure_print returned 0x0000001c\n"
              "secure: refused a pointer into Secure memory\n"
              "nonsecure: secure_print of Secure memory returned 0xffffffff\n"
              "nonsecure: secure_scale(1.5) * 100 = 0x00000177\n"
              "nonsecure: called back\n"
              "nonsecure: secure_callback(triple, 5) = 0x00000010\n"
              "nonsecure: Secure code survived Non-secure interrupts\n"
              "nonsecure: reading Secure memory\n"
              "secure: SecureFault, SFSR 0x00000048 SFAR 0x20000000\n");
    EXPECT_TRUE(engine.secureState());
}

} // namespace
} // namespace pelkor

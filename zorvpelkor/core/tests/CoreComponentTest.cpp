// The core component as the platform uses it: loaded from the library, wired
// to clocks, a bus and signal lines, and running real firmware.
#include "zorvpelkor/core/tests/CorePlatform.h"

#include "Framework/Core/Support/SimulationSingletons.h"
#include "Framework/Core/Support/SingletonRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace core_test {
namespace {

using ::testing::HasSubstr;

int targetExitStatus()
{
    auto* status = kq::Singleton<scx::TargetExitStatusHolder>::get();
    return status->set ? status->status : -1;
}

TEST(CoreComponent, FirmwarePrintsThroughTheBusAndSemihostingAndItsExitEndsTheRun)
{
    CorePlatform platform;
    platform.start(firmware("core_hello"));
    testing::internal::CaptureStdout();
    platform.run(100000);
    std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(platform.device->output, "hello through the device\n");
    EXPECT_EQ(console, "hello through semihosting\n");
    EXPECT_EQ(platform.quits, 1);
    EXPECT_EQ(targetExitStatus(), 7);
    // The run paused at the exit, long before the time asked for.
    EXPECT_LT(platform.now(), 100000ull * 1000000);
}

} // namespace
} // namespace core_test

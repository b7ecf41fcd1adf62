#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"

#include "Framework/Core/eslapi/tests/IdleScheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace kq_test {
namespace {

using kq::v1_scheduler::FrequencySource;

// A scheduler of 1 ns ticks that implements only the seconds variants, so
// that the interface supplies every tick variant.
class SecondsScheduler : public IdleScheduler
{
public:
    using IdleScheduler::getCurrentSimulatedTime;
    using IdleScheduler::getMinSyncLatency;
    using IdleScheduler::getNextSyncPoint;
    using IdleScheduler::wait;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return this;
    }
    double getSimulatedTimeResolution() override { return 1e-9; }
    void wait(uint64_t sourceTicks, FrequencySource* source) override
    {
        waits.push_back(double(sourceTicks) / source->getFrequency());
    }
    double getCurrentSimulatedTime() override { return 2.6e-9; }
    double getMinSyncLatency() override { return 4e-9; }
    double getNextSyncPoint() override { return 7.4e-9; }

    std::vector<double> waits;
};

TEST(SchedulerInterfaceDefaults, TickVariantsGoThroughTheSecondsVariants)
{
    SecondsScheduler scheduler;
    scheduler.wait(uint64_t(5));
    ASSERT_EQ(1u, scheduler.waits.size());
    EXPECT_DOUBLE_EQ(5e-9, scheduler.waits[0]);
    // Rounded half up to whole ticks.
    EXPECT_EQ(3u, scheduler.getCurrentSimulatedTime(nullptr));
    uint64_t latency = 0, next = 0;
    EXPECT_EQ(7u, scheduler.getSyncInfo(&latency, &next));
    EXPECT_EQ(4u, latency);
    EXPECT_EQ(7u, next);
}

} // namespace
} // namespace kq_test

#include "Framework/Core/Support/TickConversion.h"

#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "Framework/Core/eslapi/tests/IdleScheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kq {
namespace {

class FixedScheduler : public kq_test::IdleScheduler
{
public:
    explicit FixedScheduler(double period)
        : period(period)
    {
    }

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    double getSimulatedTimeResolution() override { return period; }

    double period;
};

using FixedClock = kq_test::FixedFrequency;

TEST(TickConversionTest, ConversionsRoundHalfUp)
{
    FixedScheduler halfSecond(0.5);
    EXPECT_EQ(secondsToTicks(1.25, &halfSecond), 3u);
    EXPECT_EQ(secondsToTicks(1.2, &halfSecond), 2u);
    EXPECT_EQ(ticksToSourceTicks(3, 1.0, &halfSecond), 2u);
    FixedClock oneHz(1.0);
    EXPECT_EQ(ticksToSourceTicks(3, &oneHz, &halfSecond), 2u);
    EXPECT_EQ(sourceTicksToTicks(3, 4.0, &halfSecond), 2u);
    FixedClock fourHz(4.0);
    EXPECT_EQ(sourceTicksToTicks(3, &fourHz, &halfSecond), 2u);
    EXPECT_DOUBLE_EQ(ticksToSeconds(3, &halfSecond), 1.5);
}

TEST(TickConversionTest, ZeroCountFrequencyOrPeriodGiveZeroTicks)
{
    FixedScheduler zeroPeriod(0.0);
    FixedScheduler picosecond(1e-12);
    FixedClock stopped(0.0);
    EXPECT_EQ(sourceTicksToTicks(0, 0.0, &zeroPeriod), 0u);
    EXPECT_EQ(sourceTicksToTicks(5, &stopped, &picosecond), 0u);
    EXPECT_EQ(sourceTicksToTicks(5, 1e6, &zeroPeriod), 0u);
    EXPECT_EQ(secondsToTicks(1.0, &zeroPeriod), 0u);
    EXPECT_EQ(ticksToSourceTicks(5, 0.0, &picosecond), 0u);
}

TEST(TickConversionTest, LargeCountsConvertAsUnsigned)
{
    FixedScheduler oneSecond(1.0);
    uint64_t big = 1ULL << 63;
    EXPECT_EQ(sourceTicksToTicks(big, 1.0, &oneSecond), big);
    EXPECT_DOUBLE_EQ(ticksToSeconds(big, &oneSecond), 9223372036854775808.0);
}

TEST(TickConversionTest, CountsBeyondTheRangeSaturate)
{
    FixedScheduler picosecond(1e-12);
    EXPECT_EQ(secondsToTicks(1e30, &picosecond), UINT64_MAX);
    EXPECT_EQ(sourceTicksToTicks(UINT64_MAX, 1e-3, &picosecond), UINT64_MAX);
    EXPECT_EQ(ticksToSourceTicks(UINT64_MAX, 1e30, &picosecond), UINT64_MAX);
    EXPECT_EQ(secondsToTicks(-1.0, &picosecond), 0u);
    EXPECT_EQ(secondsToTicks(std::nan(""), &picosecond), 0u);
}

TEST(TickConversionTest, TickTextHasNineSignificantDigitsAndNoUnit)
{
    FixedScheduler picosecond(1e-12);
    EXPECT_EQ(ticksToSecondsString(1000000, &picosecond), "1e-06");
    EXPECT_EQ(ticksToSecondsString(1500, &picosecond), "1.5e-09");
    EXPECT_EQ(ticksToSecondsString(0, &picosecond), "0");
    FixedScheduler second(1.0);
    EXPECT_EQ(ticksToSecondsString(1234567891, &second), "1.23456789e+09");
}

TEST(TickConversionTest, TimeUnitNameNeedsAnExactPeriod)
{
    struct Case
    {
        double period;
        const char* unit;
    };
    const Case cases[] = {{1e-15, "fs"}, {1e-12, "ps"}, {1e-9, "ns"}, {1e-6, "us"},
                          {1e-3, "ms"},  {1.0, "s"},    {1e-8, "tic"}};
    for (const Case& test : cases) {
        FixedScheduler scheduler(test.period);
        EXPECT_EQ(timeUnitName(&scheduler), test.unit) << test.period;
    }
    EXPECT_EQ(timeUnitName(nullptr), "tic");
}

class RegistryStub : public ComponentRegistry
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        asked = name;
        askedRevision = minRev;
        askedWithOut = actualRev != nullptr;
        return std::strcmp(name, "kq.ComponentRegistry") == 0 ? this : nullptr;
    }
    eslapi::CAInterface* findComponent(const char*) override { return nullptr; }
    void registerComponent(const char*, eslapi::CAInterface*) override {}
    void unregisterComponent(const char*) override {}

    std::string asked;
    eslapi::if_rev_t askedRevision = 99;
    bool askedWithOut = true;
};

TEST(TickConversionTest, ObtainComponentRegistryAsksForRevisionZero)
{
    RegistryStub registry;
    EXPECT_EQ(obtainComponentRegistry(&registry), &registry);
    EXPECT_EQ(registry.asked, "kq.ComponentRegistry");
    EXPECT_EQ(registry.askedRevision, 0u);
    EXPECT_FALSE(registry.askedWithOut);
    EXPECT_EQ(obtainComponentRegistry(nullptr), nullptr);
}

} // namespace
} // namespace kq

// The example data prefetcher against a target whose lines the test holds:
// stride detection and confirmation, streams that end at their page or
// credit, the miss-rate throttle, hit credits and the counters it prints.
#include "plugins/prefetch/ExampleDataPrefetcher.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

class LineTarget : public DataPrefetchTarget
{
public:
    uint32_t LevelCount() override { return levels; }
    bool IsPresent(uint64_t address, uint64_t, uint32_t) override { return present.count(address) != 0; }
    void Prefetch(uint64_t address, uint64_t, uint32_t level) override
    {
        prefetched.push_back(address);
        this->level.push_back(level);
    }
    uint32_t levels = 1;
    std::set<uint64_t> present;
    std::vector<uint64_t> prefetched;
    std::vector<uint32_t> level;
};

eslapi::QEDIParameterValue_t value(uint32_t id, int64_t number)
{
    return eslapi::QEDIParameterValue_t(id, eslapi::QEDI_PARAM_INT, number, "");
}

class DataPrefetchTest : public testing::Test
{
protected:
    DataPrefetchHandlerInterface* make(std::map<uint32_t, eslapi::QEDIParameterValue_t> values = {})
    {
        plugin.reset(new DataPrefetchPlugin("DataPrefetch.DataPrefetch", values));
        DataPrefetchHandlerInterface* handler = plugin->CreateHandler(&target);
        handler->Reset();
        return handler;
    }
    void release(DataPrefetchHandlerInterface* handler)
    {
        testing::internal::CaptureStdout();
        handler->Release();
        released = testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<DataPrefetchPlugin> plugin;
    LineTarget target;
    std::string released;
};

const uint64_t A = 0x10000;

TEST_F(DataPrefetchTest, AConfirmedStrideStartsAStreamOneStrideAhead)
{
    DataPrefetchHandlerInterface* handler = make();
    handler->OnAccess(0, 0, A, 0);
    handler->OnAccess(0, 0, A + 64, 0);
    EXPECT_TRUE(target.prefetched.empty());
    handler->OnAccess(0, 0, A + 128, 0);
    // The stream starts after this access had its turn to prefetch.
    EXPECT_TRUE(target.prefetched.empty());
    target.present = {A + 200};
    for (int i = 0; i < 12 && target.prefetched.empty(); ++i)
        handler->OnAccess(0, 0, A + 200, 0);
    ASSERT_FALSE(target.prefetched.empty());
    EXPECT_EQ(target.prefetched[0], A + 192);
    EXPECT_EQ(target.level[0], 0xFFFFu);
    release(handler);
}

TEST_F(DataPrefetchTest, StreamsEndAfterTheirCreditAndHitsOnPrefetchedLinesAreCounted)
{
    DataPrefetchHandlerInterface* handler = make({{9976, value(9976, 63)}});
    for (uint64_t line : {A, A + 64, A + 128})
        handler->OnAccess(0, 0, line, 0);
    // Every access issues one prefetch of the stream: four, then it is out of credit.
    const uint64_t elsewhere = A + 0x8000;
    target.present = {elsewhere, A + 256};
    for (int i = 0; i < 10; ++i)
        handler->OnAccess(0, 0, elsewhere, 0);
    EXPECT_EQ(target.prefetched, (std::vector<uint64_t>{A + 192, A + 256, A + 320, A + 384}));
    handler->OnAccess(0, 0, A + 256, 0);
    handler->OnAccess(0, 0, A + 260, 0);
    release(handler);
    EXPECT_EQ(released, "DataPrefetch.DataPrefetch: 4 prefetches issued\n"
                        "DataPrefetch.DataPrefetch: 1 hits detected on recent prefetches\n");
}

TEST_F(DataPrefetchTest, MissesMoreThanThreeLinesApartNeverTrain)
{
    DataPrefetchHandlerInterface* handler = make({{9976, value(9976, 63)}});
    for (uint64_t address : {A, A + 256, A + 512, A + 520, A + 768, A + 1024})
        handler->OnAccess(0, 0, address, 0);
    target.present = {A};
    for (int i = 0; i < 5; ++i)
        handler->OnAccess(0, 0, A, 0);
    EXPECT_TRUE(target.prefetched.empty());
    release(handler);
}

TEST_F(DataPrefetchTest, EveryLevelGetsThePrefetchWhenAsked)
{
    target.levels = 3;
    DataPrefetchHandlerInterface* handler =
        make({{9976, value(9976, 63)}, {9978, eslapi::QEDIParameterValue_t(9978, eslapi::QEDI_PARAM_BOOL, 1, "")}});
    for (uint64_t line : {A, A + 64, A + 128, A + 192})
        handler->OnAccess(0, 0, line, 0);
    EXPECT_EQ(target.level, (std::vector<uint32_t>{0, 1, 2}));
    release(handler);
    EXPECT_NE(released.find(": 1 prefetches issued\n"), std::string::npos) << released;
}

TEST_F(DataPrefetchTest, SettingsBeyondTheirPublishedLimitsActAsTheLimit)
{
    struct Case
    {
        uint32_t id;
        int64_t beyond;
        int64_t limit;
        int64_t threshold;
    };
    // A history of 64 bits has no mask; it acts as 63 bits that keep the
    // three misses and so hold back every prefetch at a threshold of 1.
    const Case cases[] = {{9974, 0, 1, 63}, {9975, 0, 1, 63}, {9977, 0, 1, 63}, {9973, 64, 63, 1}};
    auto prefetchesWith = [this](uint32_t id, int64_t setting, int64_t threshold) {
        target = LineTarget();
        DataPrefetchHandlerInterface* handler = make({{9976, value(9976, threshold)}, {id, value(id, setting)}});
        for (uint64_t line : {A, A + 64, A + 128})
            handler->OnAccess(0, 0, line, 0);
        const uint64_t elsewhere = A + 0x8000;
        target.present = {elsewhere};
        for (int i = 0; i < 20; ++i)
            handler->OnAccess(0, 0, elsewhere, 0);
        release(handler);
        return target.prefetched;
    };
    for (const Case& c : cases)
        EXPECT_EQ(prefetchesWith(c.id, c.beyond, c.threshold), prefetchesWith(c.id, c.limit, c.threshold)) << c.id;
}

TEST_F(DataPrefetchTest, AppliesToItsClusterAndCores)
{
    release(make({{2, value(2, 0xFFFF)}}));
    EXPECT_TRUE(plugin->AppliesTo(0, 0, 3));
    EXPECT_FALSE(plugin->AppliesTo(0, 0, 16));
    EXPECT_FALSE(plugin->AppliesTo(1, 0, 3));
}

} // namespace

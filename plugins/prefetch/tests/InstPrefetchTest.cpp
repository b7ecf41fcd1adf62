// The instruction prefetch handler against a target that records its calls
// and holds the lines the test says it holds.
#include "plugins/prefetch/InstPrefetchHandler.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// A scan that runs away ends the test instead of the other way round.
struct TooManyCalls
{
};

class RecordingTarget : public InstPrefetchTarget
{
public:
    bool IsPresent(uint64_t address, uint32_t tag) override
    {
        EXPECT_EQ(tag, 5u);
        if (checked.size() >= 1000)
            throw TooManyCalls();
        checked.push_back(address);
        return present.count(address) != 0;
    }
    void Prefetch(uint64_t address, uint32_t tag) override
    {
        EXPECT_EQ(tag, 5u);
        prefetched.push_back(address);
    }
    std::set<uint64_t> present;
    std::vector<uint64_t> checked;
    std::vector<uint64_t> prefetched;
};

class InstPrefetchTest : public testing::Test
{
protected:
    InstPrefetchHandlerInterface* make(uint32_t linesAhead)
    {
        return plugin.CreateHandler(&target, linesAhead, 5, 64);
    }

    InstPrefetchPlugin plugin;
    RecordingTarget target;
};

TEST_F(InstPrefetchTest, FirstFetchCatchesUpFromZeroAndPrefetchesAhead)
{
    InstPrefetchHandlerInterface* handler = make(2);
    target.present = {0x40, 0x80};
    handler->OnFetch(0x80, 1, 0, 1, 0, 0, 0);
    // Line 0 misses: a run of it and two lines ahead (present ones skipped);
    // then the prediction 0x82 misses and runs.
    EXPECT_EQ(target.prefetched, (std::vector<uint64_t>{0x0, 0x82, 0xC2, 0x102}));
    handler->Release();
}

// Every line from the last prediction to the fetch is checked, and a run
// made of each that misses, however far the window reaches.
TEST_F(InstPrefetchTest, AForwardJumpCatchesUpEveryLineFromThePrediction)
{
    struct Case
    {
        uint32_t linesAhead;
        std::vector<uint64_t> fetches;
        std::set<uint64_t> present;
        std::vector<uint64_t> checked; // by the last fetch
        std::vector<uint64_t> prefetched;
    };
    const Case cases[] = {
        // A jump of 512 bytes: eight lines from the prediction 0x1004 on.
        {2,
         {0x1000, 0x1200},
         {0x1004, 0x1044, 0x1084, 0x10C4, 0x1104, 0x1144, 0x1184, 0x11C4, 0x1204},
         {0x1004, 0x1044, 0x1084, 0x10C4, 0x1104, 0x1144, 0x1184, 0x11C4, 0x1204},
         {}},
        // The first fetch starts from 0; with N = 0 a run is its one line,
        // and the scan goes on one line past it.
        {0, {0x300}, {}, {0x0, 0x80, 0x100, 0x180, 0x200, 0x280, 0x300, 0x304},
         {0x0, 0x80, 0x100, 0x180, 0x200, 0x280, 0x300, 0x304}},
    };
    for (const Case& c : cases) {
        InstPrefetchHandlerInterface* handler = make(c.linesAhead);
        target.present = c.present;
        for (uint64_t address : c.fetches) {
            target.checked.clear();
            target.prefetched.clear();
            handler->OnFetch(address, 0, 0, 0, 0, 0, 0);
        }
        EXPECT_EQ(target.checked, c.checked) << c.fetches.back();
        EXPECT_EQ(target.prefetched, c.prefetched) << c.fetches.back();
        handler->Release();
    }
}

// A fetch millions of lines beyond the prediction, such as a first one high
// in memory, catches up over the prefetcher's window before it only.
TEST_F(InstPrefetchTest, AFarFetchCatchesUpOverTheWindowOnly)
{
    InstPrefetchHandlerInterface* handler = make(2);
    ASSERT_NO_THROW(handler->OnFetch(0x10000000, 0, 0, 0, 0, 0, 0));
    const std::vector<uint64_t> expected = {0xFFFFF80, 0xFFFFFC0, 0x10000000, 0x10000004, 0x10000044, 0x10000084};
    EXPECT_EQ(target.checked, expected);
    EXPECT_EQ(target.prefetched, expected);
    handler->Release();
}

TEST_F(InstPrefetchTest, BackwardBranchHasNoCatchUp)
{
    InstPrefetchHandlerInterface* handler = make(0);
    target.present = {0x1000, 0x1004};
    handler->OnFetch(0x1000, 0, 0x2000, 0, 0, 0, 0);
    target.checked.clear();
    target.prefetched.clear();
    handler->OnFetch(0x800, 0, 0, 0, 0, 0, 0);
    // Only the prediction is looked at, and with N = 0 a run is its first line.
    EXPECT_EQ(target.checked, (std::vector<uint64_t>{0x804}));
    EXPECT_EQ(target.prefetched, (std::vector<uint64_t>{0x804}));
    handler->Release();
}

TEST_F(InstPrefetchTest, CatchUpStopsAtTheTopOfTheAddressSpace)
{
    const uint64_t lastLine = 0xFFFFFFFFFFFFFFC0ull;
    InstPrefetchHandlerInterface* handler = make(2);
    target.present = {0x0};
    // A taken branch predicts the last line; the next fetch lies in it.
    handler->OnFetch(0x0, 0, lastLine, 0, 1, 0, 0);
    target.checked.clear();
    target.prefetched.clear();
    ASSERT_NO_THROW(handler->OnFetch(lastLine + 0x20, 0, 0, 0, 0, 0, 0));
    // The run of the last line ends the catch-up; only the prediction follows.
    EXPECT_EQ(target.checked, (std::vector<uint64_t>{lastLine, lastLine + 0x24}));
    EXPECT_EQ(target.prefetched, (std::vector<uint64_t>{lastLine, lastLine + 0x24}));
    handler->Release();
}

TEST_F(InstPrefetchTest, PredictionFollowsTheInstructionSet)
{
    struct Case
    {
        uint64_t address;
        int32_t isa;
        uint64_t target;
        int32_t targetIsa;
        uint8_t taken;
        uint64_t predicted;
    };
    const Case cases[] = {
        {0x1000, 2, 0, 0, 0, 0x1001},          // one-byte code
        {0x1000, 4, 0, 0, 0, 0x1004},          // four-byte code
        {0x1000, 0, 0x1003, 1, 1, 0x1002},     // a taken branch to an aligned target
        {0x12345678, 9, 0, 0, 0, 0x00000000},  // an unknown code aligns to 2^32 and predicts the same
    };
    for (const Case& c : cases) {
        InstPrefetchHandlerInterface* handler = make(0);
        target.present.clear();
        handler->OnFetch(c.address, c.isa, c.target, c.targetIsa, c.taken, 0, 0);
        ASSERT_FALSE(target.prefetched.empty());
        EXPECT_EQ(target.prefetched.back(), c.predicted) << c.address << " isa " << c.isa;
        target.prefetched.clear();
        handler->Release();
    }
}

} // namespace

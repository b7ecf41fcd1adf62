// The channels to the outside as a run that keeps its history uses them:
// input recorded at the points it came and given back there by a replay,
// output sent once, and a new course after a change in the past.
#include "Framework/Core/Services/OutsideWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Listener : public kq::OutsideWorld::Listener
{
public:
    void cannotReplay(const kq::OutsideChannel& channel, const char* why) override
    {
        lost.push_back(channel.name() + ": " + why);
    }
    bool replaying() override { return inThePast; }
    void tookAsync(const kq::OutsideChannel& channel) override { took.push_back(channel.name()); }

    std::vector<std::string> lost;
    std::vector<std::string> took;
    bool inThePast = false;
};

// A poll of the channel: the live input when the run is live, else what the
// first run got at this point.
std::string poll(kq::OutsideChannel& channel, const std::string& live)
{
    if (!channel.live())
        return channel.replayed();
    if (!live.empty())
        channel.record(live.data(), live.size());
    return live;
}

class OutsideWorldTest : public testing::Test
{
protected:
    void SetUp() override { world.setKeeping(true); }

    Listener listener;
    kq::OutsideWorld world{listener};
};

TEST_F(OutsideWorldTest, AReplayGetsTheInputOfTheFirstRunAtTheSamePointsAndSendsNothingTwice)
{
    kq::OutsideChannel& input = *world.channel("uart received");
    kq::OutsideChannel& output = *world.channel("uart sent");
    EXPECT_EQ(&input, world.channel("uart received"));
    const std::vector<kq::OutsideWorld::Position> start = world.positions();
    const std::vector<std::string> typed = {"", "a", "", "", "bc", ""};
    for (const std::string& bytes : typed) {
        EXPECT_EQ(bytes, poll(input, bytes));
        EXPECT_TRUE(output.sendOut());
    }
    world.restore(start);
    // The host offers other input now; the replay does not take it.
    for (const std::string& bytes : typed) {
        EXPECT_EQ(bytes, poll(input, "x"));
        EXPECT_FALSE(output.sendOut());
    }
    // Past where the run was, the input is live again and output goes out.
    EXPECT_EQ("x", poll(input, "x"));
    EXPECT_TRUE(output.sendOut());
}

TEST_F(OutsideWorldTest, AChangeInThePastForgetsWhatCameAfterIt)
{
    kq::OutsideChannel& input = *world.channel("uart received");
    kq::OutsideChannel& output = *world.channel("uart sent");
    poll(input, "a");
    output.sendOut();
    const std::vector<kq::OutsideWorld::Position> middle = world.positions();
    poll(input, "b");
    output.sendOut();
    world.restore(middle);
    world.forgetFuture();
    EXPECT_EQ("c", poll(input, "c"));
    EXPECT_TRUE(output.sendOut());
    world.restore(middle);
    EXPECT_EQ("c", poll(input, "x"));
    EXPECT_FALSE(output.sendOut());
}

TEST_F(OutsideWorldTest, InputAtMomentsTheHostChoosesWaitsWhileTheRunReplays)
{
    kq::OutsideChannel& frames = *world.channel("ethernet received");
    int retried = 0;
    listener.inThePast = true;
    EXPECT_FALSE(frames.acceptsAsync([&] { ++retried; }));
    EXPECT_EQ(0, retried);
    listener.inThePast = false;
    world.live();
    EXPECT_EQ(1, retried);
    world.live();
    EXPECT_EQ(1, retried);
    EXPECT_TRUE(frames.acceptsAsync(nullptr));
    frames.tookAsync();
    frames.cannotReplay("the host file log.txt was removed");
    EXPECT_EQ(std::vector<std::string>{"ethernet received"}, listener.took);
    EXPECT_EQ(std::vector<std::string>{"ethernet received: the host file log.txt was removed"}, listener.lost);
}

TEST_F(OutsideWorldTest, RecordedInputCountsUntilNoMomentNeedsIt)
{
    kq::OutsideChannel& input = *world.channel("uart received");
    poll(input, std::string(100, 'a'));
    const std::vector<kq::OutsideWorld::Position> later = world.positions();
    poll(input, std::string(50, 'b'));
    EXPECT_GE(world.recordedBytes(), 150u);
    world.forgetBefore(later);
    EXPECT_GE(world.recordedBytes(), 50u);
    EXPECT_LT(world.recordedBytes(), 150u);
    world.restore(later);
    EXPECT_EQ(std::string(50, 'b'), poll(input, "x"));
}

} // namespace

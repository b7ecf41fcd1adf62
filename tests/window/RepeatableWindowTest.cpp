// Repeatable runs with the front panel's window on a private Xvfb server:
// the GUI poll wakes the simulation thread every 50 ms of host time, which
// must change nothing the simulation computes as long as nothing clicks.
#include "host/visualisation/tests/XvfbDisplay.h"
#include "tests/RepeatableRun.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(RepeatableRunWithWindow, SixteenRunsWithWindowsGiveOneCountOneTimeAndOneOutput)
{
    kq_test::XvfbDisplay x;
    if (!x.running())
        GTEST_SKIP() << "the window tests need Xvfb, which did not start";
    std::vector<std::string> options = board_repeat::quietTerminals();
    options.insert(options.end(), {"-C", "qxt_tkb2.tkb2_visualisation.rate_limit-enable=0"});
    std::vector<board_repeat::Digest> runs = board_repeat::runTogether(16, options, {});
    const board_repeat::Digest& first = runs.front();
    ASSERT_EQ(0, first.status) << first.log;
    EXPECT_EQ(std::string::npos, first.log.find("Window not available")) << first.log;
    EXPECT_EQ(24u, board_repeat::lines(first.uart)) << first.uart;
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_EQ(first, runs[i]) << "run " << i << ":\n" << first.log << "\n" << runs[i].log;
}

} // namespace

#include "Framework/Core/Components/Signal.h"
#include "Framework/Core/Components/StateSignal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kq;

namespace {

struct LineWatcher
{
    std::vector<Signal::State> seen;
    void setValue(Signal::State state) { seen.push_back(state); }
    Signal::State getValue() { return Signal::Deasserted; }
};

TEST(Signal, UnconnectedSignalIsDrivenSilently)
{
    Signal signal;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    signal.setValueConnector(Signal::Asserted);
    signal.setValueConnector(Signal::Deasserted);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(signal.getProtocolId(), "ZORV::kq.Signal");
}

TEST(Signal, ConnectedHandlerRunsOnceInsteadOfTheDefault)
{
    Signal driver, receiver;
    LineWatcher watcher;
    receiver.setValueConnector.bind<&LineWatcher::setValue>(&watcher);
    driver.connectTo(receiver);
    driver.setValueConnector(Signal::Asserted);
    EXPECT_EQ(watcher.seen, std::vector<Signal::State>{Signal::Asserted});
}

TEST(StateSignal, HasBothBehavioursAndItsOwnProtocolId)
{
    StateSignal signal;
    EXPECT_EQ(signal.getProtocolId(), "ZORV::kq.StateSignal");
    std::vector<std::string> names;
    for (auto& entry : signal.getBehaviours())
        names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{"getValue", "setValue"}));
}

TEST(StateSignal, UnhandledGetValueReportsAndReturnsAsserted)
{
    StateSignal signal;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(signal.getValueConnector(), Signal::Asserted);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "*** Call to undefined behaviour:\n");
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("PeerConnector: (unpublished port).getValue("),
              std::string::npos);
}

TEST(StateSignal, ConnectsToAPlainSignal)
{
    Signal driver;
    StateSignal receiver;
    LineWatcher watcher;
    receiver.setValueConnector.bind<&LineWatcher::setValue>(&watcher);
    receiver.getValueConnector.bind<&LineWatcher::getValue>(&watcher);
    driver.connectTo(receiver);
    driver.setValueConnector(Signal::Deasserted);
    EXPECT_EQ(watcher.seen, std::vector<Signal::State>{Signal::Deasserted});
    EXPECT_EQ(receiver.getValueConnector(), Signal::Deasserted);
}

TEST(Signal, ArrayElementsAreIndependentPorts)
{
    std::unique_ptr<Signal[]> lines(new Signal[7]);
    LineWatcher watcher;
    lines[3].setValueConnector.bind<&LineWatcher::setValue>(&watcher);
    for (int i = 0; i < 7; ++i)
        lines[i].setValueConnector(Signal::Asserted);
    EXPECT_EQ(watcher.seen.size(), 1u);

    // A destroyed element leaves its connection: its peer is driven silently again.
    Signal outside;
    ASSERT_TRUE(outside.connectTo(lines[3]));
    outside.setValueConnector(Signal::Deasserted);
    EXPECT_EQ(watcher.seen.size(), 2u);
    lines.reset();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    outside.setValueConnector(Signal::Asserted);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(watcher.seen.size(), 2u);
}

} // namespace

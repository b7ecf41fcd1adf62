#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Scheduler/AsyncSignal.h"
#include "Framework/Core/Scheduler/SchedulerComponentFactory.h"

#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace kq_test {
namespace {

// The owner of an asynchronous signal: its handler runs on the simulation
// thread.
class Owner
{
public:
    explicit Owner(kq::ComponentBase& signal)
    {
        handler.signal.bind<&Owner::onSignal>(this);
        signal.findPort("async_callback")->connectTo(handler);
        control.connectTo(*signal.findPort("async_control"));
    }

    void onSignal()
    {
        calls.push_back(now());
        onSimulationThread &= std::this_thread::get_id() == simulationThread;
    }

    kq::AsyncCallback handler;
    kq::AsyncControl control;
    std::vector<uint64_t> calls;
    std::thread::id simulationThread = std::this_thread::get_id();
    bool onSimulationThread = true;
};

class AsyncSignalTest : public ::testing::Test
{
protected:
    TestSimulation simulation;
};

TEST_F(AsyncSignalTest, EverySignalFromAHostThreadCallsTheOwnerOnce)
{
    kq::AsyncSignal signal("board:async", &simulation);
    Owner owner(signal);
    std::thread host([&] {
        for (int i = 0; i < 3; ++i)
            owner.control.signal();
    });
    host.join();
    runFor(100);
    EXPECT_EQ((std::vector<uint64_t>{0, 0, 0}), owner.calls);
    EXPECT_TRUE(owner.onSimulationThread);
}

TEST_F(AsyncSignalTest, SignalWithNothingBoundIsSwallowedSilently)
{
    auto* factory = kq::SchedulerComponentFactory0<kq::AsyncSignal>::create();
    std::unique_ptr<kq::ComponentBase> signal(factory->instantiate("board:async", &simulation, kq::Params()));
    factory->release();
    kq::AsyncControl control;
    control.connectTo(*signal->findPort("async_control"));
    control.signal();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    runFor(100);
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
}

// A scheduler that only records the callbacks handed to it and taken back.
class RecordingScheduler : public IdleScheduler
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return this;
    }
    void addCallback(SchedulerCallback* callback) override { added.push_back(callback); }
    void removeCallback(SchedulerCallback* callback) override { removed.push_back(callback); }

    std::vector<SchedulerCallback*> added;
    std::vector<SchedulerCallback*> removed;
};

TEST(AsyncSignalCallbackTest, DestroyedComponentTakesBackItsQueuedSignals)
{
    // The scheduler runs no callback once it is removed: the component must
    // remove its own before the callback object goes.
    TestSimulation simulation;
    RecordingScheduler recorder;
    simulation.replaceScheduler(&recorder);
    {
        kq::AsyncSignal signal("board:async", &simulation);
        Owner owner(signal);
        owner.control.signal();
        owner.control.signal();
        ASSERT_EQ(2u, recorder.added.size());
        EXPECT_TRUE(recorder.removed.empty());
    }
    EXPECT_EQ(std::vector<SchedulerCallback*>{recorder.added[0]}, recorder.removed);
}

TEST(AsyncSignalCallbackTest, CallbackIsNamedAfterTheComponent)
{
    TestSimulation simulation;
    RecordingScheduler recorder;
    simulation.replaceScheduler(&recorder);
    kq::AsyncSignal signal("board:async", &simulation);
    signal.addSchedulerCallback();
    ASSERT_EQ(1u, recorder.added.size());
    EXPECT_STREQ("board.async", recorder.added[0]->getName());
}

} // namespace
} // namespace kq_test

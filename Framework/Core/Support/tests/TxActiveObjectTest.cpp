#include "Framework/Core/Support/TxActiveObject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using testing::ElementsAre;

namespace {

std::mutex handledLock;
std::vector<int> handled;
std::vector<std::thread::id> handlingThreads;

// -1 is the stop item.
bool record(int& item)
{
    std::lock_guard<std::mutex> guard(handledLock);
    handled.push_back(item);
    handlingThreads.push_back(std::this_thread::get_id());
    return item == -1;
}

typedef TxActiveObject<int, TxSharedQueue<int>> Worker;

class TxActiveObjectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        handled.clear();
        handlingThreads.clear();
    }
};

TEST_F(TxActiveObjectTest, WorkerHandlesItemsInOrderAndDrainsBeforeStopping)
{
    {
        Worker worker(2, record, -1);
        for (int i = 0; i < 100; ++i)
            worker.push(i);
    }
    ASSERT_EQ(handled.size(), 101u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(handled[i], i);
    EXPECT_EQ(handled.back(), -1);
    for (std::thread::id id : handlingThreads)
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(TxActiveObjectTest, PushesAfterTheWorkerStoppedAreRefusedInsteadOfBlocking)
{
    Worker* worker = new Worker(1, record, -1);
    worker->push(-1); // stops the worker
    while (!worker->isStopped())
        std::this_thread::yield();
    // With room for one item, a second queued push would wait for good.
    EXPECT_FALSE(worker->push(7));
    EXPECT_FALSE(worker->push(8));
    delete worker;
    EXPECT_THAT(handled, ElementsAre(-1));
}

TEST(TxSharedQueueTest, CapacityIsAtLeastOne)
{
    TxSharedQueue<int> queue(0);
    EXPECT_EQ(queue.getCapacity(), 1u);
}

TEST(TxSharedQueueTest, FullQueueMakesPusherWaitForPop)
{
    TxSharedQueue<int> queue(1);
    queue.push(1);
    std::thread pusher([&] { queue.push(2); });
    EXPECT_EQ(queue.pop(), 1);
    EXPECT_EQ(queue.pop(), 2);
    pusher.join();
}

} // namespace

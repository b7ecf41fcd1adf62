// The engine's small services: integer parsing of request texts, the
// hand-over of work between threads, and the global component table.
#include "Framework/Runtime/KQAsyncEvent.h"
#include "Framework/Runtime/SimpleComponentRegistry.h"
#include "Framework/Runtime/TextHelpers.h"
#include "Framework/Runtime/TracePluginManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ParseInteger, BasesSignsSuffixesAndWhereReadingStops)
{
    struct Case
    {
        const char* text;
        int base;
        int64_t value;
        size_t consumed;
    };
    const Case cases[] = {
        {"  -0x1F", 0, -31, 7}, {"4k", 0, 4096, 2},  {"3M", 10, 3 << 20, 2}, {"0x4k", 0, 4, 3},
        {"08", 0, 0, 1},        {"0b101", 0, 5, 5},  {"+12,3", 0, 12, 3},    {"0x10", 16, 16, 4},
        {"ff", 16, 255, 2},     {"1g", 16, 1, 1},    {"z", 0, 0, 0},         {"2t", 10, int64_t(2) << 40, 2},
        // The most negative number, as an address text may give it.
        {"-0x8000000000000000", 0, INT64_MIN, 19},
    };
    for (const Case& item : cases) {
        const char* end = nullptr;
        SCOPED_TRACE(item.text);
        EXPECT_EQ(item.value, kq::parseInteger(item.text, &end, item.base));
        EXPECT_EQ(item.consumed, size_t(end - item.text));
    }
}

class Work : public KQAsyncEvent
{
public:
    Work(bool waitable, std::atomic<int>& runs) : KQAsyncEvent(waitable), runs(runs) {}

protected:
    uint32_t perform() override { return uint32_t(++runs); }

private:
    std::atomic<int>& runs;
};

TEST(AsyncEvent, AWaiterIsReleasedByExecutionAndByCancellation)
{
    for (bool execute : {true, false}) {
        std::atomic<int> runs{0};
        auto* event = new Work(true, runs);
        std::atomic<bool> gaveUp{true};
        std::thread waiter([&] { gaveUp = event->wait(0); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (execute)
            EXPECT_EQ(1u, event->execute());
        else
            event->cancel();
        waiter.join();
        EXPECT_FALSE(gaveUp);
        EXPECT_EQ(execute ? 1 : 0, runs);
    }
}

TEST(AsyncEvent, WorkAWaiterGaveUpOnNeverRuns)
{
    std::atomic<int> runs{0};
    auto* event = new Work(true, runs);
    EXPECT_TRUE(event->wait(-1));
    // The executor owns it now and deletes it without running the work.
    EXPECT_EQ(0u, event->execute());
    EXPECT_EQ(0, runs);

    auto* unwaited = new Work(false, runs);
    unwaited->cancel();
    EXPECT_EQ(0, runs);
}

class Named : public eslapi::CAInterface
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
};

class Visitor : public kq::SimpleComponentRegistry::Visitor
{
public:
    void visitComponent(const char* name, eslapi::CAInterface*) override { names.push_back(name); }
    std::vector<std::string> names;
};

TEST(SimpleComponentRegistry, ClearedEntriesAreFoundButNotVisited)
{
    kq::SimpleComponentRegistry registry;
    Named a, b;
    registry.registerComponent("b", &b);
    registry.registerComponent("a", &a);
    registry.registerComponent(nullptr, &a);
    EXPECT_EQ(3, registry.addReference("a", 2));
    registry.clearReferences("b");
    Visitor visitor;
    registry.forEachComponent(&visitor);
    EXPECT_EQ(std::vector<std::string>{"a"}, visitor.names);
    EXPECT_EQ(&b, registry.findComponent("b"));
    EXPECT_EQ(0, registry.addReference("c", 1));
    // Without an owning registry it answers for itself, at revision 0 only.
    EXPECT_EQ(&registry, registry.ObtainInterface("kq.ComponentRegistry", 0, nullptr));
    EXPECT_EQ(nullptr, registry.ObtainInterface("kq.ComponentRegistry", 1, nullptr));
}

// A name is numbered while a number is free; after Trace99 the entry is
// refused rather than given a name in use.
TEST(TracePluginManager, ANameWithEveryNumberTakenIsRefused)
{
    TracePluginManagerImpl manager;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 101; ++i)
        manager.addEntry("Trace=/nonexistent/trace.so");
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("are all in use"), std::string::npos);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(manager.addEntry("Trace=/nonexistent/trace.so"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "When loading plugin \"/nonexistent/trace.so\":\nThe names Trace and Trace0 to Trace99 are all in use.\n");
}

} // namespace

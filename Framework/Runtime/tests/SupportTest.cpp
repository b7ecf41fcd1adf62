// The engine's small services: integer parsing and number formatting, the
// hand-over of work between threads, the global component table, the debug
// operations of QEDIUtils, the calendar and the simulation controller's
// traces.
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "Framework/Core/eslapi/QEDIAllUnsupported.h"
#include "Framework/Runtime/KQAsyncEvent.h"
#include "Framework/Runtime/QEDIUtils.h"
#include "Framework/Runtime/SimpleComponentRegistry.h"
#include "Framework/Runtime/TextHelpers.h"
#include "Framework/Runtime/scx.h"
#include "Framework/Runtime/scx_simcontroller.h"
#include "Framework/Runtime/TracePluginManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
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

TEST(FormatNumber, TakesAStarWidthUnlessTheWidthIsNone)
{
    EXPECT_EQ("0x1F", kq::formatNumber(uint32_t(31), "0x%X"));
    EXPECT_EQ("   42", kq::formatNumber(uint64_t(42), "%*llu", 5));
    EXPECT_EQ("2.50", kq::formatNumber(2.5, "%.*f", 2));
    EXPECT_EQ(79u, kq::formatNumber(uint32_t(7), "%*u", 200).size()) << "cut to 79 characters";
}

// A target with one string register (number 3), read 16 bytes per chunk,
// and a memory that records what is written to it.
class StringRegisterTarget : public QEDIAllUnsupported
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::string(name) == eslapi::QEDI::IFNAME() ? this : nullptr;
    }
    eslapi::QEDIReturn_t QEDIXfaceGetFeatures(eslapi::QEDITargetFeatures_t* features) override
    {
        features->nExtendedTargetFeaturesRegNumValid = true;
        features->nExtendedTargetFeaturesRegNum = 3;
        return eslapi::QEDI_STATUS_OK;
    }
    eslapi::QEDIReturn_t QEDIRegRead(uint32_t count, eslapi::QEDIReg_t* reg, uint32_t* read, int8_t) override
    {
        ++reads;
        if (count != 1 || reg->regNumber != 3)
            return eslapi::QEDI_STATUS_IllegalArgument;
        std::string chunk = text.size() > reg->offset128 * 16u ? text.substr(reg->offset128 * 16u, 16) : "";
        std::memset(reg->bytes, 0, sizeof reg->bytes);
        std::memcpy(reg->bytes, chunk.data(), chunk.size());
        *read = 1;
        return eslapi::QEDI_STATUS_OK;
    }
    eslapi::QEDIReturn_t QEDIMemWrite(eslapi::QEDIAddrComplete_t start, uint32_t count, uint32_t unitSize,
                                      const uint8_t* data, uint32_t* written, int8_t sideEffects) override
    {
        memory.assign(data, data + count * unitSize);
        at = start.location.addr;
        space = start.location.spaceId;
        withSideEffects = sideEffects != 0;
        *written = 0; // not compared
        return eslapi::QEDI_STATUS_OK;
    }

    std::string text;
    unsigned reads = 0;
    std::vector<uint8_t> memory;
    uint64_t at = 0;
    uint32_t space = 0;
    bool withSideEffects = true;
};

// QEDIUtils traces through the report handler that the engine installs.
class QEDIUtilsTest : public ::testing::Test
{
protected:
    QEDIUtilsTest()
    {
        setenv("BK_SCX_DISABLE_BANNER", "1", 1);
        scx::scx_initialize("utils", scx::scx_default_simcontroller());
    }
};

TEST_F(QEDIUtilsTest, ReadsAStringRegisterChunkByChunkUpToItsEnd)
{
    StringRegisterTarget target;
    target.text = "0123456789abcdef"; // exactly one chunk: the NUL comes in a second one
    QEDIUtils utils(&target);
    std::string text;
    EXPECT_TRUE(utils.regStringRead(3, text));
    EXPECT_EQ(target.text, text);
    EXPECT_EQ(2u, target.reads);
    EXPECT_FALSE(utils.regStringRead(4, text));
    EXPECT_EQ("", text);
}

TEST_F(QEDIUtilsTest, ThreadAwareBreakpointsAreOneItemOfTheExtendedFeatures)
{
    const struct
    {
        const char* features;
        bool threadAware;
    } cases[] = {
        {"threadID=CONTEXTIDR", true},
        {"a:threadID=CONTEXTIDR:b", true},
        {"a:threadID=CONTEXTIDR", true},
        {"xthreadID=CONTEXTIDR", false},
        {"threadID=CONTEXTIDR2", false},
        {"xthreadID=CONTEXTIDR:threadID=CONTEXTIDR", false}, // the first occurrence decides
        {"", false},
    };
    for (const auto& c : cases) {
        StringRegisterTarget target;
        target.text = c.features;
        QEDIUtils utils(&target);
        EXPECT_EQ(c.threadAware, utils.hasThreadAwareBpt()) << c.features;
    }
}

TEST_F(QEDIUtilsTest, WritesMemoryWithoutSideEffects)
{
    StringRegisterTarget target;
    QEDIUtils utils(&target);
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_TRUE(utils.writeMemory(2, 0x1000, 2, 2, data));
    EXPECT_EQ(std::vector<uint8_t>(data, data + 4), target.memory);
    EXPECT_EQ(0x1000u, target.at);
    EXPECT_EQ(2u, target.space);
    EXPECT_FALSE(target.withSideEffects);
    EXPECT_EQ("unknown error", utils.getError()) << "the last status stays";
    QEDIUtils none;
    EXPECT_FALSE(none.writeMemory(0, 0, 1, 1, data));
}

// A view whose program counter cannot be written, and which explains why.
class UnwritablePCTarget : public QEDIAllUnsupported
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::string(name) == eslapi::QEDI::IFNAME() ? this : nullptr;
    }
    eslapi::QEDIReturn_t QEDIXfaceGetFeatures(eslapi::QEDITargetFeatures_t* features) override
    {
        features->nPCRegNum = 15;
        return eslapi::QEDI_STATUS_OK;
    }
    eslapi::QEDIReturn_t QEDIRegWrite(uint32_t, eslapi::QEDIReg_t*, uint32_t*, int8_t) override
    {
        return eslapi::QEDI_STATUS_IllegalArgument;
    }
    eslapi::QEDIReturn_t QEDIXfaceGetError(uint32_t maximum, uint32_t* length, char* text) override
    {
        std::strncpy(text, error, maximum);
        *length = uint32_t(std::strlen(error)) + (lengthCountsNul ? 1 : 0);
        return eslapi::QEDI_STATUS_OK;
    }

    const char* error = "";
    bool lengthCountsNul = false;
};

// The view's text whole, whether its length counts the NUL (as a debug view
// built here does not) or not.
TEST_F(QEDIUtilsTest, AFailureIsExplainedByTheViewsWholeText)
{
    const struct
    {
        const char* error;
        bool lengthCountsNul;
        const char* explained;
    } cases[] = {
        {"Error in QEDI: no PC", false, "Error in QEDI: no PC"},
        {"Error in QEDI: no PC", true, "Error in QEDI: no PC"},
        {"x", false, "x"},
        {"", false, "target returned error 3"},
        {"", true, "target returned error 3"},
    };
    for (const auto& c : cases) {
        UnwritablePCTarget target;
        target.error = c.error;
        target.lengthCountsNul = c.lengthCountsNul;
        QEDIUtils utils(&target);
        EXPECT_FALSE(utils.setPC(0x100));
        EXPECT_EQ(c.explained, utils.getError()) << c.error << ", NUL counted: " << c.lengthCountsNul;
    }
}

TEST(WallClock, CountsFrom1601AndConvertsToTheCalendar)
{
    // 1 January 1970 is 11644473600 seconds after 1 January 1601.
    std::tm fields = {};
    ASSERT_TRUE(scx::wallClockToUtc((uint64_t(11644473600) + 86400u) * 1000000u + 1, fields));
    EXPECT_EQ(70, fields.tm_year);
    EXPECT_EQ(0, fields.tm_mon);
    EXPECT_EQ(2, fields.tm_mday);
    EXPECT_EQ(0, fields.tm_hour);
    ASSERT_TRUE(scx::wallClockToUtc(scx::getWallClockMicroseconds(), fields));
    EXPECT_GE(fields.tm_year, 120) << "now is after 2020";
    EXPECT_TRUE(scx::wallClockToLocal(scx::getWallClockMicroseconds(), fields));
    ASSERT_TRUE(scx::wallClockToUtc(0, fields));
    EXPECT_EQ(1601 - 1900, fields.tm_year);
    EXPECT_EQ(1, fields.tm_mday);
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

// Runs the stopped simulation the first time it is told it may be debugged.
class RunWhenDebuggable : public scx::scx_simcallback_if
{
public:
    explicit RunWhenDebuggable(scx::scx_simcontroller& controller) : controller(controller) {}
    void notify_running() override {}
    void notify_stopped() override {}
    void notify_debuggable() override { controller.run(); }
    void process_idle() override {}

private:
    scx::scx_simcontroller& controller;
};

// "running" is said where the wait for a run ends; a run asked for before
// the stop was taken waits for nothing and says nothing of it.
TEST(SimController, RunningIsSaidWhereTheWaitForARunEnds)
{
    kq_test::RecordingReportHandler said;
    setenv("BK_SCX_STOP_PERIOD", "1", 1);
    scx::scx_simcontroller controller;
    unsetenv("BK_SCX_STOP_PERIOD");
    auto texts = [&said] {
        std::vector<std::string> result;
        for (const kq_test::Report& report : said.reports)
            result.push_back(report.text);
        said.reports.clear();
        return result;
    };
    const std::string acknowledged = "stop_acknowledge(runnable=(nil))";

    controller.run();
    controller.stop_acknowledge(nullptr);
    EXPECT_EQ((std::vector<std::string>{"run()", acknowledged}), texts());

    RunWhenDebuggable debugger(controller);
    controller.add_callback(&debugger);
    controller.stop_acknowledge(nullptr);
    controller.remove_callback(&debugger);
    EXPECT_EQ((std::vector<std::string>{acknowledged, "stopped", "debuggable", "run()", "running"}), texts());
}

// Counts the idle work and debuggable notifications of a stopped simulation,
// and runs it at the third notification.
class CountingCallback : public scx::scx_simcallback_if
{
public:
    explicit CountingCallback(scx::scx_simcontroller& controller) : controller(controller) {}
    void notify_running() override {}
    void notify_stopped() override {}
    void notify_debuggable() override
    {
        if (++debuggable == 3)
            controller.run();
    }
    void process_idle() override { ++idle; }

    int idle = 0;
    int debuggable = 0;

private:
    scx::scx_simcontroller& controller;
};

// BK_SCX_DISABLE_IDLE leaves out the idle work of a stopped simulation, and
// says nothing of it there; the debuggable notifications go on.
TEST(SimController, DisabledIdleIsLeftOutWhileStopped)
{
    const std::string disabledText = "process_idle() disabled as BK_SCX_DISABLE_IDLE was defined";
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled);
        kq_test::RecordingReportHandler said;
        setenv("BK_SCX_STOP_PERIOD", "1", 1);
        if (disabled)
            setenv("BK_SCX_DISABLE_IDLE", "", 1);
        scx::scx_simcontroller controller;
        unsetenv("BK_SCX_STOP_PERIOD");
        unsetenv("BK_SCX_DISABLE_IDLE");
        CountingCallback callback(controller);
        controller.add_callback(&callback);
        controller.stop_acknowledge(nullptr);
        controller.remove_callback(&callback);
        EXPECT_EQ(3, callback.debuggable);
        EXPECT_EQ(disabled ? 0 : 3, callback.idle);
        for (const kq_test::Report& report : said.reports)
            EXPECT_NE(disabledText, report.text);
    }
}

} // namespace

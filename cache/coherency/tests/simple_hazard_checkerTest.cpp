#include "cache/coherency/simple_hazard_checker.h"

#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "Framework/Core/Services/DeferredActions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kq_test;

constexpr uint32_t ReadShared = 3;
constexpr uint32_t WriteBack = 15;
constexpr uint32_t WriteClean = 16;
constexpr uint32_t DebugRead = 22;

ns_addr_range_t line(uint64_t address)
{
    return ns_addr_range_t{address & ~0x3Full, address | 0x3F};
}

class HazardCheckerTest : public testing::Test
{
protected:
    explicit HazardCheckerTest(const char* mode = "on")
    {
        checker.pair.deferred_actions = &deferred;
        checker.setup(nullptr, scheduler.get(), mode);
    }

    // A scheduler thread that runs body at the given time.
    void thread(uint64_t start, std::function<void()> body)
    {
        runnables.emplace_back(new LambdaRunnable([this, start, body] {
            if (start)
                scheduler->wait(start);
            body();
        }));
        threads.emplace_back(scheduler->createThread("request", runnables.back().get()));
        threads.back()->start();
    }
    // An incoming request that holds its record for ticks.
    void request(const char* name, uint64_t start, ns_addr_range_t range, uint32_t op, uint64_t ticks)
    {
        thread(start, [=] {
            simple_hazard_checker::queued_hazard_record_t* record = checker.acquireIncoming(range, op);
            log.push_back(std::string(name) + "+" + std::to_string(now()));
            scheduler->wait(ticks);
            checker.releaseIncoming(record, op);
            log.push_back(std::string(name) + "-" + std::to_string(now()));
        });
    }
    std::string state()
    {
        std::ostringstream os;
        checker.print(os, nullptr);
        return os.str();
    }

    // Each test runs its threads on a kernel of its own.
    FreshKernel kernel;
    RecordingReportHandler reports;
    PausingController controller;
    std::unique_ptr<scx::scheduler_mapping> scheduler{new scx::scheduler_mapping(&controller)};
    kq_deferred_actions::deferred_actions_t deferred;
    simple_hazard_checker checker;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<LambdaRunnable>> runnables;
    std::vector<std::unique_ptr<SchedulerThread>> threads;
};

TEST_F(HazardCheckerTest, OverlappingRequestsRunOneAfterAnotherInCallOrder)
{
    request("a", 0, line(0x1000), ReadShared, 10);
    request("b", 1, line(0x1008), ReadShared, 10);
    request("c", 2, line(0x1010), ReadShared, 10);
    request("other", 3, line(0x2000), ReadShared, 1);
    runFor(15);
    const char* waiting = "in_dnon: POS[s1000-103f]:queue:length:2-head-is-running (used=1,free=15)";
    EXPECT_NE(std::string::npos, state().find(waiting)) << state();
    runFor(100);
    EXPECT_EQ((std::vector<std::string>{"a+0", "other+3", "other-4", "a-10", "b+10", "b-20", "c+20", "c-30"}), log);
    EXPECT_NE(std::string::npos, state().find("in_dnon: (used=0,free=16)"));
}

TEST_F(HazardCheckerTest, ReadsWaitForEveryWriteBackInFlight)
{
    request("writeback", 0, line(0x8000), WriteBack, 10);
    request("read", 1, line(0x1000), ReadShared, 1);
    runFor(100);
    EXPECT_EQ((std::vector<std::string>{"writeback+0", "writeback-10", "read+10", "read-11"}), log);
}

TEST_F(HazardCheckerTest, WaitingForNoRequestInFlightEndsWithTheLastRecordOfAnyPlace)
{
    request("read", 0, line(0x1000), ReadShared, 10);
    thread(0, [&] {
        simple_hazard_checker::hazard_record_t* sent = checker.addOutgoingDownstream(line(0x2000), ReadShared);
        scheduler->wait(uint64_t(20));
        checker.removeOutgoingDownstream(sent);
    });
    thread(1, [&] {
        checker.waitUntilNoRequestInFlight();
        log.push_back("idle+" + std::to_string(now()));
    });
    runFor(100);
    EXPECT_EQ((std::vector<std::string>{"read+0", "read-10", "idle+20"}), log);
}

TEST_F(HazardCheckerTest, SnoopFromBelowWaitsForOwnWriteBackOfItsLine)
{
    simple_hazard_checker::hazard_record_t* readShared = nullptr;
    simple_hazard_checker::hazard_record_t* writeBack = nullptr;
    thread(0, [&] {
        readShared = checker.addOutgoingDownstream(line(0x1000), ReadShared);
        writeBack = checker.addOutgoingDownstream(line(0x1000), WriteBack);
        scheduler->wait(uint64_t(10));
        checker.removeOutgoingDownstream(writeBack);
        log.push_back("removed+" + std::to_string(now()));
        checker.removeOutgoingDownstream(readShared);
    });
    thread(1, [&] {
        simple_hazard_checker::queued_hazard_record_t* upstream = checker.acquireUpstream(line(0x1000), 7);
        log.push_back("snoop+" + std::to_string(now()));
        checker.releaseUpstream(upstream);
    });
    runFor(5);
    EXPECT_NE(std::string::npos, state().find("out_d  : WriteBack[s1000-103f]CR ReadShared[s1000-103f]R")) << state();
    runFor(100);
    EXPECT_EQ((std::vector<std::string>{"removed+10", "snoop+10"}), log);
}

TEST_F(HazardCheckerTest, WriteCleanWaitsOnlyForItsOwnBusyBit)
{
    checker.markEntryBusy(5, ReadShared);
    EXPECT_TRUE(checker.isEntryBusy(5, ReadShared));
    EXPECT_FALSE(checker.isEntryBusy(5, WriteClean));
    thread(0, [&] {
        simple_hazard_checker::queued_hazard_record_t* upstream = checker.acquireUpstream(line(0x9000), 7);
        scheduler->wait(uint64_t(20));
        checker.releaseUpstream(upstream);
    });
    thread(6, [&] {
        checker.waitWhileEntryBusy(9, WriteClean);
        log.push_back("clean+" + std::to_string(now()));
        checker.waitWhileEntryBusy(9, ReadShared);
        log.push_back("read+" + std::to_string(now()));
    });
    thread(5, [&] {
        checker.markEntryBusy(9, WriteClean);
        scheduler->wait(uint64_t(5));
        checker.markEntryFree(9, WriteClean);
    });
    runFor(100);
    EXPECT_EQ((std::vector<std::string>{"clean+10", "read+20"}), log);
    EXPECT_NE(std::string::npos, state().find("busy entries: 5\n")) << state();
}

TEST_F(HazardCheckerTest, CallersThatCannotWaitAreRefusedAndLeaveNothingBehind)
{
    request("holder", 0, line(0x1000), ReadShared, 100);
    bool methodRefused = false;
    LambdaTimerCallback method([&] {
        try {
            checker.acquireIncoming(line(0x1000), ReadShared);
        } catch (const simple_hazard_checker::cannot_wait_error&) {
            methodRefused = true;
        }
        return uint64_t(0);
    });
    std::unique_ptr<Timer> timer(scheduler->createTimer("method", &method));
    timer->set(10);
    runFor(50);
    EXPECT_TRUE(methodRefused);

    bool hostRefused = false;
    std::thread host([&] {
        try {
            checker.acquireIncoming(line(0x1000), ReadShared);
        } catch (const simple_hazard_checker::cannot_wait_error&) {
            hostRefused = true;
        }
    });
    host.join();
    EXPECT_TRUE(hostRefused);
    EXPECT_THROW(checker.acquireIncoming(line(0x1000), ReadShared), simple_hazard_checker::cannot_wait_error);
    EXPECT_NE(std::string::npos, state().find(":queue:length:1-head-is-running")) << state();

    // Debug accesses are never recorded and never wait.
    EXPECT_EQ(nullptr, checker.acquireIncoming(line(0x1000), DebugRead));
    runFor(100);
    EXPECT_EQ((std::vector<std::string>{"holder+0", "holder-100"}), log);
    EXPECT_NE(std::string::npos, state().find("in_dnon: (used=0,free=16)"));
}

TEST(HazardCheckerModes, ModeComesFromTheParameterOrTheEnvironment)
{
    struct Case
    {
        const char* parameter;
        const char* environment;
        bool en;
        bool pcl;
        const char* report;
    };
    const Case cases[] = {
        {"on", nullptr, true, true, ""},
        {"off", nullptr, false, false, ""},
        {"cacheglobal", nullptr, true, false, ""},
        {"env", nullptr, true, true, ""},
        {"", "", true, true, ""},
        {"env", "off", false, false, ""},
        {"ON", nullptr, true, true, "reentrancy_support parameter"},
        {"env", "env", true, true, "BK_REENTRANCY_SUPPORT env var"},
    };
    for (const Case& c : cases) {
        if (c.environment)
            setenv("BK_REENTRANCY_SUPPORT", c.environment, 1);
        else
            unsetenv("BK_REENTRANCY_SUPPORT");
        simple_hazard_checker checker;
        checker.setup(nullptr, nullptr, c.parameter);
        EXPECT_EQ(c.en, checker.enabled()) << c.parameter;
        EXPECT_EQ(c.pcl, checker.perCacheLine()) << c.parameter;
        if (*c.report == 0) {
            EXPECT_TRUE(checker.pendingReport().empty()) << c.parameter;
        } else {
            EXPECT_NE(std::string::npos, checker.pendingReport().find(c.report)) << c.parameter;
            EXPECT_NE(std::string::npos, checker.pendingReport().find("Possible values:\n    'on'"));
        }
    }
    unsetenv("BK_REENTRANCY_SUPPORT");
}

TEST(HazardCheckerModes, OffRecordsNothing)
{
    simple_hazard_checker checker;
    checker.setup(nullptr, nullptr, "off");
    EXPECT_EQ(nullptr, checker.acquireIncoming(line(0), ReadShared));
    EXPECT_EQ(nullptr, checker.addOutgoingDownstream(line(0), WriteBack));
    EXPECT_EQ(nullptr, checker.acquireUpstream(line(0), 7));
    checker.markEntryBusy(1, ReadShared);
    EXPECT_FALSE(checker.isEntryBusy(1, ReadShared));
    checker.releaseIncoming(nullptr, ReadShared);
    std::ostringstream os;
    checker.print(os, "idle");
    EXPECT_EQ("H:: simple_hazard_checker: (en=0, pcl=0) idle\n"
              "H:in_digw: (used=0,free=0)\n"
              "H:in_dnon: (used=0,free=0)\n"
              "H:in_u   :POS[empty]:queue:length:0\n"
              "H:out_d  : (used=0,free=0)\n"
              "H:out_u  : (used=0,free=0)\n"
              "H:busy entries:\n",
              os.str());
}

class CacheGlobalTest : public HazardCheckerTest
{
protected:
    CacheGlobalTest() : HazardCheckerTest("cacheglobal") {}
};

TEST_F(CacheGlobalTest, RequestsToDifferentLinesShareOneRecord)
{
    request("a", 0, line(0x1000), ReadShared, 10);
    request("b", 1, line(0x8000), ReadShared, 10);
    runFor(100);
    EXPECT_EQ((std::vector<std::string>{"a+0", "a-10", "b+10", "b-20"}), log);
}

TEST_F(HazardCheckerTest, JoinerDoesNotWidenTheRecord)
{
    ns_addr_range_t wide{0x1000, 0x10FF};
    request("a", 0, line(0x1000), ReadShared, 10);
    request("wide", 1, wide, ReadShared, 10);
    request("beyond", 2, line(0x1080), ReadShared, 1);
    runFor(100);
    EXPECT_EQ((std::vector<std::string>{"a+0", "beyond+2", "beyond-3", "a-10", "wide+10", "wide-20"}), log);
}

} // namespace

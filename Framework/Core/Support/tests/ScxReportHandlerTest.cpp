#include "Framework/Core/Support/scx_report_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <systemc>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

using testing::HasSubstr;

namespace scx {
namespace {

using sc_core::sc_report_handler;

struct Captured
{
    sc_core::sc_severity severity;
    std::string type;
    std::string text;
    std::string file;
    int line;
    sc_core::sc_actions actions;
};

std::vector<Captured> captured;

void capture(const sc_core::sc_report& report, const sc_core::sc_actions& actions)
{
    captured.push_back(Captured{report.get_severity(), report.get_msg_type(), report.get_msg(),
                                report.get_file_name(), report.get_line_number(), actions});
}

// A report handler made with the given environment, whose reports are
// caught before SystemC displays them.
struct ScxReportHandlerTest : testing::Test
{
    void make(const char* verbosity = nullptr, const char* deprecation = nullptr)
    {
        setOrClear("BK_SCX_VERBOSITY_LEVEL", verbosity);
        setOrClear("BK_SCX_DEPRECATION_WARNINGS", deprecation);
        unsetenv("BK_SCX_ENABLE_ASYNC_REPORT");
        sc_report_handler::set_verbosity_level(sc_core::SC_MEDIUM);
        handler.reset(new scx_report_handler);
        sc_report_handler::set_handler(capture);
        captured.clear();
    }

    static void setOrClear(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    std::unique_ptr<scx_report_handler> handler;
};

TEST_F(ScxReportHandlerTest, RegistersNumberedMessageTypes)
{
    make();
    EXPECT_STREQ(sc_core::sc_report::get_message(1000), "/ZORV/Brisko/deprecated");
    EXPECT_STREQ(sc_core::sc_report::get_message(1007), "instantiate() failed");
    EXPECT_STREQ(sc_core::sc_report::get_message(1025), "list instance error");
}

TEST_F(ScxReportHandlerTest, ReportsCarrySeverityTypeTextAndOrigin)
{
    make();
    handler->warning("SimulationEngine", "engine.cpp", 12, "value %d of %s", 7, "x");
    handler->error("E", nullptr, 3, "%s", "bad");
    handler->fatal("F", "f.cpp", 4, nullptr);
    handler->info("I", "i.cpp", 5, "%s", "");
    ASSERT_EQ(captured.size(), 4u);
    EXPECT_EQ(captured[0].severity, sc_core::SC_WARNING);
    EXPECT_EQ(captured[0].type, "SimulationEngine");
    EXPECT_EQ(captured[0].text, "value 7 of x");
    EXPECT_EQ(captured[0].file, "engine.cpp");
    EXPECT_EQ(captured[0].line, 12);
    EXPECT_EQ(captured[1].severity, sc_core::SC_ERROR);
    EXPECT_EQ(captured[1].file, "(unknown)");
    EXPECT_EQ(captured[2].severity, sc_core::SC_FATAL);
    EXPECT_EQ(captured[2].text, "");
    EXPECT_EQ(captured[3].severity, sc_core::SC_INFO);
    EXPECT_EQ(captured[3].text, "");
}

TEST_F(ScxReportHandlerTest, LongTextsArriveWholeUpTo16383Characters)
{
    make();
    const size_t lengths[] = {1022, 1023, 1024, 16383, 20000};
    for (size_t length : lengths) {
        std::string text(length, 'a');
        text[length - 1] = 'z';
        handler->warning("T", "t.cpp", 1, "%s", text.c_str());
        ASSERT_FALSE(captured.empty());
        EXPECT_EQ(captured.back().text, text.substr(0, 16383)) << length;
    }
}

TEST_F(ScxReportHandlerTest, VerbosityFiltersInformation)
{
    struct Case
    {
        const char* level;
        bool plainShown;
        bool traceShown;
    };
    const Case cases[] = {{"100", false, false}, {"200", true, false}, {"499", true, false}, {"500", true, true}};
    for (const Case& test : cases) {
        make(test.level);
        EXPECT_EQ(handler->get_verbosity_level(), std::atoi(test.level));
        handler->info("T", "t.cpp", 1, "plain");
        handler->info(500, "T", "t.cpp", 1, "trace");
        std::vector<std::string> texts;
        for (const Captured& report : captured)
            texts.push_back(report.text);
        std::vector<std::string> expected;
        if (test.plainShown)
            expected.push_back("plain");
        if (test.traceShown)
            expected.push_back("trace");
        EXPECT_EQ(texts, expected) << "level " << test.level;
    }
    handler->set_verbosity_level(700);
    EXPECT_EQ(sc_report_handler::get_verbosity_level(), 700);
}

TEST_F(ScxReportHandlerTest, DeprecationWarningsCanBeSilenced)
{
    struct Case
    {
        const char* setting;
        bool silenced;
    };
    const Case cases[] = {{"1", false}, {nullptr, false}, {"0", true}};
    for (const Case& test : cases) {
        sc_report_handler::set_actions(SCX_ID_BK_DEPRECATION, sc_core::SC_UNSPECIFIED);
        make(nullptr, test.setting);
        handler->warning(SCX_ID_BK_DEPRECATION, "d.cpp", 1, "old");
        ASSERT_EQ(captured.size(), 1u);
        EXPECT_EQ(captured[0].actions == sc_core::SC_DO_NOTHING, test.silenced)
            << (test.setting ? test.setting : "unset");
    }
}

// Collects what is written to std::cout, and from which threads.
class RecordingBuffer : public std::streambuf
{
public:
    std::string text()
    {
        std::lock_guard<std::mutex> guard(lock);
        return written;
    }
    bool anyFrom(std::thread::id id)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (std::thread::id writer : writers)
            if (writer == id)
                return true;
        return false;
    }
    // What each thread wrote: threads that write at once interleave their
    // characters in text().
    std::map<std::thread::id, std::string> textByWriter()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::map<std::thread::id, std::string> texts;
        for (size_t i = 0; i < written.size(); ++i)
            texts[writers[i]] += written[i];
        return texts;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            std::lock_guard<std::mutex> guard(lock);
            written += traits_type::to_char_type(c);
            writers.push_back(std::this_thread::get_id());
        }
        return c;
    }

private:
    std::mutex lock;
    std::string written;
    std::vector<std::thread::id> writers;
};

struct CoutCapture
{
    CoutCapture() : previous(std::cout.rdbuf(&buffer)) {}
    ~CoutCapture() { std::cout.rdbuf(previous); }

    RecordingBuffer buffer;
    std::streambuf* previous;
};

TEST(ScxReportHandlerEndTest, DeprecatedReportsLeaveAHintAtTheEnd)
{
    unsetenv("BK_SCX_ENABLE_ASYNC_REPORT");
    unsetenv("BK_SCX_DEPRECATION_WARNINGS");
    // Another test may have silenced them: SystemC keeps actions per process.
    sc_report_handler::set_actions(SCX_ID_BK_DEPRECATION, sc_core::SC_UNSPECIFIED);
    CoutCapture out;
    {
        scx_report_handler handler;
        handler.warning(SCX_ID_BK_DEPRECATION, "d.cpp", 1, "old call");
    }
    EXPECT_THAT(out.buffer.text(), HasSubstr("old call"));
    EXPECT_THAT(out.buffer.text(), HasSubstr("You can turn off warnings about\n"
                                             "              Brisko deprecated features"));
}

TEST(ScxReportHandlerEndTest, NoHintWithoutDeprecatedReports)
{
    unsetenv("BK_SCX_ENABLE_ASYNC_REPORT");
    // SystemC counts reports per process: forget those of other tests.
    sc_report_handler::initialize();
    CoutCapture out;
    {
        scx_report_handler handler;
        handler.warning("T", "t.cpp", 1, "plain warning");
    }
    EXPECT_THAT(out.buffer.text(), HasSubstr("plain warning"));
    EXPECT_THAT(out.buffer.text(), testing::Not(HasSubstr("You can turn off")));
}

TEST(ScxCurrentReportHandlerTest, MissingHandlerEndsTheProcess)
{
    EXPECT_EXIT(scx_current_report_handler(), testing::ExitedWithCode(1),
                "Fatal: simulation not properly initialized: did you forget to call scx_initialize\\(\\)\\?");
}

TEST(ScxCurrentReportHandlerTest, InstalledHandlerIsCurrentUntilDestroyed)
{
    auto* handler = new scx_report_handler;
    scx_install_report_handler(handler);
    EXPECT_EQ(&scx_current_report_handler(), handler);
    delete handler;
    EXPECT_EXIT(scx_current_report_handler(), testing::ExitedWithCode(1), "Fatal: ");
}

TEST(ScxCurrentReportHandlerTest, DefaultHandlerIsOnePerProcess)
{
    // It lives as long as the process: no worker thread under later forks.
    unsetenv("BK_SCX_ENABLE_ASYNC_REPORT");
    scx_report_handler_if* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = scx_get_default_report_handler(); });
    for (std::thread& thread : threads)
        thread.join();
    for (scx_report_handler_if* handler : seen)
        EXPECT_EQ(handler, scx_get_default_report_handler());
    EXPECT_NE(seen[0], nullptr);
}

// The asynchronous worker, for each queue-size setting.
struct AsyncReportTest : testing::TestWithParam<const char*>
{
    void SetUp() override
    {
        // No deprecation hint at the handler's end, from reports of other tests.
        sc_report_handler::initialize();
        setenv("BK_SCX_ENABLE_ASYNC_REPORT", "1", 1);
        if (GetParam())
            setenv("BK_SCX_ASYNC_REPORT_MAX_SIZE", GetParam(), 1);
        else
            unsetenv("BK_SCX_ASYNC_REPORT_MAX_SIZE");
    }
    void TearDown() override
    {
        unsetenv("BK_SCX_ENABLE_ASYNC_REPORT");
        unsetenv("BK_SCX_ASYNC_REPORT_MAX_SIZE");
    }
};

TEST_P(AsyncReportTest, WorkerDisplaysReportsInOrder)
{
    CoutCapture out;
    std::string expected;
    {
        scx_report_handler handler;
        for (int i = 0; i < 50; ++i) {
            handler.warning("Async", "a.cpp", i, "message %d", i);
            expected += "message " + std::to_string(i) + "\n";
        }
    }
    std::string text = out.buffer.text();
    size_t from = 0;
    for (int i = 0; i < 50; ++i) {
        size_t at = text.find("message " + std::to_string(i) + "\n", from);
        ASSERT_NE(at, std::string::npos) << i;
        from = at + 1;
    }
    EXPECT_FALSE(out.buffer.anyFrom(std::this_thread::get_id()));
}

TEST_P(AsyncReportTest, ThrowHappensOnReporterAndLaterReportsStillShow)
{
    CoutCapture out;
    scx_report_handler handler;
    EXPECT_THROW(handler.error("Async", "a.cpp", 1, "failure"), sc_core::sc_report);
    // Once the worker has ended, reports are shown on the reporting thread.
    for (int i = 0; i < 5000 && !out.buffer.anyFrom(std::this_thread::get_id()); ++i) {
        handler.warning("Async", "a.cpp", 2, "after %d", i);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(out.buffer.anyFrom(std::this_thread::get_id()));
}

// At the end of the process the handler goes while servers and terminals may
// still report from their threads, some of them waiting for room in the
// worker's queue: every report is shown once all the same.
TEST(AsyncReportEndTest, ReportsFromOtherThreadsWhileTheHandlerEndsAreAllShown)
{
    setenv("BK_SCX_ENABLE_ASYNC_REPORT", "1", 1);
    setenv("BK_SCX_ASYNC_REPORT_MAX_SIZE", "8", 1);
    for (int round = 0; round < 10; ++round) {
        CoutCapture out;
        std::unique_ptr<scx_report_handler> handler(new scx_report_handler);
        // Its message type exists before several threads look it up.
        handler->warning("Late", "l.cpp", 1, "late");
        std::atomic<bool> ended{false};
        std::atomic<int> reported{1};
        std::vector<std::thread> reporters;
        for (int i = 0; i < 4; ++i)
            reporters.emplace_back([&] {
                do {
                    sc_report_handler::report(sc_core::SC_WARNING, "Late", "late", "l.cpp", 1);
                    ++reported;
                } while (!ended);
            });
        while (reported < 50)
            std::this_thread::yield();
        handler.reset();
        ended = true;
        for (std::thread& reporter : reporters)
            reporter.join();
        int shown = 0;
        for (const auto& writer : out.buffer.textByWriter()) {
            const std::string& text = writer.second;
            for (size_t at = text.find("Late: late"); at != std::string::npos; at = text.find("Late: late", at + 1))
                ++shown;
        }
        ASSERT_EQ(reported.load(), shown) << "round " << round;
    }
    unsetenv("BK_SCX_ENABLE_ASYNC_REPORT");
    unsetenv("BK_SCX_ASYNC_REPORT_MAX_SIZE");
}

INSTANTIATE_TEST_SUITE_P(QueueSizes, AsyncReportTest, testing::Values(nullptr, "0", "-3", "2"),
                         [](const testing::TestParamInfo<const char*>& info) -> std::string {
                             if (!info.param)
                                 return "Unset";
                             std::string size = info.param;
                             return "Size" + (size[0] == '-' ? "Minus" + size.substr(1) : size);
                         });

} // namespace
} // namespace scx

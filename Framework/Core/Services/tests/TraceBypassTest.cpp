#include "Framework/Core/Services/EventSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace kq;

// The bypass setting is read once per process, at the first event of any
// source: every test here sets it first.
class TraceBypassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("BK_TRACE_BYPASS", "0x10", 1);
        unsetenv("BK_TRACE_BYPASS_FORMAT");
    }
};

TEST_F(TraceBypassTest, NamedSourcePrintsItsEventsWithoutConsumers)
{
    EventSource2<uint32_t, const char*> source("ACCESS", "");
    source.addField("ADDR", "", XTV::v1::FIELD_TYPE_UNSIGNED, 4, 0);
    source.addField("NAME", "", XTV::v1::FIELD_TYPE_STRING, 0, 64);
    ::testing::internal::CaptureStderr();
    source.fire(0x20, "ctrl");
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(source.bypassState(), EventSourceBase::BYPASS_ON);
    EXPECT_FALSE(source.isEnabled());
    EXPECT_NE(printed.find("<UNKNOWN COMPONENT>.ACCESS"), std::string::npos) << printed;
    EXPECT_NE(printed.find("ctrl"), std::string::npos) << printed;
    EXPECT_EQ(source.eventCounter().count, 0u) << "printing does not count";
}

TEST_F(TraceBypassTest, SourceWithoutNameAndFieldsWaitsForThem)
{
    EventSource0 source;
    source.fire();
    EXPECT_EQ(source.bypassState(), EventSourceBase::BYPASS_UNREGISTERED);
    source.setName("LATE");
    ::testing::internal::CaptureStderr();
    source.fire();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(source.bypassState(), EventSourceBase::BYPASS_ON);
    EXPECT_TRUE(source.wantsEvents());
}

} // namespace

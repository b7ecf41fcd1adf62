#include "Framework/Core/Services/DeclaredTraceSource.h"
#include "Framework/Core/Services/DeferredActions.h"
#include "Framework/Core/Services/HexDump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct TraceRegisterAccess : trace_source_t<void(bool, uint64_t, trace_fixed_length_string<64>)>
{
    void describe() override
    {
        setDefaults("PPU_Access", "Register access.\nDISPLAY %{READ:(WRITE|READ)} at %{ADDR}");
        add_field("READ", trace_source_details::field_description(
                              "Direction", trace_source_details::enum_values_t().add(0, "WRITE").add(1, "READ").add(1, "AGAIN")),
                  XTV::v1::FIELD_TYPE_BOOL, 1);
        add_field("ADDR", "Offset", XTV::v1::FIELD_TYPE_UNSIGNED, 8);
        add_field("NAME", "Register", XTV::v1::FIELD_TYPE_STRING, 0, 64);
    }
};

TEST(DeclaredTraceSourceTest, DescribeNamesTheSourceAndDeclaresItsFields)
{
    TraceRegisterAccess source;
    source.describe();
    EXPECT_STREQ(source.GetName(), "PPU_Access");
    EXPECT_STREQ(source.GetDescription(), "Register access.\nDISPLAY %{READ:(WRITE|READ)} at %{ADDR}");
    ASSERT_EQ(source.GetNumFields(), 3u);
    const XTV::v1::EventFieldType* read = source.GetField(0);
    EXPECT_EQ(read->GetType(), static_cast<uint32_t>(XTV::v1::FIELD_TYPE_ENUM));
    EXPECT_EQ(read->GetNumEnumConstants(), 2u);
    EXPECT_STREQ(read->LookupEnumConstant(1), "READ") << "the first name of a value stays";
    EXPECT_EQ(source.GetField(1)->GetType(), static_cast<uint32_t>(XTV::v1::FIELD_TYPE_UNSIGNED));

    TraceRegisterAccess renamed;
    renamed.setName("OWN");
    renamed.describe();
    EXPECT_STREQ(renamed.GetName(), "OWN");

    // Fires with the fixed-length string as a C string.
    source.fire(true, 0x10, "CTRL");
}

TEST(EnumValuesTest, LookupFindsTheFirstPair)
{
    trace_source_details::enum_values_t values;
    values.add(3, std::string("three")).add(3, "again");
    EXPECT_STREQ(values.lookup(3), "three");
    EXPECT_EQ(values.lookup(4), nullptr);
}

class Recorder
{
public:
    void note(int value, std::string text) { log.push_back(std::to_string(value) + text); }
    void chain(kq_deferred_actions::deferred_actions_t* queue)
    {
        log.push_back("chain");
        queue->defer(this, &Recorder::note, 2, std::string("b"));
        queue->run_all();
    }
    std::vector<std::string> log;
};

TEST(DeferredActionsTest, ActionsRunInOrderWithTheirCopiedArguments)
{
    kq_deferred_actions::deferred_actions_t queue;
    Recorder recorder;
    std::string text = "a";
    queue.defer(&recorder, &Recorder::note, 1, text);
    text = "changed";
    queue.defer(&recorder, &Recorder::chain, &queue);
    queue.run_all();
    EXPECT_EQ(recorder.log, std::vector<std::string>({"1a", "chain", "2b"}));
    EXPECT_TRUE(queue.empty());
    queue.run_all();
    EXPECT_EQ(recorder.log.size(), 3u);
}

TEST(DeferredActionsTest, ManyActionsSpanSeveralBlocks)
{
    kq_deferred_actions::deferred_actions_t queue;
    Recorder recorder;
    for (int i = 0; i < 500; ++i)
        queue.defer(&recorder, &Recorder::note, i, std::string("x"));
    queue.run_all();
    ASSERT_EQ(recorder.log.size(), 500u);
    EXPECT_EQ(recorder.log.back(), "499x");
    kq_deferred_actions::freeBlockCache();
}

TEST(DeferredActionsTest, AllocationLimits)
{
    kq_deferred_actions::deferred_actions_t queue;
    EXPECT_EQ(queue.allocate(0), nullptr);
    EXPECT_NE(queue.allocate(4096), nullptr);
    EXPECT_THROW(queue.allocate(4097), std::runtime_error);
    queue.release();
    EXPECT_TRUE(queue.empty());
}

// Sizes that round past the top of size_t are as much too large as any other,
// whether the queue is empty or has a block to place them in.
TEST(DeferredActionsTest, SizesThatWouldRoundToZeroAreRefused)
{
    for (bool holdsAnAction : {false, true})
        for (size_t size : {SIZE_MAX, SIZE_MAX - 14})
        {
            kq_deferred_actions::deferred_actions_t queue;
            if (holdsAnAction)
                queue.allocate(16);
            EXPECT_THROW(queue.allocate(size), std::runtime_error) << size << (holdsAnAction ? " after one" : "");
        }
}

TEST(HexDumpTest, SixteenBytesPerLineWithPrefixAfterTheFirst)
{
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    std::ostringstream out;
    out << std::uppercase;
    kq::hexDump(out, bytes, 20, "P", false, true);
    EXPECT_EQ(out.str(), " 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\nP 10 11 12 13\n");
    EXPECT_TRUE(out.flags() & std::ios::uppercase) << "flags restored";

    std::ostringstream reversed;
    kq::hexDump(reversed, bytes, 3, "", true, false);
    EXPECT_EQ(reversed.str(), " 02 01 00");
}

} // namespace

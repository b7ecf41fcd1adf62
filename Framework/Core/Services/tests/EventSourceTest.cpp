#include "Framework/Core/Services/EventSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kq;
using XTV::v1::EventClass;
using XTV::v1::FIELD_TYPE_ENUM;
using XTV::v1::FIELD_TYPE_STRING;
using XTV::v1::FIELD_TYPE_UNSIGNED;

// Keeps a copy of every record an event class hands out.
struct RecordLog
{
    static void receive(void* userData, const EventClass* eventClass, const uint8_t* record)
    {
        auto* log = static_cast<RecordLog*>(userData);
        log->records.emplace_back(record, record + eventClass->GetRecordSize());
    }

    template <class T>
    T read(size_t recordIndex, uint64_t offset) const
    {
        T value;
        std::memcpy(&value, records.at(recordIndex).data() + offset, sizeof value);
        return value;
    }

    std::vector<std::vector<uint8_t>> records;
};

TEST(EventClassTest, EmptyMaskGivesIdOnlyRecords)
{
    EventSource1<uint32_t> source("S", "");
    source.addField("A", "", FIELD_TYPE_UNSIGNED, 4, 0);
    EventClass* eventClass = source.CreateEventClass(0);
    RecordLog log;
    eventClass->RegisterCallback(&RecordLog::receive, &log);
    source.fire(7);
    EXPECT_EQ(eventClass->GetNumFields(), 0u);
    EXPECT_EQ(eventClass->GetRecordSize(), 2u);
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.read<uint16_t>(0, 0), eventClass->GetId());
}

TEST(EventClassTest, SelectedFieldsArePackedWithoutGaps)
{
    EventSource3<uint32_t, uint64_t, uint8_t> source("S", "");
    source.addField("A", "", FIELD_TYPE_UNSIGNED, 4, 0);
    source.addField("B", "", FIELD_TYPE_UNSIGNED, 8, 0);
    source.addField("C", "", FIELD_TYPE_UNSIGNED, 1, 0);
    EventClass* eventClass = source.CreateEventClass(0x5);
    EXPECT_EQ(eventClass->GetRecordSize(), 7u);
    EXPECT_EQ(eventClass->GetFieldOffset(0), 2u);
    EXPECT_EQ(eventClass->GetFieldOffset(1), 6u);
    EXPECT_EQ(eventClass->GetFieldOffset(2), 0u);
    EXPECT_EQ(eventClass->GetField(2), nullptr);
    EXPECT_EQ(eventClass->GetFieldIndex("C"), 1);
    EXPECT_EQ(eventClass->GetFieldIndex("B"), -1);
    EXPECT_EQ(eventClass->GetFieldIndex("missing"), -1);

    RecordLog log;
    eventClass->RegisterCallback(&RecordLog::receive, &log);
    // 0x1FF keeps its low byte in the one-byte field.
    source.fire(0xDEADBEEF, 42, static_cast<uint8_t>(0xFF));
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.read<uint32_t>(0, 2), 0xDEADBEEFu);
    EXPECT_EQ(log.read<uint8_t>(0, 6), 0xFF);
    EXPECT_EQ(source.requestedFieldMask(), 0x5u);
}

TEST(EventClassTest, IntegersAreConvertedToTheFieldWidth)
{
    EventSource3<uint64_t, uint8_t, bool> source("S", "");
    source.addField("NARROW", "", FIELD_TYPE_UNSIGNED, 2, 0);
    source.addField("WIDE", "", FIELD_TYPE_UNSIGNED, 8, 0);
    source.addField("FLAG", "", XTV::v1::FIELD_TYPE_BOOL, 1, 0);
    EventClass* eventClass = source.CreateEventClass(fieldMaskForCount(3));
    RecordLog log;
    eventClass->RegisterCallback(&RecordLog::receive, &log);
    source.fire(0x123456789ull, 0xAB, true);
    EXPECT_EQ(log.read<uint16_t>(0, 2), 0x6789);
    EXPECT_EQ(log.read<uint64_t>(0, 4), 0xABu);
    EXPECT_EQ(log.read<uint8_t>(0, 12), 1);
}

TEST(EventClassTest, SixteenByteFieldTakesTwoArguments)
{
    EventSource3<uint64_t, uint64_t, uint8_t> source("S", "");
    source.addField("WIDE", "", FIELD_TYPE_UNSIGNED, 16, 0);
    source.addField("NEXT", "", FIELD_TYPE_UNSIGNED, 1, 0);
    EventClass* eventClass = source.CreateEventClass(0x3);
    EXPECT_EQ(eventClass->GetRecordSize(), 19u);
    RecordLog log;
    eventClass->RegisterCallback(&RecordLog::receive, &log);
    source.fire(1, 2, 3);
    EXPECT_EQ(log.read<uint64_t>(0, 2), 1u);
    EXPECT_EQ(log.read<uint64_t>(0, 10), 2u);
    EXPECT_EQ(log.read<uint8_t>(0, 18), 3);
}

TEST(EventClassTest, StringFields)
{
    EventSource1<const char*> source("S", "");
    source.addField("TEXT", "", FIELD_TYPE_STRING, 0, 64);
    EventClass* eventClass = source.CreateEventClass(0x1);
    EXPECT_EQ(eventClass->GetFieldOffset(0), 4u);
    EXPECT_EQ(eventClass->GetRecordSize(), 2u + 2 + 64);
    RecordLog log;
    eventClass->RegisterCallback(&RecordLog::receive, &log);

    const std::string longText(100, 'q');
    source.fire(longText.c_str());
    EXPECT_EQ(log.read<uint16_t>(0, 2), 64);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(log.records[0].data() + 4)), std::string(63, 'q'));

    source.fire("");
    EXPECT_EQ(log.read<uint16_t>(1, 2), 1);
    EXPECT_EQ(log.read<uint8_t>(1, 4), 0);
}

TEST(EventClassTest, ByteBlockIsCutToTheFieldsMaximum)
{
    EventSource2<size_and_pointer<32>, uint8_t> source("S", "");
    source.addField("DATA", "", FIELD_TYPE_UNSIGNED, 0, 16);
    source.addField("AFTER", "", FIELD_TYPE_UNSIGNED, 1, 0);
    EventClass* eventClass = source.CreateEventClass(0x3);
    RecordLog log;
    eventClass->RegisterCallback(&RecordLog::receive, &log);
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    source.fire(size_and_pointer<32>{20, bytes}, 9);
    EXPECT_EQ(log.read<uint16_t>(0, 2), 16);
    EXPECT_EQ(std::memcmp(log.records[0].data() + 4, bytes, 16), 0);
    EXPECT_EQ(log.read<uint8_t>(0, 20), 9);
}

TEST(EventClassTest, UnselectedFieldsKeepTheLayoutOfLaterOnes)
{
    EventSource3<const char*, size_and_pointer<8>, uint32_t> source("S", "");
    source.addField("TEXT", "", FIELD_TYPE_STRING, 0, 8);
    source.addField("DATA", "", FIELD_TYPE_UNSIGNED, 0, 8);
    source.addField("LAST", "", FIELD_TYPE_UNSIGNED, 4, 0);
    EventClass* eventClass = source.CreateEventClass(0x4);
    RecordLog log;
    eventClass->RegisterCallback(&RecordLog::receive, &log);
    const uint8_t bytes[2] = {1, 2};
    source.fire("abc", size_and_pointer<8>{2, bytes}, 77);
    EXPECT_EQ(eventClass->GetRecordSize(), 6u);
    EXPECT_EQ(log.read<uint32_t>(0, 2), 77u);
}

TEST(EventClassTest, IdsWrapAfter65535)
{
    EventSource0 source("S", "");
    uint16_t id = source.CreateEventClass(0)->GetId();
    while (id != 65535)
        id = source.CreateEventClass(0)->GetId();
    EXPECT_EQ(source.CreateEventClass(0)->GetId(), 0);
}

TEST(EventClassTest, CallbackRegistrationControlsTheEnabledState)
{
    unsetenv("BK_TRACE_BYPASS");
    EventSource0 source("S", "");
    bool mirror = true;
    source.registerActivationFlag(&mirror);
    EXPECT_FALSE(mirror);
    EventClass* eventClass = source.CreateEventClass(0);
    EXPECT_FALSE(source.isEnabled()) << "creating a class does not enable";
    RecordLog log;
    // An event that reaches nobody must not keep later listeners from their events.
    source.fire();
    EXPECT_EQ(source.bypassState(), EventSourceBase::BYPASS_OFF);
    EXPECT_EQ(eventClass->UnregisterCallback(&RecordLog::receive, &log), XTV::v1::XTV_STATUS_NOT_ATTACHED);
    EXPECT_EQ(eventClass->RegisterCallback(&RecordLog::receive, &log), XTV::v1::XTV_STATUS_OK);
    EXPECT_TRUE(source.isEnabled());
    EXPECT_TRUE(mirror);
    source.fire();
    EXPECT_EQ(log.records.size(), 1u);
    EXPECT_EQ(eventClass->UnregisterCallback(&RecordLog::receive, &log), XTV::v1::XTV_STATUS_OK);
    EXPECT_FALSE(source.isEnabled());
    EXPECT_FALSE(mirror);
    source.fire();
    EXPECT_EQ(log.records.size(), 1u);
    EXPECT_EQ(source.eventCounter().count, 1u);
}

TEST(EventCounterTest, AttachedCountersAdvancePerAttachment)
{
    EventSource1<uint32_t> source("S", "");
    source.addField("A", "", FIELD_TYPE_UNSIGNED, 4, 0);
    source.CreateEventClass(1);
    uint64_t counter = 0;
    uint32_t counter32 = 0;
    EXPECT_EQ(source.UnregisterCounter64(&counter), XTV::v1::XTV_STATUS_NOT_ATTACHED);
    source.RegisterCounter64(&counter);
    source.RegisterCounter64(&counter);
    source.RegisterCounter32(&counter32);
    EXPECT_TRUE(source.isEnabled()) << "counters enable the source without callbacks";
    source.fire(1);
    EXPECT_EQ(counter, 2u);
    EXPECT_EQ(counter32, 1u);
    EXPECT_EQ(source.UnregisterCounter64(&counter), XTV::v1::XTV_STATUS_OK);
    source.fire(1);
    EXPECT_EQ(counter, 3u);
    source.UnregisterCounter64(&counter);
    source.UnregisterCounter32(&counter32);
    EXPECT_FALSE(source.isEnabled());
}

class Trigger : public EventCounter
{
public:
    void onTrigger() override { ++triggered; }
    int triggered = 0;
};

TEST(EventCounterTest, TriggerFiresAfterItsOffsetIsUsedUp)
{
    EventSource0 source("S", "");
    Trigger trigger;
    // Due after three further events.
    trigger.offset = static_cast<uint32_t>(-3);
    source.addCounterTrigger(&trigger);
    EXPECT_TRUE(source.isEnabled());
    // Adding the trigger set the source's next trigger point to its due count.
    for (int i = 0; i < 3; ++i)
        source.fire();
    EXPECT_EQ(trigger.value(), 0u);
    EXPECT_EQ(trigger.triggered, 1);
    source.fire();
    EXPECT_EQ(trigger.value(), 1u);
    EXPECT_EQ(trigger.triggered, 1);

    source.removeCounterTrigger(&trigger);
    EXPECT_EQ(trigger.source, nullptr);
    EXPECT_EQ(trigger.value(), 1u) << "keeps its value once unlinked";
    EXPECT_FALSE(source.isEnabled());
}

TEST(EventFieldTypeTest, EnumerationConstantsStaySortedAndUnique)
{
    EventSource1<uint32_t> source("S", "");
    const uint32_t index = source.addField("MODE", "", FIELD_TYPE_ENUM, 4, 0);
    EXPECT_TRUE(source.addEnumConstant(index, 2, "TWO"));
    EXPECT_TRUE(source.addEnumConstant(index, 1, "ONE"));
    EXPECT_FALSE(source.addEnumConstant(index, 2, "AGAIN"));
    EXPECT_FALSE(source.addEnumConstant(5, 3, "NO FIELD"));
    const XTV::v1::EventFieldType* field = source.GetField(index);
    ASSERT_EQ(field->GetNumEnumConstants(), 2u);
    EXPECT_STREQ(field->GetEnumConstant(0).name, "ONE");
    EXPECT_STREQ(field->LookupEnumConstant(2), "TWO");
    EXPECT_EQ(field->LookupEnumConstant(3), nullptr);
    EXPECT_TRUE(source.renameEnumConstant(index, 2, "DEUX"));
    EXPECT_STREQ(field->LookupEnumConstant(2), "DEUX");
    EXPECT_TRUE(source.removeEnumConstant(index, 1));
    EXPECT_FALSE(source.removeEnumConstant(index, 1));
    EXPECT_EQ(field->GetMaxSize(), 4) << "a fixed size field's maximum is its size";
    EXPECT_EQ(source.FindField("MODE"), field);
    EXPECT_EQ(source.GetField(1), nullptr);
    EXPECT_EQ(field->GetTraceSource(), &source);

    const uint32_t copy = source.addField("COPY", "copied", *static_cast<const KQEventFieldType*>(field));
    EXPECT_STREQ(source.GetField(copy)->LookupEnumConstant(2), "DEUX");
    EXPECT_EQ(source.GetField(copy)->GetIndex(), 1u);
}

TEST(EventSourceTest, FieldMaskForCount)
{
    EXPECT_EQ(fieldMaskForCount(0), 0u);
    EXPECT_EQ(fieldMaskForCount(3), 7u);
    EXPECT_EQ(fieldMaskForCount(32), 0xFFFFFFFFu);
    EXPECT_EQ(fieldMaskForCount(40), 0xFFFFFFFFu);
}

TEST(EventSourceTest, WithoutBypassSettingSourcesEndBypassOff)
{
    unsetenv("BK_TRACE_BYPASS");
    EventSource0 source("S", "");
    EXPECT_EQ(source.bypassState(), EventSourceBase::BYPASS_UNDECIDED);
    source.fire();
    EXPECT_EQ(source.bypassState(), EventSourceBase::BYPASS_OFF);
    EXPECT_FALSE(source.wantsEvents());
}

TEST(EventSourceTest, FullNameWithoutRegistry)
{
    EventSource0 named("INST", "");
    EventSource0 unnamed;
    EXPECT_EQ(named.getFullName(), "<UNKNOWN COMPONENT>.INST");
    EXPECT_EQ(unnamed.getFullName(), "<UNKNOWN COMPONENT>.<UNNAMED TRACE>");
    EXPECT_EQ(named.GetIndex(), 0xFFFFFFFFu);
}

} // namespace

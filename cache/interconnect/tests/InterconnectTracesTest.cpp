#include "cache/interconnect/InterconnectTraces.h"

#include "cache/engine/tests/PrintedText.h"

#include <gtest/gtest.h>

namespace {

TEST(InterconnectText, PrintersWriteTheirFixedTexts)
{
    const cache_test::PrintedText cases[] = {
        {[](std::ostream& os) { WQICommonInterconnect::printEnablesChangeReason(os, 4); },
         "enables_changed_due_to_ACCHANNELENSx"},
        {[](std::ostream& os) { WQICommonInterconnect::printEnablesChangeReason(os, 6); }, "<unknown>"},
        {[](std::ostream& os) { WQICommonInterconnect::printRegisterName(os, 0x10004); },
         "Event_Count_Register_Counter_0"},
        {[](std::ostream& os) { WQICommonInterconnect::printRegisterName(os, 0x7110); }, "Max_OT_Register_SI6"},
        {[](std::ostream& os) { WQICommonInterconnect::printRegisterName(os, 0x90018); },
         "Interface_Monitor_Register_SI6"},
        {[](std::ostream& os) { WQICommonInterconnect::printRegisterName(os, 0x90118); },
         "Interface_Monitor_Register_MI6"},
        {[](std::ostream& os) { WQICommonInterconnect::printRegisterName(os, 0x8); }, "Secure_Access_Register"},
        {[](std::ostream& os) { WQICommonInterconnect::printRegisterName(os, 0x4); }, "<unknown>"},
        {[](std::ostream& os) { WQICommonInterconnect::printRegisterName(os, 0x10010); }, "<unknown>"},
    };
    for (const cache_test::PrintedText& c : cases)
        cache_test::expectPrints(c);
}

TEST(InterconnectText, TheWarningOfAnEnabledPortWithoutSnoopChannelNamesTheValueThenThePort)
{
    WQICommonInterconnect::acchannelensx_enables_an_upstream_port_with_no_snoop_channel_trace_t source;
    source.describe();
    EXPECT_STREQ("ArchMsg.Warning.acchannelensx_enables_an_upstream_port_with_no_snoop_channel", source.GetName());
    EXPECT_STREQ("ACCHANNELENSx should tell us which upstream ports have a connected snoop and DVM channels.  The "
                 "model has\ndetected that an enabled port does not have a snoop/DVM channel.  This will be "
                 "silently ignored\nin the model, but might have deadlocked the hardware.\nDISPLAY "
                 "ACCHANNELENS(%{acchannelensx:d}) enables snoops to upstream port %{upstream_port_index} which "
                 "has no snoop channel, this might deadlock HW",
                 source.GetDescription());
    struct Field
    {
        const char* name;
        const char* description;
    } fields[] = {
        {"acchannelensx", "The value of ACCHANNELENSx that is being used."},
        {"upstream_port_index", "Upstream port index of offending port"},
    };
    ASSERT_EQ(2u, source.GetNumFields());
    for (uint32_t i = 0; i < 2; ++i) {
        const XTV::v1::EventFieldType* field = source.GetField(i);
        EXPECT_STREQ(fields[i].name, field->GetName()) << i;
        EXPECT_STREQ(fields[i].description, field->GetDescription()) << i;
        EXPECT_EQ(static_cast<uint32_t>(XTV::v1::FIELD_TYPE_UNSIGNED), field->GetType()) << i;
        EXPECT_EQ(4u, field->GetSize()) << i;
    }
}

} // namespace

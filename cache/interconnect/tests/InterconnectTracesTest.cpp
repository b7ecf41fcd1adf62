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

} // namespace

#include "cache/engine/EnginePrinters.h"

#include "cache/coherency/NsAddrRange.h"
#include "cache/coherency/ValuePrinters.h"
#include "cache/engine/RequestContext.h"
#include "cache/engine/TagAndDataRam.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

TEST(CacheRecordPrinters, WriteTheEnginesTagsLinesTransfersSnoopsFillsAndReservations)
{
    uint8_t data[32] = {0x0A, 0xFF};
    uint8_t granuleTags[2] = {0x13, 0x02};
    cache::entry_view_t line;
    line.data = data;
    line.range = ns_addr_range_t{0x8000000000001000ull, 0x800000000000101Full};
    cache::entry_view_t bare;
    bare.range = ns_addr_range_t{0x40, 0x43};
    cache::entry_view_t tagged = line;
    tagged.granuleTags = granuleTags;

    cache::request_context_t transfer;
    transfer.range = ns_addr_range_t{0x100, 0x107};
    transfer.entry = 12;
    transfer.upstreamPort = 1;
    transfer.widthCode = 2;
    transfer.bytes = 8;
    cache::request_context_t widthless = transfer;
    widthless.widthCode = -1;

    // A ReadUnique of port 2 sent to ports 0 and 2, answered dirty.
    cache::upstream_snoop_t snoop;
    snoop.range = ns_addr_range_t{0x8000000000002000ull, 0x800000000000203Full};
    snoop.op = ACE::ReadUnique;
    snoop.sourcePort = 2;
    snoop.targetPorts = 5;
    snoop.response = (1ull << 32) | (1ull << 34);
    cache::upstream_snoop_t inverted = snoop;
    inverted.range = ns_addr_range_t{0x40, 0x3F};
    inverted.sourcePort = -1;
    cache::linefill_t fill;
    fill.transfer = transfer;
    fill.transfer.tag = 0x0400000000002040ull;
    fill.snoop = snoop;
    const std::string snoopText = "[ns-0000000000002000, ns-000000000000203f] : upstream ReadUnique from port2 to: "
                                  "0b00000000_00000000_00000000_00000101 crresp:PassDirty-Unique-DataTransfer";

    struct Case
    {
        const char* what;
        std::function<void(std::ostream&)> print;
        std::string text;
    };
    std::string lineText = "ns-0000000000001000\n(data:0x 0a ff";
    for (int i = 0; i < 30; ++i)
        lineText += " 00";
    std::string metadataText = ",\nmetadata:0x";
    for (int i = 0; i < 32; ++i)
        metadataText += i < 16 ? " 3" : " 2";
    const std::string transferText =
        "ace_transfer: [ s-0000000000000100,  s-0000000000000107] entry12 pSD-u0x0-m0x0-ic0-oc0 port1 access_width:";
    const Case cases[] = {
        {"tag of a secure inner-shareable line",
         [](std::ostream& os) { cache::printTagAddress(os, 0x0500000000002047ull | cache::tag::OHittable); },
         " s-0000000000002040-ish-iHittable-oHittable"},
        {"tag of a non-secure line without marks",
         [](std::ostream& os) { cache::printTagAddress(os, cache::tag::NonSecure | 0x80); }, "ns-0000000000000080-nsh"},
        {"line without data", [&](std::ostream& os) { cache::printDataView(os, bare); },
         " s-0000000000000040\n(data:0xnull)"},
        {"empty line", [](std::ostream& os) { cache::printDataView(os, cache::entry_view_t()); },
         "ns-0000000000000001\n(data:0xnull)"},
        {"line", [&](std::ostream& os) { cache::printDataView(os, line); }, lineText + ")"},
        {"line with granule tags, one digit a byte", [&](std::ostream& os) { cache::printDataView(os, tagged); },
         lineText + metadataText + ")"},
        {"transfer", [&](std::ostream& os) { cache::printTransfer(os, transfer); }, transferText + "4Bx2"},
        {"transfer without a width", [&](std::ostream& os) { cache::printTransfer(os, widthless); },
         transferText + "0Bx0"},
        {"reservation", [](std::ostream& os) { cache::printMonitorSlot(os, 5, 7, ns_addr_range_t{0x40, 0x7F}); },
         "entry5-master_id:7-[ s-0000000000000040,  s-000000000000007f]"},
        {"no reservation", [](std::ostream& os) { cache::printMonitorSlot(os, -1, 7, ns_addr_range_t{0x40, 0x7F}); },
         "<not-monitoring>"},
        {"snoop sent upstream", [&](std::ostream& os) { cache::printUpstreamSnoop(os, snoop); }, snoopText},
        {"snoop of no port with an inverted range", [&](std::ostream& os) { cache::printUpstreamSnoop(os, inverted); },
         "[empty] : upstream ReadUnique from port4294967295 to: 0b00000000_00000000_00000000_00000101 "
         "crresp:PassDirty-Unique-DataTransfer"},
        {"line fill", [&](std::ostream& os) { cache::printLinefill(os, fill); },
         "linefill: from port2 upstream_ace_operation : ReadUnique to 0b00000000_00000000_00000000_00000101 "
         "crresp:PassDirty-Unique-DataTransfer tag_of_transaction( s-0000000000002040-ish ), " +
             transferText + "4Bx2"},
        {"invalidate action", [&](std::ostream& os) { cache::printInvalidateAction(os, snoop, widthless); },
         "invalidate_action: " + snoopText + ", " + transferText + "0Bx0"},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        os << std::hex << std::setfill('*');
        c.print(os);
        EXPECT_EQ(c.text, os.str()) << c.what;
        EXPECT_EQ('*', os.fill()) << c.what;
        EXPECT_TRUE(os.flags() & std::ios_base::hex) << c.what;
    }
}

// A record's own printer leaves its text; flags and fill come back even when
// the printer sets its own and throws half way.
TEST(CacheRecordPrinters, ARecordPrintedKeepingTheFormatGetsTheFlagsAndFillBack)
{
    cache::upstream_snoop_t snoop;
    snoop.range = ns_addr_range_t{0x40, 0x3F};
    snoop.op = ACE::CleanInvalid;
    snoop.sourcePort = 1;
    std::ostringstream expected;
    cache::printUpstreamSnoop(expected, snoop);

    std::ostringstream os;
    os << std::oct << std::setfill('*');
    cache::printRecordKeepingFormat(os, cache::printUpstreamSnoop, snoop);
    cache::printRecordKeepingFormat(os << "|", cache::printMonitorSlot, int32_t(-1), uint32_t(0), snoop.range);
    EXPECT_EQ(expected.str() + "|<not-monitoring>", os.str());

    auto throwing = [](std::ostream& out, const int& value) -> std::ostream& {
        out << std::hex << std::setfill(' ') << std::left << value;
        throw std::runtime_error("printer failed");
    };
    EXPECT_THROW(cache::printRecordKeepingFormat(os, throwing, 10), std::runtime_error);
    EXPECT_EQ('*', os.fill());
    EXPECT_EQ(std::ios_base::oct, os.flags() & std::ios_base::basefield);
    EXPECT_FALSE(os.flags() & std::ios_base::left);
}

} // namespace

#include "cache/engine/EnginePrinters.h"

#include "cache/coherency/KeptFormat.h"
#include "cache/coherency/NsAddrRange.h"
#include "cache/coherency/ValuePrinters.h"
#include "cache/engine/DiagnosticText.h"
#include "cache/engine/TagAndDataRam.h"
#include "pv/TransactionAttributes.h"

#include <ostream>

namespace cache {

std::ostream& printTagAddress(std::ostream& os, uint64_t word)
{
    static const char* const domains[] = {"nsh", "ish", "osh", "sys"};
    printNsAddr(os, word & tag::LineAddress) << "-" << domains[tag::shareability(word)];
    if (word & tag::IHittable)
        os << "-iHittable";
    if (word & tag::OHittable)
        os << "-oHittable";
    return os;
}

std::ostream& printTagMismatch(std::ostream& os, uint64_t lineTag, uint64_t requestTag)
{
    printTagAddress(os << "Mismatch between cache entry ", lineTag) << "\n    ";
    return printTagAddress(os << "             and transaction ", requestTag);
}

std::ostream& printDataView(std::ostream& os, const entry_view_t& view)
{
    printNsAddr(os, view.range.lo) << "\n(data:0x";
    const uint64_t bytes = view.range.empty() ? 0 : (view.range.hi & 0x00FFFFFFFFFFFFFFull) -
                                                         (view.range.lo & 0x00FFFFFFFFFFFFFFull) + 1;
    if (!view.data)
        os << "null";
    for (uint64_t i = 0; view.data && i < bytes; ++i)
        kq::printHexByteWidth(os << " ", view.data[i], 2);
    if (view.granuleTags) {
        os << ",\nmetadata:0x";
        for (uint64_t i = 0; i < bytes; ++i)
            kq::printHexByteWidth(os << " ", view.granuleTags[i / 16] & 0xF, 1);
    }
    return os << ")";
}

std::ostream& printTransfer(std::ostream& os, const request_context_t& context)
{
    printNsAddrRange(os << "ace_transfer: ", context.range);
    {
        kq::KeptFormat kept(os);
        os << std::dec << " entry" << context.entry << " ";
    }
    pv::printTransactionAttributesFull(os, context.attributes);
    kq::KeptFormat kept(os);
    // The width and the beat count: a transfer without an access width (a
    // request without data, a snoop of a line range) moves no beats, whatever
    // bytes its range covers.
    const bool widthless = context.widthCode < 0;
    os << std::dec << " port" << static_cast<uint32_t>(context.upstreamPort) << " access_width:"
       << (widthless ? 0 : 1 << context.widthCode) << "Bx" << (widthless ? 0 : context.bytes >> context.widthCode);
    return os;
}

std::ostream& printMonitorSlot(std::ostream& os, int32_t entry, uint32_t master, const ns_addr_range_t& range)
{
    if (entry < 0)
        return os << "<not-monitoring>";
    {
        kq::KeptFormat kept(os);
        os << std::dec << "entry" << entry << "-master_id:" << master << "-";
    }
    return printNsAddrRange(os, range);
}

namespace {

// Ports print as unsigned numbers: no port is -1.
std::ostream& printPort(std::ostream& os, int32_t port)
{
    kq::KeptFormat kept(os);
    return os << std::dec << static_cast<uint32_t>(port);
}

std::ostream& printSnoopAnswer(std::ostream& os, const upstream_snoop_t& snoop)
{
    kq::printBinary(os, snoop.targetPorts, 32) << " crresp:";
    return ACE::printSnoopResponse(os, snoop.response);
}

} // namespace

std::ostream& printUpstreamSnoop(std::ostream& os, const upstream_snoop_t& snoop)
{
    printNsAddrRange(os, snoop.range) << " : upstream " << snoop.op << " from port";
    printPort(os, snoop.sourcePort) << " to: ";
    return printSnoopAnswer(os, snoop);
}

std::ostream& printLinefill(std::ostream& os, const linefill_t& fill)
{
    printPort(os << "linefill: from port", fill.snoop.sourcePort) << " upstream_ace_operation : " << fill.snoop.op
                                                                    << " to ";
    printSnoopAnswer(os, fill.snoop) << " tag_of_transaction(";
    printTagAddress(os, fill.transfer.tag) << " ), ";
    return printTransfer(os, fill.transfer);
}

std::ostream& printInvalidateAction(std::ostream& os, const upstream_snoop_t& snoop,
                                    const request_context_t& transfer)
{
    printUpstreamSnoop(os << "invalidate_action: ", snoop) << ", ";
    return printTransfer(os, transfer);
}

} // namespace cache

// Value printers of the cache engine's records: tag words, lines,
// transfers, snoops sent upstream, line fills and exclusive reservations, in
// the cache family's fixed forms. Each leaves the stream's flags, width and
// fill as it found them.
#pragma once

#include "cache/coherency/NsAddrRange.h"
#include "cache/engine/RequestContext.h"
#include "pv/ACE.h"

#include <cstdint>
#include <iosfwd>

namespace cache {

struct entry_view_t;

// A snoop the engine sends to its upstream ports: the bytes, the
// operation, the upstream port of the request that caused it (-1 for none),
// the ports it goes to (bit p for port p) and their merged answer, a snoop
// response word (flags in bits 39..32).
struct upstream_snoop_t
{
    ns_addr_range_t range;
    ACE::ace_operation_t op = ACE::NoOperation;
    int32_t sourcePort = -1;
    uint32_t targetPorts = 0;
    uint64_t response = 0;
};

// A line fill: the transfer that brings the line into its entry, whose tag
// is the tag of the transaction, and the snoop of the upstream ports that
// may serve it first.
struct linefill_t
{
    request_context_t transfer;
    upstream_snoop_t snoop;
};

// "ns-" or " s-", the line address as sixteen digits, "-", the shareability
// ("nsh", "ish", "osh", "sys"), then "-iHittable" and "-oHittable" for the
// bits that are set.
std::ostream& printTagAddress(std::ostream& os, uint64_t word);
// "Mismatch between cache entry ", the line's tag address, "\n    ",
// "             and transaction ", the request's; no end of line.
std::ostream& printTagMismatch(std::ostream& os, uint64_t lineTag, uint64_t requestTag);
// The first address of the line, "\n(data:0x", each byte of the line after a
// space ("null" without data), then ",\nmetadata:0x" and the granule tag of
// each byte after a space when the line has granule tags, then ")".
std::ostream& printDataView(std::ostream& os, const entry_view_t& view);
// "ace_transfer: ", the range, " entry", the entry, " ", the attributes in
// full, " port", the upstream port, " access_width:", the bytes per beat (0
// without a width), "Bx", the beats. Numbers are unsigned decimal.
std::ostream& printTransfer(std::ostream& os, const request_context_t& context);
// "<not-monitoring>" for a reservation without an entry (-1), else "entry",
// the entry, "-master_id:", the master, "-" and the range.
std::ostream& printMonitorSlot(std::ostream& os, int32_t entry, uint32_t master, const ns_addr_range_t& range);
// The range ("[empty]" when inverted), " : upstream ", the operation, " from
// port", the source port, " to: ", the target ports as 32 binary digits,
// " crresp:" and the answer.
std::ostream& printUpstreamSnoop(std::ostream& os, const upstream_snoop_t& snoop);
// "linefill: from port", the snoop's source port, " upstream_ace_operation : ",
// its operation, " to ", its target ports in binary, " crresp:", its answer,
// " tag_of_transaction(", the transfer's tag address, " ), ", then the
// transfer.
std::ostream& printLinefill(std::ostream& os, const linefill_t& fill);
// "invalidate_action: ", the snoop, ", " and the transfer.
std::ostream& printInvalidateAction(std::ostream& os, const upstream_snoop_t& snoop,
                                    const request_context_t& transfer);

} // namespace cache

// Value printers of the cache engine's records: tag words, lines,
// transfers and exclusive reservations, in the cache family's fixed forms.
// Each leaves the stream's flags, width and fill as it found them.
#pragma once

#include <cstdint>
#include <iosfwd>

struct ns_addr_range_t;

namespace cache {

struct entry_view_t;
struct request_context_t;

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

} // namespace cache

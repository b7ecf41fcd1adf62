// Notices writes into watched host pages. A watched page is made read-only;
// the first write into it faults, the fault handler makes the page writable
// again and advances the sequence number of the page's bucket, and the write
// runs again. A component keeps a WriteQuery and asks it, before it trusts a
// cached view of the page, whether the page may have changed since.
//
// Off unless QUARN_WRITE_SNOOPER enables it; when off every query reports a
// change, so that callers re-validate on every use.
#pragma once

#include "Framework/Core/Support/Atomic.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace kq {
namespace WriteSnooper_MT_AS {

constexpr uint64_t kPageSize = 4096;
constexpr uint64_t kPageMask = ~(kPageSize - 1);
constexpr uint64_t kBigSeqId = 0x7FFFFFFFFFFFFFFFULL;

// low: the sequence number in bits 0 to 62, bit 63 while busy. high: the
// page in bits 12 to 63 and its watcher count in bits 0 to 11 (0: no page);
// while busy, the address of the busy owner's copy of the previous value.
typedef Atomic128 Bucket;

struct WriteQuery
{
    uint64_t seq_id;
    uint64_t page;
    volatile Bucket* bucket;

    // True when the page may have been written since the query was made.
    bool hasChanged() const { return __atomic_load_n(&bucket->low, __ATOMIC_ACQUIRE) != seq_id; }
};

// A query for the page of the address; watchPage expects a page address.
WriteQuery watch(const void* address);
WriteQuery watchPage(uint64_t page);
// Moves the query to the page of the address (rewatchPage: to the page).
void rewatch(WriteQuery& query, const void* address);
void rewatchPage(WriteQuery& query, uint64_t page);
// Gives up one watch of the page.
void release(uint64_t page);

// Never reports a change.
WriteQuery nullQuery(uint64_t value);
// Always reports a change.
WriteQuery alwaysChangedQuery(uint64_t value);

bool isEnabled();
uint32_t mode();
// Removes the fault handler, unprotects every watched page and frees the
// table; the snooper stays off afterwards.
void shutdown();

// Page-aligned storage for memory that may be watched.
void* allocatePages(size_t count);
void* allocatePagesForBytes(size_t size);
void freePages(void* pages);

void clearRetryRecord(uint64_t page);
// A failure is fatal unless quiet; the result tells whether it worked.
bool makeWritable(uint64_t page, bool quiet);

// Diagnostic printers.
std::ostream& operator<<(std::ostream& os, const WriteQuery& query);
void printBucket(std::ostream& os, const Bucket& value);
void printSeqId(std::ostream& os, uint64_t value);
void printRetryRecord(std::ostream& os, uint64_t value);
void printPage(std::ostream& os, uint64_t value);

} // namespace WriteSnooper_MT_AS
} // namespace kq

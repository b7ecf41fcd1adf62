// Notices the first write into each of a set of host pages: a tracked page is
// read-only, the first write into it faults, the fault handler marks the page
// written and makes it writable again, and the write runs again. The run's
// snapshots keep, of each memory, only the pages written since the moment
// before: the processor and the bus write a memory's storage directly, so
// the pages themselves tell what changed.
//
// One tracker is active in a process at a time. Pages are tracked and made
// clean on one thread; any thread may fault on them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kq {

class PageWriteTracker
{
public:
    static constexpr uintptr_t kPageSize = 4096;

    PageWriteTracker();
    // Every tracked page is writable again.
    ~PageWriteTracker();
    PageWriteTracker(const PageWriteTracker&) = delete;
    PageWriteTracker& operator=(const PageWriteTracker&) = delete;

    // False when the host refused the fault handler: nothing is then
    // tracked, and every page counts as written.
    bool active() const { return active_; }

    // From now on the page (whose first byte this is) counts as not written
    // until the next write into it: it becomes read-only, tracked when it was
    // not. A write that races with the call either faults or lands before it
    // returns, so that what the caller copies of the page afterwards holds it.
    void clean(void* page) { clean(page, 1); }
    // The same for `count` pages one after the other from `first`, with one
    // change of protection.
    void clean(void* first, size_t count);
    // The same for any pages: those that follow one another share a change.
    void clean(std::vector<uint8_t*> pages);
    // Writable again and no longer tracked.
    void forget(void* page);
    // Whether the page was written since it was last made clean; a page that
    // is not tracked counts as written.
    bool written(const void* page) const;
    size_t trackedPages() const { return count_; }

private:
    struct Table;
    static bool onWriteFault(void* address);
    // The fault handler reads the active tracker's table through here: it
    // must not lock.
    static std::atomic<Table*> activeTable;
    // The slot of the page in the table, or of the place for it.
    static std::atomic<uintptr_t>* slotOf(Table& table, uintptr_t page, bool forInsert);
    void grow();

    bool active_ = false;
    size_t count_ = 0;
    size_t used_ = 0; // slots taken, forgotten ones included
    std::unique_ptr<Table> table_;
    // Tables replaced by bigger ones: a fault on another thread may still
    // read one, so they go with the tracker.
    std::vector<std::unique_ptr<Table>> retired_;
};

} // namespace kq

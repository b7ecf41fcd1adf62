#include "Framework/Core/Support/PageWriteTracker.h"

#include "Framework/Core/Os/HostOs.h"
#include "Framework/Core/Support/Mmap.h"

#include <algorithm>

namespace kq {

namespace {

// A slot holds a page address, with these in its low bits; 0 is a free slot.
constexpr uintptr_t kWritten = 1;
constexpr uintptr_t kForgotten = 2;
constexpr uintptr_t kFlags = kWritten | kForgotten;
constexpr size_t kFirstCapacity = 1024;

} // namespace

struct PageWriteTracker::Table
{
    explicit Table(size_t capacity) : capacity(capacity), slots(new std::atomic<uintptr_t>[capacity])
    {
        for (size_t i = 0; i < capacity; ++i)
            slots[i].store(0, std::memory_order_relaxed);
    }

    const size_t capacity; // a power of two
    std::unique_ptr<std::atomic<uintptr_t>[]> slots;
};

std::atomic<PageWriteTracker::Table*> PageWriteTracker::activeTable{nullptr};

namespace {

size_t hashOf(uintptr_t page)
{
    uint64_t x = page >> 12;
    x ^= x >> 31;
    x *= 0x7FB5D329728EA185ULL;
    x ^= x >> 27;
    return static_cast<size_t>(x);
}

} // namespace

std::atomic<uintptr_t>* PageWriteTracker::slotOf(Table& table, uintptr_t page, bool forInsert)
{
    const size_t mask = table.capacity - 1;
    for (size_t i = hashOf(page) & mask;; i = (i + 1) & mask) {
        std::atomic<uintptr_t>& slot = table.slots[i];
        const uintptr_t value = slot.load(std::memory_order_acquire);
        if (value == 0)
            return forInsert ? &slot : nullptr;
        if ((value & ~kFlags) == page)
            return &slot;
    }
}

bool PageWriteTracker::onWriteFault(void* address)
{
    const uintptr_t page = reinterpret_cast<uintptr_t>(address) & ~(kPageSize - 1);
    if (page == 0)
        return false;
    // A table that grows while the mark is made may have passed over the
    // page already: the mark goes on into each table that replaced it, until
    // the table marked is the one in use.
    bool marked = false;
    for (Table* table = activeTable.load(std::memory_order_seq_cst); table;) {
        std::atomic<uintptr_t>* slot = slotOf(*table, page, false);
        if (!slot || (slot->load(std::memory_order_acquire) & kForgotten))
            break;
        slot->fetch_or(kWritten, std::memory_order_seq_cst);
        marked = true;
        Table* const now = activeTable.load(std::memory_order_seq_cst);
        if (now == table)
            break;
        table = now;
    }
    return marked && mmap::protect(reinterpret_cast<void*>(page), kPageSize, mmap::READ_WRITE);
}

PageWriteTracker::PageWriteTracker() : table_(new Table(kFirstCapacity))
{
    activeTable.store(table_.get(), std::memory_order_release);
    active_ = os::installWriteFaultHandler(&onWriteFault);
}

PageWriteTracker::~PageWriteTracker()
{
    for (size_t i = 0; i < table_->capacity; ++i) {
        const uintptr_t value = table_->slots[i].load(std::memory_order_acquire);
        if (value && !(value & kForgotten))
            mmap::protect(reinterpret_cast<void*>(value & ~kFlags), kPageSize, mmap::READ_WRITE);
    }
    activeTable.store(nullptr, std::memory_order_release);
    if (active_)
        os::removeWriteFaultHandler(&onWriteFault);
}

void PageWriteTracker::clean(void* first, size_t count)
{
    if (!active_ || count == 0)
        return;
    for (size_t i = 0; i < count; ++i) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(first) + i * kPageSize;
        if ((used_ + 1) * 2 > table_->capacity)
            grow();
        std::atomic<uintptr_t>* slot = slotOf(*table_, address, true);
        const uintptr_t value = slot->load(std::memory_order_acquire);
        if (value == 0) {
            ++used_;
            ++count_;
        } else if (value & kForgotten) {
            ++count_;
        }
        // Clean first, read-only then: a write in between lands before the
        // caller copies the page.
        slot->store(address, std::memory_order_release);
    }
    mmap::protect(first, count * kPageSize, mmap::READ);
}

void PageWriteTracker::clean(std::vector<uint8_t*> pages)
{
    std::sort(pages.begin(), pages.end());
    for (size_t start = 0, end = 0; start < pages.size(); start = end) {
        for (end = start + 1; end < pages.size() && pages[end] == pages[end - 1] + kPageSize; ++end) {
        }
        clean(pages[start], end - start);
    }
}

void PageWriteTracker::forget(void* page)
{
    if (!active_)
        return;
    std::atomic<uintptr_t>* slot = slotOf(*table_, reinterpret_cast<uintptr_t>(page), false);
    if (!slot || (slot->load(std::memory_order_acquire) & kForgotten))
        return;
    mmap::protect(page, kPageSize, mmap::READ_WRITE);
    slot->fetch_or(kForgotten, std::memory_order_acq_rel);
    --count_;
}

bool PageWriteTracker::written(const void* page) const
{
    std::atomic<uintptr_t>* slot = slotOf(*table_, reinterpret_cast<uintptr_t>(page), false);
    if (!slot)
        return true;
    const uintptr_t value = slot->load(std::memory_order_acquire);
    return (value & (kWritten | kForgotten)) != 0;
}

void PageWriteTracker::grow()
{
    std::unique_ptr<Table> bigger(new Table(table_->capacity * 2));
    used_ = 0;
    for (size_t i = 0; i < table_->capacity; ++i) {
        const uintptr_t value = table_->slots[i].load(std::memory_order_acquire);
        if (value == 0 || (value & kForgotten))
            continue;
        slotOf(*bigger, value & ~kFlags, true)->store(value, std::memory_order_relaxed);
        ++used_;
    }
    // A fault between the copy and the switch marks the old table: pages
    // written then are marked in both once the switch is made. A fault that
    // marks the old table after this pass sees the switch and marks the new
    // one itself.
    activeTable.store(bigger.get(), std::memory_order_seq_cst);
    for (size_t i = 0; i < table_->capacity; ++i) {
        const uintptr_t value = table_->slots[i].load(std::memory_order_seq_cst);
        if ((value & kWritten) && !(value & kForgotten))
            slotOf(*bigger, value & ~kFlags, false)->fetch_or(kWritten, std::memory_order_acq_rel);
    }
    retired_.push_back(std::move(table_));
    table_ = std::move(bigger);
}

} // namespace kq

#include "Framework/Core/Services/DeferredActions.h"

#include <stdexcept>

namespace kq_deferred_actions {

namespace {

// Every placement keeps the next one aligned for the records built there.
constexpr size_t alignment = 16;

size_t aligned(size_t n)
{
    return (n + alignment - 1) & ~(alignment - 1);
}

} // namespace

struct block_t
{
    block_t* next;
    uint64_t used;
    alignas(alignment) unsigned char payload[deferred_actions_t::blockPayload];
};

// The recycled blocks of one thread, freed when the thread ends.
struct FreeBlocks
{
    ~FreeBlocks();
    block_t* head = nullptr;
};

namespace {
thread_local FreeBlocks freeBlocks;
}

FreeBlocks::~FreeBlocks()
{
    freeBlockCache();
}

void* deferred_actions_t::allocate(size_t n)
{
    // Checked before rounding: a size near the top of size_t rounds to 0.
    if (n > blockPayload)
        throw std::runtime_error(
            "KQDeferredTraceDefaultAllocator:default_allocator: asked to allocate too many bytes!");
    n = aligned(n);
    if (current_ && n < blockPayload - current_->used)
        return place(n);
    if (n == 0)
        return nullptr;
    if (current_ && blockPayload - current_->used >= n)
    {
        void* placed = place(n);
        appendFreshBlock();
        return placed;
    }
    appendFreshBlock();
    return place(n);
}

void* deferred_actions_t::place(size_t n)
{
    void* placed = current_->payload + current_->used;
    current_->used += n;
    return placed;
}

void deferred_actions_t::appendFreshBlock()
{
    block_t* block = freeBlocks.head;
    if (block)
        freeBlocks.head = block->next;
    else
        block = new block_t;
    block->next = nullptr;
    block->used = 0;
    if (current_)
        current_->next = block;
    else
        first_ = block;
    current_ = block;
}

bool deferred_actions_t::settle(Cursor& cursor) const
{
    while (cursor.block && cursor.offset >= cursor.block->used)
    {
        cursor.block = cursor.block->next;
        cursor.offset = 0;
        if (cursor.block && cursor.block->used == 0)
            return false;
    }
    return cursor.block != nullptr;
}

unsigned char* deferred_actions_t::take(Cursor& cursor, size_t n) const
{
    if (!settle(cursor))
        return nullptr;
    unsigned char* at = cursor.block->payload + cursor.offset;
    cursor.offset += aligned(n);
    return at;
}

bool deferred_actions_t::nextAction(Cursor& cursor, kq_meta::virtual_thunk_if*& record, void*& arguments) const
{
    if (!settle(cursor))
        return false;
    record = reinterpret_cast<kq_meta::virtual_thunk_if*>(take(cursor, 0));
    cursor.offset += aligned(record->record_size());
    const kq_meta::virtual_thunk_if::layout_t layout = record->layout();
    arguments = take(cursor, layout.arguments);
    if (layout.extra)
        take(cursor, layout.extra);
    return true;
}

void deferred_actions_t::run_all()
{
    if (!first_)
        return;
    if (nesting_ == 0)
        cursor_ = Cursor{first_, 0};
    ++nesting_;
    kq_meta::virtual_thunk_if* record = nullptr;
    void* arguments = nullptr;
    try
    {
        while (nextAction(cursor_, record, arguments))
            record->run(arguments);
    }
    catch (...)
    {
        --nesting_;
        throw;
    }
    if (--nesting_ == 0)
    {
        destroyAll();
        recycle();
    }
}

void deferred_actions_t::destroyAll()
{
    Cursor cursor{first_, 0};
    kq_meta::virtual_thunk_if* record = nullptr;
    void* arguments = nullptr;
    while (nextAction(cursor, record, arguments))
    {
        record->destroy_arguments(arguments);
        record->~virtual_thunk_if();
    }
}

void deferred_actions_t::recycle()
{
    if (!first_)
        return;
    current_->next = freeBlocks.head;
    freeBlocks.head = first_;
    first_ = current_ = nullptr;
    cursor_ = Cursor{nullptr, 0};
}

void deferred_actions_t::release()
{
    recycle();
}

void freeBlockCache()
{
    block_t* block = freeBlocks.head;
    freeBlocks.head = nullptr;
    while (block)
    {
        block_t* next = block->next;
        delete block;
        block = next;
    }
}

} // namespace kq_deferred_actions

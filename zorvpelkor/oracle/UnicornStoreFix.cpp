// Unicorn 2.0.1 sends every guest store to RAM through page_collection_lock(),
// which allocates a tree per store although its page locks are compiled out:
// the set it builds is bookkeeping only. These non-allocating definitions
// interpose the library's own (it calls them through its PLT), which makes
// stores about four times faster without changing what they do; guest
// self-modifying code is still detected, since that works on the TLB's
// not-dirty path, not on these locks.
#include "zorvpelkor/oracle/UnicornStoreFix.h"

namespace {

// The engine runs on one thread; a plain counter costs the store path nothing measurable.
uint64_t lockCalls = 0;

} // namespace

uint64_t pelkor::unicornStoreFixCalls() { return lockCalls; }

extern "C" {

struct page_collection {
    void* tree;
    void* max;
};

static page_collection emptyCollection = {nullptr, nullptr};

__attribute__((visibility("default"))) page_collection* page_collection_lock_arm(void*, uint64_t, uint64_t)
{
    ++lockCalls;
    return &emptyCollection;
}

__attribute__((visibility("default"))) void page_collection_unlock_arm(page_collection*) {}
}

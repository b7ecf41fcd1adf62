// Whole host pages with a chosen access protection, for the write snooper
// and for read-only fill pages.
#pragma once

#include <cstddef>

namespace kq {

struct mmap
{
    // Any value from NO_ACCESS up that is not one of the others means no access.
    enum Protection { NO_ACCESS = 0, READ = 1, READ_WRITE = 2, EXECUTE = 3, EXECUTE_READ = 4 };

    // A fresh page-aligned region of at least size bytes, or null.
    static void* allocate(size_t size, Protection protection);
    // Protects every page that the range touches. Turning read-write pages
    // executable also flushes the instruction cache for the range.
    static bool protect(void* address, size_t size, Protection protection);
    // Releases a whole region of allocate.
    static bool release(void* address);
};

} // namespace kq

// The allocation functions of a platform program: the standard ones, except
// that delete leaves the memory with the process once the process keeps its
// heap for its exit (kq::os::keepHeapUntilExit). New is defined beside delete
// so that tools that watch the heap see them as a pair. Sanitized builds keep
// their runtime's functions, whose leak checks would fail the run.
#include "Framework/Core/Os/HostOs.h"

#include <cstdlib>
#include <new>

#if !defined(__SANITIZE_ADDRESS__)

void* operator new(std::size_t size)
{
    if (size == 0)
        size = 1;
    while (true) {
        if (void* block = std::malloc(size))
            return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* block) noexcept
{
    if (!kq::os::isHeapKeptUntilExit())
        std::free(block);
}

void operator delete[](void* block) noexcept
{
    operator delete(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    operator delete(block);
}

#endif

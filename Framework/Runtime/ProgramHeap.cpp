// The allocation functions of a platform program. Building a platform makes
// a couple of hundred thousand small objects on the thread that builds it,
// which the general-purpose heap serves at several times the cost of the
// rest of their construction. The first thread to allocate (the one that
// runs the program's start-up) takes small blocks from runs of one size
// class each, carved out of one reserved region: a block comes off its
// class's list of freed blocks, or off the end of the class's current run.
// Other threads, and larger blocks, use the heap. A block of the region freed
// by another thread goes back to its class through a list of its own, which
// the owner takes over whole when its own list runs dry.
//
// The region and the heap are backed by large pages where the host offers
// them: the objects of a platform take tens of MiB, which then cost a page
// fault per 2 MiB instead of per 4 KiB.
//
// Once the process keeps its heap for its exit (kq::os::keepHeapUntilExit),
// delete leaves the memory with the process. New is defined beside delete so
// that tools that watch the heap see them as a pair. Sanitized builds keep
// their runtime's functions, whose leak checks would fail the run.
#include "Framework/Core/Os/HostOs.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if !defined(__SANITIZE_ADDRESS__)

namespace {

// Classes of 16 bytes up to 256 bytes, then four to a doubling up to 1 KiB.
constexpr size_t kClassSizes[] = {16,  32,  48,  64,  80,  96,  112, 128, 144, 160, 176, 192,
                                  208, 224, 240, 256, 320, 384, 448, 512, 640, 768, 896, 1024};
constexpr unsigned kClassCount = sizeof(kClassSizes) / sizeof(kClassSizes[0]);
constexpr size_t kLargestSmallBlock = kClassSizes[kClassCount - 1];
constexpr unsigned kRunShift = 16;
constexpr size_t kRunSize = size_t(1) << kRunShift;
// Address space only: the host backs what is touched.
constexpr size_t kRegionSize = size_t(1) << 30;
// The heap's share of a platform's objects, with room to spare.
constexpr size_t kLargeBlockHeap = size_t(64) << 20;
constexpr size_t kRunCount = kRegionSize / kRunSize;

unsigned classOf(size_t size)
{
    if (size <= 256)
        return size == 0 ? 0 : unsigned((size - 1) >> 4);
    if (size <= 512)
        return 16 + unsigned((size - 257) >> 6);
    return 20 + unsigned((size - 513) >> 7);
}

struct FreeBlock
{
    FreeBlock* next;
};

struct SizeClass
{
    FreeBlock* freed;
    char* carve;
    char* carveEnd;
    // Blocks that other threads freed.
    std::atomic<FreeBlock*> returned;
};

// Constant-initialized, so that allocations during the start-up of the
// libraries, before any constructor of this program, find it ready to claim.
struct Region
{
    std::atomic<char*> base;
    std::atomic<char*> end;
    char* nextRun;
    std::atomic<bool> claimed;
    SizeClass classes[kClassCount];
    uint8_t runClass[kRunCount];
};

Region region;
thread_local bool ownsRegion = false;

// The first allocation claims the region for its thread and sets the heap
// aside; it comes before the libraries' start-up makes anything.
bool claimRegion()
{
    bool expected = false;
    if (!region.claimed.compare_exchange_strong(expected, true))
        return false;
    kq::os::reserveHeapWithLargePages(kLargeBlockHeap);
    // Runs start on a multiple of their size, so that a block finds its run.
    char* reserved = static_cast<char*>(kq::os::reserveLargePageMemory(kRegionSize + kRunSize));
    if (!reserved)
        return false;
    char* base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(reserved) + kRunSize - 1) & ~(kRunSize - 1));
    region.nextRun = base;
    region.end.store(base + kRegionSize, std::memory_order_relaxed);
    region.base.store(base, std::memory_order_release);
    ownsRegion = true;
    return true;
}

// A block of the class, or null when the region is full.
void* takeBlock(unsigned sizeClass)
{
    SizeClass& cls = region.classes[sizeClass];
    if (FreeBlock* block = cls.freed) {
        cls.freed = block->next;
        return block;
    }
    const size_t size = kClassSizes[sizeClass];
    if (cls.carve != cls.carveEnd) {
        void* block = cls.carve;
        cls.carve += size;
        return block;
    }
    if (cls.returned.load(std::memory_order_relaxed)) {
        FreeBlock* block = cls.returned.exchange(nullptr, std::memory_order_acquire);
        cls.freed = block->next;
        return block;
    }
    char* base = region.base.load(std::memory_order_relaxed);
    if (region.nextRun == region.end.load(std::memory_order_relaxed))
        return nullptr;
    char* run = region.nextRun;
    region.nextRun += kRunSize;
    region.runClass[(run - base) >> kRunShift] = uint8_t(sizeClass);
    cls.carve = run + size;
    cls.carveEnd = run + kRunSize / size * size;
    return run;
}

void* allocate(size_t size)
{
    if (!ownsRegion && !region.claimed.load(std::memory_order_relaxed))
        claimRegion();
    if (ownsRegion && size <= kLargestSmallBlock) {
        if (void* block = takeBlock(classOf(size)))
            return block;
    }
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

void release(void* block)
{
    if (!block || kq::os::isHeapKeptUntilExit())
        return;
    char* address = static_cast<char*>(block);
    char* base = region.base.load(std::memory_order_acquire);
    if (!base || address < base || address >= region.end.load(std::memory_order_relaxed)) {
        std::free(block);
        return;
    }
    SizeClass& cls = region.classes[region.runClass[(address - base) >> kRunShift]];
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    if (ownsRegion) {
        freed->next = cls.freed;
        cls.freed = freed;
        return;
    }
    FreeBlock* head = cls.returned.load(std::memory_order_relaxed);
    do {
        freed->next = head;
    } while (!cls.returned.compare_exchange_weak(head, freed, std::memory_order_release, std::memory_order_relaxed));
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void operator delete(void* block) noexcept
{
    release(block);
}

void operator delete[](void* block) noexcept
{
    release(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    release(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    release(block);
}

#endif

// The platform programs' allocation functions, linked into this test as they
// are into a program. The test's main thread made the first allocation of the
// process, so it owns the region of small blocks, as a program's does.
#include "Framework/Core/Os/HostOs.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

#if !defined(__SANITIZE_ADDRESS__)
struct Counted
{
    ~Counted() { ++destroyed; }
    static int destroyed;
    char payload[64 << 10] = {};
};

int Counted::destroyed = 0;

size_t heapInUse()
{
    return ::mallinfo2().uordblks;
}

// Sizes on both sides of every step between the size classes, and beyond.
std::vector<size_t> sizesToTry()
{
    std::vector<size_t> sizes{0, 1};
    for (size_t size = 15; size <= 1040; size += 16) {
        sizes.push_back(size);
        sizes.push_back(size + 1);
        sizes.push_back(size + 2);
    }
    sizes.push_back(4096);
    sizes.push_back(100000);
    return sizes;
}

// Every block is aligned for any object, holds what it was asked for
// without touching another block, and can be given back.
TEST(ProgramHeap, BlocksOfEverySizeAreAlignedAndApart)
{
    std::vector<std::pair<unsigned char*, size_t>> blocks;
    unsigned char mark = 1;
    for (size_t size : sizesToTry()) {
        for (int copy = 0; copy < 3; ++copy) {
            auto* block = static_cast<unsigned char*>(::operator new(size));
            ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(block) % __STDCPP_DEFAULT_NEW_ALIGNMENT__) << size;
            std::memset(block, mark, size);
            blocks.emplace_back(block, size);
            ++mark;
        }
    }
    mark = 1;
    for (const auto& [block, size] : blocks) {
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(mark, block[i]) << "a block of " << size << " bytes was overwritten";
        ++mark;
    }
    for (const auto& [block, size] : blocks)
        ::operator delete(block);
}

// A block given back is the next one of its size that the owner gets.
TEST(ProgramHeap, TheOwnerReusesTheBlocksItFrees)
{
    for (size_t size : {8, 48, 200, 700}) {
        void* first = ::operator new(size);
        ::operator delete(first);
        void* second = ::operator new(size);
        EXPECT_EQ(first, second) << size;
        ::operator delete(second);
    }
}

// Blocks that another thread frees come back to the owner, instead of being
// lost to the process.
TEST(ProgramHeap, BlocksFreedByAnotherThreadComeBackToTheOwner)
{
    // Several runs of 64 KiB of blocks of 48 bytes.
    constexpr size_t kBlocks = 4096;
    constexpr size_t kPerRun = (64 << 10) / 48;
    std::vector<void*> blocks;
    for (size_t i = 0; i < kBlocks; ++i)
        blocks.push_back(::operator new(48));
    const std::set<void*> given(blocks.begin(), blocks.end());
    std::thread([&] {
        for (void* block : blocks)
            ::operator delete(block);
    }).join();

    size_t reused = 0;
    std::vector<void*> again;
    for (size_t i = 0; i < kBlocks; ++i) {
        again.push_back(::operator new(48));
        reused += given.count(again.back());
    }
    // What is left of the current run goes first.
    EXPECT_GE(reused, kBlocks - kPerRun);
    for (void* block : again)
        ::operator delete(block);
}

// Other threads allocate from the heap; their blocks may end anywhere.
TEST(ProgramHeap, OtherThreadsBlocksCanBeFreedByTheOwner)
{
    std::vector<void*> blocks;
    std::thread([&] {
        for (size_t size : sizesToTry()) {
            void* block = ::operator new(size);
            std::memset(block, 0x5a, size);
            blocks.push_back(block);
        }
    }).join();
    for (void* block : blocks)
        ::operator delete(block);
    void* small = ::operator new(32);
    std::thread([small] { ::operator delete(small); }).join();
}

// Once the process keeps its heap, deleting an object runs its destructor
// and leaves its memory with the process.
TEST(ProgramHeap, DeletingKeepsTheMemoryOnceTheHeapIsKept)
{
    // Through volatile pointers: the compiler may not drop the pairs.
    Counted* volatile first = new Counted;
    size_t inUse = heapInUse();
    delete first;
    EXPECT_EQ(1, Counted::destroyed);
    EXPECT_LT(heapInUse(), inUse);

    kq::os::keepHeapUntilExit();
    Counted* volatile second = new Counted;
    inUse = heapInUse();
    delete second;
    EXPECT_EQ(2, Counted::destroyed);
    EXPECT_EQ(inUse, heapInUse());
}
#endif

} // namespace

// The platform programs' allocation functions, linked into this test as they
// are into a program.
#include "Framework/Core/Os/HostOs.h"

#include <gtest/gtest.h>

#include <malloc.h>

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

// The write snooper's fault handler runs inside the fault, on whichever
// thread wrote, whatever that thread held: it may take no lock and use no
// stdio. Each case runs in a child process. This binary's operator new can
// hand out one chosen block, so that a write into a watched page happens
// where the host layer holds its page-table lock.
#include "Framework/Core/Os/HostOs.h"
#include "Framework/Core/Support/WriteSnooper.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// The block that the next operator new returns, when set.
std::atomic<void*> nextAllocation{nullptr};

} // namespace

void* operator new(std::size_t size)
{
    if (void* chosen = nextAllocation.exchange(nullptr))
        return chosen;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace {

namespace snooper = kq::WriteSnooper_MT_AS;

void enableSnooper()
{
    setenv("QUARN_WRITE_SNOOPER", "1", 1);
    setenv("QUARN_WRITE_SNOOPER_NO_WARN", "1", 1);
}

// Mapping pages records them in the host layer's page table under its lock;
// here the record is written into a watched page.
TEST(WriteSnooperFaults, AWriteWhileThePageTableIsLockedIsServed)
{
    auto mapWithTheRecordInAWatchedPage = [] {
        ::alarm(30); // a handler that waits for the lock never returns
        enableSnooper();
        void* page = snooper::allocatePages(1);
        snooper::WriteQuery query = snooper::watch(page);
        nextAllocation = page;
        void* mapped = kq::os::mapPages(kq::os::kPageSize, kq::os::PageAccess::ReadWrite);
        std::_Exit(mapped && query.hasChanged() ? 0 : 1);
    };
    EXPECT_EXIT(mapWithTheRecordInAWatchedPage(), ::testing::ExitedWithCode(0), "");
}

// A page that cannot be made writable again (a read-only file's) ends the
// process with the snooper's message.
TEST(WriteSnooperFaults, APageThatStaysReadOnlyEndsTheProcessWithTheMessage)
{
    auto writeIntoAReadOnlyFile = [] {
        enableSnooper();
        char path[] = "/tmp/write_snooper_XXXXXX";
        const int created = ::mkstemp(path);
        if (created < 0 || ::ftruncate(created, kq::os::kPageSize) != 0)
            std::_Exit(1);
        const int reading = ::open(path, O_RDONLY);
        ::unlink(path);
        void* page = ::mmap(nullptr, kq::os::kPageSize, PROT_READ, MAP_SHARED, reading, 0);
        if (page == MAP_FAILED)
            std::_Exit(1);
        snooper::watch(page);
        *static_cast<volatile char*>(page) = 1;
        std::_Exit(1);
    };
    EXPECT_EXIT(writeIntoAReadOnlyFile(), ::testing::KilledBySignal(SIGABRT),
                "^ERROR - WriteSnooper: kq:mmap::protect\\(READ_WRITE\\) failed \\[GetLastError\\(\\)=13\\]\n$");
}

} // namespace

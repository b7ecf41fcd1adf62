#include "Framework/Core/Support/PageWriteTracker.h"

#include "Framework/Core/Os/tests/PlainFaultHandler.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr size_t kPage = kq::PageWriteTracker::kPageSize;

// Pages mapped for a test and unmapped after it.
class Pages
{
public:
    explicit Pages(size_t count) : count(count)
    {
        base = static_cast<char*>(
            mmap(nullptr, count * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
    ~Pages() { munmap(base, count * kPage); }
    char* operator[](size_t index) const { return base + index * kPage; }

private:
    size_t count;
    char* base;
};

void write(char* page, size_t offset, char value)
{
    *reinterpret_cast<volatile char*>(page + offset) = value;
}

TEST(PageWriteTracker, OnlyPagesWrittenSinceTheyWereMadeCleanCountAsWritten)
{
    Pages pages(4);
    kq::PageWriteTracker tracker;
    ASSERT_TRUE(tracker.active());
    for (size_t i = 0; i < 3; ++i)
        tracker.clean(pages[i]);
    EXPECT_EQ(3u, tracker.trackedPages());
    write(pages[1], 100, 7);
    write(pages[1], 200, 8);
    // Reads are no writes.
    EXPECT_EQ(0, *reinterpret_cast<volatile char*>(pages[2] + 5));
    EXPECT_FALSE(tracker.written(pages[0]));
    EXPECT_TRUE(tracker.written(pages[1]));
    EXPECT_FALSE(tracker.written(pages[2]));
    // A page never tracked counts as written.
    EXPECT_TRUE(tracker.written(pages[3]));
    EXPECT_EQ(7, pages[1][100]);
    EXPECT_EQ(8, pages[1][200]);

    // Clean again, until the next write.
    tracker.clean(pages[1]);
    EXPECT_FALSE(tracker.written(pages[1]));
    write(pages[1], 0, 1);
    EXPECT_TRUE(tracker.written(pages[1]));

    // A forgotten page is writable and counts as written.
    tracker.forget(pages[0]);
    EXPECT_EQ(2u, tracker.trackedPages());
    write(pages[0], 0, 3);
    EXPECT_TRUE(tracker.written(pages[0]));
}

// Pages made clean together, in any order and with gaps between them: each
// is tracked on its own, and a page between them is left alone.
TEST(PageWriteTracker, PagesMadeCleanTogetherAreTrackedEachOnItsOwn)
{
    Pages pages(6);
    kq::PageWriteTracker tracker;
    tracker.clean(std::vector<uint8_t*>{reinterpret_cast<uint8_t*>(pages[4]), reinterpret_cast<uint8_t*>(pages[1]),
                                        reinterpret_cast<uint8_t*>(pages[0]), reinterpret_cast<uint8_t*>(pages[5])});
    EXPECT_EQ(4u, tracker.trackedPages());
    write(pages[2], 0, 1);
    write(pages[5], 0, 1);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(i == 2 || i == 3 || i == 5, tracker.written(pages[i])) << "page " << i;
}

// Pages written on other threads are noticed as well, also while the table
// grows under them.
TEST(PageWriteTracker, WritesOnOtherThreadsAreNoticedWhileTheTableGrows)
{
    constexpr size_t kCount = 5000;
    Pages pages(kCount);
    kq::PageWriteTracker tracker;
    for (size_t i = 0; i < kCount / 2; ++i)
        tracker.clean(pages[i]);
    std::thread writer([&] {
        for (size_t i = 0; i < kCount / 2; i += 2)
            write(pages[i], 1, 1);
    });
    for (size_t i = kCount / 2; i < kCount; ++i)
        tracker.clean(pages[i]);
    writer.join();
    for (size_t i = 0; i < kCount; ++i)
        ASSERT_EQ(i < kCount / 2 && i % 2 == 0, tracker.written(pages[i])) << "page " << i;
}

// The tracker takes its own faults and leaves the others, of the write
// snooper or of nobody, to whoever handles them.
TEST(PageWriteTracker, FaultsOnOtherPagesGoOnToTheHandlersBefore)
{
    ASSERT_TRUE(kq_test::installPlainFaultHandler());
    Pages pages(2);
    kq::PageWriteTracker tracker;
    tracker.clean(pages[0]);
    mprotect(pages[1], kPage, PROT_READ);
    write(pages[1], 0, 9);
    EXPECT_EQ(1, kq_test::plainHandlerFaults());
    EXPECT_FALSE(tracker.written(pages[0]));
    write(pages[0], 0, 9);
    EXPECT_TRUE(tracker.written(pages[0]));
    EXPECT_EQ(1, kq_test::plainHandlerFaults());
}

TEST(PageWriteTracker, PagesAreWritableAgainOnceTheTrackerGoes)
{
    ASSERT_TRUE(kq_test::installPlainFaultHandler());
    Pages pages(1);
    {
        kq::PageWriteTracker tracker;
        tracker.clean(pages[0]);
    }
    write(pages[0], 0, 4);
    EXPECT_EQ(0, kq_test::plainHandlerFaults());
}

} // namespace

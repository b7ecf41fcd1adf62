#include "Framework/Core/Os/CompareExchange128.h"
#include "Framework/Core/Os/HostOs.h"
#include "Framework/Core/Os/tests/PlainFaultHandler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace kq::os;

TEST(HostEnvironment, EmptyValueRemovesTheVariable)
{
    ASSERT_EQ(setEnv("KQ_OS_TEST_VAR", "value"), 0);
    ASSERT_NE(getEnv("KQ_OS_TEST_VAR"), nullptr);
    EXPECT_STREQ(getEnv("KQ_OS_TEST_VAR"), "value");
    EXPECT_EQ(setEnv("KQ_OS_TEST_VAR", ""), 0);
    EXPECT_EQ(getEnv("KQ_OS_TEST_VAR"), nullptr);
}

TEST(HostEnvironment, InvalidNameIsRefusedWithItsError)
{
    EXPECT_NE(setEnv("BAD=NAME", "1"), 0);
    EXPECT_EQ(lastErrorCode(), EINVAL);
    EXPECT_FALSE(lastErrorText().empty());
}

TEST(HostConditionVariable, TimedWaitReportsTimeOut)
{
    RecursiveMutex mutex;
    ConditionVariable condition;
    mutex.lock();
    EXPECT_EQ(condition.waitFor(mutex, 10), kWaitTimeout);
    mutex.unlock();
}

TEST(HostConditionVariable, NotifiedWaitReturnsZero)
{
    RecursiveMutex mutex;
    ConditionVariable condition;
    bool ready = false;
    std::thread notifier([&] {
        mutex.lock();
        ready = true;
        condition.notifyAll();
        mutex.unlock();
    });
    mutex.lock();
    int result = 0;
    while (!ready && result == 0)
        result = condition.waitFor(mutex, 10000);
    mutex.unlock();
    notifier.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(ready);
}

TEST(HostWakeCounter, AnAdvanceAfterTheReadingIsNeverMissed)
{
    WakeCounter counter;
    const uint32_t seen = counter.value();
    counter.advance();
    counter.waitWhile(seen);
    EXPECT_NE(counter.value(), seen);

    // Two threads hand a turn back and forth, each reading the counter
    // before it looks at the turn, as the counter's waiters do.
    std::atomic<int> turn{0};
    const int rounds = 20000;
    auto player = [&](int self) {
        for (int round = 0; round < rounds; ++round) {
            for (;;) {
                const uint32_t before = counter.value();
                if (turn.load() % 2 == self)
                    break;
                counter.waitWhile(before);
            }
            turn.fetch_add(1);
            counter.advance();
        }
    };
    std::thread other(player, 1);
    player(0);
    other.join();
    EXPECT_EQ(turn.load(), 2 * rounds);
}

TEST(HostLibraries, LoadsResolvesAndNamesALibrary)
{
    void* library = loadLibrary("libm.so.6");
    ASSERT_NE(library, nullptr);
    void* cosine = findSymbol(library, "cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(reinterpret_cast<double (*)(double)>(cosine)(0.0), 1.0);
    EXPECT_EQ(findSymbol(library, "no_such_symbol_anywhere"), nullptr);

    std::string byHandle, byAddress;
    EXPECT_EQ(moduleFileName(library, byHandle), 0);
    EXPECT_EQ(moduleFileNameOfAddress(cosine, byAddress), 0);
    EXPECT_NE(byHandle.find("libm"), std::string::npos) << byHandle;
    EXPECT_EQ(byAddress.find("libm"), byHandle.find("libm")) << byAddress;
    EXPECT_TRUE(freeLibrary(library));
}

TEST(HostLibraries, FailedLoadKeepsTheLoaderReason)
{
    EXPECT_EQ(loadLibrary("/nonexistent/libnothing.so"), nullptr);
    EXPECT_NE(lastErrorText().find("libnothing.so"), std::string::npos) << lastErrorText();
}

TEST(HostLibraries, ExecutableIsNamedByNullHandleAndByItsOwnAddress)
{
    char expected[4096];
    ssize_t length = readlink("/proc/self/exe", expected, sizeof expected);
    ASSERT_GT(length, 0);
    std::string fromHandle, fromAddress;
    EXPECT_EQ(moduleFileName(nullptr, fromHandle), 0);
    EXPECT_EQ(moduleFileNameOfAddress(reinterpret_cast<const void*>(&lastErrorCode), fromAddress), 0);
    EXPECT_EQ(fromHandle, std::string(expected, static_cast<size_t>(length)));
    EXPECT_EQ(fromAddress, fromHandle);
    EXPECT_NE(moduleFileNameOfAddress(nullptr, fromAddress), 0);
}

TEST(HostErrors, UnknownCodeHasNoText)
{
    EXPECT_EQ(errorText(987654), "");
    EXPECT_FALSE(errorText(ENOENT).empty());
}

TEST(HostPages, RegionsRememberSizeAndProtection)
{
    char* region = static_cast<char*>(mapPages(3 * kPageSize - 100, PageAccess::ReadWrite));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(region) % kPageSize, 0u);
    region[3 * kPageSize - 1] = 1; // rounded up to whole pages

    bool wasReadWrite = false;
    ASSERT_TRUE(protectPages(region + kPageSize, 10, PageAccess::Read, &wasReadWrite));
    EXPECT_TRUE(wasReadWrite);
    ASSERT_TRUE(protectPages(region, 2 * kPageSize, PageAccess::ExecuteRead, &wasReadWrite));
    EXPECT_FALSE(wasReadWrite) << "the second page was read-only";
    ASSERT_TRUE(protectPages(region + 2 * kPageSize, kPageSize, PageAccess::ExecuteRead, &wasReadWrite));
    EXPECT_TRUE(wasReadWrite);

    EXPECT_TRUE(unmapPages(region));
    EXPECT_FALSE(unmapPages(region));
}

TEST(HostPages, ProtectionOutsideRegionsCannotTellThePast)
{
    std::vector<char> storage(3 * kPageSize);
    char* page = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(storage.data()) + kPageSize - 1) & ~(kPageSize - 1));
    bool wasReadWrite = true;
    ASSERT_TRUE(protectPages(page, kPageSize, PageAccess::ReadWrite, &wasReadWrite));
    EXPECT_FALSE(wasReadWrite);
}

TEST(HostPages, CopyReadableMemoryRefusesPagesThatCannotBeRead)
{
    char* page = static_cast<char*>(mapPages(kPageSize, PageAccess::ReadWrite));
    ASSERT_NE(page, nullptr);
    std::memcpy(page, "header", 7);
    char copy[7] = {};
    EXPECT_TRUE(copyReadableMemory(page, copy, sizeof copy));
    EXPECT_STREQ(copy, "header");

    ASSERT_TRUE(protectPages(page, kPageSize, PageAccess::None));
    std::memset(copy, 'x', sizeof copy);
    EXPECT_FALSE(copyReadableMemory(page, copy, sizeof copy));
    EXPECT_EQ(copy[0], 'x');

    ASSERT_TRUE(unmapPages(page));
    EXPECT_FALSE(copyReadableMemory(page, copy, sizeof copy));
}

TEST(HostPages, WriteToReadOnlyPageFaults)
{
    char* region = static_cast<char*>(mapPages(kPageSize, PageAccess::ReadWrite));
    ASSERT_TRUE(protectPages(region, kPageSize, PageAccess::Read));
    EXPECT_DEATH(*reinterpret_cast<volatile char*>(region) = 1, "");
    EXPECT_EQ(*region, 0);
}

void* declinedAddress = nullptr;

std::atomic<int> hookedFaults{0};
bool hookAcceptsOnly(void* address)
{
    ++hookedFaults;
    if (address == declinedAddress)
        return false;
    protectPages(address, 1, PageAccess::ReadWrite);
    return true;
}

// The set-aside heap stays with the process: what is allocated after it comes
// from it, so the heap neither shrinks when the block is freed nor grows for
// what fits in it.
TEST(HostHeap, ReservedHeapServesLaterAllocations)
{
    constexpr size_t kReserved = size_t(32) << 20;
    kq::os::reserveHeapWithLargePages(kReserved);
    void* const endAfterReserving = ::sbrk(0);
    std::vector<std::unique_ptr<char[]>> pieces;
    for (size_t allocated = 0; allocated < kReserved / 2; allocated += 1024)
        pieces.emplace_back(new char[1024]);
    EXPECT_EQ(endAfterReserving, ::sbrk(0));
}

TEST(HostWriteFaults, HookHandlesItsFaultsAndChainsTheOthers)
{
    ASSERT_TRUE(kq_test::installPlainFaultHandler());
    ASSERT_TRUE(installWriteFaultHandler(&hookAcceptsOnly));

    char* region = static_cast<char*>(mapPages(2 * kPageSize, PageAccess::Read));
    declinedAddress = region + kPageSize;

    *reinterpret_cast<volatile char*>(region) = 5;
    EXPECT_EQ(region[0], 5);
    EXPECT_EQ(hookedFaults, 1);
    EXPECT_EQ(kq_test::plainHandlerFaults(), 0);

    *reinterpret_cast<volatile char*>(declinedAddress) = 6;
    EXPECT_EQ(region[kPageSize], 6);
    EXPECT_EQ(hookedFaults, 2);
    EXPECT_EQ(kq_test::plainHandlerFaults(), 1);

    // Reads of a page without access are not writes: the hook never sees them.
    char* sealed = static_cast<char*>(mapPages(kPageSize, PageAccess::None));
    char value = *reinterpret_cast<volatile char*>(sealed);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(hookedFaults, 2);
    EXPECT_EQ(kq_test::plainHandlerFaults(), 2);

    EXPECT_TRUE(removeWriteFaultHandler(&hookAcceptsOnly));
}

TEST(HostTimes, ClocksAdvance)
{
    double wallStart = wallSeconds();
    double cpuStart = processCpuSeconds();
    volatile double sink = 0;
    for (int i = 0; i < 2000000; ++i)
        sink = sink + std::sqrt(static_cast<double>(i));
    EXPECT_GT(wallSeconds(), wallStart);
    EXPECT_GT(processCpuSeconds(), cpuStart);
}

TEST(HostCompareExchange, WideWordChangesOnlyOnMatch)
{
    alignas(16) volatile Word128 word = {1, 2};
    Word128 expected = {1, 3};
    EXPECT_FALSE(compareExchange128(&word, expected, Word128{7, 8}));
    EXPECT_EQ(expected.low, 1u);
    EXPECT_EQ(expected.high, 2u);
    EXPECT_EQ(word.high, 2u);
    EXPECT_TRUE(compareExchange128(&word, expected, Word128{7, 8}));
    EXPECT_EQ(word.low, 7u);
    EXPECT_EQ(word.high, 8u);
}

TEST(HostCompareExchange, ConcurrentIncrementsOfBothHalvesStayInStep)
{
    alignas(16) volatile Word128 word = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                Word128 seen = {word.low, word.high};
                while (!compareExchange128(&word, seen, Word128{seen.low + 1, seen.high + 2})) {
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(word.low, 80000u);
    EXPECT_EQ(word.high, 160000u);
}

} // namespace

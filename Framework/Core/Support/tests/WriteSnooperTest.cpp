#include "Framework/Core/Support/WriteSnooper.h"

#include "Framework/Core/Os/tests/PlainFaultHandler.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace snooper = kq::WriteSnooper_MT_AS;

void setEnvironment(const char* mode, const char* noWarn, const char* log2Size = nullptr)
{
    auto apply = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    apply("QUARN_WRITE_SNOOPER", mode);
    apply("QUARN_WRITE_SNOOPER_NO_WARN", noWarn);
    apply("QUARN_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES", log2Size);
}

// Accesses go through volatile, so that the compiler keeps every write
// where the test puts it.
volatile char* pageAt(void* pages, int index)
{
    return static_cast<volatile char*>(pages) + index * snooper::kPageSize;
}

char* addressOf(void* pages, int index, int offset = 0)
{
    return static_cast<char*>(pages) + index * snooper::kPageSize + offset;
}

// ---- Configuration: each case configures a fresh child process. ----------

struct ConfigCase
{
    const char* mode;
    const char* noWarn;
    bool enabled;
    bool unsupportedWarning;
    bool deprecationWarning;
};

void PrintTo(const ConfigCase& c, std::ostream* os)
{
    *os << "QUARN_WRITE_SNOOPER=" << c.mode << " QUARN_WRITE_SNOOPER_NO_WARN=" << (c.noWarn ? c.noWarn : "(unset)");
}

class WriteSnooperConfiguration : public ::testing::TestWithParam<ConfigCase>
{
};

TEST_P(WriteSnooperConfiguration, ReadsTheEnvironmentOnce)
{
    const ConfigCase& c = GetParam();
    auto configureAndReport = [&c] {
        setEnvironment(c.mode, c.noWarn);
        // The death test owns the child's stderr: the warnings go to a file.
        std::FILE* captured = std::tmpfile();
        dup2(fileno(captured), 2);
        bool enabled = snooper::isEnabled();
        std::cerr.flush();
        std::string warnings(4096, '\0');
        warnings.resize(pread(fileno(captured), &warnings[0], warnings.size(), 0));
        int report = enabled ? 1 : 0;
        if (warnings.find("WARNING: Environment variable 'QUARN_WRITE_SNOOPER' set to '" + std::string(c.mode) +
                          "'\nThis value is unsupported.  Values 0..3 are supported.\n") != std::string::npos)
            report |= 2;
        if (warnings.find("'\nThe functionality this enables is deprecated.\n") != std::string::npos)
            report |= 4;
        std::_Exit(report);
    };
    int expected = (c.enabled ? 1 : 0) | (c.unsupportedWarning ? 2 : 0) | (c.deprecationWarning ? 4 : 0);
    EXPECT_EXIT(configureAndReport(), ::testing::ExitedWithCode(expected), "");
}

INSTANTIATE_TEST_SUITE_P(Values, WriteSnooperConfiguration,
                         ::testing::Values(ConfigCase{"7", nullptr, false, true, false},
                                           ConfigCase{"7", "1", false, true, false},
                                           ConfigCase{"", nullptr, false, true, false},
                                           ConfigCase{"2x", nullptr, false, true, false},
                                           ConfigCase{"-1", nullptr, false, true, false},
                                           ConfigCase{"2", nullptr, true, false, true},
                                           ConfigCase{"2", "0", true, false, true},
                                           ConfigCase{"2", "1", true, false, false},
                                           ConfigCase{"0x3", "1", true, false, false},
                                           ConfigCase{"0", nullptr, false, false, true}),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) {
                             std::string name = "mode_";
                             for (const char* c = info.param.mode; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             name += info.param.noWarn ? std::string("_nowarn_") + info.param.noWarn : "";
                             return name + "_" + std::to_string(info.index);
                         });

// The number of distinct buckets that 200 pages fall into.
int bucketsUsedWithLog2Size(const char* log2Size)
{
    setEnvironment("1", "1", log2Size);
    const int pages = 200;
    void* storage = snooper::allocatePages(pages);
    std::set<const volatile void*> buckets;
    for (int i = 0; i < pages; ++i)
        buckets.insert(snooper::watch(addressOf(storage, i)).bucket);
    return static_cast<int>(buckets.size());
}

TEST(WriteSnooperTableSize, Log2SizeFromFourToTwentySevenSetsTheBucketCount)
{
    EXPECT_EXIT(std::_Exit(bucketsUsedWithLog2Size("10") <= 64 ? 0 : 1), ::testing::ExitedWithCode(0), "");
    for (const char* ignored : {"3", "28", "10x", ""})
        EXPECT_EXIT(std::_Exit(bucketsUsedWithLog2Size(ignored) > 64 ? 0 : 1), ::testing::ExitedWithCode(0), "")
            << ignored;
}

// ---- Off -------------------------------------------------------------------

TEST(WriteSnooperOff, EveryQueryReportsAChangeAndNothingIsProtected)
{
    setEnvironment(nullptr, nullptr);
    EXPECT_FALSE(snooper::isEnabled());
    EXPECT_EQ(snooper::mode(), 0u);

    void* storage = snooper::allocatePages(1);
    snooper::WriteQuery query = snooper::watch(storage);
    EXPECT_TRUE(query.hasChanged());
    EXPECT_EQ(query.page, reinterpret_cast<uint64_t>(storage));
    *pageAt(storage, 0) = 1; // still writable

    snooper::rewatch(query, addressOf(storage, 0, 100));
    EXPECT_TRUE(query.hasChanged());
    EXPECT_FALSE(snooper::nullQuery(0).hasChanged());
    EXPECT_TRUE(snooper::alwaysChangedQuery(0).hasChanged());
    snooper::freePages(storage);
}

// ---- On --------------------------------------------------------------------

class WriteSnooperOn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setEnvironment("1", "1");
        ASSERT_TRUE(snooper::isEnabled());
        storage = snooper::allocatePages(2);
        ASSERT_NE(storage, nullptr);
        std::memset(storage, 0, 2 * snooper::kPageSize);
    }
    void TearDown() override
    {
        snooper::shutdown();
        snooper::freePages(storage);
    }

    void* storage = nullptr;
};

TEST_F(WriteSnooperOn, WriteChangesExactlyTheQueriesOfItsPage)
{
    snooper::WriteQuery first = snooper::watch(addressOf(storage, 0));
    snooper::WriteQuery second = snooper::watch(addressOf(storage, 0, 8));
    snooper::WriteQuery other = snooper::watch(addressOf(storage, 1));
    ASSERT_NE(first.bucket, other.bucket) << "the two pages must not share a bucket for this test";
    EXPECT_FALSE(first.hasChanged());
    EXPECT_FALSE(other.hasChanged());

    pageAt(storage, 0)[100] = 42;
    EXPECT_EQ(pageAt(storage, 0)[100], 42) << "the write itself completes";
    EXPECT_TRUE(first.hasChanged());
    EXPECT_TRUE(second.hasChanged());
    EXPECT_FALSE(other.hasChanged());

    // The page is writable again until it is watched again.
    pageAt(storage, 0)[101] = 43;
    snooper::WriteQuery again = snooper::watch(addressOf(storage, 0));
    EXPECT_FALSE(again.hasChanged());
    pageAt(storage, 0)[102] = 44;
    EXPECT_TRUE(again.hasChanged());
}

TEST_F(WriteSnooperOn, LastReleaseUnprotectsThePage)
{
    uint64_t page = reinterpret_cast<uint64_t>(storage);
    snooper::WriteQuery first = snooper::watchPage(page);
    snooper::WriteQuery second = snooper::watchPage(page);
    EXPECT_EQ(first.seq_id, second.seq_id);
    EXPECT_EQ(first.bucket->high, page | 2) << "two watchers";

    snooper::release(page);
    EXPECT_FALSE(first.hasChanged()) << "still watched by one";
    snooper::release(page);
    EXPECT_TRUE(first.hasChanged()) << "the last release advances the sequence";
    EXPECT_EQ(first.bucket->high, 0u);
    pageAt(storage, 0)[0] = 1; // writable without any fault
}

TEST_F(WriteSnooperOn, RewatchMovesAQuery)
{
    snooper::WriteQuery query = snooper::nullQuery(0);
    snooper::rewatch(query, addressOf(storage, 0, 5));
    EXPECT_EQ(query.page, reinterpret_cast<uint64_t>(storage));
    EXPECT_FALSE(query.hasChanged());

    snooper::rewatch(query, addressOf(storage, 1));
    EXPECT_EQ(query.page, reinterpret_cast<uint64_t>(pageAt(storage, 1)));
    EXPECT_FALSE(query.hasChanged());
    pageAt(storage, 0)[0] = 1; // the first page was released

    snooper::rewatch(query, nullptr);
    EXPECT_EQ(query.page, 0u);
    EXPECT_FALSE(query.hasChanged());
    pageAt(storage, 1)[0] = 1;
}

TEST_F(WriteSnooperOn, QueryPrintsItsSequenceAndPage)
{
    std::ostringstream text;
    text << snooper::WriteQuery{0x12, 0x5000, nullptr};
    EXPECT_EQ(text.str(), "WriteQuery[seq_id:0x0000000000000012, page:0x5000]");

    std::ostringstream big, busy;
    snooper::printBucket(big, snooper::Bucket{snooper::kBigSeqId, 0});
    EXPECT_EQ(big.str(), "<BIG,                       0x0000000000000000>");
    snooper::printBucket(busy, snooper::Bucket{(1ULL << 63) | 1, 0x10});
    EXPECT_EQ(busy.str(), "<*BUSY*:0x8000000000000001, 0x0000000000000010>");
}

TEST(WriteSnooperEviction, PageInTheSameBucketEvictsTheOlderOne)
{
    auto evict = [] {
        setEnvironment("1", "1", "4"); // one bucket: every page collides
        void* storage = snooper::allocatePages(2);
        snooper::WriteQuery older = snooper::watch(addressOf(storage, 0));
        snooper::WriteQuery newer = snooper::watch(addressOf(storage, 1));
        int report = older.hasChanged() ? 1 : 0;
        pageAt(storage, 0)[0] = 1; // unprotected: no change for the newer page
        report |= newer.hasChanged() ? 0 : 2;
        pageAt(storage, 1)[0] = 1;
        report |= newer.hasChanged() ? 4 : 0;
        std::_Exit(report);
    };
    EXPECT_EXIT(evict(), ::testing::ExitedWithCode(7), "");
}

TEST(WriteSnooperForeignFaults, UnwatchedPageFaultReachesThePreviousHandler)
{
    // Installed before the snooper's handler, which passes it the faults
    // that are not the snooper's.
    ASSERT_TRUE(kq_test::installPlainFaultHandler());

    setEnvironment("1", "1");
    void* storage = snooper::allocatePages(2);
    snooper::watch(storage); // installs the snooper's handler

    ASSERT_EQ(mprotect(addressOf(storage, 1), 4096, PROT_READ), 0);
    pageAt(storage, 1)[0] = 9;
    EXPECT_EQ(pageAt(storage, 1)[0], 9);
    EXPECT_EQ(kq_test::plainHandlerFaults(), 1);

    // Watched pages never reach it.
    pageAt(storage, 0)[0] = 1;
    EXPECT_EQ(kq_test::plainHandlerFaults(), 1);
    snooper::shutdown();
    snooper::freePages(storage);
}

} // namespace

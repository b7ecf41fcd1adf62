#include "Framework/Core/Support/WriteSnooper.h"

#include "Framework/Core/Os/HostOs.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/Mmap.h"
#include "Framework/Core/Support/SingletonRegistry.h"
#include "Framework/Core/Support/StringUtils.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace kq {
namespace WriteSnooper_MT_AS {

namespace {

constexpr uint64_t kBusy = 1ULL << 63;
constexpr uint64_t kSeqMask = ~kBusy;
constexpr uint64_t kCountMask = 0xFFF;
constexpr uint32_t kMaxMode = 3;
constexpr unsigned kRetryRecords = 20;
constexpr uint64_t kMaxRetries = 25;

} // namespace

// The snooper's state, one per process, shared by all modules.
struct WriteSnooperSingleton
{
    bool warnEnabled = false;
    bool enabled = false;
    bool configured = false;
    bool handlerInstalled = false;
    uint32_t mode = 0;
    volatile uint64_t randomState = 0x1CAF6809FD6CD5C2ULL;
    Bucket* table = nullptr;
    uint64_t mask = 0xFFFFF;
    // Pages whose faults were not the snooper's: page | retry count.
    volatile uint64_t retryRecords[kRetryRecords] = {};
};

namespace {

Bucket changedBucket = {0, 0};

volatile Bucket* unchangedBucket()
{
    static Bucket bucket = {kBigSeqId, 0};
    return &bucket;
}

[[noreturn]] void fatal(const char* text)
{
    std::fprintf(stderr, "ERROR - WriteSnooper: %s", text);
    std::fprintf(stderr, " [GetLastError()=%u]", static_cast<unsigned>(os::lastErrorCode()));
    std::fprintf(stderr, "\n");
    std::abort();
}

// fatal inside a fault, where stdio and its locks are out of bounds: the
// text goes to standard error with one write.
[[noreturn]] void fatalInFault(const char* text, int code)
{
    char line[256];
    size_t length = 0;
    auto append = [&line, &length](const char* piece) {
        while (*piece && length < sizeof line)
            line[length++] = *piece++;
    };
    char digits[12];
    char* first = digits + sizeof digits;
    *--first = '\0';
    unsigned value = static_cast<unsigned>(code);
    do
        *--first = char('0' + value % 10);
    while ((value /= 10) != 0);
    append("ERROR - WriteSnooper: ");
    append(text);
    append(" [GetLastError()=");
    append(first);
    append("]\n");
    ssize_t written = ::write(2, line, length);
    (void)written;
    std::abort();
}

// The fault handler reads the state through here: it must not allocate.
WriteSnooperSingleton* moduleState = nullptr;

// Obtained before anything runs, so that no two threads race to create the
// shared state on their first watch.
[[maybe_unused]] WriteSnooperSingleton* const startupState = Singleton<WriteSnooperSingleton>::get();

bool debuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 10, "TracerPid:") == 0)
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    return false;
}

bool enable(WriteSnooperSingleton& state, uint32_t mode)
{
    if (!state.enabled && state.configured)
        return false;
    state.enabled = true;
    state.mode = mode;
    if (!state.table) {
        size_t bytes = static_cast<size_t>((state.mask + 1) * sizeof(Bucket));
        bytes = (bytes + kPageSize - 1) & kPageMask;
        state.table = static_cast<Bucket*>(std::aligned_alloc(kPageSize, bytes));
        if (!state.table) {
            os::setLastError(ENOMEM);
            fatal("Failed to allocate enough memory for WriteSnooper.\n"
                  "You can control the size through the environment variable:-\n"
                  "    QUARN_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES\n");
        }
    }
    std::memset(state.table, 0, static_cast<size_t>((state.mask + 1) * sizeof(Bucket)));
    if (debuggerAttached() && state.warnEnabled)
        std::cerr << "\n"
                  << "WARNING: The WriteSnooper signal handler is enabled. It is recommended\n"
                  << "         that signal handling in the attached debugger is reconfigured.\n"
                  << "         In Visual Studio ensure that the Win32 exception 0xC0000005\n"
                  << "         AccessViolation is not set to break when an exception is thrown\n"
                  << "         in the Debug -> Exceptions dialog.\n"
                  << "\n"
                  << "         NOTE: The WriteSnooper can be disabled by setting the environment\n"
                  << "         variable QUARN_WRITE_SNOOPER=0. This warning can be hidden\n"
                  << "         by setting the environment variable QUARN_WRITE_SNOOPER_NO_WARN=1\n"
                  << "\n";
    return true;
}

// A whole unsigned number in C notation, or false.
bool parseNumber(const std::string& text, unsigned long long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 0);
    return *end == '\0';
}

void configure(WriteSnooperSingleton& state)
{
    std::string value;
    state.warnEnabled = true;
    if (BKEnvironmentVariables::try_get_env("QUARN_WRITE_SNOOPER_NO_WARN", value))
        state.warnEnabled = value != "1";

    uint32_t mode = 0;
    value.clear();
    if (BKEnvironmentVariables::try_get_env("QUARN_WRITE_SNOOPER", value)) {
        unsigned long long number = 0;
        if (!parseNumber(value, number) || number > kMaxMode) {
            std::cerr << "WARNING: Environment variable 'QUARN_WRITE_SNOOPER' set to '" << value << "'\n"
                      << "This value is unsupported.  Values 0.." << kMaxMode << " are supported.\n";
        } else {
            if (state.warnEnabled)
                std::cerr << "WARNING: Environment variable 'QUARN_WRITE_SNOOPER' set to '" << value << "'\n"
                          << "The functionality this enables is deprecated.\n";
            mode = static_cast<uint32_t>(number);
        }
    }

    value.clear();
    if (BKEnvironmentVariables::try_get_env("QUARN_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES", value)) {
        unsigned long long log2Size = 0;
        if (parseNumber(value, log2Size) && log2Size >= 4 && log2Size <= 27)
            state.mask = (1ULL << log2Size) / sizeof(Bucket) - 1;
    }

    if (mode != 0)
        enable(state, mode);
}

WriteSnooperSingleton& configuredState()
{
    WriteSnooperSingleton& state = *Singleton<WriteSnooperSingleton>::get();
    moduleState = &state;
    if (!state.configured && !state.enabled)
        configure(state);
    state.configured = true;
    return state;
}

volatile Bucket* bucketOf(const WriteSnooperSingleton& state, uint64_t page)
{
    uint64_t x = page >> 12;
    uint64_t h = (x ^ (x >> 17)) * 0x1870FF448B6FB45DULL;
    h ^= h >> 23;
    h ^= __builtin_bswap64(h);
    h = (h ^ (h >> 37)) * 0xD3E855CF4C8B1CD9ULL;
    return &state.table[h & state.mask];
}

uint64_t pageOf(const Bucket& value)
{
    return value.high & kPageMask;
}

// Only the owner of a busy bucket writes it, so the exchange cannot fail.
void storeOwned(volatile Bucket* bucket, Bucket busy, Bucket value)
{
    while (!atomicCompareExchangeUpdate(bucket, busy, value)) {
    }
}

// The bucket's value once no other thread owns it.
Bucket waitUntilIdle(volatile Bucket* bucket)
{
    Bucket seen = atomicLoad(bucket);
    while (seen.low & kBusy) {
        sched_yield();
        seen = atomicLoad(bucket);
    }
    return seen;
}

// Takes the bucket when it still holds seen; seen receives the value found
// otherwise. The busy value points at seen for diagnostics.
bool markBusy(volatile Bucket* bucket, Bucket& seen, Bucket& busy)
{
    busy = Bucket{seen.low | kBusy, reinterpret_cast<uint64_t>(&seen)};
    return atomicCompareExchangeUpdate(bucket, seen, busy);
}

// Ends the watch of the page that the owned bucket held, once the page is
// writable again: every query on it sees a new sequence number.
void endWatchOwned(volatile Bucket* bucket, const Bucket& seen, Bucket busy)
{
    storeOwned(bucket, busy, Bucket{(seen.low + 1) & kSeqMask, 0});
}

// The same for a page still read-only; making it writable may fail.
void unwatchOwned(volatile Bucket* bucket, const Bucket& seen, Bucket busy)
{
    makeWritable(pageOf(seen), true);
    endWatchOwned(bucket, seen, busy);
}

void protectReadOnly(uint64_t page)
{
    if (!kq::mmap::protect(reinterpret_cast<void*>(page), kPageSize, kq::mmap::READ))
        fatal("kq:mmap::protect(READ) failed");
}

void storeRandomRecord(WriteSnooperSingleton& state, uint64_t record)
{
    volatile uint64_t& slot = state.retryRecords[atomicRandomNext(&state.randomState) % kRetryRecords];
    uint64_t seen = slot;
    while (!atomicCompareExchangeUpdate(&slot, seen, record)) {
    }
}

int findRetryRecord(const WriteSnooperSingleton& state, uint64_t page)
{
    for (unsigned i = 0; i < kRetryRecords; ++i)
        if ((state.retryRecords[i] & kPageMask) == page)
            return static_cast<int>(i);
    return -1;
}

// A write fault on a page that the snooper does not watch: let it run again
// a limited number of times (a watch may just have been given up), then
// hand it on as the genuine fault it is.
bool retryForeignFault(WriteSnooperSingleton& state, uint64_t page)
{
    for (;;) {
        int index = findRetryRecord(state, page);
        if (index < 0) {
            storeRandomRecord(state, page | 1);
            return true;
        }
        volatile uint64_t& slot = state.retryRecords[index];
        uint64_t record = slot;
        if ((record & kPageMask) != page)
            continue;
        uint64_t count = record & kCountMask;
        if (count < kMaxRetries) {
            if (atomicCompareExchange(&slot, record, record + 1))
                return true;
            uint64_t now = slot;
            if ((now & kPageMask) != page) {
                storeRandomRecord(state, page | (count + 1));
                return true;
            }
            continue;
        }
        if (atomicCompareExchange(&slot, record, uint64_t(0)))
            return false;
    }
}

bool onWriteFault(void* address)
{
    WriteSnooperSingleton* state = moduleState;
    uint64_t page = reinterpret_cast<uint64_t>(address) & kPageMask;
    if (!state || !state->enabled || !state->table || page == 0)
        return false;
    volatile Bucket* bucket = bucketOf(*state, page);
    for (;;) {
        // Spins rather than yields: this runs inside the fault.
        Bucket seen = atomicLoad(bucket);
        if (seen.low & kBusy)
            continue;
        Bucket busy;
        if (!markBusy(bucket, seen, busy))
            continue;
        if (pageOf(seen) == page) {
            // Nothing in here may lock: the write may come from a thread
            // that holds the lock that protectPages takes.
            if (int code = os::protectPagesInFault(reinterpret_cast<void*>(page), kPageSize,
                                                   os::PageAccess::ReadWrite))
                fatalInFault("kq:mmap::protect(READ_WRITE) failed", code);
            endWatchOwned(bucket, seen, busy);
            return true;
        }
        bool handled = retryForeignFault(*state, page);
        storeOwned(bucket, busy, seen);
        return handled;
    }
}

void installHandler(WriteSnooperSingleton& state)
{
    if (state.handlerInstalled)
        return;
    if (!os::installWriteFaultHandler(&onWriteFault))
        fatal("AddVectoredExceptionHandler() failed");
    state.handlerInstalled = true;
}

void releaseFromBucket(volatile Bucket* bucket, uint64_t page)
{
    for (;;) {
        Bucket seen = waitUntilIdle(bucket);
        if (pageOf(seen) != page)
            return;
        if ((seen.high & kCountMask) == 1) {
            Bucket busy;
            if (markBusy(bucket, seen, busy)) {
                unwatchOwned(bucket, seen, busy);
                return;
            }
        } else if (atomicCompareExchange(bucket, seen, Bucket{seen.low, seen.high - 1})) {
            return;
        }
    }
}

} // namespace

WriteQuery nullQuery(uint64_t value)
{
    return WriteQuery{kBigSeqId, value, unchangedBucket()};
}

WriteQuery alwaysChangedQuery(uint64_t value)
{
    return WriteQuery{kBigSeqId, value, &changedBucket};
}

WriteQuery watch(const void* address)
{
    return watchPage(reinterpret_cast<uint64_t>(address) & kPageMask);
}

WriteQuery watchPage(uint64_t page)
{
    WriteSnooperSingleton& state = configuredState();
    if (!state.enabled)
        return alwaysChangedQuery(page);
    installHandler(state);

    volatile Bucket* bucket = bucketOf(state, page);
    for (;;) {
        Bucket seen = waitUntilIdle(bucket);
        if (pageOf(seen) == page) {
            Bucket counted = seen;
            if ((counted.high & kCountMask) != kCountMask)
                ++counted.high;
            if (atomicCompareExchange(bucket, seen, counted))
                return WriteQuery{counted.low, page, bucket};
            continue;
        }
        Bucket busy;
        if (!markBusy(bucket, seen, busy))
            continue;
        clearRetryRecord(page);
        // The evicted page's queries see the new sequence number.
        if (uint64_t evicted = pageOf(seen))
            makeWritable(evicted, false);
        protectReadOnly(page);
        Bucket installed{(seen.low + 1) & kSeqMask, page | 1};
        storeOwned(bucket, busy, installed);
        return WriteQuery{installed.low, page, bucket};
    }
}

void rewatch(WriteQuery& query, const void* address)
{
    rewatchPage(query, reinterpret_cast<uint64_t>(address) & kPageMask);
}

void rewatchPage(WriteQuery& query, uint64_t page)
{
    WriteSnooperSingleton& state = configuredState();
    if (!state.enabled) {
        query = alwaysChangedQuery(page);
        return;
    }
    if (query.page == 0) {
        query = page ? watchPage(page) : nullQuery(0);
        return;
    }
    if (page == 0) {
        release(query.page);
        query = nullQuery(0);
        return;
    }
    if (bucketOf(state, query.page) != bucketOf(state, page)) {
        release(query.page);
        query = watchPage(page);
        return;
    }
    if (query.page == page && !query.hasChanged())
        return;
    query = watchPage(page);
}

void release(uint64_t page)
{
    WriteSnooperSingleton& state = configuredState();
    if (!state.enabled || !state.table || page == 0)
        return;
    releaseFromBucket(bucketOf(state, page), page);
}

bool isEnabled()
{
    return configuredState().enabled;
}

uint32_t mode()
{
    return configuredState().mode;
}

void shutdown()
{
    WriteSnooperSingleton& state = configuredState();
    if (state.handlerInstalled) {
        state.handlerInstalled = false;
        if (!os::removeWriteFaultHandler(&onWriteFault))
            fatal("RemoveVectoredExceptionHandler() failed");
    }
    if (state.table) {
        for (uint64_t i = 0; i <= state.mask; ++i) {
            volatile Bucket* bucket = &state.table[i];
            for (;;) {
                Bucket seen = waitUntilIdle(bucket);
                if (!pageOf(seen))
                    break;
                Bucket busy;
                if (markBusy(bucket, seen, busy)) {
                    unwatchOwned(bucket, seen, busy);
                    break;
                }
            }
        }
        std::free(state.table);
        state.table = nullptr;
    }
    state.enabled = false;
}

void* allocatePages(size_t count)
{
    return std::aligned_alloc(kPageSize, count * kPageSize);
}

void* allocatePagesForBytes(size_t size)
{
    return allocatePages((size + kPageSize - 1) / kPageSize);
}

void freePages(void* pages)
{
    std::free(pages);
}

void clearRetryRecord(uint64_t page)
{
    WriteSnooperSingleton& state = *Singleton<WriteSnooperSingleton>::get();
    int index = findRetryRecord(state, page);
    if (index >= 0) {
        uint64_t record = state.retryRecords[index];
        if ((record & kPageMask) == page)
            atomicCompareExchange(&state.retryRecords[index], record, uint64_t(0));
    }
}

bool makeWritable(uint64_t page, bool quiet)
{
    bool done = kq::mmap::protect(reinterpret_cast<void*>(page), kPageSize, kq::mmap::READ_WRITE);
    if (!done && !quiet)
        fatal("kq:mmap::protect(READ_WRITE) failed");
    return done;
}

void printBucket(std::ostream& os, const Bucket& value)
{
    if (value.low & kBusy) {
        os << "<*BUSY*:";
        printHex64(os, value.low);
        os << ", ";
        printHex64(os, value.high);
        os << ">";
    } else if (value.low == kBigSeqId) {
        os << "<BIG,                       ";
        printHex64(os, value.high);
        os << ">";
    } else {
        os << "<";
        printSeqId(os, value.low);
        os << ", ";
        printHex64(os, value.high);
        os << ">";
    }
}

void printSeqId(std::ostream& os, uint64_t value)
{
    os << "seq_id:";
    printHex64(os, value);
}

void printRetryRecord(std::ostream& os, uint64_t value)
{
    os << "retry_record:";
    printHex64(os, value);
}

void printPage(std::ostream& os, uint64_t value)
{
    os << "page:" << reinterpret_cast<const void*>(value);
}

std::ostream& operator<<(std::ostream& os, const WriteQuery& query)
{
    os << "WriteQuery[";
    printSeqId(os, query.seq_id);
    os << ", ";
    printPage(os, query.page);
    os << "]";
    return os;
}

} // namespace WriteSnooper_MT_AS
} // namespace kq

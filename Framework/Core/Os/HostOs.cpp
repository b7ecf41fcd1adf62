#include "Framework/Core/Os/HostOs.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <link.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

namespace kq {
namespace os {

// ---- Errors ---------------------------------------------------------------

namespace {

// Kept without allocation: page operations record their failures while a
// write fault is being handled.
thread_local int tlsLastCode = 0;
thread_local char tlsLastLoaderText[512];

void setLoaderError()
{
    const char* text = dlerror();
    tlsLastCode = 0;
    std::snprintf(tlsLastLoaderText, sizeof tlsLastLoaderText, "%s", text ? text : "");
}

// Worded as the loader words its failures: the file, then why.
void setLoaderError(const char* path, const char* reason)
{
    tlsLastCode = 0;
    std::snprintf(tlsLastLoaderText, sizeof tlsLastLoaderText, "%s: %s", path, reason);
}

} // namespace

void setLastError(int code)
{
    tlsLastCode = code;
    tlsLastLoaderText[0] = '\0';
}

int lastErrorCode()
{
    return tlsLastCode;
}

std::string lastErrorText()
{
    if (tlsLastLoaderText[0])
        return tlsLastLoaderText;
    return errorText(tlsLastCode);
}

std::string errorText(int code)
{
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof buffer);
    // The C library makes up a text for codes it does not know.
    if (!text || std::strncmp(text, "Unknown error", 13) == 0)
        return std::string();
    return text;
}

// ---- Libraries ------------------------------------------------------------

void* loadLibrary(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        setLoaderError();
    return handle;
}

void* loadLibraryFile(const char* path, uint64_t maxBytes)
{
    if (std::strchr(path, '/')) {
        // Opened without waiting, so that a FIFO is seen for what it is.
        const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            struct stat status;
            const bool statted = fstat(fd, &status) == 0;
            close(fd);
            if (statted && !S_ISREG(status.st_mode)) {
                setLoaderError(path, "is not a regular file");
                return nullptr;
            }
            if (statted && uint64_t(status.st_size) > maxBytes) {
                setLoaderError(path, ("is larger than " + std::to_string(maxBytes) + " bytes").c_str());
                return nullptr;
            }
        }
    }
    return loadLibrary(path);
}

bool freeLibrary(void* handle)
{
    if (dlclose(handle) == 0)
        return true;
    setLoaderError();
    return false;
}

void* findSymbol(void* handle, const char* name)
{
    dlerror();
    void* address = dlsym(handle ? handle : RTLD_DEFAULT, name);
    if (!address)
        setLoaderError();
    return address;
}

namespace {

int executablePath(std::string& path)
{
    // Grown in steps until the name no longer fills the buffer.
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            setLastError(errno);
            return errno;
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            path.assign(buffer.data(), static_cast<size_t>(length));
            return 0;
        }
        buffer.resize(buffer.size() + 256);
    }
}

int linkMapPath(const link_map* map, std::string& path)
{
    // The executable's own entry carries no name.
    if (!map->l_name || !*map->l_name)
        return executablePath(path);
    path = map->l_name;
    return 0;
}

} // namespace

int moduleFileName(void* handle, std::string& path)
{
    if (!handle)
        return executablePath(path);
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) {
        setLoaderError();
        return EINVAL;
    }
    return linkMapPath(map, path);
}

int moduleFileNameOfAddress(const void* address, std::string& path)
{
    Dl_info info;
    link_map* map = nullptr;
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) {
        setLastError(EINVAL);
        return EINVAL;
    }
    return linkMapPath(map, path);
}

// ---- Environment ----------------------------------------------------------

const char* getEnv(const char* name)
{
    return std::getenv(name);
}

int setEnv(const char* name, const char* value)
{
    if (!value || !*value)
        return unsetEnv(name);
    if (setenv(name, value, 1) != 0) {
        setLastError(errno);
        return errno;
    }
    return 0;
}

int unsetEnv(const char* name)
{
    if (unsetenv(name) != 0) {
        setLastError(errno);
        return errno;
    }
    return 0;
}

// ---- Locks and events -----------------------------------------------------

RecursiveMutex::RecursiveMutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

RecursiveMutex::~RecursiveMutex()
{
    pthread_mutex_destroy(&mutex_);
}

void RecursiveMutex::lock()
{
    pthread_mutex_lock(&mutex_);
}

bool RecursiveMutex::tryLock()
{
    return pthread_mutex_trylock(&mutex_) == 0;
}

void RecursiveMutex::unlock()
{
    pthread_mutex_unlock(&mutex_);
}

namespace {

void initMonotonicCondition(pthread_cond_t& cond)
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&cond, &attributes);
    pthread_condattr_destroy(&attributes);
}

timespec deadlineAfter(uint32_t milliseconds)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

} // namespace

ConditionVariable::ConditionVariable()
{
    initMonotonicCondition(cond_);
}

ConditionVariable::~ConditionVariable()
{
    pthread_cond_destroy(&cond_);
}

void ConditionVariable::notifyOne()
{
    pthread_cond_signal(&cond_);
}

void ConditionVariable::notifyAll()
{
    pthread_cond_broadcast(&cond_);
}

void ConditionVariable::wait(RecursiveMutex& mutex)
{
    pthread_cond_wait(&cond_, &mutex.mutex_);
}

int ConditionVariable::waitFor(RecursiveMutex& mutex, uint32_t milliseconds)
{
    timespec deadline = deadlineAfter(milliseconds);
    return pthread_cond_timedwait(&cond_, &mutex.mutex_, &deadline) == ETIMEDOUT ? kWaitTimeout : 0;
}

Event::Event(bool manualReset, bool initialState)
    : manualReset_(manualReset), signalled_(initialState)
{
    pthread_mutex_init(&mutex_, nullptr);
    initMonotonicCondition(cond_);
}

Event::~Event()
{
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
}

void Event::set()
{
    pthread_mutex_lock(&mutex_);
    signalled_ = true;
    pthread_cond_broadcast(&cond_);
    pthread_mutex_unlock(&mutex_);
}

void Event::reset()
{
    pthread_mutex_lock(&mutex_);
    signalled_ = false;
    pthread_mutex_unlock(&mutex_);
}

void Event::pulse()
{
    pthread_mutex_lock(&mutex_);
    if (waiters_) {
        ++pulses_;
        pulseWakeups_ = manualReset_ ? waiters_ : 1;
        pthread_cond_broadcast(&cond_);
    }
    signalled_ = false;
    pthread_mutex_unlock(&mutex_);
}

bool Event::take()
{
    if (!signalled_)
        return false;
    if (!manualReset_)
        signalled_ = false;
    return true;
}

bool Event::wait(uint32_t milliseconds)
{
    timespec deadline = deadlineAfter(milliseconds);
    pthread_mutex_lock(&mutex_);
    const uint64_t pulsesAtStart = pulses_;
    ++waiters_;
    bool woken = false;
    for (;;) {
        if (take()) {
            woken = true;
            break;
        }
        if (pulses_ != pulsesAtStart && pulseWakeups_ > 0) {
            --pulseWakeups_;
            woken = true;
            break;
        }
        if (pthread_cond_timedwait(&cond_, &mutex_, &deadline) == ETIMEDOUT) {
            woken = take();
            break;
        }
    }
    --waiters_;
    pthread_mutex_unlock(&mutex_);
    return woken;
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the kernel sleeps on the counter's word itself");

void WakeCounter::waitWhile(uint32_t seen)
{
    // Counted before the kernel compares the word: an advance either sees the
    // sleeper or changes the word before the kernel looks at it.
    sleepers_.fetch_add(1);
    if (counter_.load() == seen)
        ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&counter_), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
    sleepers_.fetch_sub(1);
}

void WakeCounter::advance()
{
    counter_.fetch_add(1);
    if (sleepers_.load() != 0)
        ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&counter_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void Event::waitForever()
{
    pthread_mutex_lock(&mutex_);
    const uint64_t pulsesAtStart = pulses_;
    ++waiters_;
    for (;;) {
        if (take())
            break;
        if (pulses_ != pulsesAtStart && pulseWakeups_ > 0) {
            --pulseWakeups_;
            break;
        }
        pthread_cond_wait(&cond_, &mutex_);
    }
    --waiters_;
    pthread_mutex_unlock(&mutex_);
}

// ---- Pages ----------------------------------------------------------------

namespace {

int hostProtection(PageAccess access)
{
    switch (access) {
    case PageAccess::Read:
        return PROT_READ;
    case PageAccess::ReadWrite:
        return PROT_READ | PROT_WRITE;
    case PageAccess::Execute:
        return PROT_EXEC;
    case PageAccess::ExecuteRead:
        return PROT_READ | PROT_EXEC;
    default:
        return PROT_NONE;
    }
}

// munmap needs the size of a region, and the protection history tells when
// code may just have been written; the host keeps neither for us.
struct Region
{
    size_t size;
    std::vector<PageAccess> pages;
};

std::mutex& regionsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<uintptr_t, Region>& regions()
{
    static std::map<uintptr_t, Region> table;
    return table;
}

} // namespace

void* mapPages(size_t size, PageAccess access)
{
    if (size == 0) {
        setLastError(EINVAL);
        return nullptr;
    }
    size_t rounded = (size + kPageSize - 1) & ~(kPageSize - 1);
    void* address = mmap(nullptr, rounded, hostProtection(access), MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) {
        setLastError(errno);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(regionsMutex());
    regions()[reinterpret_cast<uintptr_t>(address)] = Region{rounded, std::vector<PageAccess>(rounded / kPageSize, access)};
    return address;
}

bool protectPages(void* address, size_t size, PageAccess access, bool* previousWasReadWrite)
{
    uintptr_t begin = reinterpret_cast<uintptr_t>(address) & ~(kPageSize - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + kPageSize - 1) & ~(kPageSize - 1);
    if (previousWasReadWrite)
        *previousWasReadWrite = false;
    if (mprotect(reinterpret_cast<void*>(begin), end - begin, hostProtection(access)) != 0) {
        setLastError(errno);
        return false;
    }
    std::lock_guard<std::mutex> guard(regionsMutex());
    auto& table = regions();
    auto region = table.upper_bound(begin);
    if (region == table.begin())
        return true;
    --region;
    if (end > region->first + region->second.size)
        return true;
    bool allReadWrite = begin < end;
    for (uintptr_t page = begin; page < end; page += kPageSize) {
        PageAccess& pageAccess = region->second.pages[(page - region->first) / kPageSize];
        allReadWrite = allReadWrite && pageAccess == PageAccess::ReadWrite;
        pageAccess = access;
    }
    if (previousWasReadWrite)
        *previousWasReadWrite = allReadWrite;
    return true;
}

int protectPagesInFault(void* address, size_t size, PageAccess access)
{
    uintptr_t begin = reinterpret_cast<uintptr_t>(address) & ~(kPageSize - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + kPageSize - 1) & ~(kPageSize - 1);
    return mprotect(reinterpret_cast<void*>(begin), end - begin, hostProtection(access)) == 0 ? 0 : errno;
}

bool unmapPages(void* address)
{
    std::lock_guard<std::mutex> guard(regionsMutex());
    auto region = regions().find(reinterpret_cast<uintptr_t>(address));
    if (region == regions().end()) {
        setLastError(EINVAL);
        return false;
    }
    if (munmap(address, region->second.size) != 0) {
        setLastError(errno);
        return false;
    }
    regions().erase(region);
    return true;
}

namespace {

void* reserveAdvised(size_t size, int advice)
{
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (address == MAP_FAILED) {
        setLastError(errno);
        return nullptr;
    }
    madvise(address, size, advice);
    return address;
}

} // namespace

void* reserveMemory(size_t size)
{
    // One touched byte must not bring a large page in.
    return reserveAdvised(size, MADV_NOHUGEPAGE);
}

void* reserveLargePageMemory(size_t size)
{
    return reserveAdvised(size, MADV_HUGEPAGE);
}

void releaseMemory(void* address, size_t size)
{
    munmap(address, size);
}

bool adviseLargePages(void* address, size_t size)
{
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(address) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size) & ~(kLargePage - 1);
    return end > begin && ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
}

bool reserveHeapWithLargePages(size_t size)
{
    constexpr int kDefaultMmapMax = 65536;
    // Taken from the heap itself rather than from a mapping of its own, and
    // kept there when freed, so that the allocations after it reuse it.
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<size_t>(size * 2, INT_MAX)));
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min<size_t>(size / 16, INT_MAX)));
    mallopt(M_MMAP_MAX, 0);
    char* block = static_cast<char*>(std::malloc(size));
    mallopt(M_MMAP_MAX, kDefaultMmapMax);
    if (!block)
        return false;
    const bool advised = adviseLargePages(block, size);
    std::free(block);
    return advised;
}

std::atomic<bool> heapKeptUntilExit{false};

void keepHeapUntilExit()
{
    heapKeptUntilExit.store(true, std::memory_order_relaxed);
}

bool flushInstructionCache(void* address, size_t size)
{
    char* begin = static_cast<char*>(address);
    __builtin___clear_cache(begin, begin + size);
    return true;
}

bool copyReadableMemory(const void* address, void* buffer, size_t size)
{
    // The kernel copies and refuses what is not readable, where no fault
    // can reach the caller.
    iovec local{buffer, size};
    iovec remote{const_cast<void*>(address), size};
    ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (copied == static_cast<ssize_t>(size))
        return true;
    if (copied >= 0 || errno == EFAULT)
        return false;
    // Some sandboxes refuse the call itself; a pipe checks the same way.
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    bool readable = size <= PIPE_BUF && write(ends[1], address, size) == static_cast<ssize_t>(size) &&
                    read(ends[0], buffer, size) == static_cast<ssize_t>(size);
    close(ends[0]);
    close(ends[1]);
    return readable;
}

// ---- Write faults -----------------------------------------------------------

namespace {

// Each handler is asked in turn; a fault none of them takes goes on to the
// action that was there before the first installation.
constexpr int kMaxFaultHandlers = 4;
std::atomic<WriteFaultHandler> faultHandlers[kMaxFaultHandlers] = {};
bool actionInstalled = false;
struct sigaction previousAction;

bool isWriteFault(const siginfo_t* info, const void* context)
{
    if (info->si_code != SEGV_ACCERR)
        return false;
#if defined(__x86_64__)
    // Bit 1 of the page-fault error code marks a write.
    const ucontext_t* state = static_cast<const ucontext_t*>(context);
    return (state->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    return true;
#endif
}

void onSegmentationFault(int signal, siginfo_t* info, void* context)
{
    if (isWriteFault(info, context))
        for (std::atomic<WriteFaultHandler>& slot : faultHandlers) {
            WriteFaultHandler handler = slot.load(std::memory_order_acquire);
            if (handler && handler(info->si_addr))
                return;
        }
    if (previousAction.sa_flags & SA_SIGINFO) {
        previousAction.sa_sigaction(signal, info, context);
    } else if (previousAction.sa_handler == SIG_DFL || previousAction.sa_handler == SIG_IGN) {
        // The faulting access runs again under the default action and ends
        // the process as it would have without us.
        struct sigaction fallback;
        std::memset(&fallback, 0, sizeof fallback);
        fallback.sa_handler = SIG_DFL;
        sigaction(SIGSEGV, &fallback, nullptr);
    } else {
        previousAction.sa_handler(signal);
    }
}

} // namespace

bool installWriteFaultHandler(WriteFaultHandler handler)
{
    std::atomic<WriteFaultHandler>* free = nullptr;
    for (std::atomic<WriteFaultHandler>& slot : faultHandlers) {
        WriteFaultHandler present = slot.load(std::memory_order_acquire);
        if (present == handler)
            return true;
        if (!present && !free)
            free = &slot;
    }
    if (!free) {
        setLastError(ENOSPC);
        return false;
    }
    free->store(handler, std::memory_order_release);
    if (actionInstalled)
        return true;
    // The previous action stays the one that was there before us.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = &onSegmentationFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSEGV, &action, &previousAction) != 0) {
        setLastError(errno);
        free->store(nullptr, std::memory_order_release);
        return false;
    }
    actionInstalled = true;
    return true;
}

bool removeWriteFaultHandler(WriteFaultHandler handler)
{
    bool others = false;
    for (std::atomic<WriteFaultHandler>& slot : faultHandlers) {
        if (slot.load(std::memory_order_acquire) == handler)
            slot.store(nullptr, std::memory_order_release);
        else if (slot.load(std::memory_order_acquire))
            others = true;
    }
    if (others || !actionInstalled)
        return true;
    if (sigaction(SIGSEGV, &previousAction, nullptr) != 0) {
        setLastError(errno);
        return false;
    }
    actionInstalled = false;
    return true;
}

// ---- Times ----------------------------------------------------------------

namespace {

double clockSeconds(clockid_t clock)
{
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

double processCpuSeconds()
{
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

double wallSeconds()
{
    return clockSeconds(CLOCK_MONOTONIC);
}

} // namespace os
} // namespace kq

// The host operating system as the runtime sees it: library loading, the raw
// environment, locks, events, page protection, write faults and times.
// Everything above this layer is host-neutral.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kq {
namespace os {

// ---- Errors ---------------------------------------------------------------

// The time-out result of a timed wait, as the runtime reports it on every host.
constexpr int kWaitTimeout = 1460;

// The calling thread's last failure of an operation of this layer: a code
// (errno-style; 0 when the failure has no code, as for dlopen) and its text.
int lastErrorCode();
std::string lastErrorText();
void setLastError(int code);

// The host's message for an error code; empty when the host has none.
std::string errorText(int code);

// ---- Libraries ------------------------------------------------------------

void* loadLibrary(const char* path);
// A library the user names, as a plug-in is: a path (a name with "/") is
// handed to the loader only when it is a regular file of at most maxBytes,
// since the loader's open() of a FIFO waits for a writer for ever and a
// device never ends; otherwise null, with why as the last error text. A
// name without "/" is looked up in the loader's own directories.
void* loadLibraryFile(const char* path, uint64_t maxBytes);
bool freeLibrary(void* handle);
// A null handle looks the symbol up in the program and everything it loaded
// globally.
void* findSymbol(void* handle, const char* name);

// The file of a library handle (null: the executable). 0 or an error code.
int moduleFileName(void* handle, std::string& path);
// The file of the module (executable or library) that contains the address,
// without loading or pinning it. 0 or an error code.
int moduleFileNameOfAddress(const void* address, std::string& path);

// ---- Environment ----------------------------------------------------------

// Null when the variable is not set; the text lives until the next change.
const char* getEnv(const char* name);
// An empty value removes the variable. 0 on success, else an error code.
int setEnv(const char* name, const char* value);
int unsetEnv(const char* name);

// ---- Locks and events -----------------------------------------------------

// A lock that its owning thread may enter again; each lock needs its unlock.
class RecursiveMutex
{
public:
    RecursiveMutex();
    ~RecursiveMutex();
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock();
    // True when the lock was entered.
    bool tryLock();
    void unlock();

private:
    friend class ConditionVariable;
    pthread_mutex_t mutex_;
};

class ConditionVariable
{
public:
    ConditionVariable();
    ~ConditionVariable();
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    void notifyOne();
    void notifyAll();
    // The caller holds the mutex exactly once.
    void wait(RecursiveMutex& mutex);
    // 0 when woken, kWaitTimeout when the time ran out.
    int waitFor(RecursiveMutex& mutex, uint32_t milliseconds);

private:
    pthread_cond_t cond_;
};

class Event
{
public:
    Event(bool manualReset, bool initialState);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // Wakes the threads waiting now (one for an auto-reset event) and leaves
    // the event clear.
    void pulse();
    // True when the event was signalled within the time.
    bool wait(uint32_t milliseconds);
    void waitForever();

private:
    bool take();

    pthread_mutex_t mutex_;
    pthread_cond_t cond_;
    const bool manualReset_;
    bool signalled_;
    // Advances on every pulse, so that the waiters present at the pulse wake.
    uint64_t pulses_ = 0;
    uint32_t waiters_ = 0;
    uint32_t pulseWakeups_ = 0;
};

// A counter that threads sleep on until another thread moves it on: one
// system call to sleep and one to wake the sleepers, none when nobody sleeps.
// A waiter reads the value while it still sees nothing to do, then sleeps
// while the value holds; a change made after that reading is never missed.
class WakeCounter
{
public:
    uint32_t value() const { return counter_.load(); }
    // Returns once the counter no longer holds seen; may also return early.
    void waitWhile(uint32_t seen);
    // Moves the counter on and wakes every thread asleep on it.
    void advance();

private:
    std::atomic<uint32_t> counter_{0};
    std::atomic<uint32_t> sleepers_{0};
};

// ---- Pages ----------------------------------------------------------------

enum class PageAccess { None, Read, ReadWrite, Execute, ExecuteRead };

constexpr size_t kPageSize = 4096;

// Fresh zeroed pages covering at least size bytes, or null.
void* mapPages(size_t size, PageAccess access);
// Changes the protection of every page that the range touches. When the
// range lies inside a region of mapPages, previousWasReadWrite (when given)
// tells whether all its pages were read-write before; elsewhere it is false.
bool protectPages(void* address, size_t size, PageAccess access, bool* previousWasReadWrite = nullptr);
// protectPages with nothing but the system call, for a write-fault handler:
// it takes no lock and allocates nothing, and leaves what protectPages
// records of a region's pages as it was. The host's error code on failure,
// else 0; the calling thread's last error is not touched.
int protectPagesInFault(void* address, size_t size, PageAccess access);
// Unmaps a whole region of mapPages.
bool unmapPages(void* address);
// Address space for size bytes of read-write memory that reads zero and that
// the host backs page by page as each is first touched, in small pages only:
// the memory a process holds grows by what it touches. Null when the host
// has no room for the range.
void* reserveMemory(size_t size);
// The same, backed by large pages where the host offers them: for memory
// that fills from its start, such as a heap, and takes a page fault per
// large page instead of per small one.
void* reserveLargePageMemory(size_t size);
// Backs the whole large pages within the range with large pages where the
// host offers them, as they are first touched: a buffer of tens of MiB that
// is filled once takes a page fault per 2 MiB instead of per 4 KiB. False
// when the range holds no whole large page or the host refuses.
bool adviseLargePages(void* address, size_t size);
// Gives a whole range of reserveMemory back.
void releaseMemory(void* address, size_t size);
// Makes freshly written code in the range visible to instruction fetch.
bool flushInstructionCache(void* address, size_t size);
// Copies size bytes from an address of this process that may not be mapped
// or readable; false, without touching buffer, when it is not.
bool copyReadableMemory(const void* address, void* buffer, size_t size);

// Grows the heap by at least size bytes now, backed by large pages where the
// host offers them, and keeps it for later allocations, blocks of up to a
// sixteenth of size included, which would otherwise get mappings of their
// own: a program that fills tens of MiB with objects then takes a page fault
// per 2 MiB instead of per 4 KiB. False when nothing was set aside.
bool reserveHeapWithLargePages(size_t size);
// From now on the objects the process deletes keep their memory: it is about
// to end, and handing hundreds of thousands of blocks back one by one would
// cost more than the rest of its shutdown. Their destructors still run. Only
// a program with the allocation functions of ProgramHeap.cpp keeps its heap;
// owners of reserveMemory ranges may leave them mapped as well.
void keepHeapUntilExit();
extern std::atomic<bool> heapKeptUntilExit;
inline bool isHeapKeptUntilExit()
{
    return heapKeptUntilExit.load(std::memory_order_relaxed);
}

// Called on a write into a protected page, with the address written. It
// returns true when it made the write possible, so that it runs again.
typedef bool (*WriteFaultHandler)(void* address);

// Installs the handler ahead of the action present before; faults that every
// installed handler declines go on to that one. Up to four handlers, asked
// in turn. False when the host refuses.
bool installWriteFaultHandler(WriteFaultHandler handler);
// The action before returns with the last handler removed.
bool removeWriteFaultHandler(WriteFaultHandler handler);

// ---- Times ----------------------------------------------------------------

// CPU time that all threads of the process have used, in seconds.
double processCpuSeconds();
// Monotonic wall time in seconds from an arbitrary origin.
double wallSeconds();

} // namespace os
} // namespace kq

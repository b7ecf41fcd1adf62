// The runtime's lock: a plain holder of one heap-allocated, recursive lock.
// Its users create and destroy it explicitly, so that it can live in records
// that several separately built modules share.
#pragma once

namespace kq {
namespace os {
class RecursiveMutex;
}

struct CriticalSection
{
    os::RecursiveMutex* section = nullptr;

    CriticalSection& create();
    void destroy();
    // Recursive for the owning thread; every lock needs its unlock.
    void lock();
    // False when entered (also when this thread holds it already), true when
    // another thread owns it.
    bool tryLock();
    void unlock();
};

// Holds a critical section for its scope. The name only labels the lock for
// diagnostics.
class NamedLock
{
public:
    NamedLock(const char* name, CriticalSection& section)
        : name_(name), section_(section)
    {
        section_.lock();
    }
    ~NamedLock() { section_.unlock(); }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    const char* name() const { return name_; }

private:
    const char* name_;
    CriticalSection& section_;
};

} // namespace kq

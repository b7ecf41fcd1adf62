// A plain holder of one host condition variable, paired with the runtime's
// CriticalSection; created and destroyed explicitly by its user.
#pragma once

#include <cstdint>

namespace kq {
namespace os {
class ConditionVariable;
}

struct CriticalSection;

struct ConditionVariable
{
    os::ConditionVariable* variable = nullptr;

    ConditionVariable& create();
    void destroy();
    void notifyAll();
    void notifyOne();
    // The caller holds the lock exactly once; it is held again on return.
    void wait(CriticalSection& lock);
    // 0 when woken, 1460 when the time ran out.
    int waitFor(CriticalSection& lock, uint32_t milliseconds);
};

} // namespace kq

// Work that another thread hands to the simulation thread, which executes or
// cancels it. A waitable event belongs to its waiter until the waiter gives
// up; every other event belongs to the simulation thread, which deletes it.
#pragma once

#include "Framework/Core/Support/CriticalSection.h"
#include "Framework/Core/Support/Event.h"

#include <cstdint>

namespace kq {

class Runnable;

class AsyncEvent
{
public:
    virtual ~AsyncEvent() {}
    // On the simulation thread; the result of the work (0 when it did not run).
    virtual uint32_t execute() = 0;
    virtual void cancel() = 0;
};

} // namespace kq

class KQAsyncEvent : public kq::AsyncEvent
{
public:
    enum State
    {
        PENDING = 0,
        DONE = 1,
        CANCELLED = 2,
        ABANDONED = 3
    };

    explicit KQAsyncEvent(bool waitable);
    ~KQAsyncEvent() override;
    KQAsyncEvent(const KQAsyncEvent&) = delete;
    KQAsyncEvent& operator=(const KQAsyncEvent&) = delete;

    uint32_t execute() override;
    void cancel() override;
    // For the waiter: 0 waits without limit, a negative time does not wait.
    // False when the work ran or was cancelled (the event is then gone);
    // true when the waiter gave up and left the event to the executor.
    virtual bool wait(int32_t milliseconds);

protected:
    virtual uint32_t perform() = 0;

private:
    const bool waitable;
    int state = PENDING;
    kq::CriticalSection lock;
    kq::Event completion;
};

// A debugger's runnable; the runnable keeps its own result.
class KQRunnableQEDIEvent : public KQAsyncEvent
{
public:
    explicit KQRunnableQEDIEvent(kq::Runnable* runnable) : KQAsyncEvent(true), runnable(runnable) {}

protected:
    uint32_t perform() override;

private:
    kq::Runnable* runnable;
};

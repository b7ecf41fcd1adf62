#include "Framework/Runtime/KQAsyncEvent.h"

#include "Framework/Core/Debug/Runnable.h"

KQAsyncEvent::KQAsyncEvent(bool waitable) : waitable(waitable)
{
    lock.create();
    completion.create(false, false);
}

KQAsyncEvent::~KQAsyncEvent()
{
    completion.close();
    lock.destroy();
}

uint32_t KQAsyncEvent::execute()
{
    if (!waitable) {
        uint32_t result = 0;
        if (state == PENDING) {
            result = perform();
            state = DONE;
        }
        delete this;
        return result;
    }
    lock.lock();
    if (state == ABANDONED) {
        lock.unlock();
        delete this;
        return 0;
    }
    uint32_t result = perform();
    state = DONE;
    completion.set();
    lock.unlock();
    return result;
}

void KQAsyncEvent::cancel()
{
    if (!waitable) {
        delete this;
        return;
    }
    lock.lock();
    if (state == ABANDONED) {
        lock.unlock();
        delete this;
        return;
    }
    state = CANCELLED;
    completion.set();
    lock.unlock();
}

bool KQAsyncEvent::wait(int32_t milliseconds)
{
    if (!waitable)
        return false;
    bool signalled = false;
    if (milliseconds > 0)
        signalled = !completion.wait(uint32_t(milliseconds));
    else if (milliseconds == 0)
        signalled = !completion.waitForever();
    lock.lock();
    if (signalled || state == DONE || state == CANCELLED) {
        lock.unlock();
        delete this;
        return false;
    }
    state = ABANDONED;
    lock.unlock();
    return true;
}

uint32_t KQRunnableQEDIEvent::perform()
{
    runnable->run();
    return 0;
}

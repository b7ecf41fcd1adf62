#include "Framework/Core/Support/Event.h"

#include "Framework/Core/Os/HostOs.h"

#include <cerrno>

namespace kq {

Event& Event::create(bool manualReset, bool initialState)
{
    handle = new os::Event(manualReset, initialState);
    return *this;
}

void Event::close()
{
    delete handle;
    handle = nullptr;
}

int Event::set()
{
    if (!handle)
        return EBADF;
    handle->set();
    return 0;
}

int Event::reset()
{
    if (!handle)
        return EBADF;
    handle->reset();
    return 0;
}

int Event::pulse()
{
    if (!handle)
        return EBADF;
    handle->pulse();
    return 0;
}

bool Event::wait(uint32_t milliseconds)
{
    return !handle || !handle->wait(milliseconds);
}

bool Event::waitForever()
{
    if (!handle)
        return true;
    handle->waitForever();
    return false;
}

} // namespace kq

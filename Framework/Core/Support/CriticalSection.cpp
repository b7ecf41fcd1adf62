#include "Framework/Core/Support/CriticalSection.h"

#include "Framework/Core/Os/HostOs.h"

namespace kq {

CriticalSection& CriticalSection::create()
{
    section = new os::RecursiveMutex();
    return *this;
}

void CriticalSection::destroy()
{
    delete section;
    section = nullptr;
}

void CriticalSection::lock()
{
    section->lock();
}

bool CriticalSection::tryLock()
{
    return !section->tryLock();
}

void CriticalSection::unlock()
{
    section->unlock();
}

} // namespace kq

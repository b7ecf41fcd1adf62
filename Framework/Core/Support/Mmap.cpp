#include "Framework/Core/Support/Mmap.h"

#include "Framework/Core/Os/HostOs.h"

namespace kq {

namespace {

os::PageAccess pageAccess(mmap::Protection protection)
{
    switch (protection) {
    case mmap::READ:
        return os::PageAccess::Read;
    case mmap::READ_WRITE:
        return os::PageAccess::ReadWrite;
    case mmap::EXECUTE:
        return os::PageAccess::Execute;
    case mmap::EXECUTE_READ:
        return os::PageAccess::ExecuteRead;
    default:
        return os::PageAccess::None;
    }
}

} // namespace

void* mmap::allocate(size_t size, Protection protection)
{
    return os::mapPages(size, pageAccess(protection));
}

bool mmap::protect(void* address, size_t size, Protection protection)
{
    bool wasReadWrite = false;
    if (!os::protectPages(address, size, pageAccess(protection), &wasReadWrite))
        return false;
    // The range may hold code that was just written.
    if (wasReadWrite && (protection == EXECUTE || protection == EXECUTE_READ))
        return os::flushInstructionCache(address, size);
    return true;
}

bool mmap::release(void* address)
{
    return os::unmapPages(address);
}

} // namespace kq

#include "Framework/Core/Support/ConditionVariable.h"

#include "Framework/Core/Os/HostOs.h"
#include "Framework/Core/Support/CriticalSection.h"

namespace kq {

ConditionVariable& ConditionVariable::create()
{
    variable = new os::ConditionVariable();
    return *this;
}

void ConditionVariable::destroy()
{
    delete variable;
    variable = nullptr;
}

void ConditionVariable::notifyAll()
{
    variable->notifyAll();
}

void ConditionVariable::notifyOne()
{
    variable->notifyOne();
}

void ConditionVariable::wait(CriticalSection& lock)
{
    variable->wait(*lock.section);
}

int ConditionVariable::waitFor(CriticalSection& lock, uint32_t milliseconds)
{
    return variable->waitFor(*lock.section, milliseconds);
}

} // namespace kq

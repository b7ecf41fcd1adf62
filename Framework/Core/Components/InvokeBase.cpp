#include "Framework/Core/Components/InvokeBase.h"

namespace kq {

InvokeBase::InvokeBase(Connectable* owner) : owner(owner), origin(this) {}

InvokeBase::~InvokeBase()
{
    if (interceptor) {
        Interceptor* going = interceptor;
        interceptor = nullptr;
        going->hookGone(*this);
    }
}

void InvokeBase::installInterceptor(Interceptor* newInterceptor, uintptr_t installerWord)
{
    interceptor = newInterceptor;
    origin = reinterpret_cast<const void*>(installerWord);
    callList.reset();
    callListTag = 0;
}

Interceptor* InvokeBase::chooseConnectInterceptor(InvokeBase& peer, const EdgeLabelPtr& label) const
{
    if (peer.interceptor)
        return peer.interceptor;
    if (interceptor)
        return interceptor;
    return label ? label->interceptor : nullptr;
}

int InvokeBase::decideDirectedConnect(InvokeBase& peer, const EdgeLabelPtr& label, bool compatible)
{
    if (Interceptor* chosen = chooseConnectInterceptor(peer, label))
        return chosen->decideDirectedConnect(*this, peer, label.get(), compatible);
    return compatible ? Interceptor::GoOn : Interceptor::Refuse;
}

int InvokeBase::decidePeerConnect(InvokeBase& peer, const EdgeLabelPtr& label, bool compatible)
{
    if (Interceptor* chosen = chooseConnectInterceptor(peer, label))
        return chosen->decidePeerConnect(*this, peer, label.get(), compatible);
    return compatible ? Interceptor::GoOn : Interceptor::Refuse;
}

int InvokeBase::decidePortConnect(InvokeBase& peer, const EdgeLabelPtr& label)
{
    if (Interceptor* chosen = chooseConnectInterceptor(peer, label))
        return chosen->decidePortConnect(*this, peer, label.get());
    return Interceptor::GoOn;
}

bool InvokeBase::decideDirectedDisconnect(InvokeBase& peer)
{
    return interceptor && interceptor->decideDirectedDisconnect(*this, peer);
}

bool InvokeBase::decidePeerDisconnect(InvokeBase& peer)
{
    return interceptor && interceptor->decidePeerDisconnect(*this, peer);
}

bool InvokeBase::decidePortDisconnect(InvokeBase& peer)
{
    return interceptor && interceptor->decidePortDisconnect(*this, peer);
}

void InvokeBase::notifyAllLinksGone()
{
    if (interceptor)
        interceptor->allLinksGone(*this);
}

void InvokeBase::notifyLocalChanged(bool local)
{
    if (interceptor)
        interceptor->localChanged(*this, local);
}

std::shared_ptr<Interceptor::CallList> InvokeBase::getCallList(int& tag)
{
    if (interceptor && (!callList || !callList->valid.load())) {
        callListTag = 0;
        callList = interceptor->makeCallList(*this, callListTag);
    }
    tag = callListTag;
    return callList;
}

} // namespace kq

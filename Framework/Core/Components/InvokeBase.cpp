#include "Framework/Core/Components/InvokeBase.h"

namespace kq {

InvokeBase::InvokeBase(Connectable* owner) : owner(owner) {}

InvokeBase::~InvokeBase()
{
    if (Interceptor* going = getInterceptor()) {
        interception->interceptor = nullptr;
        going->hookGone(*this);
    }
}

void InvokeBase::installInterceptor(Interceptor* newInterceptor, uintptr_t installerWord)
{
    if (!interception)
        interception = std::make_unique<Interception>();
    interception->interceptor = newInterceptor;
    interception->origin = reinterpret_cast<const void*>(installerWord);
    interception->callList.reset();
    interception->callListTag = 0;
}

Interceptor* InvokeBase::chooseConnectInterceptor(InvokeBase& peer, const EdgeLabelPtr& label) const
{
    if (Interceptor* chosen = peer.getInterceptor())
        return chosen;
    if (Interceptor* own = getInterceptor())
        return own;
    return label ? label->interceptor : nullptr;
}

int InvokeBase::askDirectedConnect(InvokeBase& peer, const EdgeLabelPtr& label, bool compatible)
{
    if (Interceptor* chosen = chooseConnectInterceptor(peer, label))
        return chosen->decideDirectedConnect(*this, peer, label.get(), compatible);
    return compatible ? Interceptor::GoOn : Interceptor::Refuse;
}

int InvokeBase::askPeerConnect(InvokeBase& peer, const EdgeLabelPtr& label, bool compatible)
{
    if (Interceptor* chosen = chooseConnectInterceptor(peer, label))
        return chosen->decidePeerConnect(*this, peer, label.get(), compatible);
    return compatible ? Interceptor::GoOn : Interceptor::Refuse;
}

int InvokeBase::askPortConnect(InvokeBase& peer, const EdgeLabelPtr& label)
{
    if (Interceptor* chosen = chooseConnectInterceptor(peer, label))
        return chosen->decidePortConnect(*this, peer, label.get());
    return Interceptor::GoOn;
}

bool InvokeBase::decideDirectedDisconnect(InvokeBase& peer)
{
    Interceptor* own = getInterceptor();
    return own && own->decideDirectedDisconnect(*this, peer);
}

bool InvokeBase::decidePeerDisconnect(InvokeBase& peer)
{
    Interceptor* own = getInterceptor();
    return own && own->decidePeerDisconnect(*this, peer);
}

bool InvokeBase::decidePortDisconnect(InvokeBase& peer)
{
    Interceptor* own = getInterceptor();
    return own && own->decidePortDisconnect(*this, peer);
}

void InvokeBase::notifyAllLinksGone()
{
    if (Interceptor* own = getInterceptor())
        own->allLinksGone(*this);
}

void InvokeBase::notifyLocalChanged(bool local)
{
    if (Interceptor* own = getInterceptor())
        own->localChanged(*this, local);
}

std::shared_ptr<Interceptor::CallList> InvokeBase::getCallList(int& tag)
{
    Interceptor* own = getInterceptor();
    if (!own) {
        tag = 0;
        return nullptr;
    }
    if (!interception->callList || !interception->callList->valid.load()) {
        interception->callListTag = 0;
        interception->callList = own->makeCallList(*this, interception->callListTag);
    }
    tag = interception->callListTag;
    return interception->callList;
}

} // namespace kq

// The interception hook carried by every port, directed connector and peer
// connector. Without an installed interceptor every decision takes its
// default, so the hook costs nothing on the call path.
#pragma once

#include "Framework/Core/Components/Interceptor.h"

#include <cstdint>
#include <memory>

namespace kq {

class Connectable;

class InvokeBase
{
public:
    explicit InvokeBase(Connectable* owner);
    ~InvokeBase();
    InvokeBase(const InvokeBase&) = delete;
    InvokeBase& operator=(const InvokeBase&) = delete;

    // Replaces the interceptor and drops the cached call list; the
    // installer's word becomes the origin of the identifiers that forwarding
    // from this hook makes.
    void installInterceptor(Interceptor* newInterceptor, uintptr_t installerWord);
    Interceptor* getInterceptor() const { return interception ? interception->interceptor : nullptr; }
    Connectable* getOwner() const { return owner; }
    // The hook itself until an interceptor is installed.
    const void* getOrigin() const { return interception ? interception->origin : this; }

    // Connect decisions (Interceptor::ConnectDecision). The peer's
    // interceptor is asked, else the own one, else the label's; with none,
    // connectors answer GoOn when compatible and Refuse when not, ports GoOn.
    int decideDirectedConnect(InvokeBase& peer, const EdgeLabelPtr& label, bool compatible)
    {
        if (mayIntercept(peer, label))
            return askDirectedConnect(peer, label, compatible);
        return compatible ? Interceptor::GoOn : Interceptor::Refuse;
    }
    int decidePeerConnect(InvokeBase& peer, const EdgeLabelPtr& label, bool compatible)
    {
        if (mayIntercept(peer, label))
            return askPeerConnect(peer, label, compatible);
        return compatible ? Interceptor::GoOn : Interceptor::Refuse;
    }
    int decidePortConnect(InvokeBase& peer, const EdgeLabelPtr& label)
    {
        return mayIntercept(peer, label) ? askPortConnect(peer, label) : Interceptor::GoOn;
    }

    // Disconnect decisions ask only the own interceptor: true means it
    // handled the disconnection.
    bool decideDirectedDisconnect(InvokeBase& peer);
    bool decidePeerDisconnect(InvokeBase& peer);
    bool decidePortDisconnect(InvokeBase& peer);

    void notifyAllLinksGone();
    void notifyLocalChanged(bool local);

    // The call list for forwarding, fetched again from the interceptor when
    // missing or stale; null without one.
    std::shared_ptr<Interceptor::CallList> getCallList(int& tag);

private:
    // Made by the first installation: the platform has a hook in every port
    // and connector, and hardly any of them ever gets an interceptor.
    struct Interception
    {
        Interceptor* interceptor = nullptr;
        const void* origin = nullptr;
        std::shared_ptr<Interceptor::CallList> callList;
        int callListTag = 0;
    };

    // Building a platform connects tens of thousands of hooks that have
    // never seen an interceptor: they decide without leaving the caller.
    bool mayIntercept(const InvokeBase& peer, const EdgeLabelPtr& label) const
    {
        return interception || peer.interception || label;
    }
    int askDirectedConnect(InvokeBase& peer, const EdgeLabelPtr& label, bool compatible);
    int askPeerConnect(InvokeBase& peer, const EdgeLabelPtr& label, bool compatible);
    int askPortConnect(InvokeBase& peer, const EdgeLabelPtr& label);
    Interceptor* chooseConnectInterceptor(InvokeBase& peer, const EdgeLabelPtr& label) const;

    Connectable* owner;
    std::unique_ptr<Interception> interception;
};

} // namespace kq

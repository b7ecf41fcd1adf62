// Typed peer connectors: every member of a peer group may implement and call
// the behaviour.
#pragma once

#include "Framework/Core/Components/ConcreteConnectorBase.h"
#include "Framework/Core/Components/PeerConnectorBase.h"

namespace kq {

template <class R, class... A>
class PeerConnectorN : public ConcreteConnectorBaseN<R, A...>, public PeerConnectorBase
{
public:
    PeerConnectorN() = default;
    // Leaves the group and every peer while still of this type.
    ~PeerConnectorN() override { PeerConnectorBase::disconnectAll(); }

    PeerConnectorN* clone() override { return new PeerConnectorN; }

    void bindCallIdForwarder() override { addCallIdBinding(forwardingBinding()); }
    void unbindCallIdForwarder() override { removeCallIdBinding(forwardingBinding()); }

private:
    ConnectorBase::Binding forwardingBinding() { return makeBinding<&PeerConnectorN::callThroughInterceptors>(this); }

    R callThroughInterceptors(const CallId* id, A... a)
    {
        // A peer does not forward a call that was itself forwarded.
        if (id->sequence == CallId::Forwarded)
            return R();
        InvokeBase& hook = *this;
        return this->forwardThroughCallList(hook, *id, CallId{nullptr, CallId::Forwarded}, a...);
    }
};

template <class R>
using PeerConnector0 = PeerConnectorN<R>;
template <class A1, class R>
using PeerConnector1 = PeerConnectorN<R, A1>;
template <class A1, class A2, class R>
using PeerConnector2 = PeerConnectorN<R, A1, A2>;

template <class Signature>
class PeerConnector;

template <class R, class... A>
class PeerConnector<R(A...)> : public PeerConnectorN<R, A...>
{
public:
    PeerConnector* clone() override { return new PeerConnector; }
};

} // namespace kq

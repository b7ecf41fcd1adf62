// Typed master and slave connectors.
#pragma once

#include "Framework/Core/Components/ConcreteConnectorBase.h"
#include "Framework/Core/Components/DirectedConnectorBase.h"

namespace kq {

template <class R, class... A>
class DirectedConnectorN : public ConcreteConnectorBaseN<R, A...>, public DirectedConnectorBase
{
public:
    explicit DirectedConnectorN(int role) : DirectedConnectorBase(role) {}

    // Same role and local flag; nothing else is carried over.
    DirectedConnectorN* clone() override
    {
        auto* copy = new DirectedConnectorN(getRole());
        copy->setLocal(isLocal());
        return copy;
    }

    void bindCallIdForwarder() override { addCallIdBinding(forwardingBinding()); }
    void unbindCallIdForwarder() override { removeCallIdBinding(forwardingBinding()); }

private:
    ConnectorBase::Binding forwardingBinding() { return makeBinding<&DirectedConnectorN::callThroughInterceptors>(this); }

    R callThroughInterceptors(const CallId* id, A... a)
    {
        InvokeBase& hook = *this;
        return this->forwardThroughCallList(hook, *id, CallId{hook.getOrigin(), CallId::Forwarded}, a...);
    }
};


template <class R>
using DirectedConnector0 = DirectedConnectorN<R>;
template <class A1, class R>
using DirectedConnector1 = DirectedConnectorN<R, A1>;
template <class A1, class A2, class R>
using DirectedConnector2 = DirectedConnectorN<R, A1, A2>;
template <class A1, class A2, class A3, class R>
using DirectedConnector3 = DirectedConnectorN<R, A1, A2, A3>;
template <class A1, class A2, class A3, class A4, class R>
using DirectedConnector4 = DirectedConnectorN<R, A1, A2, A3, A4>;
template <class A1, class A2, class A3, class A4, class A5, class R>
using DirectedConnector5 = DirectedConnectorN<R, A1, A2, A3, A4, A5>;

template <class Signature>
class MasterConnector;
template <class Signature>
class SlaveConnector;

// Implemented on the source side of a port connection, called from the target
// side.
template <class R, class... A>
class MasterConnector<R(A...)> : public DirectedConnectorN<R, A...>
{
public:
    MasterConnector() : DirectedConnectorN<R, A...>(DirectedConnectorBase::Master) {}

    MasterConnector* clone() override { return new MasterConnector; }
};

// Implemented on the target side of a port connection, called from the source
// side.
template <class R, class... A>
class SlaveConnector<R(A...)> : public DirectedConnectorN<R, A...>
{
public:
    SlaveConnector() : DirectedConnectorN<R, A...>(DirectedConnectorBase::Slave) {}

    SlaveConnector* clone() override { return new SlaveConnector; }
};

} // namespace kq

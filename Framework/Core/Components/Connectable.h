// A node that can be linked to another of a compatible kind: ports to ports,
// behaviour connectors to behaviour connectors.
#pragma once

#include "Framework/Core/Components/Interceptor.h"
#include "Framework/Core/Components/Node.h"

#include <string>

namespace kq {

class Port;
class PeerConnectorBase;
class DirectedConnectorBase;

// From now on ports and connectors leave their links as they are when they
// are disconnected or go away: the process is ending and the platform goes
// as a whole, nothing calls through its links any more, and undoing a
// hundred thousand of them one by one costs more than the rest of the end.
void keepLinksUntilExit();
bool areLinksKeptUntilExit();

class Connectable : public NodeImplWithBase<Node, SharedName>
{
public:
    Connectable();

    std::string getTypeName() const override { return typeNameOf(typeid(*this)); }

    // connect with an empty edge label.
    bool connect(Connectable& peer) { return connect(peer, EdgeLabelPtr()); }
    // Links this object to the peer; true on success.
    virtual bool connect(Connectable& peer, const EdgeLabelPtr& label) = 0;
    // Whether connect would succeed without interception.
    virtual bool canConnectTo(Connectable& peer) = 0;
    virtual bool disconnect(Connectable& peer) = 0;
    virtual void disconnectAll() = 0;
    // Describes the object and its links on standard output.
    virtual void dump() = 0;

    virtual const Port* asPort() const { return nullptr; }
    virtual Port* asPort() { return nullptr; }
    virtual const PeerConnectorBase* asPeerConnector() const { return nullptr; }
    virtual PeerConnectorBase* asPeerConnector() { return nullptr; }
    virtual const DirectedConnectorBase* asDirectedConnector() const { return nullptr; }
    virtual DirectedConnectorBase* asDirectedConnector() { return nullptr; }

    // A new unconnected object of the same dynamic type, owned by the caller.
    virtual Connectable* clone() = 0;
    virtual void bindCallIdForwarder() = 0;
    virtual void unbindCallIdForwarder() = 0;

private:
    static const SharedName& unusedName();
};

} // namespace kq

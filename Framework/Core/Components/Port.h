// A port: the named set of behaviour connectors that together form one port
// protocol. Connecting two ports connects their connectors behaviour by
// behaviour; every port also carries the two built-in peer behaviours
// "portConnectionChanging" and "portConnectionChanged".
#pragma once

#include "Framework/Core/Components/Connectable.h"
#include "Framework/Core/Components/InvokeBase.h"
#include "Framework/Core/Components/PeerConnector.h"
#include "Framework/Core/Components/PortLayout.h"

#include <string>
#include <utility>
#include <vector>

namespace kq {

class Port : public Connectable, public InvokeBase
{
public:
    // The behaviours ordered by name, byte by byte.
    using BehaviourMap = std::vector<std::pair<SharedName, ConnectorBase*>>;

    Port();
    ~Port() override;

    // Names the connector after the behaviour and adopts it; an existing
    // entry of that name stays.
    void addBehaviour(const char* name, ConnectorBase* connector);
    void addBehaviour(const SharedName& name, ConnectorBase* connector);
    BehaviourMap getBehaviours() const;
    // The connector of the behaviour, or null.
    ConnectorBase* findBehaviour(const std::string& name) const;

    // Keeps the id only when it is a valid protocol id ("ZORV::pv.PVBus").
    bool setProtocolId(const SharedName& id);
    std::string getProtocolId() const { return protocolId; }

    // Connects this port (the source) to the peer (the target). An
    // incompatible behaviour pair ends the process with exit status 1.
    bool connectPorts(Port& peer, const EdgeLabelPtr& label);
    bool connectTo(Port& peer) { return connectPorts(peer, EdgeLabelPtr()); }
    bool disconnectPorts(Port& peer);

    using Connectable::connect;
    bool connect(Connectable& peer, const EdgeLabelPtr& label) override;
    // True when every behaviour of this port has a compatible namesake in
    // the peer.
    bool canConnectTo(Connectable& peer) override;
    bool disconnect(Connectable& peer) override;
    void disconnectAll() override;
    void dump() override;

    const Port* asPort() const override { return this; }
    Port* asPort() override { return this; }

    // An unconnected, unbound port with clones of the same behaviours; it
    // owns its connectors.
    Port* clone() override;
    void bindCallIdForwarder() override {}
    void unbindCallIdForwarder() override {}

    PeerConnector<void()>& getConnectionChanging() { return connectionChanging; }
    PeerConnector<void()>& getConnectionChanged() { return connectionChanged; }

private:
    [[noreturn]] void reportIncompatibleBehaviour(const std::string& name, ConnectorBase& source,
                                                  ConnectorBase& target);
    void notify(PeerConnector<void()>& notification);
    // The peer's connector of this port's behaviour at the sorted index, or null.
    ConnectorBase* namesakeIn(const Port& peer, size_t index) const;
    ConnectorBase* connectorAt(size_t index) const { return connectors[layout->sorted()[index].index]; }
    void adopt(const PortLayout* next, ConnectorBase* connector);

    // The connectors in the order they were added; the layout names them.
    std::vector<ConnectorBase*> connectors;
    const PortLayout* layout;
    SharedName protocolId;
    PeerConnector<void()> connectionChanging;
    PeerConnector<void()> connectionChanged;
    bool ownsConnectors = false;

protected:
    // Set by the null port, which joins nothing: linking its notifications
    // would join the ports of unrelated failed look-ups into one group.
    bool refusesLinks = false;
};

} // namespace kq

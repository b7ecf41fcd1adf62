#include "Framework/Core/Components/Port.h"

#include "Framework/Core/Components/ConnectorBase.h"
#include "Framework/Core/Support/TextScanners.h"

#include <cstdlib>
#include <iostream>

namespace kq {

Port::Port() : InvokeBase(this)
{
    setName("(unpublished port)");
    connectionChanging.setName("portConnectionChanging");
    connectionChanging.setParent(this);
    connectionChanged.setName("portConnectionChanged");
    connectionChanged.setParent(this);
}

Port::~Port()
{
    if (ownsConnectors) {
        for (auto& entry : behaviours)
            delete entry.second;
    }
}

void Port::addBehaviour(const std::string& name, ConnectorBase* connector)
{
    behaviours.emplace(name, connector);
    connector->setName(name);
    connector->setParent(this);
}

ConnectorBase* Port::findBehaviour(const std::string& name) const
{
    auto it = behaviours.find(name);
    return it == behaviours.end() ? nullptr : it->second;
}

bool Port::setProtocolId(const std::string& id)
{
    if (!checkDottedName(id, 0, std::string::npos).ok)
        return false;
    protocolId = id;
    return true;
}

void Port::notify(PeerConnector<void()>& notification)
{
    if (!notification.isUnbound())
        notification();
}

bool Port::connectPorts(Port& peer, const EdgeLabelPtr& label)
{
    int decision = decidePortConnect(peer, label);
    if (decision == Interceptor::AcceptWithoutLinking)
        return true;
    if (decision == Interceptor::Refuse)
        return false;
    if (decision == Interceptor::GoOn) {
        connectionChanging.connect(peer.connectionChanging, label);
        connectionChanged.connect(peer.connectionChanged, label);
    }
    notify(connectionChanging);
    for (auto& entry : behaviours) {
        ConnectorBase* target = peer.findBehaviour(entry.first);
        if (target && !entry.second->connect(*target, label))
            reportIncompatibleBehaviour(entry.first, *entry.second, *target);
    }
    notify(connectionChanged);
    return true;
}

void Port::reportIncompatibleBehaviour(const std::string& name, ConnectorBase& source, ConnectorBase& target)
{
    std::cout << "Connecting '" << name << "' from " << source.getHierarchicalName() << " to "
              << target.getHierarchicalName() << " : FAILED\n"
              << "\n*** ERROR: incompatible '" << name << "' behavior in port protocols.\n"
              << "  Cannot connect the following two behaviors:\n"
              << "    Source: \"" << source.getHierarchicalName() << "\" (" << source.getTypeName() << ")\n"
              << "    Target: \"" << target.getHierarchicalName() << "\" (" << target.getTypeName() << ")\n"
              << "\n----- detailed dumps of failing connectors -----\n";
    source.dump();
    target.dump();
    std::cout << "----- end detailed dumps of failing connectors -----\n\n";
    std::cout.flush();
    std::exit(1);
}

bool Port::disconnectPorts(Port& peer)
{
    bool keepBuiltins = decidePortDisconnect(peer);
    notify(connectionChanging);
    for (auto& entry : behaviours) {
        if (ConnectorBase* target = peer.findBehaviour(entry.first))
            entry.second->disconnect(*target);
    }
    notify(connectionChanged);
    if (!keepBuiltins) {
        connectionChanging.disconnect(peer.connectionChanging);
        connectionChanged.disconnect(peer.connectionChanged);
    }
    return true;
}

bool Port::connect(Connectable& peer, const EdgeLabelPtr& label)
{
    Port* other = peer.asPort();
    if (!other)
        return false;
    return connectPorts(*other, label ? label->makePortEdgeLabel(*this, *other) : EdgeLabelPtr());
}

bool Port::canConnectTo(Connectable& peer)
{
    Port* other = peer.asPort();
    if (!other)
        return false;
    for (auto& entry : behaviours) {
        ConnectorBase* target = other->findBehaviour(entry.first);
        if (!target || !entry.second->canConnectTo(*target))
            return false;
    }
    return true;
}

bool Port::disconnect(Connectable& peer)
{
    Port* other = peer.asPort();
    return other && disconnectPorts(*other);
}

void Port::disconnectAll()
{
    notifyAllLinksGone();
    notify(connectionChanging);
    for (auto& entry : behaviours)
        entry.second->disconnectAll();
    notify(connectionChanged);
    connectionChanging.disconnectAll();
    connectionChanged.disconnectAll();
}

void Port::dump()
{
    std::cout << "<<< Port: " << getHierarchicalName() << '\n';
    for (auto& entry : behaviours)
        entry.second->dump();
    connectionChanging.dump();
    connectionChanged.dump();
    if (!protocolId.empty())
        std::cout << "ProtocolID : Protocol[" << protocolId << "]\n";
    std::cout << ">>> Port: " << getHierarchicalName() << '\n';
}

Port* Port::clone()
{
    Port* copy = new Port;
    for (auto& entry : behaviours)
        copy->addBehaviour(entry.first, entry.second->clone());
    copy->protocolId = protocolId;
    copy->ownsConnectors = true;
    return copy;
}

} // namespace kq

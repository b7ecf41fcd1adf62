#include "Framework/Core/Components/Port.h"

#include "Framework/Core/Components/ConnectorBase.h"
#include "Framework/Core/Support/TextScanners.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace kq {

namespace {

const SharedName& unpublishedName()
{
    static const SharedName name("(unpublished port)");
    return name;
}

const SharedName& changingName()
{
    static const SharedName name("portConnectionChanging");
    return name;
}

const SharedName& changedName()
{
    static const SharedName name("portConnectionChanged");
    return name;
}

Port::BehaviourMap::const_iterator lowerBound(const Port::BehaviourMap& behaviours, const std::string& name)
{
    return std::lower_bound(behaviours.begin(), behaviours.end(), name,
                            [](const Port::BehaviourMap::value_type& entry, const std::string& wanted) {
                                return entry.first.str() < wanted;
                            });
}

} // namespace

Port::Port() : InvokeBase(this)
{
    setName(unpublishedName());
    connectionChanging.setName(changingName());
    connectionChanging.setParent(this);
    connectionChanged.setName(changedName());
    connectionChanged.setParent(this);
}

Port::~Port()
{
    if (ownsConnectors) {
        for (auto& entry : behaviours)
            delete entry.second;
    }
}

void Port::addBehaviour(const SharedName& name, ConnectorBase* connector)
{
    // A protocol brings about ten behaviours, one after the other.
    if (behaviours.empty())
        behaviours.reserve(8);
    auto at = lowerBound(behaviours, name);
    if (at == behaviours.end() || !at->first.sameAs(name))
        behaviours.emplace(at, name, connector);
    connector->setName(name);
    connector->setParent(this);
}

ConnectorBase* Port::findBehaviour(const std::string& name) const
{
    auto at = lowerBound(behaviours, name);
    return at == behaviours.end() || at->first != name ? nullptr : at->second;
}

ConnectorBase* Port::namesakeIn(const Port& peer, size_t index) const
{
    // Ports of one protocol hold the same names in the same places.
    const SharedName& name = behaviours[index].first;
    if (index < peer.behaviours.size() && peer.behaviours[index].first.sameAs(name))
        return peer.behaviours[index].second;
    return peer.findBehaviour(name);
}

bool Port::setProtocolId(const SharedName& id)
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
    for (size_t index = 0; index < behaviours.size(); ++index) {
        ConnectorBase* source = behaviours[index].second;
        ConnectorBase* target = namesakeIn(peer, index);
        if (target && !source->connect(*target, label))
            reportIncompatibleBehaviour(behaviours[index].first, *source, *target);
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
    for (size_t index = 0; index < behaviours.size(); ++index) {
        if (ConnectorBase* target = namesakeIn(peer, index))
            behaviours[index].second->disconnect(*target);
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
    for (size_t index = 0; index < behaviours.size(); ++index) {
        ConnectorBase* target = namesakeIn(*other, index);
        if (!target || !behaviours[index].second->canConnectTo(*target))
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
    if (!protocolId.str().empty())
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

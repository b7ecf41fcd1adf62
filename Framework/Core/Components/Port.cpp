#include "Framework/Core/Components/Port.h"

#include "Framework/Core/Components/ConnectorBase.h"
#include "Framework/Core/Support/TextScanners.h"

#include <atomic>
#include <cstdint>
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

// Every port of a protocol sets the same id: the ids found valid are
// remembered by their text, which a shared name keeps for the process.
bool isValidProtocolId(const SharedName& id)
{
    static std::atomic<const std::string*> known[64];
    const std::string* text = &id.str();
    std::atomic<const std::string*>& slot = known[(reinterpret_cast<uintptr_t>(text) >> 4) & 63];
    if (slot.load(std::memory_order_relaxed) == text)
        return true;
    if (!checkDottedName(id, 0, std::string::npos).ok)
        return false;
    slot.store(text, std::memory_order_relaxed);
    return true;
}

} // namespace

Port::Port() : InvokeBase(this), layout(PortLayout::empty())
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
        for (const PortLayout::Entry& entry : layout->sorted())
            delete connectors[entry.index];
    }
}

void Port::adopt(const PortLayout* next, ConnectorBase* connector)
{
    layout = next;
    // Ports of one protocol come to the same size: the first sets the room
    // the others take at once.
    if (connectors.empty())
        connectors.reserve(next->expectedSize());
    connectors.push_back(connector);
    next->noteSize(static_cast<uint32_t>(connectors.size()));
    connector->setName(next->addedName());
    connector->setParent(this);
}

void Port::addBehaviour(const char* name, ConnectorBase* connector)
{
    adopt(layout->with(name), connector);
}

void Port::addBehaviour(const SharedName& name, ConnectorBase* connector)
{
    adopt(layout->with(name), connector);
}

Port::BehaviourMap Port::getBehaviours() const
{
    BehaviourMap behaviours;
    for (const PortLayout::Entry& entry : layout->sorted())
        behaviours.emplace_back(entry.name, connectors[entry.index]);
    return behaviours;
}

ConnectorBase* Port::findBehaviour(const std::string& name) const
{
    const PortLayout::Entry* entry = layout->find(name);
    return entry ? connectors[entry->index] : nullptr;
}

ConnectorBase* Port::namesakeIn(const Port& peer, size_t index) const
{
    // Ports of one protocol share their layout, or at least hold the same
    // names in the same places.
    if (peer.layout == layout)
        return peer.connectorAt(index);
    const SharedName& name = layout->sorted()[index].name;
    const std::vector<PortLayout::Entry>& peerEntries = peer.layout->sorted();
    if (index < peerEntries.size() && peerEntries[index].name.sameAs(name))
        return peer.connectors[peerEntries[index].index];
    return peer.findBehaviour(name);
}

bool Port::setProtocolId(const SharedName& id)
{
    if (!isValidProtocolId(id))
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
    if (refusesLinks || peer.refusesLinks)
        return false;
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
    for (size_t index = 0; index < layout->sorted().size(); ++index) {
        ConnectorBase* source = connectorAt(index);
        ConnectorBase* target = namesakeIn(peer, index);
        if (target && !source->connect(*target, label))
            reportIncompatibleBehaviour(layout->sorted()[index].name, *source, *target);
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
    if (areLinksKeptUntilExit())
        return true;
    bool keepBuiltins = decidePortDisconnect(peer);
    notify(connectionChanging);
    for (size_t index = 0; index < layout->sorted().size(); ++index) {
        if (ConnectorBase* target = namesakeIn(peer, index))
            connectorAt(index)->disconnect(*target);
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
    for (size_t index = 0; index < layout->sorted().size(); ++index) {
        ConnectorBase* target = namesakeIn(*other, index);
        if (!target || !connectorAt(index)->canConnectTo(*target))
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
    if (areLinksKeptUntilExit())
        return;
    notify(connectionChanging);
    for (const PortLayout::Entry& entry : layout->sorted())
        connectors[entry.index]->disconnectAll();
    notify(connectionChanged);
    connectionChanging.disconnectAll();
    connectionChanged.disconnectAll();
}

void Port::dump()
{
    std::cout << "<<< Port: " << getHierarchicalName() << '\n';
    for (const PortLayout::Entry& entry : layout->sorted())
        connectors[entry.index]->dump();
    connectionChanging.dump();
    connectionChanged.dump();
    if (!protocolId.str().empty())
        std::cout << "ProtocolID : Protocol[" << protocolId << "]\n";
    std::cout << ">>> Port: " << getHierarchicalName() << '\n';
}

Port* Port::clone()
{
    Port* copy = new Port;
    for (const PortLayout::Entry& entry : layout->sorted())
        copy->addBehaviour(entry.name, connectors[entry.index]->clone());
    copy->protocolId = protocolId;
    copy->ownsConnectors = true;
    return copy;
}

} // namespace kq

#include "Framework/Core/Components/DirectedConnectorBase.h"

#include <algorithm>
#include <iostream>
#include <typeinfo>

namespace kq {

namespace {

void eraseAll(LinkList<DirectedConnectorBase>& links, DirectedConnectorBase* connector)
{
    links.erase(std::remove(links.begin(), links.end(), connector), links.end());
}

void printLinks(const LinkList<DirectedConnectorBase>& links, const char* what)
{
    std::cout << links.size() << what;
    if (links.empty()) {
        std::cout << '\n';
        return;
    }
    std::cout << ": \n";
    for (DirectedConnectorBase* link : links)
        std::cout << "    " << link->getHierarchicalName() << '\n';
}

} // namespace

DirectedConnectorBase::DirectedConnectorBase(int role) : InvokeBase(this), role(role) {}

DirectedConnectorBase::~DirectedConnectorBase()
{
    notifyAllLinksGone();
    if (!areLinksKeptUntilExit())
        unlinkFromOthers();
}

bool DirectedConnectorBase::isCompatibleWith(DirectedConnectorBase& peer)
{
    return typeid(*this) == typeid(peer) && role == peer.role;
}

void DirectedConnectorBase::invalidateAfterLinkChange(DirectedConnectorBase& peer)
{
    // The side that pulls through the link has a new list.
    if (role == Master) {
        if (!peer.local)
            peer.invalidate();
    } else if (!local) {
        invalidate();
    }
}

bool DirectedConnectorBase::connect(Connectable& peer, const EdgeLabelPtr& label)
{
    DirectedConnectorBase* other = peer.asDirectedConnector();
    if (!other)
        return false;
    int decision = decideDirectedConnect(*other, label, isCompatibleWith(*other));
    if (decision == Interceptor::Decline || decision == Interceptor::Refuse)
        return false;
    if (decision == Interceptor::AcceptWithoutLinking)
        return true;
    targets.push_back(other);
    other->sources.push_back(this);
    invalidateAfterLinkChange(*other);
    return true;
}

bool DirectedConnectorBase::canConnectTo(Connectable& peer)
{
    DirectedConnectorBase* other = peer.asDirectedConnector();
    return other && isCompatibleWith(*other);
}

bool DirectedConnectorBase::disconnect(Connectable& peer)
{
    DirectedConnectorBase* other = peer.asDirectedConnector();
    if (!other)
        return false;
    if (decideDirectedDisconnect(*other) || areLinksKeptUntilExit())
        return true;
    eraseAll(targets, other);
    eraseAll(other->sources, this);
    invalidateAfterLinkChange(*other);
    return true;
}

void DirectedConnectorBase::unlinkFromOthers()
{
    for (DirectedConnectorBase* source : sources) {
        eraseAll(source->targets, this);
        if (role == Slave && !source->local)
            source->invalidate();
    }
    for (DirectedConnectorBase* target : targets) {
        eraseAll(target->sources, this);
        if (role == Master && !target->local)
            target->invalidate();
    }
}

void DirectedConnectorBase::disconnectAll()
{
    notifyAllLinksGone();
    if (areLinksKeptUntilExit())
        return;
    unlinkFromOthers();
    sources.clear();
    targets.clear();
    if (!local)
        invalidate();
}

void DirectedConnectorBase::setLocal(bool newLocal)
{
    local = newLocal;
    invalidate();
    notifyLocalChanged(newLocal);
}

// The precall bindings are the connector's own local bindings, which the
// connector base keeps.
void DirectedConnectorBase::onLocalBindingAdded(const Binding&)
{
    invalidate();
}

void DirectedConnectorBase::onLocalBindingRemoved(const Binding&)
{
    invalidate();
}

void DirectedConnectorBase::onCallIdBindingAdded(const Binding&)
{
    invalidate();
}

void DirectedConnectorBase::onCallIdBindingRemoved(const Binding&)
{
    invalidate();
}

const ConnectorBase::BehaviourList* DirectedConnectorBase::getActiveBehaviourList()
{
    if (!activeValid) {
        bool empty = getLocalBindings().empty();
        if (!local) {
            for (DirectedConnectorBase* implementer : implementers())
                empty = implementer->getActiveBehaviourList()->empty() && empty;
        }
        if (!empty && !activeBehaviourList)
            activeBehaviourList = std::make_unique<BehaviourList>();
        if (activeBehaviourList) {
            activeBehaviourList->clear();
            activeBehaviourList->append(getLocalBindings());
            if (!local) {
                for (DirectedConnectorBase* implementer : implementers())
                    activeBehaviourList->append(*implementer->getActiveBehaviourList());
            }
        }
        activeValid = true;
    }
    return activeBehaviourList ? activeBehaviourList.get() : &emptyList();
}

void DirectedConnectorBase::invalidate()
{
    // The connectors that pull this one's list may be gone already.
    if (!activeValid || areLinksKeptUntilExit())
        return;
    activeValid = false;
    for (DirectedConnectorBase* puller : role == Master ? targets : sources) {
        if (!puller->local)
            puller->invalidate();
    }
    invalidateBehaviourList();
}

void DirectedConnectorBase::dump()
{
    std::cout << (role == Master ? "MasterConnector: " : "SlaveConnector:  ") << getHierarchicalName() << '('
              << static_cast<const void*>(this) << "), " << (local ? "local" : "not local") << ", connected to ";
    printLinks(targets, " slaves");
    std::cout << "  connected from ";
    printLinks(sources, " masters");
    std::cout << "Active behaviour list @" << static_cast<const void*>(activeList) << ": ";
    if (activeList)
        std::cout << activeList->normalBindings.size() << " normal behaviours\n"
                  << activeList->callIdBindings.size() << " call id behaviours\n";
    else
        std::cout << "0 behaviours\n";
    std::cout << getLocalBindings().normalBindings.size() << " normal precall bindings\n";
}

} // namespace kq

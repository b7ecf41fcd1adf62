#include "Framework/Core/Components/PeerConnectorBase.h"

#include <algorithm>
#include <iostream>
#include <typeinfo>
#include <unordered_set>

namespace kq {

PeerConnectorBase::PeerConnectorBase() : InvokeBase(this) {}

// The typed peer connector has already left its group and its peers,
// unless links are kept until exit: the group then stays as it is for the
// members still there, and goes with the last of them.
PeerConnectorBase::~PeerConnectorBase()
{
    if (group && ++group->departed == group->members.size())
        delete group;
}

void PeerConnectorBase::dissolve(PeerGroup* group)
{
    // Members leave all at once: a group spans every control port of the
    // platform, so leaving one by one would cost the square of its size.
    group->valid = false;
    for (PeerConnectorBase* member : group->members) {
        member->group = nullptr;
        member->invalidateBehaviourList();
    }
    delete group;
}

void PeerConnectorBase::forgetBehaviourList()
{
    // The group's other members may be gone already.
    if (areLinksKeptUntilExit())
        return;
    if (group)
        dissolve(group);
    else
        invalidateBehaviourList();
}

bool PeerConnectorBase::connect(Connectable& peer, const EdgeLabelPtr& label)
{
    PeerConnectorBase* other = peer.asPeerConnector();
    if (!other)
        return false;
    int decision = decidePeerConnect(*other, label, typeid(*this) == typeid(*other));
    if (decision == Interceptor::Decline || decision == Interceptor::Refuse)
        return false;
    if (decision == Interceptor::AcceptWithoutLinking)
        return true;
    addPeer(*other);
    other->addPeer(*this);
    return true;
}

bool PeerConnectorBase::canConnectTo(Connectable& peer)
{
    PeerConnectorBase* other = peer.asPeerConnector();
    return other && typeid(*this) == typeid(*other);
}

void PeerConnectorBase::addPeer(PeerConnectorBase& other)
{
    if (!takeIntoBindinglessGroup(other))
        forgetBehaviourList();
    peers.push_back(&other);
}

void PeerConnectorBase::keepAcrossChange(PeerGroup& kept)
{
    kept.firstAsked = nullptr;
    ++kept.generation;
}

bool PeerConnectorBase::takeIntoBindinglessGroup(PeerConnectorBase& other)
{
    // A group with nothing to run stays a group with nothing to run when the
    // newcomers have no bindings either, whatever order its members are in; a
    // platform's ports link their connection notifications into one group
    // that would otherwise be dissolved and rebuilt for every port connected.
    if (!group || !group->valid || !group->behaviourList.empty())
        return false;
    if (other.group == group) {
        keepAcrossChange(*group);
        return true;
    }
    if (PeerGroup* otherGroup = other.group) {
        if (!otherGroup->valid || !otherGroup->behaviourList.empty())
            return false;
        PeerGroup* kept = group->members.size() >= otherGroup->members.size() ? group : otherGroup;
        PeerGroup* going = kept == group ? otherGroup : group;
        for (PeerConnectorBase* member : going->members) {
            member->group = kept;
            // Its resolved call path points at the list that goes.
            member->invalidateBehaviourList();
        }
        kept->members.insert(kept->members.end(), going->members.begin(), going->members.end());
        delete going;
        keepAcrossChange(*kept);
        return true;
    }
    const size_t firstNewcomer = group->members.size();
    other.join(*group);
    for (size_t index = firstNewcomer; index < group->members.size(); ++index) {
        if (!group->members[index]->getLocalBindings().empty())
            return false;
    }
    keepAcrossChange(*group);
    return true;
}

void PeerConnectorBase::removePeer(PeerConnectorBase& other)
{
    if (areLinksKeptUntilExit())
        return;
    forgetBehaviourList();
    peers.erase(std::remove(peers.begin(), peers.end(), &other), peers.end());
}

bool PeerConnectorBase::disconnect(Connectable& peer)
{
    PeerConnectorBase* other = peer.asPeerConnector();
    if (!other)
        return false;
    if (decidePeerDisconnect(*other) || areLinksKeptUntilExit())
        return true;
    removePeer(*other);
    other->removePeer(*this);
    return true;
}

void PeerConnectorBase::disconnectAll()
{
    if (areLinksKeptUntilExit())
        return;
    forgetBehaviourList();
    LinkList<PeerConnectorBase> former;
    former.swap(peers);
    for (PeerConnectorBase* other : former)
        other->removePeer(*this);
}

void PeerConnectorBase::onLocalBindingAdded(const Binding&)
{
    forgetBehaviourList();
}

void PeerConnectorBase::onLocalBindingRemoved(const Binding&)
{
    forgetBehaviourList();
}

void PeerConnectorBase::onCallIdBindingAdded(const Binding&)
{
    forgetBehaviourList();
}

void PeerConnectorBase::onCallIdBindingRemoved(const Binding&)
{
    forgetBehaviourList();
}

void PeerConnectorBase::join(PeerGroup& newGroup)
{
    if (group == &newGroup)
        return;
    newGroup.members.push_back(this);
    group = &newGroup;
    for (PeerConnectorBase* other : peers)
        other->join(newGroup);
}

const ConnectorBase::BehaviourList* PeerConnectorBase::getActiveBehaviourList()
{
    if (!group) {
        // Most groups are a connector and its one peer.
        auto* made = new PeerGroup;
        made->members.reserve(peers.size() + 1);
        join(*made);
    }
    if (!group->firstAsked)
        group->firstAsked = this;
    askedInGeneration = group->generation;
    if (!group->valid) {
        group->behaviourList.clear();
        for (PeerConnectorBase* member : group->members)
            group->behaviourList.append(member->getLocalBindings());
        group->valid = true;
    }
    return &group->behaviourList;
}

void PeerConnectorBase::dump()
{
    std::cout << "PeerConnector: " << getHierarchicalName() << '(' << static_cast<const void*>(this)
              << "), connected to " << peers.size() << " peers";
    if (peers.empty()) {
        std::cout << '\n';
    } else {
        std::cout << ": \n";
        for (PeerConnectorBase* other : peers)
            std::cout << "    " << other->getHierarchicalName() << '\n';
    }
    // A group kept across a change is shown as the group that the member
    // asked first since then made, and the lists resolved before the change
    // as gone.
    const bool grouped = group && group->firstAsked;
    if (grouped) {
        std::cout << "  Peer Group @" << static_cast<const void*>(group) << '\n';
        for (PeerConnectorBase* member : membersInJoinOrder())
            std::cout << "    " << member->getHierarchicalName() << '\n';
    }
    if (activeList && grouped && askedInGeneration == group->generation)
        std::cout << "  Active behaviour list: " << static_cast<const void*>(activeList) << " ("
                  << activeList->normalBindings.size() << " normal behaviours and "
                  << activeList->callIdBindings.size() << " call id behaviours)\n";
    else
        std::cout << "  NULL active behaviour list\n";
    std::cout << "  " << getLocalBindings().normalBindings.size() << " normal local bindings\n"
              << "  " << getLocalBindings().callIdBindings.size() << " call id local bindings\n"
              << "  " << getDefaultBindings().size() << " default bindings\n";
}

std::vector<PeerConnectorBase*> PeerConnectorBase::membersInJoinOrder() const
{
    std::vector<PeerConnectorBase*> order;
    std::unordered_set<const PeerConnectorBase*> joined;
    std::vector<PeerConnectorBase*> pending{group->firstAsked};
    // Depth first, each connector's peers in their order, as join goes.
    while (!pending.empty()) {
        PeerConnectorBase* next = pending.back();
        pending.pop_back();
        if (!joined.insert(next).second)
            continue;
        order.push_back(next);
        for (auto peer = next->peers.end(); peer != next->peers.begin();)
            pending.push_back(*--peer);
    }
    return order;
}

} // namespace kq

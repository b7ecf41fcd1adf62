// The untyped half of peer connectors. Linked peer connectors form a group
// whose members share one behaviour list: a call through any member runs the
// local bindings of all of them.
#pragma once

#include "Framework/Core/Components/ConnectorBase.h"
#include "Framework/Core/Components/InvokeBase.h"
#include "Framework/Core/Components/LinkList.h"

#include <cstdint>
#include <vector>

namespace kq {

class PeerConnectorBase : public InvokeBase, public virtual ConnectorBase
{
public:
    // Built on demand by the member asked first; dissolved by any change of
    // links or of a member's local bindings.
    struct PeerGroup
    {
        std::vector<PeerConnectorBase*> members;
        BehaviourList behaviourList;
        bool valid = false;
        // Members gone while links are kept until exit: the last frees the group.
        size_t departed = 0;
        // A group kept across a change stands for none until a member is
        // asked for its list: this member, from which the group it stands
        // for is joined. Null until then.
        PeerConnectorBase* firstAsked = nullptr;
        // Counts the changes the group was kept across.
        uint64_t generation = 0;
    };

    PeerConnectorBase();
    ~PeerConnectorBase() override;

    using Connectable::connect;
    bool connect(Connectable& peer, const EdgeLabelPtr& label) override;
    bool canConnectTo(Connectable& peer) override;
    bool disconnect(Connectable& peer) override;
    void disconnectAll() override;
    void dump() override;

    const PeerConnectorBase* asPeerConnector() const override { return this; }
    PeerConnectorBase* asPeerConnector() override { return this; }

    void onLocalBindingAdded(const Binding& binding) override;
    void onLocalBindingRemoved(const Binding& binding) override;
    void onCallIdBindingAdded(const Binding& binding) override;
    void onCallIdBindingRemoved(const Binding& binding) override;
    const BehaviourList* getActiveBehaviourList() override;

    void addPeer(PeerConnectorBase& other);
    void removePeer(PeerConnectorBase& other);

    const LinkList<PeerConnectorBase>& getPeers() const { return peers; }
    const PeerGroup* getGroup() const { return group; }

private:
    // Dissolves the group, or drops this connector's resolved call path when
    // it has none.
    void forgetBehaviourList();
    void join(PeerGroup& newGroup);
    // Keeps this connector's group across a new link to the other when the
    // group's list stays empty, taking the other's members in; false when
    // the group must go.
    bool takeIntoBindinglessGroup(PeerConnectorBase& other);
    static void dissolve(PeerGroup* group);
    static void keepAcrossChange(PeerGroup& kept);
    // The group's members in the order joining from the first member asked
    // puts them.
    std::vector<PeerConnectorBase*> membersInJoinOrder() const;

    LinkList<PeerConnectorBase> peers;
    PeerGroup* group = nullptr;
    // The generation of the group when this connector was last asked for
    // its list.
    uint64_t askedInGeneration = 0;
};

} // namespace kq

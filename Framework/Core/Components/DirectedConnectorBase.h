// The untyped half of master and slave connectors: links in both directions
// and the active behaviour list pulled from the implementing side.
#pragma once

#include "Framework/Core/Components/ConnectorBase.h"
#include "Framework/Core/Components/InvokeBase.h"
#include "Framework/Core/Components/LinkList.h"

#include <memory>

namespace kq {

class DirectedConnectorBase : public InvokeBase, public virtual ConnectorBase
{
public:
    // Master behaviours are implemented on the source side of a connection
    // and called from the target side; slave behaviours the other way round.
    enum Role
    {
        Master = 0,
        Slave = 1
    };

    explicit DirectedConnectorBase(int role);
    ~DirectedConnectorBase() override;

    using Connectable::connect;
    bool connect(Connectable& peer, const EdgeLabelPtr& label) override;
    bool canConnectTo(Connectable& peer) override;
    // Removes the links in which this connector is the source.
    bool disconnect(Connectable& peer) override;
    void disconnectAll() override;
    void dump() override;

    const DirectedConnectorBase* asDirectedConnector() const override { return this; }
    DirectedConnectorBase* asDirectedConnector() override { return this; }

    void onLocalBindingAdded(const Binding& binding) override;
    void onLocalBindingRemoved(const Binding& binding) override;
    void onCallIdBindingAdded(const Binding& binding) override;
    void onCallIdBindingRemoved(const Binding& binding) override;
    const BehaviourList* getActiveBehaviourList() override;

    // A local connector runs its own bindings only, whatever it is linked to.
    void setLocal(bool newLocal);
    bool isLocal() const { return local; }
    int getRole() const { return role; }
    const LinkList<DirectedConnectorBase>& getTargets() const { return targets; }
    const LinkList<DirectedConnectorBase>& getSources() const { return sources; }

    // Marks the list stale here and in every non-local connector that pulls
    // this one's list, then drops the resolved call path.
    void invalidate();

private:
    bool isCompatibleWith(DirectedConnectorBase& peer);
    void invalidateAfterLinkChange(DirectedConnectorBase& peer);
    void unlinkFromOthers();
    // The connectors whose lists this one pulls in.
    const LinkList<DirectedConnectorBase>& implementers() const { return role == Slave ? targets : sources; }

    LinkList<DirectedConnectorBase> targets;
    LinkList<DirectedConnectorBase> sources;
    // The own bindings (the precall bindings) followed by the implementers'
    // lists; made the first time there is something to run.
    std::unique_ptr<BehaviourList> activeBehaviourList;
    const int role;
    bool local = false;
    bool activeValid = true;
};

} // namespace kq

#include "Framework/Core/Components/ConnectorBase.h"

#include "Framework/Core/Components/Binder.h"

#include <iostream>

namespace kq {

void ConnectorBase::BehaviourList::append(const BehaviourList& other)
{
    normalBindings.insert(normalBindings.end(), other.normalBindings.begin(), other.normalBindings.end());
    callIdBindings.insert(callIdBindings.end(), other.callIdBindings.begin(), other.callIdBindings.end());
}

void ConnectorBase::BehaviourList::clear()
{
    callIdBindings.clear();
    normalBindings.clear();
}

ConnectorBase::ConnectorBase() = default;

ConnectorBase::~ConnectorBase() = default;

const ConnectorBase::BehaviourList& ConnectorBase::emptyList()
{
    // Never freed: connectors destroyed during the process's exit still read it.
    static const BehaviourList* const empty = new BehaviourList;
    return *empty;
}

ConnectorBase::Bindings& ConnectorBase::ensureBindings()
{
    if (!bindings)
        bindings.reset(new Bindings{{}, {}, {}, CallId{this, 1}, CallId{this, 2}});
    return *bindings;
}

void ConnectorBase::addLocalBinding(const Binding& binding)
{
    ensureBindings().local.normalBindings.push_back(binding);
    onLocalBindingAdded(binding);
}

void ConnectorBase::removeLocalBinding(const Binding& binding)
{
    if (bindings)
        eraseFirst(bindings->local.normalBindings, binding);
    onLocalBindingRemoved(binding);
}

void ConnectorBase::addCallIdBinding(const Binding& binding)
{
    ensureBindings().local.callIdBindings.push_back(binding);
    onCallIdBindingAdded(binding);
}

void ConnectorBase::removeCallIdBinding(const Binding& binding)
{
    if (bindings)
        eraseFirst(bindings->local.callIdBindings, binding);
    onCallIdBindingRemoved(binding);
}

void ConnectorBase::refreshAfterDefaultChange()
{
    // Defaults only matter to a connector whose active list is empty; a
    // resolved call path with active bindings stays as it is.
    activeList = getActiveBehaviourList();
    if (activeList->empty())
        invalidateBehaviourList();
}

void ConnectorBase::addDefaultBinding(const Binding& binding)
{
    ensureBindings().defaults.push_back(binding);
    refreshAfterDefaultChange();
}

void ConnectorBase::removeDefaultBinding(const Binding& binding)
{
    if (bindings)
        eraseFirst(bindings->defaults, binding);
    refreshAfterDefaultChange();
}

void ConnectorBase::addOwnedBinder(std::unique_ptr<IndexedBinder> binder)
{
    Binding binding = binder->binding();
    ensureBindings().ownedBinders.push_back(std::move(binder));
    addLocalBinding(binding);
}

void ConnectorBase::removeOwnedBinder(const IndexedBinder& probe)
{
    if (!bindings)
        return;
    std::vector<std::unique_ptr<IndexedBinder>>& owned = bindings->ownedBinders;
    for (auto it = owned.begin(); it != owned.end(); ++it) {
        if (**it == probe) {
            Binding binding = (*it)->binding();
            eraseFirst(bindings->local.normalBindings, binding);
            onLocalBindingRemoved(binding);
            owned.erase(it);
            return;
        }
    }
}

bool ConnectorBase::isUnbound()
{
    activeList = getActiveBehaviourList();
    return activeList->empty() && getDefaultBindings().empty();
}

void ConnectorBase::reportUndefinedBehaviour()
{
    std::cerr << "*** Call to undefined behaviour:\n";
    dump();
}

} // namespace kq

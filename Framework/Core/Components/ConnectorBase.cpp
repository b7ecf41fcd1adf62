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

ConnectorBase::ConnectorBase() : currentCallId{this, 1}, nextCallId{this, 2} {}

ConnectorBase::~ConnectorBase() = default;

void ConnectorBase::addLocalBinding(const Binding& binding)
{
    localBindings.normalBindings.push_back(binding);
    onLocalBindingAdded(binding);
}

void ConnectorBase::removeLocalBinding(const Binding& binding)
{
    eraseFirst(localBindings.normalBindings, binding);
    onLocalBindingRemoved(binding);
}

void ConnectorBase::addCallIdBinding(const Binding& binding)
{
    localBindings.callIdBindings.push_back(binding);
    onCallIdBindingAdded(binding);
}

void ConnectorBase::removeCallIdBinding(const Binding& binding)
{
    eraseFirst(localBindings.callIdBindings, binding);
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
    defaultBindings.push_back(binding);
    refreshAfterDefaultChange();
}

void ConnectorBase::removeDefaultBinding(const Binding& binding)
{
    eraseFirst(defaultBindings, binding);
    refreshAfterDefaultChange();
}

void ConnectorBase::addOwnedBinder(std::unique_ptr<IndexedBinder> binder)
{
    Binding binding = binder->binding();
    ownedBinders.push_back(std::move(binder));
    addLocalBinding(binding);
}

void ConnectorBase::removeOwnedBinder(const IndexedBinder& probe)
{
    for (auto it = ownedBinders.begin(); it != ownedBinders.end(); ++it) {
        if (**it == probe) {
            Binding binding = (*it)->binding();
            eraseFirst(localBindings.normalBindings, binding);
            onLocalBindingRemoved(binding);
            ownedBinders.erase(it);
            return;
        }
    }
}

bool ConnectorBase::isUnbound()
{
    activeList = getActiveBehaviourList();
    return activeList->empty() && defaultBindings.empty();
}

void ConnectorBase::reportUndefinedBehaviour()
{
    std::cerr << "*** Call to undefined behaviour:\n";
    dump();
}

} // namespace kq

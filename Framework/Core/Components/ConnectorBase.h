// The part shared by every behaviour connector: the bindings made on it, its
// default bindings, the binders it owns and its call identifiers.
#pragma once

#include "Framework/Core/Components/CallId.h"
#include "Framework/Core/Components/Connectable.h"

#include <memory>
#include <vector>

namespace kq {

struct IndexedBinder;

class ConnectorBase : public Connectable
{
public:
    // An implementation: called as function(object, arguments...), or for a
    // call-id binding as function(object, const CallId*, arguments...).
    struct Binding
    {
        using Function = void (*)();

        void* object;
        Function function;

        bool operator==(const Binding& other) const
        {
            return object == other.object && function == other.function;
        }
        bool operator!=(const Binding& other) const { return !(*this == other); }
    };

    struct BehaviourList
    {
        std::vector<Binding> callIdBindings;
        std::vector<Binding> normalBindings;

        // Normal after normal, call-id after call-id.
        void append(const BehaviourList& other);
        bool empty() const { return callIdBindings.empty() && normalBindings.empty(); }
        void clear();
    };

    ~ConnectorBase() override;
    ConnectorBase(const ConnectorBase&) = delete;
    ConnectorBase& operator=(const ConnectorBase&) = delete;

    void addLocalBinding(const Binding& binding);
    // Removes the first equal binding; notifies whether or not one was found.
    void removeLocalBinding(const Binding& binding);
    void addCallIdBinding(const Binding& binding);
    void removeCallIdBinding(const Binding& binding);
    // Defaults run only while the active behaviour list is empty.
    void addDefaultBinding(const Binding& binding);
    void removeDefaultBinding(const Binding& binding);
    // Takes the binder over and binds its binding.
    void addOwnedBinder(std::unique_ptr<IndexedBinder> binder);
    // Unbinds and deletes the owned binder equal to the probe, if any.
    void removeOwnedBinder(const IndexedBinder& probe);

    ConnectorBase* clone() override = 0;

    // True when a call would find neither an active nor a default binding.
    bool isUnbound();

    virtual void onLocalBindingAdded(const Binding& binding) = 0;
    virtual void onLocalBindingRemoved(const Binding& binding) = 0;
    virtual void onCallIdBindingAdded(const Binding& binding) = 0;
    virtual void onCallIdBindingRemoved(const Binding& binding) = 0;
    // Drops the resolved call path, so that the next call resolves again.
    virtual void invalidateBehaviourList() = 0;
    // Exactly the bindings a call must run, in calling order; valid until the
    // connector's next invalidation.
    virtual const BehaviourList* getActiveBehaviourList() = 0;

    const BehaviourList& getLocalBindings() const { return bindings ? bindings->local : emptyList(); }
    const std::vector<Binding>& getDefaultBindings() const
    {
        return bindings ? bindings->defaults : emptyList().normalBindings;
    }
    const BehaviourList* getActiveList() const { return activeList; }
    size_t getOwnedBinderCount() const { return bindings ? bindings->ownedBinders.size() : 0; }
    // {this connector, 1} and {this connector, 2} until calls count them up.
    CallId getCurrentCallId() const { return bindings ? bindings->currentCallId : CallId{this, 1}; }
    CallId getNextCallId() const { return bindings ? bindings->nextCallId : CallId{this, 2}; }

    // The list with no bindings, shared by every connector with nothing to run.
    static const BehaviourList& emptyList();

protected:
    // What only a connector that is bound, or that counts call identifiers,
    // keeps: most connectors of a platform's ports are only ever linked.
    struct Bindings
    {
        BehaviourList local;
        std::vector<Binding> defaults;
        std::vector<std::unique_ptr<IndexedBinder>> ownedBinders;
        CallId currentCallId;
        CallId nextCallId;
    };

    ConnectorBase();

    Bindings& ensureBindings();

    const BehaviourList* activeList = nullptr;
    std::unique_ptr<Bindings> bindings;

    // What a call of a behaviour with no active and no default binding does,
    // besides returning the zero result: a message and a dump.
    void reportUndefinedBehaviour();

private:
    void refreshAfterDefaultChange();
};

// Removes the first element equal to the value; true when there was one.
template <class Sequence, class Value>
bool eraseFirst(Sequence& sequence, const Value& value)
{
    for (auto it = sequence.begin(); it != sequence.end(); ++it) {
        if (*it == value) {
            sequence.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace kq

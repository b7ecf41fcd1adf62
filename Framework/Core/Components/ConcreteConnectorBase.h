// The typed layer of a behaviour connector: a connector of signature
// R (A...) is called through its fast path {fastObject, fastFunction}, one
// indirect call once resolved. Resolution is lazy: the untyped side only
// invalidates, and the first call afterwards installs the cheapest function
// that runs what the active behaviour list asks for.
#pragma once

#include "Framework/Core/Components/Binder.h"
#include "Framework/Core/Components/ConnectorBase.h"
#include "Framework/Core/Components/InvokeBase.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace kq {

template <class R, class... A>
class ConcreteConnectorBaseN : public virtual ConnectorBase
{
public:
    using Function = R (*)(void*, A...);
    using CallIdFunction = R (*)(void*, const CallId*, A...);

    // The behaviour call.
    R operator()(A... a) { return fastFunction(fastObject, static_cast<A&&>(a)...); }

    // Binds a member function of the object (or of one of its bases) as a
    // local binding.
    template <auto Member, class Object>
    void bind(Object* object)
    {
        static_assert(std::is_same_v<typename MemberEntry<Member>::Signature, R(A...)>,
                      "the member's signature is not the behaviour's");
        addLocalBinding(makeBinding<Member>(object));
    }

    template <auto Member, class Object>
    void unbind(Object* object)
    {
        removeLocalBinding(makeBinding<Member>(object));
    }

    // Binds the member for one element of a port array; it receives the
    // element's index before the behaviour's arguments.
    template <auto Member, class Object>
    void bindIndexed(uint32_t index, Object* object)
    {
        auto binder = std::make_unique<IndexedBinder>(makeIndexedBinder<Member>(index, object));
        binder->self.object = binder.get();
        addOwnedBinder(std::move(binder));
    }

    template <auto Member, class Object>
    void unbindIndexed(uint32_t index, Object* object)
    {
        IndexedBinder probe = makeIndexedBinder<Member>(index, object);
        probe.self.object = &probe;
        removeOwnedBinder(probe);
    }

    void invalidateBehaviourList() override
    {
        activeList = nullptr;
        needsCallId = true;
        fastObject = this;
        fastFunction = &resolveAndCall;
    }

    // Installs the fast path for the current active behaviour list.
    virtual void resolve()
    {
        const BehaviourList* list = getActiveBehaviourList();
        activeList = list;
        needsCallId = false;
        const std::vector<Binding>& defaults = getDefaultBindings();
        if (list && !list->empty()) {
            if (!list->callIdBindings.empty()) {
                ensureBindings();
                install(this, &callWithCallIds);
                needsCallId = true;
            } else if (list->normalBindings.size() == 1) {
                install(list->normalBindings.front());
            } else {
                install(this, &callAllBehaviours);
            }
        } else if (defaults.empty()) {
            install(this, &callUndefinedBehaviour);
        } else if (defaults.size() == 1) {
            install(defaults.front());
        } else {
            install(this, &callDefaultBindings);
        }
        // Without bindings the identifiers are still the initial pair.
        if (!needsCallId && bindings)
            bindings->currentCallId = CallId{bindings->nextCallId.origin, bindings->nextCallId.sequence - 1};
    }

    void* fastObject = nullptr;
    Function fastFunction = nullptr;
    // True while the fast path may run call-id bindings.
    bool needsCallId = false;

protected:
    ConcreteConnectorBaseN() { ConcreteConnectorBaseN::invalidateBehaviourList(); }

    // Calls every target that the hook's call list names with the arguments,
    // stamping the forwarded identifier on the targets that can observe it;
    // returns the last result.
    static R forwardThroughCallList(InvokeBase& hook, const CallId& incoming, const CallId& forwarded, A&... a)
    {
        Interceptor::CallListState state{nullptr, 0, &hook, incoming, 0};
        state.list = hook.getCallList(state.tag);
        if (!state.list)
            return R();
        if constexpr (std::is_void_v<R>) {
            while (ConcreteConnectorBaseN* target = nextTarget(state)) {
                if (target->needsCallId)
                    target->ensureBindings().currentCallId = forwarded;
                (*target)(a...);
            }
        } else {
            R result = R();
            while (ConcreteConnectorBaseN* target = nextTarget(state)) {
                if (target->needsCallId)
                    target->ensureBindings().currentCallId = forwarded;
                result = (*target)(a...);
            }
            return result;
        }
    }

private:
    template <auto Member, class Object>
    static IndexedBinder makeIndexedBinder(uint32_t index, Object* object)
    {
        static_assert(std::is_same_v<typename MemberEntry<Member>::Signature, R(uint32_t, A...)>,
                      "the member must take the index, then the behaviour's arguments");
        return IndexedBinder{index, makeBinding<Member>(object),
                             {nullptr, reinterpret_cast<Binding::Function>(&invokeBinding<R, A...>)}};
    }

    static ConcreteConnectorBaseN* nextTarget(Interceptor::CallListState& state)
    {
        while (InvokeBase* hook = state.list->next(state)) {
            if (auto* target = dynamic_cast<ConcreteConnectorBaseN*>(hook->getOwner()))
                return target;
        }
        return nullptr;
    }

    void install(void* object, Function function)
    {
        fastObject = object;
        fastFunction = function;
    }
    void install(const Binding& binding) { install(binding.object, reinterpret_cast<Function>(binding.function)); }

    static ConcreteConnectorBaseN* self(void* object) { return static_cast<ConcreteConnectorBaseN*>(object); }

    // Runs every binding in order with a fresh copy of each by-value argument
    // and returns the last result, or the zero result when there is none.
    static R callEach(const std::vector<Binding>& bindings, A&... a)
    {
        if constexpr (std::is_void_v<R>) {
            for (const Binding& binding : bindings)
                reinterpret_cast<Function>(binding.function)(binding.object, a...);
        } else {
            R result = R();
            for (const Binding& binding : bindings)
                result = reinterpret_cast<Function>(binding.function)(binding.object, a...);
            return result;
        }
    }

    static R resolveAndCall(void* object, A... a)
    {
        ConcreteConnectorBaseN* connector = self(object);
        connector->resolve();
        return connector->fastFunction(connector->fastObject, static_cast<A&&>(a)...);
    }

    static R callAllBehaviours(void* object, A... a) { return callEach(self(object)->activeList->normalBindings, a...); }

    static R callDefaultBindings(void* object, A... a) { return callEach(self(object)->bindings->defaults, a...); }

    // Installed only once resolve has made the connector's identifiers.
    static R callWithCallIds(void* object, A... a)
    {
        ConcreteConnectorBaseN* connector = self(object);
        Bindings& ids = *connector->bindings;
        const CallId id = ids.currentCallId;
        ids.currentCallId = ids.nextCallId;
        ++ids.nextCallId.sequence;
        const BehaviourList& list = *connector->activeList;
        if constexpr (std::is_void_v<R>) {
            for (const Binding& binding : list.callIdBindings) {
                const CallId copy = id;
                reinterpret_cast<CallIdFunction>(binding.function)(binding.object, &copy, a...);
            }
            callEach(list.normalBindings, a...);
        } else {
            R result = R();
            for (const Binding& binding : list.callIdBindings) {
                const CallId copy = id;
                result = reinterpret_cast<CallIdFunction>(binding.function)(binding.object, &copy, a...);
            }
            if (!list.normalBindings.empty())
                result = callEach(list.normalBindings, a...);
            return result;
        }
    }

    static R callUndefinedBehaviour(void* object, A...)
    {
        self(object)->reportUndefinedBehaviour();
        return R();
    }
};

template <class R>
using ConcreteConnectorBase0 = ConcreteConnectorBaseN<R>;
template <class A1, class R>
using ConcreteConnectorBase1 = ConcreteConnectorBaseN<R, A1>;
template <class A1, class A2, class R>
using ConcreteConnectorBase2 = ConcreteConnectorBaseN<R, A1, A2>;
template <class A1, class A2, class A3, class R>
using ConcreteConnectorBase3 = ConcreteConnectorBaseN<R, A1, A2, A3>;
template <class A1, class A2, class A3, class A4, class R>
using ConcreteConnectorBase4 = ConcreteConnectorBaseN<R, A1, A2, A3, A4>;
template <class A1, class A2, class A3, class A4, class A5, class R>
using ConcreteConnectorBase5 = ConcreteConnectorBaseN<R, A1, A2, A3, A4, A5>;

} // namespace kq

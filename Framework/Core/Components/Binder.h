// Turning an object and one of its member functions into a binding record,
// and the binder objects that add a port-array element's index to a call.
#pragma once

#include "Framework/Core/Components/ConnectorBase.h"

#include <cstdint>

namespace kq {

// The entry of one member function: a plain function that takes the object,
// converted to the class declaring the member, first. A virtual member is
// dispatched at every call, so the override of the dynamic type runs even
// when the binding was made in a base-class constructor.
template <auto Member, class Type = decltype(Member)>
struct MemberEntry;

template <auto Member, class Class_, class R, class... A>
struct MemberEntry<Member, R (Class_::*)(A...)>
{
    using Class = Class_;
    using Signature = R(A...);

    static void* objectWord(Class* object) { return object; }
    static R call(void* object, A... a) { return (static_cast<Class*>(object)->*Member)(static_cast<A&&>(a)...); }
};

template <auto Member, class Class_, class R, class... A>
struct MemberEntry<Member, R (Class_::*)(A...) const>
{
    using Class = Class_;
    using Signature = R(A...);

    static void* objectWord(const Class* object) { return const_cast<Class*>(object); }
    static R call(void* object, A... a)
    {
        return (static_cast<const Class*>(object)->*Member)(static_cast<A&&>(a)...);
    }
};

// Stores the member's entry and returns the object converted to the class
// that declares the member (a fixed offset, or through the virtual-base
// table for a member of a virtual base).
template <auto Member, class Object>
void* resolveMemberFunction(Object* object, ConnectorBase::Binding::Function& entry)
{
    using Entry = MemberEntry<Member>;
    entry = reinterpret_cast<ConnectorBase::Binding::Function>(&Entry::call);
    return Entry::objectWord(object);
}

// The same object and member always give an equal record.
template <auto Member, class Object>
ConnectorBase::Binding makeBinding(Object* object)
{
    ConnectorBase::Binding binding;
    binding.object = resolveMemberFunction<Member>(object, binding.function);
    return binding;
}

// Owned by the connector it is bound to; its self binding is what the
// connector runs.
struct IndexedBinder
{
    uint32_t index;
    ConnectorBase::Binding member;
    ConnectorBase::Binding self;

    const ConnectorBase::Binding& binding() const { return self; }

    // Same element and member; self takes no part.
    bool operator==(const IndexedBinder& other) const
    {
        return index == other.index && member == other.member;
    }
};

// Runs the binder's member with the element's index before the arguments.
template <class R, class... A>
R invokeBinding(void* binder, A... a)
{
    const IndexedBinder* indexed = static_cast<const IndexedBinder*>(binder);
    auto function = reinterpret_cast<R (*)(void*, uint32_t, A...)>(indexed->member.function);
    return function(indexed->member.object, indexed->index, static_cast<A&&>(a)...);
}

} // namespace kq

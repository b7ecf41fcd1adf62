// Objects that exist once per simulation: held by the global component
// "SingletonRegistry" of the simulation's component registry, counted by
// their users and destroyed once the simulation has ended and the last user
// has gone.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

#include <typeinfo>

namespace kq {

namespace details {

class SimulationSingletonRegistry
{
public:
    class Registry;

    // Destroys one singleton; owned by its registry entry.
    class DestroySingletonCallback
    {
    public:
        virtual void operator()() = 0;
        virtual ~DestroySingletonCallback() {}
    };

    // The simulation's "SingletonRegistry" component, created in the
    // component registry ("kq.ComponentRegistry") of the given global
    // interface registry when there is none; null without either registry.
    static Registry* instance(eslapi::CAInterface* globalInterface);

    static void* getSingleton(eslapi::CAInterface* globalInterface, const char* name, bool addReference);
    // The entry takes the callback.
    static void registerSingleton(eslapi::CAInterface* globalInterface, const char* name, void* object,
                                  DestroySingletonCallback* destroy);
    static void releaseSingleton(eslapi::CAInterface* globalInterface, const char* name);
    // Drops the hold that the simulation keeps from the component's creation;
    // called once, at the end of the simulation.
    static void releaseRegistry(eslapi::CAInterface* globalInterface);
};

} // namespace details

class SimulationSingletonBase
{
protected:
    template <class T>
    class DestroyThat : public details::SimulationSingletonRegistry::DestroySingletonCallback
    {
    public:
        explicit DestroyThat(T* object) : object_(object) {}
        void operator()() override { delete object_; }

    private:
        T* object_;
    };
};

// A user's handle on the simulation's T, keyed by T's run-time type name.
template <class T>
class SimulationSingleton : public SimulationSingletonBase
{
public:
    // Context is the component's simulation context (kq::SimulationContext
    // or a class derived from it), or null.
    template <class Context>
    explicit SimulationSingleton(Context* context)
        : globalInterface_(context ? context->getGlobalInterface() : nullptr)
    {
        typedef details::SimulationSingletonRegistry Registry;
        if (!Registry::instance(globalInterface_)) {
            // Without a simulation the handle keeps a T of its own.
            object_ = new T();
            return;
        }
        object_ = static_cast<T*>(Registry::getSingleton(globalInterface_, key(), true));
        if (!object_) {
            object_ = new T();
            Registry::registerSingleton(globalInterface_, key(), object_, new DestroyThat<T>(object_));
        }
        shared_ = true;
    }

    ~SimulationSingleton()
    {
        if (shared_)
            details::SimulationSingletonRegistry::releaseSingleton(globalInterface_, key());
        else
            delete object_;
    }

    SimulationSingleton(const SimulationSingleton&) = delete;
    SimulationSingleton& operator=(const SimulationSingleton&) = delete;

    T* get() const { return object_; }
    T* operator->() const { return object_; }

    static const char* key() { return typeid(T).name(); }

private:
    eslapi::CAInterface* globalInterface_;
    T* object_ = nullptr;
    bool shared_ = false;
};

} // namespace kq

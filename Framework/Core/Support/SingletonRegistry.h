// One object of a type per process, shared by every module of the process
// (the program and the libraries it loads, each with its own copy of this
// code). The modules meet in one registry record, published through the
// environment variable "BK_SINGLETON_REGISTRY_<pid>".
#pragma once

#include "Framework/Core/Support/CriticalSection.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <typeinfo>

namespace kq {

// The shared record. Separately built modules work on it in place, so its
// layout is fixed; the header fields are the only check.
struct ProcessSingletonRegistry
{
    static constexpr uint64_t kSize = 104;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kMagic = 1900;

    uint64_t size;
    uint32_t version;
    uint32_t magic;
    int64_t holds;
    uint8_t released;
    uint8_t padding[7];
    // The name-to-entry map; its representation is private to the registry
    // code, which every module compiles from the same source.
    alignas(8) unsigned char entries[64];
    CriticalSection lock;

    // This process's record, adopted from the environment or created and
    // published.
    static ProcessSingletonRegistry* instance();
    // "BK_SINGLETON_REGISTRY_" followed by the decimal process id.
    static std::string environmentName();
    // The module's exit-time release of its hold on the record.
    static void releaseModuleHold();
};

// The object registered under the name, or null; addReference raises the
// entry's count.
void* getProcessSingleton(const char* name, bool addReference);
// Enters the object under the name with count 1 and this module as owner,
// replacing an entry of that name.
void registerProcessSingleton(const char* name, void* object);
// Lowers the entry's count; at zero the entry goes. True when it went and
// this module had registered it.
bool releaseProcessSingleton(const char* name);

namespace details {

class SingletonRegistry
{
protected:
    static void* getSingleton(const char* name, bool addReference)
    {
        return getProcessSingleton(name, addReference);
    }
    static void registerSingleton(const char* name, void* object)
    {
        registerProcessSingleton(name, object);
    }
    static bool releaseSingleton(const char* name)
    {
        return releaseProcessSingleton(name);
    }
};

} // namespace details

// The one T of the process, keyed by T's run-time type name. The object is
// never destroyed; at exit the module gives its reference back.
template <class T>
class Singleton : protected details::SingletonRegistry
{
public:
    // Gets the process's T, creating and registering it when no module has
    // one yet. The first call in a module registers the module's release.
    static T* get()
    {
        T*& object = modulePointer();
        if (!object) {
            object = acquire();
            std::atexit(&releaseAtExit);
        }
        return object;
    }

    static const char* key() { return typeid(T).name(); }

protected:
    static T* acquire()
    {
        T* object = static_cast<T*>(getSingleton(key(), true));
        if (!object) {
            object = new T();
            registerSingleton(key(), object);
        }
        return object;
    }

    static T*& modulePointer()
    {
        static T* object = nullptr;
        return object;
    }

private:
    static void releaseAtExit() { releaseSingleton(key()); }
};

// A base of objects that keep the process's T alive while they exist: each
// holds exactly one reference.
template <class T>
class SingletonDependency : public Singleton<T>
{
public:
    SingletonDependency()
    {
        T*& object = Singleton<T>::modulePointer();
        if (object) {
            // The entry may have gone with its last reference; the object
            // itself lives on and is entered again.
            if (!details::SingletonRegistry::getSingleton(Singleton<T>::key(), true))
                details::SingletonRegistry::registerSingleton(Singleton<T>::key(), object);
        } else
            object = Singleton<T>::acquire();
    }
    ~SingletonDependency() { details::SingletonRegistry::releaseSingleton(Singleton<T>::key()); }
    SingletonDependency(const SingletonDependency&) = delete;
    SingletonDependency& operator=(const SingletonDependency&) = delete;

    T* singleton() const { return Singleton<T>::modulePointer(); }
};

} // namespace kq

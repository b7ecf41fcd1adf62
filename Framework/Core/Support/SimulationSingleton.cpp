#include "Framework/Core/Support/SimulationSingleton.h"

#include "Framework/Core/Support/CriticalSection.h"
#include "Framework/Core/eslapi/CAInterfaceRegistry.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kq {
namespace details {

namespace {

const char kComponentName[] = "SingletonRegistry";
const char kInterfaceName[] = "kq.SingletonRegistry";

} // namespace

class SimulationSingletonRegistry::Registry : public eslapi::CAInterface
{
public:
    explicit Registry(ComponentRegistry* components)
        : components_(components), interfaces_(kComponentName)
    {
        interfaces_.RegisterInterface(kInterfaceName, 0, this);
        lock_.create();
    }

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        return interfaces_.ObtainInterface(ifName, minRev, actualRev);
    }

    void* get(const char* name, bool addReference)
    {
        enterCall();
        void* object = nullptr;
        auto found = entries_.find(name);
        if (found != entries_.end()) {
            if (addReference && found->second.count++ == 0)
                ++holds_; // the entry holds the component again
            object = found->second.object;
        }
        leaveCall();
        return object;
    }

    void add(const char* name, void* object, DestroySingletonCallback* destroy)
    {
        enterCall();
        Entry& entry = entries_[name];
        // A replaced entry that still had users keeps its one hold.
        if (entry.count <= 0)
            ++holds_;
        if (entry.destroy != destroy)
            delete entry.destroy;
        entry = Entry{object, 1, destroy};
        leaveCall();
    }

    void release(const char* name)
    {
        enterCall();
        auto found = entries_.find(name);
        if (found != entries_.end() && found->second.count > 0 && --found->second.count == 0)
            --holds_; // never the last: the call holds the component
        leaveCall();
    }

    void releaseCreationHold()
    {
        enterCall();
        --holds_;
        leaveCall();
    }

private:
    struct Entry
    {
        void* object = nullptr;
        int32_t count = 0;
        DestroySingletonCallback* destroy = nullptr;
    };

    ~Registry() override
    {
        lock_.lock();
        for (auto& named : entries_) {
            Entry& entry = named.second;
            if (entry.count == 0 && entry.destroy) {
                (*entry.destroy)();
                entry.object = nullptr;
                delete entry.destroy;
                entry.destroy = nullptr;
            }
        }
        entries_.clear();
        lock_.unlock();
        components_->unregisterComponent(kComponentName);
        lock_.destroy();
    }

    void enterCall()
    {
        lock_.lock();
        ++holds_;
    }

    void leaveCall()
    {
        if (holds_ > 1) {
            --holds_;
            lock_.unlock();
        } else {
            lock_.unlock();
            delete this;
        }
    }

    ComponentRegistry* components_;
    eslapi::CAInterfaceRegistry interfaces_;
    std::unordered_map<std::string, Entry> entries_;
    CriticalSection lock_;
    int32_t holds_ = 1;
};

SimulationSingletonRegistry::Registry* SimulationSingletonRegistry::instance(eslapi::CAInterface* globalInterface)
{
    if (!globalInterface)
        return nullptr;
    auto* components =
        static_cast<ComponentRegistry*>(globalInterface->ObtainInterface(ComponentRegistry::IFNAME(), 0, nullptr));
    if (!components)
        return nullptr;
    if (eslapi::CAInterface* component = components->findComponent(kComponentName))
        return static_cast<Registry*>(component->ObtainInterface(kInterfaceName, 0, nullptr));
    Registry* registry = new Registry(components);
    components->registerComponent(kComponentName, registry);
    return registry;
}

void* SimulationSingletonRegistry::getSingleton(eslapi::CAInterface* globalInterface, const char* name,
                                                bool addReference)
{
    Registry* registry = instance(globalInterface);
    return registry ? registry->get(name, addReference) : nullptr;
}

void SimulationSingletonRegistry::registerSingleton(eslapi::CAInterface* globalInterface, const char* name,
                                                    void* object, DestroySingletonCallback* destroy)
{
    if (Registry* registry = instance(globalInterface))
        registry->add(name, object, destroy);
    else
        delete destroy;
}

void SimulationSingletonRegistry::releaseSingleton(eslapi::CAInterface* globalInterface, const char* name)
{
    if (Registry* registry = instance(globalInterface))
        registry->release(name);
}

void SimulationSingletonRegistry::releaseRegistry(eslapi::CAInterface* globalInterface)
{
    if (Registry* registry = instance(globalInterface))
        registry->releaseCreationHold();
}

} // namespace details
} // namespace kq

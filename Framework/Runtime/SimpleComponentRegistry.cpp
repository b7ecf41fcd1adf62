#include "Framework/Runtime/SimpleComponentRegistry.h"

#include <cstring>

namespace kq {

eslapi::CAInterface* SimpleComponentRegistry::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                              eslapi::if_rev_t* actualRev)
{
    if (owner)
        return owner->ObtainInterface(ifName, minRev, actualRev);
    if (!ifName || minRev != 0)
        return nullptr;
    if (std::strcmp(ifName, eslapi::CAInterface::IFNAME()) != 0 && std::strcmp(ifName, IFNAME()) != 0)
        return nullptr;
    if (actualRev)
        *actualRev = 0;
    return this;
}

eslapi::CAInterface* SimpleComponentRegistry::findComponent(const char* name)
{
    if (!name)
        return nullptr;
    auto found = components.find(name);
    return found == components.end() ? nullptr : found->second.component;
}

void SimpleComponentRegistry::registerComponent(const char* name, eslapi::CAInterface* component)
{
    if (!name || !component)
        return;
    components[name] = Entry{1, 0, component};
}

void SimpleComponentRegistry::unregisterComponent(const char* name)
{
    if (name)
        components.erase(name);
}

void SimpleComponentRegistry::forEachComponent(Visitor* visitor)
{
    if (!visitor)
        return;
    for (auto& entry : components)
        if (entry.second.references != 0)
            visitor->visitComponent(entry.first.c_str(), entry.second.component);
}

void SimpleComponentRegistry::clearReferences(const char* name)
{
    if (!name)
        return;
    auto found = components.find(name);
    if (found != components.end())
        found->second.references = 0;
}

int32_t SimpleComponentRegistry::addReference(const char* name, int32_t delta)
{
    if (!name)
        return 0;
    auto found = components.find(name);
    if (found == components.end())
        return 0;
    found->second.references += delta;
    return found->second.references;
}

} // namespace kq

#include "Framework/Core/Services/KQTraceManager.h"

#include "Framework/Core/eslapi/CAInterfaceRegistry.h"
#include "Framework/Core/eslapi/QEDI.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

const char* const modelTraceName = "ModelModelTraceInterface";
const char* const pluginHint = "You need a newer release of the tool to work with this plugin.\n";

template <class T>
T* obtain(eslapi::CAInterface* from, const char* name, eslapi::if_rev_t revision)
{
    return static_cast<T*>(from->ObtainInterface(name, revision, nullptr));
}

} // namespace

KQTraceManager::KQTraceManager(const std::map<std::string, eslapi::CAInterface*>& interfaces)
{
    using XTV::v1::ComponentTraceInterface;
    using XTV::v1::SystemTraceInterface;

    for (const auto& entry : interfaces)
    {
        const std::string& name = entry.first;
        eslapi::CAInterface* found = entry.second;
        if (!found)
            continue;
        if (auto* nested = obtain<SystemTraceInterface>(found, SystemTraceInterface::IFNAME(), 0))
        {
            for (uint32_t i = 0; i < nested->GetNumOfTraceComponents(); ++i)
            {
                // A path without a registry is listed nowhere: walkers take
                // every listed registry as one to walk.
                ComponentTraceInterface* trace = nested->GetComponentTrace(i);
                if (!trace)
                    continue;
                const char* path = nested->GetComponentTracePath(i);
                const std::string fullPath = path && path[0] ? name + "." + path : name;
                paths_.emplace(fullPath, trace);
            }
        }
        else if (auto* trace = obtain<ComponentTraceInterface>(found, ComponentTraceInterface::IFNAME(),
                                                               ComponentTraceInterface::IFREVISION()))
            paths_.emplace(name, trace);
        else if (!modelTrace_)
            modelTrace_ = found->ObtainInterface(modelTraceName, 0, nullptr);
    }
    if (interfaces.empty())
        return;
    top_ = interfaces.begin()->second;
    if (!top_)
        return;
    registry_ = obtain<eslapi::CAInterfaceRegistryIF>(top_, eslapi::CAInterfaceRegistryIF::IFNAME(), 0);
    if (!registry_)
        return;
    if (auto* withHint = dynamic_cast<eslapi::CAInterfaceRegistry*>(registry_))
        withHint->SetRevisionErrorMessage(pluginHint);
    registry_->RegisterInterface(IFNAME(), IFREVISION(), this);
    registry_->RegisterInterface(eslapi::QEDI::IFNAME(), eslapi::QEDI::IFREVISION(), top_);
    if (modelTrace_)
        registry_->RegisterInterface(modelTraceName, 0, modelTrace_);
}

KQTraceManager::~KQTraceManager() = default;

eslapi::CAInterface* KQTraceManager::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                     eslapi::if_rev_t* actualRev)
{
    if (registry_)
        return registry_->ObtainInterface(ifName, minRev, actualRev);
    if (std::strcmp(ifName, IFNAME()) == 0)
    {
        if (minRev > IFREVISION())
        {
            std::fprintf(stderr,
                         "Error: Newer revision '%u' of interface '%s' requested than available (%u).\n"
                         "You need a newer release of the tool to work with this trace plugin.\n",
                         minRev, IFNAME(), IFREVISION());
            return nullptr;
        }
        if (actualRev)
            *actualRev = IFREVISION();
        return this;
    }
    if (std::strcmp(ifName, eslapi::CAInterface::IFNAME()) == 0 && minRev == 0)
    {
        if (actualRev)
            *actualRev = 0;
        return this;
    }
    return nullptr;
}

uint32_t KQTraceManager::GetNumOfTraceComponents()
{
    return static_cast<uint32_t>(paths_.size());
}

const KQTraceManager::PathMap::value_type* KQTraceManager::entryAt(uint32_t index) const
{
    if (index >= paths_.size())
        return nullptr;
    return &*std::next(paths_.begin(), index);
}

const char* KQTraceManager::GetComponentTracePath(uint32_t index)
{
    const PathMap::value_type* entry = entryAt(index);
    return entry ? entry->first.c_str() : nullptr;
}

XTV::v1::ComponentTraceInterface* KQTraceManager::GetComponentTrace(const char* path)
{
    if (!path)
        return nullptr;
    auto it = paths_.find(path);
    return it != paths_.end() ? it->second : nullptr;
}

XTV::v1::ComponentTraceInterface* KQTraceManager::GetComponentTrace(uint32_t index)
{
    const PathMap::value_type* entry = entryAt(index);
    return entry ? entry->second : nullptr;
}

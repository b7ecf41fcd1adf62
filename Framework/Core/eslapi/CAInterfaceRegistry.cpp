#include "Framework/Core/eslapi/CAInterfaceRegistry.h"

#include <cstdio>

namespace eslapi {

CAInterfaceRegistry::CAInterfaceRegistry(const char* name, bool registerAsRegistry)
    : name_(name ? name : "")
{
    RegisterInterface(CAInterface::IFNAME(), CAInterface::IFREVISION(), this);
    if (registerAsRegistry)
        RegisterInterface(CAInterfaceRegistryIF::IFNAME(), CAInterfaceRegistryIF::IFREVISION(), this);
}

CAInterfaceRegistry::~CAInterfaceRegistry() = default;

CAInterface* CAInterfaceRegistry::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    if (!ifName || !*ifName)
        return nullptr;
    auto found = entries_.find(ifName);
    if (found == entries_.end())
        return nullptr;
    const Entry& entry = found->second;
    if (entry.revision >= minRev) {
        if (actualRev)
            *actualRev = entry.revision;
        return entry.pointer;
    }
    if (revisionError_)
        std::fprintf(stderr, "Error: Newer revision '%u' of interface '%s' requested than available (%u).\n       %s",
                     minRev, ifName, entry.revision, revisionHint_ ? revisionHint_ : "");
    return nullptr;
}

void CAInterfaceRegistry::RegisterInterface(if_name_t ifName, if_rev_t ifRev, CAInterface* ifPtr)
{
    if (!ifPtr || !ifName || !*ifName)
        return;
    auto inserted = entries_.emplace(ifName, Entry{ifRev, ifPtr});
    Entry& entry = inserted.first->second;
    if (!inserted.second && entry.revision <= ifRev)
        entry = Entry{ifRev, ifPtr};
}

void CAInterfaceRegistry::UnregisterInterface(if_name_t ifName)
{
    if (ifName)
        entries_.erase(ifName);
}

void CAInterfaceRegistry::ForEachInterface(InterfaceVisitor* visitor)
{
    if (!visitor)
        return;
    for (const auto& entry : entries_)
        visitor->visitInterface(entry.first.c_str(), entry.second.revision);
}

const char* CAInterfaceRegistry::GetName() const
{
    return name_.c_str();
}

void CAInterfaceRegistry::SetRevisionErrorMessage(const char* hint)
{
    revisionError_ = true;
    revisionHint_ = hint;
}

} // namespace eslapi

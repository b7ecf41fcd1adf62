#include "Framework/Core/Components/PortPublication.h"

#include "Framework/Core/Components/NullPort.h"
#include "Framework/Core/Support/SingletonRegistry.h"

#include <iostream>

namespace kq {

namespace {

// Obtained before anything runs: failed lookups on any thread then share the
// one null port of the process.
[[maybe_unused]] NullPort* const startupNullPort = Singleton<NullPort>::get();

} // namespace

bool PublishedPorts::publish(ComponentBase& owner, const std::string& name, Port* port)
{
    if (ports.count(name))
        std::cout << "publishPeerPort(" << name << ", " << port->getHierarchicalName() << " @"
                  << static_cast<const void*>(port) << ") : a port with that name already exists!" << std::endl;
    ports.emplace(name, port);
    port->setName(name);
    port->setParent(&owner);
    return true;
}

Port* PublishedPorts::find(const ComponentBase& owner, const std::string& name) const
{
    std::map<std::string, Port*>::const_iterator found = ports.find(name);
    if (found != ports.end())
        return found->second;
    std::cout << "findPort() failed for '" << name << "' in " << owner.getHierarchicalName() << " ("
              << owner.getTypeName() << ")" << std::endl;
    std::cout << "Published ports are:" << std::endl;
    for (const auto& entry : ports)
        std::cout << "\t" << entry.first << "\t" << entry.second->getTypeName() << std::endl;
    return Singleton<NullPort>::get();
}

std::string portArrayElementName(const std::string& name, int index)
{
    return name + "[" + std::to_string(index) + "]";
}

std::string qediInterfaceKey(const std::string& instanceName, const std::string& suffix)
{
    return suffix.empty() ? instanceName : instanceName + "." + suffix;
}

void copyQEDIInterfaces(const QEDIInterfaceMap& interfaces, QEDIInterfaceMap& map, const std::string& prefix)
{
    for (const auto& entry : interfaces)
        map.emplace(prefix + entry.first, entry.second);
}

} // namespace kq

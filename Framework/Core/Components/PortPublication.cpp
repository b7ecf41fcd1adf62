#include "Framework/Core/Components/PortPublication.h"

#include "Framework/Core/Components/NullPort.h"
#include "Framework/Core/Support/SingletonRegistry.h"

#include <iostream>
#include <utility>

namespace kq {

namespace {

// Obtained before anything runs: failed lookups on any thread then share the
// one null port of the process.
[[maybe_unused]] NullPort* const startupNullPort = Singleton<NullPort>::get();

} // namespace

bool PublishedPorts::publish(ComponentBase& owner, const std::string& name, Port* port)
{
    if (!ports.try_emplace(name, port).second)
        std::cout << "publishPeerPort(" << name << ", " << port->getHierarchicalName() << " @"
                  << static_cast<const void*>(port) << ") : a port with that name already exists!" << std::endl;
    port->setName(name);
    port->setParent(&owner);
    return true;
}

void PublishedPorts::publishOnDemand(const std::string& name, uint32_t size, PortMaker make)
{
    onDemand[name] = OnDemandArray{size, std::move(make)};
}

Port* PublishedPorts::find(ComponentBase& owner, const std::string& name)
{
    std::map<std::string, Port*>::const_iterator found = ports.find(name);
    if (found != ports.end())
        return found->second;
    if (Port* made = makeOnDemand(owner, name))
        return made;
    std::cout << "findPort() failed for '" << name << "' in " << owner.getHierarchicalName() << " ("
              << owner.getTypeName() << ")" << std::endl;
    std::cout << "Published ports are:" << std::endl;
    // The elements of arrays published on demand are made, so that each is
    // listed with its type.
    for (const auto& entry : all(owner))
        std::cout << "\t" << entry.first << "\t" << entry.second->getTypeName() << std::endl;
    return Singleton<NullPort>::get();
}

const std::map<std::string, Port*>& PublishedPorts::all(ComponentBase& owner)
{
    for (const auto& [name, array] : onDemand)
        for (uint32_t index = 0; index < array.size; ++index)
            find(owner, portArrayElementName(name, int(index)));
    return ports;
}

Port* PublishedPorts::makeOnDemand(ComponentBase& owner, const std::string& name)
{
    size_t open = name.rfind('[');
    if (open == std::string::npos || open + 2 >= name.size() || name.back() != ']')
        return nullptr;
    std::map<std::string, OnDemandArray>::iterator array = onDemand.find(name.substr(0, open));
    if (array == onDemand.end())
        return nullptr;
    uint64_t index = 0;
    for (size_t at = open + 1; at + 1 < name.size(); ++at) {
        char digit = name[at];
        if (digit < '0' || digit > '9' || index >= array->second.size)
            return nullptr;
        index = index * 10 + uint64_t(digit - '0');
    }
    // Only the name that portArrayElementName gives: "x[01]" is no element.
    if (index >= array->second.size || portArrayElementName(array->first, int(index)) != name)
        return nullptr;
    Port* port = array->second.make(uint32_t(index));
    publish(owner, name, port);
    return port;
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

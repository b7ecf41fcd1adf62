// The published-port and debug-interface tables that both component bases
// keep, with their lookup rules and diagnostics.
#pragma once

#include "Framework/Core/Components/ComponentBase.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace kq {

class PublishedPorts
{
public:
    // Enters the port under the name and adopts it; a second port under a
    // taken name is reported and the first one keeps the name.
    bool publish(ComponentBase& owner, const std::string& name, Port* port);
    // Enters "name[0]" to "name[size - 1]" without their ports: the first
    // lookup of an element has make(index) make its port, which the caller
    // owns, and publishes it. A wide array of which a platform connects a
    // few elements costs nothing for the rest, until a failed lookup lists
    // them all.
    using PortMaker = std::function<Port*(uint32_t index)>;
    void publishOnDemand(const std::string& name, uint32_t size, PortMaker make);
    Port* find(ComponentBase& owner, const std::string& name);
    // Every port by its published name ("name[index]" for an array element),
    // the elements of arrays published on demand made first.
    const std::map<std::string, Port*>& all(ComponentBase& owner);

private:
    struct OnDemandArray
    {
        uint32_t size;
        PortMaker make;
    };

    // The element's port made and published, or null when the name is no
    // element of an array published on demand.
    Port* makeOnDemand(ComponentBase& owner, const std::string& name);

    std::map<std::string, Port*> ports;
    std::map<std::string, OnDemandArray> onDemand;
};

// "name[index]": the published name of a port array element.
std::string portArrayElementName(const std::string& name, int index);

// The key of a debug interface: the instance name, with ".suffix" when the
// suffix is not empty.
std::string qediInterfaceKey(const std::string& instanceName, const std::string& suffix);

// Copies the interfaces under prefix + key; keys already in the map keep
// their values.
void copyQEDIInterfaces(const QEDIInterfaceMap& interfaces, QEDIInterfaceMap& map, const std::string& prefix);

} // namespace kq

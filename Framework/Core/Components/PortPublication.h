// The published-port and debug-interface tables that both component bases
// keep, with their lookup rules and diagnostics.
#pragma once

#include "Framework/Core/Components/ComponentBase.h"

#include <map>
#include <string>

namespace kq {

class PublishedPorts
{
public:
    // Enters the port under the name and adopts it; a second port under a
    // taken name is reported and the first one keeps the name.
    bool publish(ComponentBase& owner, const std::string& name, Port* port);
    Port* find(const ComponentBase& owner, const std::string& name) const;
    // Every port by its published name ("name[index]" for an array element).
    const std::map<std::string, Port*>& all() const { return ports; }

private:
    std::map<std::string, Port*> ports;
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

// Every component of the hierarchy: a node that can be asked for its ports by
// name.
#pragma once

#include "Framework/Core/Components/Node.h"

#include <map>
#include <string>

namespace eslapi {
class CAInterface;
}

namespace kq {

class Port;

// The debug interfaces of a hierarchy, keyed by hierarchical name.
typedef std::map<std::string, eslapi::CAInterface*> QEDIInterfaceMap;

// The base that puts a component into a threading domain; it carries nothing.
class MTDomainBase
{
};

class ComponentBase : public Node, public MTDomainBase
{
public:
    // The element of a port array: the name followed by "[index]".
    virtual Port* findPort(const std::string& name, int index) = 0;
    // Never null: a failed lookup answers the process-wide null port.
    virtual Port* findPort(const std::string& name) = 0;
};

} // namespace kq

#include "Framework/Core/Components/ComponentWithPorts.h"

#include <typeinfo>
#include <utility>

namespace kq {

ComponentWithPorts::ComponentWithPorts(const std::string& instanceName)
    : NodeImplWithBase<ComponentBase>(instanceName)
{
}

ComponentWithPorts::~ComponentWithPorts()
{
    for (ComponentBase* subcomponent : subcomponents)
        delete subcomponent;
}

std::string ComponentWithPorts::getTypeName() const
{
    return typeNameOf(typeid(*this));
}

Port* ComponentWithPorts::findPort(const std::string& name, int index)
{
    return findPort(portArrayElementName(name, index));
}

Port* ComponentWithPorts::findPort(const std::string& name)
{
    return publishedPorts.find(*this, name);
}

void ComponentWithPorts::onSubcomponentAdded(ComponentBase*) {}

void ComponentWithPorts::onSubcomponentRemoved(ComponentBase*) {}

void ComponentWithPorts::populateQEDIMapHook(QEDIInterfaceMap&, const std::string&) {}

void ComponentWithPorts::populateQEDIMap(QEDIInterfaceMap& map, const std::string& prefix)
{
    copyQEDIInterfaces(qediInterfaces, map, prefix);
    populateQEDIMapHook(map, prefix);
}

bool ComponentWithPorts::publishPeerPort(const std::string& name, Port* port)
{
    return publishedPorts.publish(*this, name, port);
}

bool ComponentWithPorts::publishPeerPort(const std::string& name, int index, Port* port)
{
    return publishPeerPort(portArrayElementName(name, index), port);
}

void ComponentWithPorts::publishPortArrayOnDemand(const std::string& name, uint32_t size, PublishedPorts::PortMaker make)
{
    publishedPorts.publishOnDemand(name, size, std::move(make));
}

void ComponentWithPorts::addSubcomponent(ComponentBase* subcomponent)
{
    subcomponents.push_back(subcomponent);
    subcomponent->setParent(this);
    onSubcomponentAdded(subcomponent);
}

void ComponentWithPorts::addQEDIInterface(const std::string& suffix, eslapi::CAInterface* interface)
{
    qediInterfaces.emplace(qediInterfaceKey(getName(), suffix), interface);
}

} // namespace kq

#include "Framework/Core/Components/Component.h"


#include <cstdlib>
#include <iostream>
#include <typeinfo>
#include <utility>

namespace kq {

std::string instanceNameOf(const std::string& name)
{
    size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string hierarchicalNameOf(const std::string& name)
{
    size_t colon = name.rfind(':');
    if (colon == std::string::npos)
        return name;
    std::string result = name;
    result[colon] = '.';
    return result;
}

void Component::stream_t::output(const char* text)
{
    if (!*text)
        return;
    last = text;
    owner->message(last, level);
}

Component::Component(const std::string& name, scx::SimulationContext* context)
    : NodeImplWithBase<ComponentBase>(instanceNameOf(name)),
      hierarchicalName(hierarchicalNameOf(name)), simulationContext(context)
{
    controlPort.populateQEDIMap.setLocal(true);
    controlPort.connectTo(internalControlPort);
    publishPeerPort("$control", &controlPort);
}

Component::~Component()
{
    for (ComponentBase* subcomponent : subcomponents)
        delete subcomponent;
}

std::ostream& Component::levelStream(int level)
{
    std::unique_ptr<stream_t>& stream = streams[level - MessageFatal];
    if (!stream)
        stream.reset(new stream_t(this, level));
    return *stream;
}

std::string Component::getTypeName() const
{
    return typeNameOf(typeid(*this));
}

Port* Component::findPort(const std::string& name, int index)
{
    return findPort(portArrayElementName(name, index));
}

Port* Component::findPort(const std::string& name)
{
    return publishedPorts.find(*this, name);
}

bool Component::publishPeerPort(const std::string& name, Port* port)
{
    return publishedPorts.publish(*this, name, port);
}

bool Component::publishPeerPort(const std::string& name, int index, Port* port)
{
    return publishPeerPort(portArrayElementName(name, index), port);
}

void Component::publishPortArrayOnDemand(const std::string& name, uint32_t size, PublishedPorts::PortMaker make)
{
    publishedPorts.publishOnDemand(name, size, std::move(make));
}

void Component::addSubcomponent(ComponentBase* subcomponent)
{
    subcomponents.push_back(subcomponent);
    subcomponent->setParent(this);
    internalControlPort.connectTo(*subcomponent->findPort("$control"));
}

void Component::addQEDIInterface(const std::string& suffix, eslapi::CAInterface* interface)
{
    qediInterfaces.emplace(qediInterfaceKey(getName(), suffix), interface);
}

eslapi::CAInterface* Component::removeQEDIInterface(const std::string& suffix)
{
    QEDIInterfaceMap::iterator found = qediInterfaces.find(qediInterfaceKey(getName(), suffix));
    if (found == qediInterfaces.end())
        return nullptr;
    eslapi::CAInterface* interface = found->second;
    qediInterfaces.erase(found);
    return interface;
}

void Component::populateQEDIMap(QEDIInterfaceMap& map, const std::string& prefix)
{
    copyQEDIInterfaces(qediInterfaces, map, prefix);
    if (!internalControlPort.populateQEDIMap.isUnbound())
    {
        std::string name = getName();
        internalControlPort.populateQEDIMap(map, name.empty() ? prefix : prefix + name + ".");
    }
}

void Component::message(const std::string& text, int level)
{
    if (!controlPort.message.isUnbound())
    {
        controlPort.message(text, level);
        return;
    }
    std::cout << messagePrefix(level) << text << std::endl;
    if (level == MessageFatal)
        std::abort();
}

void Component::messagef(int level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = formatMessage(format, arguments);
    va_end(arguments);
    message(text, level);
}

} // namespace kq

// The base of generated components: published ports, owned sub-components
// and the debug interfaces handed on when the simulation collects them.
#pragma once

#include "Framework/Core/Components/ComponentBase.h"
#include "Framework/Core/Components/PortPublication.h"

#include <list>
#include <map>
#include <string>

namespace kq {

class ComponentWithPorts : public NodeImplWithBase<ComponentBase>
{
public:
    explicit ComponentWithPorts(const std::string& instanceName);
    // Deletes the sub-components in the order they were added.
    ~ComponentWithPorts() override;

    std::string getTypeName() const override;
    Port* findPort(const std::string& name, int index) override;
    Port* findPort(const std::string& name) override;

    virtual void onSubcomponentAdded(ComponentBase* subcomponent);
    virtual void onSubcomponentRemoved(ComponentBase* subcomponent);
    virtual void populateQEDIMapHook(QEDIInterfaceMap& map, const std::string& prefix);
    virtual void populateQEDIMap(QEDIInterfaceMap& map, const std::string& prefix);

    const std::map<std::string, Port*>& getPublishedPorts() { return publishedPorts.all(*this); }
    bool publishPeerPort(const std::string& name, Port* port);
    bool publishPeerPort(const std::string& name, int index, Port* port);
    // The elements of the port array are made on their first lookup.
    void publishPortArrayOnDemand(const std::string& name, uint32_t size, PublishedPorts::PortMaker make);
    // Takes ownership of the sub-component and adopts it.
    void addSubcomponent(ComponentBase* subcomponent);
    void addQEDIInterface(const std::string& suffix, eslapi::CAInterface* interface);

private:
    PublishedPorts publishedPorts;
    QEDIInterfaceMap qediInterfaces;
    std::list<ComponentBase*> subcomponents;
};

} // namespace kq

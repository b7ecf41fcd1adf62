#include "cache/coherency/pvbusslave_t.h"

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/Params.h"
#include "pv/BusSlave.h"

#include <iostream>

namespace pv {

DVM::error_response_t pvbusslave_t::dvm_node_t::handleLocally(DVMNode*, int, DVM::Message* message)
{
    bool handled = port.dvm_handler && port.dvm_handler->handleDVMMessage(port.port_index, message);
    return handled ? DVM::ResponseOK : DVM::ResponseError;
}

pvbusslave_t::pvbusslave_t() = default;

pvbusslave_t::~pvbusslave_t()
{
    // The ports the sub-components still hold go before this object does.
    routed_ports.clear();
}

void pvbusslave_t::initialise(scx::SimulationContext* context, uint32_t index, const std::string& name,
                              uint64_t size, device_if* deviceInterface, kq::Component* component, bool withRouter,
                              const slave_config_t& configuration)
{
    port_index = index;
    device_ = deviceInterface;
    const std::string base = name + "[" + std::to_string(index) + "]";
    auto subcomponentName = [component](const std::string& text) {
        return component ? component->getHierarchicalName() + ":" + text : text;
    };

    BusSlave* busSlave = createBusSlave(subcomponentName(base), context, size, 3);
    busSlave->forwardStorageQuestions();
    busSlave->serveEveryBeat();
    busSlave->offerStorageOnRoutes();
    if (component) {
        component->addSubcomponent(busSlave);
        busSlave->nameBusNode(component->getHierarchicalName());
    } else {
        slave.reset(busSlave);
    }
    // Far atomics reach the owner, which performs them or passes them on.
    busSlave->setDeviceTakesFarAtomics(true);
    busSlave->device.connectTo(device);
    device.read.bindIndexed<&pvbusslave_t::read>(port_index, this);
    device.write.bindIndexed<&pvbusslave_t::write>(port_index, this);
    device.debugRead.bindIndexed<&pvbusslave_t::debugRead>(port_index, this);
    device.debugWrite.bindIndexed<&pvbusslave_t::debugWrite>(port_index, this);
    control.connectTo(busSlave->control);
    router = nullptr;

    if (withRouter) {
        kq::ComponentFactory* factory = PVBusMapper_GetFactory();
        router = factory->instantiate(subcomponentName(base + "_router"), nullptr, kq::Params());
        factory->release();
        if (component)
            component->addSubcomponent(router);
        else
            ownedRouter.reset(router);
        router->findPort("control")->connectTo(mapper_control);
        mapper_control.remap.bindIndexed<&pvbusslave_t::remap>(port_index, this);
        connectTo(*router->findPort("pvbus_s"));
        router->findPort("pvbus_m", 0)->connectTo(busSlave->pvbus_s);
    } else {
        connectTo(busSlave->pvbus_s);
    }
    if (!control.configure.isUnbound()) {
        slave_config_t copy = configuration;
        control.configure(&copy);
    }
}

void pvbusslave_t::initialiseWithDVM(scx::SimulationContext* context, uint32_t index, const std::string& name,
                                     uint64_t size, device_if* deviceInterface, dvm_handler_if* handler,
                                     kq::Component* component, const slave_config_t& configuration)
{
    if (handler)
        enableDVM(handler);
    initialise(context, index, name, size, deviceInterface, component, false, configuration);
}

void pvbusslave_t::enableDVM(dvm_handler_if* handler)
{
    dvm_handler = handler;
    dvm_node.reset(new dvm_node_t(*this));
    discoverDownstreamChildDVMNodes.bind<&pvbusslave_t::discoverFromAbove>(this);
}

void pvbusslave_t::discoverFromAbove(DVM::DownstreamVisitor* visitor)
{
    dvm_node->portArc(-1)->discoverDownstream(visitor);
}

Bus& pvbusslave_t::getRoutedPort(uint32_t number)
{
    std::unique_ptr<Bus>& entry = routed_ports[number];
    if (!entry) {
        entry.reset(new Bus);
        router->findPort("pvbus_m", static_cast<int>(number + 1))->connectTo(*entry);
    }
    return *entry;
}

void pvbusslave_t::revokeRoutes()
{
    if (router)
        mapper_control.allBusMapChanging();
}

void pvbusslave_t::discoverUpstreamDVMNodes()
{
    if (!dvm_node)
        return;
    auto discover = [this](DVM::UpstreamVisitor* visitor) {
        if (!discoverUpstreamParentDVMNodes.isUnbound())
            discoverUpstreamParentDVMNodes(visitor);
    };
    dvm_node->discoverUpstreamVia(discover, port_index, 1u << (port_index % 32));
    std::vector<bool> upstream = dvm_node->arcPortBitmap(true);
    bool any = false;
    for (bool reached : upstream)
        any = any || reached;
    dvm_node->upstream_arcs = any ? upstream : std::vector<bool>();
}

void pvbusslave_t::dumpPortMap()
{
    if (!dvm_node)
        return;
    discoverUpstreamDVMNodes();
    std::vector<bool> downstream = dvm_node->arcPortBitmap(false);
    for (size_t j = 0; j < downstream.size(); ++j) {
        if (downstream[j])
            std::cout << "pvbusslave_t: ===================  port_index " << port_index << " : item " << j << " -> "
                      << "1" << "\n";
    }
}

} // namespace pv

#include "host/network/HostBridgeComponent.h"

#include "Framework/Core/Components/Params.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "host/network/UserNet.h"
#include "host/network/VEPTun.h"

#include <cstring>

using namespace eslapi;

HostBridgeComponentQEDI::HostBridgeComponentQEDI(HostBridgeComponent& bridge)
    : qn::QEDIInterface("HostBridge", nullptr), bridge(bridge)
{
    getTargetFeatures().targetName = "HostBridge";
    getTargetFeatures().targetVersion = "11.6.36";
}

HostBridgeComponentQEDI::AccessFuncResult HostBridgeComponentQEDI::readRegister(uint32_t, void* buffer, int8_t)
{
    std::string text = bridge.actualUserNetPorts();
    char* out = static_cast<char*>(buffer);
    size_t length = std::min<size_t>(text.size(), 255);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    return QEDI_STATUS_OK;
}

HostBridgeComponent::HostBridgeComponent(const std::string& name, scx::SimulationContext* context,
                                         const kq::Params& params)
    : kq::Component(name, context), debugView(new HostBridgeComponentQEDI(*this))
{
    uint32_t offloadValue = 0;
    params["offload"].getUnsignedLong(offloadValue);
    params["userNetworking"].getBool(userNetworking);
    params["interfaceName"].getString(interfaceName);
    if (userNetworking) {
        std::string subnet = "172.20.51.0/24";
        params["userNetSubnet"].getString(subnet);
        backend.reset(new UserNet(context, *this, subnet, params.valueOf("userNetPorts"),
                                  params.valueOf("userNetOptions"), eth, offloadValue));
    } else if (!interfaceName.empty()) {
        backend.reset(new VEPTun(context, *this, interfaceName, eth, offloadValue));
    }
    publishPeerPort("eth", &eth);
    publishPeerPort("state", &state);
    eth.sendToSlave.bind<&HostBridgeComponent::transmit>(this);
    state.getValue.bind<&HostBridgeComponent::getState>(this);
    state.setValue.bind<&HostBridgeComponent::setState>(this);
    controlPort.configure.bind<&HostBridgeComponent::openBackend>(this);
    controlPort.init.bind<&HostBridgeComponent::addDebugRegisters>(this);
    controlPort.terminate.bind<&HostBridgeComponent::closeBackend>(this);
    controlPort.populateQEDIMap.bind<&kq::Component::populateQEDIMap>(this);
    addQEDIInterface("", debugView.get());
}

HostBridgeComponent::~HostBridgeComponent()
{
    backend.reset();
    removeQEDIInterface("");
}

std::string HostBridgeComponent::messagePrefix() const
{
    std::string name = getHierarchicalName();
    size_t dot = name.find('.');
    return (dot == std::string::npos ? name : name.substr(dot + 1)) + ": ";
}

void HostBridgeComponent::warn(const std::string& text)
{
    messageStream(kq::MessageWarning) << messagePrefix() << text << std::endl;
}

bool HostBridgeComponent::backendAvailable()
{
    if (backend)
        return true;
    if (userNetworking || !interfaceName.empty())
        return false;
    warn("No TAP device is specified");
    // Said once: the next test takes the branch above.
    interfaceName = " ";
    return false;
}

void HostBridgeComponent::transmit(const EthernetFrame* frame)
{
    if (!backendAvailable())
        return;
    if (!backend->sendFrame(frame->data, uint32_t(frame->length)))
        warn("Failed to send ethernet frame, size=" + std::to_string(frame->length));
}

void HostBridgeComponent::setState(uint64_t value)
{
    if (selectedState == 0) {
        if (value >= 1 && value <= 4)
            selectedState = uint32_t(value);
        else
            warn("Specify invalid state #" + std::to_string(value));
        return;
    }
    const uint32_t selected = selectedState;
    selectedState = 0;
    if (!backendAvailable())
        return;
    switch (selected) {
    case 1:
        if (value == 1)
            backend->stopWorker();
        else if (value == 2)
            backend->restartWorker();
        else
            warn("Ignore setting on state #1");
        break;
    case 2:
        if (uint32_t(value) != backend->getOffload())
            backend->setOffload(uint32_t(value));
        break;
    default:
        warn("Ignore setting on state #" + std::to_string(selected));
        break;
    }
}

uint64_t HostBridgeComponent::getState()
{
    const bool available = backendAvailable();
    const uint32_t selected = selectedState;
    selectedState = 0;
    switch (selected) {
    case 1:
        return available ? (backend->isWorkerRunning() ? 2 : 1) : 0;
    case 2:
        return available ? backend->getOffload() : 0;
    case 3:
        return available ? backend->getStateValue3() : 0;
    case 4:
        return available ? backend->getHostMacAddress() : 0;
    default:
        warn("Retrieve invalid state #" + std::to_string(selected));
        return 0;
    }
}

void HostBridgeComponent::openBackend(const kq::Params&)
{
    if (backend && !backend->open())
        backend.reset();
}

void HostBridgeComponent::addDebugRegisters()
{
    debugView->setRegisterGroup("Default", {}, {});
    debugView->addStringRegister("actualUserNetPorts", 0, 0, "Listening ports exposed in user-mode networking.",
                                 QEDI_REG_READ_ONLY, false);
}

void HostBridgeComponent::closeBackend()
{
    std::unique_ptr<VEPBackend> closing = std::move(backend);
}

std::string HostBridgeComponent::actualUserNetPorts() const
{
    if (!userNetworking)
        return "Only valid for user-mode networking";
    auto* userNet = dynamic_cast<UserNet*>(backend.get());
    return userNet ? userNet->getActualPorts() : std::string();
}

HostBridgeComponentFactory::HostBridgeComponentFactory()
{
    appendBuiltinParameterGroup("HostBridge");
}

kq::ComponentBase* HostBridgeComponentFactory::instantiate(const std::string& name, scx::SimulationContext* context,
                                                           const kq::Params& params)
{
    return new HostBridgeComponent(name, context, params);
}

kq::ComponentFactory* HostBridge_GetFactory()
{
    return new HostBridgeComponentFactory;
}

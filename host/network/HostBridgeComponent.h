// The component that connects the Ethernet controller model to the host's
// network: frames pass over its "eth" port, the controller queries and drives
// its host side over "state", and at most one backend (a TAP adapter or
// user-mode networking) talks to the host on a worker thread of its own.
#pragma once

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Debug/QEDIInterface.h"
#include "host/ethernet/VirtualEthernet.h"
#include "host/network/VEPBackend.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

class HostBridgeComponent;

class HostBridgeComponentQEDI : public qn::QEDIInterface
{
public:
    explicit HostBridgeComponentQEDI(HostBridgeComponent& bridge);
    AccessFuncResult readRegister(uint32_t accessKey, void* buffer, int8_t doSideEffects) override;

private:
    HostBridgeComponent& bridge;
};

class HostBridgeComponent : public kq::Component, public BackendOwner
{
public:
    HostBridgeComponent(const std::string& name, scx::SimulationContext* context, const kq::Params& params);
    ~HostBridgeComponent() override;

    // The behaviours.
    void transmit(const EthernetFrame* frame);
    uint64_t getState();
    void setState(uint64_t value);

    std::string messagePrefix() const override;
    std::ostream& messageStream(int level) override { return levelStream(level); }

    VEPBackend* getBackend() { return backend.get(); }
    bool usesUserNetworking() const { return userNetworking; }
    // The text of the "actualUserNetPorts" debug register.
    std::string actualUserNetPorts() const;
    HostBridgeComponentQEDI& getDebugView() { return *debugView; }

private:
    bool backendAvailable();
    void openBackend(const kq::Params&);
    void addDebugRegisters();
    void closeBackend();
    void warn(const std::string& text);

    uint32_t selectedState = 0;
    std::unique_ptr<HostBridgeComponentQEDI> debugView;
    VirtualEthernet eth;
    kq::ValueStatePort64 state;
    bool userNetworking = false;
    std::string interfaceName;
    std::unique_ptr<VEPBackend> backend;
};

class HostBridgeComponentFactory : public kq::QNComponentFactory
{
public:
    HostBridgeComponentFactory();
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override;
};

kq::ComponentFactory* HostBridge_GetFactory();

// The board's Ethernet controller, a LAN91C111: target software sees the
// chip's banked register window on the bus through an internal bus slave,
// and frames leave and enter through a host-side packet interface ("vep":
// the "eth" port towards a host bridge; "pipe": a packet server over local
// TCP; "none").
#pragma once

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/Signal.h"
#include "Framework/Core/Debug/QEDIInterface.h"
#include "Framework/Core/Scheduler/AsyncSignal.h"
#include "Framework/Core/Scheduler/ClockSignal.h"
#include "host/ethernet/HSIF.h"
#include "host/ethernet/SMSCcore.h"
#include "host/ethernet/VirtualEthernet.h"
#include "pv/Bus.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pv {
class BusSlave;
}

class SMSC_91C111 : public kq::Component
{
public:
    SMSC_91C111(const std::string& name, scx::SimulationContext* context) : kq::Component(name, context) {}

    virtual void setMacAddress(const std::string& text) = 0;
    virtual void setEnabled(bool on) = 0;
    virtual void setPromiscuous(bool on) = 0;

    // Published only: nothing is bound or called on it.
    kq::ClockSignal clock;
    // Driven with Asserted while the chip interrupts.
    kq::Signal intr;
};

class SMSC;
class SMSC_Checkpoint;

class SMSC_QEDI : public qn::QEDIInterface
{
public:
    explicit SMSC_QEDI(SMSC& owner);
    AccessFuncResult readRegister(uint32_t number, void* buffer, int8_t doSideEffects) override;

private:
    SMSC& owner;
};

class SMSC : public SMSC_91C111, public PktInterface::Listener
{
public:
    static constexpr uint32_t kDefaultMemorySize = 8192;
    static constexpr uint64_t kWindowSize = 4096;

    SMSC(const std::string& name, scx::SimulationContext* context, const kq::Params& params);
    ~SMSC() override;

    void setMacAddress(const std::string& text) override;
    void setEnabled(bool on) override { enabled = on; }
    void setPromiscuous(bool on) override { promiscuous = on; }

    void frameAvailable(PktInterface* source) override;
    VirtualEthernet& ethernetPort() override { return eth; }

    // Stores every frame the interface offers while there is room, then
    // updates the interrupt line; simulation thread only. The host's frames
    // come at moments the host chooses: a replay leaves them waiting.
    void receiveDrain();
    void driveInterrupt(bool asserted);

    HSIF& getHSIF() { return *hsif; }
    lan91c111::SMSCcore& getCore() { return *core; }
    const uint8_t* getMacAddress() const { return macAddress; }
    bool isEnabled() const { return enabled; }
    bool isPromiscuous() const { return promiscuous; }
    uint32_t getMemorySize() const { return memorySize; }
    SMSC_QEDI& getDebugView() { return *debugView; }

    // The chip's address when nothing sets it: 02:6b:3e:ef and the last two
    // bytes of the host's first adapter, or 00:02.
    static void defaultMacAddress(uint8_t address[6]);

    pv::Bus pvbus;
    VirtualEthernet eth;
    kq::ValueStatePort64 state;

private:
    void readParameters(const kq::Params& params);
    pv::Tx_Result registerRead(pv::ReadTransaction transaction);
    pv::Tx_Result registerWrite(pv::WriteTransaction transaction);
    void chooseInterface();
    void reset(int level);
    void disconnect() { hsif->disconnect(); }
    // The frames that wait, into the controller; true when any went in.
    bool storeFrames();

    pv::BusSlave* slave = nullptr;
    pv::Device device;
    kq::AsyncCallback packetReceivedCallback;
    std::unique_ptr<kq::AsyncSignal> packetReceived;
    std::unique_ptr<HSIF> hsif;
    std::unique_ptr<lan91c111::SMSCcore> core;
    std::unique_ptr<SMSC_QEDI> debugView;
    std::unique_ptr<SMSC_Checkpoint> checkpoint;
    // Frames from the host, in a run that keeps its history; null otherwise.
    kq::OutsideChannel* received = nullptr;
    bool enabled = false;
    bool promiscuous = true;
    uint8_t macAddress[6];
    uint32_t memorySize = kDefaultMemorySize;
    bool noLan911x = false;
};

class SMSC_Factory : public kq::QNComponentFactory
{
public:
    SMSC_Factory();
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override;

private:
    char defaultMacText[18];
    std::vector<eslapi::QEDIParameterInfo_t> parameters;
};

kq::ComponentFactory* SMSC_91C111_GetFactory();

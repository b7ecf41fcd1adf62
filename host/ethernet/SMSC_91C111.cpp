#include "host/ethernet/SMSC_91C111.h"

#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Services/BaseCheckpoint.h"
#include "Framework/Core/Services/OutsideWorld.h"
#include "Framework/Core/Support/BuiltinParameterTables.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/StringUtils.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "pv/BusSlave.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>

using namespace eslapi;

namespace {

const struct
{
    const char* group;
    const char* name;
    uint32_t number;
    uint32_t width;
    const char* description;
} debugRegisters[] = {
    {"Bank0", "TCR", 0, 16, "Transmit control"},
    {"Bank0", "EPH", 2, 16, "Status of last transmitted frame"},
    {"Bank0", "RCR", 4, 16, "Receive control"},
    {"Bank0", "COUNTER", 6, 16, "Counts of MAC statistics"},
    {"Bank0", "MIR", 8, 16, "Memory information"},
    {"Bank0", "RPCR", 10, 16, "Receive/Phy control"},
    {"Bank1", "CONFIG", 16, 16, "Configuration"},
    {"Bank1", "BASE", 18, 16, "Base address"},
    {"Bank1", "IA0_1", 20, 16, "MAC address 0,1"},
    {"Bank1", "IA2_3", 22, 16, "MAC address 2,3"},
    {"Bank1", "IA4_5", 24, 16, "MAC address 4,5"},
    {"Bank1", "GP", 26, 16, "General purpose"},
    {"Bank1", "CONTROL", 28, 16, "Control"},
    {"Bank2", "MMU_COMMAND", 32, 16, "MMU commands"},
    {"Bank2", "PNR", 34, 8, "Packet number"},
    {"Bank2", "ALLOCATED", 35, 8, "Allocated packet number"},
    {"Bank2", "FIFO_PORTS", 36, 16, "TX/RX fifo packet number"},
    {"Bank2", "POINTER", 38, 16, "Address to access in tx/rx"},
    {"Bank2", "DATA", 40, 16, "Data register"},
    {"Bank2", "INTERRUPT", 44, 8, "Interrupt status"},
    {"Bank2", "INTERRUPT_MASK", 45, 8, "Interrupt masks"},
    {"Bank3", "MT0_1", 48, 16, "Multicast table 0,1"},
    {"Bank3", "MT2_3", 50, 16, "Multicast table 2,3"},
    {"Bank3", "MT4_5", 52, 16, "Multicast table 4,5"},
    {"Bank3", "MT6_7", 54, 16, "Multicast table 6,7"},
    {"Bank3", "MGMT", 56, 16, "Management interface"},
    {"Bank3", "REVISION", 58, 16, "chip revision id"},
    {"Bank3", "ERCV", 60, 16, "Early receive"},
    {"Bank3", "BANK", 14, 16, "Bank select"},
};

} // namespace

SMSC_QEDI::SMSC_QEDI(SMSC& owner) : qn::QEDIInterface(owner.getName().c_str(), nullptr), owner(owner)
{
    getTargetFeatures().targetName = "SMSC_91C111";
    getTargetFeatures().targetVersion = "1.00";
    // A debugger sees the registers without disturbing the chip, and does
    // not write them: a write could start MMU commands behind the driver.
    for (const auto& reg : debugRegisters) {
        setRegisterGroup(reg.group, {}, {});
        addRegister(reg.name, reg.number, reg.width, reg.description, QEDI_REG_READ_ONLY, false, QEDI_REGTYPE_HEX,
                    -1);
    }
}

SMSC_QEDI::AccessFuncResult SMSC_QEDI::readRegister(uint32_t number, void* buffer, int8_t)
{
    uint16_t value = owner.isEnabled() ? owner.getCore().debugRead16(number) : 0;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    return QEDI_STATUS_OK;
}

// The chip's state in one stream, "state". The host side is no state: frames
// the host had offered and the chip had not taken are not in a checkpoint,
// as if they were lost on the wire; frames in the chip's packet memory,
// received or waiting to be sent, are.
class SMSC_Checkpoint : public cp::BaseCheckpoint
{
public:
    SMSC_Checkpoint(SMSC& owner, SMSC_QEDI& view) : cp::BaseCheckpoint(&view), owner(owner), view(view)
    {
        view.getInterfaceRegistry().RegisterInterface(IFNAME(), IFREVISION(), static_cast<cp::CheckpointInterface*>(this));
    }
    ~SMSC_Checkpoint() override { view.getInterfaceRegistry().UnregisterInterface(IFNAME()); }

    void checkpoint() override
    {
        // A checkpoint from before the chip had state keeps the present one.
        if (mode() == 1 && !streamFound("state"))
            return;
        owner.getCore().serialize(*open_stream("state"));
    }

private:
    SMSC& owner;
    SMSC_QEDI& view;
};

void SMSC::defaultMacAddress(uint8_t address[6])
{
    const uint8_t prefix[4] = {0x02, 0x6b, 0x3e, 0xef};
    std::memcpy(address, prefix, 4);
    uint8_t host[1][6];
    if (getHostMACAddresses(host, 1)) {
        address[4] = host[0][4];
        address[5] = host[0][5];
    } else {
        address[4] = 0x00;
        address[5] = 0x02;
    }
}

SMSC::SMSC(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
    : SMSC_91C111(name, context)
{
    packetReceived.reset(new kq::AsyncSignal("SMSC::packet_received", context));
    defaultMacAddress(macAddress);
    readParameters(params);
    core.reset(new lan91c111::SMSCcore(*this, memorySize));
    hsif.reset(new HSIF(this));
    slave = pv::createBusSlave(getName() + ":SMSC slave", context, kWindowSize, 3);
    addSubcomponent(slave);

    publishPeerPort("pvbus", &pvbus);
    publishPeerPort("clock", &clock);
    publishPeerPort("intr", &intr);
    publishPeerPort("eth", &eth);
    publishPeerPort("state", &state);

    // Debug accesses have the side effects of target accesses.
    device.read.bind<&SMSC::registerRead>(this);
    device.debugRead.bind<&SMSC::registerRead>(this);
    device.write.bind<&SMSC::registerWrite>(this);
    device.debugWrite.bind<&SMSC::registerWrite>(this);
    packetReceivedCallback.signal.bind<&SMSC::receiveDrain>(this);
    packetReceived->findPort("async_callback")->connectTo(packetReceivedCallback);
    controlPort.reset.bind<&SMSC::reset>(this);
    controlPort.interconnect.bind<&SMSC::chooseInterface>(this);
    controlPort.disconnect_.bind<&SMSC::disconnect>(this);
    controlPort.populateQEDIMap.bind<&kq::Component::populateQEDIMap>(this);

    pvbus.connectTo(slave->pvbus_s);
    slave->device.connectTo(device);

    debugView.reset(new SMSC_QEDI(*this));
    checkpoint.reset(new SMSC_Checkpoint(*this, *debugView));
    addQEDIInterface("", debugView.get());
}

SMSC::~SMSC()
{
    checkpoint.reset();
    hsif.reset();
    core.reset();
    removeQEDIInterface("");
}

void SMSC::readParameters(const kq::Params& params)
{
    params["enabled"].getBool(enabled);
    if (!enabled)
        return;
    std::string text;
    if (params["mac_address"].getString(text) || params["ethernet_mac"].getString(text))
        setMacAddress(text);
    bool flag;
    if (params["promiscuous"].getBool(flag))
        setPromiscuous(flag);
    params["cache_size"].getUnsignedLong(memorySize);
    params["not_lan911x"].getBool(noLan911x);
}

void SMSC::setMacAddress(const std::string& text)
{
    if (text == "auto" || text == "automatic") {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        for (uint8_t& byte : macAddress)
            byte = static_cast<uint8_t>(std::rand());
        // A locally administered unicast address.
        macAddress[0] = static_cast<uint8_t>((macAddress[0] & ~0x01) | 0x02);
        return;
    }
    // Groups of one or two hexadecimal digits, each followed by any one
    // separator character, or none.
    size_t position = 0;
    for (uint8_t& byte : macAddress) {
        unsigned value = 0;
        for (int digits = 0; digits < 2 && position < text.size() && kq::hexDigitValue(text[position]) >= 0; ++digits)
            value = value * 16 + unsigned(kq::hexDigitValue(text[position++]));
        byte = static_cast<uint8_t>(value);
        if (position >= text.size())
            break;
        if (kq::hexDigitValue(text[position]) < 0)
            ++position;
    }
}

void SMSC::chooseInterface()
{
    std::string value;
    std::string kind = enabled ? "vep" : "none";
    std::string arguments;
    if (BKEnvironmentVariables::try_get_env("QUARN_SMSC_INTERFACE", value, true)) {
        size_t colon = value.find(':');
        kind = value.substr(0, colon);
        arguments = colon == std::string::npos ? value : value.substr(colon + 1);
    }
    hsif->selectInterface(kind, arguments, promiscuous);
    eslapi::CAInterface* global = simulationContext ? simulationContext->getGlobalInterface() : nullptr;
    received = kq::OutsideWorld::channel(global, getName() + " received");
    hsif->setSentChannel(kq::OutsideWorld::channel(global, getName() + " sent"));
}

void SMSC::frameAvailable(PktInterface*)
{
    // The "vep" interface delivers on the simulation thread; any other
    // calls from its own thread and only raises the signal.
    if (hsif->isVirtualEthernet())
        receiveDrain();
    else
        packetReceived->addSchedulerCallback();
}

void SMSC::receiveDrain()
{
    if (!hsif->getLoopback() && received &&
        !received->acceptsAsync([this] { packetReceived->addSchedulerCallback(); }))
        return;
    const bool stored = storeFrames();
    core->updateInterrupt();
    if (stored && !hsif->getLoopback() && received)
        received->tookAsync();
}

bool SMSC::storeFrames()
{
    bool stored = false;
    while (hsif->hasFrame()) {
        const uint32_t length = hsif->frameLength();
        const bool fits = length <= lan91c111::MMU::kLongestFrame;
        if (fits && !core->canReceive(length)) {
            if (hsif->isVirtualEthernet())
                hsif->releaseFrame(hsif->getFrame());
            break;
        }
        PacketRecord* record = hsif->getFrame();
        // A frame no packet can hold would block the queue for good.
        if (fits)
            core->receiveFrame(record->length, record->status, record->data);
        hsif->releaseFrame(record);
        stored = true;
    }
    return stored;
}

void SMSC::driveInterrupt(bool asserted)
{
    intr.setValueConnector(asserted ? kq::Signal::Asserted : kq::Signal::Deasserted);
}

pv::Tx_Result SMSC::registerRead(pv::ReadTransaction transaction)
{
    const unsigned width = transaction.getAccessByteWidth();
    uint32_t value = 0;
    if (enabled) {
        const uint32_t offset = static_cast<uint32_t>(transaction.getAddress());
        const bool handled = core->busRead(offset, width, value);
        core->updateInterrupt();
        if (!handled) {
            if (!noLan911x || (offset != 0x64 && offset != 0x84))
                return pv::Tx_Result::ABORT;
            value = offset == 0x64 ? 0xFFFFFFFF : 0;
        }
    }
    if (width != 1 && width != 2 && width != 4)
        return pv::Tx_Result::ABORT;
    uint8_t* data = transaction.getData();
    for (unsigned i = 0; i < width; ++i)
        data[i] = static_cast<uint8_t>(value >> (8 * i));
    return pv::Tx_Result::OK;
}

pv::Tx_Result SMSC::registerWrite(pv::WriteTransaction transaction)
{
    const unsigned width = transaction.getAccessByteWidth();
    if (width != 1 && width != 2 && width != 4)
        return pv::Tx_Result::ABORT;
    if (!enabled)
        return pv::Tx_Result::OK;
    const bool handled =
        core->busWrite(static_cast<uint32_t>(transaction.getAddress()), transaction.getData32(), width);
    // Frames sent in loopback come straight back: nothing else would tell
    // the receive path that they wait.
    if (hsif->getLoopback() && hsif->hasFrame())
        storeFrames();
    core->updateInterrupt();
    return handled ? pv::Tx_Result::OK : pv::Tx_Result::ABORT;
}

void SMSC::reset(int)
{
    core->softReset();
    hsif->reset();
    core->resetRegisters();
    core->resetLine();
    if (hsif->isVirtualEthernet() && !state.getValue.isUnbound()) {
        state.setValue(4);
        uint64_t hostAddress = state.getValue();
        if (hostAddress != 0) {
            for (int i = 0; i < 6; ++i)
                macAddress[i] = static_cast<uint8_t>(hostAddress >> (8 * i));
        }
        // Starts, or restarts, the bridge's worker.
        state.setValue(1);
        state.setValue(2);
    }
    for (int i = 0; i < 6; ++i)
        core->writeByte(lan91c111::SMSCcore::IA0 + i, macAddress[i]);
    hsif->setMacAddress(macAddress);
}

SMSC_Factory::SMSC_Factory()
{
    uint8_t address[6];
    SMSC::defaultMacAddress(address);
    std::snprintf(defaultMacText, sizeof defaultMacText, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1],
                  address[2], address[3], address[4], address[5]);
    // The listed MAC address is this host's default, not the table's.
    const kq::BuiltinComponentTables& tables = *kq::findBuiltinComponentTables("SMSC_91C111");
    parameters = tables.parameters;
    for (QEDIParameterInfo_t& parameter : parameters)
        if (std::strcmp(parameter.name, "mac_address") == 0)
            copyQEDIText(parameter.defaultString, defaultMacText);
    kq::ParameterGroup group;
    group.targetInfo = &tables.targetInfo;
    group.parameterCount = static_cast<uint32_t>(parameters.size());
    group.parameters = parameters.data();
    appendParameterGroup(group, "");
}

kq::ComponentBase* SMSC_Factory::instantiate(const std::string& name, scx::SimulationContext* context,
                                             const kq::Params& params)
{
    return new SMSC(name, context, params);
}

kq::ComponentFactory* SMSC_91C111_GetFactory()
{
    return new SMSC_Factory;
}

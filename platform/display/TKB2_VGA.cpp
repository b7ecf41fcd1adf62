#include "platform/display/TKB2_VGA.h"

#include "platform/peripherals/RegisterTable.h"
#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

enum SubInstance : uint32_t
{
    RegisterSlave = 0,
    FrameSlave = 1
};

} // namespace

const ComponentType& Component__TKB2_VGA::type()
{
    static const ComponentType vga(
        {"TKB2_VGA",
         "Other",
         "VGA display interface between main bus and visualisation.",
         "11.6.36",
         "11.6.36",
         "",
         false,
         {intParameter(0x10000000, "SCC_ID.AN", field<&Component__TKB2_VGA::SCC_ID_AN>(),
                       "SCC_ID[15:4], Primary part number i.e. Application Note number", 0, 4095, 0, "0x0"),
          intParameter(0x10000004, "SCC_ID.Variant", field<&Component__TKB2_VGA::SCC_ID_Variant>(),
                       "SCC_ID[23:20], X in the FGPA version 'rXpY'", 0, 15, 0, "0x0"),
          intParameter(0x10000005, "SCC_ID.Revision", field<&Component__TKB2_VGA::SCC_ID_Revision>(),
                       "SCC_ID[3:0], Y in the FGPA version 'rXpY'", 0, 15, 1, "0x1")},
         {{"pvbusslave1", &pv::PVBusSlave_GetFactory}, {"pvbusslave", &pv::PVBusSlave_GetFactory}}});
    return vga;
}

Component__TKB2_VGA::Component__TKB2_VGA(const char* name, scx::SimulationContext* context,
                                         const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    useRegisterTable(registers());
    construct();
}

// The debug view lists none of them.
const RegisterTable& Component__TKB2_VGA::registers()
{
    using VGA = Component__TKB2_VGA;
    static const RegisterTable table({
        registerRow("LEDS", 0x004, "LED register")
            .readWrite()
            .unlisted()
            .onRead<&VGA::readLeds>()
            .onWrite<&VGA::writeLeds>(),
        registerRow("DIP_SWITCHES", 0x00C, "Switch register").readOnly().unlisted().onRead<&VGA::readSwitches>(),
        registerRow("FIXED_ID", 0xFF8, "Fixed identification word").readOnly().unlisted().resetTo(0x03200708),
        registerRow("SCC_ID", 0xFFC, "Identification").readOnly().unlisted().onRead<&VGA::readIdentity>(),
    });
    return table;
}

void Component__TKB2_VGA::publishPorts()
{
    publishPort("pvbus", pvbus);
    publishPort("leds", leds);
    publishPort("leds1", leds1);
    publishPort("VGA_memory", VGA_memory);
    publishPort("LEDS", LEDS);
    publishPort("DIP_switches", DIP_switches);
}

void Component__TKB2_VGA::bindBehaviours()
{
    leds1.read.bind<&Component__TKB2_VGA::registerRead>(this);
    leds1.write.bind<&Component__TKB2_VGA::registerWrite>(this);
    leds1.debugRead.bind<&Component__TKB2_VGA::debugAccess>(this);
    leds1.debugWrite.bind<&Component__TKB2_VGA::debugWriteAccess>(this);
}

void Component__TKB2_VGA::wirePorts()
{
    kq::ComponentBase* registers = subInstance<kq::ComponentBase>(RegisterSlave);
    kq::ComponentBase* frame = subInstance<kq::ComponentBase>(FrameSlave);
    pvbus.connectTo(*frame->findPort("pvbus_s"));
    leds.connectTo(*registers->findPort("pvbus_s"));
    registers->findPort("device")->connectTo(leds1);
    // Nothing is bound on VGA_memory: the frame memory's accesses pass
    // through it to the front panel.
    frame->findPort("device")->connectTo(VGA_memory);
}

pv::Tx_Result Component__TKB2_VGA::registerRead(pv::ReadTransaction transaction)
{
    const uint32_t offset = static_cast<uint32_t>(transaction.getAddress() & ~3ull);
    uint32_t value = 0;
    if (!registerFile().read(offset, value))
        registerFile().reportUnmapped(true, offset, transaction.getAccessByteWidth());
    return transaction.setReturnData32(value);
}

// A write reaches a register at its exact address only.
pv::Tx_Result Component__TKB2_VGA::registerWrite(pv::WriteTransaction transaction)
{
    const uint32_t offset = static_cast<uint32_t>(transaction.getAddress());
    if (!registerFile().write(offset, transaction.getData32()))
        registerFile().reportUnmapped(false, offset, transaction.getAccessByteWidth());
    return pv::Tx_Result::OK;
}

uint32_t Component__TKB2_VGA::readIdentity()
{
    return kImplementer << 24 | SCC_ID_Variant << 20 | 0x4u << 16 | SCC_ID_AN << 4 | SCC_ID_Revision;
}

kq::ComponentFactory* TKB2_VGA_GetFactory()
{
    return newGeneratedFactory<Component__TKB2_VGA>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

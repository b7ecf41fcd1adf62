#include "platform/peripherals/TORVA_SysCtrl.h"

#include "Framework/Core/eslapi/SerializationInterface.h"
#include "platform/peripherals/SignalLines.h"
#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kMemCtrl = 0x000;
constexpr uint32_t kPmuCtrl = 0x004;
constexpr uint32_t kSysCtrl = 0x008;
constexpr uint32_t kEmiCtrl = 0x00C;
constexpr uint32_t kReset = 0x010;

constexpr uint32_t kSysResetRequest = 1u << 0;
constexpr uint32_t kWatchdogReset = 1u << 1;
constexpr uint32_t kLockup = 1u << 2;

constexpr uint32_t kPartNumber = 0x826;

enum SubInstance : uint32_t
{
    kBusSlave
};

class ParameterFilter_busslave_of_PVBusSlave_to_TORVA_SysCtrl : public BusSlaveSizeFilter
{
};

} // namespace

const ComponentType& Component__TORVA_SysCtrl::type()
{
    static const ComponentType sysCtrl(
        {"TORVA_SysCtrl",
         "Peripheral",
         "Nuvex-M Simple System Control",
         "11.6.36",
         "11.6.36",
         "../#PK-TRM#",
         false,
         {},
         {{"busslave", &pv::PVBusSlave_GetFactory, &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_TORVA_SysCtrl>}}});
    return sysCtrl;
}

Component__TORVA_SysCtrl::Component__TORVA_SysCtrl(const char* name, scx::SimulationContext* context,
                                                   const kq::Params& params)
    : BusPeripheral(name, context, params, type(), ReadRule::Aligned, WriteRule::MultipleOf4)
{
    enableCheckpoint();
    construct();
}

void Component__TORVA_SysCtrl::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    if (index == kBusSlave)
        subParams["size"].setUInt64(0x1000);
}

void Component__TORVA_SysCtrl::bindBehaviours()
{
    sysreset_in.setValue.bind<&Component__TORVA_SysCtrl::sysreset>(this);
    wdogreset_in.setValue.bind<&Component__TORVA_SysCtrl::wdogreset>(this);
    lockup_in.setValue.bind<&Component__TORVA_SysCtrl::lockup>(this);
}

void Component__TORVA_SysCtrl::publishPorts()
{
    publishPort("remap_out", remap_out);
    publishPort("pmue_out", pmue_out);
    publishPort("lockupreset_out", lockupreset_out);
    publishPort("clk_in", clk_in);
    publishPort("pvbus", pvbus);
    publishPort("sysreset", sysreset_in);
    publishPort("wdogreset", wdogreset_in);
    publishPort("lockup", lockup_in);
}

void Component__TORVA_SysCtrl::wirePorts()
{
    connectBusSlave(kBusSlave, pvbus);
}

void Component__TORVA_SysCtrl::clearRegisterState()
{
    memCtrl = pmuCtrl = sysCtrl = emiCtrl = resetInfo = 0;
}

void Component__TORVA_SysCtrl::initBody()
{
    forwardInit();
    clearRegisterState();
    memCtrl = 1;
}

void Component__TORVA_SysCtrl::sysreset(kq::Signal::State state)
{
    if (state == kq::Signal::Asserted)
        resetInfo |= kSysResetRequest;
}

void Component__TORVA_SysCtrl::wdogreset(kq::Signal::State state)
{
    if (state == kq::Signal::Asserted)
        resetInfo |= kWatchdogReset;
}

void Component__TORVA_SysCtrl::lockup(kq::Signal::State state)
{
    if (state == kq::Signal::Asserted)
        resetInfo |= kLockup;
}

void Component__TORVA_SysCtrl::describeRegisters(std::vector<DebugRegister>& registers)
{
    registers.push_back({"MEM_CTRL", kMemCtrl, 32, "Memory Remap Control", eslapi::QEDI_REG_READ_WRITE,
                         eslapi::QEDI_REGTYPE_HEX, &memCtrl});
    registers.push_back({"PMU_CTRL", kPmuCtrl, 32, "PMU ENable Control", eslapi::QEDI_REG_READ_WRITE,
                         eslapi::QEDI_REGTYPE_HEX, &pmuCtrl});
    registers.push_back({"SYS_CTRL", kSysCtrl, 32, "Lockup Reset Control", eslapi::QEDI_REG_READ_WRITE,
                         eslapi::QEDI_REGTYPE_HEX, &sysCtrl});
    registers.push_back({"EMICTRL", kEmiCtrl, 32, "EMI Control Register", eslapi::QEDI_REG_READ_WRITE,
                         eslapi::QEDI_REGTYPE_HEX, &emiCtrl});
    registers.push_back({"RESET", kReset, 32, "Reset Value Control", eslapi::QEDI_REG_READ_WRITE,
                         eslapi::QEDI_REGTYPE_HEX, &resetInfo});
}

uint32_t Component__TORVA_SysCtrl::readRegister(uint32_t offset)
{
    switch (offset) {
    case kMemCtrl: return memCtrl;
    case kPmuCtrl: return pmuCtrl;
    case kSysCtrl: return sysCtrl;
    case kEmiCtrl: return emiCtrl;
    case kReset: return resetInfo;
    default: break;
    }
    uint32_t value = 0;
    kitIdentification(offset, kPartNumber, value);
    return value;
}

void Component__TORVA_SysCtrl::writeRegister(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case kMemCtrl:
        memCtrl = value;
        driveLine(remap_out, memCtrl != 0);
        break;
    case kPmuCtrl:
        pmuCtrl = value;
        driveLine(pmue_out, pmuCtrl != 0);
        break;
    case kSysCtrl:
        sysCtrl = value;
        driveLine(lockupreset_out, sysCtrl != 0);
        break;
    case kEmiCtrl: emiCtrl = value; break;
    case kReset: resetInfo &= ~value & 0x7; break;
    default: break;
    }
}

// The registers. The lines they drive are not driven again: what listens
// to them keeps its own state.
void Component__TORVA_SysCtrl::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    state.field("mem_ctrl", memCtrl);
    state.field("pmu_ctrl", pmuCtrl);
    state.field("sys_ctrl", sysCtrl);
    state.field("emi_ctrl", emiCtrl);
    state.field("reset_info", resetInfo);
}

kq::ComponentFactory* TORVA_SysCtrl_GetFactory()
{
    return newGeneratedFactory<Component__TORVA_SysCtrl>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

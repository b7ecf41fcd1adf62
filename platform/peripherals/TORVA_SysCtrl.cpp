#include "platform/peripherals/TORVA_SysCtrl.h"

#include "platform/peripherals/SignalLines.h"
#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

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
    useRegisterTable(registers());
    construct();
}

// A restore does not drive the lines again: what listens to them keeps its
// own state.
const RegisterTable& Component__TORVA_SysCtrl::registers()
{
    using SysCtrl = Component__TORVA_SysCtrl;
    static const RegisterTable table(
        {registerRow("MEM_CTRL", 0x000, "Memory Remap Control")
             .readWrite()
             .stored<&SysCtrl::memCtrl>()
             .checkpoint("mem_ctrl")
             .afterWrite<&SysCtrl::memCtrlWritten>(),
         registerRow("PMU_CTRL", 0x004, "PMU ENable Control")
             .readWrite()
             .stored<&SysCtrl::pmuCtrl>()
             .checkpoint("pmu_ctrl")
             .afterWrite<&SysCtrl::pmuCtrlWritten>(),
         registerRow("SYS_CTRL", 0x008, "Lockup Reset Control")
             .readWrite()
             .stored<&SysCtrl::sysCtrl>()
             .checkpoint("sys_ctrl")
             .afterWrite<&SysCtrl::sysCtrlWritten>(),
         registerRow("EMICTRL", 0x00C, "EMI Control Register").readWrite().stored<&SysCtrl::emiCtrl>().checkpoint(
             "emi_ctrl"),
         // The causes of the last reset, cleared by writing 1s.
         registerRow("RESET", 0x010, "Reset Value Control")
             .writeOneToClear(kSysResetRequest | kWatchdogReset | kLockup)
             .stored<&SysCtrl::resetInfo>()
             .checkpoint("reset_info")},
        kitIdentificationRows(kPartNumber));
    return table;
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

void Component__TORVA_SysCtrl::initBody()
{
    forwardInit();
    // Init starts every register afresh: a write or a reset request that came
    // before it is not kept.
    memCtrl = 1;
    pmuCtrl = sysCtrl = emiCtrl = resetInfo = 0;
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

void Component__TORVA_SysCtrl::memCtrlWritten()
{
    driveLine(remap_out, memCtrl != 0);
}

void Component__TORVA_SysCtrl::pmuCtrlWritten()
{
    driveLine(pmue_out, pmuCtrl != 0);
}

void Component__TORVA_SysCtrl::sysCtrlWritten()
{
    driveLine(lockupreset_out, sysCtrl != 0);
}

kq::ComponentFactory* TORVA_SysCtrl_GetFactory()
{
    return newGeneratedFactory<Component__TORVA_SysCtrl>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

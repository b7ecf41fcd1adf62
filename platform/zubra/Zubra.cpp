#include "platform/zubra/Zubra.h"

#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Scheduler/ClockDivider.h"
#include "platform/glue/OrGate.h"
#include "platform/glue/SignalRouter.h"
#include "platform/memory/PVBusExclusiveSquasher.h"
#include "platform/memory/PVBusRouter.h"
#include "platform/memory/RAMDevice.h"
#include "platform/memory/WarningMemory.h"
#include "platform/power/PDCM.h"
#include "platform/power/PPUv0.h"
#include "platform/security/LabellerIdauSecurity.h"
#include "platform/security/Ombra_AccessControlGate.h"
#include "platform/security/Ombra_CPUIdentity.h"
#include "platform/security/Ombra_MemoryProtectionController.h"
#include "platform/security/Ombra_MessageHandlingUnit.h"
#include "platform/security/Ombra_PeripheralProtectionController.h"
#include "platform/security/Ombra_SystemControl.h"
#include "platform/security/Ombra_SystemInfo.h"
#include "platform/security/TKB2_SecureCtrl.h"
#include "platform/timers/TORVA_DualTimer.h"
#include "platform/timers/TORVA_Timer.h"
#include "platform/timers/TORVA_Watchdog.h"
#include "platform/zubra/ZubraParameterFilters.h"
#include "pv/BusDecoder.h"
#include "pv/PVBusExclusiveMonitor.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

using Zubra = Component__Zubra;

kq::ComponentFactory* newPDCMFactory()
{
    return new PDCMComponentFactory;
}

kq::ComponentFactory* newPPUv0Factory()
{
    return new PPUv0ComponentFactory;
}

// One end of a connection: a sub-instance's port, or the component's own
// (published) port; the index of a port array element, none, or the
// connection's repeat index.
constexpr uint32_t kOwn = 0xFFFF;
constexpr int kNone = -1;
constexpr int kEach = -2;

struct End
{
    uint32_t instance;
    const char* name;
    int index;
};

struct Row
{
    uint32_t number;
    End source;
    End target;
    // The connection is made this many times, with kEach as 0, 1, ...
    int repeat;
};

End own(const char* name, int index = kNone)
{
    return {kOwn, name, index};
}

End at(uint32_t instance, const char* name, int index = kNone)
{
    return {instance, name, index};
}

Row row(uint32_t number, End source, End target, int repeat = 1)
{
    return {number, source, target, repeat};
}

const std::vector<Row>& signalRows()
{
    static const std::vector<Row> rows = {
        // Clocks.
        row(1, own("master_clock"), at(Zubra::clockdivider, "clk_in")),
        row(2, at(Zubra::clockdivider, "clk_out"), at(Zubra::torva_dualtimer, "clock")),
        row(3, at(Zubra::clockdivider, "clk_out"), at(Zubra::timer0, "clock")),
        row(4, at(Zubra::clockdivider, "clk_out"), at(Zubra::timer1, "clock")),
        row(5, at(Zubra::clockdivider, "clk_out"), at(Zubra::secure_watchdog, "clk_in")),
        row(6, at(Zubra::clockdivider, "clk_out"), at(Zubra::nonsecure_watchdog, "clk_in")),
        row(7, own("master_clock"), at(Zubra::clock32kHz, "clk_in")),
        row(8, at(Zubra::clock32kHz, "clk_out"), at(Zubra::s32k_timer, "clock")),
        row(9, at(Zubra::clock32kHz, "clk_out"), at(Zubra::s32k_watchdog, "clk_in")),
        // Interrupts and reset requests.
        row(10, at(Zubra::s32k_timer, "irq_out"), at(Zubra::signal_router, "s32k_timer")),
        row(11, at(Zubra::s32k_watchdog, "reset_out"),
            at(Zubra::ombra_systemcontrol, "slow_clock_watchdog_reset_request")),
        row(12, at(Zubra::s32k_watchdog, "irq_out"), at(Zubra::nmi_or_gate, "input", 0)),
        row(13, at(Zubra::secure_watchdog, "reset_out"),
            at(Zubra::ombra_systemcontrol, "secure_watchdog_reset_request")),
        row(14, at(Zubra::secure_watchdog, "irq_out"), at(Zubra::nmi_or_gate, "input", 1)),
        row(15, at(Zubra::nonsecure_watchdog, "reset_out"),
            at(Zubra::ombra_systemcontrol, "nonsecure_watchdog_reset_request")),
        row(16, at(Zubra::nonsecure_watchdog, "reset_out"), at(Zubra::signal_router, "watchdog_ns_reset_req")),
        row(17, at(Zubra::nonsecure_watchdog, "irq_out"), at(Zubra::signal_router, "watchdog_ns_interrupt")),
        row(18, at(Zubra::nmi_or_gate, "output"), own("NMI")),
        row(19, at(Zubra::timer0, "irq_out"), at(Zubra::signal_router, "timer_0")),
        row(20, at(Zubra::timer1, "irq_out"), at(Zubra::signal_router, "timer_1")),
        row(21, at(Zubra::torva_dualtimer, "irq_out0"), at(Zubra::signal_router, "dual_timer")),
        row(22, at(Zubra::torva_dualtimer, "irq_out1"), at(Zubra::signal_router, "dual_timer")),
        row(23, at(Zubra::mhu0, "intr_out", 0), at(Zubra::signal_router, "mhu0_to_cpu0")),
        row(24, at(Zubra::mhu0, "intr_out", 1), at(Zubra::signal_router, "mhu0_to_cpu1")),
        row(25, at(Zubra::mhu1, "intr_out", 0), at(Zubra::signal_router, "mhu1_to_cpu0")),
        row(26, at(Zubra::mhu1, "intr_out", 1), at(Zubra::signal_router, "mhu1_to_cpu1")),
        row(27, at(Zubra::secure_control_register_block, "mpc_out"), at(Zubra::signal_router, "mpc_combined")),
        row(28, at(Zubra::secure_control_register_block, "ppc_out"), at(Zubra::signal_router, "ppc_combined")),
        row(29, at(Zubra::secure_control_register_block, "msc_out"), at(Zubra::signal_router, "msc_combined")),
        row(30, at(Zubra::signal_router, "IRQ0", kEach), own("IRQ0", kEach), 128),
        row(31, at(Zubra::signal_router, "IRQ1", kEach), own("IRQ1", kEach), 128),
        row(32, at(Zubra::secure_control_register_block, "dma0_secure"), own("dma0_secure")),
        row(33, at(Zubra::secure_control_register_block, "dma1_secure"), own("dma1_secure")),
        row(34, at(Zubra::secure_control_register_block, "dma2_secure"), own("dma2_secure")),
        row(35, at(Zubra::secure_control_register_block, "dma3_secure"), own("dma3_secure")),
        row(36, own("msc_in", kEach), at(Zubra::secure_control_register_block, "msc_in", kEach), 32),
        row(37, own("ppc_in", kEach), at(Zubra::secure_control_register_block, "ppc_in", kEach), 32),
        row(38, own("mpc_in", kEach), at(Zubra::secure_control_register_block, "mpc_in", kEach), 32),
        row(39, at(Zubra::mpc_ombra_internal_sram0, "mpc_irq"), at(Zubra::secure_control_register_block, "mpc_in", 0)),
        row(40, at(Zubra::mpc_ombra_internal_sram0 + 1, "mpc_irq"),
            at(Zubra::secure_control_register_block, "mpc_in", 1)),
        row(41, at(Zubra::mpc_ombra_internal_sram0 + 2, "mpc_irq"),
            at(Zubra::secure_control_register_block, "mpc_in", 2)),
        row(42, at(Zubra::mpc_ombra_internal_sram0 + 3, "mpc_irq"),
            at(Zubra::secure_control_register_block, "mpc_in", 3)),
        // Debug enables and processor control.
        row(43, at(Zubra::ombra_systemcontrol, "dbgen_out"), own("dbgen_out")),
        row(44, at(Zubra::ombra_systemcontrol, "niden_out"), own("niden_out")),
        row(45, at(Zubra::ombra_systemcontrol, "spiden_out"), own("spiden_out")),
        row(46, at(Zubra::ombra_systemcontrol, "spniden_out"), own("spniden_out")),
        row(47, at(Zubra::ombra_systemcontrol, "cpuwait_out", 0), own("cpuwait_out", 0)),
        row(48, at(Zubra::ombra_systemcontrol, "cpuwait_out", 1), own("cpuwait_out", 1)),
        row(49, at(Zubra::ombra_systemcontrol, "wicenable_out", kEach), own("wicenable_out", kEach), 2),
        row(50, at(Zubra::ombra_systemcontrol, "initsvtor", kEach), own("initsvtor", kEach), 2),
        row(51, own("sysresetreq", 0), at(Zubra::ombra_systemcontrol, "system_reset_cpu0_reset_request")),
        row(52, own("sysresetreq", 1), at(Zubra::ombra_systemcontrol, "system_reset_cpu1_reset_request")),
        row(53, own("lockup", 0), at(Zubra::ombra_systemcontrol, "lockup_cpu0_reset_request")),
        row(54, own("lockup", 1), at(Zubra::ombra_systemcontrol, "lockup_cpu1_reset_request")),
        row(55, own("external_warm_reset_request"), at(Zubra::ombra_systemcontrol, "external_warm_reset_request")),
        row(56, at(Zubra::ombra_systemcontrol, "po_reset"), own("po_reset")),
        row(57, at(Zubra::ombra_systemcontrol, "warm_reset"), own("warm_reset")),
        row(58, own("sleeping", 0), at(Zubra::cpu0core_ppu, "standbywfi")),
        row(59, own("sleeping", 1), at(Zubra::cpu1core_ppu, "standbywfi")),
        row(60, at(Zubra::cpu0core_ppu, "powerdown"), own("po_reset_pulsed", 0)),
        row(61, at(Zubra::cpu1core_ppu, "powerdown"), own("po_reset_pulsed", 1)),
        // Power control.
        row(62, at(Zubra::pdcm, "pd_cpu0core_powerrequest"), at(Zubra::cpu0core_ppu, "wakerequest")),
        row(63, at(Zubra::pdcm, "pd_cpu1core_powerrequest"), at(Zubra::cpu1core_ppu, "wakerequest")),
        row(64, at(Zubra::pdcm, "pd_sys_powerrequest"), at(Zubra::sys_ppu, "wakerequest")),
        row(65, at(Zubra::pdcm, "pd_sram0_powerrequest"), at(Zubra::ram0_ppu, "wakerequest")),
        row(66, at(Zubra::pdcm, "pd_sram1_powerrequest"), at(Zubra::ram0_ppu + 1, "wakerequest")),
        row(67, at(Zubra::pdcm, "pd_sram2_powerrequest"), at(Zubra::ram0_ppu + 2, "wakerequest")),
        row(68, at(Zubra::pdcm, "pd_sram3_powerrequest"), at(Zubra::ram0_ppu + 3, "wakerequest")),
        row(69, at(Zubra::sys_ppu, "irq"), at(Zubra::signal_router, "sys_ppu")),
        row(70, at(Zubra::cpu0core_ppu, "irq"), at(Zubra::signal_router, "cpu0_ppu")),
        row(71, at(Zubra::cpu1core_ppu, "irq"), at(Zubra::signal_router, "cpu1_ppu")),
        row(72, at(Zubra::cpu0dbg_ppu, "irq"), at(Zubra::signal_router, "cpu0dbg_ppu")),
        row(73, at(Zubra::cpu1dbg_ppu, "irq"), at(Zubra::signal_router, "cpu1dbg_ppu")),
        row(74, at(Zubra::crypto_ppu, "irq"), at(Zubra::signal_router, "crypt_ppu")),
        row(75, at(Zubra::velloq_ppu, "irq"), at(Zubra::signal_router, "velloq_ppu")),
        row(76, at(Zubra::ram0_ppu, "irq"), at(Zubra::signal_router, "ram0_ppu")),
        row(77, at(Zubra::ram0_ppu + 1, "irq"), at(Zubra::signal_router, "ram1_ppu")),
        row(78, at(Zubra::ram0_ppu + 2, "irq"), at(Zubra::signal_router, "ram2_ppu")),
        row(79, at(Zubra::ram0_ppu + 3, "irq"), at(Zubra::signal_router, "ram3_ppu")),
        row(80, at(Zubra::sys_ppu, "ppuhwstat"), at(Zubra::pdcm, "pd_sys_hwstate")),
        row(81, at(Zubra::cpu0core_ppu, "ppuhwstat"), at(Zubra::pdcm, "pd_cpu0core_hwstate")),
        row(82, at(Zubra::cpu1core_ppu, "ppuhwstat"), at(Zubra::pdcm, "pd_cpu1core_hwstate")),
        row(83, at(Zubra::crypto_ppu, "ppuhwstat"), at(Zubra::pdcm, "pd_cc_hwstate")),
        row(84, at(Zubra::ram0_ppu, "ppuhwstat"), at(Zubra::pdcm, "combinedpd_sram0_hwstate")),
        row(85, at(Zubra::ram0_ppu + 1, "ppuhwstat"), at(Zubra::pdcm, "combinedpd_sram1_hwstate")),
        row(86, at(Zubra::ram0_ppu + 2, "ppuhwstat"), at(Zubra::pdcm, "combinedpd_sram2_hwstate")),
        row(87, at(Zubra::ram0_ppu + 3, "ppuhwstat"), at(Zubra::pdcm, "combinedpd_sram3_hwstate")),
        row(88, at(Zubra::sys_ppu, "ppuhwstat"), at(Zubra::acg_sram0, "master_ppuhwstat")),
        row(89, at(Zubra::acg_sram0, "wake_request"), at(Zubra::sys_ppu, "wakerequest")),
        row(90, at(Zubra::ram0_ppu, "ppuhwstat"), at(Zubra::acg_sram0, "slave_ppuhwstat")),
        row(91, at(Zubra::acg_sram0, "wake_request"), at(Zubra::ram0_ppu, "wakerequest")),
        row(92, at(Zubra::sys_ppu, "ppuhwstat"), at(Zubra::acg_sram0 + 1, "master_ppuhwstat")),
        row(93, at(Zubra::acg_sram0 + 1, "wake_request"), at(Zubra::sys_ppu, "wakerequest")),
        row(94, at(Zubra::ram0_ppu + 1, "ppuhwstat"), at(Zubra::acg_sram0 + 1, "slave_ppuhwstat")),
        row(95, at(Zubra::acg_sram0 + 1, "wake_request"), at(Zubra::ram0_ppu + 1, "wakerequest")),
        row(96, at(Zubra::sys_ppu, "ppuhwstat"), at(Zubra::acg_sram0 + 2, "master_ppuhwstat")),
        row(97, at(Zubra::acg_sram0 + 2, "wake_request"), at(Zubra::sys_ppu, "wakerequest")),
        row(98, at(Zubra::ram0_ppu + 2, "ppuhwstat"), at(Zubra::acg_sram0 + 2, "slave_ppuhwstat")),
        row(99, at(Zubra::acg_sram0 + 2, "wake_request"), at(Zubra::ram0_ppu + 2, "wakerequest")),
        row(100, at(Zubra::sys_ppu, "ppuhwstat"), at(Zubra::acg_sram0 + 3, "master_ppuhwstat")),
        row(101, at(Zubra::acg_sram0 + 3, "wake_request"), at(Zubra::sys_ppu, "wakerequest")),
        row(102, at(Zubra::ram0_ppu + 3, "ppuhwstat"), at(Zubra::acg_sram0 + 3, "slave_ppuhwstat")),
        row(103, at(Zubra::acg_sram0 + 3, "wake_request"), at(Zubra::ram0_ppu + 3, "wakerequest")),
        row(104, at(Zubra::cpu0core_ppu, "ppuhwstat"), at(Zubra::acg_cpu0, "master_ppuhwstat")),
        row(105, at(Zubra::acg_cpu0, "wake_request"), at(Zubra::cpu0core_ppu, "wakerequest")),
        row(106, at(Zubra::sys_ppu, "ppuhwstat"), at(Zubra::acg_cpu0, "slave_ppuhwstat")),
        row(107, at(Zubra::acg_cpu0, "wake_request"), at(Zubra::sys_ppu, "wakerequest")),
        row(108, at(Zubra::cpu1core_ppu, "ppuhwstat"), at(Zubra::acg_cpu1, "master_ppuhwstat")),
        row(109, at(Zubra::acg_cpu1, "wake_request"), at(Zubra::cpu1core_ppu, "wakerequest")),
        row(110, at(Zubra::sys_ppu, "ppuhwstat"), at(Zubra::acg_cpu1, "slave_ppuhwstat")),
        row(111, at(Zubra::acg_cpu1, "wake_request"), at(Zubra::sys_ppu, "wakerequest")),
        // Security configuration, made with the bus fabric.
        row(112, own("idau_invalidate_region"), at(Zubra::idau_labeller, "idau_invalidate_region")),
        row(113, own("idau_invalidate_region"), at(Zubra::apb_ppc_ombra_subsystem0, "idau_invalidate_region")),
        row(114, at(Zubra::apb_ppc_ombra_subsystem0, "ppc_irq"), at(Zubra::secure_control_register_block, "ppc_in", 0)),
        row(115, at(Zubra::secure_control_register_block, "security_resp"),
            at(Zubra::apb_ppc_ombra_subsystem0, "cfg_sec_resp")),
        row(116, at(Zubra::secure_control_register_block, "apbnsppc0"),
            at(Zubra::apb_ppc_ombra_subsystem0, "cfg_nonsec")),
        row(117, at(Zubra::secure_control_register_block, "apbpppc0"), at(Zubra::apb_ppc_ombra_subsystem0, "cfg_ap")),
        row(118, own("idau_invalidate_region"),
            at(Zubra::apb_ppc_ombra_subsystem0 + 1, "idau_invalidate_region")),
        row(119, at(Zubra::apb_ppc_ombra_subsystem0 + 1, "ppc_irq"),
            at(Zubra::secure_control_register_block, "ppc_in", 1)),
        row(120, at(Zubra::secure_control_register_block, "security_resp"),
            at(Zubra::apb_ppc_ombra_subsystem0 + 1, "cfg_sec_resp")),
        row(121, at(Zubra::secure_control_register_block, "apbnsppc1"),
            at(Zubra::apb_ppc_ombra_subsystem0 + 1, "cfg_nonsec")),
        row(122, at(Zubra::secure_control_register_block, "apbpppc1"),
            at(Zubra::apb_ppc_ombra_subsystem0 + 1, "cfg_ap")),
        row(123, at(Zubra::secure_control_register_block, "apbnsppcexp", kEach), own("apbnsppcexp_value", kEach), 4),
        row(124, at(Zubra::secure_control_register_block, "apbpppcexp", kEach), own("apbpppcexp_value", kEach), 4),
        row(125, at(Zubra::secure_control_register_block, "ahbnsppcexp", kEach), own("ahbnsppcexp_value", kEach), 4),
        row(126, at(Zubra::secure_control_register_block, "ahbpppcexp", kEach), own("ahbpppcexp_value", kEach), 4),
        row(127, at(Zubra::secure_control_register_block, "security_resp"), own("security_resp")),
    };
    return rows;
}

std::vector<SubInstanceDeclaration> subInstanceTable()
{
    return {
        {"timer0", &TORVA_Timer_GetFactory},
        {"timer1", &TORVA_Timer_GetFactory},
        {"torva_dualtimer", &TORVA_DualTimer_GetFactory},
        {"mhu0", &Ombra_MessageHandlingUnit_GetFactory, &newFilter<ParameterFilter_mhu0_of_Ombra_MessageHandlingUnit_to_Zubra>},
        {"mhu1", &Ombra_MessageHandlingUnit_GetFactory, &newFilter<ParameterFilter_mhu1_of_Ombra_MessageHandlingUnit_to_Zubra>},
        {"secure_watchdog", &TORVA_Watchdog_GetFactory},
        {"nonsecure_watchdog", &TORVA_Watchdog_GetFactory},
        {"clockdivider", &frameworkFactory<kq::ClockDividerFactory>,
         &newFilter<ParameterFilter_clockdivider_of_ClockDivider_to_Zubra>},
        {"clock32kHz", &frameworkFactory<kq::ClockDividerFactory>,
         &newFilter<ParameterFilter_clock32kHz_of_ClockDivider_to_Zubra>},
        {"secure_control_register_block", &TKB2_SecureCtrl_GetFactory,
         &newFilter<ParameterFilter_secure_control_register_block_of_TKB2_SecureCtrl_to_Zubra>},
        {"mpc_ombra_internal_sram0", &Ombra_MemoryProtectionController_GetFactory,
         &newFilter<ParameterFilter_mpc_ombra_internal_sram0_of_Ombra_MemoryProtectionController_to_Zubra>},
        {"mpc_ombra_internal_sram1", &Ombra_MemoryProtectionController_GetFactory,
         &newFilter<ParameterFilter_mpc_ombra_internal_sram1_of_Ombra_MemoryProtectionController_to_Zubra>},
        {"mpc_ombra_internal_sram2", &Ombra_MemoryProtectionController_GetFactory,
         &newFilter<ParameterFilter_mpc_ombra_internal_sram2_of_Ombra_MemoryProtectionController_to_Zubra>},
        {"mpc_ombra_internal_sram3", &Ombra_MemoryProtectionController_GetFactory,
         &newFilter<ParameterFilter_mpc_ombra_internal_sram3_of_Ombra_MemoryProtectionController_to_Zubra>},
        {"apb_ppc_ombra_subsystem0", &Ombra_PeripheralProtectionController_GetFactory,
         &newFilter<ParameterFilter_apb_ppc_ombra_subsystem0_of_Ombra_PeripheralProtectionController_to_Zubra>},
        {"apb_ppc_ombra_subsystem1", &Ombra_PeripheralProtectionController_GetFactory,
         &newFilter<ParameterFilter_apb_ppc_ombra_subsystem1_of_Ombra_PeripheralProtectionController_to_Zubra>},
        {"s32k_timer", &TORVA_Timer_GetFactory},
        {"s32k_watchdog", &TORVA_Watchdog_GetFactory},
        {"pdcm", &newPDCMFactory, &newFilter<ParameterFilter_pdcm_of_Ombra_PowerDependencyControlMatrix_to_Zubra>},
        {"acg_sram0", &Ombra_AccessControlGate_GetFactory,
         &newFilter<ParameterFilter_acg_sram0_of_Ombra_AccessControlGate_to_Zubra>},
        {"acg_sram1", &Ombra_AccessControlGate_GetFactory,
         &newFilter<ParameterFilter_acg_sram1_of_Ombra_AccessControlGate_to_Zubra>},
        {"acg_sram2", &Ombra_AccessControlGate_GetFactory,
         &newFilter<ParameterFilter_acg_sram2_of_Ombra_AccessControlGate_to_Zubra>},
        {"acg_sram3", &Ombra_AccessControlGate_GetFactory,
         &newFilter<ParameterFilter_acg_sram3_of_Ombra_AccessControlGate_to_Zubra>},
        {"acg_cpu0", &Ombra_AccessControlGate_GetFactory,
         &newFilter<ParameterFilter_acg_cpu0_of_Ombra_AccessControlGate_to_Zubra>},
        {"acg_cpu1", &Ombra_AccessControlGate_GetFactory,
         &newFilter<ParameterFilter_acg_cpu1_of_Ombra_AccessControlGate_to_Zubra>},
        {"sys_ppu", &newPPUv0Factory, &newFilter<ParameterFilter_sys_ppu_of_PPUv0_to_Zubra>},
        {"cpu0core_ppu", &newPPUv0Factory, &newFilter<ParameterFilter_cpu0core_ppu_of_PPUv0_to_Zubra>},
        {"cpu0dbg_ppu", &newPPUv0Factory, &newFilter<ParameterFilter_cpu0dbg_ppu_of_PPUv0_to_Zubra>},
        {"cpu1core_ppu", &newPPUv0Factory, &newFilter<ParameterFilter_cpu1core_ppu_of_PPUv0_to_Zubra>},
        {"cpu1dbg_ppu", &newPPUv0Factory, &newFilter<ParameterFilter_cpu1dbg_ppu_of_PPUv0_to_Zubra>},
        {"crypto_ppu", &newPPUv0Factory, &newFilter<ParameterFilter_crypto_ppu_of_PPUv0_to_Zubra>},
        {"velloq_ppu", &newPPUv0Factory, &newFilter<ParameterFilter_velloq_ppu_of_PPUv0_to_Zubra>},
        {"dbg_ppu", &newPPUv0Factory, &newFilter<ParameterFilter_dbg_ppu_of_PPUv0_to_Zubra>},
        {"ram0_ppu", &newPPUv0Factory, &newFilter<ParameterFilter_ram0_ppu_of_PPUv0_to_Zubra>},
        {"ram1_ppu", &newPPUv0Factory, &newFilter<ParameterFilter_ram1_ppu_of_PPUv0_to_Zubra>},
        {"ram2_ppu", &newPPUv0Factory, &newFilter<ParameterFilter_ram2_ppu_of_PPUv0_to_Zubra>},
        {"ram3_ppu", &newPPUv0Factory, &newFilter<ParameterFilter_ram3_ppu_of_PPUv0_to_Zubra>},
        {"ombra_systeminfo", &Ombra_SystemInfo_GetFactory,
         &newFilter<ParameterFilter_ombra_systeminfo_of_Ombra_SystemInfo_to_Zubra>},
        {"ombra_systemcontrol", &Ombra_SystemControl_GetFactory,
         &newFilter<ParameterFilter_ombra_systemcontrol_of_Ombra_SystemControl_to_Zubra>},
        {"ombra_cpuidentity", &Ombra_CPUIdentity_GetFactory,
         &newFilter<ParameterFilter_ombra_cpuidentity_of_Ombra_CPUIdentity_to_Zubra>},
        {"idau_labeller", &LabellerIdauSecurity_GetFactory},
        {"ombra_internal_sram0", &RAMDevice_GetFactory},
        {"ombra_internal_sram1", &RAMDevice_GetFactory},
        {"ombra_internal_sram2", &RAMDevice_GetFactory},
        {"ombra_internal_sram3", &RAMDevice_GetFactory},
        {"mem_switch_internal_sram", &PVBusRouter_GetFactory},
        {"ombra_internal_sram_decoder", &pv::PVBusDecoder_GetFactory},
        {"mem_switch_internal_sram_mpc", &PVBusRouter_GetFactory},
        {"internal_sram_mpc_busdecoder", &pv::PVBusDecoder_GetFactory},
        {"exclusive_monitor_decoder", &pv::PVBusDecoder_GetFactory},
        {"ombra_peripherals_subsystem", &pv::PVBusDecoder_GetFactory},
        {"mem_switch_ppu", &PVBusRouter_GetFactory},
        {"ppu_busdecoder", &pv::PVBusDecoder_GetFactory},
        {"pvbusdecoder", &pv::PVBusDecoder_GetFactory},
        {"bus_error_warning_memory", &WarningMemory_GetFactory,
         &newFilter<ParameterFilter_bus_error_warning_memory_of_WarningMemory_to_Zubra>},
        {"exclusive_squasher", &PVBusExclusiveSquasher_GetFactory},
        {"exclusive_monitor_ombra_internal_sram0", &pv::PVBusExclusiveMonitor_GetFactory,
         &newFilter<ParameterFilter_exclusive_monitor_ombra_internal_sram0_of_PVBusExclusiveMonitor_to_Zubra>},
        {"exclusive_monitor_ombra_internal_sram1", &pv::PVBusExclusiveMonitor_GetFactory,
         &newFilter<ParameterFilter_exclusive_monitor_ombra_internal_sram1_of_PVBusExclusiveMonitor_to_Zubra>},
        {"exclusive_monitor_ombra_internal_sram2", &pv::PVBusExclusiveMonitor_GetFactory,
         &newFilter<ParameterFilter_exclusive_monitor_ombra_internal_sram2_of_PVBusExclusiveMonitor_to_Zubra>},
        {"exclusive_monitor_ombra_internal_sram3", &pv::PVBusExclusiveMonitor_GetFactory,
         &newFilter<ParameterFilter_exclusive_monitor_ombra_internal_sram3_of_PVBusExclusiveMonitor_to_Zubra>},
        {"nmi_or_gate", &OrGate_GetFactory},
        {"signal_router", &SignalRouter_GetFactory, &newFilter<ParameterFilter_signal_router_of_SignalRouter_to_Zubra>},
    };
}

// The values the subsystem gives each power policy unit; -1 leaves
// "use_active_signal" to the unit.
struct PowerPolicySettings
{
    uint64_t deviceChannels;
    bool defaultOn;
    uint64_t fullRetention;
    uint64_t memoryRetention;
    bool dynamicWarmReset;
    int useActiveSignal;
};

} // namespace

const ComponentType& Zubra::type()
{
    const char* const dis = "Disables support for individual bits on the ";
    static const std::string maskDescriptions[8] = {
        std::string(dis) + "APBNSPPCEXP0 and APBPPPCEXP0 buses", std::string(dis) + "APBNSPPCEXP1 and APBPPPCEXP1 buses",
        std::string(dis) + "APBNSPPCEXP2 and APBPPPCEXP2 buses", std::string(dis) + "APBNSPPCEXP3 and APBPPPCEXP3 buses",
        std::string(dis) + "AHBNSPPCEXP0 and AHBPPPCEXP0 buses", std::string(dis) + "AHBNSPPCEXP1 and AHBPPPCEXP1 buses",
        std::string(dis) + "AHBNSPPCEXP2 and AHBPPPCEXP2 buses", std::string(dis) + "AHBNSPPCEXP3 and AHBPPPCEXP3 buses"};
    static const ComponentType description(
        {"Zubra",
         "System",
         "Zubra subsystem",
         "11.6.36",
         "11.6.36",
         "",
         false,
         {boolParameter(0x10000006, "ombra_systemcontrol.cpu0wait", field<&Zubra::cpu0wait>(),
                        "Whether to hold cpu0 in reset at boot", "false"),
          boolParameter(0x10000007, "ombra_systemcontrol.cpu1wait", field<&Zubra::cpu1wait>(),
                        "Whether to hold cpu1 in reset at boot", "false"),
          boolParameter(0x1000000B, "NSC_CFG_0", field<&Zubra::NSC_CFG_0>(),
                        "Whether 0x10000000..0x1FFFFFFF is non-secure-callable", "false"),
          boolParameter(0x1000000C, "NSC_CFG_1", field<&Zubra::NSC_CFG_1>(),
                        "Whether 0x30000000..0x3FFFFFFF is non-secure-callable", "false"),
          boolParameter(0x1000000A, "DISABLE_GATING", field<&Zubra::DISABLE_GATING>(), "Disable Memory gating logic",
                        "true", 1),
          boolParameter(0x1000003A, "has_crypto", field<&Zubra::has_crypto>(), "Safrix Included. 0:No, 1: Yes",
                        "false"),
          intParameter(0x10000008, "platform_type", field<&Zubra::platform_type>(),
                       "0:TKB2 ; 1:Fennik ; 2:Zubra ; 3:Drusk", 0, 3, 0, "0"),
          intParameter(0x1000000D, "APBPPCEXP_DIS0", field<&Zubra::APBPPCEXP_DIS0>(), maskDescriptions[0].c_str(), 0,
                       0xFFFF, 0, "0x0000"),
          intParameter(0x1000000E, "APBPPCEXP_DIS1", field<&Zubra::APBPPCEXP_DIS1>(), maskDescriptions[1].c_str(), 0,
                       0xFFFF, 0, "0x0000"),
          intParameter(0x1000000F, "APBPPCEXP_DIS2", field<&Zubra::APBPPCEXP_DIS2>(), maskDescriptions[2].c_str(), 0,
                       0xFFFF, 0, "0x0000"),
          intParameter(0x10000010, "APBPPCEXP_DIS3", field<&Zubra::APBPPCEXP_DIS3>(), maskDescriptions[3].c_str(), 0,
                       0xFFFF, 0, "0x0000"),
          intParameter(0x10000011, "AHBPPCEXP_DIS0", field<&Zubra::AHBPPCEXP_DIS0>(), maskDescriptions[4].c_str(), 0,
                       0xFFFF, 0, "0x0000"),
          intParameter(0x10000012, "AHBPPCEXP_DIS1", field<&Zubra::AHBPPCEXP_DIS1>(), maskDescriptions[5].c_str(), 0,
                       0xFFFF, 0, "0x0000"),
          intParameter(0x10000013, "AHBPPCEXP_DIS2", field<&Zubra::AHBPPCEXP_DIS2>(), maskDescriptions[6].c_str(), 0,
                       0xFFFF, 0, "0x0000"),
          intParameter(0x10000014, "AHBPPCEXP_DIS3", field<&Zubra::AHBPPCEXP_DIS3>(), maskDescriptions[7].c_str(), 0,
                       0xFFFF, 0, "0x0000")},
         subInstanceTable()});
    return description;
}

Zubra::Component__Zubra(const char* name, scx::SimulationContext* context, const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    // Its checkpoint carries the power policy units and the dependency
    // matrix, which are not generated components and keep no checkpoint of
    // their own.
    enableCheckpoint();
    construct();
}

void Zubra::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    const uint32_t masks[8] = {APBPPCEXP_DIS0, APBPPCEXP_DIS1, APBPPCEXP_DIS2, APBPPCEXP_DIS3,
                               AHBPPCEXP_DIS0, AHBPPCEXP_DIS1, AHBPPCEXP_DIS2, AHBPPCEXP_DIS3};
    const char* const maskNames[8] = {"APBPPCEXP_DIS0", "APBPPCEXP_DIS1", "APBPPCEXP_DIS2", "APBPPCEXP_DIS3",
                                      "AHBPPCEXP_DIS0", "AHBPPCEXP_DIS1", "AHBPPCEXP_DIS2", "AHBPPCEXP_DIS3"};
    // sys, cpu0core, cpu0dbg, cpu1core, cpu1dbg, crypto, velloq, dbg, ram0 to ram3.
    const PowerPolicySettings units[12] = {
        {1, true, 2, 0, false, -1},      {0, !cpu0wait, 2, 0, true, 1}, {1, false, 0, 0, false, 1},
        {0, !cpu1wait, 2, 0, true, -1},  {1, false, 0, 0, false, -1},   {1, false, 0, 0, false, -1},
        {1, false, 0, 0, false, -1},     {1, true, 0, 0, false, -1},    {1, true, 0, 2, false, -1},
        {1, false, 0, 2, false, -1},     {1, false, 0, 2, false, -1},   {1, false, 0, 2, false, -1},
    };
    // Access control gates are enabled only on the Zubra variant with gating.
    const bool gating = platform_type == 2 && !DISABLE_GATING;

    if (index >= sys_ppu && index < sys_ppu + 12) {
        const PowerPolicySettings& unit = units[index - sys_ppu];
        subParams["device_channels"].setUInt64(unit.deviceChannels);
        subParams["default_power_state_on"].setBool(unit.defaultOn);
        subParams["func_ret"].setUInt64(0);
        subParams["mem_off"].setUInt64(0);
        subParams["full_ret"].setUInt64(unit.fullRetention);
        subParams["mem_ret"].setUInt64(unit.memoryRetention);
        subParams["dynamic_off"].setBool(true);
        subParams["dynamic_on"].setBool(true);
        subParams["logic_ret"].setUInt64(0);
        subParams["dynamic_warm_reset"].setBool(unit.dynamicWarmReset);
        if (unit.useActiveSignal >= 0)
            subParams["use_active_signal"].setBool(unit.useActiveSignal != 0);
        return;
    }
    if (index >= mpc_ombra_internal_sram0 && index < mpc_ombra_internal_sram0 + 4) {
        subParams["BLK_CFG"].setUInt64(3);
        subParams["BLK_MAX"].setUInt64(3);
        subParams["GATE_RESP"].setUInt64(0);
        subParams["DISABLE_GATING"].setBool(DISABLE_GATING);
        return;
    }
    if (index >= acg_sram0 && index <= acg_cpu1) {
        subParams["enabled"].setBool(gating);
        return;
    }
    if (index >= exclusive_monitor_ombra_internal_sram0 && index < exclusive_monitor_ombra_internal_sram0 + 4) {
        subParams["match_access_width"].setBool(true);
        return;
    }
    switch (index) {
    case mhu0:
    case mhu1:
    case ombra_cpuidentity:
    case signal_router:
        subParams["platform_type"].setInt(platform_type);
        break;
    case clockdivider:
        subParams["mul"].setUInt64(25000000);
        break;
    case clock32kHz:
        subParams["mul"].setUInt64(32000);
        break;
    case secure_control_register_block:
        subParams["NSC_CFG_0"].setBool(NSC_CFG_0);
        subParams["NSC_CFG_1"].setBool(NSC_CFG_1);
        subParams["DISABLE_GATING"].setBool(DISABLE_GATING);
        subParams["platform_type"].setInt(platform_type);
        for (int i = 0; i < 8; ++i)
            subParams[maskNames[i]].setUInt(masks[i]);
        break;
    case apb_ppc_ombra_subsystem0:
    case apb_ppc_ombra_subsystem0 + 1:
        subParams["DISABLE_GATING"].setBool(DISABLE_GATING);
        break;
    case pdcm:
        subParams["ppu_version"].setUInt64(0);
        break;
    case ombra_systeminfo:
        subParams["platform_type"].setInt(platform_type);
        subParams["has_crypto"].setBool(has_crypto);
        break;
    case ombra_systemcontrol:
        subParams["platform_type"].setInt(platform_type);
        subParams["cpu0wait"].setBool(cpu0wait);
        subParams["cpu1wait"].setBool(cpu1wait);
        break;
    case bus_error_warning_memory:
        subParams["warning"].assign("Attempted to access unmapped address.");
        subParams["warn_on_reads"].setBool(true);
        subParams["warn_on_writes"].setBool(true);
        subParams["abort_on_reads"].setBool(true);
        subParams["abort_on_writes"].setBool(true);
        break;
    default:
        break;
    }
}

void Zubra::bindBehaviours()
{
    po_reset.setValue.bind<&Zubra::powerOnReset>(this);
    warm_reset.setValue.bind<&Zubra::warmReset>(this);
    filter_platform_type_full_zubra_only.filter.bind<&Zubra::filter>(this);
}

void Zubra::publishPorts()
{
    publishPort("po_reset", po_reset);
    publishPort("warm_reset", warm_reset);
    publishPort("filter_platform_type_full_zubra_only", filter_platform_type_full_zubra_only);
    publishPort("pvbus_s", pvbus_s);
    publishPort("dma_pvbus_s", dma_pvbus_s);
    publishPort("master_clock", master_clock);
    publishPortArray("mpc_in", mpc_in);
    publishPortArray("ppc_in", ppc_in);
    publishPortArray("msc_in", msc_in);
    publishPort("idau_invalidate_region", idau_invalidate_region);
    publishPort("idau", idau);
    publishPortArray("ahbnsppcexp_value", ahbnsppcexp_value);
    publishPortArray("apbnsppcexp_value", apbnsppcexp_value);
    publishPortArray("apbpppcexp_value", apbpppcexp_value);
    publishPortArray("ahbpppcexp_value", ahbpppcexp_value);
    publishPort("security_resp", security_resp);
    publishPort("customer_ext_pvbus_m", customer_ext_pvbus_m);
    publishPort("dma0_secure", dma_secure[0]);
    publishPort("dma1_secure", dma_secure[1]);
    publishPort("dma2_secure", dma_secure[2]);
    publishPort("dma3_secure", dma_secure[3]);
    publishPortArray("IRQ0", IRQ0);
    publishPortArray("IRQ1", IRQ1);
    publishPort("NMI", NMI);
    publishPort("dbgen_out", dbgen_out);
    publishPort("niden_out", niden_out);
    publishPort("spiden_out", spiden_out);
    publishPort("spniden_out", spniden_out);
    publishPortArray("cpuwait_out", cpuwait_out);
    publishPortArray("wicenable_out", wicenable_out);
    publishPort("warm_reset_out", warm_reset_out);
    publishPort("po_reset_out", po_reset_out);
    publishPort("warm_reset_pulsed", warm_reset_pulsed);
    publishPortArray("po_reset_pulsed", po_reset_pulsed);
    publishPortArray("initsvtor", initsvtor);
    publishPortArray("lockup", lockup);
    publishPortArray("sysresetreq", sysresetreq);
    publishPort("external_warm_reset_request", external_warm_reset_request);
    publishPortArray("sleeping", sleeping);
}

kq::Port& Zubra::port(uint32_t instance, const char* name)
{
    return instance == kOwn ? *findPort(name) : *subInstance<kq::ComponentBase>(instance)->findPort(name);
}

kq::Port& Zubra::port(uint32_t instance, const char* name, int index)
{
    return instance == kOwn ? *findPort(name, index) : *subInstance<kq::ComponentBase>(instance)->findPort(name, index);
}

void Zubra::wireSignals(uint32_t firstRow, uint32_t lastRow)
{
    for (const Row& connection : signalRows()) {
        if (connection.number < firstRow || connection.number > lastRow)
            continue;
        for (int repeat = 0; repeat < connection.repeat; ++repeat) {
            const End& from = connection.source;
            const End& to = connection.target;
            const int fromIndex = from.index == kEach ? repeat : from.index;
            const int toIndex = to.index == kEach ? repeat : to.index;
            kq::Port& source = fromIndex == kNone ? port(from.instance, from.name)
                                                  : port(from.instance, from.name, fromIndex);
            kq::Port& target = toIndex == kNone ? port(to.instance, to.name) : port(to.instance, to.name, toIndex);
            source.connectTo(target);
        }
    }
}

void Zubra::mapRange(uint32_t decoder, uint64_t base, uint64_t top, uint64_t remapBase, uint64_t remapTop,
                     kq::Port& target)
{
    mapDecoderRange(addressMapControl, decoder, base, top, remapBase, remapTop, target);
}

void Zubra::wirePorts()
{
    wireSignals(1, 57);
    port(ombra_systemcontrol, "pdcm_pvbus_m").connectTo(port(pdcm, "pvbus_s"));
    wireSignals(58, 111);
    wireBus();
    wireSignals(125, 127);
}

void Zubra::wireBus()
{
    const uint32_t sram0 = ombra_internal_sram0;
    const uint32_t mpc0 = mpc_ombra_internal_sram0;
    const uint32_t monitor0 = exclusive_monitor_ombra_internal_sram0;
    const uint32_t ppc0 = apb_ppc_ombra_subsystem0;

    // B1: the two entries, the processor path through the labeller and the
    // secure control block's filter, and everything outside the SRAM to the
    // squasher and the main decoder.
    dma_pvbus_s.connectTo(port(exclusive_monitor_decoder, "pvbus_s"));
    pvbus_s.connectTo(port(idau_labeller, "pvbus_s"));
    port(idau_labeller, "pvbus_m").connectTo(port(secure_control_register_block, "mem_gating_filter_in"));
    port(idau_labeller, "idau").connectTo(idau);
    wireSignals(112, 112);
    port(secure_control_register_block, "mem_gating_filter_out").connectTo(port(exclusive_monitor_decoder, "pvbus_s"));
    port(secure_control_register_block, "idau").connectTo(idau);
    addressMapControl.setName("tmp_addressmap_control");
    addressMapControl.setParent(this);
    mapRange(exclusive_monitor_decoder, 0x00000000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF,
             port(exclusive_squasher, "pvbus_s"));
    port(exclusive_squasher, "pvbus_m").connectTo(port(pvbusdecoder, "pvbus_s"));

    // B2: the SRAM aliases; banks 1 to 3 through their router.
    mapRange(exclusive_monitor_decoder, 0x20000000, 0x20007FFF, 0x0000, 0x7FFF, port(mpc0, "pvbus_s"));
    mapRange(exclusive_monitor_decoder, 0x30000000, 0x30007FFF, 0x0000, 0x7FFF, port(mpc0, "pvbus_s"));
    mapRange(exclusive_monitor_decoder, 0x20008000, 0x2001FFFF, 0x8000, 0x1FFFF,
             port(mem_switch_internal_sram, "pvbus_s"));
    mapRange(exclusive_monitor_decoder, 0x30008000, 0x3001FFFF, 0x8000, 0x1FFFF,
             port(mem_switch_internal_sram, "pvbus_s"));
    port(mem_switch_internal_sram, "pvbus_m", 0).connectTo(port(ombra_internal_sram_decoder, "pvbus_s"));
    port(mem_switch_internal_sram, "control").connectTo(filter_platform_type_full_zubra_only);
    mapRange(ombra_internal_sram_decoder, 0x8000, 0xFFFF, 0x8000, 0xFFFF, port(mpc0 + 1, "pvbus_s"));
    mapRange(ombra_internal_sram_decoder, 0x10000, 0x17FFF, 0x10000, 0x17FFF, port(mpc0 + 2, "pvbus_s"));
    mapRange(ombra_internal_sram_decoder, 0x18000, 0x1FFFF, 0x18000, 0x1FFFF, port(mpc0 + 3, "pvbus_s"));
    port(mpc0, "pvbus_m").connectTo(port(monitor0, "pvbus_s"));

    // B3, B4: each bank's chain of controller, monitor, gate and RAM.
    for (uint32_t bank = 1; bank < 4; ++bank)
        port(mpc0 + bank, "pvbus_m").connectTo(port(monitor0 + bank, "pvbus_s"));
    for (uint32_t bank = 0; bank < 4; ++bank)
        port(monitor0 + bank, "pvbus_m").connectTo(port(acg_sram0 + bank, "pvbus_s"));
    for (uint32_t bank = 0; bank < 4; ++bank)
        port(acg_sram0 + bank, "pvbus_m").connectTo(port(sram0 + bank, "pvbus"));

    // The main decoder: the exit first, so that every newer row wins inside it.
    mapRange(pvbusdecoder, 0x00000000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF, customer_ext_pvbus_m);
    mapRange(pvbusdecoder, 0x40000000, 0x4008CFFF, 0x00000, 0x8CFFF, port(ombra_peripherals_subsystem, "pvbus_s"));
    mapRange(pvbusdecoder, 0x50000000, 0x5008CFFF, 0x00000, 0x8CFFF, port(ombra_peripherals_subsystem, "pvbus_s"));
    for (uint32_t slot = 0; slot < 5; ++slot)
        mapRange(ombra_peripherals_subsystem, slot * 0x1000, slot * 0x1000 + 0xFFF, 0x000, 0xFFF,
                 port(ppc0, "pvbus_s", static_cast<int>(slot)));

    // B5: the last slot of the first protection controller and its targets.
    mapRange(ombra_peripherals_subsystem, 0x88000, 0x8CFFF, 0x0000, 0x4FFF, port(ppc0, "pvbus_s", 5));
    port(ppc0, "pvbus_m", 0).connectTo(port(timer0, "pvbus"));
    port(ppc0, "pvbus_m", 1).connectTo(port(timer1, "pvbus"));
    port(ppc0, "pvbus_m", 2).connectTo(port(torva_dualtimer, "pvbus"));
    port(ppc0, "pvbus_m", 3).connectTo(port(mhu0, "pvbus_s"));
    port(ppc0, "pvbus_m", 4).connectTo(port(mhu1, "pvbus_s"));
    // Nothing is behind the last slot: what the controller lets through is
    // warned about and aborted like any unmapped access.
    port(ppc0, "pvbus_m", 5).connectTo(port(bus_error_warning_memory, "pvbus"));
    wireSignals(113, 117);

    // B6: the blocks of the peripheral region and the second controller.
    mapRange(ombra_peripherals_subsystem, 0x1F000, 0x1FFFF, 0x000, 0xFFF, port(ombra_cpuidentity, "pvbus_s"));
    mapRange(ombra_peripherals_subsystem, 0x20000, 0x20FFF, 0x000, 0xFFF, port(ombra_systeminfo, "pvbus_s"));
    mapRange(ombra_peripherals_subsystem, 0x2F000, 0x2FFFF, 0x000, 0xFFF, port(ppc0 + 1, "pvbus_s", 0));
    port(ppc0 + 1, "pvbus_m", 0).connectTo(port(s32k_timer, "pvbus"));
    wireSignals(118, 122);

    // B7, B8: register blocks of the main decoder and the power policy units.
    mapRange(pvbusdecoder, 0x40081000, 0x40081FFF, 0x000, 0xFFF, port(nonsecure_watchdog, "pvbus_s"));
    mapRange(pvbusdecoder, 0x40080000, 0x40080FFF, 0x000, 0xFFF,
             port(secure_control_register_block, "pvbus_nonsecure_ombra"));
    mapRange(pvbusdecoder, 0x50021000, 0x50021FFF, 0x000, 0xFFF, port(ombra_systemcontrol, "pvbus_s"));
    mapRange(pvbusdecoder, 0x50022000, 0x5002DFFF, 0x50022000, 0x5002DFFF, port(mem_switch_ppu, "pvbus_s"));
    port(mem_switch_ppu, "pvbus_m", 0).connectTo(port(ppu_busdecoder, "pvbus_s"));
    port(mem_switch_ppu, "control").connectTo(filter_platform_type_full_zubra_only);
    for (uint32_t unit = 0; unit < 12; ++unit)
        mapRange(ppu_busdecoder, 0x50022000 + unit * 0x1000, 0x50022FFF + unit * 0x1000, 0x000, 0xFFF,
                 port(sys_ppu + unit, "pvbus_s"));
    mapRange(pvbusdecoder, 0x5002E000, 0x5002EFFF, 0x000, 0xFFF, port(s32k_watchdog, "pvbus_s"));
    mapRange(pvbusdecoder, 0x50080000, 0x50080FFF, 0x000, 0xFFF,
             port(secure_control_register_block, "pvbus_secure_ombra"));

    // B9: the configuration ports of the memory protection controllers.
    mapRange(pvbusdecoder, 0x50081000, 0x50081FFF, 0x000, 0xFFF, port(secure_watchdog, "pvbus_s"));
    mapRange(pvbusdecoder, 0x50083000, 0x50083FFF, 0x000, 0xFFF, port(mpc0, "config_pvbus_s"));
    mapRange(pvbusdecoder, 0x50084000, 0x50086FFF, 0x50084000, 0x50086FFF,
             port(mem_switch_internal_sram_mpc, "pvbus_s"));
    port(mem_switch_internal_sram_mpc, "pvbus_m", 0).connectTo(port(internal_sram_mpc_busdecoder, "pvbus_s"));
    port(mem_switch_internal_sram_mpc, "control").connectTo(filter_platform_type_full_zubra_only);
    for (uint32_t bank = 1; bank < 4; ++bank)
        mapRange(internal_sram_mpc_busdecoder, 0x50083000 + bank * 0x1000, 0x50083FFF + bank * 0x1000, 0x000, 0xFFF,
                 port(mpc0 + bank, "config_pvbus_s"));
    wireSignals(123, 124);
}

void Zubra::powerOnReset(kq::Signal::State state)
{
    if (state == kq::Signal::Asserted)
        resetSubInstances(0);
    if (!po_reset_out.setValue.isUnbound())
        po_reset_out.setValue(state);
    for (Signal_89& pulsed : po_reset_pulsed) {
        if (state == kq::Signal::Asserted && !pulsed.setValue.isUnbound()) {
            pulsed.setValue(kq::Signal::Asserted);
            pulsed.setValue(kq::Signal::Deasserted);
        }
    }
}

void Zubra::warmReset(kq::Signal::State state)
{
    if (state == kq::Signal::Asserted)
        resetSubInstances(1);
    if (!warm_reset_out.setValue.isUnbound())
        warm_reset_out.setValue(state);
    if (state == kq::Signal::Asserted && !warm_reset_pulsed.setValue.isUnbound()) {
        warm_reset_pulsed.setValue(kq::Signal::Asserted);
        warm_reset_pulsed.setValue(kq::Signal::Deasserted);
    }
}

kq::ComponentFactory* Zubra_GetFactory()
{
    return newGeneratedFactory<Component__Zubra>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

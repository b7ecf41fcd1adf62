// The parameter filters of the secure subsystem: for each sub-instance whose
// parameters the subsystem sets itself, the rows that keep those parameters
// out of the published groups. A row's id carries bit 31 when the subsystem
// fixes the value and bit 30 when the value follows one of its own
// parameters. Filters of one kind share a base that fills the rows; the kinds
// the board has too (sets D, E and I) are the frame's.
#pragma once

#include "Framework/Core/Components/ParameterFilter.h"
#include "platform/peripherals/GeneratedComponent.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

// Set A: "enabled", fixed.
class ZubraGateFilter : public ParameterFilter
{
public:
    ZubraGateFilter();
};

// Set B: "DISABLE_GATING" of a peripheral protection controller, followed.
class ZubraPeripheralProtectionFilter : public ParameterFilter
{
public:
    ZubraPeripheralProtectionFilter();
};

// Set C: the warning memory's warnings and aborts, fixed.
class ZubraWarningMemoryFilter : public ParameterFilter
{
public:
    ZubraWarningMemoryFilter();
};

// Set F: "platform_type", followed.
class ZubraPlatformTypeFilter : public ParameterFilter
{
public:
    ZubraPlatformTypeFilter();
};

// The power policy units' rows; the two units of CPU 0 also fix
// "use_active_signal".
class ZubraPowerPolicyFilter : public ParameterFilter
{
public:
    explicit ZubraPowerPolicyFilter(bool withActiveSignal = false);
};

class ParameterFilter_acg_sram0_of_Ombra_AccessControlGate_to_Zubra : public ZubraGateFilter {};
class ParameterFilter_acg_sram1_of_Ombra_AccessControlGate_to_Zubra : public ZubraGateFilter {};
class ParameterFilter_acg_sram2_of_Ombra_AccessControlGate_to_Zubra : public ZubraGateFilter {};
class ParameterFilter_acg_sram3_of_Ombra_AccessControlGate_to_Zubra : public ZubraGateFilter {};
class ParameterFilter_acg_cpu0_of_Ombra_AccessControlGate_to_Zubra : public ZubraGateFilter {};
class ParameterFilter_acg_cpu1_of_Ombra_AccessControlGate_to_Zubra : public ZubraGateFilter {};

class ParameterFilter_apb_ppc_ombra_subsystem0_of_Ombra_PeripheralProtectionController_to_Zubra
    : public ZubraPeripheralProtectionFilter {};
class ParameterFilter_apb_ppc_ombra_subsystem1_of_Ombra_PeripheralProtectionController_to_Zubra
    : public ZubraPeripheralProtectionFilter {};

class ParameterFilter_bus_error_warning_memory_of_WarningMemory_to_Zubra : public ZubraWarningMemoryFilter {};

class ParameterFilter_clockdivider_of_ClockDivider_to_Zubra : public ClockMultiplierFilter {};
class ParameterFilter_clock32kHz_of_ClockDivider_to_Zubra : public ClockMultiplierFilter {};

class ParameterFilter_exclusive_monitor_ombra_internal_sram0_of_PVBusExclusiveMonitor_to_Zubra
    : public ExclusiveMonitorWidthFilter {};
class ParameterFilter_exclusive_monitor_ombra_internal_sram1_of_PVBusExclusiveMonitor_to_Zubra
    : public ExclusiveMonitorWidthFilter {};
class ParameterFilter_exclusive_monitor_ombra_internal_sram2_of_PVBusExclusiveMonitor_to_Zubra
    : public ExclusiveMonitorWidthFilter {};
class ParameterFilter_exclusive_monitor_ombra_internal_sram3_of_PVBusExclusiveMonitor_to_Zubra
    : public ExclusiveMonitorWidthFilter {};

class ParameterFilter_ombra_cpuidentity_of_Ombra_CPUIdentity_to_Zubra : public ZubraPlatformTypeFilter {};
class ParameterFilter_mhu0_of_Ombra_MessageHandlingUnit_to_Zubra : public ZubraPlatformTypeFilter {};
class ParameterFilter_mhu1_of_Ombra_MessageHandlingUnit_to_Zubra : public ZubraPlatformTypeFilter {};
class ParameterFilter_signal_router_of_SignalRouter_to_Zubra : public ZubraPlatformTypeFilter {};

// Set G.
class ParameterFilter_ombra_systemcontrol_of_Ombra_SystemControl_to_Zubra : public ParameterFilter
{
public:
    ParameterFilter_ombra_systemcontrol_of_Ombra_SystemControl_to_Zubra();
};

// Set H.
class ParameterFilter_ombra_systeminfo_of_Ombra_SystemInfo_to_Zubra : public ParameterFilter
{
public:
    ParameterFilter_ombra_systeminfo_of_Ombra_SystemInfo_to_Zubra();
};

class ParameterFilter_mpc_ombra_internal_sram0_of_Ombra_MemoryProtectionController_to_Zubra
    : public MemoryProtectionBlockFilter {};
class ParameterFilter_mpc_ombra_internal_sram1_of_Ombra_MemoryProtectionController_to_Zubra
    : public MemoryProtectionBlockFilter {};
class ParameterFilter_mpc_ombra_internal_sram2_of_Ombra_MemoryProtectionController_to_Zubra
    : public MemoryProtectionBlockFilter {};
class ParameterFilter_mpc_ombra_internal_sram3_of_Ombra_MemoryProtectionController_to_Zubra
    : public MemoryProtectionBlockFilter {};

// Set J.
class ParameterFilter_pdcm_of_Ombra_PowerDependencyControlMatrix_to_Zubra : public ParameterFilter
{
public:
    ParameterFilter_pdcm_of_Ombra_PowerDependencyControlMatrix_to_Zubra();
};

// Set K.
class ParameterFilter_secure_control_register_block_of_TKB2_SecureCtrl_to_Zubra : public ParameterFilter
{
public:
    ParameterFilter_secure_control_register_block_of_TKB2_SecureCtrl_to_Zubra();
};

class ParameterFilter_sys_ppu_of_PPUv0_to_Zubra : public ZubraPowerPolicyFilter {};
class ParameterFilter_cpu0core_ppu_of_PPUv0_to_Zubra : public ZubraPowerPolicyFilter
{
public:
    ParameterFilter_cpu0core_ppu_of_PPUv0_to_Zubra() : ZubraPowerPolicyFilter(true) {}
};
class ParameterFilter_cpu0dbg_ppu_of_PPUv0_to_Zubra : public ZubraPowerPolicyFilter
{
public:
    ParameterFilter_cpu0dbg_ppu_of_PPUv0_to_Zubra() : ZubraPowerPolicyFilter(true) {}
};
class ParameterFilter_cpu1core_ppu_of_PPUv0_to_Zubra : public ZubraPowerPolicyFilter {};
class ParameterFilter_cpu1dbg_ppu_of_PPUv0_to_Zubra : public ZubraPowerPolicyFilter {};
class ParameterFilter_crypto_ppu_of_PPUv0_to_Zubra : public ZubraPowerPolicyFilter {};
class ParameterFilter_velloq_ppu_of_PPUv0_to_Zubra : public ZubraPowerPolicyFilter {};
class ParameterFilter_dbg_ppu_of_PPUv0_to_Zubra : public ZubraPowerPolicyFilter {};
class ParameterFilter_ram0_ppu_of_PPUv0_to_Zubra : public ZubraPowerPolicyFilter {};
class ParameterFilter_ram1_ppu_of_PPUv0_to_Zubra : public ZubraPowerPolicyFilter {};
class ParameterFilter_ram2_ppu_of_PPUv0_to_Zubra : public ZubraPowerPolicyFilter {};
class ParameterFilter_ram3_ppu_of_PPUv0_to_Zubra : public ZubraPowerPolicyFilter {};

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

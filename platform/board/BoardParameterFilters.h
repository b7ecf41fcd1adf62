// The parameter filters of the board and of the top platform component: for
// each sub-instance to which the parent hands values at construction, the
// rows that hide those parameters or, for the DMA security modifiers'
// "behaviour_ns_to_s", give it the board's default. Filters with the same
// rows share a base that fills them; the kinds the secure subsystem has too
// are the frame's.
#pragma once

#include "Framework/Core/Components/ParameterFilter.h"
#include "platform/peripherals/GeneratedComponent.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

// Descriptions that the board's own parameters and the filters' rows share.
namespace BoardText {
constexpr const char* kCpuName = "CPU name to be displayed in the CLCD window title";
constexpr const char* kSccAn = "SCC_ID[15:4], Primary part number i.e. Application Note number";
constexpr const char* kSccVariant = "SCC_ID[23:20], X in the FGPA version 'rXpY'";
constexpr const char* kSccRevision = "SCC_ID[3:0], Y in the FGPA version 'rXpY'";
constexpr const char* kCpu0Wait = "Whether to hold cpu0 in reset at boot";
constexpr const char* kCpu1Wait = "Whether to hold cpu1 in reset at boot";
constexpr const char* kGpioTestEnable = "Enable GPIO connection test";
} // namespace BoardText

// "fill1" and "fill2" of a zero-filled stub memory, set by the board.
class BoardStubMemoryFilter : public ParameterFilter
{
public:
    BoardStubMemoryFilter();
};

// "DISABLE_GATING" (bound) and "PORTx_ENABLE" (set) of an expansion
// peripheral protection controller.
class BoardPeripheralProtectionFilter : public ParameterFilter
{
public:
    BoardPeripheralProtectionFilter();
};

// A DMA security modifier: "behaviour_s_to_ns" set by the board,
// "behaviour_ns_to_s" shown with the board's default.
class BoardSecurityModifierFilter : public ParameterFilter
{
public:
    BoardSecurityModifierFilter();
};

class ParameterFilter_clock50Hz_of_ClockDivider_to_QXT_TKB2 : public ClockMultiplierFilter {};
class ParameterFilter_clockdivider_of_ClockDivider_to_QXT_TKB2 : public ClockMultiplierFilter {};

class ParameterFilter_tkb2_visualisation_of_TKB2_Visualisation_to_QXT_TKB2 : public ParameterFilter
{
public:
    ParameterFilter_tkb2_visualisation_of_TKB2_Visualisation_to_QXT_TKB2();
};

class ParameterFilter_VGA_interface_of_TKB2_VGA_to_QXT_TKB2 : public ParameterFilter
{
public:
    ParameterFilter_VGA_interface_of_TKB2_VGA_to_QXT_TKB2();
};

class ParameterFilter_stub0_of_RAMDevice_to_QXT_TKB2 : public BoardStubMemoryFilter {};
class ParameterFilter_stub1_of_RAMDevice_to_QXT_TKB2 : public BoardStubMemoryFilter {};
class ParameterFilter_stub_i2c1_of_RAMDevice_to_QXT_TKB2 : public BoardStubMemoryFilter {};
class ParameterFilter_stub_i2s_of_RAMDevice_to_QXT_TKB2 : public BoardStubMemoryFilter {};
class ParameterFilter_stub_spi0_of_RAMDevice_to_QXT_TKB2 : public BoardStubMemoryFilter {};
class ParameterFilter_stub_spi2_of_RAMDevice_to_QXT_TKB2 : public BoardStubMemoryFilter {};

class ParameterFilter_expansion_warning_memory_of_WarningMemory_to_QXT_TKB2 : public ParameterFilter
{
public:
    ParameterFilter_expansion_warning_memory_of_WarningMemory_to_QXT_TKB2();
};

class ParameterFilter_GPIO_connection_test_of_GPIO_Connection_Test_to_QXT_TKB2 : public ParameterFilter
{
public:
    ParameterFilter_GPIO_connection_test_of_GPIO_Connection_Test_to_QXT_TKB2();
};

class ParameterFilter_zubra_of_Zubra_to_QXT_TKB2 : public ParameterFilter
{
public:
    ParameterFilter_zubra_of_Zubra_to_QXT_TKB2();
};

class ParameterFilter_tkb2_secure_control_register_block_of_TKB2_SecureCtrl_to_QXT_TKB2 : public ParameterFilter
{
public:
    ParameterFilter_tkb2_secure_control_register_block_of_TKB2_SecureCtrl_to_QXT_TKB2();
};

class ParameterFilter_tkb2_mpc_ombra_ssram1_of_Ombra_MemoryProtectionController_to_QXT_TKB2
    : public MemoryProtectionBlockFilter
{
public:
    // The board sets "DISABLE_GATING" from its own and the platform type.
    ParameterFilter_tkb2_mpc_ombra_ssram1_of_Ombra_MemoryProtectionController_to_QXT_TKB2()
        : MemoryProtectionBlockFilter(true)
    {
    }
};
class ParameterFilter_mpc_ombra_ssram1_of_Ombra_MemoryProtectionController_to_QXT_TKB2
    : public MemoryProtectionBlockFilter {};
class ParameterFilter_mpc_ombra_ssram2_of_Ombra_MemoryProtectionController_to_QXT_TKB2
    : public MemoryProtectionBlockFilter {};
class ParameterFilter_mpc_ombra_ssram3_of_Ombra_MemoryProtectionController_to_QXT_TKB2
    : public MemoryProtectionBlockFilter {};

class ParameterFilter_ahb_ppc_ombra_expansion0_of_Ombra_PeripheralProtectionController_to_QXT_TKB2
    : public BoardPeripheralProtectionFilter {};
class ParameterFilter_ahb_ppc_ombra_expansion1_of_Ombra_PeripheralProtectionController_to_QXT_TKB2
    : public BoardPeripheralProtectionFilter {};
class ParameterFilter_apb_ppc_ombra_expansion0_of_Ombra_PeripheralProtectionController_to_QXT_TKB2
    : public BoardPeripheralProtectionFilter {};
class ParameterFilter_apb_ppc_ombra_expansion1_of_Ombra_PeripheralProtectionController_to_QXT_TKB2
    : public BoardPeripheralProtectionFilter {};
class ParameterFilter_apb_ppc_ombra_expansion2_of_Ombra_PeripheralProtectionController_to_QXT_TKB2
    : public BoardPeripheralProtectionFilter {};

class ParameterFilter_exclusive_monitor_psram_of_PVBusExclusiveMonitor_to_QXT_TKB2
    : public ExclusiveMonitorWidthFilter {};
class ParameterFilter_exclusive_monitor_psram_ombra_of_PVBusExclusiveMonitor_to_QXT_TKB2
    : public ExclusiveMonitorWidthFilter {};
class ParameterFilter_exclusive_monitor_zbtsram1_of_PVBusExclusiveMonitor_to_QXT_TKB2
    : public ExclusiveMonitorWidthFilter {};
class ParameterFilter_exclusive_monitor_zbtsram2_of_PVBusExclusiveMonitor_to_QXT_TKB2
    : public ExclusiveMonitorWidthFilter {};
class ParameterFilter_tkb2_exclusive_monitor_zbtsram1_of_PVBusExclusiveMonitor_to_QXT_TKB2
    : public ExclusiveMonitorWidthFilter {};
class ParameterFilter_tkb2_exclusive_monitor_zbtsram2_of_PVBusExclusiveMonitor_to_QXT_TKB2
    : public ExclusiveMonitorWidthFilter {};

class ParameterFilter_dma0_securitymodifier_of_SecurityModifier_to_QXT_TKB2 : public BoardSecurityModifierFilter {};
class ParameterFilter_dma1_securitymodifier_of_SecurityModifier_to_QXT_TKB2 : public BoardSecurityModifierFilter {};
class ParameterFilter_dma2_securitymodifier_of_SecurityModifier_to_QXT_TKB2 : public BoardSecurityModifierFilter {};
class ParameterFilter_dma3_securitymodifier_of_SecurityModifier_to_QXT_TKB2 : public BoardSecurityModifierFilter {};

class ParameterFilter_signal_router_of_SignalRouter_to_QXT_TKB2 : public ParameterFilter
{
public:
    ParameterFilter_signal_router_of_SignalRouter_to_QXT_TKB2();
};

// The top's: what it sets on the board and on the two clock dividers.
class ParameterFilter_qxt_tkb2_of_QXT_TKB2_to_QXT_TKB2_Gardix_GX9_HJV : public ParameterFilter
{
public:
    ParameterFilter_qxt_tkb2_of_QXT_TKB2_to_QXT_TKB2_Gardix_GX9_HJV();
};
class ParameterFilter_clk25Mhz_of_ClockDivider_to_QXT_TKB2_Gardix_GX9_HJV : public ClockDividerRateFilter {};
class ParameterFilter_clk25khz_of_ClockDivider_to_QXT_TKB2_Gardix_GX9_HJV : public ClockDividerRateFilter {};

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

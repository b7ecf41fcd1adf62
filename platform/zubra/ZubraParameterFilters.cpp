#include "platform/zubra/ZubraParameterFilters.h"

#include "platform/peripherals/GeneratedComponent.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

using eslapi::QEDI_PARAM_INT;

ZubraGateFilter::ZubraGateFilter()
{
    addBoolFilterRow(entries, 0x9000003C, "enabled",
                     "Enable the ACG. If disabled, will let all transactions through without side effects.", true);
}

ZubraPeripheralProtectionFilter::ZubraPeripheralProtectionFilter()
{
    addGatingRow(entries, kRowBound, false);
}

ZubraWarningMemoryFilter::ZubraWarningMemoryFilter()
{
    addBoolFilterRow(entries, 0x9000002F, "abort_on_reads", "Abort on reads (read 0 if false)", false);
    addBoolFilterRow(entries, 0x90000030, "abort_on_writes", "Abort on writes (ignore if false)", false);
    addWarningRows(entries);
}

ZubraPlatformTypeFilter::ZubraPlatformTypeFilter()
{
    addPlatformTypeRow(entries);
}

ParameterFilter_ombra_systemcontrol_of_Ombra_SystemControl_to_Zubra::
    ParameterFilter_ombra_systemcontrol_of_Ombra_SystemControl_to_Zubra()
{
    addBoolFilterRow(entries, 0x50000048, "cpu0wait", "Whether to hold cpu0 in reset at boot", false);
    addBoolFilterRow(entries, 0x50000049, "cpu1wait", "Whether to hold cpu1 in reset at boot", true);
    addPlatformTypeRow(entries, "0:TKB2 ; 1:Fennik ; 2:Zubra 3:Drusk");
}

ParameterFilter_ombra_systeminfo_of_Ombra_SystemInfo_to_Zubra::
    ParameterFilter_ombra_systeminfo_of_Ombra_SystemInfo_to_Zubra()
{
    addBoolFilterRow(entries, 0x5000003A, "has_crypto", "Safrix Included. 0:No, 1: Yes", false);
    addPlatformTypeRow(entries);
}

ParameterFilter_pdcm_of_Ombra_PowerDependencyControlMatrix_to_Zubra::
    ParameterFilter_pdcm_of_Ombra_PowerDependencyControlMatrix_to_Zubra()
{
    addFilterRow(entries, 0x9000003B, "ppu_version", QEDI_PARAM_INT,
                 "The target PPU version (0: v0.8 based PPU, 1: v1.1 based PPU)", 0, 1, 0, "0");
}

ParameterFilter_secure_control_register_block_of_TKB2_SecureCtrl_to_Zubra::
    ParameterFilter_secure_control_register_block_of_TKB2_SecureCtrl_to_Zubra()
{
    addExpansionMaskRows(entries);
    addSecurityConfigurationRows(entries, false);
}

ZubraPowerPolicyFilter::ZubraPowerPolicyFilter(bool withActiveSignal)
{
    addBoolFilterRow(entries, 0x9000003D, "default_power_state_on", "Default power state ON", false);
    addFilterRow(entries, 0x9000003E, "device_channels", QEDI_PARAM_INT,
                 "Number of device channels (0: P-Channel, 1-8: Q-Channels)", 0, 8, 0, "0");
    addBoolFilterRow(entries, 0x9000003F, "dynamic_off", "Dynamic Off", false);
    addBoolFilterRow(entries, 0x90000040, "dynamic_on", "Dynamic On", false);
    addBoolFilterRow(entries, 0x90000041, "dynamic_warm_reset", "Dynamic Warm Reset", false);
    static const struct
    {
        uint32_t id;
        const char* key;
        const char* description;
    } modes[] = {
        {0x90000042, "full_ret", "Full Retention (0: not supported, 1: static, 2: dynamic)"},
        {0x90000043, "func_ret", "Functional Retention (0: not supported, 1: static, 2: dynamic)"},
        {0x90000044, "logic_ret", "Logic Retention (0: not supported, 1: static, 2: dynamic)"},
        {0x90000045, "mem_off", "Memory Off (0: not supported, 1: static, 2: dynamic)"},
        {0x90000046, "mem_ret", "Memory Retention (0: not supported, 1: static, 2: dynamic)"},
    };
    for (const auto& mode : modes)
        addFilterRow(entries, mode.id, mode.key, QEDI_PARAM_INT, mode.description, 0, 2, 0, "0");
    if (withActiveSignal)
        addBoolFilterRow(entries, 0x90000047, "use_active_signal", "Use device-active signal", false);
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

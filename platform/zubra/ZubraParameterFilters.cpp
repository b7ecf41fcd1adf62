#include "platform/zubra/ZubraParameterFilters.h"

#include "platform/peripherals/GeneratedComponent.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

using eslapi::QEDI_PARAM_BOOL;
using eslapi::QEDI_PARAM_INT;
using eslapi::QEDI_PARAM_STRING;

void addRow(ParameterFilter::Entries& entries, uint32_t id, const char* key, uint32_t type, const char* description,
            int64_t minValue, int64_t maxValue, int64_t defaultValue, const char* defaultText)
{
    entries.emplace(key, hiddenParameter(id, key, type, description, minValue, maxValue, defaultValue, defaultText));
}

void addBoolRow(ParameterFilter::Entries& entries, uint32_t id, const char* key, const char* description,
                bool defaultValue)
{
    addRow(entries, id, key, QEDI_PARAM_BOOL, description, kAnyMinimum, kAnyMaximum, defaultValue ? 1 : 0,
           defaultValue ? "true" : "false");
}

void addPlatformTypeRow(ParameterFilter::Entries& entries, const char* description)
{
    addRow(entries, 0x50000008, "platform_type", QEDI_PARAM_INT, description, 0, 3, 0, "0");
}

const char kPlatformTypes[] = "0:TKB2 ; 1:Fennik ; 2:Zubra ; 3:Drusk";
const char kGatingDescription[] = "Disable Memory gating logic";

} // namespace

ZubraGateFilter::ZubraGateFilter()
{
    addBoolRow(entries, 0x9000003C, "enabled",
               "Enable the ACG. If disabled, will let all transactions through without side effects.", true);
}

ZubraPeripheralProtectionFilter::ZubraPeripheralProtectionFilter()
{
    addBoolRow(entries, 0x5000000A, "DISABLE_GATING", kGatingDescription, false);
}

ZubraWarningMemoryFilter::ZubraWarningMemoryFilter()
{
    addBoolRow(entries, 0x9000002F, "abort_on_reads", "Abort on reads (read 0 if false)", false);
    addBoolRow(entries, 0x90000030, "abort_on_writes", "Abort on writes (ignore if false)", false);
    addBoolRow(entries, 0x90000018, "warn_on_reads", "Warn on reads", true);
    addBoolRow(entries, 0x90000019, "warn_on_writes", "Warn on writes", true);
    addRow(entries, 0x9000001A, "warning", QEDI_PARAM_STRING, "Warning string", kAnyMinimum, kAnyMaximum, 0,
           "Invalid access");
}

ZubraClockDividerFilter::ZubraClockDividerFilter()
{
    addRow(entries, 0x90000003, "mul", QEDI_PARAM_INT,
           "Clock Rate Multiplier. This parameter is not exposed via QEDI and can only be set in KESTA", kAnyMinimum,
           kAnyMaximum, 1, "1");
}

ZubraExclusiveMonitorFilter::ZubraExclusiveMonitorFilter()
{
    addBoolRow(entries, 0x9000001F, "match_access_width", "Fail STREX if not the same access width as LDREX", false);
}

ZubraPlatformTypeFilter::ZubraPlatformTypeFilter()
{
    addPlatformTypeRow(entries, kPlatformTypes);
}

ParameterFilter_ombra_systemcontrol_of_Ombra_SystemControl_to_Zubra::
    ParameterFilter_ombra_systemcontrol_of_Ombra_SystemControl_to_Zubra()
{
    addBoolRow(entries, 0x50000048, "cpu0wait", "Whether to hold cpu0 in reset at boot", false);
    addBoolRow(entries, 0x50000049, "cpu1wait", "Whether to hold cpu1 in reset at boot", true);
    addPlatformTypeRow(entries, "0:TKB2 ; 1:Fennik ; 2:Zubra 3:Drusk");
}

ParameterFilter_ombra_systeminfo_of_Ombra_SystemInfo_to_Zubra::
    ParameterFilter_ombra_systeminfo_of_Ombra_SystemInfo_to_Zubra()
{
    addBoolRow(entries, 0x5000003A, "has_crypto", "Safrix Included. 0:No, 1: Yes", false);
    addPlatformTypeRow(entries, kPlatformTypes);
}

ZubraMemoryProtectionFilter::ZubraMemoryProtectionFilter()
{
    addRow(entries, 0x9000001B, "BLK_CFG", QEDI_PARAM_INT, "Block size configuration", 0, 0xF, 3, "0x3");
    addRow(entries, 0x9000001C, "BLK_MAX", QEDI_PARAM_INT, "Maximum block index configuration", 1, 0x7FFFFFF, 0xFFFF,
           "0xFFFF");
    addBoolRow(entries, 0x5000000A, "DISABLE_GATING", kGatingDescription, false);
    addRow(entries, 0x9000001D, "GATE_RESP", QEDI_PARAM_INT,
           "Response on data AHB when accessed during programming lock: 0 = wait, 1 = bus error", 0, 1, 0, "0x0");
}

ParameterFilter_pdcm_of_Ombra_PowerDependencyControlMatrix_to_Zubra::
    ParameterFilter_pdcm_of_Ombra_PowerDependencyControlMatrix_to_Zubra()
{
    addRow(entries, 0x9000003B, "ppu_version", QEDI_PARAM_INT,
           "The target PPU version (0: v0.8 based PPU, 1: v1.1 based PPU)", 0, 1, 0, "0");
}

ParameterFilter_secure_control_register_block_of_TKB2_SecureCtrl_to_Zubra::
    ParameterFilter_secure_control_register_block_of_TKB2_SecureCtrl_to_Zubra()
{
    static const struct
    {
        uint32_t id;
        const char* key;
        const char* description;
    } masks[] = {
        {0x50000011, "AHBPPCEXP_DIS0", "Disables support for individual bits on the AHBNSPPCEXP0 and AHBPPPCEXP0 buses"},
        {0x50000012, "AHBPPCEXP_DIS1", "Disables support for individual bits on the AHBNSPPCEXP1 and AHBPPPCEXP1 buses"},
        {0x50000013, "AHBPPCEXP_DIS2", "Disables support for individual bits on the AHBNSPPCEXP2 and AHBPPPCEXP2 buses"},
        {0x50000014, "AHBPPCEXP_DIS3", "Disables support for individual bits on the AHBNSPPCEXP3 and AHBPPPCEXP3 buses"},
        {0x5000000D, "APBPPCEXP_DIS0", "Disables support for individual bits on the APBNSPPCEXP0 and APBPPPCEXP0 buses"},
        {0x5000000E, "APBPPCEXP_DIS1", "Disables support for individual bits on the APBNSPPCEXP1 and APBPPPCEXP1 buses"},
        {0x5000000F, "APBPPCEXP_DIS2", "Disables support for individual bits on the APBNSPPCEXP2 and APBPPPCEXP2 buses"},
        {0x50000010, "APBPPCEXP_DIS3", "Disables support for individual bits on the APBNSPPCEXP3 and APBPPPCEXP3 buses"},
    };
    for (const auto& mask : masks)
        addRow(entries, mask.id, mask.key, QEDI_PARAM_INT, mask.description, 0, 0xFFFF, 0, "0x0000");
    addBoolRow(entries, 0x5000000A, "DISABLE_GATING", kGatingDescription, false);
    addBoolRow(entries, 0x5000000B, "NSC_CFG_0", "Whether 0x10000000..0x1FFFFFFF is non-secure-callable", false);
    addBoolRow(entries, 0x5000000C, "NSC_CFG_1", "Whether 0x30000000..0x3FFFFFFF is non-secure-callable", false);
    addPlatformTypeRow(entries, kPlatformTypes);
}

ZubraPowerPolicyFilter::ZubraPowerPolicyFilter(bool withActiveSignal)
{
    addBoolRow(entries, 0x9000003D, "default_power_state_on", "Default power state ON", false);
    addRow(entries, 0x9000003E, "device_channels", QEDI_PARAM_INT,
           "Number of device channels (0: P-Channel, 1-8: Q-Channels)", 0, 8, 0, "0");
    addBoolRow(entries, 0x9000003F, "dynamic_off", "Dynamic Off", false);
    addBoolRow(entries, 0x90000040, "dynamic_on", "Dynamic On", false);
    addBoolRow(entries, 0x90000041, "dynamic_warm_reset", "Dynamic Warm Reset", false);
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
        addRow(entries, mode.id, mode.key, QEDI_PARAM_INT, mode.description, 0, 2, 0, "0");
    if (withActiveSignal)
        addBoolRow(entries, 0x90000047, "use_active_signal", "Use device-active signal", false);
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

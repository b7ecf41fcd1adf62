#include "platform/board/BoardParameterFilters.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace BoardText {
const char* const kExpansionMasks[8] = {
    "Disables support for individual bits on the APBNSPPCEXP0 and APBPPPCEXP0 buses",
    "Disables support for individual bits on the APBNSPPCEXP1 and APBPPPCEXP1 buses",
    "Disables support for individual bits on the APBNSPPCEXP2 and APBPPPCEXP2 buses",
    "Disables support for individual bits on the APBNSPPCEXP3 and APBPPPCEXP3 buses",
    "Disables support for individual bits on the AHBNSPPCEXP0 and AHBPPPCEXP0 buses",
    "Disables support for individual bits on the AHBNSPPCEXP1 and AHBPPPCEXP1 buses",
    "Disables support for individual bits on the AHBNSPPCEXP2 and AHBPPPCEXP2 buses",
    "Disables support for individual bits on the AHBNSPPCEXP3 and AHBPPPCEXP3 buses",
};
const char* const kExpansionMaskNames[8] = {"APBPPCEXP_DIS0", "APBPPCEXP_DIS1", "APBPPCEXP_DIS2", "APBPPCEXP_DIS3",
                                            "AHBPPCEXP_DIS0", "AHBPPCEXP_DIS1", "AHBPPCEXP_DIS2", "AHBPPCEXP_DIS3"};
} // namespace BoardText

namespace {

using eslapi::QEDI_PARAM_BOOL;
using eslapi::QEDI_PARAM_INT;
using eslapi::QEDI_PARAM_STRING;

// Row flags: the parent sets the value, or hands on its own parameter.
constexpr uint32_t kSet = 0x80000000u;
constexpr uint32_t kBound = 0x40000000u;
constexpr uint32_t kPlatformTypeId = 0x10000008;
const char kPlatformTypes[] = "0:TKB2 ; 1:Fennik ; 2:Zubra ; 3:Drusk";

void addRow(ParameterFilter::Entries& entries, uint32_t id, const char* key, uint32_t type, const char* description,
            int64_t minValue, int64_t maxValue, int64_t defaultValue, const char* defaultText)
{
    entries.emplace(key, hiddenParameter(id, key, type, description, minValue, maxValue, defaultValue, defaultText));
}

void addIntRow(ParameterFilter::Entries& entries, uint32_t id, const char* key, const char* description,
               int64_t minValue, int64_t maxValue, int64_t defaultValue, const char* defaultText)
{
    addRow(entries, id, key, QEDI_PARAM_INT, description, minValue, maxValue, defaultValue, defaultText);
}

void addBoolRow(ParameterFilter::Entries& entries, uint32_t id, const char* key, const char* description,
                bool defaultValue)
{
    addRow(entries, id, key, QEDI_PARAM_BOOL, description, kAnyMinimum, kAnyMaximum, defaultValue ? 1 : 0,
           defaultValue ? "true" : "false");
}

void addBoundGating(ParameterFilter::Entries& entries, bool defaultValue = false)
{
    addBoolRow(entries, kBound | 0x1000000A, "DISABLE_GATING", BoardText::kDisableGating, defaultValue);
}

void addBoundPlatformType(ParameterFilter::Entries& entries)
{
    addIntRow(entries, kBound | kPlatformTypeId, "platform_type", kPlatformTypes, 0, 3, 0, "0");
}

void addBoundSecurityFlags(ParameterFilter::Entries& entries)
{
    addBoolRow(entries, kBound | 0x1000000B, "NSC_CFG_0", BoardText::kNscCfg0, false);
    addBoolRow(entries, kBound | 0x1000000C, "NSC_CFG_1", BoardText::kNscCfg1, false);
}

} // namespace

BoardClockMultiplierFilter::BoardClockMultiplierFilter()
{
    addIntRow(entries, kSet | 0x10000003, "mul",
              "Clock Rate Multiplier. This parameter is not exposed via QEDI and can only be set in KESTA", kAnyMinimum,
              kAnyMaximum, 1, "1");
}

BoardStubMemoryFilter::BoardStubMemoryFilter()
{
    addIntRow(entries, kSet | 0x10000016, "fill1",
              "Fill pattern 1, initialise memory at start of simulation with alternating fill1, fill2 pattern",
              kAnyMinimum, kAnyMaximum, 0xDFDFDFCF, "0xdfdfdfcf");
    addIntRow(entries, kSet | 0x10000017, "fill2",
              "Fill pattern 2, initialise memory at start of simulation with alternating fill1, fill2 pattern",
              kAnyMinimum, kAnyMaximum, 0xCFDFDFDF, "0xcfdfdfdf");
}

BoardMemoryProtectionFilter::BoardMemoryProtectionFilter(bool boundGating)
{
    addIntRow(entries, kSet | 0x1000001B, "BLK_CFG", "Block size configuration", 0, 15, 3, "0x3");
    addIntRow(entries, kSet | 0x1000001C, "BLK_MAX", "Maximum block index configuration", 1, 134217727, 65535,
              "0xFFFF");
    addBoolRow(entries, (boundGating ? kBound : kSet) | 0x1000000A, "DISABLE_GATING", BoardText::kDisableGating,
               false);
    addIntRow(entries, kSet | 0x1000001D, "GATE_RESP",
              "Response on data AHB when accessed during programming lock: 0 = wait, 1 = bus error", 0, 1, 0, "0x0");
}

BoardPeripheralProtectionFilter::BoardPeripheralProtectionFilter()
{
    addBoundGating(entries);
    addIntRow(entries, kSet | 0x1000001E, "PORTx_ENABLE",
              "Enable (1) or disable (0) port x (where x is between 0-15): enable = 1, disable = 0", 0, 65535, 65535,
              "0xFFFF");
}

BoardExclusiveMonitorFilter::BoardExclusiveMonitorFilter()
{
    addBoolRow(entries, kSet | 0x1000001F, "match_access_width", "Fail STREX if not the same access width as LDREX",
               false);
}

BoardSecurityModifierFilter::BoardSecurityModifierFilter()
{
    addIntRow(entries, 0x10000020, "behaviour_ns_to_s",
              "Behaviour for NS transactions to S space : 0:block 1:transmit 2:convert to S", kAnyMinimum, kAnyMaximum,
              0, "0");
    addIntRow(entries, kSet | 0x10000021, "behaviour_s_to_ns",
              "Behaviour for S transactions to NS space : 0:block 1:transmit 2:convert to NS", kAnyMinimum,
              kAnyMaximum, 1, "1");
}

ParameterFilter_tkb2_visualisation_of_TKB2_Visualisation_to_QXT_TKB2::
    ParameterFilter_tkb2_visualisation_of_TKB2_Visualisation_to_QXT_TKB2()
{
    addRow(entries, kBound | 0x10000001, "cpu_name", QEDI_PARAM_STRING, "CPU name displayed in window title",
           kAnyMinimum, kAnyMaximum, 0, "");
}

ParameterFilter_VGA_interface_of_TKB2_VGA_to_QXT_TKB2::ParameterFilter_VGA_interface_of_TKB2_VGA_to_QXT_TKB2()
{
    addIntRow(entries, kBound | 0x10000000, "SCC_ID.AN", BoardText::kSccAn, 0, 4095, 0, "0x0");
    addIntRow(entries, kBound | 0x10000005, "SCC_ID.Revision", BoardText::kSccRevision, 0, 15, 1, "0x1");
    addIntRow(entries, kBound | 0x10000004, "SCC_ID.Variant", BoardText::kSccVariant, 0, 15, 0, "0x0");
}

ParameterFilter_expansion_warning_memory_of_WarningMemory_to_QXT_TKB2::
    ParameterFilter_expansion_warning_memory_of_WarningMemory_to_QXT_TKB2()
{
    addBoolRow(entries, kSet | 0x10000018, "warn_on_reads", "Warn on reads", true);
    addBoolRow(entries, kSet | 0x10000019, "warn_on_writes", "Warn on writes", true);
    addRow(entries, kSet | 0x1000001A, "warning", QEDI_PARAM_STRING, "Warning string", kAnyMinimum, kAnyMaximum, 0,
           "Invalid access");
}

ParameterFilter_GPIO_connection_test_of_GPIO_Connection_Test_to_QXT_TKB2::
    ParameterFilter_GPIO_connection_test_of_GPIO_Connection_Test_to_QXT_TKB2()
{
    addBoolRow(entries, kBound | 0x10000015, "GPIO_test_enable", BoardText::kGpioTestEnable, false);
}

ParameterFilter_zubra_of_Zubra_to_QXT_TKB2::ParameterFilter_zubra_of_Zubra_to_QXT_TKB2()
{
    for (uint32_t mask = 0; mask < 8; ++mask)
        addIntRow(entries, kBound | (0x1000000D + mask), BoardText::kExpansionMaskNames[mask],
                  BoardText::kExpansionMasks[mask], 0, 65535, 0, "0x0000");
    addBoundGating(entries, true);
    addBoundSecurityFlags(entries);
    addBoolRow(entries, kBound | 0x10000006, "ombra_systemcontrol.cpu0wait", BoardText::kCpu0Wait, false);
    addBoolRow(entries, kBound | 0x10000007, "ombra_systemcontrol.cpu1wait", BoardText::kCpu1Wait, false);
    addBoundPlatformType(entries);
}

ParameterFilter_tkb2_secure_control_register_block_of_TKB2_SecureCtrl_to_QXT_TKB2::
    ParameterFilter_tkb2_secure_control_register_block_of_TKB2_SecureCtrl_to_QXT_TKB2()
{
    addBoundGating(entries);
    addBoundSecurityFlags(entries);
    addBoundPlatformType(entries);
}

ParameterFilter_signal_router_of_SignalRouter_to_QXT_TKB2::ParameterFilter_signal_router_of_SignalRouter_to_QXT_TKB2()
{
    addBoundPlatformType(entries);
}

ParameterFilter_qxt_tkb2_of_QXT_TKB2_to_QXT_TKB2_Gardix_GX9_HJV::
    ParameterFilter_qxt_tkb2_of_QXT_TKB2_to_QXT_TKB2_Gardix_GX9_HJV()
{
    addIntRow(entries, kSet | 0x10000000, "SCC_ID.AN", BoardText::kSccAn, 0, 4095, 0, "0x0");
    addRow(entries, kSet | 0x10000001, "cpu_name", QEDI_PARAM_STRING, BoardText::kCpuName, kAnyMinimum, kAnyMaximum,
           0, "");
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

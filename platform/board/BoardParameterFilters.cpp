#include "platform/board/BoardParameterFilters.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

using eslapi::QEDI_PARAM_INT;
using eslapi::QEDI_PARAM_STRING;

BoardStubMemoryFilter::BoardStubMemoryFilter()
{
    addFilterRow(entries, kRowSetByParent | 0x10000016, "fill1", QEDI_PARAM_INT,
                 "Fill pattern 1, initialise memory at start of simulation with alternating fill1, fill2 pattern",
                 kAnyMinimum, kAnyMaximum, 0xDFDFDFCF, "0xdfdfdfcf");
    addFilterRow(entries, kRowSetByParent | 0x10000017, "fill2", QEDI_PARAM_INT,
                 "Fill pattern 2, initialise memory at start of simulation with alternating fill1, fill2 pattern",
                 kAnyMinimum, kAnyMaximum, 0xCFDFDFDF, "0xcfdfdfdf");
}

BoardPeripheralProtectionFilter::BoardPeripheralProtectionFilter()
{
    addGatingRow(entries, kRowBound, false);
    addFilterRow(entries, kRowSetByParent | 0x1000001E, "PORTx_ENABLE", QEDI_PARAM_INT,
                 "Enable (1) or disable (0) port x (where x is between 0-15): enable = 1, disable = 0", 0, 65535,
                 65535, "0xFFFF");
}

BoardSecurityModifierFilter::BoardSecurityModifierFilter()
{
    addFilterRow(entries, 0x10000020, "behaviour_ns_to_s", QEDI_PARAM_INT,
                 "Behaviour for NS transactions to S space : 0:block 1:transmit 2:convert to S", kAnyMinimum,
                 kAnyMaximum, 0, "0");
    addFilterRow(entries, kRowSetByParent | 0x10000021, "behaviour_s_to_ns", QEDI_PARAM_INT,
                 "Behaviour for S transactions to NS space : 0:block 1:transmit 2:convert to NS", kAnyMinimum,
                 kAnyMaximum, 1, "1");
}

ParameterFilter_tkb2_visualisation_of_TKB2_Visualisation_to_QXT_TKB2::
    ParameterFilter_tkb2_visualisation_of_TKB2_Visualisation_to_QXT_TKB2()
{
    addFilterRow(entries, kRowBound | 0x10000001, "cpu_name", QEDI_PARAM_STRING, "CPU name displayed in window title",
                 kAnyMinimum, kAnyMaximum, 0, "");
}

ParameterFilter_VGA_interface_of_TKB2_VGA_to_QXT_TKB2::ParameterFilter_VGA_interface_of_TKB2_VGA_to_QXT_TKB2()
{
    addFilterRow(entries, kRowBound | 0x10000000, "SCC_ID.AN", QEDI_PARAM_INT, BoardText::kSccAn, 0, 4095, 0, "0x0");
    addFilterRow(entries, kRowBound | 0x10000005, "SCC_ID.Revision", QEDI_PARAM_INT, BoardText::kSccRevision, 0, 15,
                 1, "0x1");
    addFilterRow(entries, kRowBound | 0x10000004, "SCC_ID.Variant", QEDI_PARAM_INT, BoardText::kSccVariant, 0, 15, 0,
                 "0x0");
}

ParameterFilter_expansion_warning_memory_of_WarningMemory_to_QXT_TKB2::
    ParameterFilter_expansion_warning_memory_of_WarningMemory_to_QXT_TKB2()
{
    addWarningRows(entries);
}

ParameterFilter_GPIO_connection_test_of_GPIO_Connection_Test_to_QXT_TKB2::
    ParameterFilter_GPIO_connection_test_of_GPIO_Connection_Test_to_QXT_TKB2()
{
    addBoolFilterRow(entries, kRowBound | 0x10000015, "GPIO_test_enable", BoardText::kGpioTestEnable, false);
}

ParameterFilter_zubra_of_Zubra_to_QXT_TKB2::ParameterFilter_zubra_of_Zubra_to_QXT_TKB2()
{
    addExpansionMaskRows(entries);
    addSecurityConfigurationRows(entries, true);
    addBoolFilterRow(entries, kRowBound | 0x10000006, "ombra_systemcontrol.cpu0wait", BoardText::kCpu0Wait, false);
    addBoolFilterRow(entries, kRowBound | 0x10000007, "ombra_systemcontrol.cpu1wait", BoardText::kCpu1Wait, false);
}

ParameterFilter_tkb2_secure_control_register_block_of_TKB2_SecureCtrl_to_QXT_TKB2::
    ParameterFilter_tkb2_secure_control_register_block_of_TKB2_SecureCtrl_to_QXT_TKB2()
{
    addSecurityConfigurationRows(entries, false);
}

ParameterFilter_signal_router_of_SignalRouter_to_QXT_TKB2::ParameterFilter_signal_router_of_SignalRouter_to_QXT_TKB2()
{
    addPlatformTypeRow(entries);
}

ParameterFilter_qxt_tkb2_of_QXT_TKB2_to_QXT_TKB2_Gardix_GX9_HJV::
    ParameterFilter_qxt_tkb2_of_QXT_TKB2_to_QXT_TKB2_Gardix_GX9_HJV()
{
    addFilterRow(entries, kRowSetByParent | 0x10000000, "SCC_ID.AN", QEDI_PARAM_INT, BoardText::kSccAn, 0, 4095, 0,
                 "0x0");
    addFilterRow(entries, kRowSetByParent | 0x10000001, "cpu_name", QEDI_PARAM_STRING, BoardText::kCpuName,
                 kAnyMinimum, kAnyMaximum, 0, "");
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

#include "platform/board/QXT_TKB2.h"

#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Scheduler/ClockDivider.h"
#include "host/ethernet/SMSC_91C111.h"
#include "host/network/HostBridgeComponent.h"
#include "host/terminal/TelnetTerminal.h"
#include "platform/board/BoardParameterFilters.h"
#include "platform/display/TKB2_Audio.h"
#include "platform/display/TKB2_LCD.h"
#include "platform/display/TKB2_TouchScreen.h"
#include "platform/display/TKB2_VGA.h"
#include "platform/display/TKB2_Visualisation.h"
#include "platform/dma/TX718_DMAC.h"
#include "platform/glue/GPIO_Connection_Test.h"
#include "platform/glue/OrGate.h"
#include "platform/glue/SignalRouter.h"
#include "platform/memory/PVBusExclusiveSquasher.h"
#include "platform/memory/PVBusRouter.h"
#include "platform/memory/RAMDevice.h"
#include "platform/memory/WarningMemory.h"
#include "platform/peripherals/FPGA_SysCtrl.h"
#include "platform/peripherals/TORVA_GPIO.h"
#include "platform/peripherals/TORVA_SysCtrl.h"
#include "platform/peripherals/TORVA_UART.h"
#include "platform/peripherals/TX514_SSP_TKB2.h"
#include "platform/security/LabellerIdauSecurity.h"
#include "platform/security/Ombra_MemoryProtectionController.h"
#include "platform/security/Ombra_PeripheralProtectionController.h"
#include "platform/security/SecurityModifier.h"
#include "platform/security/TKB2_SecureCtrl.h"
#include "platform/timers/Drusk_DualTimer.h"
#include "platform/timers/TORVA_DualTimer.h"
#include "platform/timers/TORVA_Timer.h"
#include "platform/timers/TORVA_Watchdog.h"
#include "platform/zubra/Zubra.h"
#include "pv/BusDecoder.h"
#include "pv/PVBusExclusiveMonitor.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

using Board = Component__QXT_TKB2;

kq::ComponentFactory* telnetTerminalFactory()
{
    return kq::TelnetTerminal_GetFactory();
}

std::vector<SubInstanceDeclaration> subInstanceTable()
{
    const auto decoder = &pv::PVBusDecoder_GetFactory;
    const auto monitor = &pv::PVBusExclusiveMonitor_GetFactory;
    return {
        {"tkb2_audio", &TKB2_Audio_GetFactory},
        {"touchscreen_interface", &TKB2_TouchScreen_GetFactory},
        {"clock50Hz", &frameworkFactory<kq::ClockDividerFactory>,
         &newFilter<ParameterFilter_clock50Hz_of_ClockDivider_to_QXT_TKB2>},
        {"clockdivider", &frameworkFactory<kq::ClockDividerFactory>,
         &newFilter<ParameterFilter_clockdivider_of_ClockDivider_to_QXT_TKB2>},
        {"tx514_ssp_tkb2", &TX514_SSP_TKB2_GetFactory},
        {"UART2", &TORVA_UART_GetFactory},
        {"UART1", &TORVA_UART_GetFactory},
        {"tkb2_visualisation", &TKB2_Visualisation_GetFactory,
         &newFilter<ParameterFilter_tkb2_visualisation_of_TKB2_Visualisation_to_QXT_TKB2>},
        {"tkb2_lcd", &TKB2_LCD_GetFactory},
        {"fpga_sysctrl", &FPGA_SysCtrl_GetFactory},
        {"telnetterminal0", &telnetTerminalFactory},
        {"telnetterminal1", &telnetTerminalFactory},
        {"telnetterminal2", &telnetTerminalFactory},
        {"PSRAM_VK", &RAMDevice_GetFactory},
        {"UART0", &TORVA_UART_GetFactory},
        {"tkb2_timer1", &TORVA_Timer_GetFactory},
        {"VGA_interface", &TKB2_VGA_GetFactory, &newFilter<ParameterFilter_VGA_interface_of_TKB2_VGA_to_QXT_TKB2>},
        {"torva_sysctrl", &TORVA_SysCtrl_GetFactory},
        {"GPIO1", &TORVA_GPIO_GetFactory},
        {"torva_watchdog", &TORVA_Watchdog_GetFactory},
        {"tkb2_timer0", &TORVA_Timer_GetFactory},
        {"GPIO0", &TORVA_GPIO_GetFactory},
        {"tkb2_torva_dualtimer", &TORVA_DualTimer_GetFactory},
        {"drusk_dualtimer", &Drusk_DualTimer_GetFactory},
        {"switch_drusk_dualtimer", &PVBusRouter_GetFactory},
        {"PSRAM", &RAMDevice_GetFactory},
        {"ssram2", &RAMDevice_GetFactory},
        {"ssram1", &RAMDevice_GetFactory},
        {"stub0", &RAMDevice_GetFactory, &newFilter<ParameterFilter_stub0_of_RAMDevice_to_QXT_TKB2>},
        {"stub1", &RAMDevice_GetFactory, &newFilter<ParameterFilter_stub1_of_RAMDevice_to_QXT_TKB2>},
        {"stub_i2c1", &RAMDevice_GetFactory, &newFilter<ParameterFilter_stub_i2c1_of_RAMDevice_to_QXT_TKB2>},
        {"stub_i2s", &RAMDevice_GetFactory, &newFilter<ParameterFilter_stub_i2s_of_RAMDevice_to_QXT_TKB2>},
        {"stub_spi0", &RAMDevice_GetFactory, &newFilter<ParameterFilter_stub_spi0_of_RAMDevice_to_QXT_TKB2>},
        {"stub_spi2", &RAMDevice_GetFactory, &newFilter<ParameterFilter_stub_spi2_of_RAMDevice_to_QXT_TKB2>},
        {"pvbusdecoder", decoder},
        {"uart_overflows_or_gate", &OrGate_GetFactory},
        {"expansion_warning_memory", &WarningMemory_GetFactory,
         &newFilter<ParameterFilter_expansion_warning_memory_of_WarningMemory_to_QXT_TKB2>},
        {"smsc_91c111", &SMSC_91C111_GetFactory},
        {"hostbridge", &HostBridge_GetFactory},
        {"tkb2_peripherals", decoder},
        {"ombra_peripherals_expansion1", decoder},
        {"GPIO2", &TORVA_GPIO_GetFactory},
        {"GPIO3", &TORVA_GPIO_GetFactory},
        {"gpio_0_or_2", &OrGate_GetFactory},
        {"gpio_1_or_3", &OrGate_GetFactory},
        {"GPIO_connection_test", &GPIO_Connection_Test_GetFactory,
         &newFilter<ParameterFilter_GPIO_connection_test_of_GPIO_Connection_Test_to_QXT_TKB2>},
        {"zubra", &Zubra_GetFactory, &newFilter<ParameterFilter_zubra_of_Zubra_to_QXT_TKB2>},
        {"tkb2_secure_control_register_block", &TKB2_SecureCtrl_GetFactory,
         &newFilter<ParameterFilter_tkb2_secure_control_register_block_of_TKB2_SecureCtrl_to_QXT_TKB2>},
        {"tkb2_mpc_ombra_ssram1", &Ombra_MemoryProtectionController_GetFactory,
         &newFilter<ParameterFilter_tkb2_mpc_ombra_ssram1_of_Ombra_MemoryProtectionController_to_QXT_TKB2>},
        {"mpc_ombra_ssram1", &Ombra_MemoryProtectionController_GetFactory,
         &newFilter<ParameterFilter_mpc_ombra_ssram1_of_Ombra_MemoryProtectionController_to_QXT_TKB2>},
        {"mpc_ombra_ssram2", &Ombra_MemoryProtectionController_GetFactory,
         &newFilter<ParameterFilter_mpc_ombra_ssram2_of_Ombra_MemoryProtectionController_to_QXT_TKB2>},
        {"mpc_ombra_ssram3", &Ombra_MemoryProtectionController_GetFactory,
         &newFilter<ParameterFilter_mpc_ombra_ssram3_of_Ombra_MemoryProtectionController_to_QXT_TKB2>},
        {"ahb_ppc_ombra_expansion0", &Ombra_PeripheralProtectionController_GetFactory,
         &newFilter<ParameterFilter_ahb_ppc_ombra_expansion0_of_Ombra_PeripheralProtectionController_to_QXT_TKB2>},
        {"ahb_ppc_ombra_expansion1", &Ombra_PeripheralProtectionController_GetFactory,
         &newFilter<ParameterFilter_ahb_ppc_ombra_expansion1_of_Ombra_PeripheralProtectionController_to_QXT_TKB2>},
        {"apb_ppc_ombra_expansion0", &Ombra_PeripheralProtectionController_GetFactory,
         &newFilter<ParameterFilter_apb_ppc_ombra_expansion0_of_Ombra_PeripheralProtectionController_to_QXT_TKB2>},
        {"apb_ppc_ombra_expansion1", &Ombra_PeripheralProtectionController_GetFactory,
         &newFilter<ParameterFilter_apb_ppc_ombra_expansion1_of_Ombra_PeripheralProtectionController_to_QXT_TKB2>},
        {"apb_ppc_ombra_expansion2", &Ombra_PeripheralProtectionController_GetFactory,
         &newFilter<ParameterFilter_apb_ppc_ombra_expansion2_of_Ombra_PeripheralProtectionController_to_QXT_TKB2>},
        {"exclusive_monitor_decoder", decoder},
        {"exclusive_monitor_switch_extra_psram_tkb2", &PVBusRouter_GetFactory},
        {"exclusive_monitor_switch_extra_psram_ombra", &PVBusRouter_GetFactory},
        {"exclusive_monitor_decoder_tkb2", decoder},
        {"ombra_customer_ext_decoder", decoder},
        {"exclusive_monitor_decoder_ombra", decoder},
        {"exclusive_monitor_decode_extra_psram_tkb2", decoder},
        {"exclusive_monitor_decode_extra_psram_ombra", decoder},
        {"exclusive_squasher", &PVBusExclusiveSquasher_GetFactory},
        {"exclusive_monitor_psram", monitor,
         &newFilter<ParameterFilter_exclusive_monitor_psram_of_PVBusExclusiveMonitor_to_QXT_TKB2>},
        {"exclusive_monitor_psram_ombra", monitor,
         &newFilter<ParameterFilter_exclusive_monitor_psram_ombra_of_PVBusExclusiveMonitor_to_QXT_TKB2>},
        {"exclusive_monitor_zbtsram1", monitor,
         &newFilter<ParameterFilter_exclusive_monitor_zbtsram1_of_PVBusExclusiveMonitor_to_QXT_TKB2>},
        {"exclusive_monitor_zbtsram2", monitor,
         &newFilter<ParameterFilter_exclusive_monitor_zbtsram2_of_PVBusExclusiveMonitor_to_QXT_TKB2>},
        {"tkb2_exclusive_monitor_zbtsram1", monitor,
         &newFilter<ParameterFilter_tkb2_exclusive_monitor_zbtsram1_of_PVBusExclusiveMonitor_to_QXT_TKB2>},
        {"tkb2_exclusive_monitor_zbtsram2", monitor,
         &newFilter<ParameterFilter_tkb2_exclusive_monitor_zbtsram2_of_PVBusExclusiveMonitor_to_QXT_TKB2>},
        {"dma0_securitymodifier", &SecurityModifier_GetFactory,
         &newFilter<ParameterFilter_dma0_securitymodifier_of_SecurityModifier_to_QXT_TKB2>},
        {"dma1_securitymodifier", &SecurityModifier_GetFactory,
         &newFilter<ParameterFilter_dma1_securitymodifier_of_SecurityModifier_to_QXT_TKB2>},
        {"dma2_securitymodifier", &SecurityModifier_GetFactory,
         &newFilter<ParameterFilter_dma2_securitymodifier_of_SecurityModifier_to_QXT_TKB2>},
        {"dma3_securitymodifier", &SecurityModifier_GetFactory,
         &newFilter<ParameterFilter_dma3_securitymodifier_of_SecurityModifier_to_QXT_TKB2>},
        {"dma0_idau_labeller", &LabellerIdauSecurity_GetFactory},
        {"dma1_idau_labeller", &LabellerIdauSecurity_GetFactory},
        {"dma2_idau_labeller", &LabellerIdauSecurity_GetFactory},
        {"dma3_idau_labeller", &LabellerIdauSecurity_GetFactory},
        {"dma0", &TX718_DMAC_GetFactory},
        {"dma1", &TX718_DMAC_GetFactory},
        {"dma2", &TX718_DMAC_GetFactory},
        {"dma3", &TX718_DMAC_GetFactory},
        {"platform_bus_switch", &PVBusRouter_GetFactory},
        {"platform_switch_dma0", &PVBusRouter_GetFactory},
        {"platform_switch_dma1", &PVBusRouter_GetFactory},
        {"tkb2_busdecoder", decoder},
        {"ombra_busdecoder", decoder},
        {"mem_switch_extra_psram_tkb2", &PVBusRouter_GetFactory},
        {"mem_switch_extra_psram_ombra", &PVBusRouter_GetFactory},
        {"tkb2_extra_psram_busdecoder", decoder},
        {"ombra_extra_psram_busdecoder", decoder},
        {"ombra_psram_pvbusdecoder", decoder},
        {"dbgen_or_gate", &OrGate_GetFactory},
        {"niden_or_gate", &OrGate_GetFactory},
        {"spiden_or_gate", &OrGate_GetFactory},
        {"spniden_or_gate", &OrGate_GetFactory},
        {"cpu_wait_or_gate_0", &OrGate_GetFactory},
        {"cpu_wait_or_gate_1", &OrGate_GetFactory},
        {"nmi_or_gate", &OrGate_GetFactory},
        {"signal_router", &SignalRouter_GetFactory, &newFilter<ParameterFilter_signal_router_of_SignalRouter_to_QXT_TKB2>},
    };
}

} // namespace

const ComponentType& Board::type()
{
    using namespace BoardText;
    static const ComponentType description(
        {"QXT_TKB2",
         "System",
         "TKB2 DUT",
         "11.6.36",
         "1.0",
         "",
         false,
         {textParameter(0x10000001, "cpu_name", field<&Board::cpu_name>(), kCpuName, ""),
          intParameter(0x10000000, "SCC_ID.AN", field<&Board::SCC_ID_AN>(), kSccAn, 0, 4095, 0, "0x0"),
          intParameter(0x10000004, "SCC_ID.Variant", field<&Board::SCC_ID_Variant>(), kSccVariant, 0, 15, 0, "0x0"),
          intParameter(0x10000005, "SCC_ID.Revision", field<&Board::SCC_ID_Revision>(), kSccRevision, 0, 15, 1,
                       "0x1"),
          boolParameter(0x10000006, "ombra_systemcontrol.cpu0wait", field<&Board::cpu0wait>(), kCpu0Wait, "false"),
          boolParameter(0x10000007, "ombra_systemcontrol.cpu1wait", field<&Board::cpu1wait>(), kCpu1Wait, "true", 1),
          intParameter(0x10000008, "platform_type", field<&Board::platform_type>(),
                       "0:Original TKB2 ; 1:Fennik (cut-down Zubra) ; 2:Full Zubra; 3:Drusk", 0, 3, 0, "0"),
          intParameter(0x10000009, "extra_psram_size", field<&Board::extra_psram_size>(),
                       "Size of extra PSRAM RAM for Fennik,Zubra and  Drusk", 0, 0x5F000000, 0x2000000,
                       "0x02000000"),
          boolParameter(0x1000000A, "DISABLE_GATING", field<&Board::DISABLE_GATING>(), kDisableGatingDescription,
                        "true", 1),
          boolParameter(0x1000000B, "NSC_CFG_0", field<&Board::NSC_CFG_0>(), kNscCfg0Description, "false"),
          boolParameter(0x1000000C, "NSC_CFG_1", field<&Board::NSC_CFG_1>(), kNscCfg1Description, "false"),
          intParameter(0x1000000D, "APBPPCEXP_DIS0", field<&Board::APBPPCEXP_DIS0>(),
                       kExpansionMaskDescriptions[0], 0, 0xFFFF, 0, "0x0000"),
          intParameter(0x1000000E, "APBPPCEXP_DIS1", field<&Board::APBPPCEXP_DIS1>(),
                       kExpansionMaskDescriptions[1], 0, 0xFFFF, 0, "0x0000"),
          intParameter(0x1000000F, "APBPPCEXP_DIS2", field<&Board::APBPPCEXP_DIS2>(),
                       kExpansionMaskDescriptions[2], 0, 0xFFFF, 0, "0x0000"),
          intParameter(0x10000010, "APBPPCEXP_DIS3", field<&Board::APBPPCEXP_DIS3>(),
                       kExpansionMaskDescriptions[3], 0, 0xFFFF, 0, "0x0000"),
          intParameter(0x10000011, "AHBPPCEXP_DIS0", field<&Board::AHBPPCEXP_DIS0>(),
                       kExpansionMaskDescriptions[4], 0, 0xFFFF, 0, "0x0000"),
          intParameter(0x10000012, "AHBPPCEXP_DIS1", field<&Board::AHBPPCEXP_DIS1>(),
                       kExpansionMaskDescriptions[5], 0, 0xFFFF, 0, "0x0000"),
          intParameter(0x10000013, "AHBPPCEXP_DIS2", field<&Board::AHBPPCEXP_DIS2>(),
                       kExpansionMaskDescriptions[6], 0, 0xFFFF, 0, "0x0000"),
          intParameter(0x10000014, "AHBPPCEXP_DIS3", field<&Board::AHBPPCEXP_DIS3>(),
                       kExpansionMaskDescriptions[7], 0, 0xFFFF, 0, "0x0000"),
          boolParameter(0x10000015, "GPIO_test_enable", field<&Board::GPIO_test_enable>(), kGpioTestEnable,
                        "false")},
         subInstanceTable()});
    return description;
}

Board::Component__QXT_TKB2(const char* name, scx::SimulationContext* context, const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    // The board's checkpoint holds no state of its own: it is there for its
    // parameters, which a restore must find as they were.
    enableCheckpoint();
    construct();
    // Each UART hears from its terminal when input comes, and asks for
    // none meanwhile.
    const std::pair<uint32_t, uint32_t> lines[] = {
        {UART0, telnetterminal0}, {UART1, telnetterminal1}, {UART2, telnetterminal2}};
    for (const auto& line : lines) {
        auto* uart = subInstance<Component__TORVA_UART>(line.first);
        auto* terminal = subInstance<kq::TelnetTerminal>(line.second);
        if (uart && terminal)
            terminal->setInputHandler([uart] { uart->serialInputArrived(); });
    }
    // UART0 is the board's console: where its terminal can show no window,
    // its output comes to the program's console unless a file takes it.
    auto* terminal = subInstance<kq::TelnetTerminal>(telnetterminal0);
    auto* console = subInstance<Component__TORVA_UART>(UART0);
    if (terminal && console)
        terminal->setNoWindowHandler([console] {
            return console->showOutputOnConsole() ? console->getName() + "'s output follows on the console"
                                                  : std::string();
        });
}

void Board::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    const uint32_t masks[8] = {APBPPCEXP_DIS0, APBPPCEXP_DIS1, APBPPCEXP_DIS2, APBPPCEXP_DIS3,
                               AHBPPCEXP_DIS0, AHBPPCEXP_DIS1, AHBPPCEXP_DIS2, AHBPPCEXP_DIS3};
    if (index >= stub0 && index <= stub_spi2) {
        subParams["fill1"].setUInt64(0);
        subParams["fill2"].setUInt64(0);
        return;
    }
    if (index >= exclusive_monitor_psram && index <= tkb2_exclusive_monitor_zbtsram2) {
        subParams["match_access_width"].setBool(true);
        return;
    }
    if (index >= dma0_securitymodifier && index <= dma3_securitymodifier) {
        if (!subParams["behaviour_ns_to_s"].exists())
            getParameterFilter(index)->applyDefault(subParams["behaviour_ns_to_s"], "behaviour_ns_to_s");
        subParams["behaviour_s_to_ns"].setInt(platform_type == 0 ? 2 : 0);
        return;
    }
    if (index >= tkb2_mpc_ombra_ssram1 && index <= mpc_ombra_ssram3) {
        subParams["BLK_CFG"].setUInt64(3);
        subParams["BLK_MAX"].setUInt64(index <= mpc_ombra_ssram1 ? 1023 : 255);
        subParams["GATE_RESP"].setUInt64(0);
        // The main map's controller gates only when the board runs the
        // secure subsystem's variants.
        const bool disableGating = index == tkb2_mpc_ombra_ssram1 ? DISABLE_GATING || platform_type == 0 : DISABLE_GATING;
        subParams["DISABLE_GATING"].setBool(disableGating);
        return;
    }
    if (index >= ahb_ppc_ombra_expansion0 && index <= apb_ppc_ombra_expansion2) {
        // AHB 0 and 1, then APB 0 to 2, by the index of their masks.
        static const uint32_t maskOf[5] = {4, 5, 0, 1, 2};
        subParams["DISABLE_GATING"].setBool(DISABLE_GATING);
        subParams["PORTx_ENABLE"].setUInt(masks[maskOf[index - ahb_ppc_ombra_expansion0]] ^ 0xFFFF);
        return;
    }
    switch (index) {
    case clock50Hz:
        subParams["mul"].setUInt64(50);
        break;
    case clockdivider:
        subParams["mul"].setUInt64(25000000);
        break;
    case tkb2_visualisation:
        subParams["cpu_name"].assign(cpu_name);
        break;
    case VGA_interface:
        subParams["SCC_ID.AN"].setUInt(SCC_ID_AN);
        subParams["SCC_ID.Variant"].setUInt(SCC_ID_Variant);
        subParams["SCC_ID.Revision"].setUInt(SCC_ID_Revision);
        break;
    case expansion_warning_memory:
        subParams["warning"].assign("Attempted to access unmapped peripheral address, Read As Zero and Write Ignored.");
        subParams["warn_on_reads"].setBool(true);
        subParams["warn_on_writes"].setBool(true);
        break;
    case GPIO_connection_test:
        subParams["GPIO_test_enable"].setBool(GPIO_test_enable);
        break;
    case zubra:
        subParams["NSC_CFG_0"].setBool(NSC_CFG_0);
        subParams["NSC_CFG_1"].setBool(NSC_CFG_1);
        subParams["DISABLE_GATING"].setBool(DISABLE_GATING);
        subParams["platform_type"].setInt(platform_type);
        for (int mask = 0; mask < 8; ++mask)
            subParams[kExpansionMaskNames[mask]].setUInt(masks[mask]);
        subParams["ombra_systemcontrol.cpu0wait"].setBool(cpu0wait);
        subParams["ombra_systemcontrol.cpu1wait"].setBool(cpu1wait);
        break;
    case tkb2_secure_control_register_block:
        subParams["NSC_CFG_0"].setBool(NSC_CFG_0);
        subParams["NSC_CFG_1"].setBool(NSC_CFG_1);
        subParams["DISABLE_GATING"].setBool(DISABLE_GATING);
        subParams["platform_type"].setInt(platform_type);
        break;
    case signal_router:
        subParams["platform_type"].setInt(platform_type);
        break;
    default:
        break;
    }
}

void Board::bindBehaviours()
{
    filter_platform_type.filter.bind<&Board::filterPlatformType>(this);
    filter_extra_psram_tkb2.filter.bind<&Board::filterExtraPsramTkb2>(this);
    filter_extra_psram_ombra.filter.bind<&Board::filterExtraPsramOmbra>(this);
    filter_drusk_dualtimer.filter.bind<&Board::filterDruskDualTimer>(this);
}

void Board::publishPorts()
{
    publishPort("pvbus", pvbus);
    publishPort("master_clock", master_clock);
    publishPortArray("IRQ0", IRQ0);
    publishPortArray("IRQ1", IRQ1);
    publishPort("NMI", NMI);
    publishPort("ticks", ticks);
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
    publishPort("po_reset", po_reset);
    publishPort("warm_reset", warm_reset);
    publishPort("idau", idau);
    publishPort("idau_invalidate_region", idau_invalidate_region);
    publishPort("cpu_halt_test", cpu_halt_test);
    publishPort("filter_platform_type", filter_platform_type);
    publishPort("filter_extra_psram_tkb2", filter_extra_psram_tkb2);
    publishPort("filter_extra_psram_ombra", filter_extra_psram_ombra);
    publishPort("filter_drusk_dualtimer", filter_drusk_dualtimer);
}

uint32_t Board::filterPlatformType(const pv::TransactionAttributes*, uint64_t, bool)
{
    return platform_type != 0 ? 1 : 0;
}

uint32_t Board::filterExtraPsramTkb2(const pv::TransactionAttributes*, uint64_t, bool)
{
    return extra_psram_size != 0 && platform_type == 0 ? 0 : 1;
}

uint32_t Board::filterExtraPsramOmbra(const pv::TransactionAttributes*, uint64_t page, bool)
{
    // The end is formed in 32 bits, as the board's address decoding does.
    const uint32_t end = kExtraPsramBase + extra_psram_size;
    return extra_psram_size != 0 && platform_type != 0 && page < end ? 0 : 1;
}

uint32_t Board::filterDruskDualTimer(const pv::TransactionAttributes*, uint64_t, bool)
{
    return platform_type == 3 ? 0 : kNoOutput;
}

kq::ComponentFactory* QXT_TKB2_GetFactory()
{
    return newGeneratedFactory<Component__QXT_TKB2>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

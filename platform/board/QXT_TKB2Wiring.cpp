// The board's connect step: the signal wiring, the bus masters with the
// security wiring, the main memory map and the secure subsystem's expansion
// map, each in the order its connections and decoder rows are made (a
// decoder's newer row wins where rows overlap).
#include "platform/board/QXT_TKB2.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

using Board = Component__QXT_TKB2;

// One end of a connection: a sub-instance's port or the board's own, with the
// element of a port array (kNone for a single port).
constexpr uint32_t kOwn = 0xFFFF;
constexpr int kNone = -1;

struct End
{
    uint32_t instance;
    const char* name;
    int index;
};

End at(uint32_t instance, const char* name, int index = kNone)
{
    return {instance, name, index};
}

End own(const char* name, int index = kNone)
{
    return {kOwn, name, index};
}

End element(End end, int index)
{
    end.index = index;
    return end;
}

} // namespace

class BoardWiring
{
public:
    explicit BoardWiring(Board& board) : board(board) {}

    kq::Port& port(const End& end)
    {
        if (end.instance == kOwn)
            return end.index == kNone ? *board.findPort(end.name) : *board.findPort(end.name, end.index);
        return end.index == kNone ? board.subInstancePort(end.instance, end.name)
                                  : board.subInstancePort(end.instance, end.name, end.index);
    }

    void connect(const End& from, const End& to) { port(from).connectTo(port(to)); }

    // Element i of the source array to element i of the target array.
    void connectEach(const End& from, const End& to, int count)
    {
        for (int index = 0; index < count; ++index)
            connect(element(from, index), element(to, index));
    }

    void map(uint32_t decoder, uint64_t base, uint64_t top, uint64_t targetBase, uint64_t targetTop, const End& to)
    {
        board.mapDecoderRange(board.tmp_addressmap_control, decoder, base, top, targetBase, targetTop, port(to));
    }

private:
    Board& board;
};

void Component__QXT_TKB2::wirePorts()
{
    wireSignals();
    wireBusMasters();
    wireMainMap();
    wireSecureMap();
}

void Component__QXT_TKB2::wireSignals()
{
    BoardWiring w(*this);
    w.connect(at(torva_watchdog, "reset_out"), at(torva_sysctrl, "wdogreset"));
    w.connect(at(torva_watchdog, "irq_out"), at(nmi_or_gate, "input", 0));
    w.connect(at(zubra, "NMI"), at(nmi_or_gate, "input", 1));
    w.connect(at(nmi_or_gate, "output"), own("NMI"));
    w.connect(at(UART0, "serial_out"), at(telnetterminal0, "serial"));
    w.connect(at(UART1, "serial_out"), at(telnetterminal1, "serial"));
    w.connect(at(UART2, "serial_out"), at(telnetterminal2, "serial"));
    w.connect(at(VGA_interface, "VGA_memory"), at(tkb2_visualisation, "VGA_RAM"));
    w.connect(at(VGA_interface, "LEDS"), at(tkb2_visualisation, "LEDS"));
    w.connect(at(VGA_interface, "DIP_switches"), at(tkb2_visualisation, "DIP_switches"));
    w.connect(at(fpga_sysctrl, "FPGA_BUTTON"), at(tkb2_visualisation, "FPGA_user_Buttons"));
    w.connect(at(fpga_sysctrl, "FPGA_LED"), at(tkb2_visualisation, "FPGA_LED"));
    w.connect(at(tkb2_timer0, "irq_out"), at(signal_router, "timer_0"));
    w.connect(at(tkb2_timer1, "irq_out"), at(signal_router, "timer_1"));
    w.connect(at(tkb2_torva_dualtimer, "irq_out0"), at(signal_router, "dual_timer"));
    w.connect(at(tkb2_torva_dualtimer, "irq_out1"), at(signal_router, "dual_timer"));
    static const char* const druskOutputs[8] = {"irq_out0", "irq_out1", "irq_out2", "irq_out3",
                                                "irq_out4", "irq_out5", "irq_out6", "irq_out7"};
    static const char* const druskInputs[8] = {"drusk_timer0", "drusk_timer1", "drusk_timer2", "drusk_timer3",
                                               "drusk_timer4", "drusk_timer5", "drusk_timer6", "drusk_timer7"};
    for (int timer = 0; timer < 8; ++timer)
        w.connect(at(drusk_dualtimer, druskOutputs[timer]), at(signal_router, druskInputs[timer]));
    w.connect(at(tx514_ssp_tkb2, "rx_dma_port"), at(tkb2_lcd, "lcd_dma"));
    w.connect(at(tx514_ssp_tkb2, "txd"), at(tkb2_lcd, "rxData"));
    w.connect(at(tkb2_lcd, "txData"), at(tx514_ssp_tkb2, "rxd"));
    w.connect(at(tkb2_lcd, "LCD"), at(tkb2_visualisation, "LCD"));
    w.connect(at(tx514_ssp_tkb2, "intr"), at(signal_router, "lcd"));
    const End clock25MHz = at(clockdivider, "clk_out");
    w.connect(clock25MHz, at(tkb2_torva_dualtimer, "clock"));
    w.connect(clock25MHz, at(drusk_dualtimer, "clock"));
    w.connect(clock25MHz, at(tkb2_timer0, "clock"));
    w.connect(clock25MHz, at(tkb2_timer1, "clock"));
    w.connect(clock25MHz, at(torva_watchdog, "clk_in"));
    w.connect(clock25MHz, at(tx514_ssp_tkb2, "clk"));
    w.connect(clock25MHz, at(tx514_ssp_tkb2, "clkin"));
    w.connect(clock25MHz, at(UART0, "clock"));
    w.connect(clock25MHz, at(UART1, "clock"));
    w.connect(clock25MHz, at(UART2, "clock"));
    w.connect(own("master_clock"), at(clockdivider, "clk_in"));
    w.connect(at(fpga_sysctrl, "LCD_CS"), at(tkb2_lcd, "LCD_CS"));
    w.connect(at(fpga_sysctrl, "LCD_RESET"), at(tkb2_lcd, "LCD_RESET"));
    w.connect(clock25MHz, at(torva_sysctrl, "clk_in"));
    w.connect(clock25MHz, at(fpga_sysctrl, "clock"));
    w.connect(own("ticks"), at(tkb2_visualisation, "ticks"));
    w.connect(own("master_clock"), at(clock50Hz, "clk_in"));
    w.connect(at(clock50Hz, "clk_out"), at(tkb2_visualisation, "clock_50Hz"));
    // The touch controller's axes cross over to the visualisation's.
    w.connect(at(touchscreen_interface, "TouchX"), at(tkb2_visualisation, "TouchY"));
    w.connect(at(touchscreen_interface, "TouchY"), at(tkb2_visualisation, "TouchX"));
    w.connect(at(touchscreen_interface, "TouchPenDown"), at(tkb2_visualisation, "TouchPenDown"));
    w.connect(own("master_clock"), at(zubra, "master_clock"));
    w.connect(at(UART0, "rxInt"), at(signal_router, "uart0_rx"));
    w.connect(at(UART0, "txInt"), at(signal_router, "uart0_tx"));
    w.connect(at(UART1, "rxInt"), at(signal_router, "uart1_rx"));
    w.connect(at(UART1, "txInt"), at(signal_router, "uart1_tx"));
    w.connect(at(UART2, "rxInt"), at(signal_router, "uart2_rx"));
    w.connect(at(UART2, "txInt"), at(signal_router, "uart2_tx"));
    const uint32_t uarts[3] = {UART0, UART1, UART2};
    for (int uart = 0; uart < 3; ++uart) {
        w.connect(at(uarts[uart], "txOvrInt"), at(uart_overflows_or_gate, "input", 2 * uart));
        w.connect(at(uarts[uart], "rxOvrInt"), at(uart_overflows_or_gate, "input", 2 * uart + 1));
    }
    w.connect(at(uart_overflows_or_gate, "output"), at(signal_router, "uart_overflow_0_1_2"));
    w.connect(at(GPIO0, "GPIO_Intr"), at(signal_router, "gpio_0"));
    w.connect(at(GPIO1, "GPIO_Intr"), at(signal_router, "gpio_1"));
    w.connect(at(GPIO2, "GPIO_Intr"), at(signal_router, "gpio_2"));
    w.connect(at(GPIO3, "GPIO_Intr"), at(signal_router, "gpio_3"));
    w.connect(at(GPIO0, "GPIO_Intr"), at(gpio_0_or_2, "input", 0));
    w.connect(at(GPIO2, "GPIO_Intr"), at(gpio_0_or_2, "input", 1));
    w.connect(at(gpio_0_or_2, "output"), at(signal_router, "gpio_0_2"));
    w.connect(at(GPIO1, "GPIO_Intr"), at(gpio_1_or_3, "input", 0));
    w.connect(at(GPIO3, "GPIO_Intr"), at(gpio_1_or_3, "input", 1));
    w.connect(at(gpio_1_or_3, "output"), at(signal_router, "gpio_1_3"));
    w.connect(at(GPIO0, "GPIO_Out"), at(GPIO_connection_test, "GPIO0_Out"));
    w.connect(at(GPIO1, "GPIO_Out"), at(GPIO_connection_test, "GPIO1_Out"));
    w.connect(at(GPIO_connection_test, "ext_irq_test", 10), at(zubra, "ppc_in", 23));
    w.connect(at(GPIO_connection_test, "ext_irq_test", 9), at(zubra, "mpc_in", 31));
    w.connect(at(GPIO_connection_test, "ext_irq_test", 11), at(zubra, "msc_in", 15));
    w.connect(at(GPIO_connection_test, "ext_nmi_test"), own("NMI"));
    w.connect(at(GPIO_connection_test, "warm_reset_test"), at(zubra, "warm_reset"));
    w.connect(at(GPIO_connection_test, "cpu_halt_test"), own("cpu_halt_test"));
    w.connect(at(smsc_91c111, "intr"), at(signal_router, "ethernet"));
    w.connect(clock25MHz, at(smsc_91c111, "clock"));
    w.connect(at(smsc_91c111, "eth"), at(hostbridge, "eth"));
    w.connect(at(smsc_91c111, "state"), at(hostbridge, "state"));
    static const char* const dmaInputs[4][3] = {{"dma_0_combined", "dma_0_err", "dma_0_tc"},
                                                {"dma_1_combined", "dma_1_err", "dma_1_tc"},
                                                {"dma_2_combined", "dma_2_err", "dma_2_tc"},
                                                {"dma_3_combined", "dma_3_err", "dma_3_tc"}};
    for (uint32_t controller = 0; controller < 4; ++controller) {
        w.connect(at(dma0 + controller, "intr"), at(signal_router, dmaInputs[controller][0]));
        w.connect(at(dma0 + controller, "interr"), at(signal_router, dmaInputs[controller][1]));
        w.connect(at(dma0 + controller, "inttc"), at(signal_router, dmaInputs[controller][2]));
    }
    w.connectEach(at(signal_router, "IRQ0"), own("IRQ0"), 128);
    w.connectEach(at(signal_router, "IRQ1"), own("IRQ1"), 128);
    w.connectEach(at(zubra, "IRQ0"), own("IRQ0"), 128);
}

void Component__QXT_TKB2::wireBusMasters()
{
    BoardWiring w(*this);
    w.connectEach(at(zubra, "IRQ1"), own("IRQ1"), 128);
    w.connect(at(zubra, "po_reset_pulsed", 0), own("po_reset_pulsed", 0));
    w.connect(at(zubra, "po_reset_pulsed", 1), own("po_reset_pulsed", 1));
    w.connect(own("sleeping", 0), at(zubra, "sleeping", 0));
    w.connect(own("sleeping", 1), at(zubra, "sleeping", 1));
    w.connect(at(zubra, "warm_reset_pulsed"), own("warm_reset_pulsed"));
    w.connect(at(zubra, "po_reset_out"), own("po_reset_out"));
    w.connect(at(zubra, "warm_reset_out"), own("warm_reset_out"));
    // The DMA controllers' first masters, each behind its IDAU labeller and
    // security modifier; dma0 and dma1 pick the board's map or the secure
    // subsystem's by platform type, dma2 and dma3 always take the latter.
    for (uint32_t controller = 0; controller < 4; ++controller) {
        const uint32_t labeller = dma0_idau_labeller + controller;
        const uint32_t modifier = dma0_securitymodifier + controller;
        w.connect(at(dma0 + controller, "pvbus0_m"), at(labeller, "pvbus_s"));
        w.connect(at(labeller, "pvbus_m"), at(modifier, "pvbus_s"));
        if (controller < 2)
            w.connect(at(modifier, "pvbus_m"), at(platform_switch_dma0 + controller, "pvbus_s"));
        else
            w.connect(at(modifier, "pvbus_m"), at(zubra, "dma_pvbus_s"));
        w.connect(at(labeller, "idau"), own("idau"));
        w.connect(own("idau_invalidate_region"), at(labeller, "idau_invalidate_region"));
        w.connect(at(clockdivider, "clk_out"), at(dma0 + controller, "clk_in"));
        if (controller < 2) {
            const uint32_t platformSwitch = platform_switch_dma0 + controller;
            w.connect(at(platformSwitch, "pvbus_m", 0), at(exclusive_monitor_decoder, "pvbus_s"));
            w.connect(at(platformSwitch, "pvbus_m", 1), at(zubra, "dma_pvbus_s"));
            w.connect(at(platformSwitch, "control"), own("filter_platform_type"));
        }
    }
    w.connect(at(tkb2_secure_control_register_block, "SecureErrorIRQ"), at(signal_router, "secure_error"));
    static const char* const enables[4] = {"dbgen_out", "niden_out", "spiden_out", "spniden_out"};
    for (uint32_t enable = 0; enable < 4; ++enable)
        w.connect(at(tkb2_secure_control_register_block, enables[enable]), at(dbgen_or_gate + enable, "input", 0));
    for (uint32_t enable = 0; enable < 4; ++enable)
        w.connect(at(zubra, enables[enable]), at(dbgen_or_gate + enable, "input", 1));
    for (uint32_t enable = 0; enable < 4; ++enable)
        w.connect(at(dbgen_or_gate + enable, "output"), own(enables[enable]));
    for (int cpu = 0; cpu < 2; ++cpu) {
        w.connect(at(tkb2_secure_control_register_block, "cpuwait_out", cpu), at(cpu_wait_or_gate_0 + cpu, "input", 0));
        w.connect(at(zubra, "cpuwait_out", cpu), at(cpu_wait_or_gate_0 + cpu, "input", 1));
        w.connect(at(cpu_wait_or_gate_0 + cpu, "output"), own("cpuwait_out", cpu));
    }
    static const char* const dmaSecure[4] = {"dma0_secure", "dma1_secure", "dma2_secure", "dma3_secure"};
    for (uint32_t controller = 0; controller < 4; ++controller)
        w.connect(at(zubra, dmaSecure[controller]), at(dma0_securitymodifier + controller, "convertToSecure"));
    for (int controller = 0; controller < 4; ++controller)
        w.connect(at(dma0_securitymodifier + controller, "irq"), at(zubra, "msc_in", controller));
    for (int controller = 0; controller < 4; ++controller)
        w.connect(at(dma0_securitymodifier + controller, "irq"),
                  at(tkb2_secure_control_register_block, "msc_in", controller));
    w.connectEach(at(zubra, "initsvtor"), own("initsvtor"), 2);
    w.connect(own("sysresetreq", 0), at(zubra, "sysresetreq", 0));
    w.connect(own("sysresetreq", 1), at(zubra, "sysresetreq", 1));
    w.connect(own("lockup", 0), at(zubra, "lockup", 0));
    w.connect(own("lockup", 1), at(zubra, "lockup", 1));
    w.connect(own("external_warm_reset_request"), at(zubra, "external_warm_reset_request"));
    w.connect(own("po_reset"), at(zubra, "po_reset"));
    w.connect(own("warm_reset"), at(zubra, "warm_reset"));
    w.connectEach(at(zubra, "wicenable_out"), own("wicenable_out"), 2);
    w.connect(own("pvbus"), at(platform_bus_switch, "pvbus_s"));
    w.connect(at(platform_bus_switch, "pvbus_m", 0), at(tkb2_secure_control_register_block, "mem_gating_filter_in"));
}

void Component__QXT_TKB2::wireMainMap()
{
    BoardWiring w(*this);
    const End gatingOut = at(tkb2_secure_control_register_block, "mem_gating_filter_out");
    const End ssram1Controller = at(tkb2_mpc_ombra_ssram1, "pvbus_s");
    const End ssram2Monitor = at(tkb2_exclusive_monitor_zbtsram2, "pvbus_s");
    const End psramMonitor = at(exclusive_monitor_psram, "pvbus_s");

    w.connect(at(platform_bus_switch, "pvbus_m", 1), at(zubra, "pvbus_s"));
    w.connect(at(platform_bus_switch, "control"), own("filter_platform_type"));
    w.connect(gatingOut, at(exclusive_monitor_decoder, "pvbus_s"));
    w.connect(at(tkb2_secure_control_register_block, "idau"), own("idau"));
    w.connect(at(exclusive_monitor_switch_extra_psram_tkb2, "pvbus_m", 0),
              at(exclusive_monitor_decode_extra_psram_tkb2, "pvbus_s"));
    w.connect(at(exclusive_monitor_switch_extra_psram_tkb2, "pvbus_m", 1),
              at(exclusive_monitor_decoder_tkb2, "pvbus_s"));
    w.connect(at(exclusive_monitor_switch_extra_psram_tkb2, "control"), own("filter_extra_psram_tkb2"));
    tmp_addressmap_control.setName("tmp_addressmap_control");
    tmp_addressmap_control.setParent(this);
    w.map(exclusive_monitor_decoder, 0x00000000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF,
          at(exclusive_monitor_decoder_tkb2, "pvbus_s"));
    w.map(exclusive_monitor_decoder, 0x22000000, 0x22FFFFFF, 0x22000000, 0x22FFFFFF,
          at(exclusive_monitor_switch_extra_psram_tkb2, "pvbus_s"));
    w.map(exclusive_monitor_decoder_tkb2, 0x00000000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF,
          at(exclusive_squasher, "pvbus_s"));
    w.connect(at(exclusive_squasher, "pvbus_m"), at(pvbusdecoder, "pvbus_s"));
    w.map(exclusive_monitor_decoder, 0x40200000, 0x402FFFFF, 0x40200000, 0x402FFFFF, psramMonitor);
    w.map(exclusive_monitor_decoder, 0x50200000, 0x502FFFFF, 0x50200000, 0x502FFFFF, psramMonitor);
    // ssram1 holds 4 MiB: both halves of each 8 MiB window reach it.
    w.map(exclusive_monitor_decoder, 0x00000000, 0x007FFFFF, 0x00000000, 0x007FFFFF, ssram1Controller);
    w.map(exclusive_monitor_decoder, 0x00400000, 0x007FFFFF, 0x00000000, 0x003FFFFF, ssram1Controller);
    w.map(exclusive_monitor_decoder, 0x10000000, 0x107FFFFF, 0x00000000, 0x007FFFFF, ssram1Controller);
    w.map(exclusive_monitor_decoder, 0x10400000, 0x107FFFFF, 0x00000000, 0x003FFFFF, ssram1Controller);
    w.map(exclusive_monitor_decoder_tkb2, 0x21000000, 0x21FFFFFF, 0x21000000, 0x21FFFFFF, psramMonitor);
    w.map(exclusive_monitor_decode_extra_psram_tkb2, 0x22000000, 0x22FFFFFF, 0x22000000, 0x22FFFFFF, psramMonitor);
    w.map(exclusive_monitor_decoder_tkb2, 0x20000000, 0x207FFFFF, 0x20000000, 0x207FFFFF, ssram2Monitor);
    w.map(exclusive_monitor_decoder_tkb2, 0x20400000, 0x207FFFFF, 0x20000000, 0x203FFFFF, ssram2Monitor);
    w.map(exclusive_monitor_decoder_tkb2, 0x30000000, 0x307FFFFF, 0x20000000, 0x207FFFFF, ssram2Monitor);
    w.map(exclusive_monitor_decoder_tkb2, 0x30400000, 0x307FFFFF, 0x20000000, 0x203FFFFF, ssram2Monitor);
    w.connect(at(mem_switch_extra_psram_tkb2, "pvbus_m", 0), at(tkb2_extra_psram_busdecoder, "pvbus_s"));
    w.connect(at(mem_switch_extra_psram_tkb2, "pvbus_m", 1), at(tkb2_busdecoder, "pvbus_s"));
    w.connect(at(mem_switch_extra_psram_tkb2, "control"), own("filter_extra_psram_tkb2"));
    w.map(pvbusdecoder, 0x00000000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF, at(tkb2_busdecoder, "pvbus_s"));
    w.map(pvbusdecoder, 0x22000000, 0x22FFFFFF, 0x22000000, 0x22FFFFFF, at(mem_switch_extra_psram_tkb2, "pvbus_s"));
    w.connect(at(exclusive_monitor_psram, "pvbus_m"), at(pvbusdecoder, "pvbus_s"));
    w.map(tkb2_busdecoder, 0x21000000, 0x21FFFFFF, 0x21000000, 0x21FFFFFF, at(PSRAM, "pvbus"));
    w.map(tkb2_extra_psram_busdecoder, 0x22000000, 0x22FFFFFF, 0x22000000, 0x22FFFFFF, at(PSRAM, "pvbus"));
    w.connect(at(tkb2_mpc_ombra_ssram1, "pvbus_m"), at(tkb2_exclusive_monitor_zbtsram1, "pvbus_s"));
    w.connect(at(tkb2_exclusive_monitor_zbtsram1, "pvbus_m"), at(ssram1, "pvbus"));
    w.connect(at(tkb2_mpc_ombra_ssram1, "mpc_irq"), at(tkb2_secure_control_register_block, "mpc_in", 16));
    w.connect(at(tkb2_exclusive_monitor_zbtsram2, "pvbus_m"), at(ssram2, "pvbus"));
    w.map(pvbusdecoder, 0x60000000, 0x60FFFFFF, 0x00000000, 0x00FFFFFF, at(PSRAM_VK, "pvbus"));

    // The peripheral region, seen at 0x40000000 and at 0x50000000.
    static const struct
    {
        uint32_t offset;
        uint32_t size;
        uint32_t instance;
        const char* port;
    } peripherals[] = {
        {0x000000, 0x1000, tkb2_timer0, "pvbus"},
        {0x001000, 0x1000, tkb2_timer1, "pvbus"},
        {0x002000, 0x1000, tkb2_torva_dualtimer, "pvbus"},
        {0x004000, 0x1000, UART0, "pvbus"},
        {0x005000, 0x1000, UART1, "pvbus"},
        {0x006000, 0x1000, UART2, "pvbus"},
        {0x008000, 0x1000, torva_watchdog, "pvbus_s"},
        {0x010000, 0x1000, GPIO0, "pvbus"},
        {0x011000, 0x1000, GPIO1, "pvbus"},
        {0x012000, 0x1000, GPIO2, "pvbus"},
        {0x013000, 0x1000, GPIO3, "pvbus"},
        {0x018000, 0x1000, dma0, "pvbus_s"},
        {0x019000, 0x1000, dma1, "pvbus_s"},
        {0x01F000, 0x1000, torva_sysctrl, "pvbus"},
        {0x021000, 0x1000, tx514_ssp_tkb2, "pvbus"},
        {0x022000, 0x1000, touchscreen_interface, "pvbus"},
        {0x023000, 0x2000, tkb2_audio, "pvbus"},
        {0x028000, 0x1000, fpga_sysctrl, "pvBus"},
        {0x02F000, 0x1000, VGA_interface, "leds"},
        {0x114000, 0x1000, switch_drusk_dualtimer, "pvbus_s"},
        {0x200000, 0x100000, smsc_91c111, "pvbus"},
        {0x1000000, 0x140000, VGA_interface, "pvbus"},
    };
    for (const auto& peripheral : peripherals)
        w.map(tkb2_peripherals, peripheral.offset, peripheral.offset + peripheral.size - 1, 0, peripheral.size - 1,
              at(peripheral.instance, peripheral.port));
    w.map(tkb2_busdecoder, 0x40000000, 0x4113FFFF, 0x00000000, 0x0113FFFF, at(tkb2_peripherals, "pvbus_s"));
    w.map(tkb2_busdecoder, 0x50000000, 0x5113FFFF, 0x00000000, 0x0113FFFF, at(tkb2_peripherals, "pvbus_s"));
}

void Component__QXT_TKB2::wireSecureMap()
{
    BoardWiring w(*this);
    const uint32_t customer = ombra_customer_ext_decoder;
    const uint32_t expansion = ombra_peripherals_expansion1;
    const End psramMonitor = at(exclusive_monitor_psram_ombra, "pvbus_s");
    const End warningMemory = at(expansion_warning_memory, "pvbus");
    const End securityResponse = at(zubra, "security_resp");

    // The secure control block's register windows belong to the main map.
    w.map(tkb2_busdecoder, 0x58007000, 0x5800BFFF, 0x00000000, 0x00004FFF,
          at(tkb2_secure_control_register_block, "pvbus_secure_tkb2"));
    w.map(tkb2_busdecoder, 0x48007000, 0x48007FFF, 0x00000000, 0x00000FFF,
          at(tkb2_secure_control_register_block, "pvbus_nonsecure_tkb2"));

    w.connect(at(zubra, "customer_ext_pvbus_m"), at(customer, "pvbus_s"));
    w.connect(at(zubra, "idau"), own("idau"));
    w.connect(own("idau_invalidate_region"), at(zubra, "idau_invalidate_region"));
    w.connect(at(exclusive_monitor_switch_extra_psram_ombra, "pvbus_m", 0),
              at(exclusive_monitor_decode_extra_psram_ombra, "pvbus_s"));
    w.connect(at(exclusive_monitor_switch_extra_psram_ombra, "pvbus_m", 1),
              at(exclusive_monitor_decoder_ombra, "pvbus_s"));
    w.connect(at(exclusive_monitor_switch_extra_psram_ombra, "control"), own("filter_extra_psram_ombra"));
    w.map(customer, 0x00000000, 0x007FFFFF, 0x00000000, 0x007FFFFF, at(mpc_ombra_ssram1, "pvbus_s"));
    w.map(customer, 0x28000000, 0x281FFFFF, 0x28000000, 0x281FFFFF, at(mpc_ombra_ssram2, "pvbus_s"));
    w.map(customer, 0x28200000, 0x283FFFFF, 0x28200000, 0x283FFFFF, at(mpc_ombra_ssram3, "pvbus_s"));
    w.map(customer, 0x38000000, 0x381FFFFF, 0x28000000, 0x281FFFFF, at(mpc_ombra_ssram2, "pvbus_s"));
    w.map(customer, 0x38200000, 0x383FFFFF, 0x28200000, 0x283FFFFF, at(mpc_ombra_ssram3, "pvbus_s"));
    w.map(customer, 0x00400000, 0x007FFFFF, 0x00000000, 0x003FFFFF, at(mpc_ombra_ssram1, "pvbus_s"));
    w.map(customer, 0x10000000, 0x107FFFFF, 0x00000000, 0x007FFFFF, at(mpc_ombra_ssram1, "pvbus_s"));
    w.map(customer, 0x10400000, 0x107FFFFF, 0x00000000, 0x003FFFFF, at(mpc_ombra_ssram1, "pvbus_s"));
    w.map(customer, 0x81000000, 0xDFFFFFFF, 0x81000000, 0xDFFFFFFF,
          at(exclusive_monitor_switch_extra_psram_ombra, "pvbus_s"));
    w.map(exclusive_monitor_decoder_ombra, 0x80000000, 0x80FFFFFF, 0x80000000, 0x80FFFFFF, psramMonitor);
    w.map(exclusive_monitor_decode_extra_psram_ombra, 0x81000000, 0xDFFFFFFF, 0x81000000, 0xDFFFFFFF, psramMonitor);
    w.map(customer, 0x40200000, 0x402FFFFF, 0x40200000, 0x402FFFFF, psramMonitor);
    w.map(customer, 0x50200000, 0x502FFFFF, 0x50200000, 0x502FFFFF, psramMonitor);
    w.connect(at(mem_switch_extra_psram_ombra, "pvbus_m", 0), at(ombra_extra_psram_busdecoder, "pvbus_s"));
    w.connect(at(mem_switch_extra_psram_ombra, "pvbus_m", 1), at(ombra_busdecoder, "pvbus_s"));
    w.connect(at(mem_switch_extra_psram_ombra, "control"), own("filter_extra_psram_ombra"));
    w.connect(at(switch_drusk_dualtimer, "pvbus_m", 0), at(drusk_dualtimer, "pvbus"));
    w.connect(at(switch_drusk_dualtimer, "control"), own("filter_drusk_dualtimer"));
    w.connect(at(exclusive_monitor_psram_ombra, "pvbus_m"), at(ombra_psram_pvbusdecoder, "pvbus_s"));
    w.map(ombra_psram_pvbusdecoder, 0x81000000, 0xDFFFFFFF, 0x81000000, 0xDFFFFFFF,
          at(mem_switch_extra_psram_ombra, "pvbus_s"));
    w.map(ombra_busdecoder, 0x80000000, 0x80FFFFFF, 0x80000000, 0x80FFFFFF, at(PSRAM, "pvbus"));
    w.map(ombra_extra_psram_busdecoder, 0x81000000, 0xDFFFFFFF, 0x81000000, 0xDFFFFFFF, at(PSRAM, "pvbus"));
    w.connect(at(mpc_ombra_ssram1, "pvbus_m"), at(exclusive_monitor_zbtsram1, "pvbus_s"));
    w.connect(at(exclusive_monitor_zbtsram1, "pvbus_m"), at(ssram1, "pvbus"));
    w.connect(at(mpc_ombra_ssram2, "pvbus_m"), at(exclusive_monitor_zbtsram2, "pvbus_s"));
    w.connect(at(mpc_ombra_ssram3, "pvbus_m"), at(exclusive_monitor_zbtsram2, "pvbus_s"));
    w.connect(at(exclusive_monitor_zbtsram2, "pvbus_m"), at(ssram2, "pvbus"));
    for (int bank = 0; bank < 3; ++bank)
        w.connect(at(mpc_ombra_ssram1 + bank, "mpc_irq"), at(zubra, "mpc_in", 16 + bank));

    // The expansion peripherals, by offset into the region of ombra_busdecoder.
    w.map(expansion, 0x00F00000, 0x0103FFFF, 0x00000000, 0x0013FFFF, at(ahb_ppc_ombra_expansion0, "pvbus_s", 0));
    for (int gpio = 0; gpio < 4; ++gpio)
        w.map(expansion, gpio * 0x1000, gpio * 0x1000 + 0xFFF, 0x0, 0xFFF,
              at(ahb_ppc_ombra_expansion0, "pvbus_s", gpio + 1));
    for (int controller = 0; controller < 4; ++controller)
        w.map(expansion, 0x10000 + controller * 0x1000, 0x10FFF + controller * 0x1000, 0x0, 0xFFF,
              at(ahb_ppc_ombra_expansion1, "pvbus_s", controller));
    static const int apb1Ports[9] = {5, 6, 7, 8, 9, 0, 1, 10, 11};
    for (int slot = 0; slot < 9; ++slot)
        w.map(expansion, 0x100000 + slot * 0x1000, 0x100FFF + slot * 0x1000, 0x0, 0xFFF,
              at(apb_ppc_ombra_expansion1, "pvbus_s", apb1Ports[slot]));
    w.map(expansion, 0x109000, 0x10DFFF, 0x0, 0x4FFF, at(apb_ppc_ombra_expansion1, "pvbus_s", 2));
    for (int slot = 0; slot < 3; ++slot)
        w.map(expansion, 0x200000 + slot * 0x1000, 0x200FFF + slot * 0x1000, 0x0, 0xFFF,
              at(apb_ppc_ombra_expansion2, "pvbus_s", slot));
    w.map(expansion, 0x13000, 0x13FFF, 0x0, 0xFFF, at(switch_drusk_dualtimer, "pvbus_s"));
    w.map(expansion, 0x01F00000, 0x01FFFFFF, 0x00000000, 0x000FFFFF, at(smsc_91c111, "pvbus"));

    // An expansion controller's configuration comes from the secure
    // subsystem's outputs of its bus kind and index; its interrupt goes back.
    auto configure = [&](uint32_t controller, int interrupt, const char* nonsecure, const char* privilege,
                         int index) {
        w.connect(own("idau_invalidate_region"), at(controller, "idau_invalidate_region"));
        w.connect(at(controller, "ppc_irq"), at(zubra, "ppc_in", interrupt));
        w.connect(securityResponse, at(controller, "cfg_sec_resp"));
        w.connect(at(zubra, nonsecure, index), at(controller, "cfg_nonsec"));
        w.connect(at(zubra, privilege, index), at(controller, "cfg_ap"));
    };
    static const uint32_t ahb0Targets[5] = {VGA_interface, GPIO0, GPIO1, GPIO2, GPIO3};
    for (int output = 0; output < 5; ++output)
        w.connect(at(ahb_ppc_ombra_expansion0, "pvbus_m", output), at(ahb0Targets[output], "pvbus"));
    configure(ahb_ppc_ombra_expansion0, 20, "ahbnsppcexp_value", "ahbpppcexp_value", 0);
    for (int output = 0; output < 4; ++output)
        w.connect(at(ahb_ppc_ombra_expansion1, "pvbus_m", output), at(dma0 + output, "pvbus_s"));
    configure(ahb_ppc_ombra_expansion1, 21, "ahbnsppcexp_value", "ahbpppcexp_value", 1);
    static const struct
    {
        int output;
        uint32_t instance;
    } apb1Targets[] = {{0, stub_spi0}, {1, tx514_ssp_tkb2}, {2, stub_spi2}, {5, UART0}, {6, UART1},
                       {7, UART2},     {8, stub0},          {9, stub1},     {10, touchscreen_interface},
                       {11, stub_i2c1}};
    for (const auto& target : apb1Targets)
        w.connect(at(apb_ppc_ombra_expansion1, "pvbus_m", target.output), at(target.instance, "pvbus"));
    configure(apb_ppc_ombra_expansion1, 5, "apbnsppcexp_value", "apbpppcexp_value", 1);
    w.connect(at(apb_ppc_ombra_expansion2, "pvbus_m", 0), at(VGA_interface, "leds"));
    w.connect(at(apb_ppc_ombra_expansion2, "pvbus_m", 1), at(stub_i2s, "pvbus"));
    w.connect(at(apb_ppc_ombra_expansion2, "pvbus_m", 2), at(fpga_sysctrl, "pvBus"));
    configure(apb_ppc_ombra_expansion2, 6, "apbnsppcexp_value", "apbpppcexp_value", 2);
    for (int slot = 0; slot < 3; ++slot)
        w.map(customer, 0x58007000 + slot * 0x1000, 0x58007FFF + slot * 0x1000, 0x0, 0xFFF,
              at(apb_ppc_ombra_expansion0, "pvbus_s", slot));
    for (int slot = 0; slot < 3; ++slot)
        w.connect(at(apb_ppc_ombra_expansion0, "pvbus_m", slot), at(mpc_ombra_ssram1 + slot, "config_pvbus_s"));
    configure(apb_ppc_ombra_expansion0, 4, "apbnsppcexp_value", "apbpppcexp_value", 0);

    // Everything else of the expansion region reads as zero, with a warning.
    w.map(ombra_busdecoder, 0x28000000, 0x2FFFFFFF, 0x00000000, 0x07FFFFFF, warningMemory);
    w.map(ombra_busdecoder, 0x38000000, 0x3FFFFFFF, 0x00000000, 0x07FFFFFF, warningMemory);
    w.map(ombra_busdecoder, 0x40100000, 0x4FFFFFFF, 0x00000000, 0x0FEFFFFF, warningMemory);
    w.map(ombra_busdecoder, 0x50100000, 0xDFFFFFFF, 0x00000000, 0x8FEFFFFF, warningMemory);
    w.map(ombra_busdecoder, 0xE0100000, 0xEFFFFFFF, 0x00000000, 0x0FEFFFFF, warningMemory);
    w.map(ombra_busdecoder, 0xF0100000, 0xFFFFFFFF, 0x00000000, 0x0FEFFFFF, warningMemory);
    w.map(ombra_busdecoder, 0x40100000, 0x4113FFFF, 0x00000000, 0x0103FFFF, at(expansion, "pvbus_s"));
    w.map(ombra_busdecoder, 0x50100000, 0x5113FFFF, 0x00000000, 0x0103FFFF, at(expansion, "pvbus_s"));
    w.map(customer, 0x40100000, 0x4113FFFF, 0x40100000, 0x4113FFFF, at(ombra_busdecoder, "pvbus_s"));
    w.map(customer, 0x50100000, 0x5113FFFF, 0x50100000, 0x5113FFFF, at(ombra_busdecoder, "pvbus_s"));
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

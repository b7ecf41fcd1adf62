// The board: everything of the development board but the processor core. Its
// 102 sub-instances (memories, peripherals, decoders, routers, exclusive
// monitors, protection controllers, DMA controllers, the secure subsystem,
// OR gates, the signal router, terminals, the Ethernet controller and its host
// bridge) are created with the values the board hands them and wired into two
// address maps (the board's own for platform type 0, the secure subsystem's
// expansion side for types 1 to 3) and the interrupt, clock and reset network.
// Four routing filters steer the board's routers by platform type and the
// extra PSRAM's size.
#pragma once

#include "Framework/Core/Components/BuiltinProtocols.h"
#include "Framework/Core/Components/ClockProtocols.h"
#include "Framework/Core/Components/PeripheralProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"
#include "pv/PVBusProtocols.h"

#include <cstdint>
#include <string>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__QXT_TKB2 : public GeneratedComponent
{
public:
    // The sub-instances in creation order.
    enum SubInstance : uint32_t
    {
        tkb2_audio,
        touchscreen_interface,
        clock50Hz,
        clockdivider,
        tx514_ssp_tkb2,
        UART2,
        UART1,
        tkb2_visualisation,
        tkb2_lcd,
        fpga_sysctrl,
        telnetterminal0,
        telnetterminal1,
        telnetterminal2,
        PSRAM_VK,
        UART0,
        tkb2_timer1,
        VGA_interface,
        torva_sysctrl,
        GPIO1,
        torva_watchdog,
        tkb2_timer0,
        GPIO0,
        tkb2_torva_dualtimer,
        drusk_dualtimer,
        switch_drusk_dualtimer,
        PSRAM,
        ssram2,
        ssram1,
        stub0,
        stub1,
        stub_i2c1,
        stub_i2s,
        stub_spi0,
        stub_spi2,
        pvbusdecoder,
        uart_overflows_or_gate,
        expansion_warning_memory,
        smsc_91c111,
        hostbridge,
        tkb2_peripherals,
        ombra_peripherals_expansion1,
        GPIO2,
        GPIO3,
        gpio_0_or_2,
        gpio_1_or_3,
        GPIO_connection_test,
        zubra,
        tkb2_secure_control_register_block,
        tkb2_mpc_ombra_ssram1,
        mpc_ombra_ssram1,
        mpc_ombra_ssram2,
        mpc_ombra_ssram3,
        ahb_ppc_ombra_expansion0,
        ahb_ppc_ombra_expansion1,
        apb_ppc_ombra_expansion0,
        apb_ppc_ombra_expansion1,
        apb_ppc_ombra_expansion2,
        exclusive_monitor_decoder,
        exclusive_monitor_switch_extra_psram_tkb2,
        exclusive_monitor_switch_extra_psram_ombra,
        exclusive_monitor_decoder_tkb2,
        ombra_customer_ext_decoder,
        exclusive_monitor_decoder_ombra,
        exclusive_monitor_decode_extra_psram_tkb2,
        exclusive_monitor_decode_extra_psram_ombra,
        exclusive_squasher,
        exclusive_monitor_psram,
        exclusive_monitor_psram_ombra,
        exclusive_monitor_zbtsram1,
        exclusive_monitor_zbtsram2,
        tkb2_exclusive_monitor_zbtsram1,
        tkb2_exclusive_monitor_zbtsram2,
        dma0_securitymodifier,
        dma1_securitymodifier,
        dma2_securitymodifier,
        dma3_securitymodifier,
        dma0_idau_labeller,
        dma1_idau_labeller,
        dma2_idau_labeller,
        dma3_idau_labeller,
        dma0,
        dma1,
        dma2,
        dma3,
        platform_bus_switch,
        platform_switch_dma0,
        platform_switch_dma1,
        tkb2_busdecoder,
        ombra_busdecoder,
        mem_switch_extra_psram_tkb2,
        mem_switch_extra_psram_ombra,
        tkb2_extra_psram_busdecoder,
        ombra_extra_psram_busdecoder,
        ombra_psram_pvbusdecoder,
        dbgen_or_gate,
        niden_or_gate,
        spiden_or_gate,
        spniden_or_gate,
        cpu_wait_or_gate_0,
        cpu_wait_or_gate_1,
        nmi_or_gate,
        signal_router,
        subInstanceCount
    };

    // The routing filters' answers: an output of the router, or none.
    static constexpr uint32_t kNoOutput = 0xFFFFFFFF;
    // Where the extra PSRAM begins on the secure subsystem's side.
    static constexpr uint32_t kExtraPsramBase = 0x81000000;

    Component__QXT_TKB2(const char* name, scx::SimulationContext* context, const kq::Params& params);
    static const ComponentType& type();

    // The routing filters; each reads only the page address.
    uint32_t filterPlatformType(const pv::TransactionAttributes*, uint64_t page, bool isRead);
    uint32_t filterExtraPsramTkb2(const pv::TransactionAttributes*, uint64_t page, bool isRead);
    uint32_t filterExtraPsramOmbra(const pv::TransactionAttributes*, uint64_t page, bool isRead);
    uint32_t filterDruskDualTimer(const pv::TransactionAttributes*, uint64_t page, bool isRead);

    // The parameters, as read at construction.
    std::string cpu_name;
    uint32_t SCC_ID_AN = 0;
    uint32_t SCC_ID_Variant = 0;
    uint32_t SCC_ID_Revision = 1;
    bool cpu0wait = false;
    bool cpu1wait = true;
    int32_t platform_type = 0;
    uint32_t extra_psram_size = 0x2000000;
    bool DISABLE_GATING = true;
    bool NSC_CFG_0 = false;
    bool NSC_CFG_1 = false;
    uint32_t APBPPCEXP_DIS0 = 0;
    uint32_t APBPPCEXP_DIS1 = 0;
    uint32_t APBPPCEXP_DIS2 = 0;
    uint32_t APBPPCEXP_DIS3 = 0;
    uint32_t AHBPPCEXP_DIS0 = 0;
    uint32_t AHBPPCEXP_DIS1 = 0;
    uint32_t AHBPPCEXP_DIS2 = 0;
    uint32_t AHBPPCEXP_DIS3 = 0;
    bool GPIO_test_enable = false;

    // The external ports, in publication order.
    pv::Bus pvbus;
    ClockSignal_89 master_clock;
    Signal_89 IRQ0[128];
    Signal_89 IRQ1[128];
    Signal_89 NMI;
    InstructionCount_89 ticks;
    Signal_89 dbgen_out;
    Signal_89 niden_out;
    Signal_89 spiden_out;
    Signal_89 spniden_out;
    Signal_89 cpuwait_out[2];
    Signal_89 wicenable_out[2];
    Signal_89 warm_reset_out;
    Signal_89 po_reset_out;
    Signal_89 warm_reset_pulsed;
    Signal_89 po_reset_pulsed[2];
    Value_89 initsvtor[2];
    Signal_89 lockup[2];
    Signal_89 sysresetreq[2];
    Signal_89 external_warm_reset_request;
    Signal_89 sleeping[2];
    Signal_89 po_reset;
    Signal_89 warm_reset;
    pv::Bus idau;
    Value_64_89 idau_invalidate_region;
    Signal_89 cpu_halt_test;
    PVBusRouterControl_89 filter_platform_type;
    PVBusRouterControl_89 filter_extra_psram_tkb2;
    PVBusRouterControl_89 filter_extra_psram_ombra;
    PVBusRouterControl_89 filter_drusk_dualtimer;

protected:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;

private:
    friend class BoardWiring;

    // The four groups of the connect step, in the order they run.
    void wireSignals();
    void wireBusMasters();
    void wireMainMap();
    void wireSecureMap();

    Builtin__AddressablePortProtocol_89 tmp_addressmap_control;
};

kq::ComponentFactory* QXT_TKB2_GetFactory();

namespace MT {
using Component__QXT_TKB2 = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__QXT_TKB2>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

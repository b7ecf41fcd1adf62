// The secure subsystem of the board: the processor-facing memory system that
// every processor and DMA access passes first. Four internal SRAM banks
// behind memory protection controllers, exclusive monitors and access control
// gates; a peripheral region behind two peripheral protection controllers;
// timers, watchdogs, message handling units, the system control, system
// information and CPU identity blocks; the secure control block; twelve power
// policy units with their dependency matrix. Every address it does not serve
// leaves through "customer_ext_pvbus_m" unchanged.
#pragma once

#include "Framework/Core/Components/BuiltinProtocols.h"
#include "Framework/Core/Components/ClockProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"
#include "pv/PVBusProtocols.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__Zubra : public GeneratedComponent
{
public:
    // The sub-instances in creation order.
    enum SubInstance : uint32_t
    {
        timer0,
        timer1,
        torva_dualtimer,
        mhu0,
        mhu1,
        secure_watchdog,
        nonsecure_watchdog,
        clockdivider,
        clock32kHz,
        secure_control_register_block,
        mpc_ombra_internal_sram0,
        apb_ppc_ombra_subsystem0 = mpc_ombra_internal_sram0 + 4,
        s32k_timer = apb_ppc_ombra_subsystem0 + 2,
        s32k_watchdog,
        pdcm,
        acg_sram0,
        acg_cpu0 = acg_sram0 + 4,
        acg_cpu1,
        sys_ppu,
        cpu0core_ppu,
        cpu0dbg_ppu,
        cpu1core_ppu,
        cpu1dbg_ppu,
        crypto_ppu,
        velloq_ppu,
        dbg_ppu,
        ram0_ppu,
        ombra_systeminfo = ram0_ppu + 4,
        ombra_systemcontrol,
        ombra_cpuidentity,
        idau_labeller,
        ombra_internal_sram0,
        mem_switch_internal_sram = ombra_internal_sram0 + 4,
        ombra_internal_sram_decoder,
        mem_switch_internal_sram_mpc,
        internal_sram_mpc_busdecoder,
        exclusive_monitor_decoder,
        ombra_peripherals_subsystem,
        mem_switch_ppu,
        ppu_busdecoder,
        pvbusdecoder,
        bus_error_warning_memory,
        exclusive_squasher,
        exclusive_monitor_ombra_internal_sram0,
        nmi_or_gate = exclusive_monitor_ombra_internal_sram0 + 4,
        signal_router,
        subInstanceCount
    };

    Component__Zubra(const char* name, scx::SimulationContext* context, const kq::Params& params);
    static const ComponentType& type();

    // Runs "reset" with the level on every sub-instance.
    void resetSubInstances(int level) { forwardReset(level); }

    bool cpu0wait = false;
    bool cpu1wait = false;
    bool NSC_CFG_0 = false;
    bool NSC_CFG_1 = false;
    bool DISABLE_GATING = true;
    bool has_crypto = false;
    int32_t platform_type = 0;
    uint32_t APBPPCEXP_DIS0 = 0;
    uint32_t APBPPCEXP_DIS1 = 0;
    uint32_t APBPPCEXP_DIS2 = 0;
    uint32_t APBPPCEXP_DIS3 = 0;
    uint32_t AHBPPCEXP_DIS0 = 0;
    uint32_t AHBPPCEXP_DIS1 = 0;
    uint32_t AHBPPCEXP_DIS2 = 0;
    uint32_t AHBPPCEXP_DIS3 = 0;

    Signal_89 po_reset;
    Signal_89 warm_reset;
    PVBusRouterControl_89 filter_platform_type_full_zubra_only;
    pv::Bus pvbus_s;
    pv::Bus dma_pvbus_s;
    ClockSignal_89 master_clock;
    StateSignal_89 mpc_in[32];
    StateSignal_89 ppc_in[32];
    StateSignal_89 msc_in[32];
    Value_64_89 idau_invalidate_region;
    pv::Bus idau;
    ValueState_89 ahbnsppcexp_value[4];
    ValueState_89 apbnsppcexp_value[4];
    ValueState_89 apbpppcexp_value[4];
    ValueState_89 ahbpppcexp_value[4];
    ValueState_89 security_resp;
    pv::Bus customer_ext_pvbus_m;
    Signal_89 dma_secure[4];
    Signal_89 IRQ0[128];
    Signal_89 IRQ1[128];
    Signal_89 NMI;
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

protected:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;

private:
    void powerOnReset(kq::Signal::State state);
    void warmReset(kq::Signal::State state);
    uint32_t filter(const pv::TransactionAttributes*, uint64_t, bool) { return platform_type == 2 ? 0 : 0xFFFFFFFF; }

    // The wiring step, in its order.
    void wireSignals(uint32_t firstRow, uint32_t lastRow);
    void wireBus();
    kq::Port& port(uint32_t instance, const char* name);
    kq::Port& port(uint32_t instance, const char* name, int index);
    // One decoder mapping whose output leads to the target.
    void mapRange(uint32_t decoder, uint64_t base, uint64_t top, uint64_t remapBase, uint64_t remapTop,
                  kq::Port& target);

    Builtin__AddressablePortProtocol_89 addressMapControl;
};

kq::ComponentFactory* Zubra_GetFactory();

namespace MT {
using Component__Zubra = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__Zubra>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

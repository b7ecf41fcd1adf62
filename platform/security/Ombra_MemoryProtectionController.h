// The memory protection controller: in front of one memory, a lookup table
// with one bit per block says whether the block is secure (0) or non-secure
// (1); an access of the other security is refused with zeros or ABORT and
// can raise mpc_irq with the first offender recorded. While software
// reprograms it, the controller holds all traffic (accesses wait or fail).
// Its 4 KiB register block is on config_pvbus_s.
#pragma once

#include "Framework/Core/Components/ClockProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "platform/peripherals/RegisterTable.h"
#include "platform/security/MemGating.h"
#include "pv/Bus.h"
#include "pv/PVBusProtocols.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__Ombra_MemoryProtectionController : public GeneratedComponent
{
public:
    Component__Ombra_MemoryProtectionController(const char* name, scx::SimulationContext* context,
                                                const kq::Params& params);
    static const ComponentType& type();
    static const RegisterTable& registers();

    uint32_t BLK_CFG = 3;
    uint32_t BLK_MAX = 0xFFFF;
    uint32_t GATE_RESP = 0;
    bool DISABLE_GATING = false;

    Value_64_89 idau_invalidate_region;
    StateSignal_89 mpc_irq;
    pv::Bus pvbus_s;
    pv::Bus pvbus_m;
    pv::Bus config_pvbus_s;

protected:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    void initBody() override;
    void resetBody(int level) override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;
    void restoredBody() override;

private:
    uint32_t remap(pv::RemapRequest& request);
    // A debugger's accesses are not the guest's: a miss goes untraced.
    template <bool IsGuest>
    pv::Tx_Result deviceRead(pv::ReadTransaction transaction);
    template <bool IsGuest>
    pv::Tx_Result deviceWrite(pv::WriteTransaction transaction);
    void setInterruptState(kq::Signal::State state);
    kq::Signal::State getInterruptState() { return INT_STAT ? kq::Signal::Asserted : kq::Signal::Deasserted; }
    void invalidateRegion(uint64_t) { mapperControl.allBusMapChanging(); }
    void reconfigure();
    void driveInterrupt(kq::Signal::State state);

    // The registers' side effects.
    uint32_t readBlockMax() { return BLK_MAX; }
    uint32_t readBlockConfiguration() { return BLK_CFG; }
    void writeControl(uint32_t bits);
    void writeBlockIndex(uint32_t index);
    uint32_t readTableWord();
    void writeTableWord(uint32_t word);
    void serializeTable(cp::SerializationInterface& state, const char* key) { gating.serializeTable(state, key); }
    void nextTableWord();
    void writeInterruptClear(uint32_t bits);
    void interruptEnableWritten() { gating.interruptEnable = (INT_EN & 1) != 0; }
    uint32_t readOffenderAddress() { return gating.captured.address; }
    uint32_t readOffenderInfo();
    void writeInterruptSet(uint32_t bits);

    uint32_t CTRL = 0;
    uint32_t BLK_IDX = 0;
    uint32_t INT_EN = 0;
    // The interrupt's latch: init clears it, resets keep it.
    uint8_t INT_STAT = 0;
    // 0 stands for the whole 32-bit address space.
    uint32_t coveredSize = 0;
    OmbraMemGating gating;
    PVBusMapperControl_89 mapperControl;
    pv::Device device;
    SchedulerThreadEventControl_89 eventControl;
    StateSignal_89 interruptState;
};

kq::ComponentFactory* Ombra_MemoryProtectionController_GetFactory();

namespace MT {
using Component__Ombra_MemoryProtectionController = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__Ombra_MemoryProtectionController>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

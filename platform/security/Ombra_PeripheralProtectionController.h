// The peripheral protection controller: sixteen independent slots, each a
// path from pvbus_s[k] to pvbus_m[k] through a bus mapper whose decisions the
// controller takes. An access passes when its security matches the slot's
// (cfg_nonsec) and its privilege is enough (cfg_ap); otherwise it is refused
// with zeros or ABORT (cfg_sec_resp) and ppc_irq is asserted. A disabled slot
// reads as zero and ignores writes; a masked slot passes everything.
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"
#include "pv/PVBusProtocols.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__Ombra_PeripheralProtectionController : public GeneratedComponent
{
public:
    static constexpr uint32_t slotCount = 16;

    Component__Ombra_PeripheralProtectionController(const char* name, scx::SimulationContext* context,
                                                    const kq::Params& params);
    static const ComponentType& type();

    uint32_t NONSEC_MASK = 0;
    bool DISABLE_GATING = false;
    uint32_t PORTx_ENABLE = 0xFFFF;

    Value_64_89 idau_invalidate_region;
    ValueState_89 cfg_nonsec;
    ValueState_89 cfg_ap;
    ValueState_89 cfg_sec_resp;
    pv::Bus pvbus_m[slotCount];
    pv::Bus pvbus_s[slotCount];
    StateSignal_89 ppc_irq;

protected:
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    void initBody() override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;

private:
    uint32_t remap(uint32_t slot, pv::RemapRequest& request);
    // A change of a slot's bit withdraws that slot's grants, before the new
    // value is stored.
    void setNonSecure(uint32_t value) { changeSlotConfiguration(cfg_nonsec_value, value); }
    void setAccessPermission(uint32_t value) { changeSlotConfiguration(cfg_ap_value, value); }
    void setSecurityResponse(uint32_t value) { cfg_sec_resp_value = value; }
    uint32_t getNonSecure() { return cfg_nonsec_value; }
    uint32_t getAccessPermission() { return cfg_ap_value; }
    uint32_t getSecurityResponse() { return cfg_sec_resp_value; }
    void invalidateRegion(uint64_t);
    void changeSlotConfiguration(uint32_t& stored, uint32_t value);

    PVBusMapperControl_89 mapperControl[slotCount];
    uint32_t cfg_nonsec_value = 0;
    uint32_t cfg_ap_value = 0;
    uint32_t cfg_sec_resp_value = 0;
};

kq::ComponentFactory* Ombra_PeripheralProtectionController_GetFactory();

namespace MT {
using Component__Ombra_PeripheralProtectionController = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__Ombra_PeripheralProtectionController>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

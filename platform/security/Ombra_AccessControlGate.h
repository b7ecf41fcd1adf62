// The access control gate: a bus path between two power domains. While both
// domains report ON, accesses pass; otherwise they are refused with ABORT and
// the gate asks the power policy units to wake the domains. An external gate
// input closes the path regardless of power; debug accesses always pass.
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"
#include "pv/PVBusProtocols.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__Ombra_AccessControlGate : public GeneratedComponent
{
public:
    Component__Ombra_AccessControlGate(const char* name, scx::SimulationContext* context, const kq::Params& params);
    static const ComponentType& type();

    bool enabled = true;

    pv::Bus pvbus_m;
    Signal_89 wake_request;
    pv::Bus pvbus_s;
    Value_89 master_ppuhwstat;
    Value_89 slave_ppuhwstat;
    Signal_89 ext_gate;

protected:
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    void resetBody(int level) override;

private:
    uint32_t remap(pv::RemapRequest& request);
    void setMasterState(uint32_t value) { powerStateChanged(master_on, value); }
    void setSlaveState(uint32_t value) { powerStateChanged(slave_on, value); }
    void setExternalGate(kq::Signal::State state);
    void powerStateChanged(bool& domainOn, uint32_t value);
    void requestWake(kq::Signal::State state);

    PVBusMapperControl_89 mapperControl;
    // Open, ON and ON until the first reset sets them so.
    bool ext_gate_closed = false;
    bool master_on = true;
    bool slave_on = true;
};

kq::ComponentFactory* Ombra_AccessControlGate_GetFactory();

namespace MT {
using Component__Ombra_AccessControlGate = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__Ombra_AccessControlGate>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

// The security modifier: gives each access of a master without a security
// attribute of its own one. The master's security comes from convertToSecure,
// the target's from the IDAU mark. Where they differ, a parameter per
// direction blocks the access (ABORT and irq), transmits it with the master's
// security or converts it to the target's.
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"
#include "pv/PVBusProtocols.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__SecurityModifier : public GeneratedComponent
{
public:
    // What a parameter asks for an access across the security boundary; any
    // other value transmits.
    enum Behaviour : int32_t
    {
        Block = 0,
        Transmit = 1,
        Convert = 2
    };

    Component__SecurityModifier(const char* name, scx::SimulationContext* context, const kq::Params& params);
    static const ComponentType& type();

    int32_t behaviour_ns_to_s = Transmit;
    int32_t behaviour_s_to_ns = Transmit;

    StateSignal_89 irq;
    pv::Bus pvbus_s;
    pv::Bus pvbus_m;
    Signal_89 convertToSecure;

protected:
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    void initBody() override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;

private:
    uint32_t remap(pv::RemapRequest& request);
    void setMasterSecurity(kq::Signal::State state);

    PVBusMapperControl_89 mapperControl;
    // The master's accesses are secure.
    bool secure = false;
};

kq::ComponentFactory* SecurityModifier_GetFactory();

namespace MT {
using Component__SecurityModifier = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__SecurityModifier>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

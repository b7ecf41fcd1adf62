#include "platform/security/Ombra_AccessControlGate.h"

#include "pv/PVBusMapper.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

using Gate = Component__Ombra_AccessControlGate;

// The power state ON in the low byte of a power policy unit's status.
constexpr uint32_t kPowerStateOn = 0x40;

} // namespace

const ComponentType& Gate::type()
{
    static const ComponentType description(
        {"Ombra_AccessControlGate",
         "Other",
         "Ombra Access Control Gate",
         "11.6.36",
         "11.6.36",
         "../../../#OMBRA-TRM#",
         false,
         {boolParameter(0x1000003C, "enabled", field<&Gate::enabled>(),
                        "Enable the ACG. If disabled, will let all transactions through without side effects.",
                        "true", 1)},
         {{"bus_mapper", &pv::PVBusModifier_GetFactory}}});
    return description;
}

Gate::Component__Ombra_AccessControlGate(const char* name, scx::SimulationContext* context, const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

void Gate::bindBehaviours()
{
    mapperControl.remap.bind<&Gate::remap>(this);
    ext_gate.setValue.bind<&Gate::setExternalGate>(this);
    master_ppuhwstat.setValue.bind<&Gate::setMasterState>(this);
    slave_ppuhwstat.setValue.bind<&Gate::setSlaveState>(this);
}

void Gate::publishPorts()
{
    publishPort("pvbus_m", pvbus_m);
    publishPort("wake_request", wake_request);
    publishPort("pvbus_s", pvbus_s);
    publishPort("master_ppuhwstat", master_ppuhwstat);
    publishPort("slave_ppuhwstat", slave_ppuhwstat);
    publishPort("ext_gate", ext_gate);
}

void Gate::wirePorts()
{
    kq::ComponentBase* mapper = subInstance<kq::ComponentBase>(0);
    pvbus_s.connectTo(*mapper->findPort("pvbus_s"));
    mapper->findPort("pvbus_m")->connectTo(pvbus_m);
    mapper->findPort("control")->connectTo(mapperControl);
}

void Gate::resetBody(int level)
{
    forwardReset(level);
    ext_gate_closed = false;
    master_on = true;
    slave_on = true;
    if (enabled)
        mapperControl.allBusMapChanging();
    requestWake(kq::Signal::Deasserted);
}

uint32_t Gate::remap(pv::RemapRequest& request)
{
    if (!enabled || request.attributes.isDebug())
        return 0;
    if (ext_gate_closed)
        return pv::RemapRequest::Abort;
    if (master_on && slave_on)
        return 0;
    // A domain may power up inside this call; the access is refused anyway.
    requestWake(kq::Signal::Asserted);
    return pv::RemapRequest::Abort;
}

void Gate::powerStateChanged(bool& domainOn, uint32_t value)
{
    const bool on = (value & 0xFF) == kPowerStateOn;
    const bool changed = on != domainOn;
    domainOn = on;
    if (!changed || !enabled)
        return;
    mapperControl.allBusMapChanging();
    if (master_on && slave_on)
        requestWake(kq::Signal::Deasserted);
}

void Gate::setExternalGate(kq::Signal::State state)
{
    const bool closed = state == kq::Signal::Asserted;
    const bool changed = closed != ext_gate_closed;
    ext_gate_closed = closed;
    if (changed && enabled)
        mapperControl.allBusMapChanging();
}

void Gate::requestWake(kq::Signal::State state)
{
    if (!wake_request.setValue.isUnbound())
        wake_request.setValue(state);
}

kq::ComponentFactory* Ombra_AccessControlGate_GetFactory()
{
    return newGeneratedFactory<Component__Ombra_AccessControlGate>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

#include "platform/security/Ombra_PeripheralProtectionController.h"

#include "Framework/Core/eslapi/SerializationInterface.h"
#include "platform/security/IdauMark.h"
#include "pv/PVBusMapper.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

using Controller = Component__Ombra_PeripheralProtectionController;

const char* const mapperNames[Controller::slotCount] = {
    "bus_mapper0", "bus_mapper1", "bus_mapper2",  "bus_mapper3",  "bus_mapper4",  "bus_mapper5",
    "bus_mapper6", "bus_mapper7", "bus_mapper8",  "bus_mapper9",  "bus_mapper10", "bus_mapper11",
    "bus_mapper12", "bus_mapper13", "bus_mapper14", "bus_mapper15"};

std::vector<SubInstanceDeclaration> mappers()
{
    std::vector<SubInstanceDeclaration> declarations;
    for (const char* name : mapperNames)
        declarations.push_back({name, &pv::PVBusModifier_GetFactory});
    return declarations;
}

bool bitOf(uint32_t value, uint32_t slot)
{
    return ((value >> slot) & 1) != 0;
}

} // namespace

const ComponentType& Controller::type()
{
    static const ComponentType description(
        {"Ombra_PeripheralProtectionController",
         "Peripheral",
         "Ombra Peripheral Protection Controller",
         "11.6.36",
         "11.6.36",
         "../#OMBRA-TRM#",
         false,
         {intParameter(0x10000029, "NONSEC_MASK", field<&Controller::NONSEC_MASK>(),
                       "16-bit wide mask for security checking of ports: 0 = check, 1 = mask", 0, 0xFFFF, 0,
                       "0x0000"),
          boolParameter(0x1000000A, "DISABLE_GATING", field<&Controller::DISABLE_GATING>(),
                        "Disable Memory gating logic", "false"),
          intParameter(0x1000001E, "PORTx_ENABLE", field<&Controller::PORTx_ENABLE>(),
                       "Enable (1) or disable (0) port x (where x is between 0-15): enable = 1, disable = 0", 0,
                       0xFFFF, 0xFFFF, "0xFFFF")},
         mappers()});
    return description;
}

Controller::Component__Ombra_PeripheralProtectionController(const char* name, scx::SimulationContext* context,
                                                            const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    enableCheckpoint();
    construct();
}

void Controller::bindBehaviours()
{
    for (uint32_t slot = 0; slot < slotCount; ++slot)
        mapperControl[slot].remap.bindIndexed<&Controller::remap>(slot, this);
    cfg_nonsec.setValue.bind<&Controller::setNonSecure>(this);
    cfg_nonsec.getValue.bind<&Controller::getNonSecure>(this);
    cfg_ap.setValue.bind<&Controller::setAccessPermission>(this);
    cfg_ap.getValue.bind<&Controller::getAccessPermission>(this);
    cfg_sec_resp.setValue.bind<&Controller::setSecurityResponse>(this);
    cfg_sec_resp.getValue.bind<&Controller::getSecurityResponse>(this);
    idau_invalidate_region.setValue.bind<&Controller::invalidateRegion>(this);
}

void Controller::publishPorts()
{
    publishPort("idau_invalidate_region", idau_invalidate_region);
    publishPort("cfg_nonsec", cfg_nonsec);
    publishPort("cfg_ap", cfg_ap);
    publishPort("cfg_sec_resp", cfg_sec_resp);
    publishPortArray("pvbus_m", pvbus_m);
    publishPortArray("pvbus_s", pvbus_s);
    publishPort("ppc_irq", ppc_irq);
}

void Controller::wirePorts()
{
    for (uint32_t slot = 0; slot < slotCount; ++slot)
        pvbus_s[slot].connectTo(*subInstance<kq::ComponentBase>(slot)->findPort("pvbus_s"));
    for (uint32_t slot = 0; slot < slotCount; ++slot)
        subInstance<kq::ComponentBase>(slot)->findPort("pvbus_m")->connectTo(pvbus_m[slot]);
    for (uint32_t slot = 0; slot < slotCount; ++slot)
        subInstance<kq::ComponentBase>(slot)->findPort("control")->connectTo(mapperControl[slot]);
}

void Controller::initBody()
{
    forwardInit();
    cfg_nonsec_value = 0;
    cfg_ap_value = 0;
    cfg_sec_resp_value = 0;
}

uint32_t Controller::remap(uint32_t slot, pv::RemapRequest& request)
{
    const pv::TransactionAttributes& attributes = request.attributes;
    if (DISABLE_GATING || bitOf(NONSEC_MASK, slot) || attributes.isDebug())
        return 0;
    if (!bitOf(PORTx_ENABLE, slot))
        return pv::RemapRequest::ControllerEndPoint;
    const bool nonSecure = attributes.isNonSecure();
    const bool refused = (nonSecure && idauMarkOf(attributes)) || nonSecure != bitOf(cfg_nonsec_value, slot) ||
                         (!attributes.isPrivileged() && !bitOf(cfg_ap_value, slot));
    if (!refused)
        return 0;
    ppc_irq.setValue(kq::Signal::Asserted);
    request.revoke = true;
    // Read after the interrupt: its receiver may have changed the response.
    return cfg_sec_resp_value | pv::RemapRequest::ControllerEndPoint;
}

void Controller::changeSlotConfiguration(uint32_t& stored, uint32_t value)
{
    for (uint32_t slot = 0; slot < slotCount; ++slot) {
        if (bitOf(stored, slot) != bitOf(value, slot))
            mapperControl[slot].allBusMapChanging();
    }
    stored = value;
}

// The configuration its driver gave it; a slot whose configuration the
// restore changes loses its grants.
void Controller::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    uint32_t nonSecure = cfg_nonsec_value, accessPermission = cfg_ap_value;
    state.field("cfg_nonsec", nonSecure);
    state.field("cfg_ap", accessPermission);
    state.field("cfg_sec_resp", cfg_sec_resp_value);
    if (state.is_saving())
        return;
    changeSlotConfiguration(cfg_nonsec_value, nonSecure);
    changeSlotConfiguration(cfg_ap_value, accessPermission);
}

void Controller::invalidateRegion(uint64_t)
{
    for (PVBusMapperControl_89& control : mapperControl)
        control.allBusMapChanging();
}

kq::ComponentFactory* Ombra_PeripheralProtectionController_GetFactory()
{
    return newGeneratedFactory<Component__Ombra_PeripheralProtectionController>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

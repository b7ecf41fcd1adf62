#include "platform/security/SecurityModifier.h"

#include "Framework/Core/eslapi/SerializationInterface.h"
#include "platform/security/IdauMark.h"
#include "pv/PVBusMapper.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

const ComponentType& Component__SecurityModifier::type()
{
    static const ComponentType description(
        {"SecurityModifier",
         "",
         "",
         "11.6.36",
         "11.6.36",
         "",
         false,
         {intParameter(0x10000020, "behaviour_ns_to_s", field<&Component__SecurityModifier::behaviour_ns_to_s>(),
                       "Behaviour for NS transactions to S space : 0:block 1:transmit 2:convert to S", kAnyMinimum,
                       kAnyMaximum, 1, "1"),
          intParameter(0x10000021, "behaviour_s_to_ns", field<&Component__SecurityModifier::behaviour_s_to_ns>(),
                       "Behaviour for S transactions to NS space : 0:block 1:transmit 2:convert to NS", kAnyMinimum,
                       kAnyMaximum, 1, "1")},
         {{"pvbusmodifier", &pv::PVBusModifier_GetFactory}}});
    return description;
}

Component__SecurityModifier::Component__SecurityModifier(const char* name, scx::SimulationContext* context,
                                                         const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    enableCheckpoint();
    construct();
}

void Component__SecurityModifier::bindBehaviours()
{
    mapperControl.remap.bind<&Component__SecurityModifier::remap>(this);
    convertToSecure.setValue.bind<&Component__SecurityModifier::setMasterSecurity>(this);
}

void Component__SecurityModifier::publishPorts()
{
    publishPort("irq", irq);
    publishPort("pvbus_s", pvbus_s);
    publishPort("pvbus_m", pvbus_m);
    publishPort("convertToSecure", convertToSecure);
}

void Component__SecurityModifier::wirePorts()
{
    kq::ComponentBase* mapper = subInstance<kq::ComponentBase>(0);
    pvbus_s.connectTo(*mapper->findPort("pvbus_s"));
    mapper->findPort("control")->connectTo(mapperControl);
    mapper->findPort("pvbus_m")->connectTo(pvbus_m);
}

void Component__SecurityModifier::initBody()
{
    forwardInit();
    secure = false;
}

void Component__SecurityModifier::setMasterSecurity(kq::Signal::State state)
{
    const bool nowSecure = state == kq::Signal::Asserted;
    if (nowSecure == secure)
        return;
    secure = nowSecure;
    mapperControl.allBusMapChanging();
}

// The master's security as its driver last set it; grants made under the
// other security are withdrawn.
void Component__SecurityModifier::serialize(const char*, cp::SerializationInterface* serializer)
{
    bool restored = secure;
    serializer->field("secure", restored);
    if (!serializer->is_saving())
        setMasterSecurity(restored ? kq::Signal::Asserted : kq::Signal::Deasserted);
}

uint32_t Component__SecurityModifier::remap(pv::RemapRequest& request)
{
    const bool targetSecure = idauMarkOf(request.attributes);
    bool accessSecure = secure;
    if (targetSecure != secure) {
        const int32_t behaviour = secure ? behaviour_s_to_ns : behaviour_ns_to_s;
        if (behaviour == Block) {
            if (!irq.setValue.isUnbound())
                irq.setValue(kq::Signal::Asserted);
            return pv::RemapRequest::Abort;
        }
        if (behaviour == Convert)
            accessSecure = targetSecure;
    }
    request.accessAttributes->set(pv::TransactionAttributes::NonSecure, !accessSecure);
    return 0;
}

kq::ComponentFactory* SecurityModifier_GetFactory()
{
    return newGeneratedFactory<Component__SecurityModifier>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

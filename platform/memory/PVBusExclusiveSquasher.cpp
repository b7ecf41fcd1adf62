#include "platform/memory/PVBusExclusiveSquasher.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

const ComponentType& Component__PVBusExclusiveSquasher::type()
{
    static const ComponentType squasher({"PVBusExclusiveSquasher",
                                         "Bus",
                                         "Squashes the exclusive attribute on bus transactions",
                                         "11.6.36",
                                         "11.6.36",
                                         "",
                                         false,
                                         {},
                                         {{"bus_modifier", &pv::PVBusModifier_GetFactory}}});
    return squasher;
}

Component__PVBusExclusiveSquasher::Component__PVBusExclusiveSquasher(const char* name,
                                                                     scx::SimulationContext* context,
                                                                     const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

void Component__PVBusExclusiveSquasher::bindBehaviours()
{
    mapperControl.remap.bind<&Component__PVBusExclusiveSquasher::remap>(this);
}

void Component__PVBusExclusiveSquasher::publishPorts()
{
    publishPort("pvbus_s", pvbus_s);
    publishPort("pvbus_m", pvbus_m);
}

void Component__PVBusExclusiveSquasher::wirePorts()
{
    kq::ComponentBase* modifier = subInstance<kq::ComponentBase>(0);
    modifier->findPort("control")->connectTo(mapperControl);
    pvbus_s.connectTo(*modifier->findPort("pvbus_s"));
    modifier->findPort("pvbus_m")->connectTo(pvbus_m);
}

uint32_t Component__PVBusExclusiveSquasher::remap(pv::RemapRequest& request)
{
    // The same output for every address and every time.
    request.wholeSpace = true;
    request.mayKeep = true;
    request.accessAttributes->flags &= ~pv::TransactionAttributes::Exclusive;
    return 0;
}

kq::ComponentFactory* PVBusExclusiveSquasher_GetFactory()
{
    return newGeneratedFactory<Component__PVBusExclusiveSquasher>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

#include "platform/memory/PVBusRouter.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

const ComponentType& Component__PVBusRouter::type()
{
    static const ComponentType router({"PVBusRouter",
                                       "Bus",
                                       "Allow transactions to be routed arbitrarily.",
                                       "11.6.36",
                                       "11.6.36",
                                       "",
                                       false,
                                       {},
                                       {{"mapper", &pv::PVBusMapper_GetFactory}}});
    return router;
}

Component__PVBusRouter::Component__PVBusRouter(const char* name, scx::SimulationContext* context,
                                               const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

void Component__PVBusRouter::bindBehaviours()
{
    mapperControl.remap.bind<&Component__PVBusRouter::remap>(this);
}

void Component__PVBusRouter::publishPorts()
{
    publishPort("pvbus_s", pvbus_s);
    publishPort("control", control);
    publishPortArrayOnDemand("pvbus_m", kOutputs, [this](uint32_t k) -> kq::Port* {
        pvbus_m[k].reset(new pv::Bus);
        subInstancePort(0, "pvbus_m", static_cast<int>(k)).connectTo(*pvbus_m[k]);
        return pvbus_m[k].get();
    });
}

void Component__PVBusRouter::wirePorts()
{
    kq::ComponentBase* mapper = subInstance<kq::ComponentBase>(0);
    pvbus_s.connectTo(*mapper->findPort("pvbus_s"));
    mapper->findPort("control")->connectTo(mapperControl);
}

uint32_t Component__PVBusRouter::remap(pv::RemapRequest& request)
{
    // The decision holds for the whole page, so a grant the target gives for
    // it may be kept.
    request.mayKeep = true;
    return control.filter(request.accessAttributes, request.address & ~0xFFFull, request.isRead);
}

kq::ComponentFactory* PVBusRouter_GetFactory()
{
    return newGeneratedFactory<Component__PVBusRouter>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

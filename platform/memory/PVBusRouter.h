// A bus switch with one input and 64 outputs whose decision is made outside
// it: for every access it asks the component on "control" ("filter") which
// output to use, given the access's attributes, its 4 KiB page and its
// direction. Neither the address nor the data change.
#pragma once

#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"
#include "pv/PVBusMapper.h"
#include "pv/PVBusProtocols.h"

#include <memory>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

// "filter": implemented by the owner of the router.
typedef PVBusRouterControl_89 PVBusRouterControl;

class Component__PVBusRouter : public GeneratedComponent
{
public:
    static constexpr uint32_t kOutputs = 64;

    Component__PVBusRouter(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();

private:
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    uint32_t remap(pv::RemapRequest& request);

    pv::Bus pvbus_s;
    PVBusRouterControl control;
    // Each made on its first lookup, with the mapper's output it leads from.
    std::unique_ptr<pv::Bus> pvbus_m[kOutputs];
    pv::PVBusMapperControl mapperControl;
};

kq::ComponentFactory* PVBusRouter_GetFactory();

namespace MT {
using Component__PVBusRouter = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__PVBusRouter>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

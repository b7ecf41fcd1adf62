// A one-input, one-output bus filter that makes exclusive accesses ordinary
// ones: every access leaves with the exclusive flag of its attributes
// cleared, and nothing else about it changes. In front of memory that no
// exclusive monitor watches it keeps exclusive loads and stores from being
// answered as failed exclusive accesses.
#pragma once

#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"
#include "pv/PVBusMapper.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__PVBusExclusiveSquasher : public GeneratedComponent
{
public:
    Component__PVBusExclusiveSquasher(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();

private:
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    uint32_t remap(pv::RemapRequest& request);

    pv::PVBusMapperControl mapperControl;
    pv::Bus pvbus_s;
    pv::Bus pvbus_m;
};

kq::ComponentFactory* PVBusExclusiveSquasher_GetFactory();

namespace MT {
using Component__PVBusExclusiveSquasher = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__PVBusExclusiveSquasher>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

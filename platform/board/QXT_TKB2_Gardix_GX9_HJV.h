// The root of the simulated platform: the board, the master clock, the
// processor core from the core-model library and the two clock dividers that
// derive the core's clocks, wired to each other. It has no ports and no
// parameters of its own.
#pragma once

#include "platform/peripherals/GeneratedComponent.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__QXT_TKB2_Gardix_GX9_HJV : public GeneratedComponent
{
public:
    // The sub-instances in creation order.
    enum SubInstance : uint32_t
    {
        qxt_tkb2,
        masterclock,
        zorvgx9ct,
        clk25Mhz,
        clk25khz,
        subInstanceCount
    };

    Component__QXT_TKB2_Gardix_GX9_HJV(const char* name, scx::SimulationContext* context, const kq::Params& params);
    static const ComponentType& type();

protected:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void wirePorts() override;
};

kq::ComponentFactory* QXT_TKB2_Gardix_GX9_HJV_GetFactory();

namespace MT {
using Component__QXT_TKB2_Gardix_GX9_HJV = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__QXT_TKB2_Gardix_GX9_HJV>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

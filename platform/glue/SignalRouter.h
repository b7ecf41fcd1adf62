// The signal router: routes the interrupt sources of the board and of the
// secure subsystem to the processors' interrupt lines, by one of four maps
// that the parameter platform_type selects (0 TKB2, 1 Fennik, 2 Zubra,
// 3 Drusk).
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__SignalRouter : public GeneratedComponent
{
public:
    static constexpr uint32_t kLines = 128;
    static constexpr uint32_t kInputs = 65;

    Component__SignalRouter(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();

private:
    void bindBehaviours() override;
    void publishPorts() override;

    void route(uint32_t input, kq::Signal::State state);

    int32_t platform_type = 0;

    Signal_89 IRQ0[kLines];
    Signal_89 IRQ1[kLines];
    Signal_89 inputs[kInputs];
};

kq::ComponentFactory* SignalRouter_GetFactory();

namespace MT {
using Component__SignalRouter = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__SignalRouter>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

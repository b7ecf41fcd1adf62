// An OR gate for up to 16 interrupt lines: its output is asserted (0) while
// any input is asserted, and driven only when its level changes.
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__OrGate : public GeneratedComponent
{
public:
    static constexpr uint32_t kInputs = 16;

    Component__OrGate(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();

private:
    void bindBehaviours() override;
    void publishPorts() override;
    void initBody() override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;

    void inputChanged(uint32_t index, kq::Signal::State state);
    uint32_t combinedLevel() const;

    // The states as received; every level starts deasserted.
    uint32_t inputLevels[kInputs] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t outputLevel = 1;

    Signal_89 output;
    Signal_89 input[kInputs];
};

kq::ComponentFactory* OrGate_GetFactory();

namespace MT {
using Component__OrGate = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__OrGate>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

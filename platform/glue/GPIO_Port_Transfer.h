// Splits a GPIO output value into sixteen signals while the GPIO connection
// test is enabled: bit n set asserts line n, clear deasserts it.
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__GPIO_Port_Transfer : public GeneratedComponent
{
public:
    static constexpr uint32_t kLines = 16;

    Component__GPIO_Port_Transfer(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();

private:
    void bindBehaviours() override;
    void publishPorts() override;
    void initBody() override;

    void transfer(unsigned int value);

    bool testEnable = false;
    uint32_t portValue = 0;

    Value_89 GPIO_Out;
    Signal_89 GPIO_out_port[kLines];
};

kq::ComponentFactory* GPIO_Port_Transfer_GetFactory();

namespace MT {
using Component__GPIO_Port_Transfer = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__GPIO_Port_Transfer>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

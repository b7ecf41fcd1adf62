// The board's GPIO connection test: while it is enabled, the GPIO outputs
// drive test lines. The container passes "GPIO0_Out" through a port transfer
// to three single test lines, and "GPIO0_Out" with "GPIO1_Out" to the GPIO1
// connection test, which drives one selected line of a 128-line array once
// per bit of each "GPIO1_Out" value.
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__GPIO1_Connection_Test : public GeneratedComponent
{
public:
    static constexpr uint32_t kLines = 128;

    Component__GPIO1_Connection_Test(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();

private:
    void bindBehaviours() override;
    void publishPorts() override;
    void initBody() override;

    void selectLine(unsigned int value);
    void driveSelectedLine(unsigned int value);

    bool testEnable = false;
    uint32_t gpio0Value = 0;
    uint32_t gpio1Value = 0;
    uint32_t lineSelect = 0;

    Value_89 GPIO0_Out;
    Value_89 GPIO1_Out;
    StateSignal_89 GPIO1_ext_interrupt[kLines];
};

class Component__GPIO_Connection_Test : public GeneratedComponent
{
public:
    static constexpr uint32_t kLines = 128;

    Component__GPIO_Connection_Test(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void publishPorts() override;
    void wirePorts() override;

    bool testEnable = false;

    Value_89 GPIO0_Out;
    Value_89 GPIO1_Out;
    Value_89 GPIO2_Out;
    Value_89 GPIO3_Out;
    Signal_89 warm_reset_test;
    Signal_89 cpu_halt_test;
    Signal_89 ext_nmi_test;
    StateSignal_89 ext_irq_test[kLines];
};

kq::ComponentFactory* GPIO1_Connection_Test_GetFactory();
kq::ComponentFactory* GPIO_Connection_Test_GetFactory();

namespace MT {
using Component__GPIO1_Connection_Test = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__GPIO1_Connection_Test>;
using Component__GPIO_Connection_Test = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__GPIO_Connection_Test>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

// The peripheral kit's dual timer: two counter modules, Timer1 and Timer2,
// each on its own divider of the common clock, behind one register window;
// each counter's interrupt is one output.
#pragma once

#include "Framework/Core/Components/ClockProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/BusPeripheral.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__CounterModule;

class Component__TORVA_DualTimer : public BusPeripheral
{
public:
    Component__TORVA_DualTimer(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();
    static const RegisterTable& registers();

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void publishPorts() override;
    void wirePorts() override;

    // The registers of timer n are its counter's: an operation of the
    // counter as the hook of the element.
    template <auto Operation>
    uint32_t readCounter(uint32_t n);
    template <auto Operation>
    void writeCounter(uint32_t n, uint32_t value);

    Component__CounterModule* counters[2] = {};

    Signal_89 irq_out0;
    Signal_89 irq_out1;
    ClockSignal_89 clock;
    ClockRateControl_89 timer_en[2];
    pv::Bus pvbus;
};

kq::ComponentFactory* TORVA_DualTimer_GetFactory();

namespace MT {
using Component__TORVA_DualTimer = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__TORVA_DualTimer>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

// The peripheral kit's 32-bit timer: four registers mapped onto one counter
// module in periodic mode, whose interrupt is the timer's.
#pragma once

#include "Framework/Core/Components/ClockProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/BusPeripheral.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__CounterModule;

class Component__TORVA_Timer : public BusPeripheral
{
public:
    Component__TORVA_Timer(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();
    static const RegisterTable& registers();

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void publishPorts() override;
    void wirePorts() override;
    void resetBody(int level) override;

    // The registers, all the counter's.
    uint32_t readControl();
    uint32_t readValue();
    uint32_t readReload();
    uint32_t readStatus();
    void writeControl(uint32_t value);
    void writeReload(uint32_t value);
    void clearInterrupt(uint32_t bits);

    Component__CounterModule* counter = nullptr;

    Signal_89 irq_out;
    ClockSignal_89 clock;
    pv::Bus pvbus;
};

kq::ComponentFactory* TORVA_Timer_GetFactory();

namespace MT {
using Component__TORVA_Timer = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__TORVA_Timer>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

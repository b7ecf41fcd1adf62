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

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void publishPorts() override;
    void wirePorts() override;
    void resetBody(int level) override;
    void describeRegisters(std::vector<DebugRegister>& registers) override;
    uint32_t readRegister(uint32_t offset) override;
    void writeRegister(uint32_t offset, uint32_t value) override;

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

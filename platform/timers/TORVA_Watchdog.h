// The peripheral kit's watchdog: a down counter on a clock timer that
// interrupts at its first time-out and, unless the interrupt is cleared in
// time, requests a reset (or stops the simulation) at the second. A lock
// register guards the other registers.
#pragma once

#include "Framework/Core/Components/ClockProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/BusPeripheral.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__TORVA_Watchdog : public BusPeripheral
{
public:
    Component__TORVA_Watchdog(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();
    static const RegisterTable& registers();

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    void initBody() override;
    void resetBody(int level) override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;
    void restoredBody() override;

    // The registers' side effects; while the watchdog is locked, writes to
    // any register but the lock change nothing.
    uint32_t readValue();
    uint32_t readControl();
    uint32_t readMaskedInterrupt();
    void writeLoad(uint32_t value);
    void writeControl(uint32_t value);
    void clearInterrupt();
    void writeLock(uint32_t value);

    unsigned int timeOut();
    void resetInput(kq::Signal::State state);
    void restart();
    void updateOutput();
    void updateReset();
    void resetFields();

    bool simhalt = false;

    uint32_t wdogLoad = 0;
    uint32_t wdogRawInt = 0;
    uint32_t wdogIntEnable = 0;
    uint32_t wdogResetFlag = 0;
    uint32_t wdogResetEnable = 0;
    uint32_t wdogLocked = 0;
    // Counts the resets, so that a time-out sees one it caused.
    uint32_t resets = 0;

    Signal_89 irq_out;
    Signal_89 reset_out;
    ClockSignal_89 clk_in;
    pv::Bus pvbus_s;
    Signal_89 reset_in;
    TimerCallback_89 timerCallback;
    TimerControl_89 timerControl;
};

kq::ComponentFactory* TORVA_Watchdog_GetFactory();

namespace MT {
using Component__TORVA_Watchdog = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__TORVA_Watchdog>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

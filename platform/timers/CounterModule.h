// One count-down counter of the dual-timer register model: load, value,
// control with one-shot, periodic and free-running modes, a prescaler of 1,
// 16 or 256, raw and masked interrupt status and a background load. It never
// counts per tick: a clock timer runs the whole interval to zero, and the
// current value comes from the ticks the clock timer still has to run. Its
// parent's register table reaches it through the operations below.
#pragma once

#include "Framework/Core/Components/ClockProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__CounterModule : public GeneratedComponent
{
public:
    Component__CounterModule(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();

    // The counter's own register block; only the low 8 bits of the offset
    // select the register.
    uint32_t readCounterRegister(uint64_t offset);
    void writeCounterRegister(uint64_t offset, uint32_t value);

    // Load and Control writes restart the count from the load value; a
    // background load changes only the value of the next periodic reload.
    void writeLoad(uint32_t value);
    void writeBackgroundLoad(uint32_t value);
    void writeControl(uint32_t value);
    void setEnable(bool flag);
    void setPeriodic(bool flag);
    void setInterruptEnable(bool flag) { intEnable = flag; }
    void restart();
    void raiseInterrupt();
    void clearInterrupt();
    uint32_t currentValue();
    uint32_t controlValue() const;

    uint32_t getLoad() const { return load; }
    bool isEnabled() const { return enable; }
    bool isInterruptEnabled() const { return intEnable; }
    bool isPeriodic() const { return periodic; }
    bool getRawInterrupt() const { return rawInt; }
    bool getMaskedInterrupt() const { return rawInt && intEnable; }
    uint32_t getPendingTicks() const { return pendingTicks > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(pendingTicks); }

private:
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    void initBody() override;
    void resetBody(int level) override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;
    void restoredBody() override;

    // The clock timer's expiry: the next interval, 0 to stay idle.
    unsigned int signal();
    // The next interval of at most 0xFFFFFFFF ticks, taken from pendingTicks.
    uint32_t takeInterval();

    uint32_t load = 0;
    bool periodic = false;
    bool enable = false;
    bool intEnable = false;
    uint32_t prescale = 0;
    bool size32 = false;
    bool oneShot = false;
    bool rawInt = false;
    uint32_t prescaleShift = 0;
    uint64_t pendingTicks = 0;

    Signal_89 intr_out;
    ClockSignal_89 clk_in;
    TimerControl_89 timer_control;
    TimerCallback_89 timer_callback_handler;
};

kq::ComponentFactory* CounterModule_GetFactory();

namespace MT {
using Component__CounterModule = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__CounterModule>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

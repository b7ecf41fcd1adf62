// Clock timers whose expiry callback runs on a scheduler thread, where it may
// wait for simulated time or events: ClockTimerThread64 hands each expiry of
// its clock timer to its thread; ClockTimerThread adapts the 32-bit timer
// protocols to a ClockTimerThread64.
#pragma once

#include "Framework/Core/Components/ClockProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__ClockTimerThread64 : public GeneratedComponent
{
public:
    Component__ClockTimerThread64(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();

private:
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;

    void cancel() { timer_command.cancel(); }
    void set(uint64_t ticks) { timer_command.set(ticks); }
    bool isSet() { return timer_command.isSet(); }
    uint64_t remaining() { return timer_command.remaining(); }
    uint64_t handOff();
    void expiryLoop(unsigned int, void*);

    bool expiryPending = false;

    TimerCallback64_89 timer_callback;
    TimerControl64_89 timer_control;
    ClockSignal_89 clk_in;
    SchedulerThreadControl_89 thread_control;
    SchedulerThreadEventControl_89 event_control;
    TimerCallback64_89 timer_expiry;
    TimerControl64_89 timer_command;
};

class Component__ClockTimerThread : public GeneratedComponent
{
public:
    Component__ClockTimerThread(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();

private:
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;

    void cancel() { timer_command.cancel(); }
    void set(unsigned int ticks) { timer_command.set(ticks); }
    bool isSet() { return timer_command.isSet(); }
    unsigned int remaining() { return static_cast<unsigned int>(timer_command.remaining()); }
    uint64_t expired() { return timer_callback.signal(); }

    TimerCallback_89 timer_callback;
    TimerControl_89 timer_control;
    ClockSignal_89 clk_in;
    TimerCallback64_89 timer_expiry;
    // The 64-bit timer's control, which the 32-bit control calls.
    TimerControl64_89 timer_command;
};

kq::ComponentFactory* ClockTimerThread64_GetFactory();
kq::ComponentFactory* ClockTimerThread_GetFactory();

namespace MT {
using Component__ClockTimerThread64 = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__ClockTimerThread64>;
using Component__ClockTimerThread = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__ClockTimerThread>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

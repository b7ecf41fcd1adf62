#include "Framework/Core/Scheduler/ClockSourceComponent.h"

#include "Framework/Core/Support/TickConversion.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "Framework/Core/eslapi/TemporalDecouplingInterface.h"

namespace kq {

ClockSourceComponent::ClockSourceComponent(const std::string& name, scx::SimulationContext* context,
                                           v1_scheduler::FrequencySource& source)
    : ComponentWithSchedulerAccess(name, context), source(source)
{
    if (schedulerInterface)
        decoupling = static_cast<v1_scheduler::TemporalDecouplingInterface*>(schedulerInterface->ObtainInterface(
            v1_scheduler::TemporalDecouplingInterface::IFNAME(), 0, nullptr));
    publishPeerPort("clk_out", &clkOut);
    clkOut.rateInHz.bind<&ClockSourceComponent::rateInHz>(this);
    clkOut.currentTicks.bind<&ClockSourceComponent::currentTicks>(this);
    clkOut.getClock.bind<&ClockSourceComponent::getClock>(this);
    clkOut.getConnectionChanging().bind<&ClockSourceComponent::pushNoClock>(this);
    clkOut.getConnectionChanged().bind<&ClockSourceComponent::pushClock>(this);
    controlPort.reset.bind<&ClockSourceComponent::reset>(this);
    controlPort.populateQEDIMap.bind<&Component::populateQEDIMap>(this);
}

void ClockSourceComponent::releaseClockOutput()
{
    // Unbound first, so that the consumers still observe the source and hear
    // that it is destroyed rather than being pushed null.
    clkOut.getConnectionChanging().unbind<&ClockSourceComponent::pushNoClock>(this);
    clkOut.getConnectionChanged().unbind<&ClockSourceComponent::pushClock>(this);
    clkOut.disconnectAll();
}

v1_scheduler::FrequencySource* ClockSourceComponent::getClock()
{
    return &source;
}

double ClockSourceComponent::rateInHz()
{
    return source.getFrequency();
}

uint64_t ClockSourceComponent::currentTicks()
{
    // A processor reading a counter in its quantum reads it at its own moment.
    const uint64_t ahead = decoupling ? decoupling->callerLocalTime() : 0;
    return ticksToSourceTicks(schedulerInterface->getCurrentSimulatedTime(nullptr) + ahead, source.getFrequency(),
                              schedulerInterface);
}

void ClockSourceComponent::pushNoClock()
{
    clkOut.setClock(nullptr);
}

void ClockSourceComponent::pushClock()
{
    clkOut.setClock(&source);
}

void ClockSourceComponent::reset(int)
{
    // The source alone, without null first: a clock that passed through 0 Hz
    // would end every running clock timer below it at once, a tick that the
    // reset never had.
    pushClock();
}

} // namespace kq

#include "Framework/Core/Components/ContextTickConversion.h"

#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"

namespace kq {

namespace {

// Written once, by the first lookup that finds the scheduler; every caller
// runs on the simulation thread or during start-up.
v1_scheduler::SchedulerInterfaceForComponents* cachedScheduler = nullptr;

} // namespace

double globalSimulatedTimeResolution(SimulationContext* context)
{
    if (cachedScheduler)
        return cachedScheduler->getSimulatedTimeResolution();
    if (!context)
        return 0.0;
    ComponentRegistry* registry = obtainComponentRegistry(context->getGlobalInterface());
    if (!registry)
        return 0.0;
    eslapi::CAInterface* scheduler = registry->findComponent("scheduler");
    if (!scheduler)
        return 0.0;
    cachedScheduler = static_cast<v1_scheduler::SchedulerInterfaceForComponents*>(scheduler->ObtainInterface(
        v1_scheduler::SchedulerInterfaceForComponents::IFNAME(), 1, nullptr));
    return cachedScheduler ? cachedScheduler->getSimulatedTimeResolution() : 0.0;
}

uint64_t sourceTicksToTicks(uint64_t sourceTicks, double hz, SimulationContext* context)
{
    return tick_arithmetic::sourceTicksToTicks(sourceTicks, hz, globalSimulatedTimeResolution(context));
}

uint64_t sourceTicksToTicks(uint64_t sourceTicks, v1_scheduler::FrequencySource* source, SimulationContext* context)
{
    double hz = source->getFrequency();
    return sourceTicksToTicks(sourceTicks, hz, context);
}

uint64_t secondsToTicks(double seconds, SimulationContext* context)
{
    return tick_arithmetic::secondsToTicks(seconds, globalSimulatedTimeResolution(context));
}

double ticksToSeconds(uint64_t ticks, SimulationContext* context)
{
    return tick_arithmetic::ticksToSeconds(ticks, globalSimulatedTimeResolution(context));
}

std::string ticksToSecondsString(uint64_t ticks, SimulationContext* context)
{
    return tick_arithmetic::ticksToSecondsString(ticks, globalSimulatedTimeResolution(context));
}

uint64_t ticksToSourceTicks(uint64_t ticks, double hz, SimulationContext* context)
{
    return tick_arithmetic::ticksToSourceTicks(ticks, hz, globalSimulatedTimeResolution(context));
}

uint64_t ticksToSourceTicks(uint64_t ticks, v1_scheduler::FrequencySource* source, SimulationContext* context)
{
    double period = globalSimulatedTimeResolution(context);
    return tick_arithmetic::ticksToSourceTicks(ticks, source->getFrequency(), period);
}

} // namespace kq

#include "Framework/Core/Support/TickConversion.h"

#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"

#include <cstdint>
#include <sstream>

namespace kq {

namespace tick_arithmetic {

namespace {

// Saturates: a limit of 1e30 seconds means "never", not a wrapped count; a
// negative or undefined value counts nothing.
uint64_t roundToCount(double value)
{
    const double rounded = value + 0.5;
    if (!(rounded >= 1.0))
        return 0;
    if (rounded >= 18446744073709551616.0)
        return UINT64_MAX;
    return static_cast<uint64_t>(rounded);
}

// Kept here so that the conversions on the scheduler's period, which a device
// makes on every read of a counter, make no further call.
double secondsOf(uint64_t ticks, double period)
{
    return period * static_cast<double>(ticks);
}

uint64_t sourceTicksOf(uint64_t ticks, double hz, double period)
{
    return roundToCount(secondsOf(ticks, period) * hz);
}

} // namespace

uint64_t sourceTicksToTicks(uint64_t sourceTicks, double hz, double period)
{
    if (sourceTicks == 0 || hz == 0.0 || period == 0.0)
        return 0;
    return roundToCount(static_cast<double>(sourceTicks) / hz / period);
}

uint64_t secondsToTicks(double seconds, double period)
{
    if (period == 0.0)
        return 0;
    return roundToCount(seconds / period);
}

double ticksToSeconds(uint64_t ticks, double period)
{
    return secondsOf(ticks, period);
}

std::string ticksToSecondsString(uint64_t ticks, double period)
{
    std::ostringstream text;
    text.precision(9);
    text << ticksToSeconds(ticks, period);
    return text.str();
}

uint64_t ticksToSourceTicks(uint64_t ticks, double hz, double period)
{
    return sourceTicksOf(ticks, hz, period);
}

} // namespace tick_arithmetic

uint64_t sourceTicksToTicks(uint64_t sourceTicks, double hz, v1_scheduler::SchedulerInterfaceForComponents* scheduler)
{
    return tick_arithmetic::sourceTicksToTicks(sourceTicks, hz, scheduler->getSimulatedTimeResolution());
}

uint64_t sourceTicksToTicks(uint64_t sourceTicks, v1_scheduler::FrequencySource* source,
                            v1_scheduler::SchedulerInterfaceForComponents* scheduler)
{
    double hz = source->getFrequency();
    return sourceTicksToTicks(sourceTicks, hz, scheduler);
}

uint64_t secondsToTicks(double seconds, v1_scheduler::SchedulerInterfaceForComponents* scheduler)
{
    return tick_arithmetic::secondsToTicks(seconds, scheduler->getSimulatedTimeResolution());
}

double ticksToSeconds(uint64_t ticks, v1_scheduler::SchedulerInterfaceForComponents* scheduler)
{
    return tick_arithmetic::ticksToSeconds(ticks, scheduler->getSimulatedTimeResolution());
}

std::string ticksToSecondsString(uint64_t ticks, v1_scheduler::SchedulerInterfaceForComponents* scheduler)
{
    return tick_arithmetic::ticksToSecondsString(ticks, scheduler->getSimulatedTimeResolution());
}

uint64_t ticksToSourceTicks(uint64_t ticks, double hz, v1_scheduler::SchedulerInterfaceForComponents* scheduler)
{
    return tick_arithmetic::sourceTicksOf(ticks, hz, scheduler->getSimulatedTimeResolution());
}

uint64_t ticksToSourceTicks(uint64_t ticks, v1_scheduler::FrequencySource* source,
                            v1_scheduler::SchedulerInterfaceForComponents* scheduler)
{
    double period = scheduler->getSimulatedTimeResolution();
    return tick_arithmetic::sourceTicksOf(ticks, source->getFrequency(), period);
}

std::string timeUnitName(v1_scheduler::SchedulerInterfaceForComponents* scheduler)
{
    if (!scheduler)
        return "tic";
    static const struct
    {
        double period;
        const char* name;
    } units[] = {{1e-15, "fs"}, {1e-12, "ps"}, {1e-9, "ns"}, {1e-6, "us"}, {1e-3, "ms"}, {1.0, "s"}};
    double period = scheduler->getSimulatedTimeResolution();
    for (const auto& unit : units)
        if (period == unit.period)
            return unit.name;
    return "tic";
}

ComponentRegistry* obtainComponentRegistry(eslapi::CAInterface* registry)
{
    if (!registry)
        return nullptr;
    return static_cast<ComponentRegistry*>(registry->ObtainInterface(ComponentRegistry::IFNAME(), 0, nullptr));
}

} // namespace kq

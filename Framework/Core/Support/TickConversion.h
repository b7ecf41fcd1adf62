// Conversions between seconds, scheduler ticks, ticks of a clock and text.
// Counts round half up; a conversion to scheduler ticks gives 0 for a zero
// count, frequency or tick period. The forms that take a simulation context
// instead of the scheduler are in Components/ContextTickConversion.h.
#pragma once

#include <cstdint>
#include <string>

namespace eslapi {
class CAInterface;
}

namespace kq {

class ComponentRegistry;

namespace v1_scheduler {
class FrequencySource;
class SchedulerInterfaceForComponents;
} // namespace v1_scheduler

uint64_t sourceTicksToTicks(uint64_t sourceTicks, double hz, v1_scheduler::SchedulerInterfaceForComponents* scheduler);
uint64_t sourceTicksToTicks(uint64_t sourceTicks, v1_scheduler::FrequencySource* source,
                            v1_scheduler::SchedulerInterfaceForComponents* scheduler);
uint64_t secondsToTicks(double seconds, v1_scheduler::SchedulerInterfaceForComponents* scheduler);
double ticksToSeconds(uint64_t ticks, v1_scheduler::SchedulerInterfaceForComponents* scheduler);
std::string ticksToSecondsString(uint64_t ticks, v1_scheduler::SchedulerInterfaceForComponents* scheduler);
uint64_t ticksToSourceTicks(uint64_t ticks, double hz, v1_scheduler::SchedulerInterfaceForComponents* scheduler);
uint64_t ticksToSourceTicks(uint64_t ticks, v1_scheduler::FrequencySource* source,
                            v1_scheduler::SchedulerInterfaceForComponents* scheduler);

// The unit whose length is the scheduler's tick ("ps", "ns", ...), or "tic".
std::string timeUnitName(v1_scheduler::SchedulerInterfaceForComponents* scheduler);

// The registry's "kq.ComponentRegistry" (revision 0), or null.
ComponentRegistry* obtainComponentRegistry(eslapi::CAInterface* registry);

// The arithmetic of the conversions above, on a known tick period (seconds
// per tick); for the forms that find the period elsewhere.
namespace tick_arithmetic {
uint64_t sourceTicksToTicks(uint64_t sourceTicks, double hz, double period);
uint64_t secondsToTicks(double seconds, double period);
double ticksToSeconds(uint64_t ticks, double period);
std::string ticksToSecondsString(uint64_t ticks, double period);
uint64_t ticksToSourceTicks(uint64_t ticks, double hz, double period);
} // namespace tick_arithmetic

} // namespace kq

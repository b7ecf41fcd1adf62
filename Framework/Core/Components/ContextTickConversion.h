// The tick conversions for code that holds a simulation context rather than
// the scheduler: the scheduler is looked up once through the context's
// global components and then serves every later call.
#pragma once

#include "Framework/Core/Support/TickConversion.h"

namespace kq {

class SimulationContext;

// The scheduler's tick period in seconds, or 0 while no scheduler is found.
double globalSimulatedTimeResolution(SimulationContext* context);

uint64_t sourceTicksToTicks(uint64_t sourceTicks, double hz, SimulationContext* context);
uint64_t sourceTicksToTicks(uint64_t sourceTicks, v1_scheduler::FrequencySource* source, SimulationContext* context);
uint64_t secondsToTicks(double seconds, SimulationContext* context);
double ticksToSeconds(uint64_t ticks, SimulationContext* context);
std::string ticksToSecondsString(uint64_t ticks, SimulationContext* context);
uint64_t ticksToSourceTicks(uint64_t ticks, double hz, SimulationContext* context);
uint64_t ticksToSourceTicks(uint64_t ticks, v1_scheduler::FrequencySource* source, SimulationContext* context);

} // namespace kq

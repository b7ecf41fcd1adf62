// The scheduler functions of the SystemC export programming interface. Each
// reaches the engine's scheduler or simulation controller and ends the
// process when scx_initialize has not made an engine yet.
#pragma once

#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"

#include <cstdint>

namespace scx {

// The first positive limit starts the one simulated-time limit of the
// process, "$simlimit"; a limit of 0 or less and every later call do nothing.
void scx_set_simulated_time_limit(double seconds);

void scx_set_minimum_sync_latency(double seconds);
void scx_set_minimum_sync_latency_ticks(uint64_t ticks);
double scx_get_minimum_sync_latency();
uint64_t scx_get_minimum_sync_latency_ticks();

// The scheduler through which the simulation controller sends its stop
// requests.
kq::v1_scheduler::SchedulerInterfaceForComponents* scx_get_scheduler();

// Deprecated: only hints a quantum, which the SystemC scheduler ignores.
void scx_sync(double seconds);

} // namespace scx

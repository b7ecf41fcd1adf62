// Process-wide objects of the simulation controller and engine. They are
// declared here, below both, because the runtime obtains them at static
// initialization through the singleton registry, keyed by type name, so that
// every module of the process shares them.
#pragma once

#include "Framework/Core/Support/CriticalSection.h"

#include <atomic>

namespace scx {

class scx_simcontroller;
class SimulationEngine;

// The default simulation controller; null until one is made.
struct simcontrol_ptr_holder
{
    scx_simcontroller* ptr = nullptr;
};

// The one simulation engine; null while there is none.
struct SimulationEnginePtrHolder
{
    SimulationEngine* ptr = nullptr;
};

// The exit status that the target software asked the simulation to end with
// (a semihosting exit), for the program to end with; unset while the target
// has not asked.
struct TargetExitStatusHolder
{
    bool set = false;
    int status = 0;
};

// Whether the engine's run has failed (an image not loaded, a plug-in or a
// checkpoint refused, a thread that failed): the program then ends with
// status 1, whatever the target asked. Set from the start of a run on.
struct RunFailureHolder
{
    std::atomic<bool> failed{false};
};

} // namespace scx

// The simulation controllers' process-wide locks.
struct simulation_controller_mutexes
{
    simulation_controller_mutexes()
    {
        callbacksLock.create();
        statusLock.create();
    }

    // Guards the controllers' callback lists.
    kq::CriticalSection callbacksLock;
    // Guards the controllers' run state.
    kq::CriticalSection statusLock;
};

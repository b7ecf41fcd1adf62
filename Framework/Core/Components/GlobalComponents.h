// Reaching the simulation's named global components ("scheduler", ...)
// through the global interface registry.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

#include <string>

namespace scx {
class SimulationContext;
}

namespace kq {

namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}

// The interface of the named global component at the revision, or null with
// the reason stored in errorText; actualRevision and errorText may be null.
eslapi::CAInterface* findComponentInterface(eslapi::CAInterface* componentRegistryInterface,
                                            const char* componentName, const char* ifName,
                                            eslapi::if_rev_t minRevision, eslapi::if_rev_t* actualRevision,
                                            std::string* errorText);

// The scheduler of the simulation, or null after saying on standard output
// where the lookup broke; caller and instance name the asking component.
v1_scheduler::SchedulerInterfaceForComponents* getSchedulerInterface(scx::SimulationContext* context,
                                                                     const char* caller, const char* instance);

// Ends the quantum of the scheduler thread running now, through its
// runnable's breakQuantum. A device calls it from a register read whose answer
// can change only at a step of its own, which runs between the reader's
// quanta: the reader (a processor polling the register) would otherwise spin
// through the rest of its quantum on an answer that cannot change. Nothing
// happens outside a scheduler thread (a debugger's read) or without a
// scheduler.
void breakCurrentQuantum(v1_scheduler::SchedulerInterfaceForComponents* scheduler);

} // namespace kq

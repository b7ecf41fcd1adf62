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

} // namespace kq

// The base of hand-written components that run threads, timers or clocks:
// it finds the scheduler once, at construction.
#pragma once

#include "Framework/Core/Components/Component.h"

namespace kq {

namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}

class ComponentWithSchedulerAccess : public Component
{
public:
    ComponentWithSchedulerAccess(const std::string& name, scx::SimulationContext* context);

protected:
    // Null when the lookup failed; users cope with that themselves.
    v1_scheduler::SchedulerInterfaceForComponents* schedulerInterface;
};

} // namespace kq

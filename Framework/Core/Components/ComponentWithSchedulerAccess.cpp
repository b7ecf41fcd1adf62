#include "Framework/Core/Components/ComponentWithSchedulerAccess.h"

#include "Framework/Core/Components/GlobalComponents.h"

namespace kq {

ComponentWithSchedulerAccess::ComponentWithSchedulerAccess(const std::string& name, scx::SimulationContext* context)
    : Component(name, context),
      schedulerInterface(getSchedulerInterface(context, "ComponentWithSchedulerAccess::ComponentWithSchedulerAccess",
                                               getName().c_str()))
{
}

} // namespace kq

#include "Framework/Core/Scheduler/MasterClock.h"

namespace kq {

MasterClock::MasterClock(const std::string& name, scx::SimulationContext* context)
    : ClockSourceComponent(name, context, source), source(getHierarchicalName())
{
}

MasterClock::~MasterClock()
{
    releaseClockOutput();
}

} // namespace kq

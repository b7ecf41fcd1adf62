#include "zorvpelkor/core/CoreCheckpoint.h"

#include "zorvpelkor/core/CoreDebugView.h"
#include "zorvpelkor/core/ZorvGx9Core.h"

namespace pelkor {

CoreCheckpoint::CoreCheckpoint(CoreDebugView& view, ZorvGx9Core& core)
    : cp::BaseCheckpoint(&view), view_(view), core_(core)
{
    view_.getInterfaceRegistry().RegisterInterface(IFNAME(), IFREVISION(), static_cast<cp::CheckpointInterface*>(this));
}

CoreCheckpoint::~CoreCheckpoint()
{
    view_.getInterfaceRegistry().UnregisterInterface(IFNAME());
}

void CoreCheckpoint::checkpoint()
{
    core_.serializeState(nullptr, open_stream("core"));
}

} // namespace pelkor

// The core's checkpoint: one stream, "core", with the engine's state and the
// core's own, found through the debug view as "CheckpointInterface0".
#pragma once

#include "Framework/Core/Services/BaseCheckpoint.h"

namespace pelkor {

class CoreDebugView;
class ZorvGx9Core;

class CoreCheckpoint : public cp::BaseCheckpoint
{
public:
    CoreCheckpoint(CoreDebugView& view, ZorvGx9Core& core);
    ~CoreCheckpoint() override;

    void checkpoint() override;

private:
    CoreDebugView& view_;
    ZorvGx9Core& core_;
};

} // namespace pelkor

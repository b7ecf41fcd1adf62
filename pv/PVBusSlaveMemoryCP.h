// The checkpoint of a bus slave's memory: the JSON stream "root" lists the
// stored regions ("base", "size") and the raw stream "data" holds their bytes
// in the same order.
#pragma once

#include "Framework/Core/Services/BaseCheckpoint.h"

namespace pv {
class BusSlaveControl;
struct PVBusSlaveRegionInfo;
}

class PVBusSlaveMemoryCP : public cp::BaseCheckpoint
{
public:
    // The control port is connected to the bus slave's "control" port.
    PVBusSlaveMemoryCP(eslapi::CAInterface* owner, pv::BusSlaveControl* control);

    void checkpoint() override;

private:
    // Saves the region, or with none restores the next stored one.
    void transferRegion(cp::SerializationInterface& root, int32_t data, pv::PVBusSlaveRegionInfo* region);

    pv::BusSlaveControl* control;
};

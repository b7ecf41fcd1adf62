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
    // Writes the region's record, or reads the next stored one into it.
    void transferRecord(cp::SerializationInterface& root, pv::PVBusSlaveRegionInfo& region);
    // Throws unless the memory holds the whole region.
    void checkInside(const pv::PVBusSlaveRegionInfo& region);
    void transferBytes(int32_t data, const pv::PVBusSlaveRegionInfo& region, bool saving);

    pv::BusSlaveControl* control;
};

// The checkpoint of a bus slave's memory: the JSON stream "root" lists the
// stored regions ("base", "size") and the CRC-32 of the raw stream "data",
// which holds their bytes in the same order. The run's own snapshots keep the
// same pages by their storage instead, under "data".
#pragma once

#include "Framework/Core/Services/BaseCheckpoint.h"

#include <cstdint>
#include <vector>

namespace pv {
class BusSlave;
class BusSlaveControl;
struct PVBusSlaveRegionInfo;
}

class PVBusSlaveMemoryCP : public cp::BaseCheckpoint
{
public:
    // The control port is connected to the bus slave's "control" port.
    PVBusSlaveMemoryCP(eslapi::CAInterface* owner, pv::BusSlaveControl* control, pv::BusSlave& slave);

    void checkpoint() override;

private:
    class SlavePages;

    // The stored root, read no further than the regions its data can hold.
    cp::SerializationInterface* openRoot(int32_t data);
    // The memory's pages of that size.
    uint64_t pageCount(uint64_t page);
    int32_t openData(bool saving);
    // Writes the region's record, or reads the next stored one into it.
    void transferRecord(cp::SerializationInterface& root, pv::PVBusSlaveRegionInfo& region);
    // Throws, naming the stream and why, unless the stored regions and
    // bytes fit this memory.
    void checkRegions(const std::vector<pv::PVBusSlaveRegionInfo>& regions);
    void checkData(int32_t data, const std::vector<pv::PVBusSlaveRegionInfo>& regions,
                   cp::SerializationInterface& root);
    // Returns the CRC of the bytes saved so far.
    uint32_t transferBytes(int32_t data, const pv::PVBusSlaveRegionInfo& region, bool saving, uint32_t crc);

    pv::BusSlaveControl* control;
    pv::BusSlave& slave;
};

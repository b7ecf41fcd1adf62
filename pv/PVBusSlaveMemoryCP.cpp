#include "pv/PVBusSlaveMemoryCP.h"

#include "Framework/Core/eslapi/StreamInterface.h"
#include "pv/Bus.h"
#include "pv/PVBusProtocols.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <vector>

PVBusSlaveMemoryCP::PVBusSlaveMemoryCP(eslapi::CAInterface* owner, pv::BusSlaveControl* control)
    : cp::BaseCheckpoint(owner), control(control)
{
}

void PVBusSlaveMemoryCP::checkpoint()
{
    uint32_t handle = control->getRegionIterHandle();
    int32_t data = -1;
    try {
        cp::SerializationInterface* root = open_stream("root");
        bool saving = root->is_saving();
        data = backend()->open("data", saving ? 1 : 0);
        if (data == -1)
            throw std::runtime_error("Couldn't open data stream");
        uint64_t count = 0;
        root->start_array("regions", &count);
        std::vector<pv::PVBusSlaveRegionInfo> regions;
        pv::PVBusSlaveRegionInfo region;
        if (saving) {
            while (control->getNextRegionInfo(handle, &region)) {
                transferRecord(*root, region);
                regions.push_back(region);
            }
        } else {
            // The records grow as they are read: the count from the file sizes nothing.
            for (uint64_t element = 0; element < count; ++element) {
                transferRecord(*root, region);
                regions.push_back(region);
            }
            // A record may lie outside this memory: all are checked before any byte moves.
            for (const pv::PVBusSlaveRegionInfo& stored : regions)
                checkInside(stored);
        }
        root->end_array("regions");
        for (const pv::PVBusSlaveRegionInfo& stored : regions)
            transferBytes(data, stored, saving);
    } catch (...) {
        if (data != -1)
            backend()->close(data);
        control->closeRegionIterHandle(handle);
        throw;
    }
    backend()->close(data);
    control->closeRegionIterHandle(handle);
}

// The same calls write a record when saving and read it back when restoring.
void PVBusSlaveMemoryCP::transferRecord(cp::SerializationInterface& root, pv::PVBusSlaveRegionInfo& region)
{
    uint64_t base = region.base;
    uint32_t size = static_cast<uint32_t>(region.end - region.base);
    root.start_object(nullptr);
    root.field("base", base);
    root.field("size", size);
    root.end_object(nullptr);
    region.base = base;
    region.end = base + size;
}

void PVBusSlaveMemoryCP::checkInside(const pv::PVBusSlaveRegionInfo& region)
{
    if (region.end == region.base)
        return;
    // The storage block of an address inside the memory ends past it; an
    // address outside folds back into the memory, to a block that ends before it.
    auto held = [this](uint64_t address) {
        uint64_t end = 0;
        control->getReadStorage(address, &end);
        return end > address;
    };
    if (region.end < region.base || !held(region.base) || !held(region.end - 1)) {
        std::ostringstream text;
        text << "Checkpoint region at 0x" << std::hex << region.base << " of 0x"
             << static_cast<uint32_t>(region.end - region.base) << " bytes lies outside the memory";
        throw std::runtime_error(text.str());
    }
}

void PVBusSlaveMemoryCP::transferBytes(int32_t data, const pv::PVBusSlaveRegionInfo& region, bool saving)
{
    for (uint64_t address = region.base; address < region.end;) {
        uint64_t end = 0;
        unsigned char* storage = saving ? const_cast<unsigned char*>(control->getReadStorage(address, &end))
                                        : control->getWriteStorage(address, &end);
        uint64_t chunk = std::min(end, region.end) - address;
        char* bytes = reinterpret_cast<char*>(storage);
        if (saving) {
            if (!backend()->writeAll(data, bytes, static_cast<uint32_t>(chunk)))
                throw std::runtime_error("Couldn't write to data stream");
        } else if (!backend()->readAll(data, bytes, static_cast<uint32_t>(chunk))) {
            throw std::runtime_error("Couldn't read from data stream\n");
        }
        address += chunk;
    }
}

#include "pv/PVBusSlaveMemoryCP.h"

#include "Framework/Core/eslapi/StreamInterface.h"
#include "pv/Bus.h"
#include "pv/PVBusProtocols.h"

#include <algorithm>
#include <stdexcept>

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
        if (saving) {
            pv::PVBusSlaveRegionInfo region;
            while (control->getNextRegionInfo(handle, &region))
                transferRegion(*root, data, &region);
        } else {
            for (uint64_t element = 0; element < count; ++element)
                transferRegion(*root, data, nullptr);
        }
        root->end_array("regions");
    } catch (...) {
        if (data != -1)
            backend()->close(data);
        control->closeRegionIterHandle(handle);
        throw;
    }
    backend()->close(data);
    control->closeRegionIterHandle(handle);
}

void PVBusSlaveMemoryCP::transferRegion(cp::SerializationInterface& root, int32_t data,
                                        pv::PVBusSlaveRegionInfo* region)
{
    // The same calls write the region's record when saving and read it back
    // when restoring.
    uint64_t base = region ? region->base : 0;
    uint32_t size = region ? static_cast<uint32_t>(region->end - region->base) : 0;
    root.start_object(nullptr);
    root.field("base", base);
    root.field("size", size);
    root.end_object(nullptr);
    bool saving = region != nullptr;
    uint64_t address = base;
    for (uint64_t remaining = size; remaining > 0;) {
        uint64_t end = 0;
        unsigned char* storage = saving ? const_cast<unsigned char*>(control->getReadStorage(address, &end))
                                        : control->getWriteStorage(address, &end);
        uint64_t chunk = std::min(end - address, remaining);
        char* bytes = reinterpret_cast<char*>(storage);
        if (saving) {
            if (chunk == 0 || !backend()->writeAll(data, bytes, static_cast<uint32_t>(chunk)))
                throw std::runtime_error("Couldn't write to data stream");
        } else if (chunk == 0 || !backend()->readAll(data, bytes, static_cast<uint32_t>(chunk))) {
            throw std::runtime_error("Couldn't read from data stream\n");
        }
        address += chunk;
        remaining -= chunk;
    }
}

#include "pv/PVBusSlaveMemoryCP.h"

#include "Framework/Core/Services/SnapshotStreamInterface.h"
#include "Framework/Core/Support/Crc32.h"
#include "Framework/Core/eslapi/StreamInterface.h"
#include "pv/Bus.h"
#include "pv/BusSlave.h"
#include "pv/PVBusProtocols.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace {

const char* const kRoot = "root";
const char* const kData = "data";
// The root's values besides its regions: the object, its header (six
// values), "regions", and "data" with its CRC.
const uint64_t kHeaderValues = 10;

// A stored region that this memory cannot take back: it names the region.
[[noreturn]] void refuseRegion(const pv::PVBusSlaveRegionInfo& region, const char* reason)
{
    std::ostringstream text;
    text << "Checkpoint region at 0x" << std::hex << region.base << " of 0x"
         << static_cast<uint32_t>(region.end - region.base) << " bytes " << reason;
    throw cp::StreamError(kRoot, text.str());
}

} // namespace

// The slave's pages as a snapshot backend reaches them.
class PVBusSlaveMemoryCP::SlavePages : public cp::MemoryPages
{
public:
    SlavePages(pv::BusSlaveControl& control, pv::BusSlave& slave) : control(control), slave(slave) {}

    std::vector<Page> pages() override
    {
        std::vector<Page> list;
        uint32_t handle = control.getRegionIterHandle();
        pv::PVBusSlaveRegionInfo region;
        while (control.getNextRegionInfo(handle, &region)) {
            uint64_t end = 0;
            uint8_t* storage = const_cast<uint8_t*>(control.getReadStorage(region.base, &end));
            list.push_back({region.base, static_cast<uint32_t>(region.end - region.base), storage});
        }
        control.closeRegionIterHandle(handle);
        return list;
    }

    uint8_t* makePage(uint64_t base) override
    {
        uint64_t end = 0;
        return control.getWriteStorage(base, &end);
    }

    void dropPage(uint64_t base) override { slave.dropPage(base); }

private:
    pv::BusSlaveControl& control;
    pv::BusSlave& slave;
};

PVBusSlaveMemoryCP::PVBusSlaveMemoryCP(eslapi::CAInterface* owner, pv::BusSlaveControl* control, pv::BusSlave& slave)
    : cp::BaseCheckpoint(owner), control(control), slave(slave)
{
}

void PVBusSlaveMemoryCP::checkpoint()
{
    if (cp::SnapshotStreamInterface* snapshots = snapshotBackend()) {
        SlavePages pages(*control, slave);
        if (mode() == 0)
            snapshots->savePages(kData, pages);
        else
            snapshots->restorePages(kData, pages);
        return;
    }
    uint32_t handle = control->getRegionIterHandle();
    int32_t data = -1;
    try {
        const bool saving = mode() == 0;
        data = openData(saving);
        cp::SerializationInterface* root = saving ? open_stream(kRoot) : openRoot(data);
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
        }
        root->end_array("regions");
        if (saving) {
            uint32_t crc = 0;
            for (const pv::PVBusSlaveRegionInfo& stored : regions)
                crc = transferBytes(data, stored, true, crc);
            root->start_object(kData);
            root->field("crc32", crc);
            root->end_object(kData);
        } else {
            // Nothing moves before the records and the bytes are known good,
            // which takes a look at the bytes of their own.
            checkRegions(regions);
            checkData(data, regions, *root);
            backend()->close(data);
            data = openData(false);
            for (const pv::PVBusSlaveRegionInfo& stored : regions)
                transferBytes(data, stored, false, 0);
        }
    } catch (...) {
        if (data != -1)
            backend()->close(data);
        control->closeRegionIterHandle(handle);
        throw;
    }
    backend()->close(data);
    control->closeRegionIterHandle(handle);
}

cp::SerializationInterface* PVBusSlaveMemoryCP::openRoot(int32_t data)
{
    uint64_t page = 0;
    control->getReadStorage(0, &page);
    // A region holds a page of the data, but for a last one that ends the
    // memory: a root that lists more is refused as it is read, before its
    // records cost memory.
    uint64_t most = pageCount(page);
    const int64_t bytes = backend()->size(data);
    if (bytes >= 0 && page)
        most = std::min(most, (uint64_t(bytes) + page - 1) / page);
    const std::string tooMany = "lists more regions than the " + std::to_string(most) +
                                " pages its data and the memory hold";
    return open_stream(kRoot, kHeaderValues + 3 * most, tooMany.c_str());
}

uint64_t PVBusSlaveMemoryCP::pageCount(uint64_t page)
{
    // An address past the memory folds back into it, to a page that ends
    // before the address: the first such page ends the count.
    auto inside = [this, page](uint64_t index) {
        uint64_t end = 0;
        control->getReadStorage(index * page, &end);
        return end > index * page;
    };
    uint64_t low = 1;
    uint64_t high = page ? ~uint64_t(0) / page : 1;
    if (inside(high - 1))
        return high;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (inside(middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

int32_t PVBusSlaveMemoryCP::openData(bool saving)
{
    const int32_t data = backend()->open(kData, saving ? 1 : 0);
    if (data == -1)
        throw cp::StreamError(kData, "Couldn't open data stream");
    return data;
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

// A save lists whole pages of the memory, each once, from the lowest.
void PVBusSlaveMemoryCP::checkRegions(const std::vector<pv::PVBusSlaveRegionInfo>& regions)
{
    // The storage block of an address inside the memory ends past it; an
    // address outside folds back into the memory, to a block that ends before it.
    auto blockEnd = [this](uint64_t address) {
        uint64_t end = 0;
        control->getReadStorage(address, &end);
        return end;
    };
    uint64_t previousEnd = 0;
    for (const pv::PVBusSlaveRegionInfo& region : regions) {
        if (region.end == region.base)
            refuseRegion(region, "is empty");
        if (region.end < region.base || blockEnd(region.base) <= region.base || blockEnd(region.end - 1) < region.end)
            refuseRegion(region, "lies outside the memory");
        if (region.base != 0 && blockEnd(region.base - 1) != region.base)
            refuseRegion(region, "starts inside a page of the memory");
        if (region.base < previousEnd)
            refuseRegion(region, "does not lie after the region before it");
        previousEnd = region.end;
    }
}

// The data stream holds the regions' bytes and nothing more, and they are
// the bytes the save wrote when it gave their CRC (older saves give none).
void PVBusSlaveMemoryCP::checkData(int32_t data, const std::vector<pv::PVBusSlaveRegionInfo>& regions,
                                   cp::SerializationInterface& root)
{
    uint64_t expected = 0;
    for (const pv::PVBusSlaveRegionInfo& region : regions)
        expected += region.end - region.base;
    std::vector<char> chunk(64 << 10);
    uint32_t crc = 0;
    for (uint64_t left = expected; left;) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(left, chunk.size()));
        if (!backend()->readAll(data, chunk.data(), piece))
            throw cp::StreamError(kData, "Couldn't read from data stream\n");
        crc = kq::crc32(crc, chunk.data(), piece);
        left -= piece;
    }
    const int32_t more = backend()->read(data, chunk.data(), 1);
    if (more < 0)
        throw cp::StreamError(kData, "Couldn't read from data stream\n");
    if (more > 0) {
        std::ostringstream text;
        text << "Memory data is longer than its regions' " << expected << " bytes";
        throw cp::StreamError(kData, text.str());
    }
    uint32_t stored = 0;
    if (!cp::openOptionalObject(root, kData))
        return;
    root.field("crc32", stored);
    root.end_object(kData);
    if (stored != crc) {
        std::ostringstream text;
        text << "Memory data does not match its CRC-32: 0x" << std::hex << crc << " instead of 0x" << stored;
        throw cp::StreamError(kData, text.str());
    }
}

uint32_t PVBusSlaveMemoryCP::transferBytes(int32_t data, const pv::PVBusSlaveRegionInfo& region, bool saving,
                                           uint32_t crc)
{
    for (uint64_t address = region.base; address < region.end;) {
        uint64_t end = 0;
        unsigned char* storage = saving ? const_cast<unsigned char*>(control->getReadStorage(address, &end))
                                        : control->getWriteStorage(address, &end);
        uint64_t chunk = std::min(end, region.end) - address;
        char* bytes = reinterpret_cast<char*>(storage);
        if (saving) {
            if (!backend()->writeAll(data, bytes, static_cast<uint32_t>(chunk)))
                throw cp::StreamError(kData, "Couldn't write to data stream");
            crc = kq::crc32(crc, bytes, chunk);
        } else if (!backend()->readAll(data, bytes, static_cast<uint32_t>(chunk))) {
            throw cp::StreamError(kData, "Couldn't read from data stream\n");
        }
        address += chunk;
    }
    return crc;
}

#include "platform/memory/RAMDevice.h"

#include "Framework/Core/Debug/QEDIBase.h"
#include "pv/BusSlave.h"
#include "pv/PVBusSlaveMemoryCP.h"
#include "pv/StorageWrites.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

class ParameterFilter_bus_slave_of_PVBusSlave_to_RAMDevice : public ParameterFilter
{
public:
    ParameterFilter_bus_slave_of_PVBusSlave_to_RAMDevice()
    {
        entries.emplace("size", hiddenParameter(0x50000022, "size", eslapi::QEDI_PARAM_INT,
                                                "Addressable range of device (0 means 2^64)", kAnyMinimum,
                                                kAnyMaximum, 0, "0"));
    }
};

// What a debugger can reach: 2^40 bytes, whatever the size.
constexpr uint64_t kDebugRange = 1ull << 40;

kq::QEDIBase::AccessFuncResult readUnits(void* user, uint32_t, uint32_t, uint64_t offset, uint32_t mausPerUnit,
                                         uint64_t* values, int8_t, kq::QEDIBase::MemAccessInfo* info)
{
    const uint32_t mauBytes = info ? info->mauBytes : 1;
    std::vector<uint8_t> bytes(static_cast<size_t>(mausPerUnit) * mauBytes);
    static_cast<Component__RAMDevice*>(user)->debugRead(offset * mauBytes, bytes.data(),
                                                        static_cast<uint32_t>(bytes.size()));
    for (uint32_t m = 0; m < mausPerUnit; ++m) {
        values[m] = 0;
        for (uint32_t b = 0; b < mauBytes && b < 8; ++b)
            values[m] |= static_cast<uint64_t>(bytes[m * mauBytes + b]) << (8 * b);
    }
    return 0;
}

kq::QEDIBase::AccessFuncResult writeUnits(void* user, uint32_t, uint32_t, uint64_t offset, uint32_t mausPerUnit,
                                          uint64_t* values, int8_t, kq::QEDIBase::MemAccessInfo* info)
{
    const uint32_t mauBytes = info ? info->mauBytes : 1;
    std::vector<uint8_t> bytes(static_cast<size_t>(mausPerUnit) * mauBytes);
    for (uint32_t m = 0; m < mausPerUnit; ++m)
        for (uint32_t b = 0; b < mauBytes; ++b)
            bytes[m * mauBytes + b] = b < 8 ? static_cast<uint8_t>(values[m] >> (8 * b)) : 0;
    static_cast<Component__RAMDevice*>(user)->debugWrite(offset * mauBytes, bytes.data(),
                                                         static_cast<uint32_t>(bytes.size()));
    return 0;
}

} // namespace

const ComponentType& Component__RAMDevice::type()
{
    static const ComponentType ram(
        {"RAMDevice",
         "Peripheral",
         "RAM device, can be dynamic or static ram.",
         "11.6.36",
         "1.0",
         "",
         false,
         {intParameter(0x10000022, "size", field<&Component__RAMDevice::size>(), "Memory Size", kAnyMinimum,
                       kAnyMaximum, 0x100000000LL, "0x100000000"),
          intParameter(0x10000016, "fill1", field<&Component__RAMDevice::fill1>(),
                       "Fill pattern 1, initialise memory at start of simulation with alternating fill1, fill2 "
                       "pattern",
                       kAnyMinimum, kAnyMaximum, 0xDFDFDFCF, "0xdfdfdfcf"),
          intParameter(0x10000017, "fill2", field<&Component__RAMDevice::fill2>(),
                       "Fill pattern 2, initialise memory at start of simulation with alternating fill1, fill2 "
                       "pattern",
                       kAnyMinimum, kAnyMaximum, 0xCFDFDFDF, "0xcfdfdfdf")},
         {{"bus_slave", &pv::PVBusSlave_GetFactory,
           &newFilter<ParameterFilter_bus_slave_of_PVBusSlave_to_RAMDevice>}}});
    return ram;
}

Component__RAMDevice::Component__RAMDevice(const char* name, scx::SimulationContext* context,
                                           const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

Component__RAMDevice::~Component__RAMDevice() = default;

void Component__RAMDevice::setSubInstanceParameters(uint32_t, kq::Params& subParams)
{
    subParams["size"].assign(std::to_string(size));
}

void Component__RAMDevice::publishPorts()
{
    publishPort("pvbus", pvbus);
}

void Component__RAMDevice::wirePorts()
{
    kq::ComponentBase* busSlave = subInstance<kq::ComponentBase>(0);
    pvbus.connectTo(*busSlave->findPort("pvbus_s"));
    storageControl.connectTo(*busSlave->findPort("control"));
    memoryControl.connectTo(*busSlave->findPort("control"));
}

void Component__RAMDevice::initBody()
{
    forwardInit();
    memoryControl.setFillPattern(fill1, fill2);
    // A limit of 0 reaches the top of the range, so a size of 0 is all of it.
    memoryControl.setAccess(0, size, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    kq::QEDIBase* view = getDebugView();
    if (!view)
        return;
    checkpoint.reset(new PVBusSlaveMemoryCP(view, &memoryControl, *subInstance<pv::BusSlave>(0)));
    view->getInterfaceRegistry().RegisterInterface(cp::CheckpointInterface::IFNAME(),
                                                   cp::CheckpointInterface::IFREVISION(), checkpoint.get());
    subInstance<pv::BusSlave>(0)->leaveCheckpointToOwner();
}

void Component__RAMDevice::describeMemory(kq::QEDIBase& view)
{
    view.AddMemorySpace("ram_contents", "ram_contents", 0, 8, kDebugRange - 1, false, 1, 0, false, false);
    const uint32_t supported[32] = {1};
    kq::QEDIBase::MemoryBlock* block = view.AddMemoryBlock(0, "ram_contents", "ram_contents", 0xFFFF, 0, kDebugRange,
                                                           0, eslapi::QEDI_MEM_ReadWrite, supported, nullptr, 0, 0);
    block->writeMAUs = {this, &writeUnits};
    block->readMAUs = {this, &readUnits};
}

void Component__RAMDevice::terminateBody()
{
    // The view, which answers for it, goes right after this body.
    checkpoint.reset();
    forwardTerminate();
}

template <bool IsRead>
void Component__RAMDevice::debugCopy(uint64_t offset, uint8_t* buffer, uint32_t count)
{
    uint32_t left = count;
    uint64_t address = size ? offset % size : offset;
    while (left != 0) {
        uint64_t end = 0;
        uint8_t* storage = IsRead ? const_cast<uint8_t*>(storageControl.getReadStorage(address, &end))
                                  : storageControl.getWriteStorage(address, &end);
        const uint64_t length = storage ? std::min<uint64_t>(end - address, left) : 0;
        // Where the bus slave offers no storage the rest stays untouched.
        if (length == 0)
            return;
        if (IsRead) {
            std::memcpy(buffer, storage, length);
        } else {
            std::memcpy(storage, buffer, length);
            pv::StorageWrites::note(storage, length);
        }
        buffer += length;
        left -= static_cast<uint32_t>(length);
        address += length;
        if (size)
            address %= size;
    }
}

void Component__RAMDevice::debugRead(uint64_t offset, uint8_t* buffer, uint32_t count)
{
    debugCopy<true>(offset, buffer, count);
}

void Component__RAMDevice::debugWrite(uint64_t offset, const uint8_t* buffer, uint32_t count)
{
    debugCopy<false>(offset, const_cast<uint8_t*>(buffer), count);
}

kq::ComponentFactory* RAMDevice_GetFactory()
{
    return newGeneratedFactory<Component__RAMDevice>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

#include "cache/shell/DebugRamSpaces.h"

#include "cache/coherency/SystemCoherency.h"

namespace cache {

namespace {

constexpr uint64_t kMaxAddress = 0xFFFFFFFFFFFFull;

kq::QEDIBase::MemoryBlock* addRamSpace(kq::QEDIBase& view, const std::string& instanceName, uint32_t& nextSpaceId,
                                       DebugRamDescriptor& ram, const char* suffix, const char* world)
{
    std::string name = instanceName + "." + ram.ramName() + suffix;
    std::string description = world + ram.ramDescription();
    uint32_t id = nextSpaceId++;
    view.AddMemorySpace(name.c_str(), description.c_str(), id, 8, kMaxAddress, false, 1, 0, 0, 1);
    uint32_t mode = !ram.isReadable()   ? eslapi::QEDI_MEM_WriteOnly
                    : ram.isWritable() ? eslapi::QEDI_MEM_ReadWrite
                                       : eslapi::QEDI_MEM_ReadOnly;
    const uint32_t multiples[32] = {1, 2, 4, 8};
    return view.AddMemoryBlock(id, name.c_str(), "Mem", 0xFFFF, 0, kMaxAddress + 1, 0, mode, multiples, &ram, 0, 0);
}

} // namespace

kq::QEDIBase::MemoryBlock* addNonSecureRamSpace(kq::QEDIBase& view, const std::string& instanceName,
                                                uint32_t& nextSpaceId, DebugRamDescriptor& ram)
{
    return addRamSpace(view, instanceName, nextSpaceId, ram, "-NS", "Non-Secure: ");
}

kq::QEDIBase::MemoryBlock* addSecureRamSpace(kq::QEDIBase& view, const std::string& instanceName,
                                             uint32_t& nextSpaceId, DebugRamDescriptor& ram)
{
    return addRamSpace(view, instanceName, nextSpaceId, ram, "-S", "Secure: ");
}

void publishSciSlavePorts(SystemCoherency::system_coherency_slave_ports_t& ports, kq::Component& component)
{
    for (uint32_t index = 0; index < ports.port_count(); ++index)
        component.publishPeerPort("sci_s[" + std::to_string(index) + "]", &ports.port(index));
}

} // namespace cache

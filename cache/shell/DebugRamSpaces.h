// What a cache shows debuggers of its RAMs and how it publishes its port
// arrays: each debug RAM becomes two memory spaces of the cache's debug view,
// one per security world, each with one block over the whole address space.
#pragma once

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Debug/QEDIBase.h"

#include <cstdint>
#include <string>

namespace SystemCoherency {
class system_coherency_slave_ports_t;
}

namespace cache {

// A RAM of the cache that debuggers may read or write; its blocks name it as
// their context, so that the debug view's memory access reaches it.
class DebugRamDescriptor
{
public:
    virtual ~DebugRamDescriptor() {}
    virtual std::string ramName() const = 0;
    virtual std::string ramDescription() const = 0;
    virtual bool isReadable() const = 0;
    virtual bool isWritable() const = 0;
};

// Add the RAM's space "<instance>.<ram>-NS" (or "-S") with the id
// nextSpaceId, which advances by one, and its block; the block is returned
// so that the view can set its access functions.
kq::QEDIBase::MemoryBlock* addNonSecureRamSpace(kq::QEDIBase& view, const std::string& instanceName,
                                                uint32_t& nextSpaceId, DebugRamDescriptor& ram);
kq::QEDIBase::MemoryBlock* addSecureRamSpace(kq::QEDIBase& view, const std::string& instanceName,
                                             uint32_t& nextSpaceId, DebugRamDescriptor& ram);

// Publishes each element as "<name>[<index>]" of one port array.
template <class Port>
void publishPortArray(kq::Component& component, const std::string& name, Port* first, uint32_t count)
{
    for (uint32_t index = 0; index < count; ++index)
        component.publishPeerPort(name, static_cast<int>(index), &first[index]);
}

// Publishes each system coherency slave port as a port of its own named
// "sci_s[<index>]".
void publishSciSlavePorts(SystemCoherency::system_coherency_slave_ports_t& ports, kq::Component& component);

} // namespace cache

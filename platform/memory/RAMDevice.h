// Plain read-write memory on the bus: a bus slave switched to memory mode over
// the whole range, so that every access is served from its storage without
// reaching component code. Memory never written reads as the alternating fill
// words. The device adds a checkpoint of its contents and a debug memory
// space that reads and writes them directly.
#pragma once

#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"
#include "pv/PVBusProtocols.h"

#include <cstdint>
#include <memory>

class PVBusSlaveMemoryCP;

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__RAMDevice : public GeneratedComponent
{
public:
    Component__RAMDevice(const char* name, scx::SimulationContext* context, const kq::Params& params);
    ~Component__RAMDevice() override;

    static const ComponentType& type();

    // The debug memory space: count bytes from or to the memory at the
    // offset, which wraps at the size between chunks of storage.
    void debugRead(uint64_t offset, uint8_t* buffer, uint32_t count);
    void debugWrite(uint64_t offset, const uint8_t* buffer, uint32_t count);

    uint64_t size = 0;
    uint32_t fill1 = 0;
    uint32_t fill2 = 0;

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void publishPorts() override;
    void wirePorts() override;
    void initBody() override;
    void terminateBody() override;
    void describeMemory(kq::QEDIBase& view) override;

    template <bool IsRead>
    void debugCopy(uint64_t offset, uint8_t* buffer, uint32_t count);

    pv::BusSlaveControl memoryControl;
    pv::Bus pvbus;
    PVBusSlaveControl_89 storageControl;
    std::unique_ptr<PVBusSlaveMemoryCP> checkpoint;
};

kq::ComponentFactory* RAMDevice_GetFactory();

namespace MT {
using Component__RAMDevice = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__RAMDevice>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

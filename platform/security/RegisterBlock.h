// The shared shape of the secure subsystem's small register blocks: a 4 KiB
// window on "pvbus_s" served through the "busslave" sub-instance (the first
// one) and an internal device port. Reads of 1, 2 or 4 bytes at an address
// aligned to their width return the addressed lane of the register word;
// writes must be aligned words. Every other access ends with ABORT. Debug
// accesses take the same path.
#pragma once

#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class RegisterBlock : public GeneratedComponent
{
public:
    using GeneratedComponent::GeneratedComponent;

    pv::Bus pvbus_s;

protected:
    // The register word at an offset (a multiple of 4 below 0x1000), as the
    // access of that master reads it.
    virtual uint32_t registerRead(uint32_t offset, uint32_t masterId) = 0;
    virtual void registerWrite(uint32_t offset, uint32_t value) = 0;

    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;

    pv::Device device;

private:
    pv::Tx_Result busRead(pv::ReadTransaction transaction);
    pv::Tx_Result busWrite(pv::WriteTransaction transaction);
};

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

// The shared shape of the secure subsystem's small register blocks: a 4 KiB
// window on "pvbus_s" served through the "busslave" sub-instance (the first
// one) and an internal device port, in front of the block's register table.
// Reads of 1, 2 or 4 bytes at an address aligned to their width return the
// addressed lane of the register word; writes must be aligned words. Every
// other access ends with ABORT. Debug accesses take the same path.
#pragma once

#include "platform/peripherals/GeneratedComponent.h"
#include "platform/peripherals/RegisterTable.h"
#include "platform/security/IdentificationRegisters.h"
#include "pv/Bus.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class RegisterBlock : public GeneratedComponent
{
public:
    using GeneratedComponent::GeneratedComponent;

    pv::Bus pvbus_s;

protected:
    // A block that the platform variant does not have reads 0 and ignores
    // writes.
    virtual bool present() const { return true; }
    // The master id of a debugger's register read.
    virtual uint32_t debugMasterId() const { return 0; }

    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    uint32_t readDebugRegister(uint32_t id, uint64_t& value) override;
    uint32_t writeDebugRegister(uint32_t id, uint64_t value) override;

    pv::Device device;

private:
    // A debugger's accesses are not the guest's: a miss goes untraced.
    template <bool IsGuest>
    pv::Tx_Result busRead(pv::ReadTransaction transaction);
    template <bool IsGuest>
    pv::Tx_Result busWrite(pv::WriteTransaction transaction);
};

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

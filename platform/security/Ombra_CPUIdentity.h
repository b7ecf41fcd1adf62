// The CPU identity block: a read-only 4 KiB register block whose register
// CPU_IDENTITY returns the low four bits of the reading access's master id,
// so that each processor reads its own number. On platform types 0 and 1
// every register reads 0.
#pragma once

#include "platform/security/RegisterBlock.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__Ombra_CPUIdentity : public RegisterBlock
{
public:
    Component__Ombra_CPUIdentity(const char* name, scx::SimulationContext* context, const kq::Params& params);
    static const ComponentType& type();

    int32_t platform_type = 0;
    // The master id the debug view reads CPU_IDENTITY with.
    int32_t debugger_master_id = -1;

protected:
    uint32_t registerRead(uint32_t offset, uint32_t masterId) override;
    void registerWrite(uint32_t, uint32_t) override {}
    void clearRegisterState() override { debugBacking = 0; }
    void describeRegisters(std::vector<DebugRegister>& registers) override;
    uint32_t readDebugRegister(uint32_t id, uint64_t& value) override;
    uint32_t writeDebugRegister(uint32_t, uint64_t) override { return 0; }

private:
    uint32_t debugBacking = 0;
};

kq::ComponentFactory* Ombra_CPUIdentity_GetFactory();

namespace MT {
using Component__Ombra_CPUIdentity = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__Ombra_CPUIdentity>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

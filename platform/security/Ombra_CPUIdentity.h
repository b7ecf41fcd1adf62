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
    static const RegisterTable& registers();

    int32_t platform_type = 0;
    // The master id the debug view reads CPU_IDENTITY with.
    int32_t debugger_master_id = -1;

protected:
    bool present() const override { return platform_type >= 2; }
    uint32_t debugMasterId() const override { return static_cast<uint32_t>(debugger_master_id); }

private:
    uint32_t readIdentity(const RegisterCall& call) { return call.masterId & 0xF; }
};

kq::ComponentFactory* Ombra_CPUIdentity_GetFactory();

namespace MT {
using Component__Ombra_CPUIdentity = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__Ombra_CPUIdentity>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

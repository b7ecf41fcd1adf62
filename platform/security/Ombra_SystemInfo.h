// The system information block: a read-only register block whose version
// and configuration registers are composed at each read from the platform
// type and whether the crypto unit is included.
#pragma once

#include "platform/security/RegisterBlock.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__Ombra_SystemInfo : public RegisterBlock
{
public:
    Component__Ombra_SystemInfo(const char* name, scx::SimulationContext* context, const kq::Params& params);
    static const ComponentType& type();

    int32_t platform_type = 0;
    bool has_crypto = false;

protected:
    uint32_t registerRead(uint32_t offset, uint32_t masterId) override;
    void registerWrite(uint32_t, uint32_t) override {}
    void clearRegisterState() override { debugWords[0] = debugWords[1] = 0; }
    void describeRegisters(std::vector<DebugRegister>& registers) override;
    uint32_t readDebugRegister(uint32_t id, uint64_t& value) override;
    uint32_t writeDebugRegister(uint32_t, uint64_t) override { return 0; }

private:
    uint32_t debugWords[2] = {};
};

kq::ComponentFactory* Ombra_SystemInfo_GetFactory();

namespace MT {
using Component__Ombra_SystemInfo = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__Ombra_SystemInfo>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

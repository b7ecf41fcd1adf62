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
    static const RegisterTable& registers();

    int32_t platform_type = 0;
    bool has_crypto = false;

private:
    bool isSubsystemVariant() const { return static_cast<uint32_t>(platform_type) - 2 <= 1; }
    uint32_t readVersion();
    uint32_t readConfiguration();
};

kq::ComponentFactory* Ombra_SystemInfo_GetFactory();

namespace MT {
using Component__Ombra_SystemInfo = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__Ombra_SystemInfo>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

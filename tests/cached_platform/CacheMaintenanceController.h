// A register block through which firmware and debuggers reach a cache's
// "maintenance" port: a write of an address to CLEAN (0x0) cleans the line
// holding it. MARK (0x4) and HOLD (0x8) are scratch registers that change
// nothing: firmware writes MARK to tell trace tools which phase of its run
// begins or ends, and waits at its end while a debugger holds HOLD non-zero.
// Writes narrower than a word abort.
#pragma once

#include "cache/shell/CachePorts.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"

#include <cstdint>

namespace cached_platform {

class CacheMaintenanceController : public QXT_TKB2_Gardix_GX9_HJV_DUZ::GeneratedComponent
{
public:
    CacheMaintenanceController(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const QXT_TKB2_Gardix_GX9_HJV_DUZ::ComponentType& type();

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;

    pv::Tx_Result registerRead(pv::ReadTransaction transaction);
    pv::Tx_Result registerWrite(pv::WriteTransaction transaction);

    pv::Bus pvbus_s;
    pv::Device device;
    pv::PVCacheMaintenance maintenance;
    uint32_t mark = 0;
    uint32_t hold = 0;
};

kq::ComponentFactory* CacheMaintenanceController_GetFactory();

} // namespace cached_platform

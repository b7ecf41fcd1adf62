#include "tests/cached_platform/CacheMaintenanceController.h"

#include "pv/BusSlave.h"

namespace cached_platform {

using QXT_TKB2_Gardix_GX9_HJV_DUZ::ComponentType;

namespace {

constexpr uint32_t kRegisterWindow = 0x1000;

enum Register : uint64_t
{
    Clean = 0x0,
    Mark = 0x4,
    Hold = 0x8
};

} // namespace

const ComponentType& CacheMaintenanceController::type()
{
    static const ComponentType controller({"CacheMaintenanceController",
                                           "Other",
                                           "Firmware's registers for a cache's maintenance port",
                                           "1.0",
                                           "1.0",
                                           "",
                                           false,
                                           {},
                                           {{"busslave", &pv::PVBusSlave_GetFactory}}});
    return controller;
}

CacheMaintenanceController::CacheMaintenanceController(const char* name, scx::SimulationContext* context,
                                                       const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

void CacheMaintenanceController::setSubInstanceParameters(uint32_t, kq::Params& subParams)
{
    subParams["size"].setUInt64(kRegisterWindow);
}

void CacheMaintenanceController::bindBehaviours()
{
    device.read.bind<&CacheMaintenanceController::registerRead>(this);
    device.write.bind<&CacheMaintenanceController::registerWrite>(this);
    device.debugRead.bind<&CacheMaintenanceController::registerRead>(this);
    device.debugWrite.bind<&CacheMaintenanceController::registerWrite>(this);
}

void CacheMaintenanceController::publishPorts()
{
    publishPort("pvbus_s", pvbus_s);
    publishPort("maintenance", maintenance);
}

void CacheMaintenanceController::wirePorts()
{
    pvbus_s.connectTo(subInstancePort(0, "pvbus_s"));
    subInstancePort(0, "device").connectTo(device);
}

pv::Tx_Result CacheMaintenanceController::registerRead(pv::ReadTransaction transaction)
{
    switch (transaction.getAddress() & 0xFFC) {
    case Mark: return transaction.setReturnData32(mark);
    case Hold: return transaction.setReturnData32(hold);
    default: return transaction.setReturnData32(0);
    }
}

pv::Tx_Result CacheMaintenanceController::registerWrite(pv::WriteTransaction transaction)
{
    // The registers take whole words only: part of an address cleans nothing.
    if (transaction.getAccessByteWidth() != 4)
        return pv::Tx_Result::ABORT;
    const uint32_t value = transaction.getData32();
    switch (transaction.getAddress() & 0xFFC) {
    case Clean:
        maintenance.clean_by_addr(value, transaction.getAttributes()->isNonSecure());
        break;
    case Mark:
        mark = value;
        break;
    case Hold:
        hold = value;
        break;
    default:
        break;
    }
    return pv::Tx_Result::OK;
}

kq::ComponentFactory* CacheMaintenanceController_GetFactory()
{
    return QXT_TKB2_Gardix_GX9_HJV_DUZ::newGeneratedFactory<CacheMaintenanceController>();
}

} // namespace cached_platform

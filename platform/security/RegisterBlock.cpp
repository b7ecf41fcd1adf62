#include "platform/security/RegisterBlock.h"

#include "Framework/Core/Components/Params.h"
#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kWindowBytes = 0x1000;

} // namespace

void RegisterBlock::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    if (index == 0)
        subParams["size"].setUInt64(kWindowBytes);
}

void RegisterBlock::bindBehaviours()
{
    device.read.bind<&RegisterBlock::busRead>(this);
    device.write.bind<&RegisterBlock::busWrite>(this);
    device.debugRead.bind<&RegisterBlock::busRead>(this);
    device.debugWrite.bind<&RegisterBlock::busWrite>(this);
}

void RegisterBlock::publishPorts()
{
    publishPort("pvbus_s", pvbus_s);
}

void RegisterBlock::wirePorts()
{
    kq::ComponentBase* slave = subInstance<kq::ComponentBase>(0);
    pvbus_s.connectTo(*slave->findPort("pvbus_s"));
    slave->findPort("device")->connectTo(device);
}

pv::Tx_Result RegisterBlock::busRead(pv::ReadTransaction transaction)
{
    const int32_t width = transaction.getAccessWidthCode();
    const uint64_t address = transaction.getAddress();
    if (width < 0 || width > 2 || (address & (transaction.getAccessByteWidth() - 1)) != 0)
        return pv::Tx_Result::ABORT;
    const pv::TransactionAttributes* attributes = transaction.getAttributes();
    const uint32_t offset = static_cast<uint32_t>(address & (kWindowBytes - 4));
    return transaction.setReturnData32(registerRead(offset, attributes ? attributes->masterId : 0));
}

pv::Tx_Result RegisterBlock::busWrite(pv::WriteTransaction transaction)
{
    const uint64_t address = transaction.getAddress();
    if (transaction.getAccessWidthCode() != 2 || (address & 3) != 0)
        return pv::Tx_Result::ABORT;
    registerWrite(static_cast<uint32_t>(address & (kWindowBytes - 4)), transaction.getData32());
    return pv::Tx_Result::OK;
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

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
    device.read.bind<&RegisterBlock::busRead<true>>(this);
    device.write.bind<&RegisterBlock::busWrite<true>>(this);
    device.debugRead.bind<&RegisterBlock::busRead<false>>(this);
    device.debugWrite.bind<&RegisterBlock::busWrite<false>>(this);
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

template <bool IsGuest>
pv::Tx_Result RegisterBlock::busRead(pv::ReadTransaction transaction)
{
    const int32_t width = transaction.getAccessWidthCode();
    const uint64_t address = transaction.getAddress();
    if (width < 0 || width > 2 || (address & (transaction.getAccessByteWidth() - 1)) != 0)
        return pv::Tx_Result::ABORT;
    uint32_t value = 0;
    if (!present())
        return transaction.setReturnData32(value);
    const pv::TransactionAttributes* attributes = transaction.getAttributes();
    const uint32_t offset = static_cast<uint32_t>(address & (kWindowBytes - 4));
    if (!registerFile().read(offset, value, attributes ? attributes->masterId : 0) && IsGuest)
        registerFile().reportUnmapped(true, offset, transaction.getAccessByteWidth());
    return transaction.setReturnData32(value);
}

template <bool IsGuest>
pv::Tx_Result RegisterBlock::busWrite(pv::WriteTransaction transaction)
{
    const uint64_t address = transaction.getAddress();
    if (transaction.getAccessWidthCode() != 2 || (address & 3) != 0)
        return pv::Tx_Result::ABORT;
    const uint32_t offset = static_cast<uint32_t>(address & (kWindowBytes - 4));
    if (present() && !registerFile().write(offset, transaction.getData32()) && IsGuest)
        registerFile().reportUnmapped(false, offset, 4);
    return pv::Tx_Result::OK;
}

uint32_t RegisterBlock::readDebugRegister(uint32_t id, uint64_t& value)
{
    uint32_t word = 0;
    if (present())
        registerFile().read(id, word, debugMasterId());
    value = word;
    return eslapi::QEDI_STATUS_OK;
}

uint32_t RegisterBlock::writeDebugRegister(uint32_t id, uint64_t value)
{
    if (present())
        registerFile().write(id, static_cast<uint32_t>(value));
    return eslapi::QEDI_STATUS_OK;
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

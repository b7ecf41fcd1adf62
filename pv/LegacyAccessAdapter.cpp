#include "pv/LegacyAccessAdapter.h"

#include "pv/Bus.h"

#include <type_traits>

namespace pv {

LegacyAccessAdapter::~LegacyAccessAdapter()
{
    if (readChannel)
        readChannel->release();
    if (writeChannel)
        writeChannel->release();
}

template <class Access>
Tx_Result LegacyAccessAdapter::reissue(Channel<Access>*& channel, uint64_t address, int32_t widthCode, uint8_t* data,
                                       const TransactionAttributes* attributes, bool debug)
{
    if (!channel)
        channel = new Channel<Access>;
    channel->attributes = attributes ? *attributes : TransactionAttributes();
    channel->attributes.set(TransactionAttributes::Debug, debug);
    Access access;
    access.data = data;
    access.log2BeatSize = widthCode;
    DownstreamRequest<Access> request(address, &access, channel);
    Tx_Result result;
    if constexpr (std::is_same<Access, AccessRead>::value)
        result = port->doReadAccess(&request);
    else
        result = port->doWriteAccess(&request);
    // The adapter keeps no grants: the caller of a plain access has no map.
    if (!channel->recycle())
        channel = nullptr;
    return result;
}

Tx_Result LegacyAccessAdapter::read(ReadTransaction transaction)
{
    return reissue(readChannel, transaction.getAddress(), transaction.getAccessWidthCode(), transaction.getData(),
                   transaction.getAttributes(), false);
}

Tx_Result LegacyAccessAdapter::write(WriteTransaction transaction)
{
    return reissue(writeChannel, transaction.getAddress(), transaction.getAccessWidthCode(),
                   const_cast<uint8_t*>(transaction.getData()), transaction.getAttributes(), false);
}

Tx_Result LegacyAccessAdapter::debugRead(ReadTransaction transaction)
{
    return reissue(readChannel, transaction.getAddress(), transaction.getAccessWidthCode(), transaction.getData(),
                   transaction.getAttributes(), true);
}

Tx_Result LegacyAccessAdapter::debugWrite(WriteTransaction transaction)
{
    return reissue(writeChannel, transaction.getAddress(), transaction.getAccessWidthCode(),
                   const_cast<uint8_t*>(transaction.getData()), transaction.getAttributes(), true);
}

void bindLegacyAccessAdapter(LegacyAccessAdapter& adapter, Bus& port)
{
    adapter.port = &port;
    port.read.bind<&LegacyAccessAdapter::read>(&adapter);
    port.write.bind<&LegacyAccessAdapter::write>(&adapter);
    port.debugRead.bind<&LegacyAccessAdapter::debugRead>(&adapter);
    port.debugWrite.bind<&LegacyAccessAdapter::debugWrite>(&adapter);
}

} // namespace pv

// Serves the plain "read", "write", "debugRead" and "debugWrite" behaviours of
// a slave-end bus port by reissuing each as "doReadAccess" or
// "doWriteAccess" through the same port.
#pragma once

#include "pv/Access.h"
#include "pv/Transaction.h"

namespace pv {

class Bus;

class LegacyAccessAdapter
{
public:
    LegacyAccessAdapter() = default;
    ~LegacyAccessAdapter();
    LegacyAccessAdapter(const LegacyAccessAdapter&) = delete;
    LegacyAccessAdapter& operator=(const LegacyAccessAdapter&) = delete;

private:
    friend void bindLegacyAccessAdapter(LegacyAccessAdapter& adapter, Bus& port);

    Tx_Result read(ReadTransaction transaction);
    Tx_Result write(WriteTransaction transaction);
    Tx_Result debugRead(ReadTransaction transaction);
    Tx_Result debugWrite(WriteTransaction transaction);

    template <class Access>
    Tx_Result reissue(Channel<Access>*& channel, uint64_t address, int32_t widthCode, uint8_t* data,
                      const TransactionAttributes* attributes, bool debug);

    Bus* port = nullptr;
    // Made on first use and kept while nobody else holds them.
    Channel<AccessRead>* readChannel = nullptr;
    Channel<AccessWrite>* writeChannel = nullptr;
};

// Debug calls are reissued with the debug attribute set. The adapter must
// outlive the port's bindings.
void bindLegacyAccessAdapter(LegacyAccessAdapter& adapter, Bus& port);

} // namespace pv

// The bus and device port protocols and the records of the bus slave's
// control protocol.
#pragma once

#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/Port.h"
#include "pv/Access.h"
#include "pv/BusTypes.h"
#include "pv/Range.h"
#include "pv/Transaction.h"

#include <cstdint>

namespace pv {

// Which map of a bus slave setAccess changes.
enum accessType : int32_t
{
    ACCESSTYPE_READ = 0,
    ACCESSTYPE_WRITE = 1,
    ACCESSTYPE_RW = 2
};

// How a bus slave serves an address.
enum accessMode : int32_t
{
    ACCESSMODE_MEMORY = 0,
    ACCESSMODE_DEVICE = 1,
    ACCESSMODE_ABORT = 2
};

// One storage region of a bus slave: base and exclusive end.
struct PVBusSlaveRegionInfo
{
    uint64_t base = 0;
    uint64_t end = 0;
};

struct slave_config_t
{
    // Bit n set: the slave takes ACE operation n.
    uint32_t operationMask = 0xC5F83F;
    uint32_t optionFlags = 0;
};

// The link between a bus master and a bus slave, or between two hops.
class Bus : public kq::Port
{
public:
    // The selection bits of connectBehaviours, one per behaviour.
    enum Behaviour : uint32_t
    {
        Read = 0x0001,
        Write = 0x0002,
        DebugRead = 0x0004,
        DebugWrite = 0x0008,
        BusMapChanged = 0x0080,
        DiscoverDownstreamChildDVMNodes = 0x0100,
        DiscoverUpstreamParentDVMNodes = 0x0200,
        AceSnoopRequest = 0x0400,
        DebugACESnoopRequest = 0x0800,
        DoReadAccess = 0x1000,
        DoWriteAccess = 0x2000
    };

    kq::SlaveConnector<Tx_Result(ReadTransaction)> read;
    kq::SlaveConnector<Tx_Result(WriteTransaction)> write;
    kq::SlaveConnector<Tx_Result(ReadTransaction)> debugRead;
    kq::SlaveConnector<Tx_Result(WriteTransaction)> debugWrite;
    kq::MasterConnector<void(uint64_t, uint64_t)> busMapChanged;
    kq::SlaveConnector<void(DVM::DownstreamVisitor*)> discoverDownstreamChildDVMNodes;
    kq::MasterConnector<void(DVM::UpstreamVisitor*)> discoverUpstreamParentDVMNodes;
    kq::MasterConnector<void(ACE::SnoopRequest*)> aceSnoopRequest;
    kq::MasterConnector<void(ACE::SnoopRequest*)> debugACESnoopRequest;
    kq::SlaveConnector<Tx_Result(DownstreamRequest<AccessRead>*)> doReadAccess;
    kq::SlaveConnector<Tx_Result(DownstreamRequest<AccessWrite>*)> doWriteAccess;

    Bus();

    // Connects the behaviours that the mask selects, one by one, from this
    // port to the target; false when one of them failed.
    bool connectBehaviours(Bus& target, uint32_t mask);
};

// The link between a bus slave and the peripheral behind it.
class Device : public kq::Port
{
public:
    kq::SlaveConnector<Tx_Result(ReadTransaction)> read;
    kq::SlaveConnector<Tx_Result(WriteTransaction)> write;
    kq::SlaveConnector<Tx_Result(ReadTransaction)> debugRead;
    kq::SlaveConnector<Tx_Result(WriteTransaction)> debugWrite;
    kq::MasterConnector<void(RevokeTransaction*, kq::range_t<uint64_t>)> revokePrefetch;

    Device();
};

} // namespace pv

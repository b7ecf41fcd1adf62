// The downstream bus port object of a coherent component (a cache or an
// interconnect): a bus port with a bus master of its own, optionally behind a
// bus logger, through which the owner issues accesses, and which hands the
// snoops arriving from downstream to the owner with the port's index.
#pragma once

#include "pv/ACE.h"
#include "pv/Access.h"
#include "pv/Bus.h"
#include "pv/DVMNode.h"
#include "pv/MetaData.h"
#include "pv/Transaction.h"
#include "pv/TransactionAttributes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kq {
class Component;
}
namespace scx {
class SimulationContext;
}

namespace pv {

class BusMaster;
class FarAtomicRequest;

class pvbusmaster_t : public Bus
{
public:
    // How the port calls its owner.
    class device_if
    {
    public:
        virtual ~device_if() {}
        // A snoop from downstream; the response is written into the request.
        // The last argument is only passed on.
        virtual void aceSnoopRequest(uint32_t portIndex, ACE::SnoopRequest* request, void* passedOn) = 0;
        virtual void debugACESnoopRequest(uint32_t portIndex, ACE::SnoopRequest* request, void* passedOn) = 0;
        // A DVM message that reached the port's own DVM node; true when the
        // owner accepted it.
        virtual bool handleDVMMessage(uint32_t portIndex, DVM::Message* message) { return false; }
    };

    // The port's own DVM node: it answers a message "ok" when the owner
    // accepted it and "error" otherwise.
    class dvm_node_t : public DVMNodeSimpleImpl
    {
    public:
        explicit dvm_node_t(pvbusmaster_t& port) : DVMNodeSimpleImpl("Unknown"), port(port) {}
        DVM::error_response_t handleLocally(DVMNode* from, int arcId, DVM::Message* message) override;

    private:
        pvbusmaster_t& port;
    };

    // One access as the owner describes it; the latency and the coherent
    // response are read back.
    struct access_descriptor_t
    {
        // log2 of the bytes of one element; -1 for an access without data.
        int32_t log2ElementSize = -1;
        uint8_t* data = nullptr;
        uint32_t count = 0;
        // One status byte per element; may be null.
        uint8_t* status = nullptr;
        // The operation on the tags of the accessed memory; may be null.
        MetaData::MetaDataOpInterface* metaData = nullptr;
        uint64_t latency = 0;
        uint8_t response = 0;
    };

    pvbusmaster_t() = default;
    pvbusmaster_t(const pvbusmaster_t&) = delete;
    pvbusmaster_t& operator=(const pvbusmaster_t&) = delete;

    // Creates the port's bus master as a sub-component of the owner, named
    // "<name>[<index>].pvbusmaster", with a bus logger
    // "<name>[<index>].pvbuslogger" between them when asked, connects it to
    // this port, and gives the snoops arriving here to the device when there
    // is one.
    void init(uint32_t index, const std::string& name, kq::Component* owner, scx::SimulationContext* context,
              device_if* device, bool withLogger);

    // Gives the port a DVM node of its own, named after the port's bus
    // master, which the DVM nodes below find through this port as arc
    // <index>. Only after init.
    void initialiseDVM();
    // Null unless initialiseDVM ran.
    dvm_node_t* getDVMNode() const { return dvmNode.get(); }
    // Records the DVM nodes reachable below this port as the node's
    // downstream neighbours, with port mask 1 << (index mod 32).
    void discoverDownstreamDVMNodes();

    // The access through the port's bus master. The operation may be
    // rewritten by the receiver; addresses carry no bits above 55.
    virtual void read(Tx_Result& status, const TransactionAttributes& attributes, ACE::ace_operation_t& op,
                      uint64_t address, access_descriptor_t& descriptor);
    virtual void write(Tx_Result& status, const TransactionAttributes& attributes, ACE::ace_operation_t& op,
                       uint64_t address, access_descriptor_t& descriptor);
    // Hands the far atomic on as it stands, to be performed by the memory
    // below, which records its response in the request.
    virtual Tx_Result farAtomic(FarAtomicRequest& request, const TransactionAttributes& attributes,
                                uint64_t address);

private:
    void access(bool isRead, Tx_Result& status, const TransactionAttributes& attributes, ACE::ace_operation_t& op,
                uint64_t address, access_descriptor_t& descriptor);
    void snoop(ACE::SnoopRequest* request) { device->aceSnoopRequest(index, request, nullptr); }
    void debugSnoop(ACE::SnoopRequest* request) { device->debugACESnoopRequest(index, request, nullptr); }
    void discoverUpstreamFromBelow(DVM::UpstreamVisitor* visitor);

    uint32_t index = 0;
    BusMaster* master = nullptr;
    device_if* device = nullptr;
    std::unique_ptr<dvm_node_t> dvmNode;
};

} // namespace pv

// The upstream (slave-side) bus port of a cache: the port through which an
// upstream master's bus reaches the cache. Behind it sit an internal bus
// slave, which turns bus accesses into device calls, and optionally a bus
// mapper (the router) in front of the slave, which sends an access into the
// cache or around it to a routed port. Every device call and routing
// question reaches the owner through device_if with the port's index, so one
// owner serves all its upstream ports.
#pragma once

#include "pv/Bus.h"
#include "pv/BusTypes.h"
#include "pv/DVMNode.h"
#include "pv/PVBusMapper.h"
#include "pv/PVBusProtocols.h"
#include "pv/Transaction.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kq {
class Component;
class ComponentBase;
} // namespace kq
namespace scx {
class SimulationContext;
}

namespace pv {

class BusSlave;

class pvbusslave_t : public Bus
{
public:
    class device_if
    {
    public:
        virtual ~device_if() {}
        virtual Tx_Result read(uint32_t portIndex, ReadTransaction transaction) = 0;
        virtual Tx_Result write(uint32_t portIndex, WriteTransaction transaction) = 0;
        virtual Tx_Result debugRead(uint32_t portIndex, ReadTransaction transaction) = 0;
        virtual Tx_Result debugWrite(uint32_t portIndex, WriteTransaction transaction) = 0;
        // The router's output for an access to the page: 0 into the cache,
        // k + 1 to routed port k.
        virtual uint32_t remapPage(uint32_t portIndex, const TransactionAttributes& attributes, uint64_t page,
                                   bool isRead) = 0;
        virtual uint32_t remap(uint32_t portIndex, RemapRequest& request)
        {
            return remapPage(portIndex, request.attributes, request.pageAddress, request.isRead);
        }
    };

    class dvm_handler_if
    {
    public:
        virtual ~dvm_handler_if() {}
        // True when the owner handled the message.
        virtual bool handleDVMMessage(uint32_t portIndex, DVM::Message* message) = 0;
    };

    // The port's DVM node: it answers a message "ok" only when the owner's
    // handler took it.
    class dvm_node_t : public DVMNodeSimpleImpl
    {
    public:
        explicit dvm_node_t(pvbusslave_t& port) : DVMNodeSimpleImpl("Unknown"), port(port) {}
        DVM::error_response_t handleLocally(DVMNode* from, int arcId, DVM::Message* message) override;

        std::vector<bool> upstream_arcs;

    private:
        pvbusslave_t& port;
    };

    pvbusslave_t();
    ~pvbusslave_t() override;
    pvbusslave_t(const pvbusslave_t&) = delete;
    pvbusslave_t& operator=(const pvbusslave_t&) = delete;

    // Builds the internal bus slave over [0, size - 1] (size 0: the whole
    // space) and, with a router, the router in front of it. With a component
    // both are its sub-components named after it; without one the port owns
    // the slave.
    void initialise(scx::SimulationContext* context, uint32_t index, const std::string& name, uint64_t size,
                    device_if* device, kq::Component* component, bool withRouter,
                    const slave_config_t& configuration);
    // Gives the port a DVM node of its own whose messages reach the
    // handler; before initialise.
    void enableDVM(dvm_handler_if* handler);
    // As initialise without a router, and with a DVM node of the port's own
    // when a handler is given.
    void initialiseWithDVM(scx::SimulationContext* context, uint32_t index, const std::string& name, uint64_t size,
                           device_if* device, dvm_handler_if* handler, kq::Component* component,
                           const slave_config_t& configuration);
    // The port that router output number + 1 leads to, made on first use;
    // numbers up to 62, only with a router.
    Bus& getRoutedPort(uint32_t number);
    // The router drops every grant it kept and tells the masters above that
    // the bus map changed, so that every access asks for its route again.
    void revokeRoutes();
    // Records the DVM nodes above the port as the node's upstream arcs.
    void discoverUpstreamDVMNodes();
    // Refreshes the DVM node's upstream arcs and lists its downstream arcs
    // on standard output.
    void dumpPortMap();

    dvm_node_t* getDVMNode() const { return dvm_node.get(); }
    // The owner's way to the internal slave's storage and configuration.
    BusSlaveControl control;

private:
    Tx_Result read(uint32_t index, ReadTransaction transaction) { return device_->read(index, transaction); }
    Tx_Result write(uint32_t index, WriteTransaction transaction) { return device_->write(index, transaction); }
    Tx_Result debugRead(uint32_t index, ReadTransaction transaction) { return device_->debugRead(index, transaction); }
    Tx_Result debugWrite(uint32_t index, WriteTransaction transaction)
    {
        return device_->debugWrite(index, transaction);
    }
    uint32_t remap(uint32_t index, RemapRequest& request) { return device_->remap(index, request); }
    void discoverFromAbove(DVM::DownstreamVisitor* visitor);

    Device device;
    PVBusMapperControl mapper_control;
    kq::ComponentBase* router = nullptr;
    // The slave and router when no component owns them.
    std::unique_ptr<kq::ComponentBase> ownedRouter;
    std::unique_ptr<BusSlave> slave;
    std::map<uint32_t, std::unique_ptr<Bus>> routed_ports;
    uint32_t port_index = 0;
    device_if* device_ = nullptr;
    dvm_handler_if* dvm_handler = nullptr;
    std::unique_ptr<dvm_node_t> dvm_node;
};

} // namespace pv

#include "pv/pvbusmaster_t.h"

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/Params.h"
#include "pv/BusMaster.h"
#include "pv/FarAtomic.h"
#include "pv/PVBusLogger.h"

namespace pv {

namespace {

// Bits 63 to 56 are not part of a port address.
constexpr uint64_t kAddressMask = 0x00FFFFFFFFFFFFFFull;

} // namespace

void pvbusmaster_t::init(uint32_t portIndex, const std::string& name, kq::Component* owner,
                         scx::SimulationContext* context, device_if* snoopHandler, bool withLogger)
{
    index = portIndex;
    device = snoopHandler;
    const std::string prefix = owner->getHierarchicalName() + ":" + name + "[" + std::to_string(index) + "]";
    master = new BusMaster(prefix + ".pvbusmaster", context);
    owner->addSubcomponent(master);
    if (withLogger) {
        kq::ComponentFactory* factory = PVBusLogger_GetFactory();
        kq::ComponentBase* logger = factory->instantiate(prefix + ".pvbuslogger", context, kq::Params());
        factory->release();
        owner->addSubcomponent(logger);
        master->pvbus_m.connectTo(*logger->findPort("pvbus_s"));
        logger->findPort("pvbus_m")->connectTo(*this);
    } else {
        master->pvbus_m.connectTo(*this);
    }
    if (device) {
        aceSnoopRequest.bind<&pvbusmaster_t::snoop>(this);
        debugACESnoopRequest.bind<&pvbusmaster_t::debugSnoop>(this);
    }
}

DVM::error_response_t pvbusmaster_t::dvm_node_t::handleLocally(DVMNode*, int, DVM::Message* message)
{
    bool accepted = port.device && port.device->handleDVMMessage(port.index, message);
    return accepted ? DVM::ResponseOK : DVM::ResponseError;
}

void pvbusmaster_t::initialiseDVM()
{
    if (dvmNode || !master)
        return;
    dvmNode.reset(new dvm_node_t(*this));
    dvmNode->setName(master->getHierarchicalName());
    discoverUpstreamParentDVMNodes.bind<&pvbusmaster_t::discoverUpstreamFromBelow>(this);
}

void pvbusmaster_t::discoverUpstreamFromBelow(DVM::UpstreamVisitor* visitor)
{
    dvmNode->portArc(static_cast<int>(index))->discoverUpstream(visitor);
}

void pvbusmaster_t::discoverDownstreamDVMNodes()
{
    if (!dvmNode || discoverDownstreamChildDVMNodes.isUnbound())
        return;
    auto discover = [this](DVM::DownstreamVisitor* visitor) { discoverDownstreamChildDVMNodes(visitor); };
    dvmNode->discoverDownstreamVia(discover, index, 1u << (index % 32));
}

void pvbusmaster_t::access(bool isRead, Tx_Result& status, const TransactionAttributes& attributes,
                           ACE::ace_operation_t& op, uint64_t address, access_descriptor_t& descriptor)
{
    if (!master) {
        status = Tx_Result::ABORT;
        return;
    }
    AccessBase access;
    access.op = op;
    access.data = descriptor.data;
    access.beats = descriptor.count;
    access.log2BeatSize = descriptor.log2ElementSize;
    access.beatStatus = descriptor.status;
    access.metaData = descriptor.metaData;
    access.latency = descriptor.latency;
    ServedRange served;
    status = master->access(isRead, attributes, access, address & kAddressMask, served);
    op = access.op;
    descriptor.latency = access.latency;
    descriptor.response = access.response;
}

void pvbusmaster_t::read(Tx_Result& status, const TransactionAttributes& attributes, ACE::ace_operation_t& op,
                         uint64_t address, access_descriptor_t& descriptor)
{
    access(true, status, attributes, op, address, descriptor);
}

void pvbusmaster_t::write(Tx_Result& status, const TransactionAttributes& attributes, ACE::ace_operation_t& op,
                          uint64_t address, access_descriptor_t& descriptor)
{
    access(false, status, attributes, op, address, descriptor);
}

Tx_Result pvbusmaster_t::farAtomic(FarAtomicRequest& request, const TransactionAttributes& attributes,
                                   uint64_t address)
{
    if (!master)
        return Tx_Result::ABORT;
    // It travels as a one-beat read of the operand's size.
    AccessBase access;
    access.farAtomic = &request;
    access.log2BeatSize = request.getSize() ? __builtin_ctz(request.getSize()) : -1;
    ServedRange served;
    return master->access(true, attributes, access, address & kAddressMask, served);
}

} // namespace pv

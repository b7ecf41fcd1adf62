// The bus mapper: a bus component whose controller decides, access by access,
// which output an access leaves by ("remap"), and may move it to another
// page, watch it, serve it through a transaction intermediary, answer it with
// zeros or abort it. Security controllers, routers, the exclusive monitor and
// the bus logger are built around one.
#pragma once

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/Port.h"
#include "pv/Access.h"
#include "pv/Bus.h"
#include "pv/BusMap.h"
#include "pv/BusTypes.h"
#include "pv/DVMMessage.h"
#include "pv/LegacyAccessAdapter.h"
#include "pv/RemapRequest.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace pv {

// The mapper's control protocol. The controller implements remap, the two
// DVM handlers and handleSnoopRequest; the mapper the others.
class PVBusMapperControl : public kq::Port
{
public:
    kq::SlaveConnector<uint32_t(RemapRequest&)> remap;
    kq::MasterConnector<void()> allBusMapChanging;
    kq::SlaveConnector<DVM::error_response_t(uint32_t, void*, DVM::Message*)> handleUpstreamDVMMessageFromDownstream;
    kq::SlaveConnector<DVM::error_response_t(uint32_t, void*, DVM::Message*)> handleDownstreamDVMMessageFromUpstream;
    kq::MasterConnector<bool(std::vector<DVMNodeRecord>&, std::vector<DVMNodeRecord>&)> getDVMNodesCanSendTo;
    kq::MasterConnector<DVM::error_response_t(const DVMNodeRecord&, DVM::Message*)> sendDVMMessage;
    kq::MasterConnector<void*()> getMyArcIdentifier;
    kq::MasterConnector<void(std::ostream&, const std::string&)> printDVMNodes;
    kq::SlaveConnector<void(ACE::SnoopRequest*, bool)> handleSnoopRequest;
    kq::MasterConnector<void(ACE::SnoopRequest*, bool)> injectSnoopRequest;
    kq::MasterConnector<void(uint32_t, ACE::SnoopRequest*, bool)> injectSnoopRequestOnUpstreamPort;
    kq::MasterConnector<void()> reset;

    PVBusMapperControl();
};

// The mapper with its inputs and outputs; PVBusMapper<N, M> fixes the counts.
class PVBusMapperBase : public kq::Component, private ChannelHolder
{
public:
    PVBusMapperBase(const std::string& name, scx::SimulationContext* context, const kq::Params& params,
                    uint32_t inputCount, uint32_t outputCount);
    ~PVBusMapperBase() override;

    // The output, made when it is first asked for (by name or here).
    Bus& output(uint32_t i);
    uint32_t outputCount() const { return outputTotal; }

    PVBusMapperControl control;

    // Every decision so far is void: revokes the grants made through the
    // mapper and tells the masters above.
    void allBusMapChanging();
    void injectSnoopRequest(ACE::SnoopRequest* request, bool debug);
    void injectSnoopRequestOnUpstreamPort(uint32_t port, ACE::SnoopRequest* request, bool debug);

private:
    class MapperBusNode : public BusNode
    {
    public:
        uint32_t kind() const override { return KindMapper; }
    };

    // Where a decision sends an access: an output, or one of the mapper's
    // own responders.
    enum RouteKind
    {
        ToOutput,
        ToZeroResponder,
        ToAbortResponder
    };
    struct Route
    {
        RouteKind kind;
        Bus* output;
    };

    template <class Access>
    class Forwarder;
    class Generator;

    Tx_Result doReadAccess(DownstreamRequest<AccessRead>* request) { return route(0, request); }
    Tx_Result doWriteAccess(DownstreamRequest<AccessWrite>* request) { return route(0, request); }
    Tx_Result doReadAccessOn(uint32_t input, DownstreamRequest<AccessRead>* request) { return route(input, request); }
    Tx_Result doWriteAccessOn(uint32_t input, DownstreamRequest<AccessWrite>* request)
    {
        return route(input, request);
    }
    void discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor);
    void busMapChangedBelow(uint64_t base, uint64_t length);
    void aceSnoopRequestBelow(ACE::SnoopRequest* request) { snoopFromBelow(request, false); }
    void debugACESnoopRequestBelow(ACE::SnoopRequest* request) { snoopFromBelow(request, true); }
    void snoopFromBelow(ACE::SnoopRequest* request, bool debug);

    template <class Access>
    Tx_Result route(uint32_t input, DownstreamRequest<Access>* request);
    // Answers the discovery walk: continues it through every output made;
    // the others are unconnected.
    Tx_Result describe();
    Bus* makeOutput(uint32_t k);
    template <class Access>
    Tx_Result forward(const Route& target, DownstreamRequest<Access>& request);
    template <class Access>
    void keepGrant(DownstreamRequest<Access>& request);
    void channelRevoked(void* channel) override;

    MapperBusNode busNode;
    // Serve "read", "write", "debugRead" and "debugWrite" on the inputs,
    // which go first.
    std::unique_ptr<LegacyAccessAdapter[]> legacyAccess;
    std::unique_ptr<Bus[]> inputs;
    // Null until made: a mapper of 64 outputs of which a platform connects
    // two makes two.
    std::vector<std::unique_ptr<Bus>> outputs;
    uint32_t inputTotal;
    uint32_t outputTotal;
    // Upstream snoops from below go to the controller's handleSnoopRequest.
    bool snoopsToController;
    // Some decision moved an access to another page, so a change reported
    // from below can no longer be placed in the input space.
    bool addressesMoved = false;
    // The channels granted direct access through the mapper, each once, and
    // where each sits in the list: a revocation finds its channel at once.
    std::vector<ChannelBase*> grants;
    std::unordered_map<ChannelBase*, size_t> grantPositions;
};

template <uint32_t N, uint32_t M>
class PVBusMapper : public PVBusMapperBase
{
public:
    static_assert(N > 0 && M > 0, "a mapper has an input and an output");

    PVBusMapper(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
        : PVBusMapperBase(name, context, params, N, M)
    {
    }
};

// Makes PVBusMapper<1, 1>, with a single "pvbus_m".
class PVBusModifierFactory : public kq::BasicComponentFactory
{
public:
    PVBusModifierFactory();
    void release() override { delete this; }
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override;
};

// Makes PVBusMapper<1, 64>, with the outputs "pvbus_m[0]" to "pvbus_m[63]".
class PVBusMapperFactory : public kq::BasicComponentFactory
{
public:
    PVBusMapperFactory();
    void release() override { delete this; }
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override;
};

kq::ComponentFactory* PVBusModifier_GetFactory();
kq::ComponentFactory* PVBusMapper_GetFactory();

// The named Boolean parameter: the default when absent; false for an empty
// text and for "false", "FALSE", "False" and "0"; true for any other text.
bool readBoolParameter(const kq::Params& params, const std::string& name, bool defaultValue);

} // namespace pv

#include "pv/PVBusMapper.h"

#include "Framework/Core/Components/Params.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "pv/ACE.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace pv {

PVBusMapperControl::PVBusMapperControl()
{
    addBehaviour("remap", &remap);
    addBehaviour("allBusMapChanging", &allBusMapChanging);
    addBehaviour("handleUpstreamDVMMessageFromDownstream", &handleUpstreamDVMMessageFromDownstream);
    addBehaviour("handleDownstreamDVMMessageFromUpstream", &handleDownstreamDVMMessageFromUpstream);
    addBehaviour("getDVMNodesCanSendTo", &getDVMNodesCanSendTo);
    addBehaviour("sendDVMMessage", &sendDVMMessage);
    addBehaviour("getMyArcIdentifier", &getMyArcIdentifier);
    addBehaviour("printDVMNodes", &printDVMNodes);
    addBehaviour("handleSnoopRequest", &handleSnoopRequest);
    addBehaviour("injectSnoopRequest", &injectSnoopRequest);
    addBehaviour("injectSnoopRequestOnUpstreamPort", &injectSnoopRequestOnUpstreamPort);
    addBehaviour("reset", &reset);
}

// The end handler of a channel while a controller's observer watches an
// access: the observer's next step sends the access where the decision said.
template <class Access>
class PVBusMapperBase::Forwarder : public Channel<Access>::Handler
{
public:
    Forwarder(PVBusMapperBase* mapper, const Route& target) : mapper(mapper), target(target) {}

    Tx_Result handle(DownstreamRequest<Access>& request) override { return mapper->forward(target, request); }

private:
    PVBusMapperBase* mapper;
    Route target;
};

// What a transaction intermediary calls to let its access go on.
class PVBusMapperBase::Generator : public RemapContextTransactionGenerator
{
public:
    Generator(PVBusMapperBase* mapper, const Route& target, const TransactionAttributes* attributes)
        : RemapContextTransactionGenerator(attributes), mapper(mapper), target(target)
    {
    }

    void read(Tx_Result& result, uint64_t address, DownstreamRequest<AccessRead>& request) override
    {
        request.address = address;
        result = mapper->forward(target, request);
    }

    void write(Tx_Result& result, uint64_t address, DownstreamRequest<AccessWrite>& request) override
    {
        request.address = address;
        result = mapper->forward(target, request);
    }

private:
    PVBusMapperBase* mapper;
    Route target;
};

PVBusMapperBase::PVBusMapperBase(const std::string& name, scx::SimulationContext* context, const kq::Params& params,
                                 uint32_t inputCount, uint32_t outputCount)
    : kq::Component(name, context), legacyAccess(new LegacyAccessAdapter[inputCount]), inputs(new Bus[inputCount]),
      outputs(outputCount), inputTotal(inputCount), outputTotal(outputCount)
{
    snoopsToController = params["handling_of_upstream_snoop_requests"].value() == "handle";
    for (uint32_t i = 0; i < inputTotal; ++i) {
        Bus& in = inputs[i];
        if (inputTotal == 1) {
            in.doReadAccess.bind<&PVBusMapperBase::doReadAccess>(this);
            in.doWriteAccess.bind<&PVBusMapperBase::doWriteAccess>(this);
            publishPeerPort("pvbus_s", &in);
        } else {
            in.doReadAccess.bindIndexed<&PVBusMapperBase::doReadAccessOn>(i, this);
            in.doWriteAccess.bindIndexed<&PVBusMapperBase::doWriteAccessOn>(i, this);
            publishPeerPort("pvbus_s", static_cast<int>(i), &in);
        }
        in.discoverDownstreamChildDVMNodes.bind<&PVBusMapperBase::discoverDownstreamChildDVMNodes>(this);
        bindLegacyAccessAdapter(legacyAccess[i], in);
    }
    if (outputTotal == 1)
        publishPeerPort("pvbus_m", makeOutput(0));
    else
        publishPortArrayOnDemand("pvbus_m", outputTotal, [this](uint32_t k) { return makeOutput(k); });
    control.allBusMapChanging.bind<&PVBusMapperBase::allBusMapChanging>(this);
    control.injectSnoopRequest.bind<&PVBusMapperBase::injectSnoopRequest>(this);
    control.injectSnoopRequestOnUpstreamPort.bind<&PVBusMapperBase::injectSnoopRequestOnUpstreamPort>(this);
    publishPeerPort("control", &control);
}

Bus* PVBusMapperBase::makeOutput(uint32_t k)
{
    outputs[k].reset(new Bus);
    Bus& out = *outputs[k];
    out.busMapChanged.bind<&PVBusMapperBase::busMapChangedBelow>(this);
    out.aceSnoopRequest.bind<&PVBusMapperBase::aceSnoopRequestBelow>(this);
    out.debugACESnoopRequest.bind<&PVBusMapperBase::debugACESnoopRequestBelow>(this);
    // DVM discovery from below reaches the node above unchanged.
    for (uint32_t i = 0; i < inputTotal; ++i)
        inputs[i].discoverUpstreamParentDVMNodes.connect(out.discoverUpstreamParentDVMNodes);
    return &out;
}

Bus& PVBusMapperBase::output(uint32_t i)
{
    // Looked up by name, so that it is published as the element it is.
    if (!outputs[i])
        findPort("pvbus_m", static_cast<int>(i));
    return *outputs[i];
}

PVBusMapperBase::~PVBusMapperBase()
{
    // The masters may keep the channels longer; they no longer tell us.
    for (ChannelBase* channel : grants) {
        channel->removeHolder(this);
        channel->release();
    }
}

template <class Access>
Tx_Result PVBusMapperBase::route(uint32_t input, DownstreamRequest<Access>* request)
{
    constexpr bool isRead = std::is_same<Access, AccessRead>::value;
    if constexpr (isRead) {
        if (BusMapSingleton::isDiscovering(busNode))
            return describe();
    }
    RemapRequest decision;
    decision.attributes = *request->attributes;
    decision.accessAttributes = request->attributes;
    decision.address = request->address;
    decision.pageAddress = request->address & ~0xFFFull;
    decision.inputIndex = input;
    decision.isRead = isRead;
    uint32_t choice = control.remap.isUnbound() ? 0 : control.remap(decision);

    Route target{ToAbortResponder, nullptr};
    if (choice < outputTotal)
        target = Route{ToOutput, &output(choice)};
    else if (choice == RemapRequest::ControllerEndPoint)
        target = Route{ToZeroResponder, nullptr};

    if (!decision.wholeSpace) {
        uint64_t arrival = request->address & ~0xFFFull;
        uint64_t page = decision.pageAddress & ~0xFFFull;
        addressesMoved = addressesMoved || page != arrival;
        request->address = page | (request->address & 0xFFF);
        request->channel->setRanges({arrival, arrival + 0xFFF}, {page, page + 0xFFF});
    }
    if (decision.revoke)
        request->access->windowRequest = false;

    typename Channel<Access>::Handler* observer;
    if constexpr (isRead)
        observer = decision.readObserver;
    else
        observer = decision.writeObserver;

    Tx_Result result;
    if (decision.intermediary) {
        // Every access must pass the intermediary: no storage grant.
        request->access->monitored = true;
        Generator next(this, target, request->attributes);
        if constexpr (isRead)
            decision.intermediary->read(result, request->address, *request, next);
        else
            decision.intermediary->write(result, request->address, *request, next);
    } else if (observer) {
        request->access->monitored = true;
        Channel<Access>& channel = *request->channel;
        Forwarder<Access> forwarder(this, target);
        typename Channel<Access>::Handler* previous = channel.getEndHandler();
        uint32_t position = request->handlerPosition;
        channel.setEndHandler(&forwarder);
        // Past every observer of the channel, so that the observer's next
        // step is the forwarder.
        request->handlerPosition = ~0u;
        result = observer->handle(*request);
        channel.setEndHandler(previous);
        request->handlerPosition = position;
    } else {
        result = forward(target, *request);
    }

    if (decision.revoke) {
        if (request->channel->isGranted())
            request->channel->revoke();
    } else {
        keepGrant(*request);
    }
    return result;
}

Tx_Result PVBusMapperBase::describe()
{
    for (const std::unique_ptr<Bus>& out : outputs)
        if (out)
            busNode.discoverDownstream(*out);
    busNode.outputCount = outputTotal;
    busNode.setName(getHierarchicalName(), false);
    return Tx_Result::OK;
}

template <class Access>
Tx_Result PVBusMapperBase::forward(const Route& target, DownstreamRequest<Access>& request)
{
    constexpr bool isRead = std::is_same<Access, AccessRead>::value;
    if (target.kind == ToOutput) {
        if constexpr (isRead)
            return target.output->doReadAccess(&request);
        else
            return target.output->doWriteAccess(&request);
    }
    Access& access = *request.access;
    if (access.beats == 0)
        return Tx_Result::WONTPREFETCH;
    if (target.kind == ToAbortResponder) {
        access.finishAllBeats(Tx_Result::ABORT);
        return Tx_Result::ABORT;
    }
    // The zero responder: reads see zeros, writes vanish.
    if constexpr (isRead) {
        if (access.data)
            std::memset(access.data, 0, access.totalBytes());
    }
    access.finishAllBeats(Tx_Result::OK);
    return Tx_Result::OK;
}

template <class Access>
void PVBusMapperBase::keepGrant(DownstreamRequest<Access>& request)
{
    ChannelBase* channel = request.channel;
    if (!channel->isGranted() || channel->isRevoked() || !grantPositions.emplace(channel, grants.size()).second)
        return;
    channel->addRef();
    channel->addHolder(this);
    grants.push_back(channel);
}

void PVBusMapperBase::channelRevoked(void* revoked)
{
    auto* channel = static_cast<ChannelBase*>(revoked);
    auto found = grantPositions.find(channel);
    if (found == grantPositions.end())
        return;
    // The last channel fills the gap.
    const size_t position = found->second;
    grantPositions.erase(found);
    if (position + 1 != grants.size()) {
        grants[position] = grants.back();
        grantPositions[grants[position]] = position;
    }
    grants.pop_back();
    channel->release();
}

void PVBusMapperBase::allBusMapChanging()
{
    std::vector<ChannelBase*> revoked;
    revoked.swap(grants);
    grantPositions.clear();
    for (ChannelBase* channel : revoked) {
        channel->removeHolder(this);
        channel->revoke();
        channel->release();
    }
    addressesMoved = false;
    for (uint32_t i = 0; i < inputTotal; ++i) {
        if (!inputs[i].busMapChanged.isUnbound())
            inputs[i].busMapChanged(0, ~0ull);
    }
}

void PVBusMapperBase::busMapChangedBelow(uint64_t base, uint64_t length)
{
    for (uint32_t i = 0; i < inputTotal; ++i) {
        if (inputs[i].busMapChanged.isUnbound())
            continue;
        // Once a decision moved an access, any input address may reach the change.
        if (addressesMoved)
            inputs[i].busMapChanged(0, ~0ull);
        else
            inputs[i].busMapChanged(base, length);
    }
}

void PVBusMapperBase::discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor)
{
    for (const std::unique_ptr<Bus>& out : outputs) {
        if (out && !out->discoverDownstreamChildDVMNodes.isUnbound())
            out->discoverDownstreamChildDVMNodes(visitor);
    }
}

void PVBusMapperBase::snoopFromBelow(ACE::SnoopRequest* request, bool debug)
{
    if (snoopsToController && !control.handleSnoopRequest.isUnbound())
        control.handleSnoopRequest(request, debug);
    else
        injectSnoopRequest(request, debug);
}

void PVBusMapperBase::injectSnoopRequest(ACE::SnoopRequest* request, bool debug)
{
    for (uint32_t i = 0; i < inputTotal; ++i)
        injectSnoopRequestOnUpstreamPort(i, request, debug);
}

void PVBusMapperBase::injectSnoopRequestOnUpstreamPort(uint32_t port, ACE::SnoopRequest* request, bool debug)
{
    if (port >= inputTotal)
        return;
    auto& snoop = debug ? inputs[port].debugACESnoopRequest : inputs[port].aceSnoopRequest;
    if (!snoop.isUnbound())
        snoop(request);
}

namespace {

const eslapi::QEDIParameterInfo_t mapperParameters[] = {
    eslapi::QEDIParameterInfo_t(0, "handling_of_upstream_snoop_requests", eslapi::QEDI_PARAM_STRING,
                                "How upstream snoop requests from the master ports are handled: \"forward\" passes "
                                "them upstream, \"handle\" gives them to the controller",
                                0, 0, 0, 0, "forward"),
};

kq::ParameterGroup mapperParameterGroup()
{
    kq::ParameterGroup group;
    group.parameterCount = sizeof mapperParameters / sizeof mapperParameters[0];
    group.parameters = mapperParameters;
    return group;
}

} // namespace

PVBusModifierFactory::PVBusModifierFactory()
{
    appendParameterGroup(mapperParameterGroup(), "");
}

kq::ComponentBase* PVBusModifierFactory::instantiate(const std::string& name, scx::SimulationContext* context,
                                                     const kq::Params& params)
{
    return new PVBusMapper<1, 1>(name, context, params);
}

PVBusMapperFactory::PVBusMapperFactory()
{
    appendParameterGroup(mapperParameterGroup(), "");
}

kq::ComponentBase* PVBusMapperFactory::instantiate(const std::string& name, scx::SimulationContext* context,
                                                   const kq::Params& params)
{
    return new PVBusMapper<1, 64>(name, context, params);
}

bool readBoolParameter(const kq::Params& params, const std::string& name, bool defaultValue)
{
    kq::Params::ConstRef value = params[name];
    if (!value.exists())
        return defaultValue;
    const std::string& text = value.value();
    return !(text.empty() || text == "false" || text == "FALSE" || text == "False" || text == "0");
}

kq::ComponentFactory* PVBusModifier_GetFactory()
{
    return new PVBusModifierFactory;
}

kq::ComponentFactory* PVBusMapper_GetFactory()
{
    return new PVBusMapperFactory;
}

} // namespace pv

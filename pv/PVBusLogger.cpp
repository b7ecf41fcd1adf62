#include "pv/PVBusLogger.h"

#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Debug/QEDIInterface.h"
#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/Support/BuiltinParameterTables.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>

namespace pv {

namespace {

using namespace XTV::v1;

const char* const typeName = "PVBusLogger";

const char* const accessDescription = "Trace access at this point in the PVBus hierarchy";
const char* const attributeDescription =
    "Transaction Attributes: [12] Instruction fetch [11] Non-secure, [10] Privileged, [9:8] shareability domain "
    "(0=nsh, 1=ish, 2=osh, 3=system), [7:4] outer memory attributes, [3:0] inner memory attributes ([7]/[3] "
    "Allocate (Other Allocate when read), [6]/[2] Allocate (Other Allocate when write), [5]/[1] Modifiable, [4]/[0] "
    "Bufferable). All other bits are implementation defined";
const uint8_t zeroByte = 0;

enum Response : uint8_t
{
    ResponseOK = 0,
    ResponseExOkay = 1,
    ResponseSlaveError = 2,
    ResponseDecodeError = 3
};

uint8_t responseOf(Tx_Result result, const TransactionAttributes& attributes)
{
    switch (result.getStatus()) {
    case Tx_Result::OK: return attributes.isExclusive() ? ResponseExOkay : ResponseOK;
    case Tx_Result::EXCLUSIVEABORT: return ResponseOK;
    case Tx_Result::ABORT: return ResponseSlaveError;
    default: return ResponseDecodeError;
    }
}

// Which operations an enumerated field names.
enum OperationList
{
    FullList,
    ReducedList,
    SnoopList
};

bool inList(OperationList list, uint32_t op)
{
    switch (list) {
    case FullList: return true;
    case ReducedList: return op != ACE::PseudoWriteOnce && op != ACE::NoOperation;
    default:
        return (op >= ACE::ReadOnce && op <= ACE::MakeUnique) || op == ACE::WriteUnique || op == ACE::Default ||
               op == ACE::MemoryBarrier || op == ACE::SynchronisationBarrier;
    }
}

void addOperationField(kq::EventSourceBase& source, const char* name, OperationList list)
{
    uint32_t field = source.addField(name, "Encodes the ACE operation", FIELD_TYPE_ENUM, 1, 0);
    for (uint32_t op = 0; op < ACE::OperationCount; ++op) {
        if (inList(list, op))
            source.addEnumConstant(field, op, ACE::operationName(static_cast<ACE::ace_operation_t>(op)));
    }
}

// The fields every access source starts with.
void addAccessFields(kq::EventSourceBase& source, OperationList operations)
{
    source.addField("PADDR", "Physical address of access", FIELD_TYPE_UNSIGNED, 8, 0);
    source.addField("ACCESS_SIZE", "Log2 of access size (i.e. 0=byte, 1=halfword, 2=word, 3=doubleword ...)",
                    FIELD_TYPE_UNSIGNED, 1, 0);
    source.addField("NUMBER_OF_BEATS", "The number of data transfers (beats) in this burst", FIELD_TYPE_UNSIGNED, 2,
                    0);
    source.addField("MASTER_ID", "The bus Master ID", FIELD_TYPE_UNSIGNED, 4, 0);
    source.addField("ATTR", attributeDescription, FIELD_TYPE_UNSIGNED, 4, 0);
    addOperationField(source, "ACE", operations);
}

void defineAccess(kq::EventSourceBase& source)
{
    addAccessFields(source, FullList);
    uint32_t response = source.addField("RESPONSE", "Whether the transaction was successful, or an error occurred",
                                        FIELD_TYPE_ENUM, 1, 0);
    source.addEnumConstant(response, ResponseOK, "OK");
    source.addEnumConstant(response, ResponseExOkay, "EXOKAY");
    source.addEnumConstant(response, ResponseSlaveError, "SLVERR");
    source.addEnumConstant(response, ResponseDecodeError, "DECERR");
    source.addField("USER_FLAGS", "Core specific additional signals", FIELD_TYPE_UNSIGNED, 4, 0);
    source.addField("LATENCY", "Time downstream (ticks)", FIELD_TYPE_UNSIGNED, 4, 0);
    source.addField("DATA", "The data transferred", FIELD_TYPE_UNSIGNED, 0, PVBusLogger::kMaxAccessData);
}

void definePreAccess(kq::EventSourceBase& source)
{
    addAccessFields(source, ReducedList);
    source.addField("USER_FLAGS", "Core specific additional signals", FIELD_TYPE_UNSIGNED, 4, 0);
    source.addField("DATA", "The data transferred", FIELD_TYPE_UNSIGNED, 0, PVBusLogger::kMaxAccessData);
}

void defineSnoopRequest(kq::EventSourceBase& source)
{
    source.addField("PADDR", "Physical address of snoop", FIELD_TYPE_UNSIGNED, 8, 0);
    source.addField("SIZE", "Number of bytes snooped", FIELD_TYPE_UNSIGNED, 4, 0);
    source.addField("NS", "Non-secure", FIELD_TYPE_BOOL, 1, 0);
    uint32_t domain = source.addField("DOMAIN", "Shareability domain", FIELD_TYPE_ENUM, 1, 0);
    const char* const domains[] = {"nsh", "ish", "osh", "sys"};
    for (uint32_t value = 0; value < 4; ++value)
        source.addEnumConstant(domain, value, domains[value]);
    addOperationField(source, "ACE_OPERATION", SnoopList);
    uint32_t cause = source.addField("FOR_ACE_OPERATION",
                                     "Encodes the downstream ACE operation that triggered the snoop", FIELD_TYPE_ENUM,
                                     1, 0);
    for (uint32_t op = 0; op < ACE::OperationCount; ++op) {
        if (inList(ReducedList, op))
            source.addEnumConstant(cause, op, ACE::operationName(static_cast<ACE::ace_operation_t>(op)));
    }
}

void defineSnoopResponse(kq::EventSourceBase& source)
{
    defineSnoopRequest(source);
    source.addField("CRRESP_DATA_TRANSFER", "Snoop response includes a full cache line of data", FIELD_TYPE_BOOL, 1,
                    0);
    source.addField("CRRESP_ERROR", "Snoop request generated an error", FIELD_TYPE_BOOL, 1, 0);
    source.addField("CRRESP_PASS_DIRTY", "Cache line was dirty and is now passing the dirty responsibility downstream",
                    FIELD_TYPE_BOOL, 1, 0);
    source.addField("CRRESP_SHARED", "Snooped cache retains a copy of the cache line", FIELD_TYPE_BOOL, 1, 0);
    source.addField("CRRESP_WAS_UNIQUE", "Cache line was in the unique state", FIELD_TYPE_BOOL, 1, 0);
    source.addField("DATA", "Full cache line data", FIELD_TYPE_UNSIGNED, 0, PVBusLogger::kMaxSnoopData);
}

// The access's data, or one zero byte when it has none, cut to the field.
template <size_t N>
kq::size_and_pointer<N> dataBlock(const uint8_t* data, uint64_t bytes)
{
    if (!data)
        return {1, &zeroByte};
    return {static_cast<int32_t>(std::min<uint64_t>(bytes, N)), data};
}

} // namespace

PVBusLogger::PVBusLogger(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
    : kq::Component(name, context), readAccess("READ_ACCESS", accessDescription),
      writeAccess("WRITE_ACCESS", accessDescription), readAccessStart("READ_ACCESS_START", accessDescription),
      writeAccessStart("WRITE_ACCESS_START", accessDescription),
      snoopRequest("SNOOP_REQUEST", "Trace upstream snoop request at this point in the PVBus hierarchy"),
      snoopResponse("SNOOP_RESPONSE", "Trace downstream snoop response at this point in the PVBus hierarchy")
{
    traceSnoops = readBoolParameter(params, "trace_snoops", false);
    traceDebug = readBoolParameter(params, "trace_debug", false);

    debugView.reset(new qn::QEDIInterface(getHierarchicalName().c_str(), kq::engineComponentOf(context)));
    debugView->getTargetFeatures().targetName = typeName;
    debugView->getTargetFeatures().targetVersion = "unreleased";
    const std::vector<eslapi::QEDIParameterInfo_t>& parameters = kq::findBuiltinComponentTables(typeName)->parameters;
    debugView->initParameters(parameters.data(), static_cast<uint32_t>(parameters.size()), params);

    kq::ComponentFactory* factory = PVBusMapper_GetFactory();
    kq::Params mapperParams;
    if (traceSnoops)
        mapperParams["handling_of_upstream_snoop_requests"].assign("handle");
    kq::ComponentBase* mapper = factory->instantiate(getHierarchicalName() + ":mapper", context, mapperParams);
    addSubcomponent(mapper);
    factory->release();

    // The mapper drives the control link: it asks "remap" of the logger.
    mapper->findPort("control")->connectTo(control);
    pvbus_s.connectTo(*mapper->findPort("pvbus_s"));
    mapper->findPort("pvbus_m", 0)->connectTo(pvbus_m);

    control.remap.bind<&PVBusLogger::remap>(this);
    control.handleSnoopRequest.bind<&PVBusLogger::handleSnoopRequest>(this);

    publishPeerPort("pvbus_s", &pvbus_s);
    publishPeerPort("pvbus_m", &pvbus_m);

    kq::ComponentTrace& componentTrace = debugView->getComponentTrace();
    defineAccess(readAccess);
    defineAccess(writeAccess);
    definePreAccess(readAccessStart);
    definePreAccess(writeAccessStart);
    for (kq::EventSourceBase* source :
         std::initializer_list<kq::EventSourceBase*>{&readAccess, &writeAccess, &readAccessStart, &writeAccessStart})
        componentTrace.addTraceSource(source);
    readAccess.logger = this;
    writeAccess.logger = this;
    readAccessStart.logger = this;
    writeAccessStart.logger = this;
    if (traceSnoops) {
        defineSnoopRequest(snoopRequest);
        defineSnoopResponse(snoopResponse);
        componentTrace.addTraceSource(&snoopRequest);
        componentTrace.addTraceSource(&snoopResponse);
    }
    addQEDIInterface("", debugView.get());
}

PVBusLogger::~PVBusLogger()
{
    removeQEDIInterface("");
    debugView.reset();
}

void PVBusLogger::updateTracingState()
{
    bool active = readAccess.wantsEvents() || writeAccess.wantsEvents() || readAccessStart.wantsEvents() ||
                  writeAccessStart.wantsEvents();
    if (active == tracingActive)
        return;
    tracingActive = active;
    control.allBusMapChanging();
}

uint32_t PVBusLogger::remap(RemapRequest& request)
{
    if (tracingActive && (traceDebug || !request.accessAttributes->isDebug()))
        request.setIntermediary(this, 0);
    // Channels through the logger are not narrowed to a page here.
    request.wholeSpace = true;
    return 0;
}

template <class Access>
void PVBusLogger::trace(Tx_Result& result, uint64_t address, DownstreamRequest<Access>& request,
                        RemapContextTransactionGenerator& next, trace_pre_access_t& before, trace_access_t& after)
{
    constexpr bool isRead = std::is_same<Access, AccessRead>::value;
    const Access& access = *request.access;
    // A hop below may change the channel's attributes (a monitor drops the
    // exclusive bit): both events report them as they arrived here.
    const TransactionAttributes attributes = *request.attributes;
    const uint8_t size = static_cast<uint8_t>(access.log2BeatSize);
    const uint16_t beats = static_cast<uint16_t>(access.beats);
    const uint8_t op = static_cast<uint8_t>(access.op);
    const uint32_t user = static_cast<uint32_t>(attributes.user);
    if (access.beats != 0 && before.wantsEvents()) {
        // A read's data are not there yet.
        before.fire(address, size, beats, attributes.masterId, attributes.flags, op, user,
                    isRead ? dataBlock<kMaxAccessData>(nullptr, 0)
                           : dataBlock<kMaxAccessData>(access.data, access.totalBytes()));
    }
    const uint32_t startTime = static_cast<uint32_t>(access.latency);
    if constexpr (isRead)
        next.read(result, address, request);
    else
        next.write(result, address, request);
    if (access.beats != 0 && after.wantsEvents()) {
        after.fire(address, size, beats, attributes.masterId, attributes.flags, op, responseOf(result, attributes),
                   user, static_cast<uint32_t>(access.latency) - startTime,
                   dataBlock<kMaxAccessData>(access.data, access.totalBytes()));
    }
}

void PVBusLogger::read(Tx_Result& result, uint64_t address, DownstreamRequest<AccessRead>& request,
                       RemapContextTransactionGenerator& next)
{
    trace(result, address, request, next, readAccessStart, readAccess);
}

void PVBusLogger::write(Tx_Result& result, uint64_t address, DownstreamRequest<AccessWrite>& request,
                        RemapContextTransactionGenerator& next)
{
    trace(result, address, request, next, writeAccessStart, writeAccess);
}

void PVBusLogger::fireSnoop(const ACE::SnoopRequest& request, bool response)
{
    const uint64_t address = request.start & ~ACE::SnoopRequest::NonSecureBit;
    const uint64_t bytes = request.end >= request.start ? request.end - request.start + 1 : 0;
    const uint32_t size = static_cast<uint32_t>(bytes);
    const bool nonSecure = (request.start & ACE::SnoopRequest::NonSecureBit) != 0;
    const uint8_t domain = static_cast<uint8_t>(request.domain());
    const uint8_t op = static_cast<uint8_t>(request.op);
    const uint8_t cause = static_cast<uint8_t>(request.causingOp);
    if (!response) {
        snoopRequest.fire(address, size, nonSecure, domain, op, cause);
        return;
    }
    const uint8_t bits = request.flags();
    const bool dataTransfer = (bits & ACE::SnoopRequest::DataTransfer) != 0;
    snoopResponse.fire(address, size, nonSecure, domain, op, cause, dataTransfer,
                       (bits & ACE::SnoopRequest::Error) != 0, (bits & ACE::SnoopRequest::PassDirty) != 0,
                       (bits & ACE::SnoopRequest::IsShared) != 0, (bits & ACE::SnoopRequest::WasUnique) != 0,
                       dataBlock<kMaxSnoopData>(dataTransfer ? request.data : nullptr, bytes));
}

void PVBusLogger::handleSnoopRequest(ACE::SnoopRequest* request, bool debug)
{
    const bool traced = traceDebug || !debug;
    if (traced)
        fireSnoop(*request, false);
    control.injectSnoopRequest(request, debug);
    if (traced)
        fireSnoop(*request, true);
}

PVBusLoggerFactory::PVBusLoggerFactory()
{
    appendBuiltinParameterGroup(typeName);
}

kq::ComponentBase* PVBusLoggerFactory::instantiate(const std::string& name, scx::SimulationContext* context,
                                                   const kq::Params& params)
{
    return new PVBusLogger(name, context, params);
}

kq::ComponentFactory* PVBusLogger_GetFactory()
{
    return new PVBusLoggerFactory;
}

} // namespace pv

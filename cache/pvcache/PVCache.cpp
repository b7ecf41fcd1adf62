#include "cache/pvcache/PVCache.h"

#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/Support/PVCacheSettings.h"
#include "cache/engine/DiagnosticText.h"
#include "pv/Access.h"
#include "pv/FarAtomic.h"
#include "pv/RemapRequest.h"

#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace PVCache {

namespace {

constexpr uint64_t kAddressMask = 0x00FFFFFFFFFFFFFFull;

uint64_t readUInt(const kq::Params& params, const char* name, uint64_t fallback)
{
    uint64_t value = fallback;
    params[name].getUInt64(value);
    return value;
}

bool readBool(const kq::Params& params, const char* name, bool fallback)
{
    bool value = fallback;
    params[name].getBool(value);
    return value;
}

constexpr uint64_t kMaxStorage = 1ull << 30;

// The component's own limits on its geometry parameters, reported with
// their names; empty when the geometry is usable.
std::string geometryError(uint32_t sets, uint32_t ways, uint32_t lineLength)
{
    std::ostringstream reason;
    const uint64_t entries = static_cast<uint64_t>(sets) * ways;
    if ((lineLength & (lineLength - 1)) != 0 || lineLength < 8 || lineLength > 4096)
        reason << "cache_line_length_in_bytes (" << lineLength << ") must be a power of two from 8 to 4096";
    else if (entries * lineLength > kMaxStorage)
        reason << "number_of_sets x number_of_ways x cache_line_length_in_bytes (" << sets << " x " << ways << " x "
               << lineLength << ") exceeds " << kMaxStorage << " bytes";
    return reason.str();
}

// A product too large for 32 bits is a cache with lines, which the size
// limit refuses, not one without.
bool hasLines(uint32_t sets, uint32_t ways)
{
    return static_cast<uint64_t>(sets) * ways != 0;
}

// The factory's table, which the debug view serves with the instance's
// values.
const kq::ParameterGroup& factoryTable()
{
    static const kq::ParameterGroup table = kq::builtinParameterGroup("PVCache");
    return table;
}

// The shell's geometry, checked before the shell allocates anything. A cache
// without lines has one set of one way, which no request takes.
pv::CacheBase::geometry_t shellGeometry(uint32_t sets, uint32_t ways, uint32_t lineLength, uint32_t snoopChannels,
                                        uint32_t upstreamCount, uint32_t downstreamCount)
{
    const bool withLines = hasLines(sets, ways);
    const std::string error = geometryError(withLines ? sets : 1, withLines ? ways : 1, lineLength);
    if (!error.empty())
        throw std::invalid_argument(error);
    if (downstreamCount == 0)
        throw std::invalid_argument("a PVCache needs at least one downstream port");
    pv::CacheBase::geometry_t geometry;
    geometry.sets = withLines ? sets : 1;
    geometry.ways = withLines ? ways : 1;
    geometry.lineLength = lineLength;
    geometry.upstreamPorts = upstreamCount;
    geometry.downstreamPorts = downstreamCount;
    geometry.snoopingDownstreamPorts = snoopChannels;
    geometry.upstreamRouters = true;
    geometry.contentsViewer = true;
    geometry.parameterTable = &factoryTable();
    return geometry;
}

pv::CacheBase::engine_maker_t engineMaker(uint32_t sets, uint32_t ways)
{
    return hasLines(sets, ways) ? &pv::CacheBase::makeEngine<cache::GCache<my_cache_policies>>
                                : &pv::CacheBase::makeEngine<cache::GCache<my_zero_cache_policies>>;
}

} // namespace

ZeroAndNonZeroCache::ZeroAndNonZeroCache(const std::string& name, scx::SimulationContext* context, uint32_t sets,
                                         uint32_t ways, uint32_t lineLength, bool cacheStateModelled,
                                         bool ignoreLocalDvmMessages, uint32_t snoopChannelBitmap,
                                         uint32_t upstreamCount, uint32_t downstreamCount, const kq::Params& params)
    : pv::CacheBase(name, context, cacheStateModelled,
                    shellGeometry(sets, ways, lineLength, snoopChannelBitmap, upstreamCount, downstreamCount), params,
                    engineMaker(sets, ways)),
      clearedSignal(engine().deferredActions())
{
    engine().setReadOnly(readBool(params, "is_read_only", false));
    const bool inner = readBool(params, "is_inner_cacheable", true);
    engine().setInnerAttributes(inner);
    engine().setCmoEvictionAttributes(static_cast<cache::GCacheCore::cmo_eviction_attributes_t>(
        readUInt(params, "cmo_eviction_attributes_policy", cache::GCacheCore::CmoEvictWriteThrough)));

    // A cache without lines has no memory-type policy: these settings are
    // read and go nowhere.
    cache::MemoryTypePolicy& policy = engine().memoryTypes();
    cache::MemoryTypePolicy discarded;
    cache::MemoryTypePolicy& settings = hasLines() ? policy : discarded;
    policy.isInnerCacheable = inner;
    settings.alwaysBuffered = readBool(params, "is_always_buffered", false);
    settings.supportsWriteAllocate = readBool(params, "supports_wa", true);
    settings.supportsReadAllocate = readBool(params, "supports_ra", true);
    settings.supportsWriteBack = readBool(params, "supports_wb", true);
    settings.supportsWriteThrough = readBool(params, "supports_wt", false);
    settings.ignoreReadAllocateHints = settings.ignoreWriteAllocateHints =
        readBool(params, "ignore_allocation_hints", false);
    settings.ignoreAbortOnWriteAllocate = readBool(params, "ignore_abort_on_wa", false);
    settings.impreciseAbortOnWriteAllocate = readBool(params, "imprecise_abort_on_wa", false);
    settings.allocateExclusiveWriteThroughReads = readBool(params, "allocate_excl_wt_read", false);
    policy.recompute();

    cache::global_monitor_t& monitor = engine().globalMonitor();
    monitor.clearOnStexSuccess = readBool(params, "exclusive_monitor_clear_on_stex_success", true);
    monitor.clearOnStexAddressMismatch = readBool(params, "exclusive_monitor_clear_on_stex_address_mismatch", true);
    monitor.clearOnStoreFromSameMaster = readBool(params, "exclusive_monitor_clear_on_store_from_same_master", true);
    monitor.clearOnAtomicFromSameMaster = readBool(params, "exclusive_monitor_clear_on_atomic_from_same_master", true);
    if (hasLines())
        monitor.percentToFail = static_cast<uint32_t>(readUInt(params, "percent_of_stexes_to_fail", 0));

    cache::ShareabilityDomain& domain = engine().domain();
    domain.setMessagePort(getHierarchicalName(), &controlPort);
    domain.setIoCoherent(readBool(params, "is_iocoherent", false));
    domain.setBoundaryPorts(
        readUInt(params, "bitmap_of_downstream_ports_that_is_the_domain_boundary_for_really_non_shared", 0));
    setBitmapOfUpstreamPortsThatTreatNonSharedAsShared(
        readUInt(params, "bitmap_of_upstream_ports_that_treat_non_shared_as_shared", 0));
    broadcastInner.setValueConnector.bind<&ZeroAndNonZeroCache::onBroadcastInner>(this);
    broadcastOuter.setValueConnector.bind<&ZeroAndNonZeroCache::onBroadcastOuter>(this);
    broadcastCacheMaint.setValueConnector.bind<&ZeroAndNonZeroCache::onBroadcastCacheMaint>(this);
    controlPort.reset.bind<&ZeroAndNonZeroCache::onReset>(this);
    localDvmProcessing = !ignoreLocalDvmMessages;
    considerDownstreamAsIsh = readBool(params, "for_dvm_consider_downstream_as_ish", false);

    kq::ComponentTrace& trace = debugView().getComponentTrace();
    for (kq::EventSourceBase* source : engine().traces().statisticsSources())
        trace.addTraceSource(source);
    attributeChecker.registerWith(trace);

    publishPeerPort("broadcastinner", &broadcastInner);
    publishPeerPort("broadcastouter", &broadcastOuter);
    publishPeerPort("broadcastcachemaint", &broadcastCacheMaint);
    publishPeerPort("imprecise_error", &impreciseError);
    globalMonitorTracker = readBool(params, "enable_global_monitor_registers_and_tracker", false);
    clearedSignal.setConnected(globalMonitorTracker);
    engine().setReservationReleaseListener(&clearedSignal);
    if (globalMonitorTracker) {
        engine().setExclusiveGranule(engine().lineLength());
        trace.addTraceSource(&engine().traces().global_monitor);
    }
    publishPeerPort("exclusive_monitor_cleared", &clearedSignal.port);
    using Kind = pv::CacheLatencyPort;
    const std::pair<const char*, Kind::LatencyKind> latencies[] = {
        {"read_latency", Kind::Read},
        {"read_access_latency", Kind::ReadAccess},
        {"write_latency", Kind::Write},
        {"write_access_latency", Kind::WriteAccess},
        {"snoop_data_transfer_latency", Kind::SnoopDataTransfer},
        {"snoop_issue_latency", Kind::SnoopIssue},
        {"cache_maintenance_latency", Kind::CacheMaintenance}};
    for (const auto& [name, kind] : latencies)
        latency.port.setLatency(kind, readUInt(params, name, 0));
    latency.setBusWidths(static_cast<uint32_t>(readUInt(params, "read_bus_width_in_bytes", 8)),
                         static_cast<uint32_t>(readUInt(params, "write_bus_width_in_bytes", 8)));
    latency.setChangeListener(&engine().grantRevoker());
    publishPeerPort("ta_latency", &latency.port);
    findSnoopingPorts();
    updateFlags();
}

ZeroAndNonZeroCache::~ZeroAndNonZeroCache()
{
    engine().setReservationReleaseListener(nullptr);
}

void ZeroAndNonZeroCache::updateFlags()
{
    clearedSignal.setDeliveryMode(!getCacheStateModelled());
    pv::CacheBase::updateFlags();
    bool changed = false;
    for (uint32_t world = 0; world < 2; ++world) {
        const bool enabled = getEnabled(world == 1) && getCacheStateModelled();
        changed = changed || enabled != effectiveEnabled[world];
        effectiveEnabled[world] = enabled;
    }
    // Routes and grants taken under the old enables would bypass the cache
    // or keep going through it.
    if (changed)
        for (pv::pvbusslave_t& port : upstream)
            port.revokeRoutes();
}

uint32_t ZeroAndNonZeroCache::remap(uint32_t port, pv::RemapRequest& request)
{
    handOverDiscoveryRequest();
    pv::TransactionAttributes& attributes = request.attributes;
    applyInnerWTOuterWTSquash(static_cast<int32_t>(port), attributes);
    applyMemoryTypeSquash(attributes);
    applyTreatAsShared(static_cast<int32_t>(port), attributes);
    const uint32_t kind = attributes.kind();
    if (kind != pv::TransactionAttributes::KindPlain && kind != pv::TransactionAttributes::KindFarAtomic)
        return pv::RemapRequest::Abort;
    if (refusedInReset(attributes, request.pageAddress))
        return pv::RemapRequest::Abort;
    const bool maintenanceOp = attributes.has(pv::TransactionAttributes::CacheMaintenance);
    cache::ShareabilityDomain& domain = engine().domain();
    if (request.accessAttributes)
        request.accessAttributes->flags = attributes.flags;
    // A debugger's access looks through an enabled cache whatever its memory
    // type, and through one without lines: a newer copy may be held here,
    // above or in flight.
    if (attributes.isDebug() && getCacheStateModelled() && getEnabled(attributes.isNonSecure()))
        return 0;
    if (modelsState(attributes)) {
        attributeChecker.check(engine(), attributes.flags, !request.isRead, request.pageAddress,
                               attributes.isNonSecure());
        const bool inner = engine().innerAttributes();
        const bool cacheable = inner ? (attributes.flags & 0x0C) != 0 : attributes.outerType() >= 2;
        return (cacheable && (attributes.flags & 0xFF) != 0x33) || maintenanceOp ? 0 : 1;
    }
    // Without a window every access of a state the cache does not model goes
    // to downstream port 0 (route 1). The decision stays with the page:
    // masters keep their direct access to memory, through which a core
    // decides its own non-shareable exclusive pairs.
    const bool lookedUp = cache::MemoryTypePolicy::has(engine().memoryTypes().lookupMask, attributes.innerType());
    if (!getCacheStateModelled() && getEnabled(attributes.isNonSecure()) && lookedUp) {
        const bool exclusiveRead = attributes.isExclusive() && request.isRead;
        const bool snoopable = port < upstream.size() && !upstream[port].aceSnoopRequest.isUnbound();
        if ((!snoopable || attributes.shareability() != 0) && request.accessAttributes &&
            ((globalMonitorTracker && exclusiveRead) || domain.isWithinDomain(0, ACE::Default, attributes.flags))) {
            exclusiveMonitor->attachSnooper(request);
            attributes.flags = request.accessAttributes->flags;
        }
        if (!globalMonitorTracker && exclusiveRead && snoopable && port < 32)
            snoopForwardPorts |= 1u << port;
        // The cache performs the far atomics that stay within its domain.
        if (kind == pv::TransactionAttributes::KindFarAtomic &&
            domain.isWithinDomain(0, ACE::Default, attributes.flags))
            return 0;
    }
    if (maintenanceOp) {
        if (domain.isWithinDomain(0, ACE::CleanShared, attributes.flags) &&
            domain.translate(ACE::CleanShared, attributes.flags) == ACE::NoOperation)
            return pv::RemapRequest::ControllerEndPoint;
    } else if ((attributes.flags & 0xCC) != 0 && domain.isWithinDomain(0, ACE::Default, attributes.flags)) {
        domain.translate(ACE::ReadOnce, attributes.flags);
    }
    if (request.accessAttributes)
        request.accessAttributes->flags = attributes.flags;
    return 1;
}

template <bool IsRead, class Transaction>
pv::Tx_Result ZeroAndNonZeroCache::enter(uint32_t port, const Transaction& transaction, bool debug)
{
    pv::TransactionAttributes attributes =
        transaction.getAttributes() ? *transaction.getAttributes() : pv::TransactionAttributes();
    applyInnerWTOuterWTSquash(static_cast<int32_t>(port), attributes);
    applyMemoryTypeSquash(attributes);
    applyTreatAsShared(static_cast<int32_t>(port), attributes);
    const uint32_t bytes = transaction.getAccessByteWidth();
    uint8_t* data = const_cast<uint8_t*>(transaction.getData());
    const uint64_t address = transaction.getAddress();
    const uint32_t lineLength = engine().lineLength();
    // The engine serves one line at a time: a beat that crosses lines goes
    // in as one piece per line, and the worst status of the pieces is the
    // beat's.
    auto eachLine = [&](auto&& serve) {
        pv::Tx_Result result;
        uint32_t done = 0;
        do {
            const uint64_t piece = address + done;
            const uint32_t length = std::min<uint32_t>(bytes - done, lineLength - (piece & (lineLength - 1)));
            const pv::Tx_Result status = serve(piece, data ? data + done : nullptr, length);
            if (status.getStatus() > result.getStatus())
                result = status;
            done += length;
        } while (done < bytes);
        return result;
    };
    pv::FarAtomicRequest* farAtomic = IsRead && transaction.getAccess() ? transaction.getAccess()->farAtomic : nullptr;
    // An exclusive access whose beats span lines is never a pair: it is
    // refused whole, every beat, before any of them reaches the engine.
    if (attributes.isExclusive() && !farAtomic) {
        pv::AccessBase* access = transaction.getAccess();
        const line_piece_t piece = linePiece(access, address, data, bytes);
        const uint64_t first = piece.placed ? address - static_cast<uint64_t>(data - access->data) : address;
        const uint64_t total = piece.placed ? access->totalBytes() : bytes;
        if ((first & (lineLength - 1)) + total > lineLength) {
            if (access && access->beatStatus)
                std::fill_n(access->beatStatus, access->beats, uint8_t(pv::Tx_Result::EXCLUSIVEABORT));
            return pv::Tx_Result::EXCLUSIVEABORT;
        }
    }
    if (debug || attributes.isDebug()) {
        attributes.set(pv::TransactionAttributes::Debug, true);
        return eachLine([&](uint64_t piece, uint8_t* pieceData, uint32_t length) {
            const int32_t origin = static_cast<int32_t>(port);
            return IsRead ? engine().policyDebugRead(origin, attributes, piece, pieceData, length,
                                                     transaction.getAccess())
                          : engine().policyDebugWrite(origin, attributes, piece, pieceData, length,
                                                      transaction.getAccess());
        });
    }
    if (inReset()) {
        if (kq::pvCacheVerbosity() >= 1) {
            // Reported once per line the access touches, with its first beat there.
            const line_piece_t piece = linePiece(transaction.getAccess(), address, data, bytes);
            if (farAtomic || address == piece.first) {
                engine().countDiagnostic();
                std::ostream& os = errorStream();
                os << contentsViewerName() << ": Received a downstream request whilst cache is held in reset.\n"
                   << "This implies that the upstream system is not in reset but we are.\n"
                   << "The request from upstream was:-\n    ";
                if (farAtomic) {
                    cache::printFarAtomicRequest(os, *farAtomic, attributes, address);
                } else {
                    // The access's bytes within the beat's line, printed as the
                    // one request the line's beats make.
                    using Access = std::conditional_t<IsRead, pv::AccessRead, pv::AccessWrite>;
                    pv::Channel<Access> channel;
                    channel.attributes = attributes;
                    Access request;
                    request.log2BeatSize = transaction.getAccessWidthCode();
                    if (request.beatBytes() != 0)
                        request.beats =
                            static_cast<uint32_t>(std::max<uint64_t>(1, piece.bytes() / request.beatBytes()));
                    pv::printDownstreamRequest(os, pv::DownstreamRequest<Access>(piece.first, &request, &channel));
                }
                os << "\n";
            }
        }
        return pv::Tx_Result::ABORT;
    }
    if (farAtomic) {
        // Past the reset check only: an atomic refused there changes
        // nothing and is reported as it arrived.
        takeFarAtomic(attributes, address, *farAtomic);
        return engine().policyFarAtomic(static_cast<int32_t>(port), attributes, address, *farAtomic,
                                        modelsState(attributes), transaction.getAccess());
    }
    pv::AccessBase* access = transaction.getAccess();
    using Access = std::conditional_t<IsRead, pv::AccessRead, pv::AccessWrite>;
    Access plain;
    const ACE::ace_operation_t op =
        pv::aceOperationClass(access ? static_cast<const Access&>(*access) : plain, attributes);
    // Maintenance reaches the copies above and below even where the cache
    // keeps no state of its own.
    const bool maintenance = ACE::isCacheMaintenance(op);
    const bool cached = modelsState(attributes);
    if (!maintenance && !cached)
        return eachLine([&](uint64_t piece, uint8_t* pieceData, uint32_t length) {
            return engine().passThrough(IsRead, op, attributes, piece, pieceData, length, transaction.getAccess());
        });
    // The engine serves each request by its operation: a cache above asks
    // for lines shared or unique, hands its dirty ones over, and maintains
    // them.
    const uint64_t grantsBefore = engine().grantsMade();
    // A beat within one line may be given the line's storage, unless the
    // accesses it would let pass the engine by are charged a latency here.
    const bool grantable = (address & (lineLength - 1)) + bytes <= lineLength && !latency.chargesAccesses(IsRead);
    pv::DirectAccessOffer* offer = grantable ? transaction.getDirectAccessOffer() : nullptr;
    auto serve = [&](uint64_t piece, uint8_t* pieceData, uint32_t length) {
        return IsRead ? engine().policyRead(static_cast<int32_t>(port), attributes, piece, pieceData, length, op,
                                            access, cached, offer)
                      : engine().policyWrite(static_cast<int32_t>(port), attributes, piece, pieceData, length, op,
                                             access, cached, offer);
    };
    const bool handsOver =
        (IsRead ? op == ACE::ReadUnique : op == ACE::WriteBack || op == ACE::WriteClean) && access && data;
    const pv::Tx_Result status = handsOver ? handOverBeat(*access, address, data, bytes, serve, eachLine)
                                           : eachLine(serve);
    if (access) {
        // Where the beat starts in the access: the latency is the whole
        // access's, not the sum of each beat's rounded up on its own.
        const uint64_t offset = access->data && data >= access->data
                                    ? static_cast<uint64_t>(data - access->data)
                                    : static_cast<uint64_t>(access->beatsDone) * access->beatBytes();
        latency.account(access->op, offset, bytes, *access, engine().grantsMade() != grantsBefore);
    }
    return status;
}

ZeroAndNonZeroCache::line_piece_t ZeroAndNonZeroCache::linePiece(const pv::AccessBase* access, uint64_t address,
                                                                 const uint8_t* data, uint32_t bytes)
{
    const uint64_t lineMask = engine().lineLength() - 1;
    const line_piece_t beat{address, address + (bytes - 1), false};
    if (!access || !access->data || !data || data < access->data)
        return beat;
    const uint64_t offset = static_cast<uint64_t>(data - access->data);
    const uint64_t total = access->totalBytes();
    if (offset + bytes > total)
        return beat;
    const uint64_t first = address - offset;
    return line_piece_t{std::max(first, address & ~lineMask), std::min(first + (total - 1), address | lineMask), true};
}

template <class Serve, class EachLine>
pv::Tx_Result ZeroAndNonZeroCache::handOverBeat(const pv::AccessBase& access, uint64_t address, uint8_t* data,
                                                uint32_t bytes, Serve serve, EachLine eachLine)
{
    const line_piece_t piece = linePiece(&access, address, data, bytes);
    const uint64_t beatLast = address + (bytes - 1);
    if (!piece.placed || beatLast > piece.last)
        return eachLine(serve);
    auto heldFor = [&] {
        return std::find_if(handovers.begin(), handovers.end(),
                            [&](const handover_t& handover) { return handover.access == &access; });
    };
    if (address == piece.first) {
        uint8_t* beats = access.beatStatus ? access.beatStatus + (data - access.data) / bytes : nullptr;
        if (beats)
            std::fill_n(beats, (piece.bytes() + bytes - 1) / bytes, uint8_t(pv::Tx_Result::Undefined));
        const pv::Tx_Result status = serve(piece.first, data, static_cast<uint32_t>(piece.bytes()));
        // Other threads may have come and gone while the engine waited.
        const auto held = heldFor();
        if (held != handovers.end())
            handovers.erase(held);
        if (status.isOK() || !beats || beats[0] == pv::Tx_Result::Undefined)
            beats = nullptr;
        const pv::Tx_Result first = beats ? pv::Tx_Result(static_cast<pv::Tx_Result::Status>(beats[0])) : status;
        // After a refusal the bus hands over no further beat.
        if (first.isOK() && beatLast < piece.last)
            handovers.push_back(handover_t{&access, piece.first, piece.last, status, beats});
        return first;
    }
    // A beat whose line went in without it goes in alone.
    const auto held = heldFor();
    if (held == handovers.end() || held->last != piece.last)
        return eachLine(serve);
    const pv::Tx_Result status =
        held->beatStatus
            ? pv::Tx_Result(static_cast<pv::Tx_Result::Status>(held->beatStatus[(address - held->first) / bytes]))
            : held->status;
    if (beatLast == piece.last || !status.isOK())
        handovers.erase(held);
    return status;
}

pv::Tx_Result ZeroAndNonZeroCache::read(uint32_t port, pv::ReadTransaction transaction)
{
    return enter<true>(port, transaction, false);
}

pv::Tx_Result ZeroAndNonZeroCache::write(uint32_t port, pv::WriteTransaction transaction)
{
    return enter<false>(port, transaction, false);
}

pv::Tx_Result ZeroAndNonZeroCache::debugRead(uint32_t port, pv::ReadTransaction transaction)
{
    return enter<true>(port, transaction, true);
}

pv::Tx_Result ZeroAndNonZeroCache::debugWrite(uint32_t port, pv::WriteTransaction transaction)
{
    return enter<false>(port, transaction, true);
}

void ZeroAndNonZeroCache::serveSnoop(uint32_t, ACE::SnoopRequest& request)
{
    engine().policySnoop(request);
    latency.accountSnoop(request);
}

void ZeroAndNonZeroCache::debugACESnoopRequest(uint32_t, ACE::SnoopRequest* request, void*)
{
    if (!inReset())
        engine().policySnoop(*request);
}

DVM::error_response_t ZeroAndNonZeroCache::handleMessage(uint32_t port, bool fromUpstream, DVM::Message* message,
                                                         dvm_forward_t& forward)
{
    const DVM::error_response_t response = pv::CacheBase::handleMessage(port, fromUpstream, message, forward);
    const int32_t reach = message->domain == 1 ? 2 : 1;
    if (!considerDownstreamAsIsh && reach < engine().domain().level())
        forward.downstream = 0;
    return response;
}

void ZeroAndNonZeroCache::handleDvmMessage(bool, uint32_t, DVM::Message* message)
{
    if (!localDvmProcessing)
        return;
    // The lines hold data as well as instructions: a dirty one reaches
    // memory before it goes.
    constexpr bool kWriteBackDirty = true;
    constexpr uint32_t kSecure = 2;
    constexpr uint32_t kNonSecure = 3;
    if (message->type == DVM::Message::PhysicalInstructionCacheInvalidateKind) {
        const auto& invalidate = static_cast<const DVM::PhysicalInstructionCacheInvalidate&>(*message);
        engine().countInstructionInvalidation(0);
        const bool nonSecure = invalidate.security != static_cast<int32_t>(kSecure);
        if (invalidate.addressValid)
            engine().invalidateByAddress(invalidate.address & 0x00FFFFFFFFFFFFFFull, nonSecure, false,
                                         nonSecure ? "ICIMVAU (non-secure) received that hits dirty lines"
                                                   : "ICIMVAU (secure) received that hits dirty lines",
                                         kWriteBackDirty);
        else
            engine().invalidateAll(nonSecure, nullptr, kWriteBackDirty);
        return;
    }
    if (message->type != DVM::Message::VirtualInstructionCacheInvalidateKind)
        return;
    const auto& invalidate = static_cast<const DVM::VirtualInstructionCacheInvalidate&>(*message);
    // The cache holds physical lines: every case it acts on invalidates all
    // lines of the worlds concerned. Securities is a mask of the selectors
    // (0 both worlds, 2 secure, 3 non-secure) a case takes.
    struct virtual_case_t
    {
        int32_t regime;
        uint32_t securities;
        int32_t asidValid; // -1: either
        bool nonSecureOnly;
        const char* message;
    };
    static const char* const kGuestByAddress = "VirtualInstructionCacheInvalidate GuestOS by VA and hit dirty lines";
    static const char* const kHypAndGuest = "VirtualInstructionCacheInvalidate (ICIALLUIS) received and hit dirty lines";
    static const virtual_case_t kCases[] = {
        {0, 1u << 0, -1, false, kHypAndGuest},
        {0, 1u << kNonSecure, -1, true, kHypAndGuest},
        {2, 1u << kSecure, -1, false, "VirtualInstructionCacheInvalidate Secure by ASID and VA hit dirty lines"},
        {2, 1u << kNonSecure, 1, true, kGuestByAddress},
        {2, 1u << kNonSecure, 0, true, "VirtualInstructionCacheInvalidate GuestOS All and hit dirty lines"},
        {3, 0xF, -1, true, kGuestByAddress},
    };
    if (invalidate.security < 0 || invalidate.security > 3)
        return;
    for (uint32_t n = 0; n < sizeof kCases / sizeof kCases[0]; ++n) {
        const virtual_case_t& c = kCases[n];
        if (c.regime != invalidate.exceptionLevel || !((c.securities >> invalidate.security) & 1) ||
            (c.asidValid >= 0 && (c.asidValid != 0) != invalidate.asidValid))
            continue;
        engine().countInstructionInvalidation(n + 1);
        engine().invalidateAll(c.nonSecureOnly, c.message, kWriteBackDirty);
        return;
    }
}

void ZeroAndNonZeroCache::resetAssertHook()
{
    // The lines stay while the cache is held; the routes taken before go.
    for (pv::pvbusslave_t& port : upstream)
        port.revokeRoutes();
}

void ZeroAndNonZeroCache::resetReleaseHook()
{
    findSnoopingPorts();
}

void ZeroAndNonZeroCache::interconnectHook()
{
    findSnoopingPorts();
}

void ZeroAndNonZeroCache::findSnoopingPorts()
{
    setSnoopCapablePorts(boundSnoopPorts());
}

void ZeroAndNonZeroCache::impreciseAbort(uint64_t, uint32_t, pv::Tx_Result)
{
    if (!impreciseError.setValueConnector.isUnbound())
        engine().deferredActions().defer(this, &ZeroAndNonZeroCache::pulseImpreciseError);
}

void ZeroAndNonZeroCache::pulseImpreciseError()
{
    impreciseError.setValueConnector(kq::Signal::Asserted);
    impreciseError.setValueConnector(kq::Signal::Deasserted);
}

void ZeroAndNonZeroCache::onReset(int)
{
    if (!impreciseError.setValueConnector.isUnbound())
        impreciseError.setValueConnector(kq::Signal::Deasserted);
    // The reservations of the monitor used without modelled state outlive
    // the simulation's reset; only the reset input ends them.
    dropLines(true);
    findSnoopingPorts();
    rediscoverDvmArcs();
}

void ZeroAndNonZeroCache::clean_all()
{
    pv::CacheBase::clean_all();
    if (!inReset())
        engine().cleanAll();
}

void ZeroAndNonZeroCache::clean_by_addr(uint64_t address, bool nonSecure)
{
    pv::CacheBase::clean_by_addr(address, nonSecure);
    if (!inReset())
        engine().cleanByAddress(address, nonSecure);
}

void ZeroAndNonZeroCache::clean_by_set_way(uint32_t set, uint32_t way, bool nonSecureOnly)
{
    pv::CacheBase::clean_by_set_way(set, way, nonSecureOnly);
    if (!inReset())
        engine().cleanBySetWay(set, way, nonSecureOnly);
}

void ZeroAndNonZeroCache::invalidate_all()
{
    engine().recordInvalidateAll(false);
    engine().invalidateAll(false,
                           "Invalidate all cache maintenance operation received whilst dirty lines exist in the cache");
}

void ZeroAndNonZeroCache::invalidate_by_addr(uint64_t address, bool nonSecure)
{
    pv::CacheBase::invalidate_by_addr(address, nonSecure);
    if (!inReset())
        engine().invalidateByAddress(address, nonSecure, false,
                                     "Invalidate by address (from local core) hit dirty line");
}

void ZeroAndNonZeroCache::invalidate_by_addr_if_clean(uint64_t address, bool nonSecure)
{
    pv::CacheBase::invalidate_by_addr_if_clean(address, nonSecure);
    if (!inReset())
        engine().invalidateByAddress(address, nonSecure, true);
}

void ZeroAndNonZeroCache::invalidate_by_set_way(uint32_t set, uint32_t way, bool nonSecureOnly)
{
    pv::CacheBase::invalidate_by_set_way(set, way, nonSecureOnly);
    if (!inReset())
        engine().invalidateBySetWay(set, way, nonSecureOnly);
}

pv::Tx_Result ZeroAndNonZeroCache::preloadLine(const pv::TransactionAttributes& attributes, uint64_t address,
                                               bool makeUnique, uint64_t& response)
{
    return engine().policyPreload(attributes, address, makeUnique, &response);
}

void ZeroAndNonZeroCache::cacheSizeOverride(uint32_t lineLength, uint32_t sets, uint32_t ways)
{
    const std::string error = geometryError(sets, ways, lineLength);
    if (!error.empty()) {
        errorStream() << getHierarchicalName() << ": cacheSizeOverride refused: " << error << "\n";
        return;
    }
    pv::CacheBase::cacheSizeOverride(lineLength, sets, ways);
    updateFlags();
}

void ZeroAndNonZeroCache::setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared(uint64_t bitmap)
{
    engine().domain().setBoundaryPorts(bitmap);
}

Factory::Factory()
{
    appendBuiltinParameterGroup("PVCache");
}

kq::ComponentBase* Factory::instantiate(const std::string& name, scx::SimulationContext* context,
                                        const kq::Params& params)
{
    const uint32_t sets = static_cast<uint32_t>(readUInt(params, "number_of_sets", 2));
    const uint32_t ways = static_cast<uint32_t>(readUInt(params, "number_of_ways", 2));
    const uint32_t lineLength = static_cast<uint32_t>(readUInt(params, "cache_line_length_in_bytes", 8));
    const bool modelled = readBool(params, "cache_state_modelled", true);
    const bool ignoreLocalDvmMessages = readBool(params, "ignore_local_dvm_messages", false);
    const uint32_t snoopChannels =
        static_cast<uint32_t>(readUInt(params, "bitmap_of_downstream_ports_with_a_snoop_channel", 0xFFFFFFFF));
    return pv::CacheBase::instantiateOrRefuse(name, [&] {
        return createCache(name, context, sets, ways, lineLength, modelled, ignoreLocalDvmMessages, snoopChannels,
                           ZeroAndNonZeroCache::kPorts, ZeroAndNonZeroCache::kPorts, params);
    });
}

kq::ComponentFactory* makeFactory()
{
    return new Factory;
}

ZeroAndNonZeroCache* createCache(const std::string& name, scx::SimulationContext* context, uint32_t sets,
                                 uint32_t ways, uint32_t lineLength, bool cacheStateModelled,
                                 bool ignoreLocalDvmMessages, uint32_t snoopChannelBitmap, uint32_t upstreamCount,
                                 uint32_t downstreamCount, const kq::Params& params, pv::CacheBase_QEDI** debugView)
{
    auto* cache = new ZeroAndNonZeroCache(name, context, sets, ways, lineLength, cacheStateModelled,
                                          ignoreLocalDvmMessages, snoopChannelBitmap, upstreamCount, downstreamCount,
                                          params);
    if (debugView && cache->hasLines())
        *debugView = &cache->debugView();
    return cache;
}

} // namespace PVCache

kq::ComponentFactory* PVCache_GetFactory()
{
    return PVCache::makeFactory();
}

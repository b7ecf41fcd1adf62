// Request admission and dispatch: pieces of upstream accesses gathered by
// line, the gate of reset and cache enables, the incoming hazard record,
// and the dispatch of a request by its operation, for the coherent paths
// and the memory-type policy's paths.
#include "cache/engine/GCache_Internals.h"

#include "cache/engine/DiagnosticText.h"
#include "pv/FarAtomic.h"

#include <algorithm>
#include <iostream>

namespace cache {

void GCacheCore::fillContext(request_context_t& context, uint32_t port, const pv::TransactionAttributes& attributes,
                             ACE::ace_operation_t opClass, uint64_t address, uint8_t* bytes, int32_t widthCode,
                             request_context_t::kind_t kind) const
{
    context.kind = kind;
    context.op = opClass;
    context.attributes = attributes;
    context.exclusive = attributes.isExclusive();
    context.upstreamPort = static_cast<int32_t>(port);
    context.downstreamOrigin = -1;
    context.data = bytes;
    context.widthCode = widthCode;
    placeRequest(context, address, widthCode < 0 ? 0 : 1u << widthCode);
}

void GCacheCore::applyShareabilityOverride(request_context_t& context) const
{
    pv::TransactionAttributes& attributes = context.attributes;
    const int32_t domain = context.upstreamPort >= 0 ? owner.shareabilityOverride(context.upstreamPort) : -1;
    // Device and non-cacheable memory keep their shareability.
    if (domain < 0 || attributes.innerType() <= 1)
        return;
    if (domain != 0)
        attributes.set(pv::TransactionAttributes::Exclusive, false);
    attributes.flags = (attributes.flags & ~pv::TransactionAttributes::ShareabilityMask) |
                       (static_cast<uint32_t>(domain) << kShareabilityShift);
    context.exclusive = attributes.isExclusive();
    context.tag = makeTag(context);
    const bool shareable = !isWideShareability(static_cast<uint32_t>(domain));
    const ACE::ace_operation_t op = context.op;
    if (op <= ACE::ReadUnique)
        context.op = shareable ? ACE::ReadOnce : ACE::ReadNoSnoop;
    else if (op >= ACE::WriteNoSnoop && op <= ACE::WriteClean)
        context.op = shareable ? ACE::PseudoWriteOnce : ACE::WriteNoSnoop;
    else if (op == ACE::CleanUnique || op == ACE::MakeUnique || op == ACE::Evict || op == ACE::SynchronisationBarrier)
        context.op = ACE::NoOperation;
}

bool GCacheCore::crossesLine(const pv::AccessBase* access, uint64_t address, const uint8_t* data) const
{
    if (!access || !access->data || !data || data < access->data)
        return false;
    const uint64_t first = address - static_cast<uint64_t>(data - access->data);
    const uint64_t last = first + (access->totalBytes() ? access->totalBytes() - 1 : 0);
    return (first & ~uint64_t(ram.lineMask())) != (last & ~uint64_t(ram.lineMask()));
}

void GCacheCore::placeRequest(request_context_t& context, uint64_t address, uint32_t bytes) const
{
    context.bytes = bytes;
    uint64_t ns = context.attributes.isNonSecure() ? kNonSecure : 0;
    uint64_t first = address & kAddressMask;
    uint64_t span = bytes ? bytes : 1;
    uint64_t last = first + (span - 1);
    context.range = last > kAddressMask ? ns_addr_range_t::emptyRange() : ns_addr_range_t{ns | first, ns | last};
    context.lines = lineRangeOf(context.range);
    context.tag = makeTag(context);
}

GCacheCore::access_piece_t GCacheCore::accessPiece(const pv::AccessBase* access, uint64_t address,
                                                   const uint8_t* data, uint32_t beatBytes) const
{
    const uint64_t beatLast = address + (beatBytes ? beatBytes - 1 : 0);
    const access_piece_t alone{address, beatLast, false};
    if (!access || !access->data || !data || data < access->data || beatBytes == 0)
        return alone;
    const uint64_t offset = static_cast<uint64_t>(data - access->data);
    const uint64_t total = access->totalBytes();
    if (offset + beatBytes > total || offset > address)
        return alone;
    const uint64_t mask = ram.lineMask();
    const uint64_t first = std::max(address - offset, address & ~mask);
    const uint64_t last = std::min(address - offset + (total - 1), address | mask);
    if (beatLast > last || (address - first) % beatBytes != 0 || (last - first + 1) % beatBytes != 0)
        return alone;
    return access_piece_t{first, last, last - first + 1 > beatBytes};
}

std::vector<GCacheCore::handover_t>::iterator GCacheCore::handoverOf(const pv::AccessBase* access)
{
    return std::find_if(handovers.begin(), handovers.end(),
                        [&](const handover_t& handover) { return handover.access == access; });
}

pv::Tx_Result GCacheCore::handOverPiece(const request_context_t& context, uint64_t first, uint64_t last,
                                        pv::Tx_Result status)
{
    // Other requests may have come and gone while this one waited; an
    // answer an earlier access at the same place left is stale.
    auto held = handoverOf(context.access);
    if (held != handovers.end())
        handovers.erase(held);
    // A read below that failed part way answered each beat: the beats
    // before the failure are served.
    const uint8_t* beats =
        !status.isOK() && context.beatStatus && context.beatStatus[0] != pv::Tx_Result::Undefined
            ? context.beatStatus
            : nullptr;
    const pv::Tx_Result firstAnswer = beats ? pv::Tx_Result(static_cast<pv::Tx_Result::Status>(beats[0])) : status;
    // After a refusal the bus hands over no further beat.
    if (firstAnswer.isOK())
        handovers.push_back(handover_t{context.access, first, last, status, beats});
    return firstAnswer;
}

bool GCacheCore::laterBeatAnswer(const pv::AccessBase* access, uint64_t beat, uint32_t beatBytes, uint64_t pieceLast,
                                 pv::Tx_Result& status)
{
    auto held = handoverOf(access);
    if (held == handovers.end() || held->last != pieceLast)
        return false;
    status = held->beatStatus
                 ? pv::Tx_Result(static_cast<pv::Tx_Result::Status>(held->beatStatus[(beat - held->first) / beatBytes]))
                 : held->status;
    if (beat + (beatBytes - 1) == pieceLast || !status.isOK())
        handovers.erase(held);
    return true;
}

template <bool IsRead, class Access, class Transaction>
pv::Tx_Result GCacheCore::servePiece(uint32_t port, const Transaction& transaction)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    pv::TransactionAttributes attributes =
        transaction.getAttributes() ? *transaction.getAttributes() : pv::TransactionAttributes();
    Access plain;
    const Access& access = transaction.getAccess() ? static_cast<const Access&>(*transaction.getAccess()) : plain;
    ACE::ace_operation_t opClass = pv::aceOperationClass(access, attributes);
    const uint64_t address = transaction.getAddress();
    const int32_t widthCode = transaction.getAccessWidthCode();
    const uint32_t beatBytes = widthCode < 0 ? 0 : 1u << widthCode;
    pv::FarAtomicRequest* farAtomic = IsRead && transaction.getAccess() ? transaction.getAccess()->farAtomic : nullptr;
    const access_piece_t piece =
        accessPiece(farAtomic ? nullptr : transaction.getAccess(), address, transaction.getData(), beatBytes);
    if (heldInReset && opClass != (IsRead ? ACE::DebugRead : ACE::DebugWrite)) {
        // Reported once for each line the access touches.
        if (kq::pvCacheVerbosity() >= 1 && address == piece.first) {
            std::cerr << "Cache contents: Received a downstream request whilst cache is held in reset.\n"
                      << "This implies that the upstream system is not in reset but we are.\n"
                      << "The request from upstream was:-\n    ";
            if (farAtomic)
                printFarAtomicRequest(std::cerr, *farAtomic, attributes, address);
            else
                printRequestPiece(std::cerr, IsRead, attributes, piece.first, piece.last - piece.first + 1,
                                  widthCode);
            std::cerr << "\n";
        }
        return pv::Tx_Result::ABORT;
    }
    if (farAtomic && refusesWideOperand(*farAtomic))
        return pv::Tx_Result::ABORT;
    // An exclusive access is one request of one line: one that crosses a line
    // is refused whole.
    if (attributes.isExclusive() && !attributes.isDebug() && !farAtomic &&
        crossesLine(transaction.getAccess(), address, transaction.getData())) {
        transaction.getAccess()->finishAllBeats(pv::Tx_Result::EXCLUSIVEABORT);
        return pv::Tx_Result::EXCLUSIVEABORT;
    }
    bool gathered = piece.gathered;
    pv::Tx_Result status;
    if (gathered && address != piece.first) {
        if (laterBeatAnswer(transaction.getAccess(), address, beatBytes, piece.last, status))
            return status;
        // The line's first beat left no answer for it: it goes alone.
        gathered = false;
    }
    request_context_t context;
    // The engine only reads the data of a write.
    fillContext(context, port, attributes, opClass, address, const_cast<uint8_t*>(transaction.getData()), widthCode,
                IsRead ? request_context_t::KindRead : request_context_t::KindWrite);
    context.access = transaction.getAccess();
    if (farAtomic) {
        // A far atomic writes its operand's bytes: a shareable one as a
        // unique write.
        context.kind = request_context_t::KindFarAtomic;
        context.op = attributes.shareability() != 0 ? ACE::PseudoWriteOnce : ACE::WriteNoSnoop;
        context.exclusive = false;
        context.data = nullptr;
        placeRequest(context, address, farAtomic->getSize());
    }
    applyShareabilityOverride(context);
    if (gathered) {
        placeRequest(context, piece.first, static_cast<uint32_t>(piece.last - piece.first + 1));
        // A read below may answer the piece's beats one by one.
        const pv::AccessBase& whole = *context.access;
        if (whole.beatStatus && whole.beatBytes() == beatBytes) {
            context.beatStatus = whole.beatStatus + (transaction.getData() - whole.data) / beatBytes;
            std::fill_n(context.beatStatus, context.bytes / beatBytes, uint8_t(pv::Tx_Result::Undefined));
        }
    }
    context.offer = transaction.getDirectAccessOffer();
    try {
        const bool enabled = cacheEnable[attributes.isNonSecure() ? 1 : 0];
        if (farAtomic)
            return enabled ? admit(context, false) : forwardFarAtomic(context, true);
        status = enabled ? admit(context, IsRead) : admitUncached(context, IsRead);
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        status = pv::Tx_Result::ABORT;
    }
    return gathered ? handOverPiece(context, piece.first, piece.last, status) : status;
}

pv::Tx_Result GCacheCore::serveReadPiece(uint32_t port, const pv::ReadTransaction& transaction)
{
    return servePiece<true, pv::AccessRead>(port, transaction);
}

pv::Tx_Result GCacheCore::serveWritePiece(uint32_t port, const pv::WriteTransaction& transaction)
{
    return servePiece<false, pv::AccessWrite>(port, transaction);
}

pv::Tx_Result GCacheCore::admit(request_context_t& context, bool isRead)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    IncomingGuard guard(checker, context.lines, context.op);
    deferred.run_all();
    return dispatchRequest(context, isRead);
}

pv::Tx_Result GCacheCore::admitUncached(request_context_t& context, bool isRead)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    if (context.exclusive) {
        pv::Tx_Result decided = exclusiveAccess(context, isRead);
        if (!decided.isOK())
            return decided;
    } else {
        requestEndsReservations(context, isRead);
    }
    return forward(context, isRead, isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop, true);
}

pv::Tx_Result GCacheCore::dispatchRequest(request_context_t& context, bool isRead)
{
    // Exclusive pairs are decided here; what goes on is an ordinary access.
    if (context.exclusive && context.op != ACE::DebugRead && context.op != ACE::DebugWrite) {
        pv::Tx_Result decided = exclusiveAccess(context, isRead);
        if (!decided.isOK())
            return decided;
        context.exclusive = false;
        context.exclusiveLoad = isRead;
        context.attributes.set(pv::TransactionAttributes::Exclusive, false);
    } else if (context.op != ACE::DebugWrite) {
        requestEndsReservations(context, isRead);
    }
    for (;;) {
        uint32_t shareability = context.attributes.shareability();
        // A request counts once, as the operation that serves it.
        const bool rewritten = context.op == ACE::Default || ((context.op == ACE::ReadNoSnoop ||
                                                               context.op == ACE::WriteNoSnoop) &&
                                                              !isWideShareability(shareability));
        if (context.op < ACE::OperationCount && !rewritten)
            ++stats.operation_count[context.op];
        switch (context.op) {
        case ACE::ReadNoSnoop:
            if (isWideShareability(shareability)) {
                ++stats.read_no_snoop_count;
                if (takesLine(context))
                    return cachedRead(context, ACE::ReadNoSnoop);
                return forward(context, true, ACE::ReadNoSnoop, true);
            }
            context.op = ACE::ReadOnce;
            continue;
        case ACE::ReadOnce:
        case ACE::ReadClean:
        case ACE::ReadShared:
        case ACE::ReadNotSharedDirty:
            return readRequest(context, context.op);
        case ACE::ReadUnique:
            return readUniqueRequest(context);
        case ACE::CleanShared:
            return maintenanceRequest(context, ACE::CleanShared);
        case ACE::CleanInvalid:
        case ACE::CleanUnique:
            return maintenanceRequest(context, ACE::CleanInvalid);
        case ACE::MakeInvalid:
        case ACE::MakeUnique:
            return maintenanceRequest(context, ACE::MakeInvalid);
        case ACE::WriteNoSnoop:
            if (isWideShareability(shareability)) {
                ++stats.write_no_snoop_count;
                if (context.kind == request_context_t::KindFarAtomic)
                    return forwardFarAtomic(context, false);
                if (takesLine(context))
                    return cachedWrite(context);
                return forward(context, false, ACE::WriteNoSnoop, true);
            }
            context.op = ACE::PseudoWriteOnce;
            continue;
        case ACE::PseudoWriteOnce:
            // A far atomic of memory that no cache above may hold (device
            // memory below, or memory neither level caches) is handed on.
            if (context.kind == request_context_t::KindFarAtomic &&
                (context.attributes.outerType() <= 1 ||
                 ((context.attributes.innerType() & ~1u) == 2 && (context.attributes.outerType() & ~1u) == 2)))
                return forwardFarAtomic(context, true);
            return writeRequest(context);
        case ACE::WriteUnique:
            ++stats.write_unique_count;
            return writeRequest(context);
        case ACE::WriteLineUnique:
            ++stats.write_line_unique_count;
            return writeRequest(context);
        case ACE::WriteBack:
            ++stats.write_back_count;
            return writeBackRequest(context, ACE::WriteBack);
        case ACE::WriteClean:
            ++stats.write_clean_count;
            return writeBackRequest(context, ACE::WriteClean);
        case ACE::Evict:
            ++stats.evict_count;
            return pv::Tx_Result::OK;
        case ACE::Default:
            if (isWideShareability(shareability))
                context.op = isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop;
            else
                context.op = isRead ? ACE::ReadOnce : ACE::PseudoWriteOnce;
            continue;
        case ACE::MemoryBarrier:
            ++stats.memory_barrier_count;
            return pv::Tx_Result::OK;
        case ACE::SynchronisationBarrier:
            ++stats.synchronisation_barrier_count;
            return pv::Tx_Result::OK;
        case ACE::NoOperation:
            ++stats.no_operation_count;
            return pv::Tx_Result::OK;
        case ACE::DebugRead:
            context.exclusive = false;
            context.attributes.set(pv::TransactionAttributes::Exclusive, false);
            return debugReadRequest(context);
        case ACE::DebugWrite:
            context.exclusive = false;
            context.attributes.set(pv::TransactionAttributes::Exclusive, false);
            return debugWriteRequest(context);
        default:
            return pv::Tx_Result::ABORT;
        }
    }
}

request_context_t GCacheCore::policyContext(int32_t origin, const pv::TransactionAttributes& attributes,
                                            ACE::ace_operation_t op, uint64_t address, uint8_t* bytes, uint32_t count,
                                            request_context_t::kind_t kind) const
{
    request_context_t context;
    fillContext(context, origin < 0 ? kPreloadPort : static_cast<uint32_t>(origin), attributes, op, address, bytes, 0,
                kind);
    context.upstreamPort = origin;
    context.bytes = count;
    const uint64_t ns = attributes.isNonSecure() ? kNonSecure : 0;
    const uint64_t first = address & kAddressMask;
    const uint64_t last = first + (count ? count - 1 : 0);
    context.range = last > kAddressMask ? ns_addr_range_t::emptyRange() : ns_addr_range_t{ns | first, ns | last};
    context.lines = lineRangeOf(context.range);
    return context;
}

pv::Tx_Result GCacheCore::policyRead(int32_t origin, const pv::TransactionAttributes& attributes, uint64_t address,
                                     uint8_t* bytes, uint32_t count, ACE::ace_operation_t op,
                                     pv::AccessBase* access, bool cached, pv::DirectAccessOffer* offer)
{
    return policyAccess(true, origin, attributes, op, address, bytes, count, access, cached, offer);
}

pv::Tx_Result GCacheCore::policyAccess(bool isRead, int32_t origin, const pv::TransactionAttributes& attributes,
                                       ACE::ace_operation_t op, uint64_t address, uint8_t* data, uint32_t count,
                                       pv::AccessBase* access, bool cached, pv::DirectAccessOffer* offer)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    request_context_t context = policyContext(origin, attributes, op, address, data, count,
                                              isRead ? request_context_t::KindRead : request_context_t::KindWrite);
    context.access = access;
    context.offer = offer;
    // A read or write with a size but no buffer carries no data;
    // maintenance moves none and keeps its size.
    if (!data && !ACE::isCacheMaintenance(op))
        context.bytes = 0;
    // The maintenance and debug marks are the operation's, whatever the
    // requester set.
    const bool maintenance = cleansOrInvalidates(op);
    context.attributes.set(pv::TransactionAttributes::CacheMaintenance, maintenance);
    context.attributes.set(pv::TransactionAttributes::Debug, op == ACE::DebugRead || op == ACE::DebugWrite);
    return policyRequest(context, isRead, cached);
}

pv::Tx_Result GCacheCore::policyRequest(request_context_t& context, bool isRead, bool cached)
{
    const uint32_t type = policyMemoryType(context.attributes);
    const bool looked = allocatesLines && MemoryTypePolicy::has(memoryTypePolicy.lookupMask, type);
    for (;;) {
        const ACE::ace_operation_t op = context.op;
        if (op >= ACE::OperationCount)
            return pv::Tx_Result::ABORT;
        const uint32_t shareability = context.attributes.shareability();
        if (op == ACE::Default) {
            context.op = isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop;
            continue;
        }
        if (!isWideShareability(shareability) && (op == ACE::ReadNoSnoop || op == ACE::WriteNoSnoop)) {
            context.op = op == ACE::ReadNoSnoop ? ACE::ReadOnce : ACE::PseudoWriteOnce;
            continue;
        }
        if (op != ACE::PseudoWriteOnce && op != ACE::DebugRead && op != ACE::DebugWrite)
            ++stats.operation_count[op];
        switch (op) {
        case ACE::ReadOnce:
        case ACE::ReadClean:
        case ACE::ReadShared:
        case ACE::ReadNotSharedDirty:
            return admitPolicyRequest(
                context, [&] { return policySharedRead(context, type, looked, op != ACE::ReadOnce); });
        case ACE::ReadUnique:
            return admitPolicyRequest(context, [&] { return policyReadUnique(context, looked); });
        case ACE::PseudoWriteOnce:
        case ACE::WriteUnique:
        case ACE::WriteLineUnique:
            // Device memory is held by no cache above; any other write that
            // no line here serves takes the copies above away.
            if (type < 2)
                return passThrough(false, context.op, context.attributes, context.range.lo & kAddressMask,
                                   context.data, context.bytes, context.access, true);
            return admitPolicyRequest(context, [&] { return policyWriteRequest(context, type, looked); });
        case ACE::Evict:
        case ACE::MemoryBarrier:
        case ACE::SynchronisationBarrier:
        case ACE::NoOperation:
            return pv::Tx_Result::OK;
        case ACE::DebugRead:
        case ACE::DebugWrite: {
            pv::TransactionAttributes debug = context.attributes;
            debug.set(pv::TransactionAttributes::Exclusive, false);
            const uint64_t address = context.range.lo & kAddressMask;
            return isRead ? policyDebugRead(context.upstreamPort, debug, address, context.data, context.bytes,
                                            context.access)
                          : policyDebugWrite(context.upstreamPort, debug, address, context.data, context.bytes,
                                             context.access);
        }
        case ACE::CleanShared:
        case ACE::CleanInvalid:
        case ACE::MakeInvalid:
        case ACE::CleanUnique:
        case ACE::MakeUnique:
            return admitPolicyRequest(context, [&] { return policyMaintenanceRequest(context, cached); });
        case ACE::WriteBack:
        case ACE::WriteClean:
            return admitPolicyRequest(context, [&] { return policyWriteBackRequest(context, type); });
        default:
            // ReadNoSnoop and WriteNoSnoop, which a cache without lines
            // passes on as they are.
            if (!looked)
                return passThrough(isRead, op, context.attributes, context.range.lo & kAddressMask, context.data,
                                   context.bytes, context.access);
            return admitPolicyRequest(context, [&] {
                return isRead ? policyReadRequest(context, type) : policyWriteRequest(context, type, true);
            });
        }
    }
}

pv::Tx_Result GCacheCore::policyWrite(int32_t origin, const pv::TransactionAttributes& attributes, uint64_t address,
                                      const uint8_t* bytes, uint32_t count, ACE::ace_operation_t op,
                                      pv::AccessBase* access, bool cached, pv::DirectAccessOffer* offer)
{
    // The engine only reads the data of a write.
    return policyAccess(false, origin, attributes, op, address, const_cast<uint8_t*>(bytes), count, access, cached,
                        offer);
}

} // namespace cache

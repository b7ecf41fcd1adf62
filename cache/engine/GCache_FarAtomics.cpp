// Far atomics: performed on a held line, by the engine with a read and a
// write below, or handed on below once the copies above are gone.
#include "cache/engine/GCache_Internals.h"

#include "pv/FarAtomic.h"
#include "pv/pvbusmaster_t.h"

#include <algorithm>
#include <cstring>

namespace cache {

pv::Tx_Result GCacheCore::forwardFarAtomic(request_context_t& context, bool translates)
{
    pv::FarAtomicRequest& request = *context.access->farAtomic;
    if (allocatesLines) {
        // A line held here reaches memory and goes, so that the atomic below
        // works on the newest data.
        const pv::Tx_Result dropped = maintainOwnLine(context, ACE::CleanInvalid, nullptr);
        if (!dropped.isOK()) {
            request.setResponse(dropped);
            return dropped;
        }
    }
    // A shareable atomic leaves as its port takes a unique write.
    const pv::TransactionAttributes sent =
        leavingAttributes(downstreamPortOf(context.upstreamPort, context.op, context.range.lo), context.op,
                          context.attributes, false, translates);
    return applyFarAtomicDownstream(context.upstreamPort, false, request, sent, context.range.lo, &context);
}

bool GCacheCore::refusesWideOperand(pv::FarAtomicRequest& request)
{
    if (request.getSize() <= pv::FarAtomicRequest::kMaxSize)
        return false;
    request.setResponse(pv::Tx_Result::ABORT);
    return true;
}

pv::Tx_Result GCacheCore::performFarAtomic(const request_context_t& context, pv::FarAtomicRequest& request,
                                           uint8_t* operand)
{
    ++stats.far_atomic_count;
    uint8_t loaded[pv::FarAtomicRequest::kMaxSize] = {};
    std::memcpy(loaded, operand, request.getSize());
    const pv::Tx_Result status = request.perform(operand);
    request.setResponse(status);
    traceFarAtomic(request, context.attributes, context.range.lo, loaded, operand,
                   status.isOK() ? atomic_slave_access_t::SUCCESS : atomic_slave_access_t::WRITE_FAIL);
    return status;
}

pv::Tx_Result GCacheCore::applyFarAtomicDownstream(int32_t requester, bool apply, pv::FarAtomicRequest& request,
                                                   const pv::TransactionAttributes& attributes, uint64_t address,
                                                   const request_context_t* tagged)
{
    pv::TransactionAttributes sent = attributes;
    sent.set(pv::TransactionAttributes::Exclusive, false);
    const bool nonSecure = attributes.isNonSecure();
    const uint64_t target = (nonSecure ? kNonSecure : 0) | (address & kAddressMask);
    const uint32_t size = request.getSize();
    ++stats.far_atomic_count;
    pv::AccessBase* withTags = tagged && tagOperationOf(*tagged) ? tagged->access : nullptr;
    if (!apply && !withTags) {
        uint32_t port = owner.decodeDownstream(requester, address & kAddressMask, true, nonSecure);
        // An operand of no bytes holds its one line.
        ns_addr_range_t range = lineRangeOf(ns_addr_range_t{target, target + (size ? size - 1 : 0)});
        OutgoingDownstreamGuard outgoing(checker, checker.addOutgoingDownstream(range, ACE::WriteUnique));
        deferred.run_all();
        return owner.downstreamPort(port).farAtomic(request, sent, compactAddress(port, address & kAddressMask));
    }
    // Performed here: a read, the operation on the data, a write. An atomic
    // with an operation on its granule tags has them come up with the read
    // and go back with the write, and that operation decides on them in
    // between.
    uint32_t sizeCode = 0;
    while ((1u << sizeCode) < size)
        ++sizeCode;
    int32_t widthCode = static_cast<int32_t>(std::min<uint32_t>(sizeCode, 3));
    if (address % (1u << widthCode) != 0)
        widthCode = 0;
    uint8_t buffer[pv::FarAtomicRequest::kMaxSize] = {};
    // The operand's one or two granules.
    uint8_t granuleTags[2] = {};
    LineTagTransfer tagsUp(granuleTags, false);
    LineTagTransfer tagsDown(granuleTags, true);
    // Neither the read nor the write is the atomic itself: the level below
    // chooses their operations.
    pv::Tx_Result status = sendDownstream(requester, true, ACE::Default, sent, target, buffer, size, widthCode, true,
                                          withTags ? &tagsUp : nullptr, false);
    uint8_t loaded[pv::FarAtomicRequest::kMaxSize];
    std::memcpy(loaded, buffer, sizeof loaded);
    atomic_slave_access_t::access_result_t result = atomic_slave_access_t::READ_FAIL;
    if (status.isOK()) {
        if (withTags) {
            entry_view_t operand;
            operand.range = ns_addr_range_t{tagged->range.lo & ~uint64_t(kGranuleBytes - 1), tagged->range.hi};
            operand.granuleTags = granuleTags;
            RequesterTags decided(withTags, *tagged, operand);
            status = decided.refused() ? pv::Tx_Result(pv::Tx_Result::ABORT)
                                       : decided.complete(request.perform(buffer));
        } else {
            status = request.perform(buffer);
        }
        if (status.isOK())
            status = sendDownstream(requester, false, ACE::Default, sent, target, buffer, size, widthCode, true,
                                    withTags ? &tagsDown : nullptr, false);
        result = status.isOK() ? atomic_slave_access_t::SUCCESS : atomic_slave_access_t::WRITE_FAIL;
    }
    request.setResponse(status);
    traceFarAtomic(request, attributes, target, loaded, buffer, result);
    return status;
}

pv::Tx_Result GCacheCore::policyFarAtomic(int32_t origin, const pv::TransactionAttributes& attributes,
                                          uint64_t address, pv::FarAtomicRequest& request, bool cached,
                                          pv::AccessBase* access)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    if (refusesWideOperand(request))
        return pv::Tx_Result::ABORT;
    request_context_t context = policyContext(origin, attributes, ACE::WriteUnique, address, nullptr,
                                              request.getSize(), request_context_t::KindFarAtomic);
    context.access = access;
    pv::Tx_Result status = admitPolicyRequest(context, [&] { return policyFarAtomicRequest(context, request, cached); });
    if (!request.isPerformed() && !status.isOK())
        request.setResponse(status);
    return status;
}

pv::Tx_Result GCacheCore::policyFarAtomicRequest(request_context_t& context, pv::FarAtomicRequest& request,
                                                 bool cached)
{
    const pv::TransactionAttributes& attributes = context.attributes;
    const uint64_t key = context.lines.lo;
    const uint32_t offset = static_cast<uint32_t>(context.range.lo & ram.lineMask());
    storeEndsReservations(attributes.masterId, key, true);
    const uint32_t type = policyMemoryType(attributes);
    const bool looked = cached && allocatesLines && MemoryTypePolicy::has(memoryTypePolicy.lookupMask, type);
    // An operand that crosses a line is never performed on one.
    const bool onOneLine = looked && offset + request.getSize() <= ram.lineLength();
    uint32_t entry = onOneLine ? lookupUpstreamRequest(context) : kNoEntry;
    const bool shareable = !isWideShareability(attributes.shareability());
    uniqueWriteHit(context, entry, shareable);
    // A miss of write-back memory that allocates on writes brings the line
    // in, unique, and the atomic is performed on it; write-through memory
    // would take the atomic twice, on the line and below.
    const bool writeThrough = MemoryTypePolicy::has(memoryTypePolicy.writeThroughMask, type);
    if (entry == kNoEntry && onOneLine && MemoryTypePolicy::has(memoryTypePolicy.writeAllocateMask, type) &&
        !writeThrough) {
        countUniqueWrite(context, UniqueMissAllocating, true);
        pv::Tx_Result status;
        bool victimBusy = false;
        entry = policyAllocate(context, attributes, context.range.lo & kAddressMask, true, status, victimBusy);
        // A caller that cannot wait for the victim has the atomic performed
        // as if its type did not allocate; a failed fill, or CleanUnique
        // that finished it, is the answer.
        if (!status.isOK() && !victimBusy) {
            request.setResponse(status);
            return status;
        }
        context.entry = entry;
    }
    const bool within = shareabilityDomain.isWithinDomain(0, ACE::WriteUnique, attributes.flags);
    // Performed here within the domain, the atomic's read and write leave as
    // the domain translates the atomic's write.
    pv::TransactionAttributes sent = attributes;
    if (within)
        shareabilityDomain.translate(attributes.shareability() != 0 ? ACE::PseudoWriteOnce : ACE::WriteNoSnoop,
                                     sent.flags);
    // The memory-type policy's owner decodes by address alone.
    auto forward = [&] { return applyFarAtomicDownstream(-1, within, request, sent, context.range.lo); };
    if (entry != kNoEntry && writeThrough) {
        // A write-through line keeps its state and memory takes the atomic
        // too, first, so that the value returned is the line's.
        const pv::Tx_Result below = forward();
        if (!below.isOK() || findEntry(context.tag) != entry)
            return below;
    }
    if (entry != kNoEntry) {
        ++stats.far_atomic_count;
        pv::Tx_Result status = request.perform(lineData(entry) + offset);
        request.setResponse(status);
        if (status.isOK() && !writeThrough)
            setLineState(entry, tag::Dirty | tag::Unique, true);
        // A refused atomic is traced too: the line shows it left no mark.
        traceFarAtomicEntry(context, request);
        return status;
    }
    // Any memory but device memory and memory that neither level caches
    // (types 2 and 3 at both) may be held above, whether the cache has
    // lines or not.
    const bool heldAbove = looked || (attributes.outerType() >= 2 && attributes.cachedAtSomeLevel());
    if (!cached || !shareable || !heldAbove)
        return forward();
    return uniqueWritePastCache(
        context, looked,
        [&](uint8_t* operand) { return performFarAtomic(context, request, operand); },
        forward);
}

} // namespace cache

// Debug access: a debugger's reads and writes from above and its DebugRead
// and DebugWrite snoops from below, which see and reach every copy without
// changing a line's state.
#include "cache/engine/GCache_Internals.h"

#include <cstring>

namespace cache {

pv::Tx_Result GCacheCore::debugReadRequest(request_context_t& context)
{
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    // The answer tells the debugger where the bytes came from, as a read's
    // would.
    uint8_t said = 0;
    if (!isWideShareability(context.attributes.shareability()) && isCacheable(context.attributes)) {
        said = debugSnoopUpstream(context, ACE::DebugRead);
        if (said & ACE::SnoopRequest::DataTransfer) {
            ++stats.upstream_snoop_data_count;
            respond(context, servedAboveAnswer(said));
            return pv::Tx_Result::OK;
        }
    }
    uint32_t entry = findEntry(context.tag);
    if (entry != kNoEntry) {
        respond(context, kCopyAnswer);
        return debugReadLine(context, entry);
    }
    if (const uint8_t* flying = findInFlight(context.range)) {
        std::memcpy(context.data, flying, context.bytes);
        respond(context, kCopyAnswer);
        return pv::Tx_Result::OK;
    }
    uint8_t below = 0;
    const pv::Tx_Result status = forward(context, true, ACE::ReadNoSnoop, false, &below);
    if (status.isOK())
        respond(context, below | (said & ACE::SnoopRequest::IsShared));
    return status;
}

pv::Tx_Result GCacheCore::debugWriteRequest(request_context_t& context)
{
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    if (!debugWriteCopiesHere(context) && !isWideShareability(context.attributes.shareability()))
        debugSnoopUpstream(context, ACE::DebugWrite);
    return forward(context, false, ACE::WriteNoSnoop, false);
}

bool GCacheCore::debugWriteCopiesHere(request_context_t& context)
{
    const uint32_t entry = findEntry(context.tag);
    if (entry != kNoEntry) {
        const uint64_t held = ram.tagOf(entry);
        context.entry = entry;
        writeLine(context, false);
        // A line held unique here has no copy above.
        if (held & tag::Unique)
            return true;
    }
    // Data on its way down would otherwise bring the old bytes back.
    if (uint8_t* flying = findInFlight(context.range, true))
        copyBytes(flying, context.data, context.bytes);
    return false;
}

pv::Tx_Result GCacheCore::snoopDebugRead(request_context_t& context)
{
    ACE::SnoopRequest& answer = *context.snoop;
    uint32_t entry = findEntry(context.tag);
    if (entry != kNoEntry && context.data)
        return snoopDebugReadLine(context, entry);
    // A request from below reaches every domain above.
    const uint8_t said =
        isWideShareability(context.attributes.shareability()) ? 0 : debugSnoopUpstream(context, ACE::DebugRead, true);
    if (said & ACE::SnoopRequest::DataTransfer) {
        ++stats.upstream_snoop_data_count;
        answer.setResponse(said & kPassedUpFlags);
        return pv::Tx_Result::OK;
    }
    if (const uint8_t* flying = context.data ? findInFlight(context.range) : nullptr) {
        std::memcpy(context.data, flying, context.bytes);
        answer.setResponse(kCopyAnswer);
        return pv::Tx_Result::OK;
    }
    // The line may have come in while the caches above were asked.
    entry = findEntry(context.tag);
    if (entry != kNoEntry && context.data)
        return snoopDebugReadLine(context, entry);
    answer.setResponse(said & (ACE::SnoopRequest::IsShared | ACE::SnoopRequest::Error));
    return pv::Tx_Result::OK;
}

pv::Tx_Result GCacheCore::snoopDebugReadLine(request_context_t& context, uint32_t entry)
{
    const uint64_t word = ram.tagOf(entry);
    context.entry = entry;
    std::memcpy(context.data, lineData(entry) + (context.range.lo - (word & kLineKeyMask)), context.bytes);
    traceEntryAccess(context);
    context.snoop->setResponse(heldLineAnswer(word));
    return pv::Tx_Result::OK;
}

pv::Tx_Result GCacheCore::snoopDebugWrite(request_context_t& context)
{
    ACE::SnoopRequest& answer = *context.snoop;
    if (!context.data)
        return pv::Tx_Result::OK;
    if (debugWriteCopiesHere(context)) {
        answer.setResponse(ACE::SnoopRequest::IsShared | ACE::SnoopRequest::WasUnique);
        return pv::Tx_Result::OK;
    }
    if (isWideShareability(context.attributes.shareability()))
        return debugWriteBelow(context, nullptr);
    // The requester below writes memory itself.
    const uint8_t said = debugSnoopUpstream(context, ACE::DebugWrite, true);
    answer.setResponse(ACE::SnoopRequest::IsShared | (said & ACE::SnoopRequest::WasUnique));
    return pv::Tx_Result::OK;
}

pv::Tx_Result GCacheCore::debugWriteBelow(const request_context_t& context, uint64_t* latency)
{
    pv::TransactionAttributes debug = context.attributes;
    debug.set(pv::TransactionAttributes::Debug, true);
    return sendDownstream(-1, false, ACE::DebugWrite, debug, context.range.lo, context.data, context.bytes, 0, false,
                          nullptr, false, nullptr, latency);
}

pv::Tx_Result GCacheCore::policyDebugRead(int32_t origin, const pv::TransactionAttributes& attributes,
                                          uint64_t address, uint8_t* bytes, uint32_t count, pv::AccessBase* access)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    request_context_t context =
        policyContext(origin, attributes, ACE::DebugRead, address, bytes, count, request_context_t::KindRead);
    context.access = access;
    // A read with a size but no buffer carries no data.
    if (!bytes)
        context.bytes = 0;
    const uint32_t type = policyMemoryType(attributes);
    const bool looked = ram.realEntries() != 0 && MemoryTypePolicy::has(memoryTypePolicy.lookupMask, type);
    // The answer tells the debugger where the bytes came from, as a read's
    // would.
    if (looked) {
        const uint32_t entry = findEntry(context.tag);
        if (entry != kNoEntry) {
            respond(context, heldLineAnswer(ram.tagOf(entry)));
            return debugReadLine(context, entry);
        }
    }
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    // Device memory is never held above.
    const uint32_t shareability = attributes.shareability();
    bool sharedAbove = false;
    if ((shareability == 1 || shareability == 2) && type > 1) {
        const uint8_t said = debugSnoopUpstream(context, ACE::DebugRead);
        if (said & ACE::SnoopRequest::DataTransfer) {
            ++stats.upstream_snoop_data_count;
            respond(context, servedAboveAnswer(said));
            return pv::Tx_Result::OK;
        }
        sharedAbove = (said & ACE::SnoopRequest::IsShared) != 0;
    }
    // A line held here may have been reached with another memory type.
    if (!looked) {
        const uint32_t entry = findEntry(context.tag);
        if (entry != kNoEntry) {
            respond(context, kCopyAnswer);
            return debugReadLine(context, entry);
        }
    }
    if (const uint8_t* flying = findInFlight(context.range)) {
        std::memcpy(bytes, flying, count);
        respond(context, kCopyAnswer);
        return pv::Tx_Result::OK;
    }
    return readBelowForRequester(context, ACE::DebugRead, sharedAbove);
}

pv::Tx_Result GCacheCore::policyDebugWrite(int32_t origin, const pv::TransactionAttributes& attributes,
                                           uint64_t address, const uint8_t* bytes, uint32_t count,
                                           pv::AccessBase* access)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    if (count == 0 || !bytes)
        return pv::Tx_Result::WONTPREFETCH;
    // The engine only reads the data of a write.
    uint8_t* data = const_cast<uint8_t*>(bytes);
    request_context_t context =
        policyContext(origin, attributes, ACE::DebugWrite, address, data, count, request_context_t::KindWrite);
    context.access = access;
    if (!debugWriteCopiesHere(context) && !isWideShareability(attributes.shareability()))
        debugSnoopUpstream(context, ACE::DebugWrite);
    return policyDownstream(false, ACE::DebugWrite, attributes, address, data, count, nullptr, latencyOf(context));
}

pv::Tx_Result GCacheCore::debugReadLine(request_context_t& context, uint32_t entry)
{
    context.entry = entry;
    if (context.bytes != 0)
        return readLine(context);
    // Nothing to copy, but the line's trace shows every access that reached it.
    traceEntryAccess(context);
    return pv::Tx_Result::OK;
}

uint8_t GCacheCore::debugSnoopUpstream(const request_context_t& context, ACE::ace_operation_t op,
                                       bool everyDomain)
{
    const uint32_t targets = snoopTargets(context.upstreamPort);
    if (targets == 0)
        return 0;
    ACE::SnoopRequest snoop;
    prepareSnoop(snoop, context, op, context.data, context.range);
    if (everyDomain)
        snoop.attributes = 3;
    snoopUpstreamPorts(snoop, targets, false);
    return snoop.flags();
}

void GCacheCore::policyDebugSnoop(request_context_t& context)
{
    ACE::SnoopRequest& request = *context.snoop;
    request.response = 0;
    const uint32_t shareability = context.attributes.shareability();
    const bool shareable = shareability == 1 || shareability == 2;
    uint32_t entry = findEntry(context.tag);
    const auto answerFromLine = [&] {
        request.setResponse(heldLineAnswer(ram.tagOf(entry)));
        debugReadLine(context, entry);
    };
    if (request.op == ACE::DebugRead) {
        if (entry != kNoEntry)
            return answerFromLine();
        uint8_t said = 0;
        if (shareable) {
            said = debugSnoopUpstream(context, ACE::DebugRead);
            if (said & ACE::SnoopRequest::DataTransfer) {
                ++stats.upstream_snoop_data_count;
                request.setResponse(servedAboveAnswer(said));
                return;
            }
        }
        if (const uint8_t* flying = context.bytes ? findInFlight(context.range) : nullptr) {
            std::memcpy(context.data, flying, context.bytes);
            request.setResponse(kCopyAnswer);
            return;
        }
        entry = findEntry(context.tag);
        if (entry != kNoEntry)
            return answerFromLine();
        request.setResponse(said & ACE::SnoopRequest::IsShared);
        return;
    }
    if (entry != kNoEntry) {
        const uint64_t held = ram.tagOf(entry);
        context.entry = entry;
        if (context.bytes != 0)
            writeLine(context, false);
        if (held & tag::Unique) {
            request.setResponse(ACE::SnoopRequest::IsShared | ACE::SnoopRequest::WasUnique);
            return;
        }
    }
    if (uint8_t* flying = context.bytes ? findInFlight(context.range, true) : nullptr)
        std::memcpy(flying, context.data, context.bytes);
    if (!shareable) {
        if (context.bytes != 0 && !debugWriteBelow(context, latencyOf(context)).isOK())
            request.setResponse(ACE::SnoopRequest::Error);
        return;
    }
    const uint8_t said = debugSnoopUpstream(context, ACE::DebugWrite);
    request.setResponse(ACE::SnoopRequest::IsShared | (said & ACE::SnoopRequest::WasUnique));
}

} // namespace cache

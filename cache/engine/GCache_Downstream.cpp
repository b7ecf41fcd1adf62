// Downstream forwarding: what leaves the engine for the port the owner
// decodes, as the port and the shareability domain take it, under an
// outgoing hazard record, and the write-backs the engine makes itself.
#include "cache/engine/GCache_Internals.h"

#include "pv/pvbusmaster_t.h"

#include <algorithm>

namespace cache {

namespace {

// Reads, cache maintenance and the barriers take the read channel.
constexpr uint32_t kReadChannelOperations = 0x5807FF;
// Bits 8, 9 and 23 go when an operation leaves without its shareability.
constexpr uint32_t kClearShareabilityMask = 0xFF7FFCFF;
constexpr uint32_t kOuterBufferable = 1u << 4;

uint32_t log2Of(uint32_t bytes)
{
    uint32_t code = 0;
    while ((1u << code) < bytes)
        ++code;
    return code;
}

} // namespace

uint64_t* GCacheCore::latencyOf(const request_context_t& context)
{
    if (context.access)
        return &context.access->latency;
    return context.snoop ? &context.snoop->latency : nullptr;
}

pv::MetaData::MetaDataOpInterface* GCacheCore::tagOperationOf(const request_context_t& context)
{
    return context.access ? context.access->metaData : nullptr;
}

GCacheCore::downstream_operation_t GCacheCore::mapDownstreamOperation(uint32_t port, ACE::ace_operation_t op) const
{
    uint32_t mask = terminatedOperations(port);
    if (op < 32 && (mask >> op) & 1)
        return {ACE::NoOperation, true};
    switch (op) {
    case ACE::ReadNoSnoop:
    case ACE::ReadOnce:
    case ACE::ReadClean:
    case ACE::ReadShared:
    case ACE::ReadNotSharedDirty:
    case ACE::ReadUnique:
        return {ACE::ReadNoSnoop, true};
    case ACE::CleanShared:
    case ACE::CleanInvalid:
    case ACE::MakeInvalid:
    case ACE::DebugRead:
    case ACE::DebugWrite:
        return {op, true};
    case ACE::WriteNoSnoop:
    case ACE::PseudoWriteOnce:
    case ACE::WriteUnique:
    case ACE::WriteLineUnique:
    case ACE::WriteBack:
    case ACE::WriteClean:
        return {ACE::WriteNoSnoop, true};
    case ACE::MemoryBarrier:
        return {op, false};
    default:
        return {ACE::NoOperation, false};
    }
}

void GCacheCore::setInterleave(uint32_t port, uint8_t keptBits, uint8_t removedBits)
{
    if (interleave.size() <= port)
        interleave.resize(port + 1, {0, 0});
    interleave[port] = {keptBits, removedBits};
}

uint64_t GCacheCore::compactAddress(uint32_t port, uint64_t address) const
{
    if (port >= interleave.size())
        return address;
    uint32_t kept = interleave[port].first;
    uint32_t removed = interleave[port].second;
    uint64_t low = kept >= 64 ? ~uint64_t(0) : (uint64_t(1) << kept) - 1;
    uint64_t high = removed >= 64 ? 0 : address >> removed;
    return (high & ~low) | (address & low);
}

uint32_t GCacheCore::interleaveBlockBits(uint32_t port) const
{
    if (port >= interleave.size() || interleave[port].second == 0)
        return 64;
    return std::min<uint32_t>(interleave[port].first, 64);
}

pv::Tx_Result GCacheCore::sendDownstream(int32_t requester, bool isRead, ACE::ace_operation_t op,
                                         const pv::TransactionAttributes& attributes, uint64_t address, uint8_t* bytes,
                                         uint32_t count, int32_t widthCode, bool withHazard,
                                         pv::MetaData::MetaDataOpInterface* metaData, bool converts,
                                         uint8_t* response, uint64_t* latency, uint8_t* beatStatus)
{
    bool nonSecure = (address & kNonSecure) != 0;
    uint32_t port = downstreamPortOf(requester, op, address);
    pv::TransactionAttributes sent = attributes;
    sent.set(pv::TransactionAttributes::Exclusive, false);
    sent.set(pv::TransactionAttributes::NonSecure, nonSecure);
    sent.set(pv::TransactionAttributes::CacheMaintenance, cleansOrInvalidates(op));
    sent = leavingAttributes(port, op, sent, isRead, converts);
    // What the port terminates leaves as NoOperation.
    ACE::ace_operation_t issued = converts ? mapDownstreamOperation(port, op).op : op;
    uint64_t span = count ? count : 1;
    ns_addr_range_t range = lineRangeOf(ns_addr_range_t{address, address + (span - 1)});
    OutgoingDownstreamGuard guard(checker, withHazard ? checker.addOutgoingDownstream(range, op) : nullptr);
    deferred.run_all();
    pv::pvbusmaster_t::access_descriptor_t descriptor;
    if (count != 0 && widthCode >= 0) {
        descriptor.log2ElementSize = widthCode;
        descriptor.data = bytes;
        descriptor.count = count >> widthCode;
        descriptor.status = beatStatus;
    }
    descriptor.metaData = metaData;
    if (latency)
        descriptor.latency = *latency;
    pv::Tx_Result status;
    pv::pvbusmaster_t& downstream = owner.downstreamPort(port);
    uint64_t target = compactAddress(port, address & kAddressMask);
    if (isRead)
        downstream.read(status, sent, issued, target, descriptor);
    else
        downstream.write(status, sent, issued, target, descriptor);
    if (response)
        *response = descriptor.response;
    if (latency)
        *latency = descriptor.latency;
    return status;
}

uint32_t GCacheCore::downstreamPortOf(int32_t requester, ACE::ace_operation_t op, uint64_t address)
{
    const bool readChannel = op < 32 && ((kReadChannelOperations >> op) & 1);
    return owner.decodeDownstream(requester, address & kAddressMask, readChannel, (address & kNonSecure) != 0);
}

pv::TransactionAttributes GCacheCore::leavingAttributes(uint32_t port, ACE::ace_operation_t op,
                                                        pv::TransactionAttributes attributes, bool isRead,
                                                        bool translates) const
{
    if (translates && mapDownstreamOperation(port, op).clearShareability)
        attributes.flags &= kClearShareabilityMask;
    if (!isRead && port < 32 && ((attributeClearMask >> port) & 1))
        attributes.flags &= ~kOuterBufferable;
    return attributes;
}

pv::Tx_Result GCacheCore::forward(request_context_t& context, bool isRead, ACE::ace_operation_t op, bool withHazard,
                                  uint8_t* response)
{
    // Non-shareable and system requests keep their operation.
    return sendDownstream(context.upstreamPort, isRead, op, context.attributes, context.range.lo, context.data,
                          context.bytes, context.widthCode, withHazard, tagOperationOf(context),
                          !isWideShareability(context.attributes.shareability()), response, nullptr,
                          context.beatStatus);
}

pv::Tx_Result GCacheCore::writeBack(const request_context_t& context, PhantomLine& line, ACE::ace_operation_t op,
                                    const pv::TransactionAttributes& attributes)
{
    ++stats.write_back_of_passed_dirty_count;
    // Snoop data carry no granule tags: memory keeps its own.
    const pv::Tx_Result written =
        sendDownstream(context.upstreamPort, false, op, attributes, context.tag & kLineKeyMask, line.data,
                       lineLength(), 3, true);
    // Nobody waits for the write's answer.
    if (!written.isOK())
        reportImpreciseAbort(context.upstreamPort, context.lines.lo, written);
    return written;
}

pv::Tx_Result GCacheCore::policyDownstream(bool isRead, ACE::ace_operation_t op, pv::TransactionAttributes attributes,
                                           uint64_t address, uint8_t* bytes, uint32_t count, uint8_t* response,
                                           uint64_t* latency, pv::MetaData::MetaDataOpInterface* metaData,
                                           uint8_t* beatStatus)
{
    if (shareabilityDomain.isWithinDomain(0, op, attributes.flags)) {
        op = shareabilityDomain.translate(op, attributes.flags);
        if (op == ACE::NoOperation)
            return pv::Tx_Result::OK;
    }
    return policyDownstreamUnchanged(isRead, op, attributes, address, bytes, count, response, latency, metaData,
                                     beatStatus);
}

pv::Tx_Result GCacheCore::policyDownstreamUnchanged(bool isRead, ACE::ace_operation_t op,
                                                    pv::TransactionAttributes attributes, uint64_t address,
                                                    uint8_t* bytes, uint32_t count, uint8_t* response,
                                                    uint64_t* latency, pv::MetaData::MetaDataOpInterface* metaData,
                                                    uint8_t* beatStatus)
{
    // A piece of a beat cut at a line end may have any length: one that is
    // no power of two goes as byte beats.
    const bool powerOfTwo = (count & (count - 1)) == 0;
    const int32_t widthCode = count % 8 == 0 && address % 8 == 0 ? 3
                              : powerOfTwo                       ? static_cast<int32_t>(log2Of(count))
                                                                 : 0;
    const uint64_t target = (attributes.isNonSecure() ? kNonSecure : 0) | (address & kAddressMask);
    // The memory-type policy's owner decodes by address alone.
    return sendDownstream(-1, isRead, op, attributes, target, bytes, count, widthCode, true, metaData, false,
                          response, latency, beatStatus);
}

pv::Tx_Result GCacheCore::writeLineBelow(ACE::ace_operation_t op, const pv::TransactionAttributes& attributes,
                                         uint64_t line, uint8_t* data, uint64_t* latency,
                                         pv::MetaData::MetaDataOpInterface* tags)
{
    const pv::Tx_Result status =
        policyDownstream(false, op, attributes, line, data, ram.lineLength(), nullptr, latency, tags);
    if (!status.isOK())
        reportImpreciseAbort(-1, line, status);
    return status;
}

pv::Tx_Result GCacheCore::requestBelow(request_context_t& context, bool isRead, ACE::ace_operation_t op,
                                       uint8_t* response)
{
    return policyDownstream(isRead, op, context.attributes, context.range.lo & kAddressMask, context.data,
                            context.bytes, response, latencyOf(context), tagOperationOf(context));
}

pv::Tx_Result GCacheCore::cleanUniqueBelow(const pv::TransactionAttributes& attributes, uint64_t key,
                                           uint64_t* latency)
{
    pv::TransactionAttributes clean = attributes;
    clean.flags &= ~(pv::TransactionAttributes::CacheMaintenance | pv::TransactionAttributes::Exclusive);
    if (shareabilityDomain.isWithinDomain(0, ACE::CleanUnique, clean.flags))
        return pv::Tx_Result::OK;
    // It reads the line's range into a scratch line, which is dropped.
    PooledLine scratch(*this);
    return sendDownstream(-1, true, ACE::CleanUnique, clean, key, scratch.data(), ram.lineLength(), 3, true, nullptr,
                          false, nullptr, latency);
}

pv::Tx_Result GCacheCore::passThrough(bool isRead, ACE::ace_operation_t op, const pv::TransactionAttributes& attributes,
                                      uint64_t address, uint8_t* bytes, uint32_t count, pv::AccessBase* access,
                                      bool translated)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    // An access with no data to move is not sent.
    if (!bytes || count == 0)
        return pv::Tx_Result::WONTPREFETCH;
    const uint64_t key = lineKey(address, attributes.isNonSecure());
    if (attributes.isExclusive()) {
        const uint64_t first = key | (address & ram.lineMask());
        const ns_addr_range_t named{first, first + (count - 1)};
        if (isRead)
            reserveLine(attributes.masterId, key, named, kNoEntry);
        else if (!globalExclusiveStore(attributes, key))
            return pv::Tx_Result::EXCLUSIVEABORT;
    } else if (!isRead) {
        storeEndsReservations(attributes.masterId, key, false);
    }
    ++stats.forwarded_count;
    uint64_t* latency = access ? &access->latency : nullptr;
    pv::MetaData::MetaDataOpInterface* tags = access ? access->metaData : nullptr;
    return translated ? policyDownstream(isRead, op, attributes, address, bytes, count, nullptr, latency, tags)
                      : policyDownstreamUnchanged(isRead, op, attributes, address, bytes, count, nullptr, latency,
                                                  tags);
}

} // namespace cache

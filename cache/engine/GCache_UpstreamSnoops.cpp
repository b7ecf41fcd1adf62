// The snoops the engine sends upstream: the walk over the snoop-enabled
// ports but the requester's, the merged answer and the latency it charges.
#include "cache/engine/GCache_Internals.h"

#include "cache/coherency/OutstandingSnoopTracker.h"

namespace cache {

namespace {

// Counts a snoop walk into the open snoop set of a tracker until it ends.
class TrackedSnoop
{
public:
    explicit TrackedSnoop(outstanding_snoop_tracker::outstanding_snoop_tracker_t* tracker)
        : tracker(tracker), set(tracker ? tracker->snoopStarted() : 0)
    {
    }
    ~TrackedSnoop()
    {
        if (tracker)
            tracker->snoopDone(set);
    }
    TrackedSnoop(const TrackedSnoop&) = delete;
    TrackedSnoop& operator=(const TrackedSnoop&) = delete;

private:
    outstanding_snoop_tracker::outstanding_snoop_tracker_t* tracker;
    uint64_t set;
};
using OutgoingUpstreamGuard = ReleaseGuard<QueuedRecord, &simple_hazard_checker::releaseOutgoingUpstream>;

} // namespace

void GCacheCore::prepareSnoop(ACE::SnoopRequest& snoop, const request_context_t& context, ACE::ace_operation_t op,
                              uint8_t* buffer, const ns_addr_range_t& range) const
{
    snoop.op = op;
    snoop.data = buffer;
    snoop.start = range.lo;
    snoop.end = range.hi;
    snoop.response = 0;
    snoop.attributes = owner.snoopShareability(context.upstreamPort, context.attributes.shareability());
    snoop.causingOp = context.op;
}

pv::Tx_Result GCacheCore::snoopUpstream(ACE::SnoopRequest& snoop, const request_context_t& context, bool withHazard)
{
    const uint32_t targets = snoopTargets(context.upstreamPort);
    snoop.response = 0;
    if (targets == 0)
        return pv::Tx_Result::OK;
    const ns_addr_range_t range = lineRangeOf(ns_addr_range_t{snoop.start, snoop.end});
    OutgoingUpstreamGuard guard(checker, withHazard ? checker.acquireOutgoingUpstream(range, snoop.op) : nullptr);
    deferred.run_all();
    TrackedSnoop tracked(snoopTracker);
    const uint64_t before = snoop.latency;
    pv::Tx_Result status = snoopUpstreamPorts(snoop, targets);
    chargeLatency(context, snoop.latency - before);
    return status;
}

uint32_t GCacheCore::snoopTargets(int32_t origin) const
{
    uint32_t targets = owner.snoopEnabledPorts();
    if (origin >= 0)
        targets &= ~(1u << (origin % 32));
    return targets;
}

pv::Tx_Result GCacheCore::snoopUpstreamPorts(ACE::SnoopRequest& snoop, uint32_t ports, bool counted)
{
    const ACE::ace_operation_t op = snoop.op;
    const bool debug = op == ACE::DebugRead || op == ACE::DebugWrite;
    const bool stopsOnData = (op >= ACE::ReadOnce && op <= ACE::ReadNotSharedDirty) || op == ACE::DebugRead;
    const uint64_t issueLatency = owner.snoopIssueLatency();
    // Requests that run while a port above blocks the walk find the dirty
    // data that an earlier port passed.
    InFlightLink passed(*this, ns_addr_range_t{snoop.start, snoop.end}, snoop.data);
    uint8_t merged = 0;
    uint32_t value = 0;
    for (uint32_t port = 0; port < 32 && (ports >> port) != 0; ++port) {
        if (((ports >> port) & 1) == 0)
            continue;
        snoop.response = 0;
        snoop.latency += issueLatency;
        if (counted)
            ++stats.upstream_snoop_count;
        owner.snoopUpstreamPort(port, snoop);
        const uint8_t flags = snoop.flags();
        if (flags & ACE::SnoopRequest::DataTransfer) {
            if (counted)
                ++stats.upstream_snoop_data_count;
            if (snoop.data)
                markInFlightFilled(snoop.data);
        }
        const bool stop = (flags & ACE::SnoopRequest::WasUnique) ||
                          (stopsOnData && (flags & ACE::SnoopRequest::DataTransfer)) ||
                          (op == ACE::CleanShared && (flags & ACE::SnoopRequest::PassDirty));
        merged |= flags;
        if (snoop.responseValue() != 0)
            value = snoop.responseValue();
        const uint8_t dirtyData = ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty;
        const bool more = port + 1 < 32 && (ports >> (port + 1)) != 0;
        if ((flags & dirtyData) == dirtyData && more && !stop && !debug && snoop.data)
            passed.publish();
        if (stop)
            break;
    }
    passed.withdraw();
    snoop.setResponse(merged, value);
    return (merged & ACE::SnoopRequest::Error) ? pv::Tx_Result::ABORT : pv::Tx_Result::OK;
}

void GCacheCore::chargeLatency(const request_context_t& context, uint64_t ticks)
{
    if (uint64_t* latency = latencyOf(context))
        *latency += ticks;
}

uint64_t GCacheCore::policySnoopUpstream(ACE::ace_operation_t op, const request_context_t& context,
                                         const pv::TransactionAttributes& attributes, uint64_t key, uint8_t* line)
{
    ACE::SnoopRequest snoop;
    snoop.op = op;
    snoop.data = line;
    snoop.start = key;
    snoop.end = key | (ram.lineLength() - 1);
    snoop.attributes = attributes.shareability();
    snoop.causingOp = context.op;
    snoopUpstream(snoop, context, true);
    return snoop.response;
}

uint8_t GCacheCore::policySnoopOwnBytes(const request_context_t& context)
{
    ACE::SnoopRequest snoop;
    prepareSnoop(snoop, context, context.op, context.bytes != 0 ? context.data : nullptr, context.range);
    snoopUpstream(snoop, context, true);
    return snoop.flags();
}

} // namespace cache

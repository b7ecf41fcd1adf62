#include "cache/coherency/OutstandingSnoopTracker.h"

#include <algorithm>

namespace outstanding_snoop_tracker {

namespace {

enum comment_t : uint8_t
{
    CommentReset = 0,
    SciNoOutstandingSnoops = 8,
    NeedSwToAck = 9,
    ForceOnAckingAsSnoopsComplete = 10,
    DvmEnablesChanging = 11,
    DvmEnablesAcked = 12,
    SwAcknowledged = 13,
    SciDvmAutoAcking = 14,
    ForceOnDvmAutoAcking = 15,
    ControlOverrideDisablingSnoops = 16,
    SnoopControlChangingEnables = 17,
    ForceOnChangingEnables = 18,
    AcChannelSxChangingEnables = 19,
    SciChangingEnables = 20,
    AcChannelSxChangingDvmEnables = 21,
    ResetDvm = 22,
    ResetRemovingSwAck = 23,
    ResetForgettingSnoopSets = 24
};

uint32_t bit(uint32_t port)
{
    return 1u << (port % 32);
}

} // namespace

uint64_t outstanding_snoop_tracker_t::snoopStarted()
{
    ++current.outstanding;
    return current.id;
}

void outstanding_snoop_tracker_t::snoopDone(uint64_t id)
{
    if (id == current.id) {
        --current.outstanding;
        return;
    }
    auto set = std::find_if(sets.begin(), sets.end(), [id](const snoop_set_t& s) { return s.id == id; });
    if (set == sets.end())
        return;
    --set->outstanding;
    retireCompletedSets();
}

void outstanding_snoop_tracker_t::retireCompletedSets()
{
    while (!sets.empty() && sets.front().outstanding == 0) {
        uint32_t origin = static_cast<uint32_t>(sets.front().origin) % 32;
        sets.erase(sets.begin());
        if (--setsPerOrigin[origin] == 0)
            originDrained(origin);
    }
}

void outstanding_snoop_tracker_t::openNextSet()
{
    current.id += 1;
    current.outstanding = 0;
    current.origin = -1;
}

void outstanding_snoop_tracker_t::closeSet(uint32_t port)
{
    ++setsPerOrigin[port % 32];
    snoop_set_t closed = current;
    closed.origin = static_cast<int32_t>(port % 32);
    sets.push_back(closed);
    openNextSet();
    retireCompletedSets();
}

void outstanding_snoop_tracker_t::resetSets()
{
    sets.clear();
    openNextSet();
    uint32_t remembered[32];
    std::copy(std::begin(setsPerOrigin), std::end(setsPerOrigin), remembered);
    std::fill(std::begin(setsPerOrigin), std::end(setsPerOrigin), 0);
    for (uint32_t port = 0; port < 32; ++port) {
        if (remembered[port] != 0)
            originForgotten(port);
    }
}

void change_pending_state_machine_t::upstream_port_with_an_unsynced_snoop_change_pending_trace_t::describe()
{
    setDefaults("upstream_port_with_an_unsynced_snoop_change_pending",
                "When a change to whether to send snoop requests or DVM messages to a port is setup\n"
                "then it takes a finite period of time to take effect and the SW should poll for\n"
                "completion.  This tells you when an upstream port has a snoop change pending on\n"
                "it that hasn't been polled for completion.");
    add_field("upstream_port_index", "Upstream port index", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("pending", "Whether the change is pending or not", XTV::v1::FIELD_TYPE_BOOL, 1);
    trace_source_details::enum_values_t comments;
    comments.add(CommentReset, "reset")
        .add(SciNoOutstandingSnoops, "sci-no-outstanding-snoops-from-prior-to-transition")
        .add(NeedSwToAck, "need-sw-to-ack-change")
        .add(ForceOnAckingAsSnoopsComplete, "force-on-from-start-acking-as-outstanding-snoops-complete")
        .add(DvmEnablesChanging, "dvm-enables-changing-on-upstream-port")
        .add(DvmEnablesAcked, "dvm-enables-acked")
        .add(SwAcknowledged, "sw-acknowledged-snoop-change-enables-by-reading-Status-Register")
        .add(SciDvmAutoAcking, "sci-dvm-enables-changed-auto-acking")
        .add(ForceOnDvmAutoAcking, "force-on-from-start-dvm-enables-changed-auto-acking")
        .add(ControlOverrideDisablingSnoops, "control-override-register-is-disabling-all-snoops")
        .add(SnoopControlChangingEnables, "snoop-control-register-changing-enables")
        .add(ForceOnChangingEnables, "force-on-from-start-changing-enables")
        .add(AcChannelSxChangingEnables, "acchannelsx-changing-enables")
        .add(SciChangingEnables, "sci-changing-enables")
        .add(AcChannelSxChangingDvmEnables, "acchannelsx-changing-dvm-enables")
        .add(ResetDvm, "reset-dvm")
        .add(ResetRemovingSwAck, "reset-removing-need-for-sw-ack")
        .add(ResetForgettingSnoopSets, "reset-forgetting-about-prior-snoop-sets");
    add_field("comment", trace_source_details::field_description("Comment", comments), XTV::v1::FIELD_TYPE_ENUM, 1);
}

change_pending_state_machine_t::change_pending_state_machine_t(uint64_t seed) : rngState(seed & ((1ull << 48) - 1))
{
    trace.describe();
}

void change_pending_state_machine_t::traceChange(uint32_t port, bool pending, uint8_t comment)
{
    trace.fire(port, pending, comment);
}

bool change_pending_state_machine_t::isPortPending(uint32_t port) const
{
    return ((needsSwAck | dvmChangePending | unsynced) & bit(port)) != 0;
}

uint32_t change_pending_state_machine_t::portStatus(uint32_t port) const
{
    if (unsynced & bit(port))
        return 4;
    if ((needsSwAck & bit(port)) || dvmChangePending != 0)
        return 3;
    return 0;
}

void change_pending_state_machine_t::enablesChanged(uint32_t oldEnables, uint32_t newEnables, uint32_t reason)
{
    if (oldEnables == newEnables) {
        if (unsynced == 0)
            allChangesSynced();
        return;
    }
    uint32_t changed = oldEnables ^ newEnables;
    for (uint32_t port = 0; port < 32; ++port) {
        if (!(changed & bit(port)))
            continue;
        uint8_t comment = CommentReset;
        bool tracked = true;
        switch (reason) {
        case ControlOverrideDisablesSnoops:
            forcedOn &= ~bit(port);
            comment = ControlOverrideDisablingSnoops;
            break;
        case SnoopControlRegister:
            forcedOn &= ~bit(port);
            comment = SnoopControlChangingEnables;
            break;
        case ForceOnFromStart:
            forcedOn |= bit(port);
            needsSwAck &= ~bit(port);
            comment = ForceOnChangingEnables;
            break;
        case Reset:
            tracked = false;
            break;
        case AcChannelSx:
            comment = AcChannelSxChangingEnables;
            tracked = false;
            break;
        case SystemCoherencyInterface:
            comment = SciChangingEnables;
            break;
        default:
            break;
        }
        traceChange(port, true, comment);
        if (tracked) {
            unsynced |= bit(port);
            closeSet(port);
        }
    }
}

void change_pending_state_machine_t::originDrained(uint32_t port)
{
    unsynced &= ~bit(port);
    uint8_t comment;
    if (sciPorts & bit(port)) {
        comment = SciNoOutstandingSnoops;
    } else if (forcedOn & bit(port)) {
        forcedOn &= ~bit(port);
        comment = ForceOnAckingAsSnoopsComplete;
    } else {
        needsSwAck |= bit(port);
        comment = NeedSwToAck;
    }
    traceChange(port, isPortPending(port), comment);
    if (unsynced == 0)
        allChangesSynced();
}

void change_pending_state_machine_t::dvmEnablesChanged(uint32_t port, uint32_t reason)
{
    uint8_t comment = CommentReset;
    switch (reason) {
    case ControlOverrideDisablesSnoops:
    case SnoopControlRegister:
        dvmChangePending |= bit(port);
        comment = DvmEnablesChanging;
        break;
    case ForceOnFromStart:
        dvmChangePending &= ~bit(port);
        comment = ForceOnDvmAutoAcking;
        break;
    case Reset:
        dvmChangePending &= ~bit(port);
        comment = ResetDvm;
        break;
    case AcChannelSx:
        dvmChangePending &= ~bit(port);
        comment = AcChannelSxChangingDvmEnables;
        break;
    case SystemCoherencyInterface:
        dvmChangePending &= ~bit(port);
        comment = SciDvmAutoAcking;
        break;
    default:
        break;
    }
    traceChange(port, isPortPending(port), comment);
}

bool change_pending_state_machine_t::drawAcknowledges()
{
    constexpr uint64_t mask = (1ull << 48) - 1;
    uint64_t first = (rngState * 0x5DEECE66Dull + 0xB) & mask;
    uint64_t second = (first * 0x5DEECE66Dull + 0xB) & mask;
    rngState = second;
    uint32_t draw = static_cast<uint32_t>((first >> 17) & 0x7FFFFFFF) | static_cast<uint32_t>(second & 0x80000000u);
    return draw % 100 < 20;
}

void change_pending_state_machine_t::traceChangedPorts(uint32_t before, uint32_t after, uint8_t comment)
{
    uint32_t changed = before ^ after;
    if (changed == 0 || !trace.wantsEvents())
        return;
    uint32_t highest = 31 - static_cast<uint32_t>(__builtin_clz(changed));
    for (uint32_t port = 0; port <= highest; ++port)
        traceChange(port, isPortPending(port), comment);
}

bool change_pending_state_machine_t::pollChangePending(bool noAutoAcknowledge)
{
    if (unsynced != 0)
        return true;
    uint32_t dvmBefore = dvmChangePending;
    uint32_t ackBefore = needsSwAck;
    if (!noAutoAcknowledge) {
        if (dvmChangePending != 0 && drawAcknowledges())
            dvmChangePending = 0;
        if (ackBefore != 0 && dvmChangePending == 0 && drawAcknowledges())
            needsSwAck = 0;
    }
    bool pending = needsSwAck != 0 || dvmChangePending != 0;
    traceChangedPorts(dvmBefore, dvmChangePending, DvmEnablesAcked);
    traceChangedPorts(ackBefore, needsSwAck, SwAcknowledged);
    return pending;
}

void change_pending_state_machine_t::resetChangeTracking()
{
    if (trace.wantsEvents()) {
        for (uint32_t port = 0; port < 32; ++port) {
            if (unsynced & bit(port))
                traceChange(port, false, ResetForgettingSnoopSets);
            if (needsSwAck & bit(port))
                traceChange(port, false, ResetRemovingSwAck);
            if (dvmChangePending & bit(port))
                traceChange(port, false, ResetDvm);
        }
    }
    unsynced = 0;
    needsSwAck = 0;
    forcedOn = 0;
    dvmChangePending = 0;
    resetSets();
}

} // namespace outstanding_snoop_tracker

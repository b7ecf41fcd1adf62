#include "cache/GCache.h"

#include "Framework/Core/Support/EnvironmentVariables.h"
#include "cache/OutstandingSnoopTracker.h"
#include "pv/Access.h"
#include "pv/pvbusmaster_t.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace cache {

namespace {

constexpr uint64_t kNonSecure = 1ull << 63;
constexpr uint64_t kAddressMask = 0x00FFFFFFFFFFFFFFull;
constexpr uint64_t kLineKeyMask = 0x80FFFFFFFFFFFFF8ull;
constexpr uint32_t kDefaultTerminated = 0x00020600;
constexpr uint32_t kShareabilityShift = 8;

bool isWideShareability(uint32_t shareability)
{
    return shareability == 0 || shareability == 3;
}

uint64_t rangeBytes(const ns_addr_range_t& range)
{
    return range.empty() ? 0 : range.hi - range.lo + 1;
}

// Releases an incoming hazard record on every way out of a request.
class IncomingGuard
{
public:
    IncomingGuard(simple_hazard_checker& checker, const ns_addr_range_t& range, uint32_t op)
        : checker(checker), op(op), record(checker.acquireIncoming(range, op))
    {
    }
    ~IncomingGuard() { checker.releaseIncoming(record, op); }
    IncomingGuard(const IncomingGuard&) = delete;
    IncomingGuard& operator=(const IncomingGuard&) = delete;

private:
    simple_hazard_checker& checker;
    uint32_t op;
    simple_hazard_checker::queued_hazard_record_t* record;
};

// Releases a hazard record of an upstream snoop or a downstream send on every
// way out.
template <class Record, void (simple_hazard_checker::*Release)(Record*)>
class ReleaseGuard
{
public:
    ReleaseGuard(simple_hazard_checker& checker, Record* record) : checker(checker), record(record) {}
    ~ReleaseGuard() { (checker.*Release)(record); }
    ReleaseGuard(const ReleaseGuard&) = delete;
    ReleaseGuard& operator=(const ReleaseGuard&) = delete;

private:
    simple_hazard_checker& checker;
    Record* record;
};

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

using QueuedRecord = simple_hazard_checker::queued_hazard_record_t;
using UpstreamGuard = ReleaseGuard<QueuedRecord, &simple_hazard_checker::releaseUpstream>;
using OutgoingUpstreamGuard = ReleaseGuard<QueuedRecord, &simple_hazard_checker::releaseOutgoingUpstream>;
using OutgoingDownstreamGuard =
    ReleaseGuard<simple_hazard_checker::hazard_record_t, &simple_hazard_checker::removeOutgoingDownstream>;

} // namespace

// A phantom entry held for one request: its line is visible to lookups of
// data in flight while the request holds it.
class GCacheCore::PhantomLine
{
public:
    PhantomLine(GCacheCore& engine, const ns_addr_range_t& lines) : engine(engine), range(lines)
    {
        entry = engine.allocatePhantomEntry();
        if (entry != kNoEntry)
            data = engine.lineData(entry);
    }
    ~PhantomLine()
    {
        unlink();
        if (entry != kNoEntry)
            engine.releasePhantomEntry(entry);
    }
    PhantomLine(const PhantomLine&) = delete;
    PhantomLine& operator=(const PhantomLine&) = delete;

    bool valid() const { return entry != kNoEntry; }
    // Makes the line's data visible as data in flight.
    void link()
    {
        if (!linked)
            engine.inFlight.push_back(this);
        linked = true;
    }
    void unlink()
    {
        if (linked)
            engine.inFlight.erase(std::find(engine.inFlight.begin(), engine.inFlight.end(), this));
        linked = false;
    }

    GCacheCore& engine;
    ns_addr_range_t range;
    uint32_t entry = kNoEntry;
    uint8_t* data = nullptr;
    bool linked = false;
};

// Its base follows its prefix.
long verbosity()
{
    static const long level = [] {
        std::string text;
        if (!BKEnvironmentVariables::try_get_env("QUARN_PVCACHE_VERBOSE", text, true))
            return 0L;
        return std::strtol(text.c_str(), nullptr, 0);
    }();
    return level;
}

GCacheCore::GCacheCore(engine_owner_if& owner, bool selectsInnerMemoryType)
    : selectsInnerMemoryType(selectsInnerMemoryType), owner(owner)
{
    checker.pair.deferred_actions = &deferred;
}

GCacheCore::~GCacheCore() = default;

bool GCacheCore::configureGeometry(uint32_t newSets, uint32_t newWays, uint32_t lineLength, uint32_t phantomEntries,
                                   std::string& error, bool withStorage)
{
    if (lineLength < 8 || lineLength > kMaxLineLength || (lineLength & (lineLength - 1)) != 0) {
        error = "the line length must be a power of two from 8 to 4096 bytes, not " + std::to_string(lineLength);
        return false;
    }
    if (phantomEntries == 0) {
        error = "the cache needs at least one phantom entry";
        return false;
    }
    uint64_t real = static_cast<uint64_t>(newSets) * newWays;
    uint64_t total = real + phantomEntries;
    // The entry index must stay below kNoEntry and the data must fit memory.
    if (total >= kNoEntry || total > (uint64_t(1) << 40) / lineLength) {
        error = "the cache geometry " + std::to_string(newSets) + " sets x " + std::to_string(newWays) + " ways x " +
                std::to_string(lineLength) + " bytes is too large";
        return false;
    }
    sets = newSets;
    ways = newWays;
    lineBytes = lineLength;
    realEntries = static_cast<uint32_t>(real);
    totalEntries = static_cast<uint32_t>(total);
    inUse = realEntries;
    // Fresh vectors, so that a smaller store gives its memory back.
    const size_t entries = withStorage ? totalEntries : 0;
    tags = std::vector<uint64_t>(entries, 0);
    phantomBusy = std::vector<bool>(entries, false);
    data = std::vector<uint8_t>(entries * lineLength, 0);
    inFlight.clear();
    return true;
}

void GCacheCore::setTerminatedOperations(uint32_t port, uint32_t mask)
{
    if (terminated.size() <= port)
        terminated.resize(port + 1, kDefaultTerminated);
    terminated[port] = mask;
}

void GCacheCore::clearExclusiveMonitor()
{
    for (exclusive_slot_t& slot : exclusiveSlots)
        slot = exclusive_slot_t();
    nextExclusiveSlot = 0;
}

bool GCacheCore::isCacheable(const pv::TransactionAttributes& attributes) const
{
    uint32_t type = selectsInnerMemoryType ? attributes.innerType() : attributes.outerType();
    return type > 1;
}

ns_addr_range_t GCacheCore::lineRangeOf(const ns_addr_range_t& range) const
{
    if (range.empty())
        return range;
    uint64_t mask = lineBytes - 1;
    return ns_addr_range_t{range.lo & ~mask, range.hi | mask};
}

uint64_t GCacheCore::makeTag(const request_context_t& context) const
{
    uint32_t flags = context.attributes.flags;
    uint64_t tag = (context.range.lo & kNonSecure) | (context.range.lo & kAddressMask & ~uint64_t(lineBytes - 1));
    tag &= ~uint64_t(7);
    if (flags & 0xC)
        tag |= 1ull << 56;
    if (flags & 0xC0)
        tag |= 1ull << 57;
    tag |= static_cast<uint64_t>((flags >> kShareabilityShift) & 3) << 58;
    return tag;
}

void GCacheCore::fillContext(request_context_t& context, uint32_t port, const pv::TransactionAttributes& attributes,
                             ACE::ace_operation_t opClass, uint64_t address, uint8_t* bytes, int32_t widthCode,
                             request_context_t::kind_t kind) const
{
    context.kind = kind;
    context.op = opClass;
    context.attributes = attributes;
    context.exclusive = attributes.isExclusive();
    context.upstreamPort = static_cast<int32_t>(port);
    context.data = bytes;
    context.widthCode = widthCode;
    context.bytes = widthCode < 0 ? 0 : 1u << widthCode;
    uint64_t ns = attributes.isNonSecure() ? kNonSecure : 0;
    uint64_t first = address & kAddressMask;
    uint64_t span = context.bytes ? context.bytes : 1;
    uint64_t last = first + (span - 1);
    context.range = last > kAddressMask ? ns_addr_range_t::emptyRange() : ns_addr_range_t{ns | first, ns | last};
    context.lines = lineRangeOf(context.range);
    context.tag = makeTag(context);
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
    if (heldInReset && opClass != (IsRead ? ACE::DebugRead : ACE::DebugWrite)) {
        if (verbosity() >= 1) {
            std::cerr << "Cache contents: Received a downstream request whilst cache is held in reset.\n"
                      << "This implies that the upstream system is not in reset but we are.\n"
                      << "The request from upstream was:-\n    " << (IsRead ? "read" : "write") << " 0x" << std::hex
                      << transaction.getAddress() << std::dec << " ";
            pv::printTransactionAttributesFull(std::cerr, attributes);
            std::cerr << "\n";
        }
        return pv::Tx_Result::ABORT;
    }
    request_context_t context;
    // The engine only reads the data of a write.
    fillContext(context, port, attributes, opClass, transaction.getAddress(),
                const_cast<uint8_t*>(transaction.getData()), transaction.getAccessWidthCode(),
                IsRead ? request_context_t::KindRead : request_context_t::KindWrite);
    try {
        return cacheEnable[attributes.isNonSecure() ? 1 : 0] ? admit(context, IsRead) : admitUncached(context, IsRead);
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        return pv::Tx_Result::ABORT;
    }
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
        if (isRead) {
            exclusiveLoad(context);
        } else {
            pv::Tx_Result refused = exclusiveStore(context);
            if (!refused.isOK())
                return refused;
        }
    } else if (!isRead) {
        breakReservations(context);
    }
    return forward(context, isRead, isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop, true);
}

pv::Tx_Result GCacheCore::dispatchRequest(request_context_t& context, bool isRead)
{
    // Exclusive pairs are decided here; what goes on is an ordinary access.
    if (context.exclusive && context.op != ACE::DebugRead && context.op != ACE::DebugWrite) {
        if (isRead) {
            exclusiveLoad(context);
        } else {
            pv::Tx_Result refused = exclusiveStore(context);
            if (!refused.isOK())
                return refused;
        }
        context.exclusive = false;
        context.attributes.set(pv::TransactionAttributes::Exclusive, false);
    } else if (!isRead && context.op != ACE::DebugWrite) {
        breakReservations(context);
    }
    for (;;) {
        uint32_t shareability = context.attributes.shareability();
        if (context.op < ACE::OperationCount)
            ++stats.operation_count[context.op];
        switch (context.op) {
        case ACE::ReadNoSnoop:
            if (isWideShareability(shareability)) {
                ++stats.read_no_snoop_count;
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
                return forward(context, false, ACE::WriteNoSnoop, true);
            }
            context.op = ACE::PseudoWriteOnce;
            continue;
        case ACE::PseudoWriteOnce:
            return writeRequest(context);
        case ACE::WriteUnique:
            ++stats.write_unique_count;
            return writeRequest(context);
        case ACE::WriteLineUnique:
            ++stats.write_line_unique_count;
            return writeRequest(context);
        case ACE::WriteBack:
            ++stats.write_back_count;
            ++stats.write_back_forward_count;
            return forward(context, false, ACE::WriteBack, true);
        case ACE::WriteClean:
            ++stats.write_clean_count;
            ++stats.write_clean_forward_count;
            return forward(context, false, ACE::WriteClean, true);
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

void GCacheCore::prepareSnoop(ACE::SnoopRequest& snoop, const request_context_t& context, ACE::ace_operation_t op,
                              uint8_t* buffer, const ns_addr_range_t& range) const
{
    snoop.op = op;
    snoop.data = buffer;
    snoop.start = range.lo;
    snoop.end = range.hi;
    snoop.response = 0;
    snoop.attributes = context.attributes.shareability();
    snoop.causingOp = context.op;
}

void GCacheCore::snoopUpstream(ACE::SnoopRequest& snoop, int32_t origin, bool withHazard)
{
    uint32_t targets = owner.snoopEnabledPorts();
    if (origin >= 0 && origin < 32)
        targets &= ~(1u << origin);
    snoop.response = 0;
    if (targets == 0)
        return;
    ns_addr_range_t range{snoop.start, snoop.end};
    OutgoingUpstreamGuard guard(checker, withHazard ? checker.acquireOutgoingUpstream(range, snoop.op) : nullptr);
    deferred.run_all();
    ++stats.upstream_snoop_count;
    TrackedSnoop tracked(snoopTracker);
    uint64_t merged = 0;
    for (uint32_t port = 0; port < 32; ++port) {
        if (!(targets & (1u << port)))
            continue;
        ACE::SnoopRequest one = snoop;
        one.response = 0;
        owner.snoopUpstreamPort(port, one);
        merged |= one.response;
    }
    snoop.response = merged;
    if (merged & ACE::SnoopRequest::DataTransfer)
        ++stats.upstream_snoop_data_count;
}

pv::Tx_Result GCacheCore::sendDownstream(bool isRead, ACE::ace_operation_t op,
                                         const pv::TransactionAttributes& attributes, uint64_t address, uint8_t* bytes,
                                         uint32_t count, int32_t widthCode, bool withHazard)
{
    bool nonSecure = (address & kNonSecure) != 0;
    uint32_t port = owner.decodeDownstream(address & kAddressMask, isRead, nonSecure);
    uint32_t mask = port < terminated.size() ? terminated[port] : kDefaultTerminated;
    if (op < 32 && (mask >> op) & 1)
        return pv::Tx_Result::OK;
    pv::TransactionAttributes sent = attributes;
    sent.set(pv::TransactionAttributes::Exclusive, false);
    sent.set(pv::TransactionAttributes::NonSecure, nonSecure);
    sent.set(pv::TransactionAttributes::CacheMaintenance, op >= ACE::CleanShared && op <= ACE::MakeInvalid);
    uint64_t span = count ? count : 1;
    ns_addr_range_t range = lineRangeOf(ns_addr_range_t{address, address + (span - 1)});
    OutgoingDownstreamGuard guard(checker, withHazard ? checker.addOutgoingDownstream(range, op) : nullptr);
    deferred.run_all();
    pv::pvbusmaster_t::access_descriptor_t descriptor;
    if (count != 0 && widthCode >= 0) {
        descriptor.log2ElementSize = widthCode;
        descriptor.data = bytes;
        descriptor.count = count >> widthCode;
    }
    pv::Tx_Result status;
    ACE::ace_operation_t issued = op;
    pv::pvbusmaster_t& downstream = owner.downstreamPort(port);
    if (isRead)
        downstream.read(status, sent, issued, address & kAddressMask, descriptor);
    else
        downstream.write(status, sent, issued, address & kAddressMask, descriptor);
    return status;
}

pv::Tx_Result GCacheCore::forward(request_context_t& context, bool isRead, ACE::ace_operation_t op, bool withHazard)
{
    return sendDownstream(isRead, op, context.attributes, context.range.lo, context.data, context.bytes,
                          context.widthCode, withHazard);
}

pv::Tx_Result GCacheCore::writeBack(const request_context_t& context, PhantomLine& line)
{
    ++stats.write_back_of_passed_dirty_count;
    // Lookups see the line as data in flight until it has reached memory.
    tags[line.entry] = context.tag | 1;
    line.link();
    uint64_t address = context.tag & kLineKeyMask;
    return sendDownstream(false, ACE::WriteBack, context.attributes, address, line.data, lineBytes, 3, true);
}

uint32_t GCacheCore::allocatePhantomEntry()
{
    for (;;) {
        for (uint32_t entry = realEntries; entry < totalEntries; ++entry) {
            if (!phantomBusy[entry]) {
                phantomBusy[entry] = true;
                inUse = std::max(inUse, entry + 1);
                checker.markEntryBusy(entry, ACE::WriteBack);
                return entry;
            }
        }
        if (!checker.enabled())
            return kNoEntry;
        checker.waitForChange();
    }
}

void GCacheCore::releasePhantomEntry(uint32_t entry)
{
    tags[entry] = 0;
    phantomBusy[entry] = false;
    while (inUse > realEntries && !phantomBusy[inUse - 1] && !(tags[inUse - 1] & 1))
        --inUse;
    checker.markEntryFree(entry, ACE::WriteBack);
}

uint32_t GCacheCore::findEntry(uint64_t tag) const
{
    auto matches = [&](uint32_t entry) { return (tags[entry] & 1) && ((tags[entry] ^ tag) & kLineKeyMask) == 0; };
    if (sets != 0 && ways != 0) {
        uint32_t set = static_cast<uint32_t>(((tag & kAddressMask) / lineBytes) % sets);
        for (uint32_t entry = set * ways; entry < (set + 1) * ways; ++entry) {
            if (matches(entry))
                return entry;
        }
    }
    for (uint32_t entry = realEntries; entry < inUse; ++entry) {
        if (matches(entry))
            return entry;
    }
    return kNoEntry;
}

const uint8_t* GCacheCore::findInFlight(const ns_addr_range_t& range) const
{
    for (const PhantomLine* line : inFlight) {
        if (!range.empty() && line->range.lo <= range.lo && line->range.hi >= range.hi)
            return line->data + (range.lo - line->range.lo);
    }
    return nullptr;
}

pv::Tx_Result GCacheCore::readRequest(request_context_t& context, ACE::ace_operation_t snoopOp)
{
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    if (isCacheable(context.attributes)) {
        ACE::SnoopRequest snoop;
        prepareSnoop(snoop, context, snoopOp, context.data, context.range);
        snoopUpstream(snoop, context.upstreamPort, true);
        if (snoop.response & ACE::SnoopRequest::DataTransfer)
            return pv::Tx_Result::OK;
    }
    return forward(context, true, ACE::ReadNoSnoop, true);
}

pv::Tx_Result GCacheCore::readUniqueRequest(request_context_t& context)
{
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    if (!isCacheable(context.attributes))
        return forward(context, true, ACE::ReadNoSnoop, true);
    PhantomLine line(*this, context.lines);
    if (!line.valid())
        return pv::Tx_Result::ABORT;
    ACE::SnoopRequest snoop;
    prepareSnoop(snoop, context, ACE::ReadUnique, line.data, context.lines);
    snoopUpstream(snoop, context.upstreamPort, true);
    if (!(snoop.response & ACE::SnoopRequest::DataTransfer))
        return forward(context, true, ACE::ReadNoSnoop, true);
    std::memcpy(context.data, line.data + (context.range.lo - context.lines.lo), context.bytes);
    if (!(snoop.response & ACE::SnoopRequest::PassDirty))
        return pv::Tx_Result::OK;
    // The requester takes only part of the dirty line: the line goes to memory.
    return writeBack(context, line);
}

pv::Tx_Result GCacheCore::writeRequest(request_context_t& context)
{
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    if (!isCacheable(context.attributes))
        return forward(context, false, ACE::WriteNoSnoop, true);
    PhantomLine line(*this, context.lines);
    if (!line.valid())
        return pv::Tx_Result::ABORT;
    ACE::SnoopRequest snoop;
    prepareSnoop(snoop, context, ACE::CleanInvalid, line.data, context.lines);
    snoopUpstream(snoop, context.upstreamPort, true);
    if (!(snoop.response & ACE::SnoopRequest::PassDirty))
        return forward(context, false, ACE::WriteNoSnoop, true);
    // A peer passed its dirty line: the write merges into it and the whole
    // line goes to memory.
    std::memcpy(line.data + (context.range.lo - context.lines.lo), context.data, context.bytes);
    return writeBack(context, line);
}

pv::Tx_Result GCacheCore::maintenanceRequest(request_context_t& context, ACE::ace_operation_t snoopOp)
{
    if (isCacheable(context.attributes) || context.attributes.shareability() != 0) {
        PhantomLine line(*this, context.lines);
        if (!line.valid())
            return pv::Tx_Result::ABORT;
        ACE::SnoopRequest snoop;
        prepareSnoop(snoop, context, snoopOp, snoopOp == ACE::MakeInvalid ? nullptr : line.data, context.lines);
        snoopUpstream(snoop, context.upstreamPort, true);
        if (snoopOp != ACE::MakeInvalid && (snoop.response & ACE::SnoopRequest::PassDirty)) {
            pv::Tx_Result written = writeBack(context, line);
            if (!written.isOK())
                return written;
        }
    }
    // The operation goes on to the caches below, without data.
    return sendDownstream(false, snoopOp, context.attributes, context.range.lo, nullptr, 0, -1, true);
}

pv::Tx_Result GCacheCore::debugReadRequest(request_context_t& context)
{
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    uint32_t shareability = context.attributes.shareability();
    if (!isWideShareability(shareability) && isCacheable(context.attributes)) {
        ACE::SnoopRequest snoop;
        prepareSnoop(snoop, context, ACE::DebugRead, context.data, context.range);
        snoopUpstream(snoop, context.upstreamPort, false);
        if (snoop.response & ACE::SnoopRequest::DataTransfer)
            return pv::Tx_Result::OK;
    }
    uint32_t entry = findEntry(context.tag);
    if (entry != kNoEntry) {
        std::memcpy(context.data, lineData(entry) + (context.range.lo & (lineBytes - 1)), context.bytes);
        return pv::Tx_Result::OK;
    }
    if (const uint8_t* flying = findInFlight(context.range)) {
        std::memcpy(context.data, flying, context.bytes);
        return pv::Tx_Result::OK;
    }
    return forward(context, true, ACE::ReadNoSnoop, false);
}

pv::Tx_Result GCacheCore::debugWriteRequest(request_context_t& context)
{
    if (context.bytes == 0)
        return pv::Tx_Result::WONTPREFETCH;
    // Copies held above and lines held here take the bytes too, so that no
    // later write-back brings the old ones back.
    if (isCacheable(context.attributes)) {
        ACE::SnoopRequest snoop;
        prepareSnoop(snoop, context, ACE::DebugWrite, context.data, context.range);
        snoopUpstream(snoop, context.upstreamPort, false);
    }
    uint32_t entry = findEntry(context.tag);
    if (entry != kNoEntry)
        std::memcpy(lineData(entry) + (context.range.lo & (lineBytes - 1)), context.data, context.bytes);
    return forward(context, false, ACE::WriteNoSnoop, false);
}

void GCacheCore::exclusiveLoad(const request_context_t& context)
{
    int32_t master = static_cast<int32_t>(context.attributes.masterId);
    exclusive_slot_t* chosen = nullptr;
    for (exclusive_slot_t& slot : exclusiveSlots) {
        if (slot.master == master) {
            chosen = &slot;
            break;
        }
    }
    for (exclusive_slot_t& slot : exclusiveSlots) {
        if (!chosen && slot.master < 0)
            chosen = &slot;
    }
    if (!chosen) {
        chosen = &exclusiveSlots[nextExclusiveSlot];
        nextExclusiveSlot = (nextExclusiveSlot + 1) % kExclusiveSlots;
        ++stats.exclusive_reservation_lost_count;
    }
    chosen->master = master;
    chosen->range = context.range;
}

pv::Tx_Result GCacheCore::exclusiveStore(request_context_t& context)
{
    int32_t master = static_cast<int32_t>(context.attributes.masterId);
    bool holds = false;
    for (const exclusive_slot_t& slot : exclusiveSlots) {
        if (slot.master == master && slot.range.lo == context.range.lo && slot.range.hi == context.range.hi)
            holds = true;
    }
    if (!holds) {
        ++stats.exclusive_store_fail_count;
        return pv::Tx_Result::EXCLUSIVEABORT;
    }
    ++stats.exclusive_store_pass_count;
    // A store that succeeds ends every reservation of its lines.
    for (exclusive_slot_t& slot : exclusiveSlots) {
        if (slot.master >= 0 && slot.range.overlaps(context.lines))
            slot = exclusive_slot_t();
    }
    return pv::Tx_Result::OK;
}

void GCacheCore::breakReservations(const request_context_t& context)
{
    // A store ends the reservations of its lines, its own master's included.
    for (exclusive_slot_t& slot : exclusiveSlots) {
        if (slot.master >= 0 && slot.range.overlaps(context.lines)) {
            slot = exclusive_slot_t();
            ++stats.exclusive_reservation_lost_count;
        }
    }
}

void GCacheCore::snoopFromDownstream(uint32_t, ACE::SnoopRequest& snoop)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    request_context_t context;
    context.kind = request_context_t::KindSnoop;
    context.op = snoop.op;
    context.attributes.flags = (snoop.domain() << kShareabilityShift) |
                               ((snoop.start & kNonSecure) ? uint32_t(pv::TransactionAttributes::NonSecure) : 0u);
    context.range = ns_addr_range_t{snoop.start, snoop.end};
    context.lines = lineRangeOf(context.range);
    context.data = snoop.data;
    context.bytes = static_cast<uint32_t>(rangeBytes(context.range));
    context.tag = makeTag(context);
    context.snoop = &snoop;
    snoop.response = 0;
    try {
        UpstreamGuard guard(checker, checker.acquireUpstream(context.lines, snoop.op));
        deferred.run_all();
        if (!dispatchSnoop(context).isOK())
            snoop.response |= ACE::SnoopRequest::Error;
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        snoop.response = ACE::SnoopRequest::Error;
    }
}

pv::Tx_Result GCacheCore::dispatchSnoop(request_context_t& context)
{
    switch (context.op) {
    case ACE::ReadOnce:
        ++stats.snoop_read_once_count;
        return snoopRead(context, false);
    case ACE::ReadClean:
        ++stats.snoop_read_clean_count;
        return snoopRead(context, true);
    case ACE::ReadShared:
        ++stats.snoop_read_shared_count;
        return snoopRead(context, true);
    case ACE::ReadNotSharedDirty:
        ++stats.snoop_read_not_shared_dirty_count;
        return snoopRead(context, true);
    case ACE::ReadUnique:
        ++stats.snoop_read_unique_count;
        return snoopCleanOrReadUnique(context);
    case ACE::CleanShared:
    case ACE::CleanInvalid:
        return snoopCleanOrReadUnique(context);
    case ACE::MakeInvalid:
        ++stats.snoop_make_invalid_count;
        return snoopMakeInvalid(context);
    case ACE::NoOperation:
        return pv::Tx_Result::OK;
    case ACE::DebugRead:
        return snoopDebugRead(context);
    default:
        return pv::Tx_Result::ABORT;
    }
}

pv::Tx_Result GCacheCore::snoopRead(request_context_t& context, bool makeShared)
{
    ACE::SnoopRequest& answer = *context.snoop;
    uint32_t entry = findEntry(context.tag);
    if (entry != kNoEntry) {
        ++stats.snoop_hit_count;
        bool wasUnique = (tags[entry] & 2) != 0;
        if (makeShared)
            tags[entry] &= ~uint64_t(2);
        if (context.data)
            std::memcpy(context.data, lineData(entry) + (context.range.lo - (tags[entry] & kLineKeyMask)),
                        context.bytes);
        answer.response = ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared |
                          (wasUnique ? uint64_t(ACE::SnoopRequest::WasUnique) : 0);
        return pv::Tx_Result::OK;
    }
    ++stats.snoop_miss_count;
    ACE::SnoopRequest up;
    prepareSnoop(up, context, context.op, context.data, context.range);
    snoopUpstream(up, -1, true);
    answer.response = up.response & (ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty |
                                     ACE::SnoopRequest::IsShared | ACE::SnoopRequest::WasUnique);
    return pv::Tx_Result::OK;
}

pv::Tx_Result GCacheCore::snoopCleanOrReadUnique(request_context_t& context)
{
    ACE::SnoopRequest& answer = *context.snoop;
    if (context.op != ACE::CleanShared)
        breakReservations(context);
    ACE::SnoopRequest up;
    prepareSnoop(up, context, context.op, context.data, context.range);
    snoopUpstream(up, -1, true);
    // Dirty lines that this engine is writing back below must reach memory
    // before the snoop from below is answered.
    while (checker.markOutgoingWriteBackWaiter(context.lines))
        checker.waitForOutgoingDownstreamRemoval();
    uint64_t flags = up.response & (ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty |
                                    ACE::SnoopRequest::WasUnique);
    if (context.op == ACE::CleanShared)
        flags |= ACE::SnoopRequest::IsShared;
    answer.response = flags;
    return pv::Tx_Result::OK;
}

pv::Tx_Result GCacheCore::snoopMakeInvalid(request_context_t& context)
{
    ACE::SnoopRequest& answer = *context.snoop;
    breakReservations(context);
    uint32_t entry = findEntry(context.tag);
    if (entry != kNoEntry)
        tags[entry] &= 0x8FFFFFFFFFFFFFFEull;
    ACE::SnoopRequest up;
    prepareSnoop(up, context, ACE::MakeInvalid, nullptr, context.lines);
    snoopUpstream(up, -1, true);
    answer.response = up.response & ACE::SnoopRequest::WasUnique;
    return pv::Tx_Result::OK;
}

pv::Tx_Result GCacheCore::snoopDebugRead(request_context_t& context)
{
    ACE::SnoopRequest& answer = *context.snoop;
    uint32_t entry = findEntry(context.tag);
    if (entry != kNoEntry && context.data) {
        std::memcpy(context.data, lineData(entry) + (context.range.lo - (tags[entry] & kLineKeyMask)),
                    context.bytes);
        answer.response = ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared |
                          ((tags[entry] & 2) ? uint64_t(ACE::SnoopRequest::WasUnique) : 0);
        return pv::Tx_Result::OK;
    }
    ACE::SnoopRequest up;
    prepareSnoop(up, context, ACE::DebugRead, context.data, context.range);
    up.attributes = 3;
    snoopUpstream(up, -1, false);
    if (up.response & ACE::SnoopRequest::DataTransfer) {
        answer.response = up.response & (ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty |
                                         ACE::SnoopRequest::IsShared | ACE::SnoopRequest::WasUnique);
        return pv::Tx_Result::OK;
    }
    if (const uint8_t* flying = context.data ? findInFlight(context.range) : nullptr) {
        std::memcpy(context.data, flying, context.bytes);
        answer.response = ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared;
        return pv::Tx_Result::OK;
    }
    answer.response = up.response & ACE::SnoopRequest::IsShared;
    return pv::Tx_Result::OK;
}

} // namespace cache

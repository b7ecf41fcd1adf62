// The steps and records that the engine's files share: the constants of
// its tag and attribute words, the guards of hazard records, the phantom
// lines that carry data in flight and the reservations of entries. Only
// the engine's own files include it.
#pragma once

#include "Framework/Core/Support/PVCacheSettings.h"
#include "cache/engine/GCache.h"

#include <cstring>

namespace cache {

constexpr uint64_t kNonSecure = 1ull << 63;
constexpr uint64_t kAddressMask = 0x00FFFFFFFFFFFFFFull;
constexpr uint64_t kLineKeyMask = tag::LineAddress;
constexpr uint32_t kShareabilityShift = 8;
constexpr uint64_t kPageMask = ~uint64_t(0xFFF);
// The port of requests the cache makes itself.
constexpr uint32_t kPreloadPort = 0xFFFF;
// What a snoop from below passes on of the answers from above; an Error
// above fails the snoop.
constexpr uint8_t kPassedUpFlags = ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::PassDirty |
                                   ACE::SnoopRequest::IsShared | ACE::SnoopRequest::WasUnique |
                                   ACE::SnoopRequest::Error;

inline bool isWideShareability(uint32_t shareability)
{
    return shareability == 0 || shareability == 3;
}

// The maintenance that cleans or invalidates a line, as a snoop carries it;
// CleanUnique and MakeUnique are requests for ownership instead.
inline bool cleansOrInvalidates(ACE::ace_operation_t op)
{
    return op >= ACE::CleanShared && op <= ACE::MakeInvalid;
}

// A request without data moves no bytes, and memcpy must not see its null
// buffer.
inline void copyBytes(void* to, const void* from, size_t count)
{
    if (count != 0)
        std::memcpy(to, from, count);
}

inline uint64_t rangeBytes(const ns_addr_range_t& range)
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

using QueuedRecord = simple_hazard_checker::queued_hazard_record_t;
using OutgoingDownstreamGuard =
    ReleaseGuard<simple_hazard_checker::hazard_record_t, &simple_hazard_checker::removeOutgoingDownstream>;

// A phantom entry held for one request: its line is visible to lookups of
// data in flight while the request holds it.
class GCacheCore::PhantomLine
{
public:
    PhantomLine(GCacheCore& engine, const ns_addr_range_t& lines)
        : engine(engine), entry(engine.allocatePhantomEntry()),
          data(entry == kNoEntry ? nullptr : engine.ram.view(entry).data), published(engine, lines, data)
    {
        // The data come from a snoop or from below, without the tags of the
        // line the entry held before.
        if (entry != kNoEntry)
            engine.ram.clearGranuleTags(engine.ram.view(entry));
    }
    ~PhantomLine()
    {
        published.withdraw();
        if (entry != kNoEntry)
            engine.releasePhantomEntry(entry);
    }
    PhantomLine(const PhantomLine&) = delete;
    PhantomLine& operator=(const PhantomLine&) = delete;

    bool valid() const { return entry != kNoEntry; }
    // Makes the line's data visible as data in flight; unfilled, the line
    // takes the data of a snoop walk, for which debuggers' writes update it.
    void link(bool filled = true) { published.publish(filled); }

    GCacheCore& engine;
    uint32_t entry;
    uint8_t* data;
    InFlightLink published;
};

// Moves the granule tags of a line between memory and the line's tag bytes
// once the line's data moved.
class LineTagTransfer : public pv::MetaData::MetaDataOpInterface
{
public:
    LineTagTransfer(uint8_t* lineTags, bool toMemory) : lineTags(lineTags), toMemory(toMemory) {}

    bool testDirection(const pv::AccessBase&) override { return true; }
    uint32_t ask(Arguments&, uint64_t, uint64_t) override { return 0; }
    pv::Tx_Result completeTransfer(pv::Tx_Result status) override { return status; }
    pv::Tx_Result completeAccess(Arguments& arguments, pv::Tx_Result status) override
    {
        const pv::MetaData::TagView& store = *arguments.view;
        if (!status.isOK() || store.range.empty())
            return status;
        uint64_t bytes = store.range.last - store.range.first + 1;
        if (toMemory)
            pv::MetaData::writeGranuleTags(store, store.range.first, lineTags, 0, bytes);
        else
            pv::MetaData::readGranuleTags(store, store.range.first, lineTags, 0, bytes);
        return status;
    }

private:
    uint8_t* lineTags;
    bool toMemory;
};

constexpr uint32_t kGranuleBytes = 16;

// Holds a real entry busy for a request: other requests that would take or
// change the entry wait until it is released.
class GCacheCore::EntryReservation
{
public:
    explicit EntryReservation(GCacheCore& engine) : engine(engine) {}
    EntryReservation(GCacheCore& engine, uint32_t entry, uint32_t op) : engine(engine) { hold(entry, op); }
    ~EntryReservation() { release(); }
    EntryReservation(const EntryReservation&) = delete;
    EntryReservation& operator=(const EntryReservation&) = delete;

    void hold(uint32_t newEntry, uint32_t newOp)
    {
        release();
        engine.deferred.run_all();
        engine.checker.waitUntilEntryFree(newEntry, newOp);
        engine.checker.markEntryBusy(newEntry, newOp);
        entry = newEntry;
        op = newOp;
    }
    void release()
    {
        if (entry != kNoEntry)
            engine.checker.markEntryFree(entry, op);
        entry = kNoEntry;
    }

private:
    GCacheCore& engine;
    uint32_t entry = kNoEntry;
    uint32_t op = 0;
};

// Runs the requester's granule tag operation over the tags of the bytes a
// line step moves; 1 or 2 from ask refuses the step. Tags belong to whole
// granules: the operation is asked about, and sees, the granules that hold
// the bytes.
class RequesterTags
{
public:
    RequesterTags(pv::AccessBase* access, const request_context_t& context, const entry_view_t& view)
        : op(access ? access->metaData : nullptr)
    {
        if (!op)
            return;
        uint64_t first = context.range.lo & kAddressMask;
        uint64_t offset = context.range.lo - view.range.lo;
        uint64_t coverFirst = 1;
        uint64_t coverBytes = 0;
        if (context.bytes != 0) {
            coverFirst = first & ~uint64_t(kGranuleBytes - 1);
            coverBytes = ((first + (context.bytes - 1)) | (kGranuleBytes - 1)) - coverFirst + 1;
        }
        store = pv::MetaData::makeTagView(coverFirst, coverBytes, view.granuleTags + offset / kGranuleBytes);
        arguments.address = first;
        arguments.attributes = &context.attributes;
        arguments.access = access;
        arguments.view = &store;
        answer = op->ask(arguments, coverBytes, coverFirst);
    }
    bool refused() const { return op && (answer == 1 || answer == 2); }
    pv::Tx_Result complete(pv::Tx_Result status) { return op && answer == 0 ? op->completeAccess(arguments, status) : status; }

private:
    pv::MetaData::MetaDataOpInterface* op;
    pv::MetaData::TagView store;
    pv::MetaData::MetaDataOpInterface::Arguments arguments;
    uint32_t answer = 3;
};

// The cache charges no latency of its own to a hit or a miss: the timing
// annotation charges the whole access once the engine has served it.
constexpr uint64_t kHitOrMissLatency = 0;
// What a CleanUnique's requester claimed that contradicts the line held here.
const char* const kClaimedDirty = " claimed that this line was Dirty.\n"
                                  "However, the upstream system claimed that it also had a Dirty copy.\n"
                                  "This means that the system's coherent state has been corrupted in some\n"
                                  "way.  Typically this is by mixed attributes, or by poorly entering and\n"
                                  "leaving the coherency domain.  Data corruption may occur.";
const char* const kClaimedUnique =
    " claimed that this line was Unique to it.\n"
    "However, we still had a copy and this means that the system's coherent state\n"
    "has been corrupted in some way.  Typically this is by mixed attributes, or\n"
    "by poorly entering and leaving the coherency domain.  Data corruption may occur.";

// The answer of a read served from a copy that stays where it is.
constexpr uint8_t kCopyAnswer = ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared;

// The answer of a read served from a line held here, whose tag word was
// word: a copy stays here, and it was the only one when unique.
inline uint8_t heldLineAnswer(uint64_t word)
{
    return static_cast<uint8_t>(kCopyAnswer | ((word & tag::Unique) ? ACE::SnoopRequest::WasUnique : 0));
}

// The answer of a read that a cache above served: the merged flags of the
// caches above, with the data.
inline uint8_t servedAboveAnswer(uint8_t said)
{
    return static_cast<uint8_t>(ACE::SnoopRequest::DataTransfer |
                                (said & (ACE::SnoopRequest::PassDirty | ACE::SnoopRequest::IsShared |
                                         ACE::SnoopRequest::WasUnique)));
}

template <class Body>
pv::Tx_Result GCacheCore::admitPolicyRequest(request_context_t& context, Body body)
{
    try {
        IncomingGuard guard(checker, context.lines, context.op);
        deferred.run_all();
        return body();
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        return pv::Tx_Result::ABORT;
    }
}

template <class ReportConflicts>
bool GCacheCore::upgradeSharedLine(request_context_t& context, uint32_t entry, ACE::ace_operation_t snoopOp,
                                   bool dirtyingChangesLine, ReportConflicts reportConflicts)
{
    const uint64_t held = ram.tagOf(entry);
    const uint64_t key = held & tag::LineAddress;
    const bool takesData = snoopOp != ACE::MakeInvalid;
    PooledLine passed(*this);
    const uint8_t flags = ACE::SnoopRequest::responseFlags(
        policySnoopUpstream(snoopOp, context, context.attributes, key, takesData ? passed.data() : nullptr));
    cleanUniqueBelow(context.attributes, key, latencyOf(context));
    uint64_t expected = held;
    // Dirty data passed from above is newer than a clean line here.
    if (ram.tagOf(entry) == held && (flags & ACE::SnoopRequest::PassDirty) && takesData && !(held & tag::Dirty)) {
        std::memcpy(lineData(entry), passed.data(), ram.lineLength());
        setLineState(entry, tag::Dirty, true);
        if (!dirtyingChangesLine)
            expected = ram.tagOf(entry);
    }
    // Marking the line for a conflict changes it too: the request then
    // looks again.
    reportConflicts(flags);
    if (ram.tagOf(entry) != expected)
        return true;
    setLineState(entry, tag::Unique, true);
    return false;
}

template <class Merge, class Forward>
pv::Tx_Result GCacheCore::uniqueWritePastCache(request_context_t& context, bool cacheable, Merge merge,
                                               Forward forward)
{
    const pv::TransactionAttributes& attributes = context.attributes;
    const uint64_t key = context.lines.lo;
    const bool counted = ACE::isUniqueWrite(context.op);
    {
        // An atomic's operand may cross into the next line, which is not
        // carried.
        const ns_addr_range_t line{key, key | ram.lineMask()};
        PhantomLine held(*this, line);
        if (!held.valid())
            return pv::Tx_Result::ABORT;
        const uint64_t said = policySnoopUpstream(ACE::CleanInvalid, context, attributes, key, held.data);
        const uint8_t answer = ACE::SnoopRequest::responseFlags(said);
        const bool dirty = (answer & ACE::SnoopRequest::PassDirty) != 0;
        if (counted)
            countUniqueWrite(context, dirty ? UniquePastDirty : UniquePastClean, cacheable);
        if (dirty) {
            holdPassedLine(held, context, (answer & ACE::SnoopRequest::WasUnique) != 0);
            pv::TransactionAttributes written = attributes;
            written.flags &= ~(pv::TransactionAttributes::Exclusive | pv::TransactionAttributes::Debug |
                               pv::TransactionAttributes::CacheMaintenance | pv::TransactionAttributes::Locked);
            // Within the domain a request inside the line joins the dirty
            // line, and one write below carries both.
            const bool joins =
                shareabilityDomain.isWithinDomain(0, context.op, attributes.flags) && context.range.hi <= line.hi;
            const pv::Tx_Result merged =
                joins ? merge(held.data + (context.range.lo - key)) : pv::Tx_Result(pv::Tx_Result::OK);
            if (joins)
                ++(merged.isOK() ? stats.line_buffer_fill_count : stats.line_buffer_fill_failed_count);
            // Nobody waits for the line's own write: a failure is reported,
            // and outside the domain the request is still sent.
            const pv::Tx_Result status = writeLineBelow(joins ? ACE::PseudoWriteOnce : ACE::WriteBack, written, key,
                                                        held.data, latencyOf(context));
            if (joins)
                return status.isOK() ? merged : status;
        }
    }
    return forward();
}

} // namespace cache

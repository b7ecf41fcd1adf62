// Cache maintenance: maintenance requests from above (cleans and
// invalidations of the copies above and of the line held here) and the
// component's maintenance by address, by set and way, and of all lines.
#include "cache/engine/GCache_Internals.h"

#include <cstring>
#include <iostream>

namespace cache {

pv::Tx_Result GCacheCore::maintenanceRequest(request_context_t& context, ACE::ace_operation_t snoopOp)
{
    const uint32_t shareability = context.attributes.shareability();
    const bool shareable = shareability == 1 || shareability == 2;
    uint64_t answer = 0;
    // Only inner and outer shareable lines may be held above.
    pv::Tx_Result status = shareable && snoopTargets(context.upstreamPort) != 0
                               ? maintainCopies(context, snoopOp, answer)
                               : maintainOwnLine(context, snoopOp, nullptr);
    if (!status.isOK())
        return status;
    // CleanUnique and MakeUnique only make the requester's copy unique
    // among the caches above: nothing below holds one.
    if (context.op == ACE::CleanUnique || context.op == ACE::MakeUnique)
        return pv::Tx_Result::OK;
    const uint8_t keptAbove =
        snoopOp == ACE::CleanShared ? ACE::SnoopRequest::responseFlags(answer) & ACE::SnoopRequest::IsShared : 0;
    // An operation that its port terminates ends here.
    const uint32_t port = downstreamPortOf(context.upstreamPort, snoopOp, context.range.lo);
    if (mapDownstreamOperation(port, snoopOp).op == ACE::NoOperation) {
        respond(context, keptAbove);
        return pv::Tx_Result::OK;
    }
    // The operation goes on to the caches below, without data.
    uint8_t below = 0;
    status = sendDownstream(context.upstreamPort, true, snoopOp, context.attributes, context.range.lo, nullptr, 0, -1,
                            true, nullptr, true, &below);
    // A shareable make has taken every copy above: what the caches below
    // answer is nobody's concern.
    if (snoopOp == ACE::MakeInvalid && shareable)
        return pv::Tx_Result::OK;
    if (status.isOK())
        respond(context, below | keptAbove);
    return status;
}

pv::Tx_Result GCacheCore::maintainCopies(request_context_t& context, ACE::ace_operation_t snoopOp, uint64_t& answer)
{
    PhantomLine line(*this, context.lines);
    if (!line.valid())
        return pv::Tx_Result::ABORT;
    const bool takesData = snoopOp != ACE::MakeInvalid;
    if (takesData)
        line.link(false);
    ACE::SnoopRequest snoop;
    prepareSnoop(snoop, context, snoopOp, takesData ? line.data : nullptr, context.lines);
    snoopUpstream(snoop, context, true);
    answer = snoop.response;
    bool passedDirty = takesData && (snoop.flags() & ACE::SnoopRequest::PassDirty);
    if (passedDirty) {
        // Only a CleanInvalid may leave the line unique here.
        holdPassedLine(line, context,
                       context.op == ACE::CleanInvalid && (snoop.flags() & ACE::SnoopRequest::WasUnique));
        // The memory types a maintenance operation writes dirty data with
        // are the cache's setting; a CleanUnique keeps the request's.
        const bool maintenance = cleansOrInvalidates(context.op);
        writeBack(context, line, snoopOp == ACE::CleanShared ? ACE::WriteClean : ACE::WriteBack,
                  passedDirtyAttributes(context.attributes, maintenance, answer));
    }
    return maintainOwnLine(context, snoopOp, passedDirty ? line.data : nullptr);
}

pv::Tx_Result GCacheCore::maintainOwnLine(request_context_t& context, ACE::ace_operation_t op,
                                          const uint8_t* passedLine)
{
    uint32_t entry = findEntry(context.tag);
    if (entry == kNoEntry || entry >= ram.realEntries())
        return pv::Tx_Result::OK;
    EntryReservation reserved(*this, entry, context.op);
    if (!ram.isValid(entry))
        return pv::Tx_Result::OK;
    if (passedLine) {
        // The line above was newer and is in memory now: so is this copy.
        std::memcpy(ram.view(entry).data, passedLine, ram.lineLength());
        setLineState(entry, tag::Dirty, false);
    } else if (op != ACE::MakeInvalid && (ram.tagOf(entry) & tag::Dirty)) {
        pv::Tx_Result written = cleanEntry(entry);
        if (!written.isOK())
            return written;
    }
    context.entry = entry;
    traceEntryAccess(context);
    if (op != ACE::CleanShared)
        invalidateEntry(entry);
    return pv::Tx_Result::OK;
}

pv::Tx_Result GCacheCore::policyMaintenanceRequest(request_context_t& context, bool cached)
{
    const ACE::ace_operation_t op = context.op;
    const pv::TransactionAttributes& attributes = context.attributes;
    const bool maintenance = attributes.has(pv::TransactionAttributes::CacheMaintenance);
    const bool shareable = !isWideShareability(attributes.shareability());
    const bool clean = op != ACE::MakeInvalid && op != ACE::MakeUnique;
    // Maintenance reaches the line whatever its memory type; a CleanUnique
    // or MakeUnique only a type the cache looks up.
    const bool looked =
        cached && allocatesLines &&
        (maintenance || MemoryTypePolicy::has(memoryTypePolicy.lookupMask, policyMemoryType(attributes)));
    const uint32_t hit = looked ? lookupUpstreamRequest(context) : kNoEntry;
    const uint64_t heldTag = hit != kNoEntry ? ram.tagOf(hit) : 0;
    // A line unique here is held by no cache above.
    const bool wasUnique = (heldTag & tag::Unique) != 0;
    // A system-shareable line is no copy this cache keeps for a domain: a
    // clean passes it by and goes below.
    if (hit != kNoEntry && !(clean && tag::shareability(heldTag) == 3)) {
        // A make announces a whole new line: dirty data goes unwritten.
        // A clean-and-invalidate that could not write its line keeps it:
        // the data would be lost.
        const bool refused =
            clean && (heldTag & tag::Dirty) &&
            !policyWriteBack(hit, op == ACE::CleanShared, latencyOf(context)).isOK();
        if (!clean)
            discardEntry(hit);
        else if (op != ACE::CleanShared && !(refused && op == ACE::CleanInvalid))
            policyDropEntry(hit);
    }
    uint64_t above = 0;
    if (shareable && clean && !(op == ACE::CleanUnique && wasUnique)) {
        pv::Tx_Result copies = cleanCopiesAbove(context, hit, heldTag, above);
        if (!copies.isOK())
            return copies;
    } else if (shareable && !clean) {
        if (op == ACE::MakeUnique && wasUnique) {
            respond(context, ACE::SnoopRequest::WasUnique);
            return pv::Tx_Result::OK;
        }
        above = policySnoopUpstream(ACE::MakeInvalid, context, attributes, context.lines.lo, nullptr);
        // The cache above held the only copy: there is none below to make.
        if (op == ACE::MakeUnique && (ACE::SnoopRequest::responseFlags(above) & ACE::SnoopRequest::WasUnique))
            return pv::Tx_Result::OK;
    }
    // Within the cache's shareability domain the operation ends here or
    // leaves as the domain translates it; a CleanShared that ends here tells
    // its requester whether another copy stays.
    bool squash = false;
    if (shareabilityDomain.isWithinDomain(0, op, attributes.flags) &&
        shareabilityDomain.translate(op, squash) == ACE::NoOperation) {
        if (op == ACE::CleanShared &&
            (hit != kNoEntry || (ACE::SnoopRequest::responseFlags(above) & ACE::SnoopRequest::IsShared)))
            respond(context, ACE::SnoopRequest::IsShared);
        return pv::Tx_Result::OK;
    }
    // Maintenance travels on the read channel, also when it came as a write.
    uint8_t below = 0;
    const pv::Tx_Result status =
        policyDownstream(true, op, attributes, context.range.lo & kAddressMask, context.data, context.bytes, &below,
                         latencyOf(context));
    // A shareable make has taken every copy above: it is answered OK, with
    // nothing of what the level below answered. The requester hears the
    // level below's answer to a clean, and to a make outside the shareable
    // domains.
    if (shareable && !clean)
        return pv::Tx_Result::OK;
    respond(context, below);
    return status;
}

pv::Tx_Result GCacheCore::cleanCopiesAbove(request_context_t& context, uint32_t hit, uint64_t heldTag,
                                           uint64_t& answer)
{
    if (owner.snoopEnabledPorts() == 0)
        return pv::Tx_Result::OK;
    const ACE::ace_operation_t op = context.op;
    PhantomLine held(*this, context.lines);
    if (!held.valid())
        return pv::Tx_Result::ABORT;
    const uint64_t key = context.lines.lo;
    answer = policySnoopUpstream(op == ACE::CleanShared ? ACE::CleanShared : ACE::CleanInvalid, context,
                                 context.attributes, key, held.data);
    const uint8_t flags = ACE::SnoopRequest::responseFlags(answer);
    if (flags & ACE::SnoopRequest::PassDirty) {
        holdPassedLine(held, context, op == ACE::CleanInvalid && (flags & ACE::SnoopRequest::WasUnique));
        const uint64_t shareability = tag::shareability(heldTag);
        if (op == ACE::CleanShared && hit != kNoEntry && ram.isValid(hit) && isWideShareability(shareability)) {
            // A line outside the shareable domains has no other way to meet
            // the newer data it keeps.
            std::memcpy(lineData(hit), held.data, ram.lineLength());
            traceLineFilledFromSnoop(hit);
        }
        if (op == ACE::CleanUnique && (heldTag & tag::Dirty))
            reportCoherencyConflict(context, kClaimedDirty);
        const pv::TransactionAttributes written = passedDirtyAttributes(
            context.attributes, context.attributes.has(pv::TransactionAttributes::CacheMaintenance), answer);
        ++stats.write_back_of_passed_dirty_count;
        const ACE::ace_operation_t write = op == ACE::CleanShared ? ACE::WriteClean : ACE::WriteBack;
        writeLineBelow(write, written, key, held.data, latencyOf(context));
    }
    if (op == ACE::CleanUnique && (flags & ACE::SnoopRequest::WasUnique) && hit != kNoEntry &&
        !context.mixedAttributes)
        reportCoherencyConflict(context, kClaimedUnique);
    return pv::Tx_Result::OK;
}

bool GCacheCore::awaitEntry(uint32_t entry, uint32_t op)
{
    try {
        checker.waitWhileEntryBusy(entry, op);
        return true;
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        return !checker.isEntryBusy(entry, op);
    }
}

void GCacheCore::cleanForMaintenance(uint32_t entry)
{
    EntryReservation held(*this, entry, ACE::CleanShared);
    if ((ram.tagOf(entry) & (tag::Valid | tag::Dirty)) == (tag::Valid | tag::Dirty))
        policyWriteBack(entry, true);
}

uint32_t GCacheCore::findLineToMaintain(uint64_t address, bool ns, uint32_t op)
{
    const uint64_t key = lineKey(address, ns);
    for (;;) {
        const uint32_t entry = findEntry(key);
        if (entry == kNoEntry || !checker.isEntryBusy(entry, op))
            return entry < ram.realEntries() ? entry : kNoEntry;
        // The line may have moved or left while its request ran.
        checker.waitWhileEntryBusy(entry, op);
    }
}

void GCacheCore::cleanAll()
{
    kq_deferred_actions::runPendingGuard run(deferred);
    for (uint32_t entry = 0; entry < ram.realEntries(); ++entry)
        if (awaitEntry(entry, ACE::CleanShared) &&
            (ram.tagOf(entry) & (tag::Valid | tag::Dirty)) == (tag::Valid | tag::Dirty))
            cleanForMaintenance(entry);
}

void GCacheCore::cleanByAddress(uint64_t address, bool ns)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    const uint64_t key = lineKey(address, ns);
    try {
        IncomingGuard claim(checker, ns_addr_range_t{key, key | ram.lineMask()}, ACE::CleanShared);
        deferred.run_all();
        const uint32_t entry = findLineToMaintain(address, ns, ACE::CleanShared);
        if (entry != kNoEntry && (ram.tagOf(entry) & tag::Dirty))
            cleanForMaintenance(entry);
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        // The line stays with the request in flight that holds it.
    }
}

void GCacheCore::cleanBySetWay(uint32_t set, uint32_t way, bool nsOnly)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    if (set >= ram.setCount() || way >= ram.wayCount())
        return;
    const uint32_t entry = set * ram.wayCount() + way;
    if (!awaitEntry(entry, ACE::CleanShared))
        return;
    const uint8_t state = setWayState(entry, nsOnly);
    if (state == 'x')
        cleanForMaintenance(entry);
    ++stats.clean_set_way_count;
    traceSources.maintenance_clean_set_way.fire(entry, nsOnly, ram.isValid(entry) ? state : 'I');
}

bool GCacheCore::dropForInvalidateAll(uint32_t entry, bool nsOnly, const char* message, uint32_t& dirtyReported,
                                      bool writeBackDirty)
{
    const uint64_t word = ram.tagOf(entry);
    if (!(word & tag::Valid) || (nsOnly && !(word & tag::NonSecure)))
        return false;
    if ((word & tag::Dirty) && message) {
        if (kq::pvCacheVerbosity() >= 2) {
            if (dirtyReported == 0)
                std::cerr << componentName << ": " << message << "\n"
                          << (nsOnly ? "  (Non-secure world only)\n" : "  (Both secure and non-secure worlds)\n");
            if (dirtyReported < 10)
                printTag(std::cerr << "    ", word) << "\n";
            else if (dirtyReported == 10)
                std::cerr << "    ...\n";
        }
        ++dirtyReported;
    }
    if (writeBackDirty)
        writeBackAndDropEntry(entry);
    else
        discardEntry(entry);
    return (word & tag::Dirty) != 0;
}

void GCacheCore::writeBackAndDropEntry(uint32_t entry)
{
    try {
        EntryReservation held(*this, entry, ACE::CleanInvalid);
        if ((ram.tagOf(entry) & (tag::Valid | tag::Dirty)) == (tag::Valid | tag::Dirty) &&
            !policyWriteBack(entry, false).isOK())
            return;
        policyDropEntry(entry);
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        // The line stays, dirty, for a later clean to write.
    }
}

bool GCacheCore::invalidateAll(bool nsOnly, const char* message, bool writeBackDirty)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    uint32_t dirtyReported = 0;
    bool droppedDirty = false;
    // Entries held by requests in flight are dropped once every request has
    // ended, rather than waited for one at a time.
    std::vector<uint32_t> held;
    for (uint32_t entry = 0; entry < ram.realEntries(); ++entry) {
        if (checker.isEntryBusy(entry, ACE::NoOperation))
            held.push_back(entry);
        else
            droppedDirty |= dropForInvalidateAll(entry, nsOnly, message, dirtyReported, writeBackDirty);
    }
    try {
        while (!held.empty()) {
            checker.waitUntilNoRequestInFlight();
            std::vector<uint32_t> stillHeld;
            for (uint32_t entry : held) {
                if (checker.isEntryBusy(entry, ACE::NoOperation))
                    stillHeld.push_back(entry);
                else
                    droppedDirty |= dropForInvalidateAll(entry, nsOnly, message, dirtyReported, writeBackDirty);
            }
            held.swap(stillHeld);
        }
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        // The entries still held stay with their requests in flight.
    }
    if (dirtyReported != 0 && kq::pvCacheVerbosity() >= 2) {
        std::cerr << "  Total : " << dirtyReported << "\n";
        ++stats.diagnostic_message_count;
    }
    return droppedDirty;
}

bool GCacheCore::invalidateByAddress(uint64_t address, bool ns, bool ifClean, const char* message,
                                     bool writeBackDirty)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    const uint64_t key = lineKey(address, ns);
    try {
        IncomingGuard claim(checker, ns_addr_range_t{key, key | ram.lineMask()}, ACE::MakeInvalid);
        deferred.run_all();
        const uint32_t entry = findLineToMaintain(address, ns, ACE::MakeInvalid);
        if (entry == kNoEntry)
            return false;
        const uint64_t word = ram.tagOf(entry);
        const bool dirty = (word & tag::Dirty) != 0;
        if (dirty && ifClean)
            return false;
        if (dirty && message && kq::pvCacheVerbosity() >= 2) {
            ++stats.diagnostic_message_count;
            printTag(std::cerr << componentName << ": " << message << "\n    ", word) << std::endl;
        }
        if (writeBackDirty)
            writeBackAndDropEntry(entry);
        else
            discardEntry(entry);
        return dirty;
    } catch (const simple_hazard_checker::cannot_wait_error&) {
        // The line stays with the request in flight that holds it.
        return false;
    }
}

void GCacheCore::invalidateBySetWay(uint32_t set, uint32_t way, bool nsOnly)
{
    kq_deferred_actions::runPendingGuard run(deferred);
    if (set >= ram.setCount() || way >= ram.wayCount())
        return;
    const uint32_t entry = set * ram.wayCount() + way;
    if (!awaitEntry(entry, ACE::MakeInvalid))
        return;
    const uint64_t word = ram.tagOf(entry);
    const uint8_t state = setWayState(entry, nsOnly);
    const bool touched = state == 'X' || state == 'x';
    if (state == 'x') {
        if (kq::pvCacheVerbosity() >= 2) {
            ++stats.diagnostic_message_count;
            printTag(std::cerr << componentName << ": invalidate-by-set" << set << "-way" << way
                               << " hit a dirty line ",
                     word)
                << std::endl;
        }
        // The operation is traced on a line already marked clean.
        discardData(entry);
    }
    ++stats.invalidate_set_way_count;
    traceSources.maintenance_inv_set_way.fire(entry, nsOnly, state);
    if (touched)
        invalidateEntry(entry);
}

} // namespace cache

#include "cache/PVCacheEngine.h"

#include "pv/pvbusmaster_t.h"

#include <cstring>
#include <sstream>

namespace cache {

namespace {

constexpr uint64_t kMaxStorage = 1ull << 30;

uint32_t log2Of(uint32_t bytes)
{
    uint32_t code = 0;
    while ((1u << code) < bytes)
        ++code;
    return code;
}

bool isPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

PVCacheEngine::PVCacheEngine(pv::pvbusmaster_t& downstream) : downstream(downstream) {}

bool PVCacheEngine::checkGeometry(uint32_t sets, uint32_t ways, uint32_t lineLength, std::string& error)
{
    std::ostringstream reason;
    const uint64_t entries = static_cast<uint64_t>(sets) * ways;
    if (!isPowerOfTwo(lineLength) || lineLength < 8 || lineLength > 4096)
        reason << "cache_line_length_in_bytes (" << lineLength << ") must be a power of two from 8 to 4096";
    else if (entries * lineLength > kMaxStorage)
        reason << "number_of_sets x number_of_ways x cache_line_length_in_bytes (" << sets << " x " << ways << " x "
               << lineLength << ") exceeds " << kMaxStorage << " bytes";
    error = reason.str();
    return error.empty();
}

bool PVCacheEngine::configureGeometry(uint32_t sets, uint32_t ways, uint32_t lineLength, std::string& error)
{
    if (!checkGeometry(sets, ways, lineLength, error))
        return false;
    const uint64_t entries = static_cast<uint64_t>(sets) * ways;
    sets_ = sets;
    ways_ = ways;
    lineLength_ = lineLength;
    lineShift = log2Of(lineLength);
    uint32_t indexMask = sets == 0 ? 0xFFFFFFFFu : 1;
    while (sets != 0 && indexMask < sets)
        indexMask <<= 1;
    if (sets != 0)
        indexMask -= 1;
    setMask = indexMask << lineShift;
    tags.assign(entries, 0);
    lineAttributes.assign(entries, pv::TransactionAttributes());
    data.assign(entries * lineLength, 0);
    return true;
}

uint64_t PVCacheEngine::lineTag(uint64_t address, bool ns) const
{
    return (ns ? kNonSecure : 0) | (address & kAddressMask & ~static_cast<uint64_t>(lineLength_ - 1));
}

uint32_t PVCacheEngine::setOf(uint64_t address) const
{
    uint32_t set = (static_cast<uint32_t>(address) & setMask) >> lineShift;
    if (set >= sets_)
        set -= sets_;
    return set;
}

uint32_t PVCacheEngine::findEntry(uint64_t address, bool ns) const
{
    if (ways_ == 0 || sets_ == 0)
        return kNoEntry;
    const uint64_t tag = lineTag(address, ns) | kValid;
    const uint32_t first = setOf(address) * ways_;
    for (uint32_t way = 0; way < ways_; ++way) {
        const uint64_t stored = tags[first + way];
        if ((stored & (kNonSecure | (kAddressMask & ~7ull) | kValid)) == tag)
            return first + way;
    }
    return kNoEntry;
}

uint32_t PVCacheEngine::memoryTypeOf(const pv::TransactionAttributes& attributes) const
{
    return isInner ? attributes.innerType() : attributes.outerType();
}

pv::Tx_Result PVCacheEngine::downstreamAccess(bool isRead, ACE::ace_operation_t op,
                                              pv::TransactionAttributes attributes, uint64_t address, uint8_t* bytes,
                                              uint32_t count)
{
    if (domain_.isWithinDomain(0, op, attributes.flags)) {
        bool squash = false;
        op = domain_.translate(op, squash);
        if (squash)
            attributes.flags &= ~(pv::TransactionAttributes::ShareabilityMask | (1u << 23));
        if (op == ACE::NoOperation)
            return pv::Tx_Result::OK;
    }
    attributes.flags &= ~(1u << 23);
    pv::pvbusmaster_t::access_descriptor_t descriptor;
    descriptor.data = bytes;
    if (count % 8 == 0 && address % 8 == 0) {
        descriptor.log2ElementSize = 3;
        descriptor.count = count / 8;
    } else {
        descriptor.log2ElementSize = static_cast<int32_t>(log2Of(count));
        descriptor.count = 1;
    }
    pv::Tx_Result status;
    if (isRead)
        downstream.read(status, attributes, op, address & kAddressMask, descriptor);
    else
        downstream.write(status, attributes, op, address & kAddressMask, descriptor);
    return status;
}

pv::Tx_Result PVCacheEngine::writeBack(uint32_t entry, bool keep)
{
    const uint64_t tag = tags[entry];
    pv::TransactionAttributes attributes = lineAttributes[entry];
    attributes.flags |= pv::TransactionAttributes::Privileged;
    attributes.flags &= ~(pv::TransactionAttributes::Instruction | pv::TransactionAttributes::Exclusive);
    const ACE::ace_operation_t op =
        attributes.shareability() == 0 ? ACE::WriteNoSnoop : keep ? ACE::WriteClean : ACE::WriteBack;
    pv::Tx_Result status =
        downstreamAccess(false, op, attributes, tag & kAddressMask & ~7ull, entryData(entry), lineLength_);
    if (status.isOK()) {
        tags[entry] &= ~kDirty;
    } else {
        ++stats.imprecise_abort;
        if (events)
            events->impreciseAbort(tag & (kNonSecure | (kAddressMask & ~7ull)), status);
    }
    if (keep)
        ++stats.clean;
    else
        ++stats.write_back;
    return status;
}

void PVCacheEngine::dropEntry(uint32_t entry)
{
    const uint64_t tag = tags[entry];
    if ((tag & kValid) == 0)
        return;
    if ((tag & kDirty) != 0)
        ++stats.dirty_lines_dropped;
    monitor_.clearLine(tag & (kNonSecure | (kAddressMask & ~7ull)));
    tags[entry] = 0;
}

uint64_t PVCacheEngine::snoopUpstream(ACE::ace_operation_t op, int32_t origin,
                                      const pv::TransactionAttributes& attributes, uint64_t lineTag, uint8_t* line)
{
    uint32_t ports = events ? events->upstreamSnoopTargets() : 0;
    if (origin >= 0 && origin < 32)
        ports &= ~(1u << origin);
    const bool isRead = op >= ACE::ReadOnce && op <= ACE::ReadNotSharedDirty;
    std::vector<uint8_t> answer(lineLength_);
    uint64_t merged = 0;
    for (uint32_t port = 0; ports >> port != 0; ++port) {
        if (((ports >> port) & 1) == 0)
            continue;
        ACE::SnoopRequest snoop;
        snoop.op = op;
        snoop.data = answer.data();
        snoop.start = lineTag;
        snoop.end = lineTag | (lineLength_ - 1);
        snoop.attributes = attributes.shareability();
        ++stats.upstream_snoop;
        events->snoopAbove(port, snoop);
        const uint64_t flags = snoop.response;
        // The newest data wins: a dirty copy replaces a clean one.
        if ((flags & ACE::SnoopRequest::DataTransfer) != 0 &&
            ((merged & ACE::SnoopRequest::DataTransfer) == 0 || (flags & ACE::SnoopRequest::PassDirty) != 0)) {
            ++stats.upstream_snoop_data;
            std::memcpy(line, answer.data(), lineLength_);
        }
        merged |= flags;
        if ((flags & ACE::SnoopRequest::WasUnique) != 0 ||
            (isRead && (flags & ACE::SnoopRequest::DataTransfer) != 0) ||
            (op == ACE::CleanShared && (flags & ACE::SnoopRequest::PassDirty) != 0))
            break;
    }
    return merged;
}

uint32_t PVCacheEngine::allocate(int32_t origin, const pv::TransactionAttributes& attributes, uint64_t address,
                                 bool unique, pv::Tx_Result& status)
{
    const bool ns = attributes.isNonSecure();
    const uint32_t first = setOf(address) * ways_;
    const uint32_t victim = replacement_.pickVictim(
        first, ways_, 0xFFFFFFFFu, [this](uint32_t e) { return (tags[e] & kValid) != 0; },
        [](uint32_t) { return false; });
    if (victim == kNoEntry) {
        status = pv::Tx_Result::ABORT;
        return kNoEntry;
    }
    if ((tags[victim] & (kValid | kDirty)) == (kValid | kDirty))
        writeBack(victim, false);
    else if ((tags[victim] & kValid) != 0)
        ++stats.eviction_clean;
    dropEntry(victim);

    const uint64_t tag = lineTag(address, ns);
    pv::TransactionAttributes fill = attributes;
    fill.flags &= ~pv::TransactionAttributes::Exclusive;
    const ACE::ace_operation_t op =
        fill.shareability() == 0 ? ACE::ReadNoSnoop : unique ? ACE::ReadUnique : ACE::ReadShared;
    uint64_t answer = 0;
    if (fill.shareability() != 0)
        answer = snoopUpstream(op, origin, fill, tag, entryData(victim));
    bool dirty = false;
    if ((answer & ACE::SnoopRequest::DataTransfer) != 0) {
        status = pv::Tx_Result::OK;
        dirty = (answer & ACE::SnoopRequest::PassDirty) != 0;
    } else {
        status = downstreamAccess(true, op, fill, tag & kAddressMask, entryData(victim), lineLength_);
    }
    ++stats.linefill;
    if (!status.isOK())
        return kNoEntry;
    uint64_t stored = tag | kValid | (unique ? kUnique : 0) | (dirty ? kDirty : 0);
    if ((attributes.flags & 0x0C) != 0)
        stored |= 1ull << 56;
    if ((attributes.flags & 0xC0) != 0)
        stored |= 1ull << 57;
    stored |= static_cast<uint64_t>(attributes.shareability()) << 58;
    tags[victim] = stored;
    lineAttributes[victim] = fill;
    return victim;
}

pv::Tx_Result PVCacheEngine::read(int32_t origin, const pv::TransactionAttributes& attributes, uint64_t address,
                                  uint8_t* bytes, uint32_t count)
{
    const uint32_t type = memoryTypeOf(attributes);
    if (entryCount() == 0 || !MemoryTypePolicy::has(policy.lookupMask, type))
        return passThrough(true, attributes, address, bytes, count, monitor_);
    const bool ns = attributes.isNonSecure();
    const uint64_t line = lineTag(address, ns);
    if (attributes.isExclusive())
        monitor_.reserve(attributes.masterId, line);
    uint32_t entry = findEntry(address, ns);
    const uint32_t offset = static_cast<uint32_t>(address & (lineLength_ - 1));
    if (entry != kNoEntry) {
        ++stats.read_hit;
        std::memcpy(bytes, entryData(entry) + offset, count);
        return pv::Tx_Result::OK;
    }
    ++stats.read_miss;
    const uint16_t allocateMask =
        attributes.isExclusive() ? policy.exclusiveReadAllocateMask : policy.readAllocateMask;
    if (!MemoryTypePolicy::has(allocateMask, type)) {
        if (attributes.shareability() != 0) {
            std::vector<uint8_t> held(lineLength_);
            if ((snoopUpstream(ACE::ReadOnce, origin, attributes, line, held.data()) &
                 ACE::SnoopRequest::DataTransfer) != 0) {
                std::memcpy(bytes, held.data() + offset, count);
                return pv::Tx_Result::OK;
            }
        }
        ++stats.forwarded;
        return downstreamAccess(true, ACE::ReadNoSnoop, attributes, address, bytes, count);
    }
    pv::Tx_Result status;
    entry = allocate(origin, attributes, address, false, status);
    if (entry == kNoEntry)
        return status;
    std::memcpy(bytes, entryData(entry) + offset, count);
    return pv::Tx_Result::OK;
}

bool PVCacheEngine::exclusiveStore(global_monitor_t& monitor, const pv::TransactionAttributes& attributes,
                                   uint64_t line)
{
    const bool pass = monitor.storeExclusive(attributes.masterId, line);
    if (pass)
        ++stats.exclusive_store_pass;
    else
        ++stats.exclusive_store_fail;
    return pass;
}

pv::Tx_Result PVCacheEngine::write(int32_t origin, const pv::TransactionAttributes& attributes, uint64_t address,
                                   const uint8_t* bytes, uint32_t count)
{
    const uint32_t type = memoryTypeOf(attributes);
    if (entryCount() == 0 || !MemoryTypePolicy::has(policy.lookupMask, type))
        return passThrough(false, attributes, address, const_cast<uint8_t*>(bytes), count, monitor_);
    const bool ns = attributes.isNonSecure();
    const uint64_t line = lineTag(address, ns);
    if (attributes.isExclusive()) {
        if (!exclusiveStore(monitor_, attributes, line))
            return pv::Tx_Result::EXCLUSIVEABORT;
    } else {
        monitor_.store(attributes.masterId, line, false);
    }
    const bool writeThrough = MemoryTypePolicy::has(policy.writeThroughMask, type);
    uint32_t entry = findEntry(address, ns);
    if (entry != kNoEntry) {
        ++stats.write_hit;
        // The caches above give their copies up; a dirty one is newer than
        // the line held here.
        if ((tags[entry] & kUnique) == 0 && attributes.shareability() != 0) {
            std::vector<uint8_t> held(lineLength_);
            if ((snoopUpstream(ACE::CleanInvalid, origin, attributes, line, held.data()) &
                 ACE::SnoopRequest::PassDirty) != 0)
                std::memcpy(entryData(entry), held.data(), lineLength_);
        }
    } else {
        ++stats.write_miss;
        if (isReadOnly || !MemoryTypePolicy::has(policy.writeAllocateMask, type)) {
            if (attributes.shareability() != 0) {
                std::vector<uint8_t> held(lineLength_);
                if ((snoopUpstream(ACE::CleanInvalid, origin, attributes, line, held.data()) &
                     ACE::SnoopRequest::PassDirty) != 0)
                    downstreamAccess(false, ACE::WriteBack, attributes, line & kAddressMask, held.data(),
                                     lineLength_);
            }
            ++stats.forwarded;
            return downstreamAccess(false, ACE::WriteNoSnoop, attributes, address, const_cast<uint8_t*>(bytes), count);
        }
        pv::Tx_Result status;
        entry = allocate(origin, attributes, address, true, status);
        if (entry == kNoEntry) {
            if (policy.ignoreAbortOnWriteAllocate)
                return downstreamAccess(false, ACE::WriteNoSnoop, attributes, address, const_cast<uint8_t*>(bytes),
                                        count);
            if (policy.impreciseAbortOnWriteAllocate) {
                ++stats.imprecise_abort;
                if (events)
                    events->impreciseAbort(lineTag(address, ns), status);
                return pv::Tx_Result::OK;
            }
            return pv::Tx_Result::ABORT;
        }
    }
    std::memcpy(entryData(entry) + (address & (lineLength_ - 1)), bytes, count);
    if (writeThrough || isReadOnly) {
        ++stats.write_through;
        return downstreamAccess(false, ACE::WriteNoSnoop, attributes, address, const_cast<uint8_t*>(bytes), count);
    }
    tags[entry] |= kDirty | kUnique;
    return pv::Tx_Result::OK;
}

pv::Tx_Result PVCacheEngine::debugRead(const pv::TransactionAttributes& attributes, uint64_t address,
                                       uint8_t* bytes, uint32_t count)
{
    const uint32_t entry = findEntry(address, attributes.isNonSecure());
    if (entry == kNoEntry)
        return downstreamAccess(true, ACE::DebugRead, attributes, address, bytes, count);
    std::memcpy(bytes, entryData(entry) + (address & (lineLength_ - 1)), count);
    return pv::Tx_Result::OK;
}

pv::Tx_Result PVCacheEngine::debugWrite(const pv::TransactionAttributes& attributes, uint64_t address,
                                        const uint8_t* bytes, uint32_t count)
{
    const uint32_t entry = findEntry(address, attributes.isNonSecure());
    if (entry != kNoEntry) {
        std::memcpy(entryData(entry) + (address & (lineLength_ - 1)), bytes, count);
        // A clean line must keep agreeing with memory below.
        if ((tags[entry] & kDirty) != 0)
            return pv::Tx_Result::OK;
    }
    return downstreamAccess(false, ACE::DebugWrite, attributes, address, const_cast<uint8_t*>(bytes), count);
}

pv::Tx_Result PVCacheEngine::passThrough(bool isRead, const pv::TransactionAttributes& attributes,
                                         uint64_t address, uint8_t* bytes, uint32_t count, global_monitor_t& monitor)
{
    const uint64_t line = lineTag(address, attributes.isNonSecure());
    if (attributes.isExclusive()) {
        if (isRead)
            monitor.reserve(attributes.masterId, line);
        else if (!exclusiveStore(monitor, attributes, line))
            return pv::Tx_Result::EXCLUSIVEABORT;
    } else if (!isRead) {
        monitor.store(attributes.masterId, line, false);
    }
    ++stats.forwarded;
    pv::TransactionAttributes plain = attributes;
    plain.flags &= ~pv::TransactionAttributes::Exclusive;
    return downstreamAccess(isRead, isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop, plain, address, bytes, count);
}

void PVCacheEngine::snoop(ACE::SnoopRequest& request)
{
    const bool ns = (request.start & kNonSecure) != 0;
    const uint64_t first = request.start & kAddressMask;
    const uint64_t last = request.end & kAddressMask;
    const uint32_t offset = static_cast<uint32_t>(first & (lineLength_ - 1));
    const uint32_t bytes =
        last < first ? 0 : static_cast<uint32_t>(std::min<uint64_t>(last - first + 1, lineLength_ - offset));
    const bool invalidating =
        request.op == ACE::CleanInvalid || request.op == ACE::MakeInvalid || request.op == ACE::ReadUnique;
    request.response = 0;
    // The caches above may hold the line too: when it is not held here, and
    // when the snoop takes the copies away.
    if (findEntry(first, ns) == kNoEntry) {
        ++stats.snoop_miss;
        // A reservation ends with any invalidating snoop, cached or not.
        if (invalidating)
            monitor_.clearLine(lineTag(first, ns));
    } else {
        snoopOwnLine(request, ns, offset, bytes);
        if (!invalidating)
            return;
    }
    snoopAboveForBelow(request, ns, offset, bytes);
}

void PVCacheEngine::snoopAboveForBelow(ACE::SnoopRequest& request, bool ns, uint32_t offset, uint32_t bytes)
{
    pv::TransactionAttributes attributes;
    attributes.flags = (request.attributes & 3) << 8;
    attributes.set(pv::TransactionAttributes::NonSecure, ns);
    std::vector<uint8_t> held(lineLength_);
    const uint64_t flags =
        snoopUpstream(request.op, -1, attributes, lineTag(request.start & kAddressMask, ns), held.data());
    const bool newer = (request.response & ACE::SnoopRequest::DataTransfer) == 0 ||
                       (flags & ACE::SnoopRequest::PassDirty) != 0;
    if ((flags & ACE::SnoopRequest::DataTransfer) != 0 && newer && request.data && bytes != 0)
        std::memcpy(request.data, held.data() + offset, bytes);
    request.response |= flags;
}

void PVCacheEngine::snoopOwnLine(ACE::SnoopRequest& request, bool ns, uint32_t offset, uint32_t bytes)
{
    const uint32_t entry = findEntry(request.start & kAddressMask, ns);
    ++stats.snoop_hit;
    const uint64_t tag = tags[entry];
    const bool dirty = (tag & kDirty) != 0;
    const bool givesData = request.op != ACE::MakeInvalid && request.data != nullptr && bytes != 0;
    if (givesData) {
        std::memcpy(request.data, entryData(entry) + offset, bytes);
        request.response |= ACE::SnoopRequest::DataTransfer;
    }
    if ((tag & kUnique) != 0)
        request.response |= ACE::SnoopRequest::WasUnique;
    switch (request.op) {
    case ACE::ReadOnce:
    case ACE::DebugRead:
        request.response |= ACE::SnoopRequest::IsShared;
        break;
    case ACE::ReadClean:
    case ACE::ReadShared:
    case ACE::ReadNotSharedDirty:
    case ACE::CleanShared:
        if (dirty && request.op != ACE::ReadClean && givesData) {
            request.response |= ACE::SnoopRequest::PassDirty;
            tags[entry] &= ~kDirty;
        }
        tags[entry] &= ~kUnique;
        request.response |= ACE::SnoopRequest::IsShared;
        break;
    case ACE::ReadUnique:
    case ACE::CleanInvalid:
        if (dirty && givesData)
            request.response |= ACE::SnoopRequest::PassDirty;
        tags[entry] &= ~kDirty;
        dropEntry(entry);
        break;
    case ACE::MakeInvalid:
        tags[entry] &= ~kDirty;
        dropEntry(entry);
        break;
    default:
        request.response = ACE::SnoopRequest::Error;
        break;
    }
}

void PVCacheEngine::cleanAll()
{
    for (uint32_t entry = 0; entry < entryCount(); ++entry)
        if ((tags[entry] & (kValid | kDirty)) == (kValid | kDirty))
            writeBack(entry, true);
}

void PVCacheEngine::cleanByAddress(uint64_t address, bool ns)
{
    const uint32_t entry = findEntry(address, ns);
    if (entry != kNoEntry && (tags[entry] & kDirty) != 0)
        writeBack(entry, true);
}

void PVCacheEngine::cleanBySetWay(uint32_t set, uint32_t way, bool nsOnly)
{
    if (set >= sets_ || way >= ways_)
        return;
    const uint32_t entry = set * ways_ + way;
    const uint64_t tag = tags[entry];
    if ((tag & (kValid | kDirty)) != (kValid | kDirty) || (nsOnly && (tag & kNonSecure) == 0))
        return;
    writeBack(entry, true);
}

void PVCacheEngine::invalidateAll(bool nsOnly)
{
    for (uint32_t entry = 0; entry < entryCount(); ++entry)
        if (!nsOnly || (tags[entry] & kNonSecure) != 0)
            dropEntry(entry);
}

bool PVCacheEngine::invalidateByAddress(uint64_t address, bool ns, bool ifClean)
{
    const uint32_t entry = findEntry(address, ns);
    if (entry == kNoEntry)
        return false;
    const bool dirty = (tags[entry] & kDirty) != 0;
    if (dirty && ifClean)
        return false;
    dropEntry(entry);
    return dirty;
}

void PVCacheEngine::invalidateBySetWay(uint32_t set, uint32_t way, bool nsOnly)
{
    if (set >= sets_ || way >= ways_)
        return;
    const uint32_t entry = set * ways_ + way;
    if (!nsOnly || (tags[entry] & kNonSecure) != 0)
        dropEntry(entry);
}

pv::Tx_Result PVCacheEngine::preload(const pv::TransactionAttributes& attributes, uint64_t address, bool makeUnique)
{
    if (entryCount() == 0 || !MemoryTypePolicy::has(policy.lookupMask, memoryTypeOf(attributes)))
        return pv::Tx_Result::WONTPREFETCH;
    const uint32_t entry = findEntry(address, attributes.isNonSecure());
    if (entry != kNoEntry) {
        if (makeUnique)
            tags[entry] |= kUnique;
        return pv::Tx_Result::OK;
    }
    pv::Tx_Result status;
    allocate(-1, attributes, address, makeUnique, status);
    return status;
}

bool PVCacheEngine::findInCache(const pv::TransactionAttributes& attributes, uint64_t address) const
{
    return findEntry(address, attributes.isNonSecure()) != kNoEntry;
}

void PVCacheEngine::reset()
{
    for (uint32_t entry = 0; entry < entryCount(); ++entry)
        tags[entry] = 0;
    monitor_.clearAll();
    replacement_.allocationMask = 0xFFFFFFFFu;
}

} // namespace cache

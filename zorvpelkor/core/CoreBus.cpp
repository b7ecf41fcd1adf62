#include "zorvpelkor/core/CoreBus.h"

#include "pv/BusMaster.h"
#include "pv/StorageWrites.h"
#include "pv/TransactionGenerator.h"

#include <algorithm>
#include <cstring>

namespace pelkor {

namespace {

constexpr uint64_t kPageBytes = 4096;

int32_t log2Size(unsigned size)
{
    return size == 8 ? 3 : size == 4 ? 2 : size == 2 ? 1 : 0;
}

// The read data at the access's width: the device stored them at that width,
// and a load of the same width takes them straight from the store.
uint64_t readData(const uint64_t& data, unsigned size)
{
    switch (size) {
    case 1: return *reinterpret_cast<const uint8_t*>(&data);
    case 2: {
        uint16_t value;
        std::memcpy(&value, &data, 2);
        return value;
    }
    case 4: {
        uint32_t value;
        std::memcpy(&value, &data, 4);
        return value;
    }
    default: return data;
    }
}

unsigned securityOf(const pv::TransactionAttributes& attributes)
{
    return attributes.isNonSecure() ? Engine::NonSecureAccesses : Engine::SecureAccesses;
}

} // namespace

CoreBus::CoreBus(pv::BusMaster& master) : master_(master) {}

pv::TransactionAttributes CoreBus::transactionAttributes(const BusAttributes& attributes)
{
    using Flag = pv::TransactionAttributes;
    pv::TransactionAttributes transaction;
    transaction.masterId = kMasterId;
    transaction.set(Flag::Privileged, attributes.privileged);
    transaction.set(Flag::NonSecure, attributes.nonSecure);
    transaction.set(Flag::Instruction, attributes.instruction);
    transaction.set(Flag::Exclusive, attributes.exclusive);
    transaction.set(Flag::Debug, attributes.debug);
    return transaction;
}

pv::Tx_Result CoreBus::access(bool isRead, const pv::TransactionAttributes& attributes, uint64_t address,
                              uint8_t* data, unsigned size, pv::ServedRange& served)
{
    pv::AccessBase access;
    access.op = isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop;
    access.data = data;
    access.log2BeatSize = log2Size(size);
    access.beats = 1;
    return master_.access(isRead, attributes, access, address, served);
}

BusStatus CoreBus::read(uint32_t address, unsigned size, uint64_t& value, const BusAttributes& attributes)
{
    pv::TransactionAttributes transaction = transactionAttributes(attributes);
    pv::ServedRange served;
    uint64_t data = 0;
    pv::Tx_Result result = access(true, transaction, address, reinterpret_cast<uint8_t*>(&data), size, served);
    if (!result.isOK())
        return BusStatus::Abort;
    value = readData(data, size);
    if (served.data && !attributes.debug)
        noteGrant(address, served, transaction);
    return BusStatus::Ok;
}

BusStatus CoreBus::write(uint32_t address, unsigned size, uint64_t value, const BusAttributes& attributes)
{
    pv::TransactionAttributes transaction = transactionAttributes(attributes);
    pv::ServedRange served;
    pv::Tx_Result result = access(false, transaction, address, reinterpret_cast<uint8_t*>(&value), size, served);
    // The exclusive monitor's answer to a store it does not let through.
    if (attributes.exclusive && result == pv::Tx_Result::EXCLUSIVEABORT)
        return BusStatus::ExclusiveFailed;
    if (!result.isOK())
        return BusStatus::Abort;
    if (served.data && !attributes.debug)
        noteGrant(address, served, transaction);
    return BusStatus::Ok;
}

bool CoreBus::isStorage(uint32_t address, const BusAttributes& attributes)
{
    // A debug read of one byte that only storage answers: caches and
    // interconnects pass it on like any debug read, a device refuses it
    // without being reached.
    pv::TransactionAttributes transaction = transactionAttributes(attributes);
    transaction.set(pv::TransactionAttributes::StorageOnly, true);
    uint8_t byte = 0;
    pv::ServedRange served;
    return access(true, transaction, address, &byte, 1, served).isOK();
}

const std::atomic<uint64_t>* CoreBus::memoryWriteCount()
{
    return &pv::StorageWrites::counter();
}

bool CoreBus::memoryWrittenSince(const uint8_t* page, uint64_t since)
{
    return pv::StorageWrites::writtenSince(page, since);
}

size_t CoreBus::debugRead(uint32_t address, uint8_t* data, size_t size, unsigned unit,
                          const BusAttributes& attributes)
{
    pv::ServedRange served;
    if (!access(true, transactionAttributes(attributes), address, data, unit, served).isOK())
        return 0;
    if (!served.data || served.range.first > address || served.range.last < address + (unit - 1))
        return unit;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, served.range.last - address + 1));
    std::memcpy(data, served.data + (address - served.range.first), n);
    return n;
}

size_t CoreBus::debugWrite(uint32_t address, const uint8_t* data, size_t size, unsigned unit,
                           const BusAttributes& attributes)
{
    pv::ServedRange served;
    // The access only reads the data it writes.
    if (!access(false, transactionAttributes(attributes), address, const_cast<uint8_t*>(data), unit, served).isOK())
        return 0;
    if (!served.data || served.range.first > address || served.range.last < address + (unit - 1))
        return unit;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, served.range.last - address + 1));
    uint8_t* host = served.data + (address - served.range.first);
    std::memcpy(host, data, n);
    pv::StorageWrites::note(host, n);
    return n;
}

std::vector<CoreBus::Region> CoreBus::regions(const BusAttributes& attributes)
{
    pv::TransactionAttributes debug = transactionAttributes(attributes);
    debug.set(pv::TransactionAttributes::Debug, true);
    pv::TransactionAttributes storage = debug;
    storage.set(pv::TransactionAttributes::StorageOnly, true);
    // Whether anything is mapped at a page, asked with an access of no
    // data: no memory behind it is touched, so none is allocated.
    auto mapped = [&](uint64_t page) {
        pv::AccessBase probe;
        probe.op = ACE::ReadNoSnoop;
        probe.beats = 0;
        pv::ServedRange served;
        return master_.access(true, debug, probe, page, served) != pv::Tx_Result::ABORT;
    };
    // Registers answer in words, or in bytes for registers of bytes.
    auto answers = [&](uint64_t page) {
        uint8_t bytes[4] = {};
        pv::ServedRange served;
        return access(true, debug, page, bytes, 4, served).isOK() || access(true, debug, page, bytes, 1, served).isOK();
    };
    std::vector<Region> found;
    auto add = [&found](uint64_t base, uint64_t size, Region::Kind kind) {
        if (!found.empty() && found.back().kind == kind && found.back().base + found.back().size == base)
            found.back().size += size;
        else
            found.push_back({base, size, kind});
    };
    for (uint64_t page = 0; page < (1ull << 32);) {
        if (!mapped(page)) {
            page += kPageBytes;
            continue;
        }
        uint64_t end = page + kPageBytes;
        while (end < (1ull << 32) && mapped(end))
            end += kPageBytes;
        // Memory serves a run whole, judged by its first byte: writing back
        // what was read tells memory that refuses writes. Elsewhere each
        // page is a device's if it answers.
        uint8_t byte = 0;
        pv::ServedRange served;
        if (access(true, storage, page, &byte, 1, served).isOK()) {
            const bool writable = access(false, storage, page, &byte, 1, served).isOK();
            add(page, end - page, writable ? Region::Memory : Region::ReadOnlyMemory);
        } else {
            for (uint64_t device = page; device < end; device += kPageBytes)
                if (answers(device))
                    add(device, kPageBytes, Region::Device);
        }
        page = end;
    }
    return found;
}

void CoreBus::noteGrant(uint32_t address, const pv::ServedRange& served, const pv::TransactionAttributes& attributes)
{
    uint64_t page = address & ~(kPageBytes - 1);
    if (served.range.first > page || served.range.last < page + (kPageBytes - 1))
        return;
    unsigned security = securityOf(attributes);
    Page& state = pages_[page];
    if ((state.mapped | state.onBus) & security)
        return;
    for (const Candidate& candidate : pending_)
        if (candidate.page == page && securityOf(candidate.attributes) == security)
            return;
    pending_.push_back({page, attributes});
    if (engine_)
        engine_->requestStop();
}

void CoreBus::mapPendingGrants()
{
    std::vector<Candidate> candidates;
    candidates.swap(pending_);
    for (const Candidate& candidate : candidates)
        establish(candidate.page, candidate.attributes);
}

bool CoreBus::grantForFetch(uint32_t address, const BusAttributes& attributes)
{
    pv::TransactionAttributes transaction = transactionAttributes(attributes);
    uint64_t page = address & ~(kPageBytes - 1);
    // The engine asks only where it holds nothing for this security: what
    // was noted of the page for it no longer holds.
    Page& state = pages_[page];
    state.mapped &= ~securityOf(transaction);
    state.onBus &= ~securityOf(transaction);
    return establish(page, transaction);
}

bool CoreBus::establish(uint64_t page, pv::TransactionAttributes attributes)
{
    if (!engine_ || page >= (1ull << 32))
        return false;
    pv::TransactionAttributes dataWrite = attributes;
    dataWrite.set(pv::TransactionAttributes::Instruction, false);
    auto holdsPage = [page](const pv::ServedRange& served) {
        return served.data && served.range.first <= page && served.range.last >= page + (kPageBytes - 1);
    };
    // Reading and writing back one byte finds both grants. A write can move
    // the page onto storage of its own and revoke the read grant made before
    // it; the second read then finds that storage. The probes may revoke
    // grants, which drops the page's entry, so it is looked up at the end.
    unsigned access = 0;
    uint8_t* host = nullptr;
    for (int attempt = 0; attempt < 2 && !access; ++attempt) {
        uint8_t byte = 0;
        pv::ServedRange readServed;
        if (!this->access(true, attributes, page, &byte, 1, readServed).isOK() || !holdsPage(readServed))
            break;
        host = readServed.data + (page - readServed.range.first);
        pv::ServedRange writeServed;
        if (!this->access(false, dataWrite, page, &byte, 1, writeServed).isOK()) {
            // Memory that refuses writes is read-only memory to the core.
            access = Engine::Read;
        } else if (!holdsPage(writeServed)) {
            break;
        } else if (writeServed.data + (page - writeServed.range.first) == host) {
            access = Engine::Read | Engine::Write;
        }
    }
    unsigned security = securityOf(attributes);
    Page& state = pages_[page];
    if (access && engine_->grantMemory(static_cast<uint32_t>(page), kPageBytes, host, access, security)) {
        state.mapped = security;
        state.onBus &= ~security;
        return true;
    }
    state.onBus |= security;
    return false;
}

void CoreBus::rangeRevoked(uint64_t base, uint64_t top)
{
    uint64_t first = base & ~(kPageBytes - 1);
    // Mostly a single page goes: its pages are looked up unless walking the
    // kept ones is shorter.
    const uint64_t lastPage = (top - first) / kPageBytes;
    if (lastPage < pages_.size()) {
        for (uint64_t i = 0; i <= lastPage; ++i)
            pages_.erase(first + i * kPageBytes);
    } else {
        for (auto it = pages_.begin(); it != pages_.end();) {
            if (it->first + (kPageBytes - 1) >= first && it->first <= top)
                it = pages_.erase(it);
            else
                ++it;
        }
    }
    if (engine_ && base < (1ull << 32))
        engine_->revokeMemory(static_cast<uint32_t>(base), std::min<uint64_t>(top, 0xFFFFFFFFull) - base + 1);
}

} // namespace pelkor

// The engine's view of the bus: every access the engine does not serve from
// its own memory becomes a transaction of the core's bus master, with the
// attributes of the access (privilege, security, exclusive, instruction,
// debug) and the core's master id. Memory that the bus grants for direct
// access is mapped into the engine, read and write together, for accesses of
// the security it was granted to, and unmapped when the grant is revoked.
#pragma once

#include "zorvpelkor/isa/Engine.h"

#include "pv/Access.h"
#include "pv/TransactionAttributes.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace pv {
class BusMaster;
struct ServedRange;
} // namespace pv

namespace pelkor {

class CoreBus : public Bus, public pv::BusMasterObserver
{
public:
    // The master id of every access the core makes.
    static constexpr uint32_t kMasterId = 0;

    explicit CoreBus(pv::BusMaster& master);

    // The engine whose accesses this bus serves and into which it maps memory.
    void attach(Engine* engine) { engine_ = engine; }

    // The transaction attributes of an engine access.
    static pv::TransactionAttributes transactionAttributes(const BusAttributes& attributes);

    BusStatus read(uint32_t address, unsigned size, uint64_t& value, const BusAttributes& attributes) override;
    BusStatus write(uint32_t address, unsigned size, uint64_t value, const BusAttributes& attributes) override;
    bool grantForFetch(uint32_t address, const BusAttributes& attributes) override;
    size_t debugRead(uint32_t address, uint8_t* data, size_t size, unsigned unit,
                     const BusAttributes& attributes) override;
    size_t debugWrite(uint32_t address, const uint8_t* data, size_t size, unsigned unit,
                      const BusAttributes& attributes) override;
    bool isStorage(uint32_t address, const BusAttributes& attributes) override;
    const std::atomic<uint64_t>* memoryWriteCount() override;
    bool memoryWrittenSince(const uint8_t* page, uint64_t since) override;
    void rangeRevoked(uint64_t base, uint64_t top) override;

    // What answers debug accesses with the attributes in [0, 4 GiB): memory
    // that takes writes, memory that refuses them, devices, and nothing (left
    // out). Pages mapped one after the other are memory when storage serves
    // the first of them; neighbours of one kind are one region.
    struct Region
    {
        enum Kind : uint8_t { Memory, ReadOnlyMemory, Device };
        uint64_t base;
        uint64_t size;
        Kind kind;
    };
    std::vector<Region> regions(const BusAttributes& attributes);

    // Grants seen during a run are mapped between runs, since mapping changes
    // the engine's memory map under its feet.
    bool hasPendingGrants() const { return !pending_.empty(); }
    void mapPendingGrants();

private:
    // What the engine holds of a page, by Engine::Security bits. A grant is
    // known to hold only for the attributes of the access it was made for, so
    // the engine maps it for that access's security alone.
    struct Page
    {
        unsigned mapped = 0;
        // Tried and left on the bus (no storage behind both directions).
        unsigned onBus = 0;
    };
    struct Candidate
    {
        uint64_t page;
        pv::TransactionAttributes attributes;
    };

    pv::Tx_Result access(bool isRead, const pv::TransactionAttributes& attributes, uint64_t address, uint8_t* data,
                         unsigned size, pv::ServedRange& served);
    void noteGrant(uint32_t address, const pv::ServedRange& served, const pv::TransactionAttributes& attributes);
    // Makes the page engine memory for the security of `attributes` when the
    // bus holds storage behind it: read and write when both directions reach
    // the same storage, read only when writes abort. True when it is mapped.
    bool establish(uint64_t page, pv::TransactionAttributes attributes);

    pv::BusMaster& master_;
    Engine* engine_ = nullptr;
    std::unordered_map<uint64_t, Page> pages_;
    std::vector<Candidate> pending_;
};

} // namespace pelkor

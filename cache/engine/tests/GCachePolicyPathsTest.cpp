// The engine's memory-type policy paths (the PV cache's), one table of
// (line state, operation, memory type) -> (new state, downstream traffic,
// response) over one harness: the engine between an upstream master on port
// 0, a caching peer on port 1 and a recording memory below.
#include "cache/engine/GCache.h"
#include "cache/engine/tests/CacheVerbosity.h"
#include "cache/engine/tests/GranuleTags.h"
#include "cache/engine/tests/LineSnoop.h"
#include "cache/engine/tests/TraceLog.h"

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "pv/Access.h"
#include "pv/Bus.h"
#include "pv/BusSlave.h"
#include "pv/FarAtomic.h"
#include "Framework/Core/Components/Signal.h"
#include "pv/pvbusmaster_t.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pv::Tx_Result;

constexpr uint32_t kLine = 64;
constexpr uint64_t kAddress = 0x1000;
// Inner and outer write-back with both allocation hints, non-shareable.
constexpr uint32_t kAllocating = 0xFF;
// Write-back, read-allocate only.
constexpr uint32_t kReadAllocate = 0x55;
// Write-back, write-allocate only.
constexpr uint32_t kWriteAllocate = 0x99;
constexpr uint32_t kDevice = 0x00;
// Normal memory without allocation hints: never looked up.
constexpr uint32_t kNormalNotAllocating = 0x33;
// Normal memory that a cache may keep, of a type not looked up.
constexpr uint32_t kNormalNotLooked = 0x66;
constexpr uint32_t kInnerShareable = 0x100;
constexpr uint32_t kSystemShareable = 0x300;
constexpr uint32_t kShared = kAllocating | kInnerShareable;
// Write-through with both allocation hints: looked up only where the cache
// supports write-through.
constexpr uint32_t kWriteThrough = 0xEE;

struct PolicyPaths
{
    static constexpr bool selectsInnerMemoryType = true;
    static constexpr bool allocatesLines = true;
};

struct Arrival
{
    bool isRead;
    ACE::ace_operation_t op;
    uint64_t address;
    uint32_t bytes;
    uint32_t flags;
};

// What reaches memory: one entry per access, its beats joined, and the
// bytes written, which reads return (0 where nothing was written).
class RecordingMemory
{
public:
    RecordingMemory()
    {
        port.read.bind<&RecordingMemory::read>(this);
        port.write.bind<&RecordingMemory::write>(this);
        port.debugRead.bind<&RecordingMemory::read>(this);
        port.debugWrite.bind<&RecordingMemory::write>(this);
    }

    std::string traffic() const
    {
        std::ostringstream text;
        for (const Arrival& arrival : arrivals)
            text << (text.tellp() ? ", " : "") << (arrival.isRead ? "R " : "W ") << ACE::operationName(arrival.op)
                 << " " << arrival.bytes;
        return text.str();
    }

    pv::Device port;
    std::vector<Arrival> arrivals;
    // The first four bytes of the latest write.
    uint32_t lastWritten = 0;
    // Every access is answered ABORT; or every read.
    bool refuses = false;
    bool refusesReads = false;
    // When set, each beat written takes twenty ticks of the writing thread.
    kq::v1_scheduler::SchedulerInterfaceForComponents* slowWrites = nullptr;
    std::map<uint64_t, uint8_t> bytes;

private:
    Tx_Result read(pv::ReadTransaction transaction)
    {
        record(true, transaction, transaction.getAccess());
        if (refuses || refusesReads)
            return Tx_Result::ABORT;
        for (uint32_t i = 0; i < transaction.getAccessByteWidth(); ++i) {
            auto held = bytes.find(transaction.getAddress() + i);
            transaction.getData()[i] = held == bytes.end() ? 0 : held->second;
        }
        return Tx_Result::OK;
    }
    Tx_Result write(pv::WriteTransaction transaction)
    {
        record(false, transaction, transaction.getAccess());
        if (slowWrites)
            slowWrites->wait(uint64_t(20));
        if (refuses)
            return Tx_Result::ABORT;
        if (transaction.getData() && transaction.getAccessByteWidth() >= 4)
            std::memcpy(&lastWritten, transaction.getData(), 4);
        for (uint32_t i = 0; transaction.getData() && i < transaction.getAccessByteWidth(); ++i)
            bytes[transaction.getAddress() + i] = transaction.getData()[i];
        return Tx_Result::OK;
    }
    template <class Transaction>
    void record(bool isRead, const Transaction& transaction, const pv::AccessBase* access)
    {
        record(isRead, transaction.getAddress(), transaction.getAccessByteWidth(), access,
               transaction.getAttributes() ? transaction.getAttributes()->flags : 0);
    }
    void record(bool isRead, uint64_t address, uint32_t bytes, const pv::AccessBase* access, uint32_t flags);
};

void RecordingMemory::record(bool isRead, uint64_t address, uint32_t bytes, const pv::AccessBase* access,
                             uint32_t flags)
{
    if (!arrivals.empty()) {
        Arrival& last = arrivals.back();
        if (last.isRead == isRead && last.op == access->op && last.address + last.bytes == address) {
            last.bytes += bytes;
            return;
        }
    }
    arrivals.push_back({isRead, access->op, address, bytes, flags});
}

// The engine with its owner's answers: port 1 holds a peer cache of the
// line at kAddress, the downstream port reaches the recording memory, or the
// device given (a cache below). When snooped, port 2 (when enabled) runs what
// is set to run while a snoop walk is under way.
class Harness : public kq::Component, public cache::engine_owner_if, public pv::pvbusmaster_t::device_if
{
public:
    explicit Harness(pv::Device* below = nullptr, const char* name = "board:cache", uint32_t phantomEntries = 4)
        : kq::Component(name, nullptr), engine(*this)
    {
        std::string error;
        EXPECT_TRUE(engine.configureGeometry(1, 2, kLine, phantomEntries, error)) << error;
        downstream.init(0, "downstream", this, nullptr, this, false);
        slave.reset(pv::createBusSlave("board:memory", nullptr, 0x100000, 3));
        // Memory that sees every operation, maintenance included.
        pv::slave_config_t everything;
        everything.operationMask = 0x00FFFFFF;
        slave->configure(&everything);
        slave->device.connectTo(below ? *below : memory.port);
        downstream.connectTo(slave->pvbus_s);
        std::memset(peerLine, 0x77, kLine);
    }

    uint32_t snoopEnabledPorts() const override { return snoopPorts; }
    void snoopUpstreamPort(uint32_t port, ACE::SnoopRequest& snoop) override
    {
        snoopLog << (snoopLog.tellp() ? ", " : "") << port << " " << ACE::operationName(snoop.op);
        snoopRanges.push_back({snoop.start, snoop.end});
        if (above && port == 1) {
            peerSnoops.push_back(snoop.op);
            above->policySnoop(snoop);
            return;
        }
        if (port == 2) {
            std::function<void()> run;
            run.swap(duringWalk);
            if (run)
                run();
            snoop.response = port2Answer;
            return;
        }
        peerSnoops.push_back(snoop.op);
        if (slowPeer)
            slowPeer->wait(uint64_t(10));
        if (peerAnswer) {
            snoop.setResponse(peerAnswer);
            if (peerAnswersOnce)
                peerAnswer = 0;
            return;
        }
        const uint64_t offset = snoop.start - kAddress;
        const uint64_t length = snoop.end - snoop.start + 1;
        if (!peerHolds || offset >= kLine || length > kLine - offset)
            return;
        if (snoop.op == ACE::DebugWrite) {
            std::memcpy(peerLine + offset, snoop.data, length);
            snoop.setResponse(ACE::SnoopRequest::IsShared);
            return;
        }
        if (snoop.data)
            std::memcpy(snoop.data, peerLine + offset, length);
        if (snoop.op == ACE::DebugRead) {
            snoop.setResponse(ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared |
                              (peerDirty ? ACE::SnoopRequest::PassDirty : 0));
            return;
        }
        snoop.setResponse((snoop.data ? ACE::SnoopRequest::DataTransfer : 0) |
                              (peerDirty && snoop.data ? ACE::SnoopRequest::PassDirty : 0) |
                              (peerUnique ? ACE::SnoopRequest::WasUnique : 0),
                          peerAttributes);
        peerDirty = false;
        if (snoop.op == ACE::ReadShared || snoop.op == ACE::ReadOnce)
            snoop.addFlags(ACE::SnoopRequest::IsShared);
        else
            peerHolds = false;
    }
    uint32_t decodeDownstream(int32_t, uint64_t, bool, bool) override { return 0; }
    pv::pvbusmaster_t& downstreamPort(uint32_t) override { return downstream; }
    void impreciseAbort(uint64_t line, uint32_t, pv::Tx_Result) override { impreciseAddresses.push_back(line); }
    void aceSnoopRequest(uint32_t, ACE::SnoopRequest*, void*) override {}
    void debugACESnoopRequest(uint32_t, ACE::SnoopRequest*, void*) override {}

    // "I", "SC", "UC", "SD" or "UD" for the line at the address.
    std::string state()
    {
        uint32_t entry = engine.lookup(kAddress, false);
        if (entry == cache::GCacheCore::kNoEntry)
            return "I";
        uint64_t word = engine.entryTag(entry);
        return std::string(word & cache::tag::Unique ? "U" : "S") + (word & cache::tag::Dirty ? "D" : "C");
    }

    cache::GCache<PolicyPaths> engine;
    pv::pvbusmaster_t downstream;
    RecordingMemory memory;
    std::unique_ptr<pv::BusSlave> slave;
    uint32_t snoopPorts = 0x2;
    bool peerHolds = false;
    bool peerDirty = false;
    bool peerUnique = false;
    // What the peer names in its answer's value as the attributes of the
    // data it passes.
    uint32_t peerAttributes = 0;
    uint8_t peerLine[kLine];
    // When set, the peer answers every snoop with these flags alone, or
    // only the next one when peerAnswersOnce.
    uint8_t peerAnswer = 0;
    bool peerAnswersOnce = false;
    // When set, the peer on port 1 is this engine.
    cache::GCacheCore* above = nullptr;
    std::vector<ACE::ace_operation_t> peerSnoops;
    // The address of each imprecise abort reported.
    std::vector<uint64_t> impreciseAddresses;
    // Every snoop sent up, as "port operation", and its range.
    std::ostringstream snoopLog;
    std::vector<std::pair<uint64_t, uint64_t>> snoopRanges;
    std::function<void()> duringWalk;
    // What port 2 answers once that has run.
    uint64_t port2Answer = 0;
    // When set, the peer takes ten ticks of the snooping thread to answer.
    kq::v1_scheduler::SchedulerInterfaceForComponents* slowPeer = nullptr;
};

enum class Op
{
    Read,
    ReadOnce,
    ReadShared,
    ReadUnique,
    Evict,
    PreloadUnique,
    Write,
    WriteUnique,
    // Of the whole line, and of its first four bytes.
    WriteBack,
    WriteBackPart,
    WriteClean,
    // Adds 1 to the line's first word.
    FarAtomic,
    ExclusiveWrite,
    // An exclusive load, then an exclusive store.
    ExclusivePair,
    // The same, the load as normal memory the cache does not look up: it
    // leaves a reservation but takes no line here.
    ExclusivePairLoadedPastTheCache,
    // Snoops from below, of the whole line.
    SnoopReadOnce,
    SnoopReadShared,
    SnoopReadUnique,
    SnoopCleanShared,
    SnoopCleanInvalid,
    SnoopMakeInvalid,
    // A CleanInvalid with nowhere to put data.
    SnoopCleanInvalidWithoutData,
    SnoopReadNoSnoop,
    SnoopCleanUnique,
    SnoopNoOperation,
    Clean,
    Invalidate,
    // Maintenance from above, without data.
    CleanShared,
    CleanInvalid,
    CleanUnique,
    MakeInvalid,
    MakeUnique,
    DebugRead,
    // A preload of the line to read it.
    Preload,
};

struct Row
{
    const char* before;
    Op op;
    uint32_t flags;
    const char* after;
    const char* traffic;
    // Tx_Result status for requests, snoop response flags for snoops.
    uint32_t response;
    bool mixedAttributes = false;
    // The coherent response of a read in its access record.
    uint32_t coherent = 0;
    // The cache supports write-through memory.
    bool writeThrough = false;
};

kq_test::TestSimulation& simulation()
{
    static kq_test::TestSimulation instance;
    return instance;
}

pv::TransactionAttributes attributesOf(uint32_t flags)
{
    pv::TransactionAttributes attributes;
    attributes.flags = flags;
    attributes.masterId = 1;
    return attributes;
}

// A snoop of the whole line at kAddress.
ACE::SnoopRequest lineSnoop(ACE::ace_operation_t op, uint8_t* data, uint32_t shareability = 0)
{
    return cache_test::lineSnoop(op, data, kAddress, kLine, shareability);
}

// Brings the line into the state named by the row, through the engine's own
// paths, in the shareability domain of the flags, then forgets what that
// sent below.
void prepare(Harness& harness, const std::string& state, uint32_t flags = kAllocating)
{
    const pv::TransactionAttributes attributes = attributesOf(kAllocating | (flags & 0x300));
    uint32_t value = 0x5A5A;
    if (state != "I") {
        ASSERT_TRUE(harness.engine.policyPreload(attributes, kAddress, state[0] == 'U').isOK());
    }
    if (state[0] == 'S') {
        // Memory gives a line out unique; a shared read from below shares it.
        uint8_t copy[kLine];
        ACE::SnoopRequest snoop = lineSnoop(ACE::ReadShared, copy, (flags >> 8) & 3);
        harness.engine.policySnoop(snoop);
    }
    if (state == "UD") {
        ASSERT_TRUE(harness.engine.policyWrite(0, attributes, kAddress, reinterpret_cast<uint8_t*>(&value), 4).isOK());
    }
    if (state == "SD") {
        ASSERT_TRUE(harness.engine
                        .policyWrite(0, attributes, kAddress, reinterpret_cast<uint8_t*>(&value), 4, ACE::WriteBack)
                        .isOK());
    }
    ASSERT_EQ(state, harness.state());
    harness.memory.arrivals.clear();
    harness.peerSnoops.clear();
}


// The ACE operation of a maintenance row.
ACE::ace_operation_t maintenanceOperation(Op op)
{
    static const ACE::ace_operation_t maintenance[] = {ACE::CleanShared, ACE::CleanInvalid, ACE::CleanUnique,
                                                       ACE::MakeInvalid, ACE::MakeUnique};
    return maintenance[static_cast<int>(op) - static_cast<int>(Op::CleanShared)];
}

// The ACE operation of a snoop row.
ACE::ace_operation_t snoopOperation(Op op)
{
    static const ACE::ace_operation_t snoops[] = {ACE::ReadOnce,    ACE::ReadShared,   ACE::ReadUnique,
                                                  ACE::CleanShared, ACE::CleanInvalid, ACE::MakeInvalid,
                                                  ACE::CleanInvalid, ACE::ReadNoSnoop, ACE::CleanUnique,
                                                  ACE::NoOperation};
    return snoops[static_cast<int>(op) - static_cast<int>(Op::SnoopReadOnce)];
}

uint32_t run(Harness& harness, Op op, uint32_t flags, uint8_t* coherent = nullptr)
{
    const pv::TransactionAttributes attributes = attributesOf(flags);
    uint8_t data[kLine] = {0x11, 0x22, 0x33, 0x44};
    ACE::SnoopRequest snoop = lineSnoop(ACE::ReadShared, data, (flags >> 8) & 3);
    pv::AccessRead access;
    auto read = [&](ACE::ace_operation_t readOp, uint32_t extraFlags = 0) {
        access.op = readOp;
        const uint32_t status =
            harness.engine.policyRead(0, attributesOf(flags | extraFlags), kAddress, data, 4, readOp, &access)
                .getStatus();
        if (coherent)
            *coherent = access.response;
        return status;
    };
    switch (op) {
    case Op::Read:
        return read(ACE::ReadNoSnoop);
    case Op::ReadOnce:
        return read(ACE::ReadOnce);
    case Op::ReadShared:
        return read(ACE::ReadShared);
    case Op::ReadUnique:
        return read(ACE::ReadUnique);
    case Op::Evict:
        return read(ACE::Evict);
    case Op::Write:
        return harness.engine.policyWrite(0, attributes, kAddress, data, 4).getStatus();
    case Op::PreloadUnique:
        return harness.engine.policyPreload(attributes, kAddress, true).getStatus();
    case Op::WriteUnique:
        return harness.engine.policyWrite(0, attributes, kAddress, data, 4, ACE::WriteUnique).getStatus();
    case Op::WriteBack:
        return harness.engine.policyWrite(0, attributes, kAddress, data, kLine, ACE::WriteBack).getStatus();
    case Op::WriteBackPart:
        return harness.engine.policyWrite(0, attributes, kAddress, data, 4, ACE::WriteBack).getStatus();
    case Op::WriteClean:
        return harness.engine.policyWrite(0, attributes, kAddress, data, kLine, ACE::WriteClean).getStatus();
    case Op::FarAtomic: {
        const uint32_t operand = 1;
        pv::FarAtomicRequest add(far_atomic::add, 4, reinterpret_cast<const uint8_t*>(&operand));
        return harness.engine.policyFarAtomic(0, attributes, kAddress, add, true).getStatus();
    }
    case Op::ExclusiveWrite: {
        pv::TransactionAttributes exclusive = attributes;
        exclusive.flags |= pv::TransactionAttributes::Exclusive;
        return harness.engine.policyWrite(0, exclusive, kAddress, data, 4).getStatus();
    }
    case Op::ExclusivePair:
    case Op::ExclusivePairLoadedPastTheCache: {
        constexpr uint32_t kExclusive = pv::TransactionAttributes::Exclusive;
        const uint32_t loadFlags = op == Op::ExclusivePair ? flags : kNormalNotAllocating | (flags & 0x300);
        uint32_t loaded = 0;
        if (!harness.engine.policyRead(0, attributesOf(loadFlags | kExclusive), kAddress,
                                       reinterpret_cast<uint8_t*>(&loaded), 4)
                 .isOK())
            return Tx_Result::ABORT;
        return harness.engine.policyWrite(0, attributesOf(flags | kExclusive), kAddress, data, 4).getStatus();
    }
    case Op::DebugRead:
        return read(ACE::DebugRead, pv::TransactionAttributes::Debug);
    case Op::SnoopReadOnce:
    case Op::SnoopReadShared:
    case Op::SnoopReadUnique:
    case Op::SnoopCleanShared:
    case Op::SnoopCleanInvalid:
    case Op::SnoopReadNoSnoop:
    case Op::SnoopCleanUnique:
    case Op::SnoopNoOperation:
        snoop.op = snoopOperation(op);
        break;
    case Op::SnoopMakeInvalid:
    case Op::SnoopCleanInvalidWithoutData:
        snoop.op = snoopOperation(op);
        snoop.data = nullptr;
        break;
    case Op::Preload:
        return harness.engine.policyPreload(attributes, kAddress, false).getStatus();
    case Op::Clean:
        harness.engine.cleanByAddress(kAddress, false);
        return Tx_Result::OK;
    case Op::Invalidate:
        harness.engine.invalidateByAddress(kAddress, false, false);
        return Tx_Result::OK;
    case Op::CleanShared:
    case Op::CleanInvalid:
    case Op::CleanUnique:
    case Op::MakeInvalid:
    case Op::MakeUnique: {
        const ACE::ace_operation_t aceOp = maintenanceOperation(op);
        access.op = aceOp;
        const uint32_t status =
            harness.engine.policyWrite(0, attributes, kAddress, nullptr, 0, aceOp, &access).getStatus();
        if (coherent)
            *coherent = access.response;
        return status;
    }
    }
    harness.engine.policySnoop(snoop);
    // The flags; the attribute word beside them is checked apart.
    return snoop.flags();
}

// Snoops from below that found their line here, whatever their operation.
uint32_t snoopHits(const Harness& harness)
{
    const cache::stats_t& stats = harness.engine.statistics();
    uint32_t hits = stats.snoop_hit_count;
    for (const cache::stats_t::snoop_outcome_count_t* outcome :
         {&stats.snoop_read_unique_outcome, &stats.snoop_clean_shared_outcome, &stats.snoop_clean_invalid_outcome})
        hits += outcome->dirty_hit + outcome->clean_hit;
    return hits;
}

// Inner and outer broadcasts deasserted: shareable requests stay within the
// domain.
void keepWithinDomain(Harness& harness)
{
    harness.engine.domain().setBroadcastInner(kq::Signal::Deasserted);
    harness.engine.domain().setBroadcastOuter(kq::Signal::Deasserted);
}

// The engine's events that count how a request met its line.
std::vector<XTV::v1::TraceSource*> countingEvents(Harness& harness)
{
    std::vector<XTV::v1::TraceSource*> sources;
    for (kq::EventSourceBase* source : harness.engine.traces().statisticsSources()) {
        const std::string name = source->GetName();
        if (name.rfind("CACHE_", 0) == 0)
            sources.push_back(source);
    }
    return sources;
}

constexpr uint32_t kOK = Tx_Result::OK;
constexpr uint32_t DT = ACE::SnoopRequest::DataTransfer;
constexpr uint32_t PD = ACE::SnoopRequest::PassDirty;
constexpr uint32_t IS = ACE::SnoopRequest::IsShared;
constexpr uint32_t WU = ACE::SnoopRequest::WasUnique;

TEST(PolicyPaths, LineStateOperationAndMemoryTypeDecideStateTrafficAndResponse)
{
    simulation();
    const Row rows[] = {
        // Reads: a miss fills the whole line when the type read-allocates,
        // unique since memory names no other copy.
        {"I", Op::Read, kAllocating, "UC", "R ReadNoSnoop 64", kOK},
        {"I", Op::Read, kReadAllocate, "UC", "R ReadNoSnoop 64", kOK},
        {"I", Op::Read, kWriteAllocate, "I", "R ReadNoSnoop 4", kOK},
        {"I", Op::Read, kDevice, "I", "R ReadNoSnoop 4", kOK},
        {"SC", Op::Read, kAllocating, "SC", "", kOK},
        {"UD", Op::Read, kAllocating, "UD", "", kOK},
        // Writes: a hit or an allocating miss leaves the line unique and
        // dirty; a type that does not write-allocate goes below.
        {"I", Op::Write, kAllocating, "UD", "R ReadNoSnoop 64", kOK},
        {"I", Op::Write, kReadAllocate, "I", "W WriteNoSnoop 4", kOK},
        {"SC", Op::Write, kAllocating, "UD", "", kOK},
        {"UC", Op::Write, kAllocating, "UD", "", kOK},
        {"UD", Op::Write, kDevice, "UD", "W WriteNoSnoop 4", kOK},
        {"I", Op::ExclusiveWrite, kAllocating, "I", "", Tx_Result::EXCLUSIVEABORT},
        // An owner above hands its dirty line over: a line held here takes
        // it whatever the memory type, write-through too, and ends dirty; a
        // unique line here cannot meet that without mixed attributes.
        {"SC", Op::WriteBack, kAllocating, "SD", "", kOK},
        {"SD", Op::WriteBack, kAllocating, "SD", "", kOK, true},
        {"UC", Op::WriteBack, kAllocating, "UD", "", kOK, true},
        {"SC", Op::WriteClean, kAllocating, "SD", "", kOK},
        {"SC", Op::WriteBackPart, kAllocating, "SD", "", kOK},
        {"SC", Op::WriteBack, kWriteThrough, "SD", "", kOK, false, 0, true},
        {"SC", Op::WriteBack, kNormalNotAllocating, "SD", "", kOK, true},
        // A miss takes a line, without a fill, only for a WriteBack of the
        // whole line of a write-allocating type; anything else goes below
        // as the domain leaves it.
        {"I", Op::WriteBack, kAllocating, "SD", "", kOK},
        {"I", Op::WriteBack, kShared, "SD", "", kOK},
        {"I", Op::WriteBack, kReadAllocate, "I", "W WriteNoSnoop 64", kOK},
        {"I", Op::WriteBackPart, kAllocating, "I", "W WriteNoSnoop 4", kOK},
        {"I", Op::WriteClean, kAllocating, "I", "W WriteNoSnoop 64", kOK},
        {"I", Op::WriteClean, kShared, "I", "W WriteClean 64", kOK},
        {"I", Op::WriteBack, kNormalNotAllocating | kInnerShareable, "I", "W WriteBack 64", kOK},
        // Snoops from below. A shared read takes a clean copy: the line
        // stays dirty here, shared unless the read is a ReadOnce.
        {"UD", Op::SnoopReadShared, kAllocating, "SD", "", DT | IS | WU},
        {"UC", Op::SnoopReadOnce, kAllocating, "UC", "", DT | IS | WU},
        {"SC", Op::SnoopReadShared, kAllocating, "SC", "", DT | IS},
        {"I", Op::SnoopReadShared, kAllocating, "I", "", 0},
        // ReadUnique takes the line; a clean passes dirty data only, and
        // CleanShared keeps the line and says another copy stays.
        {"SC", Op::SnoopReadUnique, kAllocating, "I", "", DT},
        {"UD", Op::SnoopReadUnique, kAllocating, "I", "", DT | PD | WU},
        {"UD", Op::SnoopCleanInvalid, kAllocating, "I", "", DT | PD | WU},
        {"SC", Op::SnoopCleanInvalid, kAllocating, "I", "", 0},
        // Dirty data that the snoop cannot carry reaches memory first.
        {"UD", Op::SnoopCleanInvalidWithoutData, kAllocating, "I", "W WriteNoSnoop 64", WU},
        {"UD", Op::SnoopCleanShared, kAllocating, "UC", "", DT | PD | IS | WU},
        {"UD", Op::SnoopCleanShared, kShared, "SC", "", DT | PD | IS | WU},
        {"SC", Op::SnoopCleanShared, kAllocating, "SC", "", IS},
        {"UD", Op::SnoopMakeInvalid, kAllocating, "I", "", 0},
        // What is never snooped is refused and touches nothing.
        {"UD", Op::SnoopReadNoSnoop, kAllocating, "UD", "", ACE::SnoopRequest::Error},
        {"UD", Op::SnoopCleanUnique, kAllocating, "UD", "", ACE::SnoopRequest::Error},
        {"UD", Op::SnoopNoOperation, kAllocating, "UD", "", 0},
        // Maintenance: a clean writes the dirty line and keeps it, an
        // invalidate drops it with its data.
        {"UD", Op::Clean, kAllocating, "UC", "W WriteNoSnoop 64", kOK},
        {"SC", Op::Clean, kAllocating, "SC", "", kOK},
        {"UD", Op::Invalidate, kAllocating, "I", "", kOK},
        // Maintenance from above of a non-shareable line: a clean writes a
        // dirty line and keeps it (CleanShared) or drops it, a make drops it
        // unwritten; whatever the memory type, the operation then leaves.
        {"UD", Op::CleanShared, kAllocating, "UC", "W WriteNoSnoop 64, R CleanShared 0", kOK},
        {"SC", Op::CleanShared, kAllocating, "SC", "R CleanShared 0", kOK},
        {"UD", Op::CleanInvalid, kAllocating, "I", "W WriteNoSnoop 64, R CleanInvalid 0", kOK},
        {"SC", Op::CleanInvalid, kDevice, "I", "R CleanInvalid 0", kOK},
        {"I", Op::CleanInvalid, kAllocating, "I", "R CleanInvalid 0", kOK},
        {"UD", Op::MakeInvalid, kAllocating, "I", "R MakeInvalid 0", kOK},
        // CleanUnique and MakeUnique look up only the types the cache looks
        // up, and end within the cache's domain.
        {"UD", Op::CleanUnique, kAllocating, "I", "W WriteNoSnoop 64", kOK},
        {"UD", Op::MakeUnique, kAllocating, "I", "", kOK},
        {"UD", Op::MakeUnique, kDevice, "UD", "", kOK},
        // Shared reads answer how the requester may hold the line; all but
        // ReadOnce leave a unique line here shared. A line that misses goes
        // below as the read it is.
        {"I", Op::ReadShared, kShared, "SC", "R ReadShared 64", kOK, false, DT | IS | WU},
        {"I", Op::ReadOnce, kShared, "UC", "R ReadShared 64", kOK, false, DT | IS | WU},
        {"UC", Op::ReadShared, kShared, "SC", "", kOK, false, DT | IS | WU},
        {"UC", Op::ReadOnce, kShared, "UC", "", kOK, false, DT | IS | WU},
        {"I", Op::ReadOnce, kWriteAllocate | kInnerShareable, "I", "R ReadOnce 4", kOK},
        {"I", Op::Read, kWriteAllocate | kInnerShareable, "I", "R ReadOnce 4", kOK},
        // ReadUnique takes the line away, its dirtiness in the response; a
        // shared line is made unique below first, a miss reads below.
        {"UD", Op::ReadUnique, kShared, "I", "", kOK, false, DT | PD},
        {"SC", Op::ReadUnique, kShared, "I", "R CleanUnique 64", kOK, false, DT},
        {"I", Op::ReadUnique, kShared, "I", "R ReadUnique 64", kOK, false, DT},
        // A shareable write to a shared line, or a preload for writing,
        // makes it unique below first.
        {"SC", Op::Write, kShared, "UD", "R CleanUnique 64", kOK},
        {"SC", Op::PreloadUnique, kShared, "UC", "R CleanUnique 64", kOK},
        // An exclusive write passes only on what its master's exclusive load
        // reserved. Without a reservation one that finds no line here fails
        // with nothing below (see ExclusiveWrite above). An exclusive load
        // that brings a line in reserves it for its store; one that no line
        // served reserves its bytes, and its store that finds no line goes
        // below as it came, bringing no line in, whatever its type.
        {"I", Op::ExclusivePairLoadedPastTheCache, kReadAllocate | kInnerShareable, "I",
         "R ReadOnce 4, W PseudoWriteOnce 4", kOK},
        {"I", Op::ExclusivePairLoadedPastTheCache, kAllocating, "I", "R ReadNoSnoop 4, W WriteNoSnoop 4", kOK},
        {"I", Op::ExclusivePairLoadedPastTheCache, kShared, "I", "R ReadOnce 4, W PseudoWriteOnce 4", kOK},
        {"UC", Op::ExclusivePairLoadedPastTheCache, kShared, "UD", "R ReadOnce 4", kOK},
        {"I", Op::ExclusivePair, kShared, "UD", "R ReadShared 64", kOK},
        {"I", Op::ExclusivePair, kAllocating, "UD", "R ReadNoSnoop 64", kOK},
        {"I", Op::ExclusivePair, kWriteThrough, "I", "R ReadNoSnoop 4, W WriteNoSnoop 4", kOK, false, 0, true},
        {"UD", Op::Evict, kShared, "UD", "", kOK},
        // A preload brings a line in where its kind of access would
        // allocate: a read where the type read-allocates, a preload for
        // writing where it write-allocates. Outside the inner and outer
        // domains a line becomes unique without asking above.
        {"I", Op::Preload, kShared, "UC", "R ReadShared 64", kOK},
        {"I", Op::Preload, kWriteAllocate | kInnerShareable, "I", "", Tx_Result::WONTPREFETCH},
        {"I", Op::PreloadUnique, kAllocating, "UC", "R ReadNoSnoop 64", kOK},
        {"I", Op::PreloadUnique, kReadAllocate, "I", "", Tx_Result::WONTPREFETCH},
        // Outside them a preload for writing a held line is a write without
        // data, which leaves the line as it was.
        {"SC", Op::PreloadUnique, kAllocating, "SC", "", kOK},
        {"SC", Op::PreloadUnique, kAllocating | kSystemShareable, "SC", "", kOK},
        {"SC", Op::Preload, kDevice, "SC", "", Tx_Result::WONTPREFETCH},
        // An exclusive preload is refused and changes nothing.
        {"UC", Op::Preload, kAllocating | pv::TransactionAttributes::Exclusive, "UC", "", Tx_Result::WONTPREFETCH},
        {"I", Op::Preload, kShared | pv::TransactionAttributes::Exclusive, "I", "", Tx_Result::WONTPREFETCH},
        {"SC", Op::PreloadUnique, kShared | pv::TransactionAttributes::Exclusive, "SC", "", Tx_Result::WONTPREFETCH},
    };
    for (const Row& row : rows) {
        Harness harness;
        if (row.writeThrough) {
            harness.engine.memoryTypes().supportsWriteThrough = true;
            harness.engine.memoryTypes().recompute();
        }
        prepare(harness, row.before, row.flags);
        const uint32_t mixedBefore = harness.engine.statistics().mixed_attribute_line_count;
        uint8_t coherent = 0;
        const uint32_t response = run(harness, row.op, row.flags, &coherent);
        std::string what = std::string(row.before) + " op " + std::to_string(static_cast<int>(row.op)) + " flags " +
                           std::to_string(row.flags);
        EXPECT_EQ(row.after, harness.state()) << what;
        EXPECT_EQ(row.traffic, harness.memory.traffic()) << what;
        EXPECT_EQ(row.response, response) << what;
        EXPECT_EQ(row.mixedAttributes, harness.engine.statistics().mixed_attribute_line_count != mixedBefore) << what;
        EXPECT_EQ(row.coherent, coherent) << what;
        const bool failedOnMiss = row.op == Op::ExclusiveWrite && row.response == Tx_Result::EXCLUSIVEABORT;
        EXPECT_EQ(failedOnMiss ? 1u : 0u, harness.engine.statistics().exclusive_write_miss_count) << what;
    }
}

TEST(PolicyPaths, SnoopsFromBelowAskTheCachesAboveUnlessTheLineIsUniqueHere)
{
    simulation();
    constexpr uint64_t ER = ACE::SnoopRequest::Error;
    constexpr uint32_t kPeerAttributes = 0x2EE;
    struct AboveRow
    {
        const char* what;
        const char* before;
        uint32_t flags;
        Op op;
        bool peerHolds;
        bool peerDirty;
        // What the peer answers every snoop with, when not 0.
        uint8_t peerAnswer;
        const char* after;
        uint64_t response;
        std::vector<ACE::ace_operation_t> peerSees;
        // The snoop's outcome counted: 'D' dirty hit, 'C' clean hit, 'M'
        // miss; 0 for the snoops that count none.
        char outcome;
    };
    // The expected response words: the flags in bits 39..32, the attributes
    // of a line passed dirty in bits 31..0.
    const auto word = [](uint8_t flags, uint32_t value = 0) { return ACE::SnoopRequest::responseWord(flags, value); };
    const AboveRow rows[] = {
        {"a CleanShared of a unique inner-shareable dirty line answers alone with the line's attributes", "UD",
         kShared, Op::SnoopCleanShared, true, true, 0, "SC", word(DT | PD | IS | WU, kShared), {}, 'D'},
        {"a CleanShared of a shared line passes the dirty data of the cache above", "SC", kShared,
         Op::SnoopCleanShared, true, true, 0, "SC", word(DT | PD | IS, kPeerAttributes), {ACE::CleanShared}, 'C'},
        {"a CleanInvalid of a shared clean line asks above, then drops the line", "SC", kShared,
         Op::SnoopCleanInvalid, false, false, IS, "I", 0, {ACE::CleanInvalid}, 'C'},
        {"a ReadUnique that misses answers what the caches above answered apart from IsShared", "I", kShared,
         Op::SnoopReadUnique, false, false, DT | IS | WU, "I", word(DT | WU), {ACE::ReadUnique}, 'M'},
        {"a unique line outside the shareable domains still asks above", "UC", kAllocating, Op::SnoopReadUnique,
         false, false, 0, "I", word(DT | WU), {ACE::ReadUnique}, 'C'},
        {"a unique inner-shareable line is taken without asking above", "UC", kShared, Op::SnoopReadUnique, true,
         false, 0, "I", word(DT | WU), {}, 'C'},
        {"an Error above fails a snoop that met no line", "I", kShared, Op::SnoopCleanInvalid, false, false, ER, "I",
         word(ER), {ACE::CleanInvalid}, 'M'},
        {"a read that misses says IsShared only when a cache above does", "I", kShared, Op::SnoopReadShared, false,
         false, IS, "I", word(IS), {ACE::ReadShared}, 0},
        {"a read that misses passes the data and dirtiness of a cache above", "I", kShared, Op::SnoopReadShared,
         true, true, 0, "I", word(DT | PD | IS), {ACE::ReadShared}, 0},
        {"a MakeInvalid asks above after a hit and answers as above answered", "UC", kShared, Op::SnoopMakeInvalid,
         false, false, WU, "I", word(WU), {ACE::MakeInvalid}, 0},
    };
    for (const AboveRow& row : rows) {
        Harness harness;
        prepare(harness, row.before, row.flags);
        harness.peerHolds = row.peerHolds;
        harness.peerDirty = row.peerDirty;
        harness.peerAnswer = row.peerAnswer;
        harness.peerAttributes = kPeerAttributes;
        const ACE::ace_operation_t op = snoopOperation(row.op);
        uint8_t data[kLine] = {};
        ACE::SnoopRequest snoop = lineSnoop(op, op == ACE::MakeInvalid ? nullptr : data, (row.flags >> 8) & 3);
        harness.engine.policySnoop(snoop);
        EXPECT_EQ(row.after, harness.state()) << row.what;
        EXPECT_EQ(row.response, snoop.response) << row.what;
        EXPECT_EQ(row.peerSees, harness.peerSnoops) << row.what;
        EXPECT_EQ("", harness.memory.traffic()) << row.what;
        const cache::stats_t& stats = harness.engine.statistics();
        const cache::stats_t::snoop_outcome_count_t* counted =
            op == ACE::ReadUnique     ? &stats.snoop_read_unique_outcome
            : op == ACE::CleanShared  ? &stats.snoop_clean_shared_outcome
            : op == ACE::CleanInvalid ? &stats.snoop_clean_invalid_outcome
                                      : nullptr;
        // The operations that have a counter of their own.
        const uint32_t* operations = op == ACE::ReadShared    ? &stats.snoop_read_shared_count
                                     : op == ACE::ReadUnique  ? &stats.snoop_read_unique_count
                                     : op == ACE::MakeInvalid ? &stats.snoop_make_invalid_count
                                                              : nullptr;
        if (operations) {
            EXPECT_EQ(1u, *operations) << row.what;
        }
        if (counted) {
            EXPECT_EQ(row.outcome == 'D' ? 1u : 0u, counted->dirty_hit) << row.what;
            EXPECT_EQ(row.outcome == 'C' ? 1u : 0u, counted->clean_hit) << row.what;
            EXPECT_EQ(row.outcome == 'M' ? 1u : 0u, counted->miss) << row.what;
        }
    }
}

TEST(PolicyPaths, ACleanBelowWritesTheDirtyLineOfTheCacheAboveWithThatLinesAttributes)
{
    simulation();
    // Memory types other than the request's, inner shareable.
    constexpr uint32_t kLineFlags = kInnerShareable | 0x77;
    struct LevelRow
    {
        Op op;
        ACE::ace_operation_t write;
        const char* upperAfter;
    };
    const LevelRow rows[] = {{Op::CleanShared, ACE::WriteClean, "SC"}, {Op::CleanInvalid, ACE::WriteBack, "I"}};
    for (const LevelRow& row : rows) {
        Harness upper(nullptr, "board:upper");
        Harness lower(nullptr, "board:lower");
        lower.above = &upper.engine;
        lower.engine.setCmoEvictionAttributes(cache::GCacheCore::CmoEvictSnoopedAttributes);
        uint32_t value = 0x5A5A;
        ASSERT_TRUE(upper.engine.policyPreload(attributesOf(kLineFlags), kAddress, false).isOK());
        ASSERT_TRUE(
            upper.engine.policyWrite(0, attributesOf(kLineFlags), kAddress, reinterpret_cast<uint8_t*>(&value), 4)
                .isOK());
        ASSERT_EQ("UD", upper.state());
        EXPECT_EQ(kOK, run(lower, row.op, kShared)) << row.write;
        ASSERT_FALSE(lower.memory.arrivals.empty()) << row.write;
        const Arrival& write = lower.memory.arrivals.front();
        EXPECT_EQ(row.write, write.op);
        EXPECT_EQ(kLineFlags, write.flags) << row.write;
        EXPECT_EQ(0x5A, lower.memory.bytes[kAddress]) << row.write;
        EXPECT_EQ(row.upperAfter, upper.state()) << row.write;
    }
}

TEST(PolicyPaths, ARequestsOwnPortIsNeverSnoopedWhateverItsNumber)
{
    simulation();
    struct OriginRow
    {
        int32_t origin;
        const char* snoops;
    };
    // Ports from 32 up are their number modulo 32 in the port bitmaps.
    const OriginRow rows[] = {{0, "1 ReadShared"}, {1, ""}, {32, "1 ReadShared"}, {33, ""}};
    for (const OriginRow& row : rows) {
        uint8_t data[4] = {};
        Harness harness;
        ASSERT_TRUE(harness.engine.policyRead(row.origin, attributesOf(kShared), kAddress, data, 4, ACE::ReadShared)
                        .isOK());
        EXPECT_EQ(row.snoops, harness.snoopLog.str()) << row.origin;
        Harness debugged;
        ASSERT_TRUE(debugged.engine
                        .policyDebugRead(row.origin, attributesOf(kShared | pv::TransactionAttributes::Debug),
                                         kAddress, data, 4)
                        .isOK());
        EXPECT_EQ(*row.snoops ? "1 DebugRead" : "", debugged.snoopLog.str()) << row.origin;
    }
}

TEST(PolicyPaths, ShareableRequestsTakeTheLineFromThePeerAbove)
{
    simulation();
    struct PeerRow
    {
        const char* what;
        Op op;
        bool peerDirty;
        const char* after;
        std::vector<ACE::ace_operation_t> peerSees;
        bool peerKeeps;
        const char* traffic;
        uint32_t flags = kShared;
        // Broadcast inputs deasserted: inner-shareable requests stay within
        // the cache's domain.
        bool wideDomain = false;
        // The bytes at kAddress and kAddress + 4 afterwards, of the line
        // held here or else of memory: the write's (0x11) and the peer's
        // line's (0x77) where they went.
        uint8_t bytes[2] = {0, 0};
        const char* before = "I";
        // The peer claims its copy was unique.
        bool peerUnique = false;
    };
    // The cache's domain is the non-shareable one: a line that the peer
    // held shared is cleaned away below it too.
    const PeerRow rows[] = {
        {"a read fill takes the peer's dirty copy and keeps it dirty", Op::Read, true, "SD", {ACE::ReadShared}, true,
         "", kShared, false, {0x77, 0x77}},
        {"a read fill shares the peer's clean copy", Op::Read, false, "SC", {ACE::ReadShared}, true, "", kShared,
         false, {0x77, 0x77}},
        {"a write miss takes the line unique", Op::Write, false, "UD", {ACE::ReadUnique}, false, "R CleanUnique 64",
         kShared, false, {0x11, 0x77}},
        // The dirty data changes the line, which the write then looks up and
        // snoops again.
        {"a unique write to a shared clean line takes the peer's dirty data into it", Op::WriteUnique, true, "UD",
         {ACE::CleanInvalid, ACE::CleanInvalid}, false, "R CleanUnique 64, R CleanUnique 64", kShared, false,
         {0x11, 0x77}, "SC"},
        // The claim marks the line, which the write then looks up again.
        {"the peer's dirty data stays when the peer claims a unique copy", Op::WriteUnique, true, "UD",
         {ACE::CleanInvalid, ACE::CleanInvalid}, false, "R CleanUnique 64, R CleanUnique 64", kShared, false,
         {0x11, 0x77}, "SC", true},
        {"a write the cache does not look up takes the peer's dirty copy below first", Op::Write, true, "I",
         {ACE::CleanInvalid}, false, "W WriteBack 64, W PseudoWriteOnce 4", kNormalNotAllocating | kInnerShareable,
         false, {0x11, 0x77}},
        // The PseudoWriteOnce leaves the domain as the non-snooping write
        // the domain translates it to.
        {"within the domain one write carries the peer's dirty line and the unique write", Op::WriteUnique, true,
         "I", {ACE::CleanInvalid}, false, "W WriteNoSnoop 64", kNormalNotAllocating | kInnerShareable, true,
         {0x11, 0x77}},
        {"a unique write that no cache above held dirty goes below alone", Op::WriteUnique, false, "I",
         {ACE::CleanInvalid}, false, "W WriteNoSnoop 4", kNormalNotAllocating | kInnerShareable, true, {0x11, 0}},
        {"a unique write to device memory snoops nobody", Op::WriteUnique, true, "I", {}, true, "W WriteUnique 4",
         kDevice | kInnerShareable, false, {0x11, 0}},
        {"within the domain a unique write to device memory leaves non-shareable", Op::WriteUnique, true, "I", {},
         true, "W WriteNoSnoop 4", kDevice | kInnerShareable, true, {0x11, 0}},
    };
    for (const PeerRow& row : rows) {
        Harness harness;
        if (row.wideDomain)
            keepWithinDomain(harness);
        prepare(harness, row.before, row.flags);
        harness.peerHolds = true;
        harness.peerDirty = row.peerDirty;
        harness.peerUnique = row.peerUnique;
        EXPECT_EQ(kOK, run(harness, row.op, row.flags)) << row.what;
        EXPECT_EQ(row.after, harness.state()) << row.what;
        EXPECT_EQ(row.traffic, harness.memory.traffic()) << row.what << ": the peer answered";
        // Requests leave the domain without their shareability; outside it
        // they keep it.
        if (!harness.memory.arrivals.empty()) {
            EXPECT_EQ(row.wideDomain ? 0 : kInnerShareable, harness.memory.arrivals.back().flags & kSystemShareable)
                << row.what;
        }
        EXPECT_EQ(row.peerSees, harness.peerSnoops) << row.what;
        EXPECT_EQ(row.peerKeeps, harness.peerHolds) << row.what;
        const uint32_t entry = harness.engine.lookup(kAddress, false);
        const uint8_t* line = entry != cache::GCacheCore::kNoEntry ? harness.engine.lineBytes(entry) : nullptr;
        for (uint32_t offset : {0u, 4u}) {
            EXPECT_EQ(row.bytes[offset / 4], line ? line[offset] : harness.memory.bytes[kAddress + offset])
                << row.what << ": byte " << offset;
        }
        EXPECT_EQ(0u, harness.engine.requestsInFlight()) << row.what;
    }
}

TEST(PolicyPaths, AReadUniqueTracesTheLineItHandsOnWhereverItCameFrom)
{
    simulation();
    struct TraceRow
    {
        const char* what;
        const char* before;
        bool peerHolds;
        bool peerDirty;
        // The line's state as the trace shows it.
        bool unique;
        bool dirty;
    };
    const TraceRow rows[] = {
        {"a hit on a unique line", "UD", false, false, true, true},
        {"a hit on a shared line", "SC", true, false, true, false},
        {"a miss the peer answers with clean data", "I", true, false, false, false},
        {"a miss the peer answers with dirty data", "I", true, true, false, true},
        {"a miss served from below", "I", false, false, true, false},
    };
    for (const TraceRow& row : rows) {
        Harness harness;
        prepare(harness, row.before, kShared);
        harness.peerHolds = row.peerHolds;
        harness.peerDirty = row.peerDirty;
        cache_test::TraceLog log({&harness.engine.traces().entry_after_read});
        EXPECT_EQ(kOK, run(harness, Op::ReadUnique, kShared)) << row.what;
        ASSERT_EQ(1u, log.events.size()) << row.what;
        const cache_test::TraceLog::Event& read = log.events[0];
        EXPECT_EQ(ACE::ReadUnique, read.field<uint32_t>("ace_operation")) << row.what;
        EXPECT_EQ(kAddress, read.field<uint64_t>("entry_begin_address")) << row.what;
        EXPECT_EQ(kAddress, read.field<uint64_t>("trans_begin_address")) << row.what;
        EXPECT_EQ(row.unique, read.field<uint8_t>("unique") != 0) << row.what;
        EXPECT_EQ(row.dirty, read.field<uint8_t>("dirty") != 0) << row.what;
    }
}

TEST(PolicyPaths, AReadUniqueMissTakenFromAboveInstallsItsLineBeforeItIsTracedAsAMiss)
{
    simulation();
    struct OrderRow
    {
        const char* what;
        bool peerHolds;
        bool peerDirty;
        bool peerUnique;
        std::vector<std::string> events;
    };
    const OrderRow rows[] = {
        {"clean data from above", true, false, false, {"ALLOC_WRITE", "CACHE_READ_MISS"}},
        {"dirty data from above", true, true, false, {"ALLOC_WRITE", "CACHE_READ_MISS"}},
        {"a unique copy from above", true, true, true, {"ALLOC_WRITE", "CACHE_READ_MISS"}},
        {"nothing above: the line comes from below", false, false, false, {"CACHE_READ_MISS", "ALLOC_WRITE"}},
    };
    for (const OrderRow& row : rows) {
        Harness harness;
        prepare(harness, "I", kShared);
        harness.peerHolds = row.peerHolds;
        harness.peerDirty = row.peerDirty;
        harness.peerUnique = row.peerUnique;
        cache_test::TraceLog log({&harness.engine.traces().cache_read_miss, &harness.engine.traces().alloc_write});
        EXPECT_EQ(kOK, run(harness, Op::ReadUnique, kShared)) << row.what;
        EXPECT_EQ(row.events, log.names()) << row.what;
    }
}

TEST(PolicyPaths, AFilledLineKeepsItsMemoryAttributesButNotTheMarksOfTheAccessThatFilledIt)
{
    simulation();
    Harness harness;
    constexpr uint32_t kMarks = pv::TransactionAttributes::Locked | 0x0F000000;
    uint32_t value = 1;
    ASSERT_TRUE(harness.engine
                    .policyWrite(0, attributesOf(kAllocating | kMarks), kAddress, reinterpret_cast<uint8_t*>(&value), 4)
                    .isOK());
    ASSERT_EQ("UD", harness.state());
    harness.memory.arrivals.clear();
    // The clean writes the line with the attributes it keeps.
    harness.engine.cleanAll();
    ASSERT_EQ("W WriteNoSnoop 64", harness.memory.traffic());
    EXPECT_EQ(kAllocating, harness.memory.arrivals[0].flags & 0xFF);
    EXPECT_EQ(0u, harness.memory.arrivals[0].flags & kMarks);
}

TEST(PolicyPaths, PreloadsCountAsTheOperationTheyStandFor)
{
    simulation();
    enum Counted
    {
        ReadNoSnoop,
        ReadOnce,
        WriteNoSnoop,
        Nothing
    };
    struct PreloadRow
    {
        bool makeUnique;
        uint32_t flags;
        Counted counted;
    };
    const PreloadRow rows[] = {
        {false, kAllocating, ReadNoSnoop},
        {false, kAllocating | kSystemShareable, ReadNoSnoop},
        {false, kShared, ReadOnce},
        // Device memory answers WONTPREFETCH, counted all the same.
        {false, kDevice | kInnerShareable, ReadNoSnoop},
        {true, kAllocating, WriteNoSnoop},
        {true, kShared, Nothing},
    };
    for (const PreloadRow& row : rows) {
        Harness harness;
        harness.engine.policyPreload(attributesOf(row.flags), kAddress, row.makeUnique);
        const cache::stats_t& stats = harness.engine.statistics();
        const std::string what = std::to_string(row.makeUnique) + " flags " + std::to_string(row.flags);
        EXPECT_EQ(row.counted == ReadNoSnoop ? 1u : 0u, stats.read_no_snoop_preload_count) << what;
        EXPECT_EQ(row.counted == ReadOnce ? 1u : 0u, stats.read_once_preload_count) << what;
        EXPECT_EQ(row.counted == WriteNoSnoop ? 1u : 0u, stats.operation_count[ACE::WriteNoSnoop]) << what;
        EXPECT_EQ(0u, stats.operation_count[ACE::ReadNoSnoop] + stats.operation_count[ACE::ReadOnce])
            << what << ": reads of other kinds count apart";
    }
}

TEST(PolicyPaths, AReadUniqueCountsHowItMetItsLine)
{
    simulation();
    using Outcome = cache::stats_t::read_unique_outcome_count_t;
    struct OutcomeRow
    {
        const char* what;
        const char* before;
        bool peerHolds;
        bool peerDirty;
        bool peerUnique;
        uint32_t Outcome::*counted;
    };
    const OutcomeRow rows[] = {
        {"a hit on a unique line", "UC", false, false, false, &Outcome::hit_unique},
        {"a hit on a shared line held dirty", "SD", false, false, false, &Outcome::hit_dirty},
        {"a hit on a shared line the snoop made dirty", "SC", true, true, false, &Outcome::hit_made_dirty},
        {"a hit on a shared clean line", "SC", false, false, false, &Outcome::hit_clean},
        {"a miss a unique copy above answers", "I", true, false, true, &Outcome::miss_unique_above},
        {"a miss dirty data above answers", "I", true, true, false, &Outcome::miss_dirty_above},
        {"a miss clean data above answers", "I", true, false, false, &Outcome::miss_clean_above},
        {"a miss served from below", "I", false, false, false, &Outcome::miss_below},
    };
    for (const OutcomeRow& row : rows) {
        Harness harness;
        prepare(harness, row.before, kShared);
        harness.peerHolds = row.peerHolds;
        harness.peerDirty = row.peerDirty;
        harness.peerUnique = row.peerUnique;
        EXPECT_EQ(kOK, run(harness, Op::ReadUnique, kShared)) << row.what;
        const Outcome& outcome = harness.engine.statistics().read_unique_outcome;
        for (uint32_t Outcome::*counter :
             {&Outcome::hit_unique, &Outcome::hit_dirty, &Outcome::hit_made_dirty, &Outcome::hit_clean,
              &Outcome::miss_unique_above, &Outcome::miss_dirty_above, &Outcome::miss_clean_above,
              &Outcome::miss_below})
            EXPECT_EQ(counter == row.counted ? 1u : 0u, outcome.*counter) << row.what;
    }
}

TEST(PolicyPaths, APreloadForWritingIsTracedAsItsWriteWithoutMakingTheLineDirty)
{
    simulation();
    struct PreloadRow
    {
        const char* what;
        const char* before;
        uint32_t flags;
        bool writeThrough;
        const char* after;
        uint32_t op;
        uint32_t status;
    };
    const PreloadRow rows[] = {
        {"a unique line", "UC", kShared, false, "UC", ACE::PseudoWriteOnce, kOK},
        {"a shared line made unique", "SC", kShared, false, "UC", ACE::PseudoWriteOnce, kOK},
        {"a line brought in", "I", kShared, false, "UC", ACE::PseudoWriteOnce, kOK},
        {"a non-shareable line", "UC", kAllocating, false, "UC", ACE::WriteNoSnoop, kOK},
        // Nothing goes below for a write-through line: nothing was
        // prefetched.
        {"a write-through line brought in", "I", kWriteThrough, true, "UC", ACE::WriteNoSnoop,
         Tx_Result::WONTPREFETCH},
    };
    for (const PreloadRow& row : rows) {
        Harness harness;
        if (row.writeThrough) {
            harness.engine.memoryTypes().supportsWriteThrough = true;
            harness.engine.memoryTypes().recompute();
        }
        prepare(harness, row.before, row.flags);
        cache_test::TraceLog log({&harness.engine.traces().entry_after_write});
        EXPECT_EQ(row.status, run(harness, Op::PreloadUnique, row.flags)) << row.what;
        EXPECT_EQ(row.after, harness.state()) << row.what;
        ASSERT_EQ(1u, log.events.size()) << row.what;
        EXPECT_EQ(row.op, log.events[0].field<uint32_t>("ace_operation")) << row.what;
        EXPECT_EQ(kAddress, log.events[0].field<uint64_t>("trans_begin_address")) << row.what;
    }
}

TEST(PolicyPaths, AUniqueFillWhoseCleanUniqueFailsAnswersItsStatusWithoutTheWrite)
{
    simulation();
    // A peer above shares the line: the fill takes its data, and a
    // CleanUnique below, which memory refuses, makes the line unique.
    for (Op op : {Op::Write, Op::WriteUnique, Op::FarAtomic, Op::PreloadUnique}) {
        Harness harness;
        harness.peerHolds = true;
        harness.memory.refusesReads = true;
        const std::string what = "op " + std::to_string(static_cast<int>(op));
        EXPECT_EQ(Tx_Result::ABORT, run(harness, op, kShared)) << what;
        EXPECT_EQ("R CleanUnique 8", harness.memory.traffic()) << what << ": refused at its first beat";
        EXPECT_EQ("UC", harness.state()) << what << ": held unique all the same";
        const uint32_t entry = harness.engine.lookup(kAddress, false);
        ASSERT_NE(cache::GCacheCore::kNoEntry, entry) << what;
        EXPECT_EQ(0x77, harness.engine.lineBytes(entry)[0]) << what << ": the peer's data, unwritten";
    }
}

TEST(PolicyPaths, UniqueWritesAndFarAtomicsCountAndTraceHowTheyMetTheirLine)
{
    simulation();
    using Counter = uint32_t cache::stats_t::*;
    using S = cache::stats_t;
    static const Counter counters[] = {&S::unique_write_hit_unique_count,
                                       &S::unique_write_hit_shared_count,
                                       &S::unique_write_miss_allocating_count,
                                       &S::far_atomic_hit_unique_count,
                                       &S::far_atomic_hit_shared_count,
                                       &S::far_atomic_miss_allocating_count,
                                       &S::unique_write_past_dirty_count,
                                       &S::unique_write_past_clean_count,
                                       &S::unique_write_past_dirty_uncached_count,
                                       &S::unique_write_past_clean_uncached_count,
                                       &S::write_hit_count,
                                       &S::write_miss_allocating_count,
                                       &S::write_miss_not_allocating_count};
    constexpr uint32_t kLookedNotAllocating = kReadAllocate | kInnerShareable;
    constexpr uint32_t kNotLooked = kNormalNotAllocating | kInnerShareable;
    struct CountRow
    {
        const char* what;
        const char* before;
        bool atomic;
        uint32_t flags;
        bool peerDirty;
        Counter counter;
        // The hit or miss traced, as a shared access of no latency.
        const char* event;
    };
    const CountRow rows[] = {
        {"a hit on a unique line", "UC", false, kShared, false, &S::unique_write_hit_unique_count, "CACHE_WRITE_HIT"},
        {"a hit on a shared line", "SC", false, kShared, false, &S::unique_write_hit_shared_count, "CACHE_WRITE_HIT"},
        {"a miss that takes a line", "I", false, kShared, false, &S::unique_write_miss_allocating_count,
         "CACHE_WRITE_MISS"},
        {"a miss past a cache that looks the type up, dirty data above", "I", false, kLookedNotAllocating, true,
         &S::unique_write_past_dirty_count, "CACHE_WRITE_MISS"},
        {"a miss past a cache that looks the type up, none above", "I", false, kLookedNotAllocating, false,
         &S::unique_write_past_clean_count, "CACHE_WRITE_MISS"},
        {"a type not looked up, dirty data above", "I", false, kNotLooked, true,
         &S::unique_write_past_dirty_uncached_count, nullptr},
        {"a type not looked up, none above", "I", false, kNotLooked, false, &S::unique_write_past_clean_uncached_count,
         nullptr},
        {"an atomic on a shared line", "SC", true, kShared, false, &S::far_atomic_hit_shared_count, nullptr},
        {"an atomic miss that takes a line", "I", true, kShared, false, &S::far_atomic_miss_allocating_count, nullptr},
        {"an atomic past the cache, dirty data above", "I", true, kNormalNotLooked | kInnerShareable, true,
         &S::unique_write_past_dirty_uncached_count, nullptr},
    };
    for (const CountRow& row : rows) {
        Harness harness;
        // Atomics stay within the domain, where the cache performs them.
        if (row.atomic)
            keepWithinDomain(harness);
        prepare(harness, row.before, row.flags);
        harness.peerHolds = true;
        harness.peerDirty = row.peerDirty;
        cache_test::TraceLog log(countingEvents(harness));
        const cache::stats_t before = harness.engine.statistics();
        EXPECT_EQ(kOK, run(harness, row.atomic ? Op::FarAtomic : Op::WriteUnique, row.flags)) << row.what;
        for (Counter counter : counters)
            EXPECT_EQ(before.*counter + (counter == row.counter ? 1 : 0), harness.engine.statistics().*counter)
                << row.what;
        if (!row.event) {
            EXPECT_TRUE(log.events.empty()) << row.what;
            continue;
        }
        ASSERT_EQ(std::vector<std::string>{row.event}, log.names()) << row.what;
        EXPECT_EQ(1, log.events[0].field<uint8_t>("IS_SHARED")) << row.what;
        EXPECT_EQ(0, log.events[0].field<uint8_t>("IS_PRELOAD")) << row.what;
        EXPECT_EQ(1u, log.events[0].field<uint32_t>("MASTER_ID")) << row.what;
        EXPECT_EQ(0u, log.events[0].field<uint64_t>("LATENCY")) << row.what;
    }
}

TEST(PolicyPaths, WritesAndAtomicsAppliedToADirtyLinePassedFromAboveCountWhetherItTookThem)
{
    simulation();
    const uint32_t operand = 1;
    struct Row
    {
        const char* what;
        bool withinDomain;
        bool peerDirty;
        std::function<Tx_Result(Harness&)> request;
        uint32_t took;
        uint32_t refused;
    };
    const auto uniqueWrite = [](Harness& harness) {
        uint8_t data[4] = {1, 2, 3, 4};
        return harness.engine.policyWrite(0, attributesOf(kNormalNotLooked | kInnerShareable), kAddress, data, 4,
                                          ACE::WriteUnique);
    };
    const auto atomic = [&operand](uint32_t size) {
        return [&operand, size](Harness& harness) {
            pv::FarAtomicRequest add(far_atomic::add, size, reinterpret_cast<const uint8_t*>(&operand));
            return harness.engine.policyFarAtomic(0, attributesOf(kNormalNotLooked | kInnerShareable), kAddress, add,
                                                  true);
        };
    };
    const Row rows[] = {
        {"a unique write within the domain", true, true, uniqueWrite, 1, 0},
        {"an atomic within the domain", true, true, atomic(4), 1, 0},
        {"an atomic the line refuses", true, true, atomic(3), 0, 1},
        {"a unique write leaving the domain goes below apart", false, true, uniqueWrite, 0, 0},
        {"a unique write that met no dirty line", true, false, uniqueWrite, 0, 0},
    };
    for (const Row& row : rows) {
        Harness harness;
        if (row.withinDomain)
            keepWithinDomain(harness);
        harness.peerHolds = true;
        harness.peerDirty = row.peerDirty;
        row.request(harness);
        EXPECT_EQ(row.took, harness.engine.statistics().line_buffer_fill_count) << row.what;
        EXPECT_EQ(row.refused, harness.engine.statistics().line_buffer_fill_failed_count) << row.what;
    }
}

TEST(PolicyPaths, ASnoopRangeOf2To32BytesMovesNoData)
{
    simulation();
    struct Row
    {
        uint64_t bytes;
        bool moved;
    } rows[] = {{kLine, true}, {uint64_t(1) << 32, false}, {(uint64_t(1) << 32) + 4, true}};
    for (const Row& row : rows) {
        Harness harness;
        // The line holds 0x5A5A at its start.
        prepare(harness, "UD");
        uint8_t data[kLine] = {};
        ACE::SnoopRequest snoop = lineSnoop(ACE::ReadShared, data);
        snoop.end = snoop.start + (row.bytes - 1);
        harness.engine.policySnoop(snoop);
        EXPECT_EQ(row.moved, (snoop.flags() & ACE::SnoopRequest::DataTransfer) != 0) << row.bytes;
        EXPECT_EQ(row.moved ? 0x5A : 0, data[0]) << row.bytes;
    }
}

TEST(PolicyPaths, SharedReadsCountAndTraceAsSharedWhateverTheShareabilityTheyCarry)
{
    simulation();
    using Counter = uint32_t cache::stats_t::*;
    using S = cache::stats_t;
    static const Counter counters[] = {&S::read_hit_count, &S::read_miss_allocating_count,
                                       &S::shared_read_hit_count, &S::shared_read_miss_allocating_count};
    struct ReadRow
    {
        const char* before;
        Op op;
        uint32_t flags;
        Counter counter;
        const char* event;
        uint8_t shared;
    };
    const ReadRow rows[] = {
        {"I", Op::Read, kAllocating, &S::read_miss_allocating_count, "CACHE_READ_MISS", 0},
        {"SC", Op::Read, kAllocating, &S::read_hit_count, "CACHE_READ_HIT", 0},
        {"I", Op::ReadShared, kAllocating, &S::shared_read_miss_allocating_count, "CACHE_READ_MISS", 1},
        {"SC", Op::ReadOnce, kAllocating, &S::shared_read_hit_count, "CACHE_READ_HIT", 1},
        {"SC", Op::ReadShared, kAllocating | kSystemShareable, &S::shared_read_hit_count, "CACHE_READ_HIT", 1},
        {"I", Op::ReadOnce, kShared, &S::shared_read_miss_allocating_count, "CACHE_READ_MISS", 1},
    };
    for (const ReadRow& row : rows) {
        Harness harness;
        prepare(harness, row.before, row.flags);
        cache_test::TraceLog log(countingEvents(harness));
        const cache::stats_t before = harness.engine.statistics();
        const std::string what = std::string(row.before) + " op " + std::to_string(static_cast<int>(row.op)) +
                                 " flags " + std::to_string(row.flags);
        EXPECT_EQ(kOK, run(harness, row.op, row.flags)) << what;
        for (Counter counter : counters)
            EXPECT_EQ(before.*counter + (counter == row.counter ? 1 : 0), harness.engine.statistics().*counter)
                << what;
        ASSERT_EQ(std::vector<std::string>{row.event}, log.names()) << what;
        EXPECT_EQ(row.shared, log.events[0].field<uint8_t>("IS_SHARED")) << what;
    }
}

TEST(PolicyPaths, AnExclusiveLoadReservesItsBytesAndWatchesTheLineItIsServedFrom)
{
    simulation();
    constexpr uint32_t kExclusive = pv::TransactionAttributes::Exclusive;
    struct LoadRow
    {
        const char* before;
        Op op;
        uint32_t flags;
        const char* after;
    };
    // Exclusive loads of write-through types do not allocate; one that no
    // line serves reserves its bytes all the same, as on the uncached path.
    const LoadRow rows[] = {
        {"I", Op::Read, kAllocating, "UC"},
        {"SC", Op::Read, kAllocating, "SC"},
        {"SC", Op::ReadShared, kShared, "SC"},
        {"I", Op::ReadShared, kShared, "SC"},
        {"I", Op::Read, kWriteThrough, "I"},
        {"I", Op::ReadOnce, kWriteThrough | kInnerShareable, "I"},
        {"I", Op::ReadOnce, kNormalNotAllocating | kInnerShareable, "I"},
    };
    for (const LoadRow& row : rows) {
        for (bool withData : {true, false}) {
            Harness harness;
            harness.engine.memoryTypes().supportsWriteThrough = true;
            harness.engine.memoryTypes().recompute();
            prepare(harness, row.before, row.flags);
            const std::string what = std::string(row.before) + " op " + std::to_string(static_cast<int>(row.op)) +
                                     " flags " + std::to_string(row.flags) + (withData ? "" : " without data");
            if (withData) {
                EXPECT_EQ(kOK, run(harness, row.op, row.flags | kExclusive)) << what;
                EXPECT_EQ(row.after, harness.state()) << what;
            } else {
                // A load that moves nothing reserves nothing.
                const ACE::ace_operation_t op = row.op == Op::Read       ? ACE::ReadNoSnoop
                                                : row.op == Op::ReadOnce ? ACE::ReadOnce
                                                                         : ACE::ReadShared;
                EXPECT_EQ(Tx_Result::WONTPREFETCH,
                          harness.engine.policyRead(0, attributesOf(row.flags | kExclusive), kAddress, nullptr, 4, op)
                              .getStatus())
                    << what;
            }
            EXPECT_EQ(withData, harness.engine.globalMonitor().holds(1, kAddress)) << what;
            EXPECT_EQ(withData ? 1u : 0u, harness.engine.statistics().reservation_recorded_count) << what;
            // The line the load was served from is watched.
            const uint32_t entry = harness.engine.lookup(kAddress, false);
            if (entry != cache::GCacheCore::kNoEntry) {
                EXPECT_EQ(withData, (harness.engine.entryTag(entry) & cache::tag::WriteMonitored) != 0) << what;
            }
        }
    }
}

TEST(PolicyPaths, AReservedLineStaysWatchedUntilNothingWatchesIt)
{
    simulation();
    constexpr uint32_t kExclusive = pv::TransactionAttributes::Exclusive;
    constexpr uint64_t kOtherLine = kAddress + kLine;
    auto access = [](Harness& harness, bool isRead, uint32_t master, uint64_t address, uint32_t flags) {
        pv::TransactionAttributes attributes = attributesOf(flags);
        attributes.masterId = master;
        uint32_t value = 0;
        uint8_t* data = reinterpret_cast<uint8_t*>(&value);
        return (isRead ? harness.engine.policyRead(0, attributes, address, data, 4)
                       : harness.engine.policyWrite(0, attributes, address, data, 4))
            .getStatus();
    };
    auto watched = [](Harness& harness, uint64_t address) {
        const uint32_t entry = harness.engine.lookup(address, false);
        return entry != cache::GCacheCore::kNoEntry &&
               (harness.engine.entryTag(entry) & cache::tag::WriteMonitored) != 0;
    };
    struct WatchRow
    {
        const char* what;
        // After master 1's exclusive load of the line at kAddress.
        std::function<void(Harness&)> then;
        bool stillWatched;
        uint32_t clearingAccesses;
        uint32_t lost;
    };
    const WatchRow rows[] = {
        {"another master's store", [&](Harness& h) { EXPECT_EQ(kOK, access(h, false, 2, kAddress, kAllocating)); },
         false, 1, 0},
        {"the master's own store", [&](Harness& h) { EXPECT_EQ(kOK, access(h, false, 1, kAddress, kAllocating)); },
         false, 1, 0},
        {"the master's store-exclusive, which uses its reservation up",
         [&](Harness& h) { EXPECT_EQ(kOK, access(h, false, 1, kAddress, kAllocating | kExclusive)); }, false, 0, 0},
        {"the master's store-exclusive, which ends another master's reservation too",
         [&](Harness& h) {
             EXPECT_EQ(kOK, access(h, true, 2, kAddress, kAllocating | kExclusive));
             EXPECT_EQ(kOK, access(h, false, 1, kAddress, kAllocating | kExclusive));
         },
         false, 1, 0},
        {"the master's store-exclusive without data, which is refused",
         [&](Harness& h) {
             EXPECT_EQ(Tx_Result::WONTPREFETCH,
                       h.engine.policyWrite(0, attributesOf(kAllocating | kExclusive), kAddress, nullptr, 4)
                           .getStatus());
             EXPECT_TRUE(h.engine.globalMonitor().holds(1, kAddress));
         },
         true, 0, 0},
        {"the master's exclusive preload, which is refused",
         [&](Harness& h) {
             EXPECT_EQ(Tx_Result::WONTPREFETCH, run(h, Op::PreloadUnique, kAllocating | kExclusive));
             EXPECT_TRUE(h.engine.globalMonitor().holds(1, kAddress));
         },
         true, 0, 0},
        {"the master's exclusive load of another line",
         [&](Harness& h) {
             EXPECT_EQ(kOK, access(h, true, 1, kOtherLine, kAllocating | kExclusive));
             EXPECT_TRUE(watched(h, kOtherLine));
         },
         false, 0, 0},
        {"another master's exclusive load", [&](Harness& h) {
             EXPECT_EQ(kOK, access(h, true, 2, kAddress, kAllocating | kExclusive)); }, true, 0, 0},
        {"a read", [&](Harness& h) { EXPECT_EQ(kOK, access(h, true, 2, kAddress, kAllocating)); }, true, 0, 0},
        {"the master's preload for writing", [&](Harness& h) { EXPECT_EQ(kOK, run(h, Op::PreloadUnique, kAllocating)); },
         false, 1, 0},
        {"the line leaving", [&](Harness& h) { h.engine.invalidateByAddress(kAddress, false, false); }, false, 0, 1},
        {"a store to a line met with mixed attributes",
         [&](Harness& h) {
             EXPECT_EQ(kOK, run(h, Op::WriteBack, kAllocating));
             EXPECT_EQ(kOK, access(h, false, 2, kAddress, kAllocating));
         },
         true, 1, 0},
    };
    for (const WatchRow& row : rows) {
        Harness harness;
        prepare(harness, "UC");
        ASSERT_EQ(kOK, access(harness, true, 1, kAddress, kAllocating | kExclusive)) << row.what;
        ASSERT_TRUE(watched(harness, kAddress)) << row.what;
        row.then(harness);
        EXPECT_EQ(row.stillWatched, watched(harness, kAddress)) << row.what;
        EXPECT_EQ(row.clearingAccesses, harness.engine.statistics().reservation_clearing_access_count) << row.what;
        EXPECT_EQ(row.lost, harness.engine.statistics().exclusive_reservation_lost_count) << row.what;
    }
}

TEST(PolicyPaths, WriteThroughTypesWriteBelowAndOnlyAnExclusiveWriterDirtiesItsLine)
{
    simulation();
    // Inner and outer write-through with both allocation hints.
    constexpr uint32_t kWriteThrough = 0xEE;
    struct WriteThroughRow
    {
        const char* what;
        const char* before;
        bool exclusive;
        const char* after;
        const char* traffic;
        ACE::ace_operation_t op = ACE::WriteNoSnoop;
        uint32_t shareability = 0;
        bool withinDomain = false;
    };
    const WriteThroughRow rows[] = {
        {"a hit keeps the line clean", "UC", false, "UC", "W WriteNoSnoop 4"},
        {"a miss takes the line clean", "I", false, "UC", "R ReadNoSnoop 64, W WriteNoSnoop 4"},
        {"an exclusive writer marks its line dirty", "UC", true, "UD", "W WriteNoSnoop 4"},
        {"a unique write goes below as itself", "UC", false, "UC", "W WriteUnique 4", ACE::WriteUnique,
         kInnerShareable},
        {"a unique write goes below as itself within the domain too", "UC", false, "UC", "W WriteUnique 4",
         ACE::WriteUnique, kInnerShareable, true},
    };
    for (const WriteThroughRow& row : rows) {
        Harness harness;
        if (row.withinDomain)
            keepWithinDomain(harness);
        harness.engine.memoryTypes().supportsWriteThrough = true;
        harness.engine.memoryTypes().recompute();
        prepare(harness, row.before, kWriteThrough | row.shareability);
        pv::TransactionAttributes attributes = attributesOf(kWriteThrough | row.shareability);
        attributes.set(pv::TransactionAttributes::Exclusive, row.exclusive);
        uint32_t value = 0x11;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&value);
        if (row.exclusive) {
            ASSERT_TRUE(harness.engine.policyRead(0, attributes, kAddress, bytes, 4).isOK()) << row.what;
        }
        EXPECT_TRUE(harness.engine.policyWrite(0, attributes, kAddress, bytes, 4, row.op).isOK()) << row.what;
        EXPECT_EQ(row.after, harness.state()) << row.what;
        EXPECT_EQ(row.traffic, harness.memory.traffic()) << row.what;
        ASSERT_FALSE(harness.memory.arrivals.empty()) << row.what;
        EXPECT_EQ(row.shareability, harness.memory.arrivals.back().flags & kSystemShareable) << row.what;
    }
}

TEST(PolicyPaths, AnAccessPassedUncachedLeavesAsItCameEvenWithinTheDomain)
{
    simulation();
    const std::pair<ACE::ace_operation_t, const char*> rows[] = {{ACE::ReadShared, "R ReadShared 4"},
                                                                 {ACE::WriteUnique, "W WriteUnique 4"}};
    for (const auto& [op, traffic] : rows) {
        Harness harness;
        keepWithinDomain(harness);
        uint8_t data[4] = {};
        const bool isRead = op == ACE::ReadShared;
        EXPECT_EQ(kOK, harness.engine.passThrough(isRead, op, attributesOf(kShared), kAddress, data, 4).getStatus());
        EXPECT_EQ(traffic, harness.memory.traffic());
        ASSERT_EQ(1u, harness.memory.arrivals.size());
        EXPECT_EQ(kInnerShareable, harness.memory.arrivals[0].flags & kSystemShareable) << traffic;
        EXPECT_EQ("", harness.snoopLog.str()) << traffic;
    }
    // One with a size but no buffer has nothing to send.
    Harness harness;
    EXPECT_EQ(uint32_t(Tx_Result::WONTPREFETCH),
              harness.engine.passThrough(false, ACE::WriteNoSnoop, attributesOf(kAllocating), kAddress, nullptr, 4)
                  .getStatus());
    EXPECT_EQ("", harness.memory.traffic());
}

TEST(PolicyPaths, TheMarkOfANonSharedRequestTreatedAsSharedLeavesWithItUnlessTheDomainMakesItNonShareable)
{
    simulation();
    constexpr uint32_t kTreatedAsShared = 1u << 23;
    struct MarkRow
    {
        const char* what;
        bool withinDomain;
        const char* traffic;
        uint32_t leaving;
    };
    const MarkRow rows[] = {
        {"outside the domain", false, "R ReadUnique 64", kTreatedAsShared | (kShared & 0x300)},
        {"translated within the domain", true, "R ReadNoSnoop 64", 0},
    };
    for (const MarkRow& row : rows) {
        Harness harness;
        if (row.withinDomain)
            keepWithinDomain(harness);
        EXPECT_EQ(kOK, run(harness, Op::ReadUnique, kShared | kTreatedAsShared)) << row.what;
        EXPECT_EQ(row.traffic, harness.memory.traffic()) << row.what;
        ASSERT_FALSE(harness.memory.arrivals.empty()) << row.what;
        EXPECT_EQ(row.leaving, harness.memory.arrivals[0].flags & (kTreatedAsShared | 0x300)) << row.what;
    }
}

TEST(PolicyPaths, AnAccessWithASizeButNoBufferMovesNoData)
{
    simulation();
    struct NoDataRow
    {
        const char* what;
        const char* before;
        bool isRead;
        ACE::ace_operation_t op;
        uint32_t flags;
        uint32_t status;
        const char* after;
    };
    const NoDataRow rows[] = {
        {"a read hit", "UC", true, ACE::ReadNoSnoop, kAllocating, kOK, "UC"},
        {"a shared read hit", "UC", true, ACE::ReadShared, kShared, kOK, "SC"},
        {"a ReadUnique hit", "UC", true, ACE::ReadUnique, kShared, kOK, "I"},
        {"a read past the cache", "I", true, ACE::ReadNoSnoop, kWriteAllocate, Tx_Result::WONTPREFETCH, "I"},
        {"a debug read", "I", true, ACE::DebugRead, kAllocating | pv::TransactionAttributes::Debug,
         Tx_Result::WONTPREFETCH, "I"},
        {"a write hit", "UD", false, ACE::WriteNoSnoop, kAllocating, kOK, "UD"},
        {"a write past the cache", "I", false, ACE::WriteNoSnoop, kReadAllocate, Tx_Result::WONTPREFETCH, "I"},
        {"a unique write past the cache", "I", false, ACE::WriteUnique, kNormalNotAllocating | kInnerShareable,
         Tx_Result::WONTPREFETCH, "I"},
        {"a unique write to device memory", "I", false, ACE::WriteUnique, kDevice | kInnerShareable,
         Tx_Result::WONTPREFETCH, "I"},
        {"a debug write", "UC", false, ACE::DebugWrite, kAllocating | pv::TransactionAttributes::Debug,
         Tx_Result::WONTPREFETCH, "UC"},
    };
    for (const NoDataRow& row : rows) {
        Harness harness;
        prepare(harness, row.before, row.flags);
        // A hit without data is counted, not traced; a miss that moves
        // nothing is neither.
        cache_test::TraceLog log(countingEvents(harness));
        const pv::TransactionAttributes attributes = attributesOf(row.flags);
        const Tx_Result status = row.isRead
                                     ? harness.engine.policyRead(0, attributes, kAddress, nullptr, 4, row.op)
                                     : harness.engine.policyWrite(0, attributes, kAddress, nullptr, 4, row.op);
        EXPECT_EQ(row.status, status.getStatus()) << row.what;
        EXPECT_EQ(row.after, harness.state()) << row.what;
        EXPECT_EQ("", harness.memory.traffic()) << row.what;
        EXPECT_TRUE(harness.peerSnoops.empty()) << row.what;
        EXPECT_TRUE(log.names().empty()) << row.what;
    }
}

TEST(PolicyPaths, SystemShareableRequestsLeaveTheCachesAboveAlone)
{
    simulation();
    struct SystemRow
    {
        const char* what;
        const char* before;
        Op op;
        uint32_t flags;
        const char* after;
        const char* traffic;
    };
    const uint32_t system = kAllocating | kSystemShareable;
    const SystemRow rows[] = {
        {"a read that does not allocate", "I", Op::Read, kWriteAllocate | kSystemShareable, "I", "R ReadNoSnoop 4"},
        {"a read fill", "I", Op::Read, system, "UC", "R ReadNoSnoop 64"},
        {"a write fill", "I", Op::Write, system, "UD", "R ReadNoSnoop 64"},
        {"a write to a shared line", "SC", Op::Write, system, "UD", ""},
        {"a write that does not allocate", "I", Op::Write, kReadAllocate | kSystemShareable, "I",
         "W WriteNoSnoop 4"},
        {"a far atomic that does not allocate", "I", Op::FarAtomic, kReadAllocate | kSystemShareable, "I", ""},
    };
    for (const SystemRow& row : rows) {
        Harness harness;
        harness.peerHolds = true;
        harness.peerDirty = true;
        prepare(harness, row.before, row.flags);
        // The memory below performs the far atomics handed to it.
        if (row.op == Op::FarAtomic)
            harness.slave->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        EXPECT_EQ(kOK, run(harness, row.op, row.flags)) << row.what;
        EXPECT_EQ(row.after, harness.state()) << row.what;
        EXPECT_EQ(row.traffic, harness.memory.traffic()) << row.what;
        EXPECT_TRUE(harness.peerSnoops.empty()) << row.what;
        EXPECT_TRUE(harness.peerHolds && harness.peerDirty) << row.what;
    }
}

TEST(PolicyPaths, AWriteBackWhileASnoopOfItsLineIsUnderWayGoesBelowAndLeavesTheLine)
{
    struct Case
    {
        const char* what;
        const char* before;
        // What walks the ports above while the owner on port 2 writes back.
        bool snoopFromBelow;
        // The line's state and what had reached memory then.
        const char* during;
    } cases[] = {
        {"a write making the held line unique", "SC", false, "SC, W WriteBack 64"},
        {"a snoop from below of a line that would be taken", "I", true, "I, W WriteBack 64"},
    };
    for (const Case& c : cases) {
        Harness harness;
        harness.engine.hazardChecker().setup(&harness, simulation().scheduler.get(), "on");
        prepare(harness, c.before, kShared);
        harness.snoopPorts = 0x6;
        std::string during;
        harness.duringWalk = [&] {
            uint8_t line[kLine] = {0xB0};
            EXPECT_EQ(kOK, harness.engine.policyWrite(2, attributesOf(kShared), kAddress, line, kLine, ACE::WriteBack)
                               .getStatus())
                << c.what;
            during = harness.state() + ", " + harness.memory.traffic();
        };
        uint32_t value = 0;
        if (c.snoopFromBelow) {
            uint8_t data[kLine] = {};
            ACE::SnoopRequest snoop = lineSnoop(ACE::ReadShared, data, 1);
            harness.engine.policySnoop(snoop);
        } else {
            ASSERT_TRUE(harness.engine
                            .policyWrite(0, attributesOf(kShared), kAddress + 8, reinterpret_cast<uint8_t*>(&value), 4)
                            .isOK());
        }
        EXPECT_FALSE(harness.duringWalk) << c.what << ": the walk reached port 2";
        EXPECT_EQ(c.during, during) << c.what;
        EXPECT_EQ(1u, harness.engine.statistics().write_back_forward_count) << c.what;
    }
}

TEST(PolicyPaths, ShareableMaintenanceReachesTheCopiesAboveAndTheirDirtyDataGoesBelow)
{
    simulation();
    struct MaintenanceRow
    {
        const char* what;
        const char* before;
        Op op;
        bool peerHolds;
        bool peerDirty;
        // Broadcast inputs deasserted: the cache's domain reaches the
        // inner-shareable caches, so maintenance of theirs ends or leaves
        // non-shareable.
        bool wideDomain;
        const char* after;
        const char* traffic;
        std::vector<ACE::ace_operation_t> peerSees;
    };
    const MaintenanceRow rows[] = {
        {"CleanShared writes the peer's dirty data and the line stays", "SC", Op::CleanShared, true, true, false,
         "SC", "W WriteClean 64, R CleanShared 0", {ACE::CleanShared}},
        {"CleanShared with a clean peer writes nothing of its own", "SC", Op::CleanShared, true, false, false, "SC",
         "R CleanShared 0", {ACE::CleanShared}},
        {"CleanInvalid writes its own dirty line back before the peer's goes", "SD", Op::CleanInvalid, true, false,
         false, "I", "W WriteBack 64, R CleanInvalid 0", {ACE::CleanInvalid}},
        {"CleanInvalid of a line held only above", "I", Op::CleanInvalid, true, true, false, "I",
         "W WriteBack 64, R CleanInvalid 0", {ACE::CleanInvalid}},
        {"CleanUnique of a line unique here asks nobody above", "UD", Op::CleanUnique, true, true, false, "I",
         "W WriteBack 64, R CleanUnique 0", {}},
        {"MakeInvalid drops dirty data everywhere unwritten", "SD", Op::MakeInvalid, true, true, false, "I",
         "R MakeInvalid 0", {ACE::MakeInvalid}},
        {"MakeUnique of a line unique here ends here", "UD", Op::MakeUnique, true, true, false, "I", "", {}},
        {"MakeUnique of a shared line takes the copies above first", "SC", Op::MakeUnique, true, false, false, "I",
         "R MakeUnique 0", {ACE::MakeInvalid}},
        {"within the domain CleanShared leaves non-shareable", "SD", Op::CleanShared, false, false, true, "SC",
         "W WriteNoSnoop 64, R CleanShared 0", {ACE::CleanShared}},
        {"within the domain MakeUnique ends here", "SC", Op::MakeUnique, false, false, true, "I", "",
         {ACE::MakeInvalid}},
    };
    constexpr uint32_t kShared = kAllocating | kInnerShareable;
    for (const MaintenanceRow& row : rows) {
        Harness harness;
        if (row.wideDomain)
            keepWithinDomain(harness);
        prepare(harness, row.before, kShared);
        harness.peerHolds = row.peerHolds;
        harness.peerDirty = row.peerDirty;
        cache::engine_traces_t& traces = harness.engine.traces();
        cache_test::TraceLog log({&traces.alloc_write, &traces.entry_becomes_invalid});
        EXPECT_EQ(kOK, run(harness, row.op, kShared)) << row.what;
        EXPECT_EQ(row.after, harness.state()) << row.what;
        EXPECT_EQ(row.traffic, harness.memory.traffic()) << row.what;
        EXPECT_EQ(row.peerSees, harness.peerSnoops) << row.what;
        // The phantom entry that held the peer's dirty line is seen to go.
        std::vector<std::string> phantom;
        for (const cache_test::TraceLog::Event& event : log.events)
            if (event.field<uint32_t>("ENTRY_INDEX") >= 2)
                phantom.push_back(event.source);
        const bool passed = row.peerDirty && row.peerHolds && !row.peerSees.empty() &&
                            row.peerSees.front() != ACE::MakeInvalid;
        const std::vector<std::string> held{"ALLOC_WRITE", "ENTRY_BECOMES_INVALID"};
        EXPECT_EQ(passed ? held : std::vector<std::string>(), phantom) << row.what;
        if (row.wideDomain && !harness.memory.arrivals.empty()) {
            EXPECT_EQ(0u, harness.memory.arrivals.back().flags & pv::TransactionAttributes::ShareabilityMask)
                << row.what;
        }
    }
}

// All broadcasts deasserted: maintenance of a line ends at the cache.
void endMaintenanceHere(Harness& harness)
{
    keepWithinDomain(harness);
    harness.engine.domain().setBroadcastCacheMaint(kq::Signal::Deasserted);
}

TEST(PolicyPaths, MaintenanceThatEndsHereTellsItsRequesterHowTheLineWasHeld)
{
    simulation();
    struct AnswerRow
    {
        const char* what;
        const char* before;
        Op op;
        // What the peer above answers every snoop with.
        uint8_t peerAnswer;
        // All broadcasts deasserted: maintenance of the line ends here.
        bool local;
        const char* traffic;
        uint32_t response;
    };
    const AnswerRow rows[] = {
        {"a CleanShared that ends here after a hit: another copy stays", "SC", Op::CleanShared, 0, true, "", IS},
        {"a CleanShared that ends here with a shared copy above", "I", Op::CleanShared, IS, true, "", IS},
        {"a CleanShared that ends here and met no copy", "I", Op::CleanShared, 0, true, "", 0},
        {"a CleanShared passed on answers nothing itself", "SC", Op::CleanShared, IS, false, "R CleanShared 0", 0},
        {"a CleanInvalid that ends here answers nothing", "SC", Op::CleanInvalid, IS, true, "", 0},
        {"a MakeUnique of a line unique here", "UC", Op::MakeUnique, 0, false, "", WU},
        {"a MakeUnique whose copy above was unique", "I", Op::MakeUnique, WU, false, "", 0},
        {"a MakeUnique of a shared line", "SC", Op::MakeUnique, 0, false, "R MakeUnique 0", 0},
    };
    for (const AnswerRow& row : rows) {
        Harness harness;
        if (row.local)
            endMaintenanceHere(harness);
        prepare(harness, row.before, kShared);
        harness.peerAnswer = row.peerAnswer;
        uint8_t response = 0;
        EXPECT_EQ(kOK, run(harness, row.op, kShared, &response)) << row.what;
        EXPECT_EQ(row.traffic, harness.memory.traffic()) << row.what;
        EXPECT_EQ(row.response, response) << row.what;
        EXPECT_EQ(1u, harness.engine.statistics().operation_count[maintenanceOperation(row.op)]) << row.what;
    }
}

TEST(PolicyPaths, DirtyDataACleanTakesFromAboveIsWrittenWithTheConfiguredMemoryTypes)
{
    simulation();
    using Core = cache::GCacheCore;
    struct EvictionRow
    {
        Core::cmo_eviction_attributes_t policy;
        Op op;
        uint32_t written;
        // When not 0, port 2 is snooped after the peer and answers this.
        uint64_t secondAnswer = 0;
    };
    constexpr uint32_t kPrivileged = pv::TransactionAttributes::Privileged;
    // The request: inner shareable, write-back read-allocate, exclusive and
    // debug bits that never travel with the data.
    constexpr uint32_t kRequest = kInnerShareable | kReadAllocate | kPrivileged | pv::TransactionAttributes::Exclusive;
    const EvictionRow rows[] = {
        {Core::CmoEvictWriteThrough, Op::CleanShared, kInnerShareable | 0x66 | kPrivileged},
        {Core::CmoEvictWriteBack, Op::CleanInvalid, kInnerShareable | 0xFF | kPrivileged},
        {Core::CmoEvictSnoopedAttributes, Op::CleanShared, 0x2EE},
        // The latest attributes named are the ones used, not a blend.
        {Core::CmoEvictSnoopedAttributes, Op::CleanInvalid, 0x177, ACE::SnoopRequest::responseWord(IS, 0x177)},
        // A CleanUnique is no maintenance of lines: its own types go.
        {Core::CmoEvictWriteThrough, Op::CleanUnique, kInnerShareable | kReadAllocate | kPrivileged},
    };
    for (const EvictionRow& row : rows) {
        Harness harness;
        harness.engine.setCmoEvictionAttributes(row.policy);
        harness.peerHolds = true;
        harness.peerDirty = true;
        harness.peerAttributes = 0x2EE;
        harness.port2Answer = row.secondAnswer;
        if (row.secondAnswer)
            harness.snoopPorts = 0x6;
        run(harness, row.op, kRequest);
        ASSERT_FALSE(harness.memory.arrivals.empty()) << row.policy;
        const Arrival& write = harness.memory.arrivals.front();
        EXPECT_EQ(row.op == Op::CleanShared ? ACE::WriteClean : ACE::WriteBack, write.op) << row.policy;
        EXPECT_EQ(row.written, write.flags) << row.policy << " " << static_cast<int>(row.op);
        EXPECT_EQ(1u, harness.engine.statistics().write_back_of_passed_dirty_count) << row.policy;
    }
}

TEST(PolicyPaths, ACleanSharedGivesALineOutsideTheShareableDomainsTheDirtyDataOfTheCachesAbove)
{
    simulation();
    struct FillRow
    {
        uint32_t lineFlags;
        uint32_t firstWord;
    };
    // The peer's line is all 0x77; the line here read zeros from memory.
    const FillRow rows[] = {{kAllocating, 0x77777777}, {kAllocating | kInnerShareable, 0}};
    for (const FillRow& row : rows) {
        Harness harness;
        prepare(harness, "SC", row.lineFlags);
        harness.peerHolds = harness.peerDirty = true;
        cache_test::TraceLog log({&harness.engine.traces().entry_after_write});
        EXPECT_EQ(kOK, run(harness, Op::CleanShared, kAllocating | kInnerShareable)) << row.lineFlags;
        EXPECT_EQ("SC", harness.state()) << row.lineFlags;
        uint32_t value = 0;
        harness.engine.policyDebugRead(0, attributesOf(row.lineFlags), kAddress, reinterpret_cast<uint8_t*>(&value), 4);
        EXPECT_EQ(row.firstWord, value) << row.lineFlags;
        // The data taken in is traced as a CleanShared write of the whole line.
        if (row.firstWord == 0) {
            EXPECT_TRUE(log.events.empty()) << row.lineFlags;
            continue;
        }
        ASSERT_EQ(1u, log.events.size()) << row.lineFlags;
        EXPECT_EQ(ACE::CleanShared, log.events[0].field<uint32_t>("ace_operation"));
        EXPECT_EQ(kAddress, log.events[0].field<uint64_t>("trans_begin_address"));
    }
}

TEST(PolicyPaths, MaintenanceRefusedBelowIsAnsweredWithTheRefusal)
{
    simulation();
    struct RefusalRow
    {
        const char* what;
        const char* before;
        Op op;
        uint32_t flags;
        uint32_t status;
        // Writes of the cache's own that failed: the requester never hears
        // of them.
        uint32_t impreciseAborts;
    };
    const RefusalRow rows[] = {
        {"a non-shareable clean", "I", Op::CleanInvalid, kAllocating, Tx_Result::ABORT, 0},
        {"a clean whose write-back fails", "UD", Op::CleanShared, kAllocating, Tx_Result::ABORT, 1},
        {"a clean whose peer's dirty data is refused", "I", Op::CleanInvalid, kAllocating | kInnerShareable,
         Tx_Result::ABORT, 1},
        // A shareable make has taken the copies above: the refusal below is not its requester's.
        {"a shareable MakeInvalid after the snoop", "I", Op::MakeInvalid, kAllocating | kInnerShareable, kOK, 0},
        {"a shareable MakeUnique after the snoop", "I", Op::MakeUnique, kAllocating | kInnerShareable, kOK, 0},
        {"a make that ends within the domain", "UD", Op::MakeUnique, kAllocating, kOK, 0},
        {"a unique write past the cache whose peer's dirty line is refused", "I", Op::WriteUnique,
         kNormalNotAllocating | kInnerShareable, Tx_Result::ABORT, 1},
    };
    for (const RefusalRow& row : rows) {
        Harness harness;
        prepare(harness, row.before);
        harness.memory.refuses = true;
        harness.peerHolds = harness.peerDirty = true;
        EXPECT_EQ(row.status, run(harness, row.op, row.flags)) << row.what;
        EXPECT_EQ(row.impreciseAborts, harness.engine.statistics().imprecise_error_count) << row.what;
    }
}

TEST(PolicyPaths, AFillRefusedBelowAnswersTheRefusalAndCountsAsAFailedLinefill)
{
    simulation();
    // A store without lines has no entry for the fill to take.
    for (const bool withoutLines : {false, true}) {
        for (Op op : {Op::Read, Op::Write, Op::Preload, Op::PreloadUnique}) {
            Harness harness;
            std::string error;
            if (withoutLines) {
                ASSERT_TRUE(harness.engine.configureGeometry(0, 2, kLine, 4, error)) << error;
            }
            harness.memory.refuses = true;
            const std::string what =
                "op " + std::to_string(static_cast<int>(op)) + (withoutLines ? ", no entry to take" : "");
            EXPECT_EQ(uint32_t(Tx_Result::ABORT), run(harness, op, kAllocating)) << what;
            EXPECT_EQ("I", harness.state()) << what;
            EXPECT_EQ(1u, harness.engine.statistics().linefill_failed_count) << what;
            EXPECT_EQ(0u, harness.engine.statistics().linefill_count) << what;
        }
    }
}

TEST(PolicyPaths, AFailedWriteAllocationFollowsTheSettingsOnlyForAWriteNoSnoop)
{
    simulation();
    enum Setting
    {
        NoSetting,
        IgnoreAbort,
        ImpreciseAbort
    };
    struct AllocationRow
    {
        const char* what;
        ACE::ace_operation_t op;
        uint32_t flags;
        Setting setting;
        uint32_t status;
        const char* traffic;
        // An imprecise abort is reported at the write's own address.
        bool imprecise;
    };
    const AllocationRow rows[] = {
        // The fill stops at its first refused beat.
        {"a write", ACE::WriteNoSnoop, kAllocating, NoSetting, Tx_Result::ABORT, "R ReadNoSnoop 8", false},
        {"a write, abort ignored", ACE::WriteNoSnoop, kAllocating, IgnoreAbort, kOK,
         "R ReadNoSnoop 8, W WriteNoSnoop 4", false},
        {"a write, abort imprecise", ACE::WriteNoSnoop, kAllocating, ImpreciseAbort, kOK, "R ReadNoSnoop 8", true},
        {"a unique write, abort ignored", ACE::WriteUnique, kShared, IgnoreAbort, Tx_Result::ABORT,
         "R ReadUnique 8", false},
        {"a unique write, abort imprecise", ACE::WriteUnique, kShared, ImpreciseAbort, Tx_Result::ABORT,
         "R ReadUnique 8", false},
    };
    for (const AllocationRow& row : rows) {
        Harness harness;
        harness.memory.refusesReads = true;
        harness.engine.memoryTypes().ignoreAbortOnWriteAllocate = row.setting == IgnoreAbort;
        harness.engine.memoryTypes().impreciseAbortOnWriteAllocate = row.setting == ImpreciseAbort;
        uint8_t data[4] = {1, 2, 3, 4};
        EXPECT_EQ(row.status,
                  harness.engine.policyWrite(0, attributesOf(row.flags), kAddress + 8, data, 4, row.op).getStatus())
            << row.what;
        EXPECT_EQ(row.traffic, harness.memory.traffic()) << row.what;
        EXPECT_EQ(row.imprecise ? std::vector<uint64_t>{kAddress + 8} : std::vector<uint64_t>{},
                  harness.impreciseAddresses)
            << row.what;
        EXPECT_EQ("I", harness.state()) << row.what;
    }
}

TEST(PolicyPaths, ACleanUniqueThatContradictsTheLineHeldHereIsReportedAtVerbosityTwoAndMarked)
{
    simulation();
    // Read once per process.
    cache_test::CacheVerbosity verbose("2");
    struct ConflictRow
    {
        const char* before;
        bool peerDirty;
        bool peerUnique;
        const char* text;
    };
    const ConflictRow rows[] = {
        {"SD", true, false,
         "board.cache-entry0 [ s-0000000000001000,  s-0000000000001000]: CleanUnique claimed that this line was "
         "Dirty.\n"
         "However, the upstream system claimed that it also had a Dirty copy.\n"
         "This means that the system's coherent state has been corrupted in some\n"
         "way.  Typically this is by mixed attributes, or by poorly entering and\n"
         "leaving the coherency domain.  Data corruption may occur.\n"},
        {"SC", false, true,
         "board.cache-entry0 [ s-0000000000001000,  s-0000000000001000]: CleanUnique claimed that this line was "
         "Unique to it.\n"
         "However, we still had a copy and this means that the system's coherent state\n"
         "has been corrupted in some way.  Typically this is by mixed attributes, or\n"
         "by poorly entering and leaving the coherency domain.  Data corruption may occur.\n"},
        {"I", true, true, ""},
    };
    for (const ConflictRow& row : rows) {
        Harness harness;
        harness.engine.setComponentName("board.cache");
        prepare(harness, row.before, kAllocating | kInnerShareable);
        harness.peerHolds = true;
        harness.peerDirty = row.peerDirty;
        harness.peerUnique = row.peerUnique;
        testing::internal::CaptureStderr();
        EXPECT_EQ(kOK, run(harness, Op::CleanUnique, kAllocating | kInnerShareable)) << row.before;
        EXPECT_EQ(row.text, testing::internal::GetCapturedStderr()) << row.before;
        const uint32_t reported = *row.text ? 1u : 0u;
        EXPECT_EQ(reported, harness.engine.statistics().diagnostic_message_count) << row.before;
        EXPECT_EQ(reported, harness.engine.statistics().mixed_attribute_line_count) << row.before;
        EXPECT_EQ("I", harness.state()) << row.before;
    }
}

TEST(PolicyPaths, ALineOnItsWayOutInAPhantomEntryServesAReadOfItsAddress)
{
    simulation();
    Harness harness;
    // Entries 0 and 1 are the set's ways; entry 2 is the first phantom.
    uint8_t line[kLine];
    std::memset(line, 0x77, sizeof line);
    constexpr uint64_t kHittable = cache::tag::IHittable | cache::tag::OHittable;
    harness.engine.pokeEntry(2, cache::tag::Valid | cache::tag::Dirty | kHittable | kAddress, line);
    uint32_t value = 0;
    ASSERT_TRUE(harness.engine.policyRead(0, attributesOf(kAllocating), kAddress + 8,
                                          reinterpret_cast<uint8_t*>(&value), 4)
                    .isOK());
    EXPECT_EQ(0x77777777u, value) << "not the older data of memory";
    EXPECT_EQ("", harness.memory.traffic());
    EXPECT_EQ(1u, harness.engine.statistics().read_hit_count);
}

TEST(PolicyPaths, FarAtomicsArePerformedOnTheLineAtTheCacheOrBelow)
{
    simulation();
    struct AtomicRow
    {
        const char* what;
        const char* before;
        uint32_t flags;
        bool memoryBelow;
        const char* after;
        const char* traffic;
        uint32_t result;
        // The cache supports write-through memory.
        bool writeThrough = false;
        // The shareability of every access below.
        uint32_t shareabilityBelow = 0;
    };
    // The line holds 0x5A5A when present; memory below reads 0.
    const AtomicRow rows[] = {
        {"a held line takes the atomic", "UD", kAllocating, false, "UD", "", 0x5A5B},
        {"a clean line becomes dirty", "SC", kAllocating, false, "UD", "", 0x0001},
        {"a write-allocating miss brings the line in", "I", kAllocating, false, "UD", "R ReadNoSnoop 64", 0x0001},
        {"a miss that does not allocate, within the domain, is performed here", "I", kReadAllocate, false, "I",
         "R Default 4, W Default 4", 0x0001},
        {"a shareable one performed here leaves the domain non-shareable", "I", kReadAllocate | kInnerShareable,
         false, "I", "R Default 4, W Default 4", 0x0001},
        {"a system-shareable miss that does not allocate is handed on", "I", kReadAllocate | 0x300, true, "I", "",
         0x0001},
        {"a write-through line stays clean and memory takes the atomic too", "UC", kWriteThrough, false, "UC",
         "R Default 4, W Default 4", 0x0001, true},
    };
    for (const AtomicRow& row : rows) {
        Harness harness;
        keepWithinDomain(harness);
        if (row.writeThrough) {
            harness.engine.memoryTypes().supportsWriteThrough = true;
            harness.engine.memoryTypes().recompute();
        }
        prepare(harness, row.before);
        if (row.memoryBelow)
            harness.slave->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        uint32_t operand = 1;
        pv::FarAtomicRequest add(far_atomic::add, 4, reinterpret_cast<const uint8_t*>(&operand));
        EXPECT_TRUE(harness.engine.policyFarAtomic(0, attributesOf(row.flags), kAddress, add, true).isOK())
            << row.what;
        EXPECT_TRUE(add.getResponse().isOK()) << row.what;
        EXPECT_EQ(row.after, harness.state()) << row.what;
        EXPECT_EQ(row.traffic, harness.memory.traffic()) << row.what;
        for (const Arrival& arrival : harness.memory.arrivals)
            EXPECT_EQ(row.shareabilityBelow, arrival.flags & kSystemShareable) << row.what;
        uint32_t value = 0;
        const uint32_t entry = harness.engine.lookup(kAddress, false);
        if (entry != cache::GCacheCore::kNoEntry) {
            pv::TransactionAttributes debug = attributesOf(kAllocating);
            harness.engine.policyDebugRead(0, debug, kAddress, reinterpret_cast<uint8_t*>(&value), 4);
            // A clean line ends as memory ends.
            if (row.after[1] == 'C') {
                EXPECT_EQ(value, harness.memory.lastWritten) << row.what;
            }
        } else if (row.memoryBelow) {
            uint64_t end = 0;
            std::memcpy(&value, harness.slave->getReadStorage(kAddress, &end), 4);
        } else {
            value = harness.memory.lastWritten;
        }
        EXPECT_EQ(row.result, value) << row.what;
    }
}

TEST(PolicyPaths, SnoopsSeeOnlyLinesOfTheirDomainAndMixedOnesAreMarked)
{
    simulation();
    struct SnoopRow
    {
        uint32_t lineShareability;
        ACE::ace_operation_t op;
        uint32_t snoopShareability;
        bool hit;
        bool mixed;
    };
    const SnoopRow rows[] = {
        {1, ACE::ReadShared, 1, true, false},  {1, ACE::ReadShared, 2, false, true},
        {1, ACE::ReadShared, 3, true, false},  {0, ACE::ReadShared, 1, false, true},
        {2, ACE::CleanInvalid, 1, true, true}, {1, ACE::CleanInvalid, 2, true, false},
    };
    for (const SnoopRow& row : rows) {
        Harness harness;
        ASSERT_TRUE(harness.engine.policyPreload(attributesOf(kAllocating | (row.lineShareability << 8)), kAddress, true)
                        .isOK());
        uint8_t data[kLine] = {};
        ACE::SnoopRequest snoop = lineSnoop(row.op, data, row.snoopShareability);
        harness.engine.policySnoop(snoop);
        std::string what = std::string(ACE::operationName(row.op)) + " of domain " +
                           std::to_string(row.snoopShareability) + " on a line of " +
                           std::to_string(row.lineShareability);
        EXPECT_EQ(row.hit, snoopHits(harness) != 0) << what;
        EXPECT_EQ(row.mixed ? 1u : 0u, harness.engine.statistics().mixed_attribute_line_count) << what;
    }
}

TEST(PolicyPaths, HitsOnLinesOfOtherAttributesAreExplainedAtVerbosityTwo)
{
    simulation();
    // Read once per process.
    cache_test::CacheVerbosity verbose("2");
    constexpr uint32_t kMaintenance = pv::TransactionAttributes::CacheMaintenance;
    struct DiagnosticRow
    {
        const char* what;
        uint32_t lineFlags;
        // A read with these flags, or a snoop of this operation and domain.
        uint32_t readFlags;
        ACE::ace_operation_t snoop;
        uint32_t snoopShareability;
        bool hit;
        const char* text;
        uint32_t messages;
        // The read's operation.
        ACE::ace_operation_t readOp = ACE::ReadNoSnoop;
    };
    const DiagnosticRow rows[] = {
        {"a read of another domain", kAllocating, kAllocating | kInnerShareable, ACE::NoOperation, 0, true,
         "board.cache-entry0: Mismatch in transaction from upstream port0 and an existing entry in the cache:\n"
         "    Mismatch between cache entry  s-0000000000001000-nsh-iHittable-oHittable\n"
         "                 and transaction  s-0000000000001000-ish-iHittable-oHittable\n",
         3},
        // Maintenance is not counted as a read.
        {"maintenance of a smaller domain", kAllocating | kInnerShareable, kAllocating | kMaintenance,
         ACE::NoOperation, 0, false,
         "board.cache-entry0: Cache maintenance operation from upstream port0 has a shareability nsh but hit an "
         "existing entry in the cache:\n"
         "        Ud- s-0000000000001000-ish-iHittable-oHittable\n"
         "that has a larger shareability than the cache-maintenance operation.\n"
         "This implies that the data may exist in places where this cache-maintenance\n"
         "operation may not be able to touch.  This need not be an error if you can\n"
         "guarantee that the data only exists in the caches this CMO will touch.\n\n",
         1, ACE::CleanShared},
        // The maintenance mark is the operation's, not the requester's.
        {"a read marked as maintenance", kAllocating | kInnerShareable, kAllocating | kMaintenance,
         ACE::NoOperation, 0, true,
         "board.cache-entry0: Mismatch in transaction from upstream port0 and an existing entry in the cache:\n"
         "    Mismatch between cache entry  s-0000000000001000-ish-iHittable-oHittable\n"
         "                 and transaction  s-0000000000001000-nsh-iHittable-oHittable\n",
         3},
        {"a snoop of another domain", kAllocating | kInnerShareable, 0, ACE::ReadShared, 2, false,
         "board.cache-entry0: Received a snoop request for [ s-0000000000001000,  s-000000000000103f]\n"
         "and we hit an existing entry in the cache but it was incompatible with\n"
         "being the response to a snoop request:\n"
         "    tag is Ud- s-0000000000001000-ish-iHittable-oHittable and is of shareability ish, however we "
         "generated\n"
         "    a snoop request in response to a request that was marked as\n"
         "    osh.  This implies that we have some mixed attributes\n"
         "    and that the system _may_ exhibit data corruption.\n"
         "\nWe are suppressing the hit in the cache, but a specific implementation\n"
         "may or may not do the same thing.\n",
         3},
        {"a cleaning snoop of a smaller domain", kAllocating | 0x200, 0, ACE::CleanInvalid, 1, true,
         "board.cache-entry0: Received a snoop request for [ s-0000000000001000,  s-000000000000103f]\n"
         "and we hit an existing entry in the cache but it was incompatible with\n"
         "being the response to a snoop request:\n"
         "    tag is Ud- s-0000000000001000-osh-iHittable-oHittable and is of shareability osh, however we "
         "generated\n"
         "    a snoop request in response to a cache maintenance request that was marked as\n"
         "    ish.  A cache maintenance can validly work in a larger domain\n"
         "    to the data it might hit, but it is perhaps indicative of an error if the cache\n"
         "    maintenance operation is of a less shareable domain than some data that we hit.\n",
         2},
    };
    for (const DiagnosticRow& row : rows) {
        Harness harness;
        harness.engine.setComponentName("board.cache");
        ASSERT_TRUE(harness.engine.policyPreload(attributesOf(row.lineFlags), kAddress, true).isOK()) << row.what;
        uint8_t data[kLine] = {};
        ACE::SnoopRequest snoop = lineSnoop(row.snoop, data, row.snoopShareability);
        testing::internal::CaptureStderr();
        bool hit;
        if (row.snoop == ACE::NoOperation) {
            auto readHits = [&harness] {
                const cache::stats_t& stats = harness.engine.statistics();
                return stats.read_hit_count + stats.shared_read_hit_count;
            };
            const uint32_t reads = readHits();
            EXPECT_TRUE(
                harness.engine.policyRead(0, attributesOf(row.readFlags), kAddress, data, 4, row.readOp).isOK());
            hit = readHits() != reads;
        } else {
            harness.engine.policySnoop(snoop);
            hit = snoopHits(harness) != 0;
        }
        EXPECT_EQ(row.text, testing::internal::GetCapturedStderr()) << row.what;
        EXPECT_EQ(row.hit, hit) << row.what;
        EXPECT_EQ(row.messages, harness.engine.statistics().diagnostic_message_count) << row.what;
        EXPECT_EQ(1u, harness.engine.statistics().mixed_attribute_line_count) << row.what;
    }
}

TEST(PolicyPaths, SnoopAnswersThatContradictTheLineHeldHereAreReportedAndTheRequestStillServed)
{
    simulation();
    // Read once per process.
    cache_test::CacheVerbosity verbose("2");
    const std::string prefix = "board.cache-entry0 [ s-0000000000001000,  s-0000000000001003]: ";
    const std::string closing = "This means that the system's coherent state has been corrupted in some\n"
                                "way.  Typically this is by mixed attributes, or by poorly entering and\n"
                                "leaving the coherency domain.  Data corruption may occur.\n";
    const std::string readUniqueClaimedUnique = prefix +
                                                "ReadUnique had a copy of this this line.\n"
                                                "However, the upstream system claimed that it had a Unique copy.\n" +
                                                closing;
    const std::string writeSnooped = prefix + "PseudoWriteOnce made a snoop request upstream and the upstream\n";
    struct ConflictRow
    {
        const char* what;
        const char* before;
        Op op;
        uint8_t peerAnswer;
        std::string text;
        const char* after;
    };
    const ConflictRow rows[] = {
        {"a peer claims unique while the line is held", "SC", Op::ReadUnique, WU, readUniqueClaimedUnique, "I"},
        {"a peer passes dirty data while the line is dirty here", "SD", Op::ReadUnique, PD,
         prefix +
             "ReadUnique had a Dirty copy of this this line.\n"
             "However, the upstream system claimed that it also had Dirty copy.\n" +
             closing,
         "I"},
        {"both at once: the first report marks the request", "SD", Op::ReadUnique, WU | PD, readUniqueClaimedUnique,
         "I"},
        {"a write's peer passes dirty data while the line is dirty here", "SD", Op::Write, PD,
         writeSnooped + "system claimed that it was dirty while we are dirty ourselves.\n\n", "UD"},
        {"a write's peer claims unique", "SC", Op::Write, WU,
         writeSnooped +
             "system claimed that it had a Unique copy of this line.\n"
             "However, we still have a copy and this means that the system's coherent state\n"
             "has been corrupted in some way.  Typically this is by mixed attributes, or\n"
             "by poorly entering and leaving the coherency domain.  Data corruption may occur.\n",
         "UD"},
    };
    for (const ConflictRow& row : rows) {
        Harness harness;
        harness.engine.setComponentName("board.cache");
        prepare(harness, row.before, kShared);
        harness.peerAnswer = row.peerAnswer;
        harness.peerAnswersOnce = true;
        testing::internal::CaptureStderr();
        EXPECT_EQ(kOK, run(harness, row.op, kShared)) << row.what;
        EXPECT_EQ(row.text, testing::internal::GetCapturedStderr()) << row.what;
        EXPECT_EQ(row.after, harness.state()) << row.what;
        // The mark changed the line: the request looked it up again, which
        // reports the marked line once more, and snooped again.
        EXPECT_EQ(2u, harness.engine.statistics().mixed_attribute_line_count) << row.what;
        EXPECT_EQ(2u, harness.peerSnoops.size()) << row.what;
        EXPECT_EQ(1u, harness.engine.statistics().diagnostic_message_count) << row.what;
    }
}

// The device side of a cache below: each beat reaches its engine with the
// operation of its access, as the PV cache's upstream ports hand it on.
class CacheBelow
{
public:
    explicit CacheBelow(Harness& lower) : lower(lower)
    {
        port.read.bind<&CacheBelow::read>(this);
        port.write.bind<&CacheBelow::write>(this);
        port.debugRead.bind<&CacheBelow::read>(this);
    }

    pv::Device port;

private:
    static pv::TransactionAttributes attributesOf(const pv::TransactionAttributes* given)
    {
        return given ? *given : pv::TransactionAttributes();
    }
    Tx_Result read(pv::ReadTransaction transaction)
    {
        const pv::TransactionAttributes attributes = attributesOf(transaction.getAttributes());
        const ACE::ace_operation_t op =
            pv::aceOperationClass(static_cast<const pv::AccessRead&>(*transaction.getAccess()), attributes);
        return lower.engine.policyRead(0, attributes, transaction.getAddress(), transaction.getData(),
                                       transaction.getAccessByteWidth(), op, transaction.getAccess());
    }
    Tx_Result write(pv::WriteTransaction transaction)
    {
        const pv::TransactionAttributes attributes = attributesOf(transaction.getAttributes());
        const ACE::ace_operation_t op =
            pv::aceOperationClass(static_cast<const pv::AccessWrite&>(*transaction.getAccess()), attributes);
        return lower.engine.policyWrite(0, attributes, transaction.getAddress(), transaction.getData(),
                                        transaction.getAccessByteWidth(), op, transaction.getAccess());
    }

    Harness& lower;
};

TEST(PolicyPaths, ACacheAboveInstallsItsLineAsTheCacheBelowAnswers)
{
    simulation();
    struct LevelRow
    {
        const char* what;
        const char* lowerBefore;
        bool unique;
        const char* upperAfter;
        const char* lowerAfter;
        const char* lowerTraffic;
        uint32_t value;
    };
    // The line below holds 0x5A5A when it is dirty; memory reads 0.
    const LevelRow rows[] = {
        {"a dirty line is handed over with its dirtiness", "UD", true, "UD", "I", "", 0x5A5A},
        {"a shared line is made unique below, then handed over", "SC", true, "UC", "I", "R CleanUnique 64", 0},
        // The cache below takes the line's beats one at a time, and reads the
        // line for each.
        {"a miss below reads the line unique from memory", "I", true, "UC", "I",
         "R ReadUnique 64, R ReadUnique 64, R ReadUnique 64, R ReadUnique 64, R ReadUnique 64, R ReadUnique 64, "
         "R ReadUnique 64, R ReadUnique 64",
         0},
        {"a shared read leaves the dirty line below, shared", "UD", false, "SC", "SD", "", 0x5A5A},
    };
    for (const LevelRow& row : rows) {
        Harness lower(nullptr, "board:lower");
        CacheBelow below(lower);
        Harness upper(&below.port, "board:upper");
        prepare(lower, row.lowerBefore, kShared);
        ASSERT_TRUE(upper.engine.policyPreload(attributesOf(kShared), kAddress, row.unique).isOK()) << row.what;
        EXPECT_EQ(row.upperAfter, upper.state()) << row.what;
        EXPECT_EQ(row.lowerAfter, lower.state()) << row.what;
        EXPECT_EQ(row.lowerTraffic, lower.memory.traffic()) << row.what;
        uint32_t value = 0;
        ASSERT_TRUE(
            upper.engine.policyDebugRead(0, attributesOf(kShared), kAddress, reinterpret_cast<uint8_t*>(&value), 4)
                .isOK());
        EXPECT_EQ(row.value, value) << row.what;
    }
}

TEST(PolicyPaths, AReadFillFromMemoryIsUniqueUnlessACopyAboveKeepsTheLine)
{
    simulation();
    struct FillRow
    {
        const char* what;
        // What the peer above answers every snoop with.
        uint8_t peerAnswer;
        const char* afterRead;
        // What a store to the line then asks of the peer and below.
        std::vector<ACE::ace_operation_t> storeSnoops;
        const char* storeTraffic;
    };
    const FillRow rows[] = {
        {"no copy above", 0, "UC", {}, ""},
        {"a copy above that keeps its data", IS, "SC", {ACE::CleanInvalid}, "R CleanUnique 64"},
    };
    for (const FillRow& row : rows) {
        Harness harness;
        harness.peerAnswer = row.peerAnswer;
        EXPECT_EQ(kOK, run(harness, Op::ReadOnce, kShared)) << row.what;
        EXPECT_EQ(row.afterRead, harness.state()) << row.what;
        harness.peerSnoops.clear();
        harness.memory.arrivals.clear();
        EXPECT_EQ(kOK, run(harness, Op::Write, kShared)) << row.what;
        EXPECT_EQ("UD", harness.state()) << row.what;
        EXPECT_EQ(row.storeSnoops, harness.peerSnoops) << row.what;
        EXPECT_EQ(row.storeTraffic, harness.memory.traffic()) << row.what;
    }
}

TEST(PolicyPaths, ARequestPassedBelowAnswersItsRequesterAsTheLevelBelowDid)
{
    simulation();
    struct PassedRow
    {
        const char* what;
        const char* lowerBefore;
        // The cache below ends maintenance of the line within its domain.
        bool lowerLocal;
        Op op;
        // What the peer above the upper cache answers every snoop with.
        uint8_t peerAnswer;
        const char* lowerTraffic;
        uint32_t response;
    };
    // Once the lines are in place, neither cache allocates a line on a read,
    // so that reads pass them.
    const PassedRow rows[] = {
        {"a shared read served by a unique line below", "UC", false, Op::ReadShared, 0, "", DT | IS | WU},
        {"a shared read of memory, with a copy kept above", "I", false, Op::ReadShared, IS, "R ReadShared 4", IS},
        {"a debug read served by a unique line below", "UD", false, Op::DebugRead, 0, "", DT | IS | WU},
        {"a debug read of memory, with a copy kept above", "I", false, Op::DebugRead, IS, "R DebugRead 4", IS},
        {"a CleanShared that ends below, where a copy stays", "SC", true, Op::CleanShared, 0, "", IS},
        {"a shareable MakeUnique answers for itself", "UC", false, Op::MakeUnique, 0, "", 0},
        {"a ReadUnique of part of a dirty line below puts the line back below", "UD", false, Op::ReadUnique, 0,
         "W WriteBack 64", DT},
    };
    for (const PassedRow& row : rows) {
        Harness lower(nullptr, "board:lower");
        CacheBelow below(lower);
        Harness upper(&below.port, "board:upper");
        if (row.lowerLocal)
            endMaintenanceHere(lower);
        prepare(lower, row.lowerBefore, kShared);
        for (Harness* level : {&lower, &upper}) {
            level->engine.memoryTypes().supportsReadAllocate = false;
            level->engine.memoryTypes().recompute();
        }
        upper.peerAnswer = row.peerAnswer;
        uint8_t response = 0;
        EXPECT_EQ(kOK, run(upper, row.op, kShared, &response)) << row.what;
        EXPECT_EQ("I", upper.state()) << row.what;
        EXPECT_EQ(row.lowerTraffic, lower.memory.traffic()) << row.what;
        EXPECT_EQ(row.response, response) << row.what;
    }
}

TEST(PolicyPaths, WithOnePhantomEntryNoRequestWaitsForTheEntryItHolds)
{
    simulation();
    struct OneEntryRow
    {
        const char* what;
        const char* before;
        Op op;
        // The peer above holds a clean shared copy.
        bool peerHolds;
        const char* after;
        const char* traffic;
    };
    const OneEntryRow rows[] = {
        {"a unique write to a shared line", "SC", Op::WriteUnique, false, "UD", "R CleanUnique 64"},
        {"a ReadUnique of a shared line", "SC", Op::ReadUnique, false, "I", "R CleanUnique 64"},
        {"a ReadUnique miss that a shared copy above answers", "I", Op::ReadUnique, true, "I", "R CleanUnique 64"},
    };
    for (const OneEntryRow& row : rows) {
        Harness harness(nullptr, "board:cache", 1);
        prepare(harness, row.before, kShared);
        harness.peerHolds = row.peerHolds;
        EXPECT_EQ(kOK, run(harness, row.op, kShared)) << row.what;
        EXPECT_EQ(row.after, harness.state()) << row.what;
        EXPECT_EQ(row.traffic, harness.memory.traffic()) << row.what;
    }
    // Snoops from below reach the caches above while a ReadUnique of the
    // cache above holds its only phantom entry for the read below: its own
    // snoop, then one for each beat of the line read below.
    Harness lower(nullptr, "board:lower");
    CacheBelow below(lower);
    Harness upper(&below.port, "board:upper", 1);
    lower.above = &upper.engine;
    EXPECT_EQ(kOK, run(upper, Op::ReadUnique, kShared));
    EXPECT_EQ(std::vector<ACE::ace_operation_t>(1 + kLine / 8, ACE::ReadUnique), upper.peerSnoops);
}

TEST(PolicyPaths, ALineHeldForBothSecurityStatesWithADirtyCopyIsReportedOnEveryHit)
{
    simulation();
    Harness harness;
    const pv::TransactionAttributes secure = attributesOf(kAllocating);
    pv::TransactionAttributes nonSecure = secure;
    nonSecure.set(pv::TransactionAttributes::NonSecure, true);
    uint32_t value = 7;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&value);
    ASSERT_TRUE(harness.engine.policyRead(0, secure, kAddress, bytes, 4).isOK());
    ASSERT_TRUE(harness.engine.policyRead(0, nonSecure, kAddress, bytes, 4).isOK());
    ASSERT_TRUE(harness.engine.policyRead(0, secure, kAddress, bytes, 4).isOK());
    EXPECT_EQ(0u, harness.engine.statistics().ns_s_dirty_hit_count) << "both copies clean";
    ASSERT_TRUE(harness.engine.policyWrite(0, nonSecure, kAddress, bytes, 4).isOK());
    EXPECT_EQ(0u, harness.engine.statistics().ns_s_dirty_hit_count) << "clean when the write hit";
    ASSERT_TRUE(harness.engine.policyRead(0, secure, kAddress, bytes, 4).isOK());
    ASSERT_TRUE(harness.engine.policyRead(0, nonSecure, kAddress, bytes, 4).isOK());
    EXPECT_EQ(2u, harness.engine.statistics().ns_s_dirty_hit_count) << "either copy's hit";

    // With one way allowed the secure copy evicts the dirty non-secure one.
    harness.engine.invalidateAll(false);
    harness.engine.setAllocationWayMask(0x1);
    ASSERT_TRUE(harness.engine.policyWrite(0, nonSecure, kAddress, bytes, 4).isOK());
    ASSERT_TRUE(harness.engine.policyRead(0, secure, kAddress, bytes, 4).isOK());
    EXPECT_EQ(1u, harness.engine.statistics().ns_s_dirty_eviction_count);
    EXPECT_EQ(2u, harness.engine.statistics().ns_s_dirty_hit_count) << "no hit: the two never met in the set";
}

TEST(PolicyPaths, AMissWhoseVictimIsInFlightWaitsUnlessItsCallerCannotWait)
{
    kq_test::FreshKernel kernel;
    kq_test::TestSimulation sim;
    Harness harness;
    harness.engine.hazardChecker().setup(&harness, sim.scheduler.get(), "on");
    harness.slowPeer = sim.scheduler.get();
    // Way 1 is locked down: every line of the set takes way 0.
    harness.engine.setAllocationWayMask(0x1);
    const uint64_t start = kq_test::now();
    std::vector<std::string> log;
    auto note = [&](const std::string& what, Tx_Result status) {
        log.push_back(what + " " + std::to_string(status.getStatus()) + " at " +
                      std::to_string(kq_test::now() - start));
    };
    auto read = [&](uint64_t address, uint32_t flags) {
        uint32_t value = 0;
        return harness.engine.policyRead(0, attributesOf(flags), address, reinterpret_cast<uint8_t*>(&value), 4);
    };
    std::vector<std::unique_ptr<kq_test::LambdaRunnable>> bodies;
    std::vector<std::unique_ptr<kq::v1_scheduler::SchedulerThread>> threads;
    auto thread = [&](uint64_t at, std::function<void()> body) {
        bodies.emplace_back(new kq_test::LambdaRunnable([&sim, at, body] {
            sim.scheduler->wait(at);
            body();
        }));
        threads.emplace_back(sim.scheduler->createThread("master", bodies.back().get()));
        threads.back()->start();
    };
    // The shareable fill holds way 0 while the peer answers, until 10.
    thread(0, [&] { note("filling read", read(kAddress, kAllocating | kInnerShareable)); });
    thread(6, [&] { note("thread read", read(kAddress + 0x100, kAllocating)); });
    kq_test::LambdaTimerCallback method([&] {
        note("method read", read(kAddress + 0x200, kAllocating));
        uint32_t value = 0xAB;
        note("method write", harness.engine.policyWrite(0, attributesOf(kAllocating), kAddress + 0x300,
                                                        reinterpret_cast<uint8_t*>(&value), 4));
        note("method preload", harness.engine.policyPreload(attributesOf(kAllocating), kAddress + 0x400, false));
        return uint64_t(0);
    });
    std::unique_ptr<kq::v1_scheduler::Timer> timer(sim.scheduler->createTimer("method", &method));
    timer->set(5);
    kq_test::runFor(1000);
    const std::string ok = std::to_string(Tx_Result::OK);
    EXPECT_EQ((std::vector<std::string>{"method read " + ok + " at 5", "method write " + ok + " at 5",
                                        "method preload " + std::to_string(Tx_Result::WONTPREFETCH) + " at 5",
                                        "filling read " + ok + " at 10", "thread read " + ok + " at 10"}),
              log);
    EXPECT_EQ("R ReadNoSnoop 4, W WriteNoSnoop 4, R ReadShared 64, R ReadNoSnoop 64", harness.memory.traffic())
        << "the method's accesses passed the cache; the thread's waited and took way 0";
    EXPECT_NE(cache::GCacheCore::kNoEntry, harness.engine.lookup(kAddress + 0x100, false));
    for (uint64_t passed : {kAddress, kAddress + 0x200, kAddress + 0x300, kAddress + 0x400})
        EXPECT_EQ(cache::GCacheCore::kNoEntry, harness.engine.lookup(passed, false)) << passed;
}


TEST(PolicyPaths, ACleanSnoopFromBelowAnswersOnceAWriteBackOfItsLineThatStartedMeanwhileHasLeft)
{
    kq_test::FreshKernel kernel;
    kq_test::TestSimulation sim;
    struct WaitRow
    {
        ACE::ace_operation_t op;
        // When the snoop answered: the peer above answers at 10, the
        // write-back that starts at 5 has written its eight beats at 165.
        uint64_t answered;
    };
    const WaitRow rows[] = {{ACE::CleanInvalid, 165}, {ACE::ReadUnique, 165}, {ACE::ReadShared, 10}};
    for (const WaitRow& row : rows) {
        Harness harness;
        harness.engine.hazardChecker().setup(&harness, sim.scheduler.get(), "on");
        harness.slowPeer = sim.scheduler.get();
        harness.memory.slowWrites = sim.scheduler.get();
        const uint64_t start = kq_test::now();
        uint64_t answered = 0;
        uint8_t data[kLine] = {};
        uint8_t written[kLine] = {};
        kq_test::LambdaRunnable snoopBody([&] {
            ACE::SnoopRequest snoop = lineSnoop(row.op, data, 1);
            harness.engine.policySnoop(snoop);
            answered = kq_test::now() - start;
        });
        // A WriteBack from above of a type that does not allocate passes
        // through the cache below.
        kq_test::LambdaRunnable writeBackBody([&] {
            sim.scheduler->wait(uint64_t(5));
            EXPECT_TRUE(harness.engine
                            .policyWrite(0, attributesOf(kReadAllocate | kInnerShareable), kAddress, written, kLine,
                                         ACE::WriteBack)
                            .isOK());
        });
        std::unique_ptr<kq::v1_scheduler::SchedulerThread> snooper(sim.scheduler->createThread("snoop", &snoopBody));
        std::unique_ptr<kq::v1_scheduler::SchedulerThread> writer(
            sim.scheduler->createThread("write-back", &writeBackBody));
        snooper->start();
        writer->start();
        kq_test::runFor(1000);
        EXPECT_EQ(row.answered, answered) << row.op;
        EXPECT_EQ("W WriteBack 64", harness.memory.traffic()) << row.op;
    }
}

// Where the newest copy of the bytes at kAddress is when a debugger comes.
enum class Newest
{
    // The peer on port 1 holds the line dirty (0x77).
    Above,
    // The peer's dirty line (0x77) is on its way below: a write that misses
    // takes it away and snoops port 2 next.
    InFlight,
    // This cache holds the line unique and dirty (0x5A).
    OwnDirty,
    // This cache holds the line shared and clean, the peer a copy.
    OwnClean,
    // Only memory holds it (0x42).
    Below,
    // Memory holds it; the peer says that it keeps a copy, but passes no
    // data.
    BelowSharedAbove,
};

// Puts the newest copy where it is said to be and runs the debugger's
// access then: for data in flight, while port 2 is snooped. The hazard
// checker is on, and the test's thread cannot wait: an access that waited
// for the write in flight would be answered ABORT.
void withNewest(Harness& harness, Newest newest, const std::function<void()>& access)
{
    harness.engine.hazardChecker().setup(&harness, simulation().scheduler.get(), "on");
    harness.memory.bytes[kAddress] = 0x42;
    harness.peerHolds = newest == Newest::Above || newest == Newest::InFlight || newest == Newest::OwnClean;
    harness.peerDirty = newest == Newest::Above || newest == Newest::InFlight;
    if (newest == Newest::OwnDirty)
        prepare(harness, "UD");
    if (newest == Newest::OwnClean)
        prepare(harness, "SC");
    if (newest == Newest::BelowSharedAbove)
        harness.peerAnswer = ACE::SnoopRequest::IsShared;
    if (newest != Newest::InFlight) {
        access();
        return;
    }
    harness.snoopPorts = 0x6;
    harness.duringWalk = access;
    uint32_t value = 0;
    ASSERT_TRUE(harness.engine
                    .policyWrite(0, attributesOf(kReadAllocate | kInnerShareable), kAddress + 8,
                                 reinterpret_cast<uint8_t*>(&value), 4)
                    .isOK());
    EXPECT_FALSE(harness.duringWalk) << "the walk reached port 2";
}

// What one debug access sent below and up; it must leave the line's state
// and every counter as they were, but the count of reads served above.
struct Observed
{
    std::string traffic;
    std::string snoops;
};

Observed observe(Harness& harness, bool servedAbove, const std::function<void()>& access)
{
    const std::string state = harness.state();
    cache::stats_t expected = harness.engine.statistics();
    expected.upstream_snoop_data_count += servedAbove ? 1 : 0;
    harness.memory.arrivals.clear();
    harness.snoopLog.str("");
    access();
    EXPECT_EQ(state, harness.state());
    const cache::stats_t& after = harness.engine.statistics();
    EXPECT_EQ(0, std::memcmp(&expected, &after, sizeof after)) << "the counters changed";
    return {harness.memory.traffic(), harness.snoopLog.str()};
}

const uint8_t kDebugBytes[4] = {0xD1, 0xD2, 0xD3, 0xD4};

// The copies that a debug write must have reached: memory's (through a
// write-back of data in flight too) and the line held here, if any.
void expectWritten(Harness& harness, const std::string& what)
{
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(kDebugBytes[i], harness.memory.bytes[kAddress + i]) << what << ": memory byte " << i;
    const uint32_t entry = harness.engine.lookup(kAddress, false);
    if (entry != cache::GCacheCore::kNoEntry) {
        EXPECT_EQ(0, std::memcmp(kDebugBytes, harness.engine.lineBytes(entry), 4)) << what << ": the line";
    }
}

TEST(PolicyPaths, ADebugReadWithoutABufferIsTracedOnTheLineItHits)
{
    simulation();
    struct BufferlessRow
    {
        const char* what;
        const char* before;
        uint32_t status;
        size_t traced;
    };
    const BufferlessRow rows[] = {
        {"a hit", "UC", kOK, 1},
        {"a miss moves nothing", "I", Tx_Result::WONTPREFETCH, 0},
    };
    for (const BufferlessRow& row : rows) {
        Harness harness;
        prepare(harness, row.before);
        cache_test::TraceLog log({&harness.engine.traces().entry_after_read});
        const pv::TransactionAttributes attributes = attributesOf(kAllocating | pv::TransactionAttributes::Debug);
        EXPECT_EQ(row.status, harness.engine.policyDebugRead(0, attributes, kAddress, nullptr, 4).getStatus())
            << row.what;
        ASSERT_EQ(row.traced, log.events.size()) << row.what;
        if (row.traced) {
            EXPECT_EQ(ACE::DebugRead, log.events[0].field<uint32_t>("ace_operation")) << row.what;
        }
        EXPECT_EQ(row.before, harness.state()) << row.what;
    }
}

TEST(PolicyPaths, DebugAccessesFromAboveSeeAndUpdateTheNewestCopyWhereverItIs)
{
    simulation();
    struct DebugRow
    {
        const char* what;
        Newest newest;
        uint32_t flags;
        int32_t origin;
        // A debug read of four bytes at kAddress: its first byte, traffic
        // below and snoops up, whether a cache above served it, and the
        // coherent response in its access.
        uint8_t reads;
        const char* readTraffic;
        const char* readSnoops;
        bool servedAbove;
        uint8_t readResponse;
        // A debug write of four bytes there: snoops up, and the first byte
        // of the peer's copy afterwards. Memory always takes the write.
        const char* writeSnoops;
        uint8_t peerAfterWrite;
    };
    const DebugRow rows[] = {
        {"a dirty copy above", Newest::Above, kShared, 0, 0x77, "", "1 DebugRead", true, DT | PD | IS, "1 DebugWrite",
         0xD1},
        {"the requester's own port is not snooped", Newest::Above, kShared, 1, 0x42, "R DebugRead 4", "", false, 0, "",
         0x77},
        {"a non-shareable access snoops nobody", Newest::Above, kAllocating, 0, 0x42, "R DebugRead 4", "", false, 0,
         "", 0x77},
        {"device memory is read below but written above too", Newest::Above, kDevice | kInnerShareable, 0, 0x42,
         "R DebugRead 4", "", false, 0, "1 DebugWrite", 0xD1},
        {"dirty data in flight", Newest::InFlight, kShared, 0, 0x77, "", "1 DebugRead, 2 DebugRead", false, DT | IS,
         "1 DebugWrite, 2 DebugWrite", 0x77},
        {"a unique dirty line here", Newest::OwnDirty, kShared, 0, 0x5A, "", "", false, DT | IS | WU, "", 0x77},
        {"a shared clean line here, a copy above", Newest::OwnClean, kShared, 0, 0x42, "", "", false, DT | IS,
         "1 DebugWrite", 0xD1},
        {"a line held here, read as a type not looked up", Newest::OwnClean, kDevice | kInnerShareable, 0, 0x42, "",
         "", false, DT | IS, "1 DebugWrite", 0xD1},
        {"memory only", Newest::Below, kShared, 0, 0x42, "R DebugRead 4", "1 DebugRead", false, 0, "1 DebugWrite",
         0x77},
        {"memory, with a copy kept above", Newest::BelowSharedAbove, kShared, 0, 0x42, "R DebugRead 4", "1 DebugRead",
         false, IS, "1 DebugWrite", 0x77},
    };
    for (const DebugRow& row : rows) {
        const pv::TransactionAttributes attributes = attributesOf(row.flags | pv::TransactionAttributes::Debug);
        {
            Harness harness;
            uint8_t data[4] = {0xEE, 0xEE, 0xEE, 0xEE};
            pv::AccessRead access;
            access.op = ACE::DebugRead;
            withNewest(harness, row.newest, [&] {
                Observed seen = observe(harness, row.servedAbove, [&] {
                    EXPECT_TRUE(
                        harness.engine.policyDebugRead(row.origin, attributes, kAddress, data, 4, &access).isOK())
                        << row.what;
                });
                EXPECT_EQ(row.readTraffic, seen.traffic) << row.what << ": read";
                EXPECT_EQ(row.readSnoops, seen.snoops) << row.what << ": read";
            });
            EXPECT_EQ(row.reads, data[0]) << row.what << ": read";
            EXPECT_EQ(row.readResponse, access.response) << row.what << ": read";
        }
        Harness harness;
        withNewest(harness, row.newest, [&] {
            Observed seen = observe(harness, false, [&] {
                EXPECT_TRUE(harness.engine.policyDebugWrite(row.origin, attributes, kAddress, kDebugBytes, 4).isOK())
                    << row.what;
            });
            EXPECT_EQ("W DebugWrite 4", seen.traffic) << row.what << ": write";
            EXPECT_EQ(row.writeSnoops, seen.snoops) << row.what << ": write";
        });
        expectWritten(harness, row.what);
        EXPECT_EQ(row.peerAfterWrite, harness.peerLine[0]) << row.what << ": write";
    }

    Harness harness;
    Observed seen = observe(harness, false, [&] {
        EXPECT_EQ(Tx_Result::WONTPREFETCH,
                  harness.engine.policyDebugWrite(0, attributesOf(kShared), kAddress, kDebugBytes, 0).getStatus());
    });
    EXPECT_EQ("", seen.traffic + seen.snoops) << "a write of no bytes goes nowhere";
}

TEST(PolicyPaths, DebugSnoopsFromBelowAnswerFromTheNewestCopyAndOnlyAnUnsharedWriteGoesBelow)
{
    simulation();
    constexpr uint64_t DT = ACE::SnoopRequest::DataTransfer;
    constexpr uint64_t PD = ACE::SnoopRequest::PassDirty;
    constexpr uint64_t IS = ACE::SnoopRequest::IsShared;
    constexpr uint64_t WU = ACE::SnoopRequest::WasUnique;
    struct SnoopRow
    {
        const char* what;
        Newest newest;
        ACE::ace_operation_t op;
        uint32_t shareability;
        uint64_t response;
        const char* snoops;
        // Only a write that no cache above shares goes below.
        const char* traffic;
        bool servedAbove;
        // A DebugRead's first byte of data; a DebugWrite's first byte of
        // the peer's copy afterwards.
        uint8_t seen;
    };
    const SnoopRow rows[] = {
        {"a unique line here", Newest::OwnDirty, ACE::DebugRead, 1, DT | IS | WU, "", "", false, 0x5A},
        {"a shared line here", Newest::OwnClean, ACE::DebugRead, 1, DT | IS, "", "", false, 0x42},
        {"a dirty copy above", Newest::Above, ACE::DebugRead, 1, DT | PD | IS, "1 DebugRead", "", true, 0x77},
        {"dirty data in flight", Newest::InFlight, ACE::DebugRead, 1, DT | IS, "1 DebugRead, 2 DebugRead", "", false,
         0x77},
        {"no copy above or here", Newest::Below, ACE::DebugRead, 1, 0, "1 DebugRead", "", false, 0xEE},
        {"a non-shareable snoop asks nobody above", Newest::Above, ACE::DebugRead, 0, 0, "", "", false, 0xEE},
        {"a write to a unique line here", Newest::OwnDirty, ACE::DebugWrite, 1, IS | WU, "", "", false, 0x77},
        {"a write to a shared line here", Newest::OwnClean, ACE::DebugWrite, 1, IS, "1 DebugWrite", "", false, 0xD1},
        {"a write to a copy above", Newest::Above, ACE::DebugWrite, 1, IS, "1 DebugWrite", "", false, 0xD1},
        {"a write to data in flight", Newest::InFlight, ACE::DebugWrite, 1, IS, "1 DebugWrite, 2 DebugWrite", "",
         false, 0x77},
        {"a non-shareable write held nowhere", Newest::Below, ACE::DebugWrite, 0, 0, "", "W DebugWrite 4", false,
         0x77},
        {"a system write held nowhere", Newest::Below, ACE::DebugWrite, 3, 0, "", "W DebugWrite 4", false, 0x77},
        {"a non-shareable write to a shared line here", Newest::OwnClean, ACE::DebugWrite, 0, 0, "",
         "W DebugWrite 4", false, 0x77},
        {"a non-shareable write to a unique line here", Newest::OwnDirty, ACE::DebugWrite, 0, IS | WU, "", "", false,
         0x77},
    };
    for (const SnoopRow& row : rows) {
        Harness harness;
        uint8_t data[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        if (row.op == ACE::DebugWrite)
            std::memcpy(data, kDebugBytes, 4);
        ACE::SnoopRequest snoop;
        snoop.op = row.op;
        snoop.data = data;
        snoop.start = kAddress;
        snoop.end = kAddress + 3;
        snoop.attributes = row.shareability;
        withNewest(harness, row.newest, [&] {
            Observed seen = observe(harness, row.servedAbove, [&] { harness.engine.policySnoop(snoop); });
            EXPECT_EQ(row.traffic, seen.traffic) << row.what;
            EXPECT_EQ(row.snoops, seen.snoops) << row.what;
        });
        EXPECT_EQ(row.response, snoop.flags()) << row.what;
        if (row.op == ACE::DebugRead) {
            EXPECT_EQ(row.seen, data[0]) << row.what;
            continue;
        }
        EXPECT_EQ(row.seen, harness.peerLine[0]) << row.what;
        const uint32_t entry = harness.engine.lookup(kAddress, false);
        if (entry != cache::GCacheCore::kNoEntry) {
            EXPECT_EQ(0, std::memcmp(kDebugBytes, harness.engine.lineBytes(entry), 4)) << row.what << ": the line";
        }
        if (row.newest == Newest::InFlight) {
            EXPECT_EQ(0xD1, harness.memory.bytes[kAddress]) << row.what << ": the write-back carried the bytes";
        }
        if (*row.traffic)
            expectWritten(harness, row.what);
    }

    // The write below answers for the snoop.
    Harness harness;
    harness.memory.refuses = true;
    uint8_t data[4];
    std::memcpy(data, kDebugBytes, 4);
    ACE::SnoopRequest snoop;
    snoop.op = ACE::DebugWrite;
    snoop.data = data;
    snoop.start = kAddress;
    snoop.end = kAddress + 3;
    harness.engine.policySnoop(snoop);
    EXPECT_EQ(ACE::SnoopRequest::Error, snoop.flags());
}

TEST(PolicyPaths, ASharedReadThatNoLineServesAsksTheCachesAboveForItsOwnBytes)
{
    simulation();
    // Four bytes within the line, of a type looked up that does not
    // read-allocate.
    constexpr uint64_t kFirst = kAddress + 8;
    constexpr uint32_t kNotReadAllocating = kWriteAllocate | kInnerShareable;
    const std::pair<uint64_t, uint64_t> ownBytes{kFirst, kFirst + 3};
    for (const bool fromBelow : {false, true}) {
        Harness harness;
        harness.peerHolds = true;
        uint8_t data[4] = {};
        if (fromBelow) {
            ACE::SnoopRequest snoop = cache_test::lineSnoop(ACE::ReadShared, data, kFirst, 4, 1);
            harness.engine.policySnoop(snoop);
            EXPECT_EQ(DT | IS, snoop.flags()) << fromBelow;
        } else {
            pv::AccessRead access;
            access.op = ACE::ReadOnce;
            EXPECT_EQ(kOK, harness.engine
                               .policyRead(0, attributesOf(kNotReadAllocating), kFirst, data, 4, ACE::ReadOnce, &access)
                               .getStatus());
            EXPECT_EQ(DT | IS, access.response);
        }
        EXPECT_EQ(fromBelow ? "1 ReadShared" : "1 ReadOnce", harness.snoopLog.str());
        ASSERT_EQ(1u, harness.snoopRanges.size()) << fromBelow;
        EXPECT_EQ(ownBytes, harness.snoopRanges[0]) << fromBelow;
        EXPECT_EQ(0x77777777u, uint32_t(data[0]) | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24)
            << fromBelow;
        EXPECT_EQ("", harness.memory.traffic()) << fromBelow;
    }
}

// A policy read or write of `bytes` at kAddress that carries the requester's
// granule tags; its status.
uint32_t accessCarryingTags(Harness& harness, bool isRead, ACE::ace_operation_t op, uint32_t flags,
                            pv::MetaData::MetaDataOpInterface& tags, uint8_t* data, uint32_t bytes)
{
    pv::AccessRead readAccess;
    pv::AccessWrite writeAccess;
    pv::AccessBase& access = isRead ? static_cast<pv::AccessBase&>(readAccess) : writeAccess;
    access.op = op;
    access.metaData = &tags;
    const pv::TransactionAttributes attributes = attributesOf(flags);
    return (isRead ? harness.engine.policyRead(0, attributes, kAddress, data, bytes, op, &access)
                   : harness.engine.policyWrite(0, attributes, kAddress, data, bytes, op, &access))
        .getStatus();
}

TEST(PolicyPaths, AHitThatTheRequestersTagsRefuseIsStillTracedOnItsLine)
{
    simulation();
    struct RefusedRow
    {
        const char* before;
        bool isRead;
        ACE::ace_operation_t op;
        uint32_t flags;
        const char* traced;
        // A WriteBack's hit marks its line dirty before the data moves.
        const char* after;
    };
    const RefusedRow rows[] = {
        {"UC", true, ACE::ReadNoSnoop, kAllocating, "entry_after_read", "UC"},
        {"UC", true, ACE::ReadShared, kShared, "entry_after_read", "SC"},
        {"UC", false, ACE::WriteNoSnoop, kAllocating, "entry_after_write", "UC"},
        {"SC", false, ACE::WriteBack, kAllocating, "entry_after_write", "SD"},
    };
    for (const RefusedRow& row : rows) {
        Harness harness;
        prepare(harness, row.before, row.flags);
        cache_test::TraceLog log({&harness.engine.traces().entry_after_read, &harness.engine.traces().entry_after_write});
        cache_test::GranuleTags<kLine> tags(!row.isRead, kAddress);
        tags.answer = 2;
        uint8_t data[kLine] = {};
        const uint32_t status = accessCarryingTags(harness, row.isRead, row.op, row.flags, tags, data, 4);
        const std::string what = ACE::operationName(row.op);
        EXPECT_EQ(Tx_Result::ABORT, status) << what;
        EXPECT_EQ(std::vector<std::string>{row.traced}, log.names()) << what;
        EXPECT_EQ(row.after, harness.state()) << what;
    }
}

TEST(PolicyPaths, GranuleTagsMoveWithTheRequestersBytesAndWithTheLine)
{
    simulation();
    using GranuleTags = cache_test::GranuleTags<kLine>;
    // Memory starts with the tags 1 2 3 4; a write brings 5 6 7 8 with the
    // bytes 0x11 from the line's start.
    struct TagRow
    {
        const char* what;
        const char* before;
        bool isRead;
        ACE::ace_operation_t op;
        uint32_t flags;
        // The requester's operation answers 2.
        bool refuses;
        uint32_t status;
        // What the requester's tags hold after a read, and what memory holds
        // once the line was cleaned and dropped.
        const char* readTags;
        const char* memoryTags;
        // The first byte memory holds then.
        uint8_t firstByte;
    };
    const TagRow rows[] = {
        {"a read hit", "UC", true, ACE::ReadNoSnoop, kAllocating, false, kOK, "1234", "1234", 0},
        {"a read that fills the line", "I", true, ACE::ReadNoSnoop, kAllocating, false, kOK, "1234", "1234", 0},
        {"a shared read hit", "UC", true, ACE::ReadShared, kShared, false, kOK, "1234", "1234", 0},
        {"a shared read that fills the line", "I", true, ACE::ReadShared, kShared, false, kOK, "1234", "1234", 0},
        {"a ReadUnique hit", "UD", true, ACE::ReadUnique, kShared, false, kOK, "1234", "1234", 0},
        {"a ReadUnique from below", "I", true, ACE::ReadUnique, kShared, false, kOK, "1234", "1234", 0},
        {"a read passed below", "I", true, ACE::ReadNoSnoop, kNormalNotAllocating, false, kOK, "1234", "1234", 0},
        {"a refused read hit", "UC", true, ACE::ReadNoSnoop, kAllocating, true, Tx_Result::ABORT, "0000", "1234",
         0},
        {"a refused ReadUnique hit keeps the line", "UD", true, ACE::ReadUnique, kShared, true, Tx_Result::ABORT,
         "0000", "1234", 0x5A},
        {"a write hit", "UC", false, ACE::WriteNoSnoop, kAllocating, false, kOK, "0000", "5678", 0x11},
        {"a write that fills the line", "I", false, ACE::WriteNoSnoop, kAllocating, false, kOK, "0000", "5678", 0x11},
        {"a WriteUnique hit", "UC", false, ACE::WriteUnique, kShared, false, kOK, "0000", "5678", 0x11},
        {"a WriteBack hit", "UC", false, ACE::WriteBack, kAllocating, false, kOK, "0000", "5678", 0x11},
        {"a WriteClean hit", "UD", false, ACE::WriteClean, kAllocating, false, kOK, "0000", "5678", 0x11},
        {"a WriteBack that takes an entry", "I", false, ACE::WriteBack, kAllocating, false, kOK, "0000", "5678", 0x11},
        {"a write passed below", "I", false, ACE::WriteNoSnoop, kNormalNotAllocating, false, kOK, "0000", "5678",
         0x11},
        {"a WriteBack passed below", "I", false, ACE::WriteBack, kReadAllocate, false, kOK, "0000", "5678",
         0x11},
        {"a write-through hit", "UC", false, ACE::WriteNoSnoop, kWriteThrough, false, kOK, "0000", "5678", 0x11},
        {"a refused write hit", "UC", false, ACE::WriteNoSnoop, kAllocating, true, Tx_Result::ABORT, "0000", "1234",
         0},
        {"a refused WriteBack that would take an entry", "I", false, ACE::WriteBack, kAllocating, true,
         Tx_Result::ABORT, "0000", "1234", 0},
    };
    auto text = [](const uint8_t* tags) {
        std::string digits;
        for (uint32_t i = 0; i < kLine / 16; ++i)
            digits += static_cast<char>('0' + tags[i]);
        return digits;
    };
    for (const TagRow& row : rows) {
        Harness harness;
        harness.slave->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        harness.engine.memoryTypes().supportsWriteThrough = true;
        harness.engine.memoryTypes().recompute();
        uint8_t data[kLine] = {};
        GranuleTags preset(true, kAddress);
        for (uint8_t i = 0; i < kLine / 16; ++i)
            preset.tags[i] = static_cast<uint8_t>(1 + i);
        pv::AccessWrite presetAccess;
        presetAccess.metaData = &preset;
        ASSERT_TRUE(harness.engine
                        .policyWrite(0, attributesOf(kNormalNotAllocating), kAddress, data, kLine, ACE::WriteNoSnoop,
                                     &presetAccess)
                        .isOK());
        prepare(harness, row.before, row.flags);

        GranuleTags tags(!row.isRead, kAddress);
        tags.answer = row.refuses ? 2 : 0;
        for (uint8_t i = 0; i < kLine / 16; ++i)
            tags.tags[i] = row.isRead ? 0 : static_cast<uint8_t>(5 + i);
        std::memset(data, row.isRead ? 0 : 0x11, kLine);
        const uint32_t status = accessCarryingTags(harness, row.isRead, row.op, row.flags, tags, data, kLine);
        EXPECT_EQ(row.status, status) << row.what;
        if (row.isRead) {
            EXPECT_EQ(row.readTags, text(tags.tags)) << row.what;
        }

        harness.engine.cleanByAddress(kAddress, false);
        harness.engine.invalidateByAddress(kAddress, false, false);
        GranuleTags stored(false, kAddress);
        pv::AccessRead storedAccess;
        storedAccess.metaData = &stored;
        uint8_t memory[kLine] = {};
        ASSERT_TRUE(harness.engine
                        .policyRead(0, attributesOf(kNormalNotAllocating), kAddress, memory, kLine, ACE::ReadNoSnoop,
                                    &storedAccess)
                        .isOK());
        EXPECT_EQ(row.memoryTags, text(stored.tags)) << row.what;
        EXPECT_EQ(row.firstByte, memory[0]) << row.what << ": the bytes";
    }
}

} // namespace

TEST(PolicyPaths, MaintenanceThatArrivesAsAWriteGoesBelowOnTheReadChannel)
{
    simulation();
    const std::pair<ACE::ace_operation_t, const char*> rows[] = {{ACE::CleanShared, "R CleanShared 4"},
                                                                 {ACE::CleanInvalid, "R CleanInvalid 4"},
                                                                 {ACE::MakeInvalid, "R MakeInvalid 4"}};
    for (const auto& [op, traffic] : rows) {
        Harness harness;
        uint8_t data[4] = {1, 2, 3, 4};
        EXPECT_TRUE(harness.engine.policyWrite(0, attributesOf(kShared), kAddress, data, 4, op).isOK()) << traffic;
        EXPECT_EQ(traffic, harness.memory.traffic());
    }
}

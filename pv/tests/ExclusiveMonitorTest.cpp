#include "Framework/Core/Components/Params.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "pv/BusSlave.h"
#include "pv/ExclusiveMonitor.h"
#include "pv/PVBusMapper.h"
#include "pv/tests/IssuedAccess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using pv::Tx_Result;
using pv::ExclusiveMonitor::Config;
using pv::ExclusiveMonitor::Impl;

struct Cleared
{
    uint32_t master;
    uint64_t address;
    bool nonSecure;
    bool operator==(const Cleared& other) const
    {
        return master == other.master && address == other.address && nonSecure == other.nonSecure;
    }
};

class RecordingOwner : public pv::ExclusiveMonitor::ExternalInterface
{
public:
    void monitorCleared(uint32_t master, uint64_t address, uint32_t, bool nonSecure) override
    {
        cleared.push_back({master, address, nonSecure});
    }
    std::vector<Cleared> cleared;
};

// The controller of a mapper that lets the engine watch every access, as the
// exclusive-monitor component does.
class MonitorController
{
public:
    explicit MonitorController(Impl& engine) : engine(engine) { control.remap.bind<&MonitorController::remap>(this); }

    uint32_t remap(pv::RemapRequest& request)
    {
        request.wholeSpace = true;
        engine.attachSnooper(request);
        return 0;
    }

    pv::PVBusMapperControl control;
    Impl& engine;
};

enum OpKind
{
    LDREX,
    STREX,
    STR,
    LDR
};

struct Op
{
    OpKind kind;
    uint32_t master;
    uint64_t address;
    Tx_Result::Status expected;
    bool nonSecure = false;
    int32_t log2Size = 2;
};

// A master port -> mapper (controlled by the engine) -> RAM.
class MonitoredBus
{
public:
    explicit MonitoredBus(const Config& config)
        : engine(&owner, config), controller(engine), mapper("mapper", nullptr, kq::Params()),
          ram(pv::createBusSlave("ram", nullptr, 0x10000, 3))
    {
        ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        master.connectTo(*mapper.findPort("pvbus_s"));
        mapper.findPort("pvbus_m")->connectTo(ram->pvbus_s);
        mapper.control.connectTo(controller.control);
    }

    Tx_Result run(const Op& op, uint32_t value = 0x5A5A5A5A)
    {
        pv::TransactionAttributes attributes;
        attributes.masterId = op.master;
        attributes.set(pv::TransactionAttributes::NonSecure, op.nonSecure);
        attributes.set(pv::TransactionAttributes::Exclusive, op.kind == LDREX || op.kind == STREX);
        return access(attributes, op.kind == LDREX || op.kind == LDR, op.address, op.log2Size, value);
    }

    Tx_Result access(const pv::TransactionAttributes& attributes, bool isRead, uint64_t address, int32_t log2Size,
                     uint64_t value = 0)
    {
        if (isRead)
            return pv::testing::IssuedAccess<pv::AccessRead>(address, attributes, log2Size).through(master);
        pv::testing::IssuedAccess<pv::AccessWrite> write(address, attributes, log2Size);
        std::memcpy(write.data, &value, sizeof value);
        return write.through(master);
    }

    uint32_t memory32(uint64_t address)
    {
        uint64_t end;
        uint32_t value;
        std::memcpy(&value, ram->getReadStorage(address, &end), sizeof value);
        return value;
    }

    RecordingOwner owner;
    Impl engine;
    MonitorController controller;
    pv::Bus master;
    pv::PVBusMapper<1, 1> mapper;
    std::unique_ptr<pv::BusSlave> ram;
};

struct MonitorCase
{
    const char* name;
    void (*configure)(Config&);
    std::vector<Op> ops;
};

void defaults(Config&) {}

const Tx_Result::Status OK = Tx_Result::OK;
const Tx_Result::Status EXCL = Tx_Result::EXCLUSIVEABORT;

const MonitorCase monitorCases[] = {
    {"LoadThenStoreOfTheSameMasterPasses", defaults, {{LDREX, 1, 0x100, OK}, {STREX, 1, 0x100, OK}}},
    {"StoreWithoutReservationFails", defaults, {{STREX, 1, 0x100, EXCL}}},
    {"SuccessfulStoreEndsTheReservation",
     defaults,
     {{LDREX, 1, 0x100, OK}, {STREX, 1, 0x100, OK}, {STREX, 1, 0x100, EXCL}}},
    {"PlainStoreOfAnotherMasterClears", defaults, {{LDREX, 1, 0x100, OK}, {STR, 2, 0x100, OK}, {STREX, 1, 0x100, EXCL}}},
    {"OwnPlainStoreKeepsByDefault", defaults, {{LDREX, 1, 0x100, OK}, {STR, 1, 0x100, OK}, {STREX, 1, 0x100, OK}}},
    {"OwnPlainStoreClearsWhenNonExclusiveStoresAreMonitored",
     [](Config& c) { c.monitorNonExclusiveStores = true; },
     {{LDREX, 1, 0x100, OK}, {STR, 1, 0x100, OK}, {STREX, 1, 0x100, EXCL}}},
    {"PlainStoreToAnotherGranuleKeeps",
     defaults,
     {{LDREX, 1, 0x100, OK}, {STR, 2, 0x104, OK}, {STREX, 1, 0x100, OK}}},
    {"WidePlainStoreOverTheGranuleClears",
     defaults,
     {{LDREX, 1, 0x104, OK}, {STR, 2, 0x100, OK, false, 3}, {STREX, 1, 0x104, EXCL}}},
    {"OtherMastersSuccessfulStoreClears",
     defaults,
     {{LDREX, 1, 0x100, OK}, {LDREX, 2, 0x100, OK}, {STREX, 2, 0x100, OK}, {STREX, 1, 0x100, EXCL}}},
    {"OtherMastersSuccessfulStoreClearsWhateverTheWidth",
     [](Config& c) { c.matchAccessWidth = true; },
     {{LDREX, 1, 0x100, OK, false, 2},
      {LDREX, 2, 0x100, OK, false, 3},
      {STREX, 2, 0x100, OK, false, 3},
      {STREX, 1, 0x100, EXCL, false, 2}}},
    {"StoreToAnotherAddressFailsAndClears",
     defaults,
     {{LDREX, 1, 0x100, OK}, {STREX, 1, 0x200, EXCL}, {STREX, 1, 0x100, EXCL}}},
    {"FailedStoreKeepsTheReservationWhenNotClearingOnMismatch",
     [](Config& c) { c.clearOnExclusiveStoreFail = false; },
     {{LDREX, 1, 0x100, OK}, {STREX, 1, 0x200, EXCL}, {STREX, 1, 0x100, OK}}},
    {"SecurityIsPartOfTheAddress", defaults, {{LDREX, 1, 0x100, OK, true}, {STREX, 1, 0x100, EXCL, false}}},
    {"SecurityIgnoredWhenNotMatched",
     [](Config& c) { c.matchSecureState = false; },
     {{LDREX, 1, 0x100, OK, true}, {STREX, 1, 0x100, OK, false}}},
    {"GranuleCoversNeighbours",
     [](Config& c) { c.log2GranuleSize = 6; },
     {{LDREX, 1, 0x100, OK}, {STREX, 1, 0x13C, OK}}},
    {"WidthMismatchPassesUnlessMatched", defaults, {{LDREX, 1, 0x100, OK, false, 2}, {STREX, 1, 0x100, OK, false, 3}}},
    {"WidthMismatchFailsWhenMatched",
     [](Config& c) { c.matchAccessWidth = true; },
     {{LDREX, 1, 0x100, OK, false, 2}, {STREX, 1, 0x100, EXCL, false, 3}}},
    {"EvictionInRotationWhenAllMonitorsAreTaken",
     [](Config& c) { c.numberOfMonitors = 1; },
     {{LDREX, 1, 0x100, OK}, {LDREX, 2, 0x200, OK}, {STREX, 1, 0x100, EXCL}, {STREX, 2, 0x200, OK}}},
    {"ANewLoadOfTheMasterMovesItsReservation",
     defaults,
     {{LDREX, 1, 0x100, OK}, {LDREX, 1, 0x200, OK}, {STREX, 1, 0x100, EXCL}}},
    {"ReadsNeverClear", defaults, {{LDREX, 1, 0x100, OK}, {LDR, 2, 0x100, OK}, {STREX, 1, 0x100, OK}}},
};

void PrintTo(const MonitorCase& monitorCase, std::ostream* os)
{
    *os << monitorCase.name;
}

class MonitorRules : public testing::TestWithParam<MonitorCase>
{
};

TEST_P(MonitorRules, ExclusivePairsSucceedOrFail)
{
    Config config;
    GetParam().configure(config);
    MonitoredBus bus(config);
    uint32_t value = 1;
    for (const Op& op : GetParam().ops) {
        uint32_t before = bus.memory32(op.address & ~3ull);
        EXPECT_EQ(op.expected, bus.run(op, value).getStatus()) << "op at 0x" << std::hex << op.address;
        if (op.kind == STREX) {
            // A failed store-exclusive never reaches the memory.
            EXPECT_EQ(op.expected == OK ? value : before, bus.memory32(op.address & ~3ull));
        }
        ++value;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MonitorRules, testing::ValuesIn(monitorCases),
                         [](const testing::TestParamInfo<MonitorCase>& info) { return info.param.name; });

TEST(ExclusiveMonitor, ClearsAreReportedToTheOwnerWithTheGranule)
{
    Config config;
    config.log2GranuleSize = 4;
    MonitoredBus bus(config);
    bus.run({LDREX, 1, 0x108, OK, true});
    bus.run({STR, 2, 0x100, OK, true});
    EXPECT_EQ(std::vector<Cleared>{(Cleared{1, 0x100, true})}, bus.owner.cleared);
}

TEST(ExclusiveMonitor, DebugViewAndResetOpenEveryMonitor)
{
    MonitoredBus bus{Config()};
    bus.run({LDREX, 5, 0x2004, OK, true});
    bus.run({LDREX, 6, 0x3000, OK});
    EXPECT_TRUE(bus.engine.isExclusive(0));
    EXPECT_EQ(5u, bus.engine.getMasterId(0));
    EXPECT_EQ(0x2004u, bus.engine.getAddress(0));
    EXPECT_TRUE(bus.engine.isNonSecure(0));
    EXPECT_EQ(6u, bus.engine.getMasterId(1));
    EXPECT_FALSE(bus.engine.isExclusive(2));
    EXPECT_FALSE(bus.engine.isExclusive(8));
    EXPECT_EQ(0u, bus.engine.getAddress(8));

    bus.engine.monitors.resetAll();
    EXPECT_EQ(2u, bus.owner.cleared.size());
    EXPECT_FALSE(bus.engine.isExclusive(0));
    EXPECT_FALSE(bus.engine.isExclusive(1));
    EXPECT_EQ(EXCL, bus.run({STREX, 5, 0x2004, EXCL, true}).getStatus());
}

TEST(ExclusiveMonitor, AccessesOutsideTheDomainAndDebugAccessesPassUnobserved)
{
    Config config;
    config.shareabilityDomain = 0;
    MonitoredBus bus(config);
    pv::TransactionAttributes outer;
    outer.masterId = 1;
    outer.flags = pv::TransactionAttributes::Exclusive | (2u << 8);
    // Unobserved, the exclusive attribute reaches the RAM, which refuses it.
    EXPECT_EQ(EXCL, bus.access(outer, true, 0x100, 2).getStatus());
    EXPECT_FALSE(bus.engine.isExclusive(0));

    bus.run({LDREX, 1, 0x100, OK});
    pv::TransactionAttributes debug;
    debug.masterId = 2;
    debug.flags = pv::TransactionAttributes::Debug;
    EXPECT_EQ(OK, bus.access(debug, false, 0x100, 2).getStatus());
    EXPECT_EQ(OK, bus.run({STREX, 1, 0x100, OK}).getStatus());
}

TEST(ExclusiveMonitor, FarAtomicsClearEveryMatchingReservation)
{
    pv::TransactionAttributes atomic;
    atomic.masterId = 1;
    atomic.user = uint64_t(pv::TransactionAttributes::KindFarAtomic) << 32;
    for (bool clearOwn : {true, false}) {
        Config config;
        config.farAtomicsClearOwnMonitors = clearOwn;
        MonitoredBus bus(config);
        bus.run({LDREX, 1, 0x100, OK});
        bus.run({LDREX, 2, 0x100, OK});
        bus.access(atomic, true, 0x100, 2);
        EXPECT_EQ(clearOwn ? EXCL : OK, bus.run({STREX, 1, 0x100, OK}).getStatus());
        EXPECT_EQ(EXCL, bus.run({STREX, 2, 0x100, OK}).getStatus());
    }
}

// Keeps saved fields in order and hands them back on restore.
class MemorySerializer : public cp::SerializationInterface
{
public:
    void report(const char* text) override { reports.push_back(text); }
    void field(const char*, std::string&) override {}
    void field(const char*, bool& value) override { transfer(value); }
    void field(const char*, double&) override {}
    void field(const char*, int64_t&) override {}
    void field(const char*, int32_t& value) override { transfer(value); }
    void field(const char*, int16_t&) override {}
    void field(const char*, int8_t&) override {}
    void field(const char*, uint64_t& value) override { transfer(value); }
    void field(const char*, uint32_t& value) override { transfer(value); }
    void field(const char*, uint16_t&) override {}
    void field(const char*, uint8_t&) override {}
    void start_object(const char*) override {}
    void end_object(const char*) override {}
    void start_array(const char*, uint64_t* count) override
    {
        if (count)
            *count = arrayCount;
    }
    void end_array(const char*) override {}
    bool is_saving() override { return saving; }

    template <class T>
    void transfer(T& value)
    {
        if (saving)
            values.push_back(static_cast<uint64_t>(value));
        else
            value = static_cast<T>(values[next++]);
    }

    bool saving = true;
    uint64_t arrayCount = 0;
    std::vector<uint64_t> values;
    size_t next = 0;
    std::vector<std::string> reports;
};

TEST(ExclusiveMonitor, CheckpointRestoresTheMonitorsThatFit)
{
    MonitoredBus saved{Config()};
    saved.run({LDREX, 3, 0x100, OK});
    saved.run({LDREX, 4, 0x208, OK, true, 3});
    MemorySerializer serializer;
    saved.engine.serialize("impl", &serializer);

    Config small;
    small.numberOfMonitors = 2;
    MonitoredBus restored(small);
    serializer.saving = false;
    serializer.arrayCount = 8;
    restored.engine.serialize("impl", &serializer);
    EXPECT_EQ(std::vector<std::string>{"Warning: Monitor configured for 2 monitors, but 8 found in checkpoint. "
                                       "Restoring first 2 monitors."},
              serializer.reports);
    EXPECT_EQ(4u, restored.engine.getMasterId(1));
    EXPECT_TRUE(restored.engine.isNonSecure(1));
    // The restored reservations work, widths included.
    EXPECT_EQ(OK, restored.run({STREX, 4, 0x208, OK, true, 3}).getStatus());
    EXPECT_EQ(OK, restored.run({STREX, 3, 0x100, OK}).getStatus());
}

} // namespace

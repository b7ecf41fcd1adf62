#include "platform/peripherals/tests/DeviceViews.h"
#include "platform/power/tests/TestBench.h"
#include "platform/security/Ombra_MemoryProtectionController.h"

#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QXT_TKB2_Gardix_GX9_HJV_DUZ;
using testbench::attributesOf;
using testbench::BusAccess;
using testbench::SignalLog;
using kq::Signal;
using pv::Tx_Result;

// Register offsets.
constexpr uint64_t CTRL = 0x000, BLK_MAX = 0x010, BLK_CFG = 0x014, BLK_IDX = 0x018, BLK_LUT = 0x01C, INT_STAT = 0x020,
                   INT_CLEAR = 0x024, INT_EN = 0x028, INT_INFO1 = 0x02C, INT_INFO2 = 0x030, INT_SET = 0x034;

// The memory behind the controller: reads see 0xAB, writes are counted.
struct Memory
{
    Memory()
    {
        port.doReadAccess.bind<&Memory::read>(this);
        port.doWriteAccess.bind<&Memory::write>(this);
    }
    Tx_Result read(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        if (request->access->data)
            std::memset(request->access->data, 0xAB, request->access->totalBytes());
        return Tx_Result::OK;
    }
    Tx_Result write(pv::DownstreamRequest<pv::AccessWrite>*)
    {
        ++writes;
        return Tx_Result::OK;
    }
    pv::Bus port;
    int writes = 0;
};

// The masters' side of the memory path: counts the bus-map changes announced.
struct Upstream
{
    Upstream() { port.busMapChanged.bind<&Upstream::changed>(this); }
    void changed(uint64_t, uint64_t) { ++changes; }
    pv::Bus port;
    int changes = 0;
};

const pv::TransactionAttributes secure = attributesOf(false, true);
const pv::TransactionAttributes nonSecure = attributesOf(true, true);

// 32-byte blocks, two table words: 64 blocks over 2 KiB.
class MemoryProtectionTest : public testing::Test
{
protected:
    void build(uint32_t gateResponse = 0, bool disableGating = false)
    {
        params["BLK_CFG"].setUInt64(0);
        params["BLK_MAX"].setUInt64(1);
        params["GATE_RESP"].setUInt64(gateResponse);
        params["DISABLE_GATING"].setBool(disableGating);
        mpc = make();
        upstream.port.connectTo(*mpc->findPort("pvbus_s"));
        mpc->findPort("pvbus_m")->connectTo(memory.port);
        config.connectTo(*mpc->findPort("config_pvbus_s"));
        invalidate.connectTo(*mpc->findPort("idau_invalidate_region"));
        mpc->findPort("mpc_irq")->connectTo(irq.port);
        lifecycle.reset(new testbench::Lifecycle(*mpc));
        lifecycle->start();
    }

    std::unique_ptr<Component__Ombra_MemoryProtectionController> make()
    {
        kq::ComponentFactory* factory = Ombra_MemoryProtectionController_GetFactory();
        std::unique_ptr<Component__Ombra_MemoryProtectionController> made(
            static_cast<Component__Ombra_MemoryProtectionController*>(
                factory->instantiate("board:mpc", &simulation, params)));
        factory->release();
        return made;
    }
    // Another controller of the configuration built, started, its ports open.
    std::unique_ptr<Component__Ombra_MemoryProtectionController> another()
    {
        std::unique_ptr<Component__Ombra_MemoryProtectionController> other = make();
        testbench::Lifecycle(*other).start();
        return other;
    }

    // Register accesses as firmware makes them: secure and privileged.
    uint32_t get(uint64_t offset)
    {
        uint32_t value = 0;
        EXPECT_EQ(Tx_Result::OK, BusAccess::read(config, offset, value, 2, secure).getStatus()) << offset;
        return value;
    }
    void set(uint64_t offset, uint32_t value)
    {
        EXPECT_EQ(Tx_Result::OK, BusAccess::write(config, offset, value, 2, secure).getStatus()) << offset;
    }

    // A memory read: its status and first byte.
    std::pair<Tx_Result::Status, uint32_t> read(uint64_t address, const pv::TransactionAttributes& attributes)
    {
        uint32_t value = 0;
        Tx_Result result = BusAccess::read(upstream.port, address, value, 0, attributes);
        return {result.getStatus(), value};
    }

    kq_test::TestSimulation simulation;
    kq::Params params;
    std::unique_ptr<Component__Ombra_MemoryProtectionController> mpc;
    Upstream upstream;
    Memory memory;
    pv::Bus config;
    Value_64_89 invalidate;
    SignalLog irq;
    std::unique_ptr<testbench::Lifecycle> lifecycle;
};

const std::pair<Tx_Result::Status, uint32_t> passed{Tx_Result::OK, 0xAB};
const std::pair<Tx_Result::Status, uint32_t> zeroed{Tx_Result::OK, 0};
const std::pair<Tx_Result::Status, uint32_t> aborted{Tx_Result::ABORT, 0xEE};

TEST_F(MemoryProtectionTest, RegisterMapAndItsAccessRules)
{
    build();
    const std::pair<uint64_t, uint32_t> resetValues[] = {
        {CTRL, 0x100},    {BLK_MAX, 1},      {BLK_CFG, 0},      {BLK_IDX, 0},      {BLK_LUT, 0},
        {INT_STAT, 0},    {INT_CLEAR, 0},    {INT_EN, 0},       {INT_INFO1, 0},    {INT_INFO2, 0},
        {INT_SET, 0},     {0xFEC, 0},        {0x004, 0},        {0xFE0, 0x60},     {0xFD4, 0},
        {0xFF0, 0x0D},    {0xFF4, 0xF0},     {0xFF8, 0x05},     {0xFFC, 0xB1}};
    for (const auto& value : resetValues)
        EXPECT_EQ(value.second, get(value.first)) << std::hex << value.first;
    EXPECT_EQ(0x8u, get(0xFE4) & 0xF) << "part number 0x860";
    EXPECT_EQ(0x8u, get(0xFE8) & 0xF8) << "JEP106 used, revision 0";

    // Every security and privilege against reads and writes of CTRL.
    for (bool ns : {false, true}) {
        for (bool privileged : {false, true}) {
            const pv::TransactionAttributes attributes = attributesOf(ns, privileged);
            uint32_t value = 0;
            EXPECT_EQ(privileged ? Tx_Result::OK : Tx_Result::ABORT,
                      BusAccess::read(config, CTRL, value, 2, attributes).getStatus())
                << ns << privileged;
            EXPECT_EQ(privileged && !ns ? Tx_Result::OK : Tx_Result::ABORT,
                      BusAccess::write(config, CTRL, 0x110, 2, attributes).getStatus())
                << ns << privileged;
            EXPECT_EQ(privileged && !ns ? 0x110u : 0x100u, get(CTRL)) << ns << privileged;
            set(CTRL, 0x100);
        }
    }

    uint32_t value = 0;
    EXPECT_EQ(Tx_Result::ABORT, BusAccess::read(config, CTRL, value, 3, secure).getStatus());
    EXPECT_EQ(Tx_Result::OK, BusAccess::read(config, 0x001, value, 0, secure).getStatus());
    EXPECT_EQ(0x01u, value) << "a byte read returns the addressed lane";
    set(0x1001, 0xFFFFFFFF);
    EXPECT_EQ(0x1D0u, get(CTRL)) << "the window repeats, a byte address writes the whole register, bit 7 follows 6";
    set(BLK_MAX, 7);
    set(BLK_CFG, 7);
    EXPECT_EQ(1u, get(BLK_MAX));
    EXPECT_EQ(0u, get(BLK_CFG));
}

TEST_F(MemoryProtectionTest, TableWordsWithAndWithoutAutoIncrement)
{
    build();
    set(BLK_LUT, 0x11);
    set(BLK_LUT, 0x22);
    set(BLK_LUT, 0x33);
    EXPECT_EQ(1u, get(BLK_IDX)) << "the index stops at the last word";
    set(BLK_IDX, 2);
    EXPECT_EQ(1u, get(BLK_IDX)) << "beyond the table: ignored";
    set(BLK_IDX, 0);
    EXPECT_EQ(0x11u, get(BLK_LUT));
    EXPECT_EQ(0x33u, get(BLK_LUT)) << "the third write rewrote the last word";
    EXPECT_EQ(1u, get(BLK_IDX));

    set(CTRL, 0);
    set(BLK_IDX, 0);
    EXPECT_EQ(0x11u, get(BLK_LUT));
    EXPECT_EQ(0x11u, get(BLK_LUT));
    set(BLK_LUT, 0x44);
    EXPECT_EQ(0u, get(BLK_IDX));
    EXPECT_EQ(0x44u, get(BLK_LUT));

    // A reset keeps the table.
    lifecycle->port.reset(0);
    EXPECT_EQ(0x100u, get(CTRL));
    EXPECT_EQ(0x44u, get(BLK_LUT));
}

TEST_F(MemoryProtectionTest, EveryAccessAgainstTheBlocksSecurity)
{
    build();
    // Block 1 (0x20 to 0x3F) non-secure; block 0 secure.
    set(BLK_LUT, 0x2);
    set(INT_EN, 1);
    for (uint32_t response : {0u, 0x10u}) {
        set(CTRL, 0x100 | response);
        for (uint64_t address : {0x00, 0x20}) {
            const bool blockNonSecure = address == 0x20;
            for (bool ns : {false, true}) {
                for (bool privileged : {false, true}) {
                    irq.values.clear();
                    const auto expected = ns == blockNonSecure ? passed : response ? aborted : zeroed;
                    EXPECT_EQ(expected, read(address, attributesOf(ns, privileged)))
                        << address << ns << privileged << response;
                    EXPECT_EQ(ns == blockNonSecure ? 0u : 1u, irq.values.size());
                    set(INT_CLEAR, 1);
                }
            }
        }
    }

    // Refused writes are dropped.
    set(CTRL, 0x100);
    EXPECT_EQ(Tx_Result::OK, BusAccess::write(upstream.port, 0x00, 1, 2, nonSecure).getStatus());
    EXPECT_EQ(Tx_Result::OK, BusAccess::write(upstream.port, 0x20, 1, 2, nonSecure).getStatus());
    EXPECT_EQ(1, memory.writes);

    // The IDAU's mark refuses a non-secure access even to a non-secure block,
    // quietly.
    set(INT_CLEAR, 1);
    irq.values.clear();
    EXPECT_EQ(zeroed, read(0x20, attributesOf(true, true, false, 0, 2)));
    set(CTRL, 0x110);
    EXPECT_EQ(aborted, read(0x20, attributesOf(true, true, false, 0, 2)));
    EXPECT_EQ(passed, read(0x00, attributesOf(false, true, false, 0, 2)));
    EXPECT_TRUE(irq.values.empty());
    EXPECT_EQ(0u, get(INT_STAT));
}

TEST_F(MemoryProtectionTest, TheFirstViolationIsCapturedUntilCleared)
{
    build();
    set(INT_EN, 1);
    EXPECT_EQ(zeroed, read(0x44, attributesOf(true, false, false, 0x32345)));
    EXPECT_EQ(zeroed, read(0x48, attributesOf(true, false, false, 0x777)));
    EXPECT_EQ((std::vector<Signal::State>{Signal::Asserted}), irq.values);
    EXPECT_EQ(1u, get(INT_STAT));
    EXPECT_EQ(0x44u, get(INT_INFO1));
    EXPECT_EQ(0x12345u, get(INT_INFO2)) << "low 16 bits of the master id, the non-secure flag";

    set(INT_CLEAR, 1);
    EXPECT_EQ(0u, get(INT_STAT));
    set(BLK_IDX, 1);
    set(BLK_LUT, 0x1);
    EXPECT_EQ(zeroed, read(0x400, attributesOf(false, true, false, 7)));
    EXPECT_EQ((std::vector<Signal::State>{Signal::Asserted, Signal::Deasserted, Signal::Asserted}), irq.values);
    EXPECT_EQ(0x400u, get(INT_INFO1));
    EXPECT_EQ(0x20007u, get(INT_INFO2)) << "secure access to a non-secure block";

    // INT_SET raises the line only when enabled, and captures nothing; a
    // reset keeps INT_STAT and the line but clears the capture.
    set(INT_CLEAR, 1);
    irq.values.clear();
    set(INT_EN, 0);
    set(INT_SET, 1);
    EXPECT_EQ(0u, get(INT_STAT));
    set(INT_EN, 1);
    set(INT_SET, 1);
    EXPECT_EQ(1u, get(INT_STAT));
    EXPECT_EQ(0x400u, get(INT_INFO1));
    lifecycle->port.reset(0);
    EXPECT_EQ(1u, get(INT_STAT));
    EXPECT_EQ(0u, get(INT_INFO1));
    EXPECT_EQ(0u, get(INT_EN));
    EXPECT_EQ((std::vector<Signal::State>{Signal::Asserted}), irq.values);

    // Disabled interrupts: refused silently.
    set(INT_CLEAR, 1);
    irq.values.clear();
    EXPECT_EQ(zeroed, read(0x44, nonSecure));
    EXPECT_TRUE(irq.values.empty());
}

TEST_F(MemoryProtectionTest, GatingWithABusErrorAndWithoutChecks)
{
    build(1);
    set(CTRL, 0x40);
    EXPECT_EQ(0xC0u, get(CTRL));
    EXPECT_EQ(aborted, read(0x00, secure));
    EXPECT_EQ(passed, read(0x00, attributesOf(true, false, true))) << "debug accesses pass";
    set(CTRL, 0x00);
    EXPECT_EQ(passed, read(0x00, secure));

    build(0, true);
    set(CTRL, 0x50);
    for (bool ns : {false, true})
        for (uint64_t user : {0, 2})
            EXPECT_EQ(passed, read(0x00, attributesOf(ns, false, false, 0, user)));
}

TEST_F(MemoryProtectionTest, AWaitingAccessGoesOnWhenGatingEndsAgainstTheTableThen)
{
    build();
    set(CTRL, 0x140);
    std::vector<std::pair<uint64_t, Tx_Result::Status>> done;
    kq_test::LambdaRunnable runnable([&] {
        uint32_t value = 0;
        done.push_back({kq_test::now(), BusAccess::read(upstream.port, 0x00, value, 2, nonSecure).getStatus()});
        done.back().second = value == 0xABABABAB ? done.back().second : Tx_Result::Status(99);
    });
    std::unique_ptr<kq::v1_scheduler::SchedulerThread> thread(
        simulation.scheduler->createThread("master", &runnable));
    thread->start();
    kq_test::runFor(1000);
    EXPECT_TRUE(done.empty());

    set(CTRL, 0x140);
    kq_test::runFor(1000);
    EXPECT_TRUE(done.empty()) << "still gated";

    // Block 0 made non-secure while the access waits.
    set(BLK_LUT, 0x1);
    set(CTRL, 0x100);
    kq_test::runFor(1000);
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ(Tx_Result::OK, done[0].second);
}

// A debugger may store any 32-bit block configuration; the blocks grow no
// larger than the parameter's range allows (2^27-byte blocks would make one
// table word span the whole 32-bit space).
TEST_F(MemoryProtectionTest, ADebuggersBlockConfigurationBeyondItsRangeGivesTheLargestBlocks)
{
    build();
    for (int64_t configuration : {int64_t(22), int64_t(100), int64_t(0xFFFFFFFF)}) {
        SCOPED_TRACE(configuration);
        EXPECT_EQ(0u, mpc->parameter_write_func(0x1000001B, &configuration));
        set(CTRL, 0x100);
        EXPECT_EQ(passed, read(0x7FF, secure));
        EXPECT_EQ(zeroed, read(0x7FF, nonSecure));
    }
}

TEST_F(MemoryProtectionTest, ReconfigurationAndInvalidationWithdrawGrants)
{
    build();
    const int before = upstream.changes;
    set(BLK_LUT, 0x1);
    EXPECT_EQ(before + 1, upstream.changes);
    invalidate.setValue(0x1234);
    EXPECT_EQ(before + 2, upstream.changes);
    set(INT_EN, 1);
    EXPECT_EQ(before + 2, upstream.changes) << "interrupt settings keep the grants";
}

TEST_F(MemoryProtectionTest, DebugViewGoesStraightToTheRegisters)
{
    build();
    kq::QEDIBase& view = *mpc->getDebugView();
    eslapi::QEDIRegInfo_t infos[32];
    uint32_t count = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIRegGetMap(0xFFFFFFFF, 0, 32, &count, infos));
    ASSERT_EQ(23u, count);
    EXPECT_STREQ("CTRL", infos[0].name);
    EXPECT_STREQ("BLK_LUT", infos[4].name);
    EXPECT_STREQ("BLK_LUT[n]", infos[4].description);
    EXPECT_STREQ("INT_INFO2_virtual", infos[9].name);
    EXPECT_STREQ("INT_INFO2", infos[9].description);
    EXPECT_STREQ("Component ID 3", infos[21].description);
    EXPECT_STREQ("ETFR", infos[22].name);
    eslapi::QEDITargetFeatures_t features;
    view.QEDIXfaceGetFeatures(&features);
    EXPECT_EQ(22u, features.nExtendedTargetFeaturesRegNum);

    set(BLK_LUT, 0x55);
    set(BLK_IDX, 0);
    eslapi::QEDIReg_t record;
    uint32_t done = 0;
    record.regNumber = 4;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIRegRead(1, &record, &done, 1));
    uint32_t value = 0;
    std::memcpy(&value, record.bytes, sizeof value);
    EXPECT_EQ(0x55u, value);
    EXPECT_EQ(1u, get(BLK_IDX)) << "a debug read of BLK_LUT advances the index";

    // A debug write reaches CTRL without the bus's checks.
    value = 0x10;
    record.regNumber = 0;
    std::memcpy(record.bytes, &value, sizeof value);
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIRegWrite(1, &record, &done, 1));
    EXPECT_EQ(0x10u, get(CTRL));
}

TEST_F(MemoryProtectionTest, TheDebugViewListsTheRegisters)
{
    build();
    EXPECT_EQ((std::vector<std::string>{
                  "CTRL 0x0 32 rw \"CTRL\"",
                  "BLK_MAX 0x10 32 rw \"BLK_MAX\"",
                  "BLK_CFG 0x14 32 rw \"BLK_CFG\"",
                  "BLK_IDX 0x18 32 rw \"BLK_IDX\"",
                  "BLK_LUT 0x1c 32 rw \"BLK_LUT[n]\"",
                  "INT_STAT 0x20 32 rw \"INT_STAT\"",
                  "INT_CLEAR 0x24 32 rw \"INT_CLEAR\"",
                  "INT_EN 0x28 32 rw \"INT_EN\"",
                  "INT_INFO1_virtual 0x2c 32 rw \"INT_INFO1\"",
                  "INT_INFO2_virtual 0x30 32 rw \"INT_INFO2\"",
                  "INT_SET 0x34 32 rw \"INT_SET\"",
                  "PIDR4 0xfd0 32 rw \"Peripheral ID 4\"",
                  "PIDR5 0xfd4 32 rw \"Peripheral ID 5\"",
                  "PIDR6 0xfd8 32 rw \"Peripheral ID 6\"",
                  "PIDR7 0xfdc 32 rw \"Peripheral ID 7\"",
                  "PIDR0 0xfe0 32 rw \"Peripheral ID 0\"",
                  "PIDR1 0xfe4 32 rw \"Peripheral ID 1\"",
                  "PIDR2 0xfe8 32 rw \"Peripheral ID 2\"",
                  "CIDR0 0xff0 32 rw \"Component ID 0\"",
                  "CIDR1 0xff4 32 rw \"Component ID 1\"",
                  "CIDR2 0xff8 32 rw \"Component ID 2\"",
                  "CIDR3 0xffc 32 rw \"Component ID 3\"",
                  "ETFR - 0 ro \"Extended Target Features\"",
              }),
              platform_test::debugRegisterLines(*mpc));
}

// The registers, the table and the first offender as a checkpoint saves them,
// and restores them into another controller.
TEST_F(MemoryProtectionTest, TheCheckpointHoldsTheRegistersTheTableAndTheOffender)
{
    build();
    set(INT_EN, 1);
    set(BLK_LUT, 0x80000001);
    read(0x020, attributesOf(true, true, false, 0x25));
    set(CTRL, 0x110);
    set(BLK_IDX, 1);
    const std::vector<std::string> saved = {
        "blk_idx 0x1",
        "blk_lut [2] 0=0x80000001",
        "component \"\"",
        "ctrl 0x110",
        "int_en 0x1",
        "int_stat 0x1",
        "offender_address 0x20",
        "offender_bit false",
        "offender_master_id 0x25",
        "offender_non_secure true",
        "preconditions.BLK_CFG 0x0",
        "preconditions.BLK_MAX 0x1",
        "preconditions.DISABLE_GATING 0x0",
        "preconditions.GATE_RESP 0x0",
        "version [3] 0=0xb 1=0x6 2=0x24",
    };
    EXPECT_EQ(saved, platform_test::checkpointLines(*mpc));

    std::unique_ptr<Component__Ombra_MemoryProtectionController> restored = another();
    platform_test::restoreCheckpoint(*mpc, *restored);
    EXPECT_EQ(saved, platform_test::checkpointLines(*restored));
}

// Each word of the window after reset and after all ones were written to it:
// "offset reset written" where either is not 0. Reading the table word moves
// the index on.
TEST_F(MemoryProtectionTest, EveryWordOfTheWindowAfterResetAndAfterWritingOnes)
{
    build();
    EXPECT_EQ((std::vector<std::string>{
                  "0x000 0x00000100 0x000001d0",
                  "0x010 0x00000001 0x00000001",
                  "0x018 0x00000000 0x00000001",
                  "0x01c 0x00000000 0xffffffff",
                  "0x028 0x00000000 0x00000001",
                  "0xfd0 0x0000000a 0x0000000a",
                  "0xfe0 0x00000060 0x00000060",
                  "0xfe4 0x00000088 0x00000088",
                  "0xfe8 0x0000000b 0x0000000b",
                  "0xff0 0x0000000d 0x0000000d",
                  "0xff4 0x000000f0 0x000000f0",
                  "0xff8 0x00000005 0x00000005",
                  "0xffc 0x000000b1 0x000000b1",
              }),
              platform_test::windowSweep(
                  0x1000, [&](uint32_t offset) { return get(offset); },
                  [&](uint32_t offset, uint32_t value) { set(offset, value); }));
}

} // namespace

#include "platform/peripherals/tests/DeviceViews.h"
#include "platform/power/tests/TestBench.h"
#include "platform/security/Ombra_CPUIdentity.h"
#include "platform/security/Ombra_MessageHandlingUnit.h"
#include "platform/security/Ombra_SystemInfo.h"

#include "Framework/Core/Debug/QEDIBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace QXT_TKB2_Gardix_GX9_HJV_DUZ;
using namespace testbench;
using kq::Signal;
using pv::Tx_Result;

// A block made by its factory, started as the simulation starts it, with a
// bus port on its window.
template <class Block>
struct Bench
{
    Bench(kq::ComponentFactory* factory, const kq::Params& params)
    {
        block.reset(static_cast<Block*>(factory->instantiate("zubra:block", nullptr, params)));
        factory->release();
        bus.connectTo(*block->findPort("pvbus_s"));
        lifecycle.reset(new Lifecycle(*block));
        lifecycle->start();
    }

    // The value of a successful read; the test fails on any other status.
    uint32_t read(uint64_t offset, const pv::TransactionAttributes& attributes = attributesOf(false, true))
    {
        uint32_t value = 0;
        EXPECT_EQ(Tx_Result::OK, BusAccess::read(bus, offset, value, 2, attributes).getStatus())
            << std::hex << offset;
        return value;
    }
    Tx_Result::Status status(bool isRead, uint64_t offset, int32_t log2Size)
    {
        uint32_t value = 0;
        return (isRead ? BusAccess::read(bus, offset, value, log2Size) : BusAccess::write(bus, offset, 1, log2Size))
            .getStatus();
    }

    std::unique_ptr<Block> block;
    pv::Bus bus;
    std::unique_ptr<Lifecycle> lifecycle;
};

kq::Params platform(int type)
{
    kq::Params params;
    params["platform_type"].setInt(type);
    return params;
}

const pv::TransactionAttributes everySecurityAndPrivilege[] = {
    attributesOf(false, false), attributesOf(false, true), attributesOf(true, false), attributesOf(true, true)};

// Debug-view register reads, by register number.
uint64_t readViewRegister(kq::QEDIBase& view, uint32_t number)
{
    eslapi::QEDIReg_t record;
    record.regNumber = number;
    uint32_t done = 0;
    view.QEDIRegRead(1, &record, &done, 1);
    uint64_t value = 0;
    std::memcpy(&value, record.bytes, sizeof value);
    return value;
}

TEST(CPUIdentity, ReadsTheLowBitsOfTheReadingMastersIdOnTheSubsystemVariants)
{
    for (int type : {0, 1, 2, 3}) {
        Bench<Component__Ombra_CPUIdentity> bench(Ombra_CPUIdentity_GetFactory(), platform(type));
        for (const pv::TransactionAttributes& base : everySecurityAndPrivilege) {
            pv::TransactionAttributes attributes = base;
            attributes.masterId = 0x25;
            EXPECT_EQ(type >= 2 ? 0x5u : 0u, bench.read(0x000, attributes)) << type;
            attributes.masterId = 0xFFFFFFFF;
            EXPECT_EQ(type >= 2 ? 0xFu : 0u, bench.read(0x1000, attributes)) << "the window repeats";
        }
        EXPECT_EQ(type >= 2 ? 0x55u : 0u, bench.read(0xFE0));
        EXPECT_EQ(type >= 2 ? 0xB1u : 0u, bench.read(0xFFC));
        EXPECT_EQ(0u, bench.read(0xFEC));
        EXPECT_EQ(0u, bench.read(0x004));
    }
}

TEST(RegisterBlocks, AcceptOnlyNaturallyAlignedReadsAndAlignedWordWrites)
{
    struct Case
    {
        bool isRead;
        uint64_t offset;
        int32_t log2Size;
        Tx_Result::Status status;
    } cases[] = {
        {true, 0x000, 0, Tx_Result::OK},    {true, 0x003, 0, Tx_Result::OK},    {true, 0x002, 1, Tx_Result::OK},
        {true, 0x001, 1, Tx_Result::ABORT}, {true, 0x002, 2, Tx_Result::ABORT}, {true, 0x000, 3, Tx_Result::ABORT},
        {false, 0x000, 2, Tx_Result::OK},   {false, 0x000, 0, Tx_Result::ABORT}, {false, 0x000, 1, Tx_Result::ABORT},
        {false, 0x006, 2, Tx_Result::ABORT},
    };
    Bench<Component__Ombra_CPUIdentity> identity(Ombra_CPUIdentity_GetFactory(), platform(2));
    Bench<Component__Ombra_SystemInfo> information(Ombra_SystemInfo_GetFactory(), platform(2));
    Bench<Component__Ombra_MessageHandlingUnit> messages(Ombra_MessageHandlingUnit_GetFactory(), platform(2));
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, identity.status(c.isRead, c.offset, c.log2Size)) << c.isRead << " " << c.offset;
        EXPECT_EQ(c.status, information.status(c.isRead, c.offset, c.log2Size)) << c.isRead << " " << c.offset;
        EXPECT_EQ(c.status, messages.status(c.isRead, c.offset, c.log2Size)) << c.isRead << " " << c.offset;
    }
    uint32_t value = 0;
    EXPECT_EQ(Tx_Result::OK, BusAccess::read(identity.bus, 0x000, value, 0, attributesOf(false, true, false, 0x3A))
                                 .getStatus());
    EXPECT_EQ(0xAu, value & 0xFF) << "a byte read of CPU_IDENTITY";
    BusAccess::read(information.bus, 0x002, value, 1);
    EXPECT_EQ(0x1004u, value & 0xFFFF) << "the upper halfword of SYS_VERSION";
    BusAccess::read(information.bus, 0x001, value, 0);
    EXPECT_EQ(0x17u, value & 0xFF);
}

TEST(CPUIdentity, TheDebugViewReadsWithTheDebuggersMasterId)
{
    kq::Params params = platform(3);
    params["debugger_master_id"].assign("0x1234");
    Bench<Component__Ombra_CPUIdentity> bench(Ombra_CPUIdentity_GetFactory(), params);
    kq::QEDIBase& view = *bench.block->getDebugView();
    EXPECT_EQ(0x4u, readViewRegister(view, 0));
    int64_t id = 0;
    EXPECT_EQ(0u, bench.block->parameter_read_func(0x1000004A, &id));
    EXPECT_EQ(0x1234, id);

    Bench<Component__Ombra_CPUIdentity> defaults(Ombra_CPUIdentity_GetFactory(), platform(3));
    EXPECT_EQ(0xFu, readViewRegister(*defaults.block->getDebugView(), 0));
    defaults.block->parameter_read_func(0x1000004A, &id);
    EXPECT_EQ(-1, id) << "the default all-ones id reads back sign-extended";
}

TEST(SystemInfo, VersionAndConfigurationFollowThePlatformAndTheCrypto)
{
    struct Case
    {
        int type;
        bool crypto;
        uint32_t version;
        uint32_t config;
    } cases[] = {
        {0, false, 0x00041743, 0x00000031}, {1, true, 0x00041743, 0x00000831},  {2, false, 0x10041743, 0x40030234},
        {3, true, 0x10041743, 0x40030A34},  {9, false, 0x10041743, 0x40030234},
    };
    for (const Case& c : cases) {
        kq::Params params = platform(c.type);
        params["has_crypto"].setBool(c.crypto);
        Bench<Component__Ombra_SystemInfo> bench(Ombra_SystemInfo_GetFactory(), params);
        for (const pv::TransactionAttributes& attributes : everySecurityAndPrivilege) {
            EXPECT_EQ(c.version, bench.read(0x000, attributes)) << c.type;
            EXPECT_EQ(c.config, bench.read(0x004, attributes)) << c.type;
        }
        BusAccess::write(bench.bus, 0x004, 0);
        EXPECT_EQ(c.config, bench.read(0x004)) << "writes are dropped";
        EXPECT_EQ(0x58u, bench.read(0xFE0));
        EXPECT_EQ(0x88u, bench.read(0xFE4));
        EXPECT_EQ(0u, bench.read(0x800));
        EXPECT_EQ(c.config, readViewRegister(*bench.block->getDebugView(), 1));
    }

    // A debugger may store any 32-bit platform type; only 2 and 3 are the
    // subsystem's variants.
    Bench<Component__Ombra_SystemInfo> bench(Ombra_SystemInfo_GetFactory(), platform(2));
    for (int64_t type : {int64_t(0x80000000), int64_t(0x80000001), int64_t(4)}) {
        EXPECT_EQ(0u, bench.block->parameter_write_func(0x10000008, &type));
        EXPECT_EQ(0x00041743u, bench.read(0x000)) << type;
    }
}

// The messages a block sends to its parent.
struct MessageLog
{
    explicit MessageLog(kq::ComponentBase& block)
    {
        port.message.bind<&MessageLog::record>(this);
        port.connectTo(*block.findPort("$control"));
    }
    void record(const std::string& text, int level) { messages.emplace_back(text, level); }

    kq::KQControlProtocol port;
    std::vector<std::pair<std::string, int>> messages;
};

// The CPU identity and system information blocks hold nothing a checkpoint
// would keep: asked to serialise, they say so as every such component does.
TEST(RegisterBlocks, WithoutCheckpointStateReportThatSerializationIsNotImplemented)
{
    Bench<Component__Ombra_CPUIdentity> identity(Ombra_CPUIdentity_GetFactory(), platform(2));
    Bench<Component__Ombra_SystemInfo> information(Ombra_SystemInfo_GetFactory(), platform(2));
    for (kq::ComponentBase* block : {static_cast<kq::ComponentBase*>(identity.block.get()),
                                     static_cast<kq::ComponentBase*>(information.block.get())}) {
        MessageLog log(*block);
        log.port.serializeState("block", nullptr);
        EXPECT_EQ((std::vector<std::pair<std::string, int>>{
                      {"block : component needs serialization, but it hasn't been implemented yet!\n",
                       int(kq::MessageError)}}),
                  log.messages)
            << block->getName();
    }
}

TEST(MessageHandlingUnit, SetAndClearDriveTheInterruptOfTheirProcessor)
{
    Bench<Component__Ombra_MessageHandlingUnit> bench(Ombra_MessageHandlingUnit_GetFactory(), platform(2));
    SignalLog cpu0, cpu1;
    bench.block->findPort("intr_out", 0)->connectTo(cpu0.port);
    bench.block->findPort("intr_out", 1)->connectTo(cpu1.port);

    for (const pv::TransactionAttributes& attributes : everySecurityAndPrivilege)
        EXPECT_EQ(Tx_Result::OK, BusAccess::write(bench.bus, 0x004, 0x5, 2, attributes).getStatus());
    EXPECT_EQ(0x5u, bench.read(0x000));
    BusAccess::write(bench.bus, 0x008, 0x4);
    EXPECT_EQ(0x1u, bench.read(0x000));
    BusAccess::write(bench.bus, 0x008, 0x1);
    EXPECT_EQ(0u, bench.read(0x000));
    EXPECT_EQ(cpu0.values.back(), Signal::Deasserted);
    EXPECT_EQ(6u, cpu0.values.size()) << "every accepted set or clear drives the output";
    EXPECT_EQ(Signal::Asserted, cpu0.values[4]) << "clearing one of two bits keeps it asserted";

    BusAccess::write(bench.bus, 0x014, 0x30);
    EXPECT_EQ(0u, bench.read(0x010)) << "only the low four bits take effect";
    EXPECT_EQ(cpu1.values, std::vector<Signal::State>{Signal::Deasserted});

    BusAccess::write(bench.bus, 0x000, 0xF);
    EXPECT_EQ(0u, bench.read(0x000)) << "the status is read-only";
    EXPECT_EQ(0u, bench.read(0x004)) << "the set register reads 0";
    EXPECT_EQ(0x56u, bench.read(0xFE0));

    // A debugger write acts like the bus write; a reset clears the status
    // but leaves the output as it was.
    uint64_t set = 0x2;
    eslapi::QEDIReg_t record;
    record.regNumber = 4;
    std::memcpy(record.bytes, &set, sizeof set);
    uint32_t done = 0;
    bench.block->getDebugView()->QEDIRegWrite(1, &record, &done, 1);
    EXPECT_EQ(0x2u, bench.read(0x010));
    EXPECT_EQ(Signal::Asserted, cpu1.values.back());
    bench.lifecycle->port.reset(0);
    EXPECT_EQ(0u, bench.read(0x010));
    EXPECT_EQ(Signal::Asserted, cpu1.values.back());
}

TEST(MessageHandlingUnit, TheTKB2AndFennikVariantsReadZeroAndIgnoreWrites)
{
    for (int type : {0, 1, -1}) {
        Bench<Component__Ombra_MessageHandlingUnit> bench(Ombra_MessageHandlingUnit_GetFactory(), platform(type));
        SignalLog cpu0;
        bench.block->findPort("intr_out", 0)->connectTo(cpu0.port);
        EXPECT_EQ(Tx_Result::OK, BusAccess::write(bench.bus, 0x004, 0xF).getStatus());
        EXPECT_EQ(0u, bench.read(0x000));
        EXPECT_EQ(0u, bench.read(0xFE0));
        EXPECT_TRUE(cpu0.values.empty());
    }
}

// What a debugger lists and a checkpoint holds of each block: the message
// handling unit's status words; the others keep no state.
TEST(RegisterBlocks, TheDebugViewListsTheRegistersAndTheCheckpointHoldsTheStoredOnes)
{
    Bench<Component__Ombra_CPUIdentity> identity(Ombra_CPUIdentity_GetFactory(), platform(2));
    Bench<Component__Ombra_SystemInfo> information(Ombra_SystemInfo_GetFactory(), platform(2));
    Bench<Component__Ombra_MessageHandlingUnit> messages(Ombra_MessageHandlingUnit_GetFactory(), platform(2));
    const struct
    {
        GeneratedComponent& block;
        std::vector<std::string> registers;
        std::vector<std::string> checkpoint;
    } cases[] = {
        {*identity.block,
         {
             "CPU_IDENTITY 0x0 32 rw \"\"",
             "ETFR - 0 ro \"Extended Target Features\"",
         },
         {"no checkpoint"}},
        {*information.block,
         {
             "SYS_VERSION 0x0 32 rw \"\"",
             "SYS_CONFIG 0x4 32 rw \"\"",
             "ETFR - 0 ro \"Extended Target Features\"",
         },
         {"no checkpoint"}},
        {*messages.block,
         {
             "CPU0INTR_STAT 0x0 32 rw \"\"",
             "CPU0INTR_SET 0x4 32 rw \"\"",
             "CPU0INTR_CLR 0x8 32 rw \"\"",
             "CPU1INTR_STAT 0x10 32 rw \"\"",
             "CPU1INTR_SET 0x14 32 rw \"\"",
             "CPU1INTR_CLR 0x18 32 rw \"\"",
             "ETFR - 0 ro \"Extended Target Features\"",
         },
         {
             "component \"\"",
             "cpu0intr_stat 0x0",
             "cpu1intr_stat 0x0",
             "preconditions.platform_type 0x2",
             "version [3] 0=0xb 1=0x6 2=0x24",
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.registers, platform_test::debugRegisterLines(c.block)) << c.block.getType().typeName;
        EXPECT_EQ(c.checkpoint, platform_test::checkpointLines(c.block)) << c.block.getType().typeName;
    }
}

// Each word of each window after reset and after all ones were written to it:
// "offset reset written" where either is not 0.
TEST(RegisterBlocks, EveryWordOfTheWindowAfterResetAndAfterWritingOnes)
{
    Bench<Component__Ombra_CPUIdentity> identity(Ombra_CPUIdentity_GetFactory(), platform(2));
    Bench<Component__Ombra_SystemInfo> information(Ombra_SystemInfo_GetFactory(), platform(2));
    Bench<Component__Ombra_MessageHandlingUnit> messages(Ombra_MessageHandlingUnit_GetFactory(), platform(2));
    SignalLog cpu0, cpu1;
    messages.block->findPort("intr_out", 0)->connectTo(cpu0.port);
    messages.block->findPort("intr_out", 1)->connectTo(cpu1.port);
    auto sweep = [](auto& bench) {
        return platform_test::windowSweep(
            0x1000, [&](uint32_t offset) { return bench.read(offset); },
            [&](uint32_t offset, uint32_t value) { BusAccess::write(bench.bus, offset, value); });
    };
    EXPECT_EQ((std::vector<std::string>{
                  "0xfd0 0x0000000a 0x0000000a",
                  "0xfe0 0x00000055 0x00000055",
                  "0xfe4 0x00000088 0x00000088",
                  "0xfe8 0x0000000b 0x0000000b",
                  "0xff0 0x0000000d 0x0000000d",
                  "0xff4 0x000000f0 0x000000f0",
                  "0xff8 0x00000005 0x00000005",
                  "0xffc 0x000000b1 0x000000b1",
              }),
              sweep(identity));
    EXPECT_EQ((std::vector<std::string>{
                  "0x000 0x10041743 0x10041743",
                  "0x004 0x40030234 0x40030234",
                  "0xfd0 0x0000000a 0x0000000a",
                  "0xfe0 0x00000058 0x00000058",
                  "0xfe4 0x00000088 0x00000088",
                  "0xfe8 0x0000000b 0x0000000b",
                  "0xff0 0x0000000d 0x0000000d",
                  "0xff4 0x000000f0 0x000000f0",
                  "0xff8 0x00000005 0x00000005",
                  "0xffc 0x000000b1 0x000000b1",
              }),
              sweep(information));
    EXPECT_EQ((std::vector<std::string>{
                  "0xfd0 0x0000000a 0x0000000a",
                  "0xfe0 0x00000056 0x00000056",
                  "0xfe4 0x00000088 0x00000088",
                  "0xfe8 0x0000000b 0x0000000b",
                  "0xff0 0x0000000d 0x0000000d",
                  "0xff4 0x000000f0 0x000000f0",
                  "0xff8 0x00000005 0x00000005",
                  "0xffc 0x000000b1 0x000000b1",
              }),
              sweep(messages));
}

} // namespace

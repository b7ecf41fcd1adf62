#include "platform/memory/RAMDevice.h"

#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Services/CheckpointInterface.h"
#include "Framework/Core/Services/SCXStreamInterface.h"
#include "Framework/Core/Services/tests/CheckpointTestSupport.h"
#include "platform/memory/tests/TestPlatform.h"
#include "pv/StorageWrites.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using Ram = kq_test::Hosted<Component__RAMDevice>;

kq::Params sized(uint64_t size)
{
    kq::Params params;
    params["size"].setUInt64(size);
    return params;
}

class RAMDeviceTest : public ::testing::Test
{
protected:
    explicit RAMDeviceTest(const kq::Params& params = kq::Params())
        : ram(RAMDevice_GetFactory(), &simulation, "board:ram", params)
    {
        ram.start();
        master.connectTo(ram.port("pvbus"));
    }

    uint32_t read32(uint64_t address)
    {
        uint32_t value = 0;
        EXPECT_TRUE(master.generator->read32(address, value));
        return value;
    }

    eslapi::QEDI& view() { return *ram->getDebugView(); }

    std::vector<uint8_t> debugRead(uint64_t address, uint32_t count)
    {
        std::vector<uint8_t> bytes(count, 0xEE);
        eslapi::QEDIAddrComplete_t start;
        start.location.addr = address;
        uint32_t done = 0;
        EXPECT_EQ(eslapi::QEDI_STATUS_OK, view().QEDIMemRead(start, count, 1, bytes.data(), &done, 0));
        EXPECT_EQ(count, done);
        return bytes;
    }

    void debugWrite(uint64_t address, const std::vector<uint8_t>& bytes)
    {
        eslapi::QEDIAddrComplete_t start;
        start.location.addr = address;
        uint32_t done = 0;
        EXPECT_EQ(eslapi::QEDI_STATUS_OK, view().QEDIMemWrite(start, static_cast<uint32_t>(bytes.size()), 1,
                                                              bytes.data(), &done, 0));
    }

    kq_test::TestSimulation simulation;
    Ram ram;
    kq_test::TestMaster master;
};

TEST_F(RAMDeviceTest, UnwrittenMemoryReadsTheFillWordsAndWritesStay)
{
    EXPECT_EQ(0xDFDFDFCFu, read32(0));
    EXPECT_EQ(0xCFDFDFDFu, read32(4));
    uint8_t last = 0;
    ASSERT_TRUE(master.generator->read8(7, last));
    EXPECT_EQ(0xCF, last);

    ASSERT_TRUE(master.generator->write8(0x101, 0x55));
    EXPECT_EQ(0xDFDF55CFu, read32(0x100));

    // A reset changes nothing in the memory.
    ram.parent.reset(0);
    EXPECT_EQ(0xDFDF55CFu, read32(0x100));
}

TEST_F(RAMDeviceTest, MastersGetDirectAccessToTheStorage)
{
    ASSERT_TRUE(master.generator->write32(0x2000, 0x12345678));
    EXPECT_EQ(0x12345678u, read32(0x2000));
    pv::ServedRange served;
    EXPECT_TRUE(master.master.findGrant(true, pv::TransactionAttributes(), 0x2004, 4, served));
    EXPECT_NE(nullptr, served.data);
    EXPECT_TRUE(master.master.findGrant(false, pv::TransactionAttributes(), 0x2004, 4, served));
}

TEST_F(RAMDeviceTest, AnExclusiveAccessIsRefusedAndStoresNothing)
{
    master.setAttributes(pv::TransactionAttributes::Exclusive);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(master.generator->write32(0x40, 0x1234));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    master.setAttributes(0);
    EXPECT_EQ(0xDFDFDFCFu, read32(0x40));
}

TEST_F(RAMDeviceTest, DebuggersSeeTheMemoryThroughItsMemorySpace)
{
    eslapi::QEDITargetFeatures_t features;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view().QEDIXfaceGetFeatures(&features));
    EXPECT_STREQ("RAMDevice", features.targetName);
    EXPECT_STREQ("1.0", features.targetVersion);
    EXPECT_EQ(1u, features.nrMemSpaces) << "the debuggers' count of spaces";

    eslapi::QEDIMemSpaceInfo_t space;
    uint32_t count = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view().QEDIMemGetSpaces(0, 1, &count, &space));
    ASSERT_EQ(1u, count);
    EXPECT_STREQ("ram_contents", space.name);
    EXPECT_EQ((1ull << 40) - 1, space.maxAddress);
    eslapi::QEDIMemBlockInfo_t block;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view().QEDIMemGetBlocks(0, 0, 1, &count, &block));
    EXPECT_EQ((1ull << 40) - 1, block.endAddr);
    EXPECT_EQ(static_cast<uint32_t>(eslapi::QEDI_MEM_ReadWrite), block.readWrite);

    // Across a page boundary, and seen by the bus.
    debugWrite(0x1FFE, {1, 2, 3, 4});
    EXPECT_EQ(0x0201DFDFu, read32(0x1FFC));
    EXPECT_EQ(0xDFDF0403u, read32(0x2000));
    EXPECT_EQ((std::vector<uint8_t>{0xDF, 0xDF, 1, 2, 3, 4, 0xDF, 0xDF}), debugRead(0x1FFC, 8));
}

// A debugger's write through the memory space lands in storage that masters
// reach through their grants: it is noted by its host page, as their writes are.
TEST_F(RAMDeviceTest, DebuggerWritesAreNotedForTheMastersThatHoldTheMemory)
{
    ASSERT_TRUE(master.generator->write32(0x3000, 0));
    EXPECT_EQ(0u, read32(0x3000));
    pv::ServedRange served;
    ASSERT_TRUE(master.master.findGrant(true, pv::TransactionAttributes(), 0x3000, 4, served));
    const uint64_t before = pv::StorageWrites::count();
    debugWrite(0x3004, {1, 2, 3, 4});
    EXPECT_TRUE(pv::StorageWrites::writtenSince(served.data + (0x3000 - served.range.first), before));
    EXPECT_EQ(0x04030201u, read32(0x3004));
}

class SmallRAMDeviceTest : public RAMDeviceTest
{
protected:
    SmallRAMDeviceTest() : RAMDeviceTest(sized(0x10000)) {}
};

TEST_F(SmallRAMDeviceTest, DebugAccessesWrapAtTheSize)
{
    ASSERT_TRUE(master.generator->write32(4, 0xA1B2C3D4));
    EXPECT_EQ(debugRead(4, 4), debugRead(0x10000 + 4, 4));
    EXPECT_EQ((std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}), debugRead(0x30004, 4));
    // Wrapping between chunks: the end of the memory, then its start.
    debugWrite(0xFFFE, {9, 8, 7, 6});
    EXPECT_EQ((std::vector<uint8_t>{7, 6}), debugRead(0, 2));
}

class WholeRangeRAMDeviceTest : public RAMDeviceTest
{
protected:
    WholeRangeRAMDeviceTest() : RAMDeviceTest(sized(0)) {}
};

TEST_F(WholeRangeRAMDeviceTest, SizeZeroIsTheWholeRangeWithoutWrapping)
{
    ASSERT_TRUE(master.generator->write32(0xFFFFF000, 0x600DF00D));
    EXPECT_EQ(0x600DF00Du, read32(0xFFFFF000));
    EXPECT_EQ((std::vector<uint8_t>{0x0D, 0xF0, 0x0D, 0x60}), debugRead(0xFFFFF000, 4));
    int64_t size = -1;
    EXPECT_EQ(0u, ram->parameter_read_func(0x10000022, &size));
    EXPECT_EQ(0, size);
}

TEST(RAMDeviceCheckpointTest, ASparse64MiBMemoryRoundTripsThroughSmallFiles)
{
    kq_test::TestSimulation simulation;
    checkpoint_test::ScratchDirectory directory;
    const uint64_t size = 64ull << 20;

    Ram saved(RAMDevice_GetFactory(), &simulation, "board:saved", sized(size));
    saved.start();
    kq_test::TestMaster writer;
    writer.connectTo(saved.port("pvbus"));
    // A word in every MiB, and one run across two pages.
    for (uint64_t address = 0; address < size; address += 1 << 20)
        ASSERT_TRUE(writer.generator->write32(address + 0x124, static_cast<uint32_t>(address ^ 0x5A5A5A5A)));
    for (uint64_t address = 0x5FE800; address < 0x5FF800; address += 4)
        ASSERT_TRUE(writer.generator->write32(address, static_cast<uint32_t>(address * 7)));

    auto* checkpoint = static_cast<cp::CheckpointInterface*>(
        saved->getDebugView()->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
    ASSERT_NE(nullptr, checkpoint);
    scx::SCXStreamInterface saveStreams(directory.path(), "board.saved");
    ASSERT_TRUE(checkpoint->save(&saveStreams));
    // 64 single pages and the two pages of the run.
    EXPECT_EQ(66u * 4096, directory.read("board.saved-data").size());
    EXPECT_LT(directory.read("board.saved-root").size(), 16u * 1024);

    Ram restored(RAMDevice_GetFactory(), &simulation, "board:restored", sized(size));
    restored.start();
    auto* restoring = static_cast<cp::CheckpointInterface*>(
        restored->getDebugView()->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
    scx::SCXStreamInterface restoreStreams(directory.path(), "board.saved");
    ASSERT_TRUE(restoring->restore(&restoreStreams));

    kq_test::TestMaster reader;
    reader.connectTo(restored.port("pvbus"));
    uint32_t value = 0;
    for (uint64_t address = 0; address < size; address += 1 << 20) {
        ASSERT_TRUE(reader.generator->read32(address + 0x124, value));
        EXPECT_EQ(static_cast<uint32_t>(address ^ 0x5A5A5A5A), value) << address;
        ASSERT_TRUE(reader.generator->read32(address + 0x800, value));
        EXPECT_EQ(0xDFDFDFCFu, value) << address;
    }
    for (uint64_t address = 0x5FE800; address < 0x5FF800; address += 4) {
        ASSERT_TRUE(reader.generator->read32(address, value));
        ASSERT_EQ(static_cast<uint32_t>(address * 7), value) << address;
    }
}

TEST(RAMDeviceFactoryTest, TheBusSlaveSizeIsTheDevicesOwnAndHidden)
{
    kq::ComponentFactory* factory = RAMDevice_GetFactory();
    const kq::ParameterGroup* own = factory->findParameterGroup("");
    ASSERT_NE(nullptr, own);
    ASSERT_EQ(3u, own->parameterCount);
    EXPECT_STREQ("size", own->parameters[0].name);
    EXPECT_EQ(0x100000000LL, own->parameters[0].defaultValue);
    const kq::ParameterGroup* slave = factory->findParameterGroup("bus_slave");
    ASSERT_NE(nullptr, slave);
    for (uint32_t i = 0; i < slave->parameterCount; ++i)
        EXPECT_STRNE("size", slave->parameters[i].name);
    factory->release();

    kq_test::TestSimulation simulation;
    kq::Params params = sized(0x2000);
    params["bus_slave.size"].setUInt64(0x10);
    Ram ram(RAMDevice_GetFactory(), &simulation, "board:ram", params);
    ram.start();
    kq_test::TestMaster master;
    master.connectTo(ram.port("pvbus"));
    ASSERT_TRUE(master.generator->write32(0x1000, 0xCAFE));
    uint32_t value = 0;
    ASSERT_TRUE(master.generator->read32(0x3000, value));
    EXPECT_EQ(0xCAFEu, value);
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

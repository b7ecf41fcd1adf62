#include "pv/PVBusProtocols.h"

#include "pv/ACE.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using QXT_TKB2_Gardix_GX9_HJV_DUZ::PVBusSlaveControl_89;
using QXT_TKB2_Gardix_GX9_HJV_DUZ::PVBus_89;
using QXT_TKB2_Gardix_GX9_HJV_DUZ::PVDevice_89;

TEST(PVBusProtocols, FreshBusPortHasItsBehavioursAndProtocolId)
{
    PVBus_89 bus;
    std::vector<std::string> names;
    for (const auto& entry : bus.getBehaviours())
    {
        names.push_back(entry.first);
        EXPECT_TRUE(entry.second->isUnbound()) << entry.first;
    }
    EXPECT_EQ((std::vector<std::string>{"aceSnoopRequest", "busMapChanged", "debugACESnoopRequest", "debugRead",
                                        "debugWrite", "discoverDownstreamChildDVMNodes",
                                        "discoverUpstreamParentDVMNodes", "doReadAccess", "doWriteAccess", "read",
                                        "write"}),
              names);
    EXPECT_EQ("ZORV::pv.PVBus", bus.getProtocolId());
}

// A bus slave's storage side that records which behaviour ran.
struct Storage
{
    std::vector<std::string> calls;
    void readEx(uint64_t base, uint64_t limit, const unsigned char*, double latency)
    {
        calls.push_back("readEx " + std::to_string(base) + " " + std::to_string(limit) + " " + std::to_string(latency));
    }
    void read(uint64_t, uint64_t, const unsigned char*) { calls.push_back("read"); }
    void readWriteEx(uint64_t, uint64_t, unsigned char*, double readLatency, double writeLatency)
    {
        calls.push_back("readWriteEx " + std::to_string(readLatency + writeLatency));
    }
};

class SlaveControlDefaults : public testing::Test
{
protected:
    SlaveControlDefaults() { caller.connectTo(slave); }
    PVBusSlaveControl_89 caller;
    PVBusSlaveControl_89 slave;
    Storage storage;
};

TEST_F(SlaveControlDefaults, PlainFormFallsBackToTheExtendedOne)
{
    slave.provideReadStorageEx.bind<&Storage::readEx>(&storage);
    slave.provideReadWriteStorageEx.bind<&Storage::readWriteEx>(&storage);
    caller.protocol.provideReadStorage(0x1000, 0x1fff, nullptr);
    caller.provideReadWriteStorage(0, 0, nullptr);
    EXPECT_EQ((std::vector<std::string>{"readEx 4096 8191 0.000000", "readWriteEx 0.000000"}), storage.calls);
}

TEST_F(SlaveControlDefaults, ImplementedPlainFormRunsAlone)
{
    slave.provideReadStorageEx.bind<&Storage::readEx>(&storage);
    slave.provideReadStorage.bind<&Storage::read>(&storage);
    caller.provideReadStorage(0, 0, nullptr);
    EXPECT_EQ((std::vector<std::string>{"read"}), storage.calls);
}

TEST(PVBusProtocols, GeneratedSlaveControlLinksEveryBehaviourOfTheHandWrittenTwin)
{
    PVBusSlaveControl_89 generated;
    pv::BusSlaveControl control;
    ASSERT_TRUE(generated.connectTo(control));
    EXPECT_EQ(15u, control.getBehaviours().size());
    for (const auto& entry : generated.getBehaviours())
        EXPECT_EQ(1u, entry.second->asDirectedConnector()->getTargets().size()) << entry.first;
}

struct Device
{
    pv::Tx_Result read(pv::ReadTransaction transaction) { return transaction.setReturnData(0x1234); }
};

TEST(PVBusProtocols, DeviceReadPassesTheTransactionThrough)
{
    PVDevice_89 bus;
    PVDevice_89 device;
    Device registers;
    device.read.bind<&Device::read>(&registers);
    bus.connectTo(device);
    uint8_t data[4] = {};
    EXPECT_TRUE(bus.protocol.read(pv::ReadTransaction(0, 2, data)).isOK());
    EXPECT_EQ(0x34, data[0]);
    EXPECT_EQ(0x12, data[1]);
}

TEST(PVBusProtocols, OperationsPrintTheirNamesAndAnErrorOutsideTheirRange)
{
    const struct
    {
        int32_t code;
        const char* text;
    } cases[] = {{0, "ReadNoSnoop"}, {19, "MemoryBarrier"}, {23, "DebugWrite"}, {24, "<Error>"}, {-1, "<Error>"}};
    for (const auto& c : cases) {
        std::ostringstream os;
        os << static_cast<ACE::ace_operation_t>(c.code);
        EXPECT_EQ(c.text, os.str()) << c.code;
    }
}

} // namespace

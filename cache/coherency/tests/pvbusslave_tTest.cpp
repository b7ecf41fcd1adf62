#include "cache/coherency/pvbusslave_t.h"

#include "Framework/Core/Components/Component.h"
#include "pv/BusMaster.h"
#include "pv/BusSlave.h"
#include "pv/DVMMessage.h"
#include "pv/pvbusmaster_t.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using pv::Tx_Result;

// A cache-like owner of upstream ports: it serves reads with the address and
// records writes, routes by the page it is told to, and handles DVM messages
// as told.
class UpstreamOwner : public kq::Component, public pv::pvbusslave_t::device_if, public pv::pvbusslave_t::dvm_handler_if
{
public:
    UpstreamOwner() : kq::Component("board:cache", nullptr) {}

    Tx_Result read(uint32_t portIndex, pv::ReadTransaction transaction) override
    {
        calls.push_back(portIndex);
        return transaction.setReturnData(transaction.getAddress());
    }
    Tx_Result write(uint32_t portIndex, pv::WriteTransaction transaction) override
    {
        calls.push_back(portIndex);
        written.push_back(transaction.getData32());
        return Tx_Result::OK;
    }
    Tx_Result debugRead(uint32_t portIndex, pv::ReadTransaction transaction) override
    {
        calls.push_back(100 + portIndex);
        return transaction.setReturnData(0);
    }
    Tx_Result debugWrite(uint32_t portIndex, pv::WriteTransaction) override
    {
        calls.push_back(100 + portIndex);
        return Tx_Result::OK;
    }
    uint32_t remapPage(uint32_t portIndex, const pv::TransactionAttributes&, uint64_t page, bool) override
    {
        return page == 0x8000 ? 1 : 0;
    }
    bool handleDVMMessage(uint32_t portIndex, DVM::Message*) override
    {
        dvm.push_back(portIndex);
        return acceptDVM;
    }

    std::vector<uint32_t> calls;
    std::vector<uint32_t> written;
    std::vector<uint32_t> dvm;
    bool acceptDVM = true;
};

// A downstream-side owner with one pvbusmaster_t port.
class DownstreamOwner : public kq::Component, public pv::pvbusmaster_t::device_if
{
public:
    explicit DownstreamOwner(uint32_t index) : kq::Component("board:cpu", nullptr)
    {
        port.init(index, "downstream", this, nullptr, this, false);
    }
    void aceSnoopRequest(uint32_t, ACE::SnoopRequest*, void*) override {}
    void debugACESnoopRequest(uint32_t, ACE::SnoopRequest*, void*) override {}
    bool handleDVMMessage(uint32_t portIndex, DVM::Message*) override
    {
        dvm.push_back(portIndex);
        return true;
    }

    pv::pvbusmaster_t port;
    std::vector<uint32_t> dvm;
};

uint64_t readThrough(pv::pvbusmaster_t& port, uint64_t address)
{
    uint64_t value = 0;
    pv::pvbusmaster_t::access_descriptor_t descriptor;
    descriptor.log2ElementSize = 3;
    descriptor.data = reinterpret_cast<uint8_t*>(&value);
    descriptor.count = 1;
    ACE::ace_operation_t op = ACE::ReadNoSnoop;
    Tx_Result status;
    port.read(status, pv::TransactionAttributes(), op, address, descriptor);
    EXPECT_TRUE(status.isOK());
    return value;
}

TEST(pvbusslave_t, AccessesReachTheOwnerWithThePortIndexAndRoutedPagesGoAround)
{
    UpstreamOwner cache;
    pv::pvbusslave_t upstream;
    upstream.initialise(nullptr, 2, "upstream", 0, &cache, &cache, true, pv::slave_config_t());
    // Routed output 0 leads to a memory beside the cache.
    std::unique_ptr<pv::BusSlave> ram(pv::createBusSlave("board:ram", nullptr, 0x10000, 3));
    ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    upstream.getRoutedPort(0).connectTo(ram->pvbus_s);
    EXPECT_EQ(&upstream.getRoutedPort(0), &upstream.getRoutedPort(0));

    DownstreamOwner cpu(0);
    cpu.port.connectTo(upstream);
    EXPECT_EQ(0x1238u, readThrough(cpu.port, 0x1238));
    EXPECT_EQ((std::vector<uint32_t>{2}), cache.calls);

    uint32_t word = 0xCAFE;
    pv::pvbusmaster_t::access_descriptor_t descriptor;
    descriptor.log2ElementSize = 2;
    descriptor.data = reinterpret_cast<uint8_t*>(&word);
    descriptor.count = 1;
    ACE::ace_operation_t op = ACE::WriteNoSnoop;
    Tx_Result status;
    cpu.port.write(status, pv::TransactionAttributes(), op, 0x8010, descriptor);
    EXPECT_TRUE(status.isOK());
    EXPECT_EQ(1u, cache.calls.size()) << "the routed page does not reach the cache";
    EXPECT_EQ(0xCAFEu, readThrough(cpu.port, 0x8010));
}

TEST(pvbusslave_t, WithoutAComponentThePortOwnsItsSlave)
{
    UpstreamOwner cache;
    pv::pvbusslave_t upstream;
    upstream.initialise(nullptr, 3, "upstream", 0x1000, &cache, nullptr, false, pv::slave_config_t());
    pv::BusMaster master("board:cpu", nullptr);
    master.pvbus_m.connectTo(upstream);
    std::unique_ptr<pv::TransactionGenerator> generator(master.createTransactionGenerator());
    ASSERT_TRUE(generator->write32(0x1010, 7));
    EXPECT_EQ((std::vector<uint32_t>{3}), cache.calls);
    EXPECT_EQ((std::vector<uint32_t>{7}), cache.written);
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x20, value, 1));
    EXPECT_EQ(103u, cache.calls.back());
}

TEST(pvbusslave_t, DVMMessagesCrossThePortObjectsBothWays)
{
    UpstreamOwner cache;
    pv::pvbusslave_t upstream;
    upstream.initialiseWithDVM(nullptr, 1, "upstream", 0, &cache, &cache, &cache, pv::slave_config_t());
    DownstreamOwner cpu(4);
    cpu.port.initialiseDVM();
    cpu.port.connectTo(upstream);

    cpu.port.discoverDownstreamDVMNodes();
    ASSERT_EQ(1u, cpu.port.getDVMNode()->downstream.records.size());
    DVM::Sync sync;
    EXPECT_EQ(DVM::ResponseOK, cpu.port.getDVMNode()->broadcast(&sync, nullptr));
    EXPECT_EQ((std::vector<uint32_t>{1}), cache.dvm);
    cache.acceptDVM = false;
    EXPECT_EQ(DVM::ResponseError, cpu.port.getDVMNode()->broadcast(&sync, nullptr));

    testing::internal::CaptureStdout();
    upstream.dumpPortMap();
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ((std::vector<bool>{false, true}), upstream.getDVMNode()->upstream_arcs);
    EXPECT_EQ(DVM::ResponseOK, upstream.getDVMNode()->broadcast(&sync, nullptr));
    EXPECT_EQ((std::vector<uint32_t>{4}), cpu.dvm);

    pv::pvbusslave_t plain;
    plain.initialise(nullptr, 0, "plain", 0, &cache, nullptr, false, pv::slave_config_t());
    testing::internal::CaptureStdout();
    plain.dumpPortMap();
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

} // namespace

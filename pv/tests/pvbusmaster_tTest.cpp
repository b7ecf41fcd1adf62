#include "Framework/Core/Components/Component.h"
#include "pv/BusSlave.h"
#include "pv/FarAtomic.h"
#include "pv/pvbusmaster_t.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using pv::Tx_Result;

// A coherent component with one downstream port that records its snoops.
class Owner : public kq::Component, public pv::pvbusmaster_t::device_if
{
public:
    Owner(bool withLogger) : kq::Component("board:cache", nullptr)
    {
        port.init(3, "downstream", this, nullptr, this, withLogger);
        publishPeerPort("downstream", 3, &port);
    }

    void aceSnoopRequest(uint32_t portIndex, ACE::SnoopRequest*, void*) override { snoops.push_back(portIndex); }
    void debugACESnoopRequest(uint32_t portIndex, ACE::SnoopRequest*, void*) override
    {
        snoops.push_back(100 + portIndex);
    }

    pv::pvbusmaster_t port;
    std::vector<uint32_t> snoops;
};

class PortTest : public testing::TestWithParam<bool>
{
};

TEST_P(PortTest, AccessesReachMemoryAndSnoopsReachTheOwner)
{
    Owner owner(GetParam());
    std::unique_ptr<pv::BusSlave> ram(pv::createBusSlave("board:ram", nullptr, 0x10000, 3));
    ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    owner.findPort("downstream", 3)->connectTo(ram->pvbus_s);

    uint32_t written[2] = {0x11223344, 0x55667788};
    pv::pvbusmaster_t::access_descriptor_t write;
    write.log2ElementSize = 2;
    write.data = reinterpret_cast<uint8_t*>(written);
    write.count = 2;
    pv::TransactionAttributes attributes;
    ACE::ace_operation_t op = ACE::WriteNoSnoop;
    Tx_Result status;
    // Bits above 55 of the address are not part of it.
    owner.port.write(status, attributes, op, 0xFF00000000000100ull, write);
    EXPECT_EQ(Tx_Result::OK, status.getStatus());

    uint32_t read[2] = {};
    uint8_t beatStatus[2] = {};
    pv::pvbusmaster_t::access_descriptor_t descriptor;
    descriptor.log2ElementSize = 2;
    descriptor.data = reinterpret_cast<uint8_t*>(read);
    descriptor.count = 2;
    descriptor.status = beatStatus;
    op = ACE::ReadNoSnoop;
    owner.port.read(status, attributes, op, 0x100, descriptor);
    EXPECT_EQ(Tx_Result::OK, status.getStatus());
    EXPECT_EQ(0x55667788u, read[1]);
    EXPECT_EQ(1, beatStatus[1]);

    // A far atomic is performed by the memory, as a read that carries it.
    uint32_t operand = 0x10;
    pv::FarAtomicRequest add(far_atomic::add, 4, reinterpret_cast<const uint8_t*>(&operand), nullptr, true);
    pv::TransactionAttributes atomic;
    atomic.user = uint64_t(pv::TransactionAttributes::KindFarAtomic) << 32;
    EXPECT_EQ(Tx_Result::OK, owner.port.farAtomic(add, atomic, 0xFF00000000000104ull).getStatus());
    EXPECT_EQ(Tx_Result::OK, add.getResponse().getStatus());
    EXPECT_EQ(0x88u, add.getReturnedValue()[0]);
    owner.port.read(status, attributes, op, 0x104, descriptor);
    EXPECT_EQ(0x55667798u, read[0]);

    ACE::SnoopRequest snoop;
    ram->pvbus_s.aceSnoopRequest(&snoop);
    ram->pvbus_s.debugACESnoopRequest(&snoop);
    EXPECT_EQ((std::vector<uint32_t>{3, 103}), owner.snoops);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutLogger, PortTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithLogger" : "WithoutLogger";
                         });

TEST(pvbusmaster_t, UninitialisedPortAborts)
{
    pv::pvbusmaster_t port;
    pv::pvbusmaster_t::access_descriptor_t descriptor;
    ACE::ace_operation_t op = ACE::ReadNoSnoop;
    Tx_Result status;
    port.read(status, pv::TransactionAttributes(), op, 0, descriptor);
    EXPECT_EQ(Tx_Result::ABORT, status.getStatus());
}

} // namespace

#include "platform/memory/PVBusExclusiveSquasher.h"
#include "platform/memory/PVBusRouter.h"
#include "platform/memory/RAMDevice.h"

#include "platform/memory/tests/BusTargets.h"
#include "platform/memory/tests/TestPlatform.h"

#include <gtest/gtest.h>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using pv::TransactionAttributes;

// The router's owner: answers "filter" from a table and records the calls.
class RoutingPolicy
{
public:
    struct Call
    {
        uint32_t flags;
        uint64_t page;
        bool isRead;
    };

    RoutingPolicy() { port.filter.bind<&RoutingPolicy::filter>(this); }

    uint32_t filter(const TransactionAttributes* attributes, uint64_t page, bool isRead)
    {
        calls.push_back({attributes->flags, page, isRead});
        return answer;
    }

    PVBusRouterControl port;
    uint32_t answer = 0;
    std::vector<Call> calls;
};

class PVBusRouterTest : public ::testing::Test
{
protected:
    PVBusRouterTest() : router(PVBusRouter_GetFactory(), &simulation, "board:router")
    {
        router.start();
        router.port("control").connectTo(policy.port);
        for (int i : {0, 5, 63})
            router.port("pvbus_m", i).connectTo(targets[i].port);
        master.connectTo(router.port("pvbus_s"));
    }

    kq_test::TestSimulation simulation;
    kq_test::Hosted<Component__PVBusRouter> router;
    RoutingPolicy policy;
    kq_test::RecordingTarget targets[64];
    kq_test::TestMaster master;
};

TEST_F(PVBusRouterTest, EachAccessGoesWhereFilterSaysUnchanged)
{
    const struct
    {
        uint64_t address;
        bool isRead;
        uint32_t flags;
        uint32_t answer;
        int output;
        bool ok;
    } cases[] = {
        {0x1234, true, 0, 5, 5, true},
        {0x7FFC, false, TransactionAttributes::NonSecure, 63, 63, true},
        {0x10000, true, TransactionAttributes::Privileged, 0, 0, true},
        // Outside the outputs: the mapper's own responder answers.
        {0x2000, true, 0, 64, -1, false},
        {0x2000, false, 0, pv::RemapRequest::Abort, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        for (kq_test::RecordingTarget& target : targets)
            target.seen.clear();
        policy.calls.clear();
        policy.answer = c.answer;
        master.setAttributes(c.flags);
        uint32_t value = 0;
        const bool ok = c.isRead ? master.generator->read32(c.address, value)
                                 : master.generator->write32(c.address, 0x11223344);
        EXPECT_EQ(c.ok, ok);
        ASSERT_EQ(1u, policy.calls.size());
        EXPECT_EQ(c.address & ~0xFFFull, policy.calls[0].page);
        EXPECT_EQ(c.isRead, policy.calls[0].isRead);
        EXPECT_EQ(c.flags, policy.calls[0].flags);
        for (int i = 0; i < 64; ++i) {
            if (i != c.output) {
                EXPECT_TRUE(targets[i].seen.empty()) << i;
                continue;
            }
            ASSERT_EQ(1u, targets[i].seen.size());
            EXPECT_EQ(c.address, targets[i].seen[0].address);
            EXPECT_EQ(c.isRead, targets[i].seen[0].isRead);
        }
        if (c.isRead && c.ok) {
            EXPECT_EQ(0xABABABABu, value);
        }
    }
}

TEST_F(PVBusRouterTest, AGrantForAPageIsKeptSoTheRouterIsAskedOncePerPage)
{
    kq_test::Hosted<Component__RAMDevice> ram(RAMDevice_GetFactory(), &simulation, "board:ram");
    ram.start();
    router.port("pvbus_m", 7).connectTo(ram.port("pvbus"));
    policy.answer = 7;
    uint32_t value = 0;
    ASSERT_TRUE(master.generator->read32(0x5000, value));
    ASSERT_TRUE(master.generator->read32(0x5004, value));
    ASSERT_TRUE(master.generator->read32(0x5FFC, value));
    EXPECT_EQ(1u, policy.calls.size());
    ASSERT_TRUE(master.generator->read32(0x6000, value));
    EXPECT_EQ(2u, policy.calls.size());
    EXPECT_EQ(0x6000u, policy.calls.back().page);
}

TEST_F(PVBusRouterTest, WithoutAPolicyEverythingGoesToOutputZeroWithADiagnostic)
{
    router.port("control").disconnectPorts(policy.port);
    testing::internal::CaptureStderr();
    uint32_t value = 0;
    EXPECT_TRUE(master.generator->read32(0x9000, value));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("*** Call to undefined behaviour:"));
    ASSERT_EQ(1u, targets[0].seen.size());
    EXPECT_EQ(0x9000u, targets[0].seen[0].address);
}

TEST(PVBusExclusiveSquasherTest, ExclusiveAccessesLeaveAsOrdinaryOnesAndNothingElseChanges)
{
    kq_test::TestSimulation simulation;
    kq_test::Hosted<Component__PVBusExclusiveSquasher> squasher(PVBusExclusiveSquasher_GetFactory(), &simulation,
                                                                "board:exclusive_squasher");
    squasher.start();
    kq_test::RecordingTarget target;
    squasher.port("pvbus_m").connectTo(target.port);
    kq_test::TestMaster master;
    master.connectTo(squasher.port("pvbus_s"));

    const uint32_t others = TransactionAttributes::NonSecure | TransactionAttributes::Privileged | 0x3;
    const struct
    {
        uint32_t flags;
        bool isRead;
    } cases[] = {
        {others | TransactionAttributes::Exclusive, true},
        {others | TransactionAttributes::Exclusive, false},
        {others, true},
    };
    for (const auto& c : cases) {
        target.seen.clear();
        master.setAttributes(c.flags);
        uint32_t value = 0;
        EXPECT_TRUE(c.isRead ? master.generator->read32(0xABC0, value) : master.generator->write32(0xABC4, 5));
        ASSERT_EQ(1u, target.seen.size());
        EXPECT_EQ(others, target.seen[0].flags);
        EXPECT_EQ(c.isRead ? 0xABC0u : 0xABC4u, target.seen[0].address);
    }
}

TEST(PVBusExclusiveSquasherTest, MakesExclusiveStoresToUnmonitoredMemoryWork)
{
    kq_test::TestSimulation simulation;
    kq_test::Hosted<Component__PVBusExclusiveSquasher> squasher(PVBusExclusiveSquasher_GetFactory(), &simulation,
                                                                "board:exclusive_squasher");
    kq_test::Hosted<Component__RAMDevice> ram(RAMDevice_GetFactory(), &simulation, "board:ram");
    squasher.start();
    ram.start();
    squasher.port("pvbus_m").connectTo(ram.port("pvbus"));
    kq_test::TestMaster direct;
    direct.connectTo(ram.port("pvbus"));
    kq_test::TestMaster squashed;
    squashed.connectTo(squasher.port("pvbus_s"));
    direct.setAttributes(TransactionAttributes::Exclusive);
    squashed.setAttributes(TransactionAttributes::Exclusive);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(direct.generator->write32(0x100, 0x1111));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(squashed.generator->write32(0x104, 0x2222));
    squashed.setAttributes(0);
    uint32_t value = 0;
    ASSERT_TRUE(squashed.generator->read32(0x100, value));
    EXPECT_EQ(0xDFDFDFCFu, value);
    ASSERT_TRUE(squashed.generator->read32(0x104, value));
    EXPECT_EQ(0x2222u, value);
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

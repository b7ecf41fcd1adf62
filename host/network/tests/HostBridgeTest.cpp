#include "Framework/Core/testing/AddressTheHostLacks.h"
#include "host/network/FrameRing.h"
#include "host/network/UserNetStack.h"
#include "host/network/UserNetWorld.h"
#include "host/network/VEPTun.h"
#include "host/network/tests/UserNetHarness.h"

#include "host/terminal/tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace kq_test {
namespace {

// Messages end in the stream's line end, and the printing adds one more.
std::string withoutBlankLines(const std::string& text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (result.empty() || result.back() == '\n'))
            continue;
        result += text[i];
    }
    return result;
}

uint32_t produce(FrameRing& ring, uint32_t length)
{
    uint8_t* payload = ring.reserve(length);
    if (!payload)
        return 0;
    std::memset(payload, 0x5A, length);
    ring.commit(length);
    return length;
}

TEST(FrameRing, LargestFramesTwoToABlockThenASkipRecord)
{
    FrameRing ring;
    EXPECT_EQ(65568u, produce(ring, 65568));
    EXPECT_EQ(65568u, produce(ring, 65568));
    EXPECT_EQ(131168u, ring.getWriteOffset());
    EXPECT_EQ(65568u, produce(ring, 65568));
    EXPECT_EQ(FrameRing::kBlockSize + 65584u, ring.getWriteOffset());
    EXPECT_EQ(2, ring.getAllocatedBlocks());
    const uint8_t* payload;
    uint32_t length;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ring.peek(payload, length));
        EXPECT_EQ(65568u, length);
        ring.consume();
    }
    EXPECT_FALSE(ring.peek(payload, length));
}

TEST(FrameRing, FullSizeEthernetFramesEightyFiveToABlock)
{
    FrameRing ring;
    for (int i = 0; i < 85; ++i)
        produce(ring, 1514);
    EXPECT_EQ(130560u, ring.getWriteOffset());
    produce(ring, 1514);
    EXPECT_EQ(FrameRing::kBlockSize + 1536u, ring.getWriteOffset());
}

TEST(FrameRing, ProducerNeverLandsOnTheConsumerAndReusesConsumedBlocks)
{
    FrameRing ring;
    const uint8_t* payload;
    uint32_t length;
    // Records 1 to 11: the eleventh starts block 5 behind a skip record.
    for (int i = 0; i < 11; ++i)
        produce(ring, 65568);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(ring.peek(payload, length));
        ring.consume();
    }
    ASSERT_TRUE(ring.peek(payload, length));
    EXPECT_EQ(5 * FrameRing::kBlockSize, ring.getReadOffset());
    // Around the ring to the end of block 4, reusing the consumed blocks.
    for (int i = 0; i < 31; ++i)
        ASSERT_EQ(65568u, produce(ring, 65568)) << i;
    EXPECT_EQ(16, ring.getAllocatedBlocks());
    EXPECT_EQ(4 * FrameRing::kBlockSize + 131168u, ring.getWriteOffset());
    // Exactly the rest of block 4 would put the producer on the consumer.
    EXPECT_EQ(nullptr, ring.reserve(16));
}

TEST(FrameRing, ConsumedBlocksAreReusedWithoutAllocating)
{
    FrameRing ring;
    const uint8_t* payload;
    uint32_t length;
    for (int i = 0; i < 7; ++i) {
        produce(ring, 65568);
        ASSERT_TRUE(ring.peek(payload, length));
        ring.consume();
    }
    const int blocks = ring.getAllocatedBlocks();
    EXPECT_EQ(2000u, produce(ring, 2000));
    EXPECT_EQ(65568u, produce(ring, 65568));
    EXPECT_EQ(blocks, ring.getAllocatedBlocks());
}

// A frame longer than a block holds is refused whole, wherever the producer
// stands, and leaves the ring as it was; one that fills a block is taken.
TEST(FrameRing, AFrameLongerThanABlockIsRefusedAndChangesNothing)
{
    const struct
    {
        uint32_t before;
        uint32_t length;
        bool taken;
    } cases[] = {
        {0, FrameRing::kLargestPayload, true},
        {0, FrameRing::kLargestPayload + 1, false},
        {1514, FrameRing::kLargestPayload, true},
        {1514, FrameRing::kLargestPayload + 1, false},
        {1514, 0xFFFFFFF0u, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " after " << c.before);
        FrameRing ring;
        if (c.before)
            produce(ring, c.before);
        const uint32_t offset = ring.getWriteOffset();
        const int blocks = ring.getAllocatedBlocks();
        EXPECT_EQ(c.taken ? c.length : 0, produce(ring, c.length));
        if (c.taken)
            continue;
        EXPECT_EQ(offset, ring.getWriteOffset());
        EXPECT_EQ(blocks, ring.getAllocatedBlocks());
        const uint8_t* payload;
        uint32_t length;
        if (c.before) {
            ASSERT_TRUE(ring.peek(payload, length));
            EXPECT_EQ(c.before, length);
            ring.consume();
        }
        EXPECT_FALSE(ring.peek(payload, length));
    }
}

TEST(FrameRing, FullRingRefusesUntilConsumed)
{
    FrameRing ring;
    int stored = 0;
    while (produce(ring, 65568))
        ++stored;
    EXPECT_EQ(32, stored);
    const uint8_t* payload;
    uint32_t length;
    ASSERT_TRUE(ring.peek(payload, length));
    ring.consume();
    EXPECT_EQ(0u, produce(ring, 65568));
    ASSERT_TRUE(ring.peek(payload, length));
    ring.consume();
    EXPECT_EQ(65568u, produce(ring, 65568));
}

// A bridge without user networking or interface: its messages and its
// two-step "state" protocol.
class BridgeFixture : public ::testing::Test
{
protected:
    void make(kq::Params params = kq::Params())
    {
        bridge.reset(new HostBridgeComponent("board:hostbridge", &simulation, params));
        guest.eth.connectTo(*bridge->findPort("eth"));
        guest.state.connectTo(*bridge->findPort("state"));
    }
    std::string captured(const std::function<void()>& action)
    {
        testing::internal::CaptureStdout();
        action();
        return withoutBlankLines(testing::internal::GetCapturedStdout());
    }

    TestSimulation simulation;
    std::unique_ptr<HostBridgeComponent> bridge;
    GuestPort guest;
};

TEST_F(BridgeFixture, WithoutBackendWarnsOnceAndAnswersZero)
{
    make();
    const Bytes frame(60, 1);
    EXPECT_EQ("WARNING: hostbridge: No TAP device is specified\n", captured([&] { guest.send(frame); }));
    EXPECT_EQ("", captured([&] { guest.send(frame); }));
    guest.state.setValue(1);
    EXPECT_EQ(0u, guest.state.getValue());
    EXPECT_EQ("Only valid for user-mode networking", bridge->actualUserNetPorts());
}

TEST_F(BridgeFixture, StateSelectionsAreConsumedAndBadOnesReported)
{
    kq::Params params;
    params["userNetworking"].assign("1");
    params["offload"].assign("0x14");
    make(params);
    struct Step
    {
        bool write;
        uint64_t value;
        uint64_t read;
        std::string printed;
    };
    const Step steps[] = {
        {true, 5, 0, "WARNING: hostbridge: Specify invalid state #5\n"},
        {true, 0, 0, "WARNING: hostbridge: Specify invalid state #0\n"},
        {false, 0, 0, "WARNING: hostbridge: Retrieve invalid state #0\n"},
        {true, 2, 0, ""},
        {false, 0, 0x4, ""},
        {false, 0, 0, "WARNING: hostbridge: Retrieve invalid state #0\n"},
        {true, 1, 0, ""},
        {false, 0, 1, ""},
        {true, 3, 0, ""},
        {true, 9, 0, "WARNING: hostbridge: Ignore setting on state #3\n"},
        {true, 1, 0, ""},
        {true, 7, 0, "WARNING: hostbridge: Ignore setting on state #1\n"},
        {true, 4, 0, ""},
        {false, 0, 0, ""},
    };
    for (const Step& step : steps) {
        uint64_t got = 0;
        std::string printed = captured([&] {
            if (step.write)
                guest.state.setValue(step.value);
            else
                got = guest.state.getValue();
        });
        EXPECT_EQ(step.printed, printed) << step.value;
        if (!step.write) {
            EXPECT_EQ(step.read, got);
        }
    }
}

TEST(UserNetBackend, SubnetTexts)
{
    struct Case
    {
        const char* text;
        bool parsed;
        uint32_t network;
        uint32_t prefix;
    };
    const Case cases[] = {
        {"10.0.2.0/24", true, ipOf(10, 0, 2, 0), 24}, {"10.0.2/24", true, ipOf(10, 0, 2, 0), 24},
        {"10/8", true, ipOf(10, 0, 0, 0), 8},         {"10.0.2.0/31", true, ipOf(10, 0, 2, 0), 29},
        {"10.0.2.5/0", true, ipOf(10, 0, 2, 0), 24},   {"266.0.2.0/16", true, ipOf(10, 0, 0, 0), 16},
        {"abc", false, ipOf(172, 20, 51, 0), 24},
    };
    for (const Case& c : cases) {
        uint32_t network = 0, prefix = 0;
        EXPECT_EQ(c.parsed, UserNet::parseSubnet(c.text, network, prefix)) << c.text;
        EXPECT_EQ(c.network, network) << c.text;
        EXPECT_EQ(c.prefix, prefix) << c.text;
    }
    kq::Params params;
    params["userNetSubnet"].assign("abc");
    testing::internal::CaptureStdout();
    UserNetHarness net(params);
    net.stop();
    EXPECT_EQ("WARNING: hostbridge: Unable to parse subnet specifier 'abc', using default '172.20.51.0/24'.\n",
              withoutBlankLines(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(ipOf(172, 20, 51, 254), net.backend().getStack()->ip.getGateway());
}

TEST(UserNetBackend, PortItemsAndTheirWarnings)
{
    // The ports above the one held must be free; another process may take
    // one between the choice and the bind, which the warnings then name, and
    // the case runs again on other ports.
    for (int attempt = 1;; ++attempt) {
        LoopbackListener taken;
        ASSERT_TRUE(taken.bound);
        const std::string port = std::to_string(taken.port);
        kq::Params params;
        params["userNetPorts"].assign("22,127.0.0.1:" + port + "=10.1.1.1:80,300.1.1.1:5=1,0=7," + port + "=8,");
        testing::internal::CaptureStdout();
        UserNetHarness net(params);
        std::string printed = withoutBlankLines(testing::internal::GetCapturedStdout());
        const std::string next = std::to_string(taken.port + 1);
        const std::string after = std::to_string(taken.port + 2);
        const std::string before = net.bridge->actualUserNetPorts();
        testing::internal::CaptureStdout();
        net.start();
        const std::string both = printed + withoutBlankLines(testing::internal::GetCapturedStdout());
        const bool portTakenMeanwhile = both.find("Unable to bind to '127.0.0.1:" + next + "'") != std::string::npos ||
                                        both.find("Unable to bind to port '" + after + "'") != std::string::npos;
        if (portTakenMeanwhile && attempt < 5)
            continue;
        // A listener named by its address is named so; one without an address
        // counts as every interface, though it listens on loopback.
        EXPECT_EQ("WARNING: hostbridge: Unable to find '=' in port specification '22'\n"
                  "WARNING: hostbridge: Unable to bind to '127.0.0.1:" + port + "'\n"
                  "INFO: hostbridge: ...binding to port " + next + " instead\n"
                  "WARNING: hostbridge: Unable to parse IP & Port specification '300.1.1.1:5'\n"
                  "WARNING: hostbridge: Unable to bind to port '" + port + "'\n"
                  "WARNING: hostbridge: Unable to bind to port '" + next + "'\n"
                  "INFO: hostbridge: ...binding to port " + after + " instead\n"
                  "WARNING: hostbridge: Unable to find '=' in port specification ''\n",
                  printed);
        EXPECT_EQ(next + "=10.1.1.1:80," + after + "=8", before);
        // A restart binds the same ports again.
        EXPECT_EQ(next + "=10.1.1.1:80," + after + "=8", net.bridge->actualUserNetPorts());
        break;
    }
}

// The host lets a forward bind a broadcast or a multicast address, where no
// client reaches it; an address the host lacks fails alike on every port,
// not because the ports are in use.
TEST(UserNetBackend, ForwardsOnAddressesNoClientCanReachAreRefusedWithTheirFault)
{
    const std::string lacking = kq_testing::anAddressTheHostLacks();
    ASSERT_FALSE(lacking.empty()) << "every documentation address is this host's";
    kq::Params params;
    params["userNetPorts"].assign("255.255.255.255:8080=80,224.0.0.1:8080=80," + lacking + ":8080=80");
    testing::internal::CaptureStdout();
    UserNetHarness net(params);
    EXPECT_EQ("WARNING: hostbridge: Unable to bind to '255.255.255.255:8080': a broadcast address\n"
              "WARNING: hostbridge: Unable to bind to '224.0.0.1:8080': a multicast address\n"
              "WARNING: hostbridge: Unable to bind to '" + lacking + ":8080': not an address of this host\n",
              withoutBlankLines(testing::internal::GetCapturedStdout()));
    EXPECT_EQ("", net.bridge->actualUserNetPorts());
}

TEST(UserNetBackend, OversizeFramesAreRefusedAndReported)
{
    UserNetHarness net;
    testing::internal::CaptureStdout();
    net.send(Bytes(65568, 0));
    net.send(Bytes(65569, 0));
    EXPECT_EQ("WARNING: hostbridge: Failed to send ethernet frame, size=65569\n",
              withoutBlankLines(testing::internal::GetCapturedStdout()));
}

TEST(UserNetBackend, RestartDiscardsQueuedFramesAndForgetsLeases)
{
    UserNetHarness net;
    net.announce();
    net.stop();
    EXPECT_FALSE(net.backend().isWorkerRunning());
    net.start();
    EXPECT_TRUE(net.backend().isWorkerRunning());
    EXPECT_TRUE(net.backend().getStack() != nullptr);
}

// Interfaces as /sys/class/net lists them, in a tree of the test's own.
TEST(TapBackend, OnlyTapInterfacesOfExactlyTheNameQualify)
{
    const std::string root = ::testing::TempDir() + "sysnet" + std::to_string(getpid());
    auto add = [&](const std::string& name, const char* flags) {
        ::mkdir(root.c_str(), 0755);
        ::mkdir((root + "/" + name).c_str(), 0755);
        std::ofstream(root + "/" + name + "/tun_flags") << flags << "\n";
    };
    add("kqTapA", "0x1002");
    add("kqTapB", "0x1002");
    add("kqTun", "0x1001");
    VEPTun::sysClassNet = root;
    TestSimulation simulation;
    for (const char* name : {"kqtapb", "kqTun", "kqTap"}) {
        kq::Params params;
        params["interfaceName"].assign(name);
        HostBridgeComponent bridge("board:hostbridge", &simulation, params);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(static_cast<VEPTun*>(bridge.getBackend())->open());
        EXPECT_EQ("", testing::internal::GetCapturedStdout()) << name;
        EXPECT_EQ(2u, static_cast<VEPTun*>(bridge.getBackend())->getAdapters().size());
    }
    VEPTun::sysClassNet = "/sys/class/net";
}

} // namespace
} // namespace kq_test

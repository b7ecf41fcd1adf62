#include "host/network/VEPTun.h"
#include "host/network/tests/TapNamespace.h"
#include "host/network/tests/UserNetHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace kq_test {
namespace {

constexpr const char* kTap = "kqtap0";
// A local experimental EtherType, so that the host's own traffic on the
// interface is told apart.
constexpr uint16_t kTestType = 0x88B5;

TEST(TapBackend, FramesCrossTheInterfaceBothWays)
{
    std::string refused = enterOwnNetwork(kTap);
    if (!refused.empty())
        GTEST_SKIP() << "no network namespace with a TAP interface here (" << refused << ")";
    TapRawSocket host(kTap, kTestType);
    ASSERT_EQ("", host.open());
    TestSimulation simulation;
    kq::Params params;
    params["interfaceName"].assign(kTap);
    HostBridgeComponent bridge("board:hostbridge", &simulation, params);
    GuestPort guest;
    guest.eth.connectTo(*bridge.findPort("eth"));
    guest.state.connectTo(*bridge.findPort("state"));
    kq::KQControlProtocol parent;
    parent.connectTo(*bridge.findPort("$control"));
    parent.configure(params);
    ASSERT_NE(nullptr, bridge.getBackend());
    guest.state.setValue(1);
    guest.state.setValue(2);

    const Bytes toHost = ethernet(kBroadcastMac, kTestType, bytesOf("from the guest, padded to the minimum size"));
    guest.send(toHost);
    EXPECT_EQ(toHost, host.receive(30));

    // The kernel brings the link up a while after the backend attached to
    // the interface, later on a loaded machine; until then it drops what the
    // host sends. So the host sends again until the guest has the frame.
    const Bytes toGuest =
        ethernet(kGuestMac, kTestType, bytesOf("from the host, padded to the minimum frame size"), kProxyMac);
    Bytes delivered;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto nextSend = std::chrono::steady_clock::now();
    while (delivered.empty() && std::chrono::steady_clock::now() < end) {
        if (std::chrono::steady_clock::now() >= nextSend) {
            host.send(toGuest);
            nextSend += std::chrono::milliseconds(100);
        }
        runFor(1000);
        for (const Bytes& frame : guest.received)
            if (frame.size() >= 14 && get16(frame, 12) == kTestType)
                delivered = frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(toGuest, delivered);

    // Reconfiguring is reported, and the TAP backend never offloads.
    testing::internal::CaptureStdout();
    guest.state.setValue(2);
    guest.state.setValue(3);
    EXPECT_EQ(0u, testing::internal::GetCapturedStdout().find("INFO: hostbridge: Reconfigure TAP 'kqtap0'\n"));
    guest.state.setValue(2);
    EXPECT_EQ(0u, guest.state.getValue());
    parent.terminate();
}

// A TAP backend that counts the steps of its worker.
class CountingTap : public VEPTun
{
public:
    using VEPTun::VEPTun;
    ~CountingTap() override { stopWorker(); }
    void pollHost() override
    {
        ++steps;
        VEPTun::pollHost();
    }
    std::atomic<uint64_t> steps{0};
};

TEST(TapBackend, AnInterfaceThatGoesAwayIsPolledAtAnEasyPace)
{
    std::string refused = enterOwnNetwork(kTap);
    if (!refused.empty())
        GTEST_SKIP() << "no network namespace with a TAP interface here (" << refused << ")";
    TestSimulation simulation;
    HostBridgeComponent bridge("board:hostbridge", &simulation, kq::Params());
    VirtualEthernet port;
    CountingTap tap(&simulation, bridge, kTap, port, 0);
    ASSERT_TRUE(tap.open());
    tap.restartWorker();
    ASSERT_EQ(0, std::system("ip link del kqtap0"));
    // Without frames or errors the worker waits; on an interface that
    // reports nothing but its failure it must not spin.
    const uint64_t before = tap.steps;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(tap.steps - before, 2000u);
    tap.stopWorker();
    EXPECT_FALSE(tap.isWorkerRunning());
}

} // namespace
} // namespace kq_test

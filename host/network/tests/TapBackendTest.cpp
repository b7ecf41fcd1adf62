#include "host/network/VEPTun.h"
#include "host/network/tests/UserNetHarness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/ethernet.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kq_test {
namespace {

constexpr const char* kTap = "kqtap0";
// A local experimental EtherType, so that the host's own traffic on the
// interface is told apart.
constexpr uint16_t kTestType = 0x88B5;

// A network namespace of the test's own, with sysfs showing its interfaces.
std::string enterOwnNetwork()
{
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return std::string("mount: ") + std::strerror(errno);
    int tun = ::open("/dev/net/tun", O_RDWR);
    ifreq request{};
    request.ifr_flags = IFF_TAP | IFF_NO_PI;
    std::strncpy(request.ifr_name, kTap, IFNAMSIZ - 1);
    if (tun < 0 || ::ioctl(tun, TUNSETIFF, &request) != 0 || ::ioctl(tun, TUNSETPERSIST, 1) != 0)
        return std::string("TAP: ") + std::strerror(errno);
    ::close(tun);
    int control = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq flags{};
    std::strncpy(flags.ifr_name, kTap, IFNAMSIZ - 1);
    ::ioctl(control, SIOCGIFFLAGS, &flags);
    flags.ifr_flags |= IFF_UP;
    int up = ::ioctl(control, SIOCSIFFLAGS, &flags);
    ::close(control);
    if (up != 0)
        return std::string("interface up: ") + std::strerror(errno);
    return std::string();
}

// The host's side of the interface: a raw socket bound to it.
class RawSocket
{
public:
    RawSocket()
    {
        fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK, htons(ETH_P_ALL));
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = int(if_nametoindex(kTap));
        index = at.sll_ifindex;
        ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    }
    ~RawSocket() { ::close(fd); }

    void send(const Bytes& frame)
    {
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = index;
        to.sll_halen = 6;
        std::memcpy(to.sll_addr, frame.data(), 6);
        ::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next frame of the test's EtherType, or an empty one.
    Bytes receive(int milliseconds = 30000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            uint8_t buffer[2048];
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got >= 14 && (buffer[12] << 8 | buffer[13]) == kTestType)
                return Bytes(buffer, buffer + got);
            if (got < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Bytes();
    }

    int fd;
    int index;
};

TEST(TapBackend, FramesCrossTheInterfaceBothWays)
{
    std::string refused = enterOwnNetwork();
    if (!refused.empty())
        GTEST_SKIP() << "no network namespace with a TAP interface here (" << refused << ")";
    RawSocket host;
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
    EXPECT_EQ(toHost, host.receive());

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
    std::string refused = enterOwnNetwork();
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

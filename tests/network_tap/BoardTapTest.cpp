// The board's Ethernet on a TAP interface of the host. The test makes a
// network namespace of its own with a TAP interface in it, runs the program
// attached to that interface, and answers the firmware's frames through a raw
// socket on the host's side of the interface: no frame leaves the namespace.
#include "Framework/Runtime/tests/ProgramRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Frame = std::vector<uint8_t>;

constexpr const char* kTap = "gx9tap0";
// A local experimental EtherType: the firmware and the test speak only it,
// so the kernel's own traffic on the interface is told apart.
constexpr uint16_t kTestType = 0x88B5;
constexpr size_t kFullFrame = 1514;
// The host side's address on the link, a locally administered one.
const Frame kHostMac = {0x02, 0x48, 0x4f, 0x53, 0x54, 0x01};

// The test's own network namespace, with sysfs showing its interfaces (the
// program finds TAP interfaces there) and a persistent TAP interface that is
// up. Empty when entered, else why not.
std::string enterOwnNetwork()
{
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return std::string("mount: ") + std::strerror(errno);
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq request{};
    request.ifr_flags = IFF_TAP | IFF_NO_PI;
    std::strncpy(request.ifr_name, kTap, IFNAMSIZ - 1);
    const bool made = tun >= 0 && ::ioctl(tun, TUNSETIFF, &request) == 0 && ::ioctl(tun, TUNSETPERSIST, 1) == 0;
    const int madeError = errno;
    if (tun >= 0)
        ::close(tun);
    if (!made)
        return std::string("TAP: ") + std::strerror(madeError);
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq flags{};
    std::strncpy(flags.ifr_name, kTap, IFNAMSIZ - 1);
    bool up = control >= 0 && ::ioctl(control, SIOCGIFFLAGS, &flags) == 0;
    flags.ifr_flags |= IFF_UP;
    up = up && ::ioctl(control, SIOCSIFFLAGS, &flags) == 0;
    const int upError = errno;
    if (control >= 0)
        ::close(control);
    if (!up)
        return std::string("interface up: ") + std::strerror(upError);
    return std::string();
}

// The host's side of the interface: a raw socket bound to it.
class RawSocket
{
public:
    ~RawSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Empty when bound, else why not.
    std::string open()
    {
        fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        index = int(::if_nametoindex(kTap));
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = index;
        if (fd < 0 || index == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
            return std::string("raw socket: ") + std::strerror(errno);
        return std::string();
    }

    bool send(const Frame& frame)
    {
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = index;
        to.sll_halen = 6;
        std::memcpy(to.sll_addr, frame.data(), 6);
        return ::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               ssize_t(frame.size());
    }

    // The next frame of the test EtherType that came in over the interface,
    // or an empty one at the time limit.
    Frame receive(double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return Frame();
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, int(left.count())) <= 0)
                continue;
            uint8_t buffer[2048];
            sockaddr_ll from{};
            socklen_t size = sizeof from;
            const ssize_t got =
                ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (got >= 14 && from.sll_pkttype != PACKET_OUTGOING && (buffer[12] << 8 | buffer[13]) == kTestType)
                return Frame(buffer, buffer + got);
        }
    }

private:
    int fd = -1;
    int index = 0;
};

Frame ethernetFrame(const Frame& destination, const Frame& payload)
{
    Frame frame(destination);
    frame.insert(frame.end(), kHostMac.begin(), kHostMac.end());
    frame.push_back(uint8_t(kTestType >> 8));
    frame.push_back(uint8_t(kTestType));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

std::string macText(const uint8_t* address)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2],
                  address[3], address[4], address[5]);
    return text;
}

// The full-size payloads' bytes, as the firmware makes and checks them.
uint8_t boardPattern(size_t i) { return uint8_t(i * 7 + 1); }
uint8_t hostPattern(size_t i) { return uint8_t(i * 11 + 3); }

TEST(BoardTap, FramesCrossBetweenTheFirmwareAndARawSocketBothWays)
{
    const std::string refused = enterOwnNetwork();
    if (!refused.empty())
        GTEST_SKIP() << "no network namespace with a TAP interface here (" << refused << ")";
    RawSocket host;
    const std::string unbound = host.open();
    ASSERT_EQ("", unbound);

    rt_test::RunningProgram program(
        rt_test::platformProgram(),
        {"-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C", "qxt_tkb2.telnetterminal1.start_telnet=0", "-C",
         "qxt_tkb2.telnetterminal2.start_telnet=0", "-C", "qxt_tkb2.UART0.out_file=-", "-C",
         "qxt_tkb2.smsc_91c111.enabled=1", "-C", std::string("qxt_tkb2.hostbridge.interfaceName=") + kTap,
         BOARD_TAP_IMAGE});

    // The board greets the whole link with its address, in a frame of the
    // smallest size.
    const Frame greeting = host.receive(120);
    ASSERT_EQ(60u, greeting.size()) << program.finish(5).out;
    EXPECT_EQ(Frame(6, 0xFF), Frame(greeting.begin(), greeting.begin() + 6));
    const Frame boardMac(greeting.begin() + 6, greeting.begin() + 12);
    const std::string hello = "hello from " + macText(boardMac.data());
    Frame expectedGreeting(46, 0);
    std::copy(hello.begin(), hello.end(), expectedGreeting.begin());
    EXPECT_EQ(expectedGreeting, Frame(greeting.begin() + 14, greeting.end()));

    // An answer of odd length: the controller must not round it up.
    const std::string answer = "hello from the host to the board at " + macText(boardMac.data());
    const Frame answerFrame = ethernetFrame(boardMac, Frame(answer.begin(), answer.end()));
    ASSERT_EQ(1u, answerFrame.size() % 2);
    ASSERT_TRUE(host.send(answerFrame));

    // Full-size frames each way keep every byte.
    const Frame full = host.receive(120);
    ASSERT_EQ(kFullFrame, full.size()) << program.finish(5).out;
    EXPECT_EQ(boardMac, Frame(full.begin() + 6, full.begin() + 12));
    size_t intact = 0;
    while (14 + intact < full.size() && full[14 + intact] == boardPattern(intact))
        ++intact;
    EXPECT_EQ(kFullFrame - 14, intact) << "the board's pattern broken at payload byte " << intact;
    Frame hostPayload(kFullFrame - 14);
    for (size_t i = 0; i < hostPayload.size(); ++i)
        hostPayload[i] = hostPattern(i);
    ASSERT_TRUE(host.send(ethernetFrame(boardMac, hostPayload)));

    const rt_test::ProgramResult result = program.finish(120);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    const std::string hostAddress = macText(kHostMac.data());
    const std::string told = "answer 1: " + std::to_string(answerFrame.size()) + " bytes from " + hostAddress +
                             ": " + answer + "\nanswer 2: 1514 bytes from " + hostAddress + ", pattern intact\n";
    EXPECT_THAT(result.out, testing::HasSubstr(told)) << result.err;
}

} // namespace

// A network namespace of the test's own with a TAP interface in it, and a raw
// socket on the host's side of that interface: frames a test exchanges there
// never leave the namespace.
#pragma once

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
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kq_test {

// Enters the namespace, with sysfs showing its interfaces (the host bridge
// finds TAP interfaces there), and makes a persistent TAP interface that is
// up. Empty when entered, else why not.
inline std::string enterOwnNetwork(const char* tap)
{
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return std::string("mount: ") + std::strerror(errno);
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq request{};
    request.ifr_flags = IFF_TAP | IFF_NO_PI;
    std::strncpy(request.ifr_name, tap, IFNAMSIZ - 1);
    const bool made = tun >= 0 && ::ioctl(tun, TUNSETIFF, &request) == 0 && ::ioctl(tun, TUNSETPERSIST, 1) == 0;
    const int madeError = errno;
    if (tun >= 0)
        ::close(tun);
    if (!made)
        return std::string("TAP: ") + std::strerror(madeError);
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq flags{};
    std::strncpy(flags.ifr_name, tap, IFNAMSIZ - 1);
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

// The host's side of the interface: a raw socket bound to it that sees only
// frames of the test's EtherType coming in, so that the kernel's own traffic
// on the interface is told apart.
class TapRawSocket
{
public:
    using Frame = std::vector<uint8_t>;

    TapRawSocket(const char* tap, uint16_t etherType) : tap(tap), etherType(etherType) {}
    TapRawSocket(const TapRawSocket&) = delete;
    TapRawSocket& operator=(const TapRawSocket&) = delete;
    ~TapRawSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Empty when bound, else why not.
    std::string open()
    {
        fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        index = int(::if_nametoindex(tap));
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

    // The next frame of the test's EtherType that came in over the interface,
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
            if (got >= 14 && from.sll_pkttype != PACKET_OUTGOING && (buffer[12] << 8 | buffer[13]) == etherType)
                return Frame(buffer, buffer + got);
        }
    }

private:
    const char* const tap;
    const uint16_t etherType;
    int fd = -1;
    int index = 0;
};

} // namespace kq_test

#include "Framework/Core/Os/HostSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kq {
namespace net {

int openStreamSocket()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return socket < 0 ? kNoSocket : socket;
}

void closeSocket(int& socket)
{
    if (socket != kNoSocket)
        ::close(socket);
    socket = kNoSocket;
}

bool setNonBlocking(int socket)
{
    int flags = ::fcntl(socket, F_GETFL, 0);
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool setNoDelay(int socket)
{
    int on = 1;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

namespace {

const char* const kNotAnAddressOfThisHost = "not an address of this host";

// Whether the address (host order) is the broadcast address of one of the
// host's networks: one of its addresses with every host bit set.
bool isNetworkBroadcast(uint32_t address)
{
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* entry = interfaces; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_netmask || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const uint32_t own = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        const uint32_t hostBits = ~ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        // Networks of one or two addresses have no broadcast address.
        found = hostBits > 1 && address == (own | hostBits);
    }
    ::freeifaddrs(interfaces);
    return found;
}

} // namespace

const char* listenAddressFault(in_addr_t address)
{
    const uint32_t hostOrder = ntohl(address);
    if (hostOrder == INADDR_ANY)
        return nullptr;
    // The host lets a listener bind these, but no connection ever reaches it.
    if (IN_MULTICAST(hostOrder))
        return "a multicast address";
    if (hostOrder == INADDR_BROADCAST || isNetworkBroadcast(hostOrder))
        return "a broadcast address";
    int probe = openStreamSocket();
    if (probe == kNoSocket)
        return nullptr;
    // Only the address is looked at: the probe takes no port.
    const int on = 1;
    ::setsockopt(probe, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    const bool foreign =
        ::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 && errno == EADDRNOTAVAIL;
    closeSocket(probe);
    return foreign ? kNotAnAddressOfThisHost : nullptr;
}

int bindFirstFreePort(int socket, in_addr_t address, uint32_t firstPort, uint32_t lastPort)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    for (uint32_t port = firstPort; port <= lastPort; ++port) {
        // Above 65535 a port wraps, so that 0 lets the host choose.
        local.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
            socklen_t size = sizeof local;
            if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0)
                return -errno;
            return ntohs(local.sin_port);
        }
        if (errno != EADDRINUSE)
            return -errno;
    }
    return -EADDRINUSE;
}

Listener listenOnFirstFreePort(in_addr_t address, uint32_t firstPort, uint32_t lastPort, int backlog,
                               const std::function<bool(int socket)>& prepare)
{
    Listener listener;
    listener.port = -EADDRINUSE;
    for (uint32_t port = firstPort; port <= lastPort; ++port) {
        int socket = openStreamSocket();
        if (socket == kNoSocket) {
            listener.port = -errno;
            return listener;
        }
        const int reuse = 1;
        if ((prepare && !prepare(socket)) ||
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
            listener.port = -(errno ? errno : EINVAL);
            closeSocket(socket);
            return listener;
        }
        const int bound = bindFirstFreePort(socket, address, port, port);
        if (bound >= 0 && ::listen(socket, backlog) == 0) {
            listener.socket = socket;
            listener.port = bound;
            return listener;
        }
        const int error = bound >= 0 ? errno : -bound;
        closeSocket(socket);
        if (error != EADDRINUSE) {
            listener.port = -error;
            listener.listenFailed = bound >= 0;
            if (error == EADDRNOTAVAIL && !listener.listenFailed)
                listener.addressFault = kNotAnAddressOfThisHost;
            return listener;
        }
    }
    return listener;
}

int acceptConnection(int listener, sockaddr_in* peer)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    int accepted;
    do
        accepted = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
    while (accepted < 0 && errno == EINTR);
    if (accepted < 0)
        return kNoSocket;
    setNoDelay(accepted);
    if (peer)
        *peer = address;
    return accepted;
}

int waitReadable(int socket, int milliseconds)
{
    pollfd entry{socket, POLLIN, 0};
    int result;
    do
        result = ::poll(&entry, 1, milliseconds);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return -1;
    return result > 0 ? 1 : 0;
}

ssize_t sendBytes(int socket, const void* data, size_t length, int flags)
{
    return ::send(socket, data, length, flags | MSG_NOSIGNAL);
}

size_t unacknowledgedBytes(int socket)
{
    int count = 0;
    return ::ioctl(socket, SIOCOUTQ, &count) == 0 && count > 0 ? size_t(count) : 0;
}

std::string ipv4Text(uint32_t address)
{
    in_addr wire{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &wire, text, sizeof text);
    return text;
}

WakeEvent::WakeEvent() : descriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent()
{
    closeSocket(descriptor);
}

void WakeEvent::set()
{
    uint64_t one = 1;
    // A full counter is already set.
    (void)!::write(descriptor, &one, sizeof one);
}

void WakeEvent::reset()
{
    uint64_t count;
    (void)!::read(descriptor, &count, sizeof count);
}

} // namespace net
} // namespace kq

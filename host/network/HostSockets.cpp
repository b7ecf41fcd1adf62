#include "host/network/HostSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kq {
namespace net {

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

// The host's sockets as every TCP service of the simulator uses them: BSD
// sockets waited on with poll(), -1 for "no socket", IPv4 listeners on the
// first free port of a range, accepted connections that child processes do
// not inherit and that send small messages at once, an eventfd as the event
// another thread sets to wake a waiting loop, and sends that never raise
// SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <netinet/in.h>
#include <sys/types.h>

namespace kq {
namespace net {

constexpr int kNoSocket = -1;

// A new IPv4 stream socket that child processes do not inherit, or kNoSocket.
int openStreamSocket();
// Closes the socket when there is one and leaves -1 behind.
void closeSocket(int& socket);
bool setNonBlocking(int socket);
// Small messages go out at once instead of waiting to be joined.
bool setNoDelay(int socket);
// Why no client could reach a listener on the address (network order): "a
// broadcast address", "a multicast address" or "not an address of this
// host"; null for any address (every interface) and each of this host's.
const char* listenAddressFault(in_addr_t address);
// Binds the socket to the address (network order: loopback for this machine
// alone, any for every interface) and the first port from first to last that
// is free; the port bound, which the host picks when asked for 0, or the
// negated error number: -EADDRINUSE when every port was taken, the error of
// any other failure at once (-EADDRNOTAVAIL for an address the host lacks:
// no other port would do).
int bindFirstFreePort(int socket, in_addr_t address, uint32_t firstPort, uint32_t lastPort);
// A socket listening on the address and the first port from first to last
// on which it can listen, or kNoSocket. Connections an earlier server closed
// linger on its port for a minute; they keep no listener off it. Two
// processes may bind one port at the same moment, and only the first to
// listen keeps it: the other goes on to the next port. Each socket tried is
// handed to prepare first, which may refuse it.
struct Listener
{
    int socket = kNoSocket;
    // The port listened on, or the negated error number: -EADDRINUSE when
    // every port was taken.
    int port = 0;
    // On failure: listen failed, rather than opening or binding the socket.
    bool listenFailed = false;
    // On failure: why no client could reach the address, when binding failed
    // for the address rather than the port.
    const char* addressFault = nullptr;
};
Listener listenOnFirstFreePort(in_addr_t address, uint32_t firstPort, uint32_t lastPort, int backlog,
                               const std::function<bool(int socket)>& prepare = {});
// The next pending connection of a listener, with Nagle's delay off and not
// inherited by child processes; kNoSocket when none could be taken. The
// peer's address when asked for.
int acceptConnection(int listener, sockaddr_in* peer = nullptr);
// Waits up to the time (negative: without limit) for the socket to become
// readable: 1 readable, 0 timed out, -1 failed.
int waitReadable(int socket, int milliseconds);
// One send without SIGPIPE; the result of send().
ssize_t sendBytes(int socket, const void* data, size_t length, int flags = 0);
// The bytes sent on the socket that the peer has not acknowledged yet; 0
// when the host cannot tell.
size_t unacknowledgedBytes(int socket);
// An IPv4 address in host order as dotted text.
std::string ipv4Text(uint32_t address);

// A level event for poll(): set by any thread, seen as readable until reset.
class WakeEvent
{
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // False when the host gave no event.
    bool valid() const { return descriptor != kNoSocket; }
    int fd() const { return descriptor; }
    void set();
    void reset();

private:
    int descriptor;
};

} // namespace net
} // namespace kq

// The host's sockets as the network and terminal services use them: BSD
// sockets waited on with poll(), -1 for "no socket", an eventfd as the event
// another thread sets to wake a waiting loop, and sends that never raise
// SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace kq {
namespace net {

constexpr int kNoSocket = -1;

// Closes the socket when there is one and leaves -1 behind.
void closeSocket(int& socket);
bool setNonBlocking(int socket);
// Waits up to the time (negative: without limit) for the socket to become
// readable: 1 readable, 0 timed out, -1 failed.
int waitReadable(int socket, int milliseconds);
// One send without SIGPIPE; the result of send().
ssize_t sendBytes(int socket, const void* data, size_t length, int flags = 0);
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

#include "host/network/UserNetWorld.h"

#include "Framework/Core/Support/EnvironmentVariables.h"
#include "host/network/UserNet.h"
#include "host/network/UserNetStack.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <sstream>

using namespace UserNetProxy;

namespace {

int32_t connectState(int error)
{
    switch (error) {
    case 0:
        return host_tcp_socket::Connected;
    case EINPROGRESS:
        return host_tcp_socket::Connecting;
    case ENETUNREACH:
    case EHOSTUNREACH:
        return host_tcp_socket::Unreachable;
    case ECONNREFUSED:
        return host_tcp_socket::Refused;
    case ETIMEDOUT:
        return host_tcp_socket::TimedOut;
    default:
        return host_tcp_socket::Failed;
    }
}

sockaddr_in socketAddress(uint32_t address, uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}

short pollOnce(int socket, short interest)
{
    pollfd entry{socket, interest, 0};
    return ::poll(&entry, 1, 0) > 0 ? entry.revents : 0;
}

constexpr short kReadEvents = POLLIN | POLLHUP | POLLERR | POLLRDHUP;

// The world's socket lists: newest first, each socket its own node.
template <class Socket>
void linkAtHead(Socket*& head, Socket* socket)
{
    socket->next = head;
    if (head)
        head->previous = socket;
    head = socket;
    socket->listed = true;
}

template <class Socket>
void unlink(Socket*& head, Socket* socket)
{
    if (!socket->listed)
        return;
    if (socket->previous)
        socket->previous->next = socket->next;
    else
        head = socket->next;
    if (socket->next)
        socket->next->previous = socket->previous;
}

} // namespace

quarn_tcp_socket::quarn_tcp_socket(UserNetWorld& world, uint32_t address, uint16_t port, socket_callback_receiver* r,
                                   uint32_t bufferSize)
    : world(world), receiver(r)
{
    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        currentState = Failed;
        return;
    }
    int size = int(std::min<uint32_t>(bufferSize, INT_MAX));
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in target = socketAddress(address, port);
    int result = ::connect(socket, reinterpret_cast<sockaddr*>(&target), sizeof target);
    currentState = connectState(result == 0 ? 0 : errno);
    link();
}

quarn_tcp_socket::quarn_tcp_socket(UserNetWorld& world, int accepted, socket_callback_receiver* r)
    : world(world), currentState(Connected), receiver(r), socket(accepted)
{
    link();
}

void quarn_tcp_socket::link()
{
    linkAtHead(world.tcpSockets, this);
}

quarn_tcp_socket::~quarn_tcp_socket()
{
    unlink(world.tcpSockets, this);
    kq::net::closeSocket(socket);
}

uint32_t quarn_tcp_socket::receive(uint8_t* buffer, uint32_t size, bool* urgent, int32_t& status)
{
    uint32_t count = 0;
    status = 1;
    const uint32_t normal = urgent ? (size < 2 ? 0 : size - 1) : size;
    if (normal > 0) {
        ssize_t got = ::recv(socket, buffer, normal, 0);
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                status = -1;
                currentState = Failed;
            }
        } else if (got == 0) {
            status = 0;
        } else {
            count = uint32_t(got);
        }
    }
    if (status != 1 || !urgent || size == 0)
        return count;
    *urgent = false;
    ssize_t got = ::recv(socket, buffer + count, 1, MSG_OOB);
    if (got < 0) {
        // No urgent byte waits after all: nothing failed.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINVAL) {
            status = -1;
            currentState = Failed;
        }
    } else if (got == 0) {
        status = 0;
    } else {
        *urgent = true;
        ++count;
    }
    return count;
}

uint32_t quarn_tcp_socket::send(const uint8_t* data, uint32_t length, bool urgent, int32_t& status)
{
    ssize_t sent = kq::net::sendBytes(socket, data, length, urgent ? MSG_OOB : 0);
    if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            status = 1;
            writeBlocked = true;
        } else {
            status = -1;
            currentState = Failed;
        }
        return 0;
    }
    status = 1;
    return uint32_t(sent);
}

void quarn_tcp_socket::shutdown_send()
{
    if (::shutdown(socket, SHUT_WR) != 0)
        currentState = Failed;
}

quarn_udp_socket::quarn_udp_socket(UserNetWorld& world, socket_callback_receiver* receiver)
    : world(world), receiver(receiver)
{
    socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return;
    sockaddr_in any = socketAddress(INADDR_ANY, 0);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        kq::net::closeSocket(socket);
        return;
    }
    linkAtHead(world.udpSockets, this);
}

quarn_udp_socket::~quarn_udp_socket()
{
    unlink(world.udpSockets, this);
    kq::net::closeSocket(socket);
}

void quarn_udp_socket::send_to(uint32_t address, uint16_t port, const uint8_t* data, uint32_t length)
{
    if (socket == kq::net::kNoSocket)
        return;
    sockaddr_in target = socketAddress(address, port);
    ::sendto(socket, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target), sizeof target);
}

uint32_t quarn_udp_socket::receive_from(uint32_t& address, uint16_t& port, uint8_t* buffer, uint32_t size)
{
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    ssize_t got = ::recvfrom(socket, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got <= 0 || from.ss_family != AF_INET)
        return 0;
    const sockaddr_in& sender = reinterpret_cast<const sockaddr_in&>(from);
    address = ntohl(sender.sin_addr.s_addr);
    port = ntohs(sender.sin_port);
    return uint32_t(got);
}

UserNetWorld::UserNetWorld(UserNet& backend) : backend(backend), startTime(systemMilliseconds())
{
    std::string filter;
    if (BKEnvironmentVariables::try_get_env("QUARN_USERNET_DUMP", filter, true)) {
        std::stringstream entries(filter);
        std::string entry;
        while (std::getline(entries, entry, ','))
            dumpFilter.push_back(entry);
    }
}

UserNetWorld::~UserNetWorld()
{
    while (tcpSockets)
        delete tcpSockets;
    while (udpSockets)
        delete udpSockets;
    for (Listener& listener : listeners)
        kq::net::closeSocket(listener.socket);
}

uint64_t UserNetWorld::systemMilliseconds() const
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

host_tcp_socket* UserNetWorld::new_tcp_socket(uint32_t address, uint16_t port, socket_callback_receiver* receiver,
                                              uint32_t bufferSize)
{
    return new quarn_tcp_socket(*this, address, port, receiver, bufferSize);
}

host_udp_socket* UserNetWorld::new_udp_socket(socket_callback_receiver* receiver)
{
    return new quarn_udp_socket(*this, receiver);
}

void UserNetWorld::send_to_guest(const uint8_t* frame, uint32_t length)
{
    backend.queueToGuest(frame, length);
}

void UserNetWorld::dump(const uint8_t* data, uint32_t length, const char* tag)
{
    if (std::find(dumpFilter.begin(), dumpFilter.end(), tag) == dumpFilter.end())
        return;
    std::printf("#%llu %s:\n", static_cast<unsigned long long>(clock), tag);
    for (uint32_t line = 0; line < length; line += 16) {
        std::printf("%06x  ", line);
        for (uint32_t i = line; i < line + 16; ++i) {
            if (i < length)
                std::printf(" %02x", data[i]);
            else
                std::printf("   ");
        }
        std::printf(" | ");
        for (uint32_t i = line; i < line + 16 && i < length; ++i)
            std::putchar(std::isprint(data[i]) ? data[i] : '.');
        std::printf(" |\n");
    }
    std::fflush(stdout);
}

void UserNetWorld::warn(const std::string& text)
{
    backend.writeMessagePrefix(backend.warningStream()) << text << std::endl;
}

uint16_t UserNetWorld::create_listener(uint32_t hostAddress, uint16_t hostPort, uint32_t guestAddress,
                                       uint16_t guestPort, bool loopbackOnly)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        warn("Unable to create tcp listener socket");
        return 0;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const std::string addressText = kq::net::ipv4Text(hostAddress);
    const bool everyInterface = hostAddress == INADDR_ANY;
    const uint32_t bound = everyInterface && loopbackOnly ? INADDR_LOOPBACK : hostAddress;
    auto where = [&](uint32_t port) {
        return everyInterface ? "port '" + std::to_string(port) + "'"
                              : "'" + addressText + ":" + std::to_string(port) + "'";
    };
    uint32_t port = hostPort;
    // No client could reach the address on any port.
    if (const char* fault = kq::net::listenAddressFault(htonl(bound))) {
        warn("Unable to bind to " + where(port) + ": " + fault);
        kq::net::closeSocket(fd);
        return 0;
    }
    for (int attempt = 0;; ++attempt, ++port) {
        sockaddr_in address = socketAddress(bound, uint16_t(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            break;
        // An address the host lost since has no other port either.
        const bool addressGone = errno == EADDRNOTAVAIL;
        warn("Unable to bind to " + where(port));
        if (attempt == 99 || addressGone) {
            kq::net::closeSocket(fd);
            return 0;
        }
    }
    if (::listen(fd, 5) != 0) {
        warn("Failed to launch tcp listener on " + where(port));
        kq::net::closeSocket(fd);
        return 0;
    }
    listeners.push_back({fd, guestAddress, guestPort});
    // A wanted port of 0 binds one the host chooses and reports 0.
    return uint16_t(port);
}

void UserNetWorld::run_once(kq::net::WakeEvent& wake)
{
    timeout = kInfinite;
    bool immediate = false;
    std::vector<pollfd> entries;
    std::vector<FetchedEvents*> owners;
    auto fold = [&](socket_callback_receiver* receiver) {
        uint64_t deadline;
        if (receiver->next_deadline(deadline) && deadline > clock)
            timeout = std::min(timeout, deadline - clock);
    };
    for (quarn_tcp_socket* s = tcpSockets; s; s = s->next) {
        short interest = 0;
        if (s->currentState == host_tcp_socket::Connecting)
            interest |= POLLOUT;
        if (s->receiver->wants_read())
            interest |= POLLIN | POLLPRI | POLLRDHUP;
        if (s->receiver->wants_write()) {
            if (s->writeBlocked)
                interest |= POLLOUT;
            else
                immediate = true;
        }
        fold(s->receiver);
        s->fetched = FetchedEvents();
        // A socket that wants nothing is left out, or its hang-up would end
        // every wait at once.
        entries.push_back({interest ? s->socket : -1, interest, 0});
        owners.push_back(&s->fetched);
    }
    for (quarn_udp_socket* s = udpSockets; s; s = s->next) {
        short interest = 0;
        if (s->receiver->wants_read())
            interest |= POLLIN;
        if (s->receiver->wants_write())
            interest |= POLLOUT;
        fold(s->receiver);
        s->fetched = FetchedEvents();
        entries.push_back({interest ? s->socket : -1, interest, 0});
        owners.push_back(&s->fetched);
    }
    const size_t firstListener = entries.size();
    for (const Listener& listener : listeners)
        entries.push_back({listener.socket, POLLIN, 0});
    entries.push_back({wake.fd(), POLLIN, 0});

    const int wait = immediate ? 0 : int(std::min<uint64_t>(timeout, INT_MAX));
    int ready = ::poll(entries.data(), entries.size(), wait);
    if (ready == 0 && !immediate && timeout != kInfinite)
        clock += timeout;
    else
        clock = std::max(clock, systemMilliseconds() - startTime);
    wake.reset();
    for (size_t i = 0; i < owners.size(); ++i) {
        owners[i]->events = ready > 0 ? entries[i].revents : 0;
        owners[i]->fetched = true;
    }

    for (quarn_tcp_socket* s = tcpSockets; s;)
        s = dispatch(*s) ? tcpSockets : s->next;
    for (quarn_udp_socket* s = udpSockets; s;)
        s = dispatch(*s) ? udpSockets : s->next;
    for (size_t i = 0; i < listeners.size(); ++i) {
        if (entries[firstListener + i].revents & POLLIN)
            acceptOn(listeners[i]);
    }
}

bool UserNetWorld::dispatch(quarn_tcp_socket& s)
{
    socket_callback_receiver* receiver = s.receiver;
    const bool wantsRead = receiver->wants_read();
    const bool wantsWrite = receiver->wants_write();
    uint64_t deadline = 0;
    const bool hasDeadline = receiver->next_deadline(deadline);
    FetchedEvents& fetched = s.fetched;
    if (!fetched.fetched) {
        short interest = short((s.currentState == host_tcp_socket::Connecting ? POLLOUT : 0) |
                               (wantsRead ? POLLIN | POLLPRI | POLLRDHUP : 0) | (s.writeBlocked ? POLLOUT : 0));
        fetched.events = interest ? pollOnce(s.socket, interest) : 0;
        fetched.fetched = true;
    }
    short& events = fetched.events;
    if (s.currentState == host_tcp_socket::Connecting && (events & (POLLOUT | POLLERR | POLLHUP))) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(s.socket, SOL_SOCKET, SO_ERROR, &error, &length);
        s.currentState = connectState(error);
        events &= ~(POLLOUT | POLLERR | POLLHUP);
        receiver->on_connected(error);
        return true;
    }
    if (wantsRead && (events & POLLPRI)) {
        events &= ~POLLPRI;
        receiver->on_readable(true);
        return true;
    }
    if (wantsRead && (events & kReadEvents)) {
        events &= ~kReadEvents;
        receiver->on_readable(false);
        return true;
    }
    // An error or hang-up seen while only writing ends in the write.
    if (s.writeBlocked && (events & (POLLOUT | POLLERR | POLLHUP))) {
        s.writeBlocked = false;
        events &= ~(POLLERR | POLLHUP);
    }
    if (wantsWrite && !s.writeBlocked) {
        events &= ~POLLOUT;
        receiver->on_writable();
        return true;
    }
    if (hasDeadline && clock >= deadline && !fetched.timerServed) {
        fetched.timerServed = true;
        receiver->on_timer();
        return true;
    }
    return false;
}

bool UserNetWorld::dispatch(quarn_udp_socket& s)
{
    socket_callback_receiver* receiver = s.receiver;
    const bool wantsRead = receiver->wants_read();
    const bool wantsWrite = receiver->wants_write();
    uint64_t deadline = 0;
    const bool hasDeadline = receiver->next_deadline(deadline);
    FetchedEvents& fetched = s.fetched;
    if (!fetched.fetched) {
        short interest = short((wantsRead ? POLLIN : 0) | (wantsWrite ? POLLOUT : 0));
        fetched.events = interest ? pollOnce(s.socket, interest) : 0;
        fetched.fetched = true;
    }
    short& events = fetched.events;
    if (wantsRead && (events & (POLLIN | POLLERR))) {
        events &= ~(POLLIN | POLLERR);
        receiver->on_readable(false);
        return true;
    }
    if (wantsWrite && (events & POLLOUT)) {
        events &= ~POLLOUT;
        receiver->on_writable();
        return true;
    }
    if (hasDeadline && clock >= deadline && !fetched.timerServed) {
        fetched.timerServed = true;
        receiver->on_timer();
        return true;
    }
    return false;
}

void UserNetWorld::acceptOn(const Listener& listener)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int accepted = ::accept4(listener.socket, reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted < 0 || !stack)
        return kq::net::closeSocket(accepted);
    uint32_t remote = ntohl(peer.sin_addr.s_addr);
    if (remote == INADDR_LOOPBACK)
        remote = stack->ip.getHostAlias();
    auto* connection = new TCP<IPv4>::connection(stack->tcp, listener.guestAddress, remote,
                                                 uint16_t(listener.guestPort), ntohs(peer.sin_port));
    connection->attach(new quarn_tcp_socket(*this, accepted, connection));
    connection->output(0);
}

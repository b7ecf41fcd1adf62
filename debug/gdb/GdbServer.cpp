#include "debug/gdb/GdbServer.h"

#include "debug/gdb/GdbCommands.h"
#include "debug/gdb/GdbTarget.h"
#include "debug/gdb/GdbWire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace gdb {

const char* const Server::kBusy = "E.another gdb is debugging this board; it must detach first";

namespace {

// A peer that takes longer than this to take what is sent to it is dropped.
constexpr int kSendTimeoutSeconds = 10;
// How long a refused peer may take to say something, and a closing one to read.
constexpr std::chrono::seconds kRefusalTime(2);
constexpr int kDrainMilliseconds = 500;
// How long gdb may stay quiet before a session whose program exited closes,
// and how long such a session is served at most.
constexpr int kQuietMilliseconds = 500;
constexpr std::chrono::seconds kLingerLimit(2);

bool sendAll(int socket, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t done = kq::net::sendBytes(socket, bytes.data() + sent, bytes.size() - sent);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        sent += static_cast<size_t>(done);
    }
    return true;
}

void limitSendTime(int socket)
{
    timeval limit{kSendTimeoutSeconds, 0};
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Lets the peer read what it was sent before the connection goes.
void closeGently(int& socket)
{
    shutdown(socket, SHUT_WR);
    char discard[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMilliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (kq::net::waitReadable(socket, static_cast<int>(left.count())) != 1 ||
            recv(socket, discard, sizeof discard, 0) <= 0)
            break;
    }
    kq::net::closeSocket(socket);
}

} // namespace

// The attached gdb: its socket, the bytes in between, and its session.
struct Server::Connection
{
    Connection(int socket, Target& target, kq::net::WakeEvent& stopped)
        : socket(socket), reader(kPacketSize + 64),
          session(
              target, [this](const std::string& payload) { sendOk = sendOk && sendAll(this->socket, framePacket(payload)); },
              [&stopped] { stopped.set(); })
    {
    }

    int socket;
    PacketReader reader;
    Session session;
    bool sendOk = true;
};

Server::Waiting::Waiting(int socket)
    : socket(socket), since(std::chrono::steady_clock::now()), reader(kPacketSize + 64)
{
}

bool Server::Waiting::full() const
{
    return received.size() >= kPacketSize + 64;
}

Server::Server(Target& target) : target_(target) {}

Server::~Server()
{
    stop();
}

int Server::start(in_addr_t address, uint32_t firstPort, uint32_t lastPort)
{
    if (!stopped_.valid() || !ending_.valid() || !ready_.valid())
        return -EMFILE;
    kq::net::Listener listener = kq::net::listenOnFirstFreePort(address, firstPort, lastPort, 4);
    if (listener.socket == kq::net::kNoSocket)
        return listener.port < 0 ? listener.port : -EADDRINUSE;
    listener_ = listener.socket;
    target_.whenReady([this] { ready_.set(); });
    thread_ = std::thread([this] { serve(); });
    return listener.port;
}

void Server::stop()
{
    if (!thread_.joinable())
        return;
    ending_.set();
    thread_.join();
    kq::net::closeSocket(listener_);
}

void Server::serve()
{
    // Nothing is taken from the listener before the target is ready.
    pollfd before[] = {{ending_.fd(), POLLIN, 0}, {ready_.fd(), POLLIN, 0}};
    while (!before[0].revents && !before[1].revents)
        if (poll(before, 2, -1) < 0 && errno != EINTR)
            return;
    if (before[0].revents)
        return;
    std::vector<pollfd> watched;
    for (;;) {
        watched.assign({{ending_.fd(), POLLIN, 0}, {stopped_.fd(), POLLIN, 0}, {listener_, POLLIN, 0}});
        if (session_)
            watched.push_back({session_->socket, POLLIN, 0});
        for (const Waiting& peer : waiting_)
            if (!peer.full())
                watched.push_back({peer.socket, POLLIN, 0});
        if (poll(watched.data(), watched.size(), waiting_.empty() ? -1 : 100) < 0 && errno != EINTR)
            break;
        // A stop owed to gdb goes out before the end: the exit that ends the run.
        if (watched[1].revents) {
            stopped_.reset();
            if (session_)
                session_->session.targetStopped();
        }
        if (watched[0].revents)
            break;
        // The attached gdb first: one that closed as the next connected is gone by then.
        if (session_ && watched.size() > 3 && watched[3].revents && !receive())
            endSession(true);
        if (watched[2].revents)
            accept();
        for (size_t i = 0; i < waiting_.size();) {
            if (!session_) {
                attach(waiting_[i].socket, waiting_[i].received);
                waiting_.erase(waiting_.begin() + long(i));
            } else if (refuse(waiting_[i])) {
                kq::net::closeSocket(waiting_[i].socket);
                waiting_.erase(waiting_.begin() + long(i));
            } else {
                ++i;
            }
        }
    }
    if (session_) {
        linger();
        closeGently(session_->socket);
    }
    session_.reset();
    for (Waiting& peer : waiting_)
        kq::net::closeSocket(peer.socket);
    waiting_.clear();
}

void Server::accept()
{
    const int socket = kq::net::acceptConnection(listener_);
    if (socket == kq::net::kNoSocket)
        return;
    limitSendTime(socket);
    if (session_)
        waiting_.emplace_back(socket);
    else
        attach(socket, std::string());
}

void Server::attach(int socket, const std::string& received)
{
    target_.attach();
    session_ = std::make_unique<Connection>(socket, target_, stopped_);
    if (!received.empty() && !handle(received.data(), received.size()))
        endSession(true);
}

bool Server::receive()
{
    char bytes[16384];
    const ssize_t count = recv(session_->socket, bytes, sizeof bytes, 0);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (count <= 0)
        return false;
    return handle(bytes, static_cast<size_t>(count));
}

bool Server::handle(const char* bytes, size_t count)
{
    bool oversized = false;
    Session& session = session_->session;
    session_->reader.feed(bytes, count, [&](const WireEvent& event) {
        if (oversized)
            return;
        switch (event.kind) {
        case WireEvent::Packet:
            if (!session.noAckMode())
                session_->sendOk = session_->sendOk && sendAll(session_->socket, "+");
            session.packet(event.payload);
            break;
        case WireEvent::BadChecksum:
            if (!session.noAckMode())
                session_->sendOk = session_->sendOk && sendAll(session_->socket, "-");
            break;
        case WireEvent::Oversized:
            oversized = true;
            break;
        case WireEvent::Interrupt:
            session.interrupt();
            break;
        case WireEvent::Ack:
        case WireEvent::Nak:
            break;
        }
    });
    if (oversized)
        std::fprintf(stderr, "GDB server: dropped a gdb that sent a packet longer than %zu bytes\n", kPacketSize);
    return !oversized && session_->sendOk;
}

void Server::linger()
{
    // gdb asks after the program's threads once it hears that it exited; a
    // connection closed under it ends its session with an error instead, and
    // an IDE driving it never hears of the exit.
    if (!session_->session.exited())
        return;
    const auto deadline = std::chrono::steady_clock::now() + kLingerLimit;
    while (std::chrono::steady_clock::now() < deadline)
        if (kq::net::waitReadable(session_->socket, kQuietMilliseconds) != 1 || !receive())
            return;
}

bool Server::refuse(Waiting& peer)
{
    // What it sends is kept up to a packet's worth; the rest waits in the socket.
    char bytes[4096];
    if (!peer.full() && kq::net::waitReadable(peer.socket, 0) == 1) {
        const size_t room = std::min(sizeof bytes, kPacketSize + 64 - peer.received.size());
        const ssize_t count = recv(peer.socket, bytes, room, 0);
        if (count <= 0)
            return true;
        peer.received.append(bytes, static_cast<size_t>(count));
        peer.reader.feed(bytes, static_cast<size_t>(count), [&](const WireEvent& event) {
            peer.spoke = peer.spoke || event.kind == WireEvent::Packet || event.kind == WireEvent::BadChecksum;
        });
    }
    if (!peer.spoke && std::chrono::steady_clock::now() - peer.since < kRefusalTime)
        return false;
    // The attached gdb's unread bytes may say it has gone: they are read first.
    if (kq::net::waitReadable(session_->socket, 0) == 1)
        return false;
    sendAll(peer.socket, "+" + framePacket(kBusy));
    return true;
}

void Server::endSession(bool peerLeft)
{
    if (peerLeft)
        session_->session.peerLeft();
    kq::net::closeSocket(session_->socket);
    session_.reset();
}

} // namespace gdb

// The host side of user-mode networking: every host socket that carries
// proxied traffic, the listeners of forwarded ports, the world clock, the one
// event loop (poll) that serves them all on the backend's worker thread, the
// hand-over of frames to the guest and the packet dump.
#pragma once

#include "Framework/Core/Os/HostSockets.h"
#include "host/network/UserNetProxy.h"

#include <cstdint>
#include <string>
#include <vector>

class UserNet;

namespace UserNetProxy {
class Stack;
}

class UserNetWorld;

// The events of one socket as a pass of the loop fetched them.
struct FetchedEvents
{
    short events = 0;
    bool fetched = false;
    // A deadline is served at most once a pass.
    bool timerServed = false;
};

class quarn_tcp_socket : public UserNetProxy::host_tcp_socket
{
public:
    // A socket whose connect begins now.
    quarn_tcp_socket(UserNetWorld& world, uint32_t address, uint16_t port, UserNetProxy::socket_callback_receiver* r,
                     uint32_t bufferSize);
    // Around a socket accepted on a listener: connected.
    quarn_tcp_socket(UserNetWorld& world, int accepted, UserNetProxy::socket_callback_receiver* r);
    ~quarn_tcp_socket() override;

    int32_t state() override { return currentState; }
    uint32_t receive(uint8_t* buffer, uint32_t size, bool* urgent, int32_t& status) override;
    uint32_t send(const uint8_t* data, uint32_t length, bool urgent, int32_t& status) override;
    void shutdown_send() override;

    // Links of the world's list; the world and its helpers use them.
    quarn_tcp_socket* previous = nullptr;
    quarn_tcp_socket* next = nullptr;
    bool listed = false;

private:
    friend class UserNetWorld;
    void link();

    UserNetWorld& world;
    int32_t currentState = Connecting;
    UserNetProxy::socket_callback_receiver* receiver;
    int socket = kq::net::kNoSocket;
    FetchedEvents fetched;
    bool writeBlocked = false;
};

class quarn_udp_socket : public UserNetProxy::host_udp_socket
{
public:
    quarn_udp_socket(UserNetWorld& world, UserNetProxy::socket_callback_receiver* receiver);
    ~quarn_udp_socket() override;

    void send_to(uint32_t address, uint16_t port, const uint8_t* data, uint32_t length) override;
    uint32_t receive_from(uint32_t& address, uint16_t& port, uint8_t* buffer, uint32_t size) override;

    // Links of the world's list; the world and its helpers use them.
    quarn_udp_socket* previous = nullptr;
    quarn_udp_socket* next = nullptr;
    bool listed = false;

private:
    friend class UserNetWorld;

    UserNetWorld& world;
    UserNetProxy::socket_callback_receiver* receiver;
    int socket = kq::net::kNoSocket;
    FetchedEvents fetched;
};

class UserNetWorld : public UserNetProxy::real_world_interface
{
public:
    static constexpr uint64_t kInfinite = ~0ull;

    struct Listener
    {
        int socket;
        uint32_t guestAddress;
        uint32_t guestPort;
    };

    explicit UserNetWorld(UserNet& backend);
    ~UserNetWorld() override;

    UserNetProxy::host_tcp_socket* new_tcp_socket(uint32_t address, uint16_t port,
                                                  UserNetProxy::socket_callback_receiver* receiver,
                                                  uint32_t bufferSize) override;
    UserNetProxy::host_udp_socket* new_udp_socket(UserNetProxy::socket_callback_receiver* receiver) override;
    uint64_t now() override { return clock; }
    void send_to_guest(const uint8_t* frame, uint32_t length) override;
    void dump(const uint8_t* data, uint32_t length, const char* tag) override;

    // The stack whose TCP layer takes the connections accepted on listeners.
    void setStack(UserNetProxy::Stack* owner) { stack = owner; }
    // The port bound (the wanted one or one of the 99 above it), or 0. A
    // host address of 0.0.0.0 is every interface, or only loopback when so
    // confined; the messages name it as every interface either way.
    uint16_t create_listener(uint32_t hostAddress, uint16_t hostPort, uint32_t guestAddress, uint16_t guestPort,
                             bool loopbackOnly = false);
    // One pass of the event loop; the wake event ends its wait.
    void run_once(kq::net::WakeEvent& wake);

    uint64_t lastTimeout() const { return timeout; }
    const std::vector<Listener>& getListeners() const { return listeners; }

private:
    friend class quarn_tcp_socket;
    friend class quarn_udp_socket;

    uint64_t systemMilliseconds() const;
    bool dispatch(quarn_tcp_socket& socket);
    bool dispatch(quarn_udp_socket& socket);
    void acceptOn(const Listener& listener);
    void warn(const std::string& text);

    UserNet& backend;
    UserNetProxy::Stack* stack = nullptr;
    uint64_t timeout = kInfinite;
    std::vector<std::string> dumpFilter;
    std::vector<Listener> listeners;
    quarn_tcp_socket* tcpSockets = nullptr;
    quarn_udp_socket* udpSockets = nullptr;
    uint64_t startTime;
    uint64_t clock = 0;
};

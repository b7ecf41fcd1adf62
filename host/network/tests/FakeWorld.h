// A world of no real sockets for driving the user-mode network stack with
// arbitrary frames: nothing leaves the process, host sockets connect or
// fail as the test says, and what the stack sends the guest is counted.
#pragma once

#include "host/network/UserNetProxy.h"

#include <cstdint>
#include <set>
#include <vector>

namespace kq_test {

class FakeTcpSocket : public UserNetProxy::host_tcp_socket
{
public:
    explicit FakeTcpSocket(std::set<FakeTcpSocket*>& live, int32_t state) : live(live), current(state)
    {
        live.insert(this);
    }
    ~FakeTcpSocket() override { live.erase(this); }
    int32_t state() override { return current; }
    uint32_t receive(uint8_t* buffer, uint32_t size, bool* urgent, int32_t& status) override
    {
        status = 1;
        if (urgent)
            *urgent = false;
        uint32_t count = std::min<uint32_t>(size, 100);
        std::fill(buffer, buffer + count, 0x42);
        return count;
    }
    uint32_t send(const uint8_t*, uint32_t length, bool, int32_t& status) override
    {
        status = 1;
        return length / 2;
    }
    void shutdown_send() override {}

    std::set<FakeTcpSocket*>& live;
    int32_t current;
};

class FakeUdpSocket : public UserNetProxy::host_udp_socket
{
public:
    void send_to(uint32_t, uint16_t, const uint8_t*, uint32_t) override {}
    uint32_t receive_from(uint32_t& address, uint16_t& port, uint8_t* buffer, uint32_t size) override
    {
        address = 0x0A000001;
        port = 53;
        buffer[0] = 1;
        return size ? 1 : 0;
    }
};

class FakeWorld : public UserNetProxy::real_world_interface
{
public:
    UserNetProxy::host_tcp_socket* new_tcp_socket(uint32_t, uint16_t, UserNetProxy::socket_callback_receiver*,
                                                  uint32_t) override
    {
        // Every state of a connect in turn.
        static const int32_t states[] = {1, 0, 2, 3, 4, 5};
        return new FakeTcpSocket(tcpSockets, states[created++ % 6]);
    }
    UserNetProxy::host_udp_socket* new_udp_socket(UserNetProxy::socket_callback_receiver*) override
    {
        return new FakeUdpSocket;
    }
    uint64_t now() override { return clock; }
    void send_to_guest(const uint8_t*, uint32_t length) override
    {
        ++framesToGuest;
        bytesToGuest += length;
    }
    void dump(const uint8_t*, uint32_t, const char*) override {}

    std::set<FakeTcpSocket*> tcpSockets;
    uint64_t clock = 0;
    unsigned created = 0;
    uint64_t framesToGuest = 0;
    uint64_t bytesToGuest = 0;
};

} // namespace kq_test

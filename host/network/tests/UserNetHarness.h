// The host bridge with user-mode networking on the real SystemC kernel, with
// a guest on its "eth" port: frames are handed in as the controller would and
// the frames for the guest collected as the simulation thread delivers them.
#pragma once

#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "host/network/HostBridgeComponent.h"
#include "host/network/UserNet.h"
#include "host/network/tests/GuestFrames.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace kq_test {

// The controller's side of the bridge.
class GuestPort
{
public:
    GuestPort() { eth.sendToMaster.bind<&GuestPort::receive>(this); }
    void receive(const EthernetFrame* frame) { received.emplace_back(frame->data, frame->data + frame->length); }
    void send(const Bytes& frame)
    {
        EthernetFrame record(frame.data(), int32_t(frame.size()));
        eth.sendToSlave(&record);
    }

    VirtualEthernet eth;
    kq::ValueStatePort64 state;
    std::deque<Bytes> received;
};

class UserNetHarness
{
public:
    // A resolver configuration of the test's own: its DNS servers and search
    // names are what the guest is given.
    explicit UserNetHarness(kq::Params params = kq::Params(), const std::string& resolver = "")
    {
        const char* temporary = std::getenv("TMPDIR");
        UserNet::resolverConfiguration =
            std::string(temporary ? temporary : "/tmp") + "/resolv-" + std::to_string(getpid()) + ".conf";
        std::ofstream(UserNet::resolverConfiguration) << resolver;
        params["userNetworking"].assign("1");
        bridge.reset(new HostBridgeComponent("board:hostbridge", &simulation, params));
        guest.eth.connectTo(*bridge->findPort("eth"));
        guest.state.connectTo(*bridge->findPort("state"));
        parent.connectTo(*bridge->findPort("$control"));
        parent.configure(params);
        parent.init();
        start();
    }
    ~UserNetHarness() { parent.terminate(); }

    // What the controller does at each reset.
    void start()
    {
        guest.state.setValue(1);
        guest.state.setValue(2);
    }
    void stop()
    {
        guest.state.setValue(1);
        guest.state.setValue(1);
    }
    UserNet& backend() { return *static_cast<UserNet*>(bridge->getBackend()); }

    void send(const Bytes& frame) { guest.send(frame); }
    void sendIp(const Bytes& datagram) { send(ethernet(kProxyMac, 0x0800, datagram)); }

    // The first frame for the guest that the test accepts, taken out of what
    // arrived; false when none came within the time. The default bound is for
    // a loaded machine; the frame ends the wait.
    bool expect(const std::function<bool(const Parsed&)>& wanted, Parsed* found = nullptr, int milliseconds = 30000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (true) {
            runFor(1000);
            for (auto it = guest.received.begin(); it != guest.received.end(); ++it) {
                Parsed parsed(*it);
                if (wanted(parsed)) {
                    if (found)
                        *found = parsed;
                    guest.received.erase(it);
                    return true;
                }
            }
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Lets the network run for a while, keeping what arrives.
    void settle(int milliseconds)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            runFor(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Teaches the proxy the guest's hardware address, as a guest's first
    // ARP request for its gateway does.
    void announce(uint32_t address = kGuest)
    {
        send(ethernet(kBroadcastMac, 0x0806, arp(1, address, kGateway)));
        expect([](const Parsed& p) { return p.type == 0x0806; });
    }

    TestSimulation simulation;
    std::unique_ptr<HostBridgeComponent> bridge;
    GuestPort guest;
    kq::KQControlProtocol parent;
};

// A guest's TCP end: enough of a client to connect, exchange data and close.
class GuestTcp
{
public:
    GuestTcp(UserNetHarness& net, uint32_t remote, uint16_t remotePort, uint16_t localPort = 40000)
        : net(net), remote(remote)
    {
        fields.sourcePort = localPort;
        fields.destinationPort = remotePort;
    }

    void segment(uint8_t flags, const Bytes& data = Bytes(), const Bytes& options = Bytes())
    {
        TcpFields f = fields;
        f.flags = flags;
        f.sequence = sequence;
        f.acknowledgment = acknowledgment;
        f.options = options;
        net.sendIp(ipv4(kGuest, remote, 6, tcp(kGuest, remote, f, data)));
    }
    bool isMine(const Parsed& p) const
    {
        return p.isTcp() && p.source == remote && p.sourcePort == fields.destinationPort &&
               p.destinationPort == fields.sourcePort;
    }
    bool expectSegment(Parsed& got, int milliseconds = 30000)
    {
        return net.expect([this](const Parsed& p) { return isMine(p); }, &got, milliseconds);
    }
    // SYN, SYN-ACK, ACK; false when the handshake did not complete.
    bool connect()
    {
        segment(tcpflags::SYN, Bytes(), {2, 4, 0x05, 0xb4});
        ++sequence;
        Parsed reply(Bytes{});
        if (!expectSegment(reply) || reply.flags != (tcpflags::SYN | tcpflags::ACK))
            return false;
        acknowledgment = reply.sequence + 1;
        segment(tcpflags::ACK);
        return true;
    }
    void sendData(const Bytes& data, uint8_t flags = tcpflags::ACK | tcpflags::PSH)
    {
        segment(flags, data);
        sequence += uint32_t(data.size());
    }
    // Collects count bytes of in-order data, acknowledging as it goes.
    Bytes receiveData(size_t count, int milliseconds = 30000)
    {
        Bytes data;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (data.size() < count && std::chrono::steady_clock::now() < end) {
            Parsed p(Bytes{});
            if (!expectSegment(p, 200))
                continue;
            if (p.sequence == acknowledgment && !p.data.empty()) {
                data.insert(data.end(), p.data.begin(), p.data.end());
                acknowledgment += uint32_t(p.data.size());
            }
            if (p.flags & tcpflags::FIN)
                finSeen = true;
            segment(tcpflags::ACK);
        }
        return data;
    }

    UserNetHarness& net;
    uint32_t remote;
    TcpFields fields;
    uint32_t sequence = 1000;
    uint32_t acknowledgment = 0;
    bool finSeen = false;
};

} // namespace kq_test

// The host bridge backend that gives the guest a network without any host
// adapter or privilege: it terminates every guest frame in the process and
// plays the rest of a small private network (gateway, ARP, DHCP, DNS
// forwarders, NAT for TCP and UDP over ordinary host sockets); host programs
// reach the guest through forwarded TCP ports.
#pragma once

#include "host/network/FrameRing.h"
#include "Framework/Core/Os/HostSockets.h"
#include "host/network/VEPBackend.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

class UserNetWorld;

namespace UserNetProxy {
class Stack;
}

class UserNet : public VEPBackend
{
public:
    static constexpr uint32_t kLargestFrame = 65568;

    UserNet(scx::SimulationContext* context, BackendOwner& bridge, const std::string& subnet,
            const std::string& ports, const std::string& options, VirtualEthernet& port, uint32_t offload);
    ~UserNet() override;

    bool sendFrame(const uint8_t* frame, uint32_t length) override;
    void pollHost() override;
    void prepareStart() override;
    void wakeWorker() override { wake.set(); }
    bool open() override;

    std::string getActualPorts() const { return actualPorts; }
    const std::vector<std::string>& getOptions() const { return options; }
    std::ostream& warningStream();

    // The world and stack of the current run, null before the first start;
    // touched only while no worker runs.
    UserNetWorld* getWorld() { return world.get(); }
    UserNetProxy::Stack* getStack() { return stack.get(); }

    // Where the host's DNS servers and search names are read from.
    static std::string resolverConfiguration;

    // The network address and prefix length of a subnet text; false, with
    // the default subnet, when no form of it parses.
    static bool parseSubnet(const std::string& text, uint32_t& network, uint32_t& prefixLength);

private:
    void readHostResolver();
    void forwardPorts();

    FrameRing toHost;
    std::unique_ptr<UserNetWorld> world;
    std::unique_ptr<UserNetProxy::Stack> stack;
    kq::net::WakeEvent wake;
    std::string subnetText;
    std::string portsText;
    std::string actualPorts;
    std::vector<std::string> options;
};

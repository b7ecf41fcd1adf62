// The protocol layers of user-mode networking, all on the backend's worker
// thread: Ethernet and ARP, IPv4 with reassembly and fragmentation, ICMP,
// the UDP proxy with its flows, the TCP segment layer with its proxied
// connections, and the DHCP server. Towards the guest the stack plays the
// gateway, the DNS servers and every outside host; towards the host it uses
// ordinary sockets through the world interface.
#pragma once

#include "host/network/UserNetProxy.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace UserNetProxy {

struct IPv4
{
};

using MacAddress = std::array<uint8_t, 6>;
using OptionList = std::vector<std::string>;

class ARP;
class IP;
class ICMP;
class DHCP;
class Stack;
template <class Family>
class UDP;
template <class Family>
class TCP;

class Ethernet
{
public:
    static constexpr uint16_t kIPv4 = 0x0800;
    static constexpr uint16_t kARP = 0x0806;

    explicit Ethernet(real_world_interface& world) : world(world) {}
    void link(ARP& arpLayer, IP& ipLayer)
    {
        arp = &arpLayer;
        ip = &ipLayer;
    }

    // One frame from the guest; a truncated packet ends its processing
    // silently, keeping what the layers did before.
    void input(PacketCursor frame);
    void output(const MacAddress& source, const MacAddress& destination, uint16_t type, const uint8_t* payload,
                uint32_t length);

    uint32_t mtu = 1500;
    MacAddress ownAddress = {};

private:
    real_world_interface& world;
    ARP* arp = nullptr;
    IP* ip = nullptr;
};

class ARP
{
public:
    static constexpr size_t kTableLimit = 4096;

    explicit ARP(real_world_interface& world) : world(world) {}
    void link(Ethernet& ethernetLayer, IP& ipLayer)
    {
        ethernet = &ethernetLayer;
        ip = &ipLayer;
    }

    void input(PacketCursor packet);
    void output(uint16_t operation, uint32_t senderAddress, const MacAddress& targetMac, uint32_t targetAddress);
    void request(uint32_t senderAddress, uint32_t asked);
    // Sends every payload to the next hop's hardware address; an unknown
    // guest costs the payloads and one request.
    void send(uint32_t source, uint32_t destination, uint16_t type, const std::vector<PacketBuffer>& payloads);

    const std::map<uint32_t, MacAddress>& getTable() const { return table; }

private:
    real_world_interface& world;
    Ethernet* ethernet = nullptr;
    IP* ip = nullptr;
    std::map<uint32_t, MacAddress> table;
};

// The fragments of one datagram being put back together.
struct Reassembly
{
    static constexpr uint32_t kUnknownLength = 65537;

    uint8_t data[65536];
    uint8_t present[65536] = {};
    uint32_t totalLength = kUnknownLength;
    uint64_t deadline = ~0ull;
};

struct FragmentKey
{
    uint32_t source;
    uint32_t destination;
    uint16_t identification;
    bool operator<(const FragmentKey& other) const
    {
        if (source != other.source)
            return source < other.source;
        if (destination != other.destination)
            return destination < other.destination;
        return identification < other.identification;
    }
};

class IP
{
public:
    // Datagrams being reassembled at once; each holds 128 KiB.
    static constexpr size_t kReassemblyLimit = 64;

    enum Class
    {
        Outside,
        Broadcast,
        ProxyOwned,
        Guest
    };
    static constexpr uint8_t kICMP = 1, kTCP = 6, kUDP = 17;

    IP(real_world_interface& world, const OptionList& options) : world(world), options(options) {}
    void link(Ethernet& e, ARP& a, TCP<IPv4>& t, UDP<IPv4>& u, DHCP& d, ICMP& i)
    {
        ethernet = &e;
        arp = &a;
        tcp = &t;
        udp = &u;
        dhcp = &d;
        icmp = &i;
    }

    void set_subnet(uint32_t network, uint32_t prefixLength);
    void add_dns_server(uint32_t address);
    Class classify(uint32_t address) const;
    bool virtualToReal(uint32_t address, uint32_t& real) const;
    bool realToVirtual(uint32_t address, uint32_t& virtualAddress) const;
    bool isVirtualDns(uint32_t address) const
    {
        uint32_t real;
        return virtualToReal(address, real);
    }

    // Over bytes that include their checksum field the result is 0 when the
    // checksum is right. Summing past the bytes present is a DecodingFailure.
    static uint16_t internet_checksum(const uint8_t* data, uint32_t present, uint32_t toSum);
    static uint16_t pseudo_header_checksum(uint32_t source, uint32_t destination, uint8_t protocol,
                                           const uint8_t* segment, uint32_t length);

    void input(PacketCursor packet);
    void output(uint32_t source, uint32_t destination, uint8_t protocol, const PacketBuffer& payload,
                bool mayFragment);

    const OptionList& getOptions() const { return options; }
    uint32_t getNetwork() const { return network; }
    uint32_t getBroadcast() const { return broadcast; }
    uint32_t getNetmask() const { return netmask; }
    uint32_t getGateway() const { return gateway; }
    uint32_t getHostAlias() const { return hostAlias; }
    uint32_t getSubnetSize() const { return subnetSize; }
    uint32_t getLowestProxyOwned() const { return lowestProxyOwned; }
    const std::vector<uint32_t>& getVirtualDns() const { return virtualDns; }
    Ethernet& getEthernet() { return *ethernet; }

private:
    // True when the datagram is complete; its payload then replaces the
    // fragment's.
    bool reassemble(const FragmentKey& key, uint32_t offset, bool more, uint8_t ttl, const uint8_t* header,
                    uint32_t headerLength, PacketCursor& payload);

    real_world_interface& world;
    const OptionList& options;
    Ethernet* ethernet = nullptr;
    ARP* arp = nullptr;
    TCP<IPv4>* tcp = nullptr;
    UDP<IPv4>* udp = nullptr;
    DHCP* dhcp = nullptr;
    ICMP* icmp = nullptr;
    uint16_t identification = 0;
    std::map<FragmentKey, std::unique_ptr<Reassembly>> reassemblies;
    uint32_t network = 0;
    uint32_t broadcast = 0;
    uint32_t subnetSize = 0;
    uint32_t netmask = 0;
    uint32_t lowestProxyOwned = 0;
    uint32_t gateway = 0;
    uint32_t hostAlias = 0;
    std::vector<uint32_t> realDns;
    std::vector<uint32_t> virtualDns;
    // The datagram rebuilt from its fragments, for the dump only.
    std::vector<uint8_t> rebuilt;
};

class ICMP
{
public:
    enum ErrorKind
    {
        TimeExceeded = 0,
        HostUnreachable = 1,
        ProtocolUnreachable = 2
    };

    explicit ICMP(real_world_interface& world) : world(world) {}
    void link(IP& ipLayer, TCP<IPv4>& tcpLayer)
    {
        ip = &ipLayer;
        tcp = &tcpLayer;
    }

    void input(PacketCursor message, uint32_t source, uint32_t destination, const DatagramExcerpt& excerpt);
    void error(int kind, const DatagramExcerpt& excerpt, uint32_t source);
    void output(PacketBuffer& message, uint32_t source, uint32_t destination);

private:
    real_world_interface& world;
    IP* ip = nullptr;
    TCP<IPv4>* tcp = nullptr;
};

struct UdpKey
{
    uint32_t address;
    uint32_t port;
    bool operator<(const UdpKey& other) const
    {
        return address != other.address ? address < other.address : port < other.port;
    }
};

template <>
class UDP<IPv4>
{
public:
    static constexpr uint64_t kFlowIdle = 300000;
    // Flows at once, each with a host socket; a guest that sends from ever
    // new ports must not take all the process's descriptors.
    static constexpr size_t kFlowLimit = 256;

    // One guest address and port and the host socket that speaks for it.
    class connection : public socket_callback_receiver
    {
    public:
        connection(UDP& layer, uint32_t guestAddress, uint32_t guestPort, bool dns);
        ~connection() override;

        void on_connected(int) override {}
        void on_readable(bool urgent) override;
        void on_writable() override {}
        void on_timer() override { delete this; }
        bool wants_read() override { return true; }
        bool wants_write() override { return false; }
        bool next_deadline(uint64_t& when) override
        {
            when = lastActivity + kFlowIdle;
            return true;
        }

        void send(uint32_t address, uint16_t port, const uint8_t* data, uint32_t length);
        bool isDns() const { return dns; }
        uint64_t getLastActivity() const { return lastActivity; }

    private:
        UDP& layer;
        uint32_t guestAddress;
        uint32_t guestPort;
        bool dns;
        std::unique_ptr<host_udp_socket> socket;
        uint64_t lastActivity;
    };

    UDP(real_world_interface& world, bool noFragment) : world(world), noFragment(noFragment) {}
    ~UDP();
    void link(IP& ipLayer, DHCP& dhcpLayer)
    {
        ip = &ipLayer;
        dhcp = &dhcpLayer;
    }

    void input(PacketCursor datagram, uint32_t source, uint32_t destination);
    void output(uint32_t source, uint32_t destination, uint16_t sourcePort, uint16_t destinationPort,
                const uint8_t* data, uint32_t length);

    const std::map<UdpKey, connection*>& getFlows() const { return flows; }

private:
    void forward(uint32_t source, uint16_t sourcePort, uint32_t destination, uint16_t destinationPort, bool dns,
                 const uint8_t* data, uint32_t length);

    real_world_interface& world;
    IP* ip = nullptr;
    bool noFragment;
    DHCP* dhcp = nullptr;
    std::map<UdpKey, connection*> flows;
};

struct TcpKey
{
    uint32_t guestAddress;
    uint32_t remoteAddress;
    uint32_t guestPort;
    uint32_t remotePort;
    bool operator<(const TcpKey& other) const
    {
        if (guestAddress != other.guestAddress)
            return guestAddress < other.guestAddress;
        if (remoteAddress != other.remoteAddress)
            return remoteAddress < other.remoteAddress;
        if (guestPort != other.guestPort)
            return guestPort < other.guestPort;
        return remotePort < other.remotePort;
    }
};

// A guest segment as TCP input decodes it.
struct Segment
{
    static constexpr uint8_t FIN = 0x01, SYN = 0x02, RST = 0x04, PSH = 0x08, ACK = 0x10, URG = 0x20;

    uint8_t flags = 0;
    uint32_t sequence = 0;
    uint32_t acknowledgment = 0;
    uint32_t urgentEnd = 0;
    uint16_t window = 0;
    uint16_t mss = 536;
    uint8_t windowScale = 0;
    PacketCursor payload{nullptr, 0};
    const DatagramExcerpt* excerpt = nullptr;
};

template <>
class TCP<IPv4>
{
public:
    class connection;

    // Connections at once, each with a host socket: as for UDP flows, a guest
    // that opens ever new ones must not take all the process's descriptors.
    static constexpr size_t kConnectionLimit = 256;

    TCP(real_world_interface& world, uint32_t offload)
        : largeHostBound(offload & 0x1), largeGuestBound(offload & 0x4), world(world)
    {
    }
    ~TCP();
    void link(IP& ipLayer, ICMP& icmpLayer)
    {
        ip = &ipLayer;
        icmp = &icmpLayer;
    }

    void input(PacketCursor segment, uint32_t source, uint32_t destination, const DatagramExcerpt& excerpt);
    void output(uint32_t source, uint32_t destination, uint16_t sourcePort, uint16_t destinationPort,
                uint32_t sequence, uint32_t acknowledgment, uint8_t flags, uint16_t window, uint16_t urgent,
                const uint8_t* data, uint32_t length, uint8_t windowScale);
    void reset(uint32_t source, uint32_t destination, uint16_t sourcePort, uint16_t destinationPort, uint8_t flags,
               uint32_t sequence, uint32_t acknowledgment);
    void abort(const TcpKey& key);

    real_world_interface& getWorld() { return world; }
    IP& getIP() { return *ip; }
    ICMP& getICMP() { return *icmp; }
    std::map<TcpKey, connection*>& getConnections() { return connections; }

    bool largeHostBound;
    bool largeGuestBound;

private:
    real_world_interface& world;
    IP* ip = nullptr;
    ICMP* icmp = nullptr;
    std::map<TcpKey, connection*> connections;
};

class TCP<IPv4>::connection : public socket_callback_receiver
{
public:
    static constexpr uint32_t kLargeBuffer = 262144;
    static constexpr uint32_t kDefaultBuffer = 32768;
    static constexpr uint32_t kLargestLimit = 536870912;
    static constexpr uint32_t kLargeSegment = 65464;

    // Enters itself into the layer's table, in place of (and ending) any
    // connection registered under the same key.
    connection(TCP& layer, uint32_t guestAddress, uint32_t remoteAddress, uint16_t guestPort, uint16_t remotePort);
    // Removes its own entry; sends nothing.
    ~connection() override;

    void attach(host_tcp_socket* hostSocket) { socket.reset(hostSocket); }
    void segment(const Segment& segment);
    // Mode bit 0: retransmit; bit 1: probe. False when the connection ended.
    bool output(int mode);

    void on_connected(int result) override;
    void on_readable(bool urgent) override;
    void on_writable() override;
    void on_timer() override;
    bool wants_read() override;
    bool wants_write() override { return forwardNow; }
    bool next_deadline(uint64_t& when) override;

    const TcpKey& getKey() const { return key; }
    uint32_t guestBoundLimit() const { return recvLimitBytes; }
    uint32_t hostBoundLimit() const { return sendLimitBytes; }
    uint32_t inFlightLimit() const { return inFlight; }
    uint8_t ownWindowScale() const { return windowScaleOwn; }
    bool delayedAck() const { return delayedAckEnabled; }
    uint32_t ackDelay() const { return ackDelayMs; }
    uint32_t forwardWait() const { return forwardWaitMs; }
    uint64_t getLastActivity() const { return lastActivity; }
    // Resets the guest's end and ends the connection.
    void resetGuest();

private:
    void applyOptions(const OptionList& options);
    void sendSegment(uint32_t offset, uint8_t flags, uint32_t acknowledgment, const uint8_t* data, uint32_t length);
    void closingCheck();
    void grow(std::vector<uint8_t>& buffer, uint32_t needed, uint32_t limit, bool cut);

    TCP& layer;
    real_world_interface& world;
    TcpKey key;
    std::unique_ptr<host_tcp_socket> socket;
    DatagramExcerpt lastExcerpt;

    // Host to guest.
    std::vector<uint8_t> guestBound;
    uint32_t recvLimitBytes = 0;
    uint32_t sndUna;
    uint32_t urgentEnd = 0;
    bool synAcknowledged = false;
    bool finPending = false;
    bool finAcknowledged = false;
    uint32_t sendWindow = 4;
    uint32_t guestMss = 536;
    uint32_t segmentSize = 536;
    uint8_t windowScaleOwn = 0;
    uint32_t buffered = 0;
    uint32_t highestSent = 0;
    uint32_t sent = 0;

    // Guest to host.
    std::vector<uint8_t> hostBound;
    uint32_t sendLimitBytes = 0;
    uint32_t lastAckSent = 0;
    uint32_t rcvBase = 0;
    uint32_t hostBoundCount = 0;
    uint32_t hostBoundUrgent = 0;
    uint32_t lastAdvertised = 0;
    bool synReceived = false;
    bool finReceived = false;
    bool finPassedOn = false;
    uint8_t guestWindowScale = 0;

    // Timers and tuning.
    bool retransmitArmed = false;
    uint64_t timerBase = 0;
    uint32_t retries = 0;
    bool inRecovery = false;
    uint32_t inFlight = 0;
    bool delayedAckEnabled = true;
    bool ackPending = false;
    uint64_t ackDeadline = 0;
    uint32_t ackDelayMs = 18;
    bool forwardNow = false;
    uint64_t forwardDeadline = 0;
    uint32_t forwardWaitMs = 8;
    bool closing = false;
    uint64_t closeDeadline = 0;
    uint64_t probeDeadline = 0;
    uint64_t lastActivity = 0;
};

class DHCP
{
public:
    static constexpr uint64_t kLeaseTime = 86400000;

    struct Lease
    {
        uint32_t address = 0;
        MacAddress mac = {};
        bool declined = false;
        uint64_t expiry = 0;
    };

    DHCP(real_world_interface& world, Stack& stack) : world(world), stack(stack) {}
    void link(IP& ipLayer, UDP<IPv4>& udpLayer)
    {
        ip = &ipLayer;
        udp = &udpLayer;
    }

    void set_pool(uint32_t first, uint32_t count)
    {
        poolBase = first;
        poolSize = count;
    }
    void input(PacketCursor message);
    // The domain search option's data for the list of names.
    static std::vector<uint8_t> encodeSearchList(const std::vector<std::string>& names);

    const std::map<uint32_t, Lease>& getLeases() const { return leases; }
    uint32_t getPoolBase() const { return poolBase; }
    uint32_t getPoolSize() const { return poolSize; }

private:
    void reply(uint8_t type, uint32_t transaction, const MacAddress& client, uint32_t wanted,
               uint32_t destination, uint32_t relay, uint32_t assigned);

    real_world_interface& world;
    Stack& stack;
    IP* ip = nullptr;
    UDP<IPv4>* udp = nullptr;
    std::map<uint32_t, Lease> leases;
    uint32_t poolBase = 0;
    uint32_t poolSize = 0;
};

class Stack
{
public:
    Stack(real_world_interface& world, const OptionList& options, uint32_t offload);
    ~Stack();

    real_world_interface& world;
    Ethernet ethernet;
    ARP arp;
    IP ip;
    ICMP icmp;
    TCP<IPv4> tcp;
    UDP<IPv4> udp;
    DHCP dhcp;
    std::vector<std::string> searchList;
};

} // namespace UserNetProxy

#include "host/network/UserNetStack.h"

#include <algorithm>

namespace UserNetProxy {

UDP<IPv4>::connection::connection(UDP& layer, uint32_t guestAddress, uint32_t guestPort, bool dns)
    : layer(layer), guestAddress(guestAddress), guestPort(guestPort), dns(dns),
      lastActivity(layer.world.now())
{
    layer.flows[UdpKey{guestAddress, guestPort}] = this;
    socket.reset(layer.world.new_udp_socket(this));
}

UDP<IPv4>::connection::~connection()
{
    layer.flows.erase(UdpKey{guestAddress, guestPort});
}

void UDP<IPv4>::connection::send(uint32_t address, uint16_t port, const uint8_t* data, uint32_t length)
{
    socket->send_to(address, port, data, length);
    lastActivity = layer.world.now();
}

void UDP<IPv4>::connection::on_readable(bool)
{
    uint8_t buffer[65536];
    uint32_t from;
    uint16_t port;
    const uint32_t length = socket->receive_from(from, port, buffer, sizeof buffer);
    if (length == 0)
        return;
    if (dns) {
        // Answers come back from the virtual address the guest asked.
        uint32_t virtualAddress;
        if (!layer.ip->realToVirtual(from, virtualAddress))
            return;
        from = virtualAddress;
    }
    layer.output(from, guestAddress, port, uint16_t(guestPort), buffer, length);
    lastActivity = layer.world.now();
}

UDP<IPv4>::~UDP()
{
    while (!flows.empty())
        delete flows.begin()->second;
}

void UDP<IPv4>::input(PacketCursor datagram, uint32_t source, uint32_t destination)
{
    world.dump(datagram.data(), uint32_t(datagram.length()), "udpin");
    const uint8_t* start = datagram.data();
    const uint32_t present = uint32_t(datagram.length());
    const uint16_t sourcePort = datagram.u16();
    const uint16_t destinationPort = datagram.u16();
    const uint16_t length = datagram.u16();
    const uint16_t checksum = datagram.u16();
    if (present < length || length < 8)
        return;
    if (checksum != 0 && IP::pseudo_header_checksum(source, destination, IP::kUDP, start, length) != 0)
        return;
    const uint8_t* data = start + 8;
    const uint32_t dataLength = length - 8u;

    switch (ip->classify(destination)) {
    case IP::Outside:
        forward(source, sourcePort, destination, destinationPort, false, data, dataLength);
        return;
    default:
        break;
    }
    uint32_t realDns;
    if (sourcePort == 68 && destinationPort == 67 &&
        (ip->classify(destination) == IP::Broadcast || destination == ip->getGateway()))
        dhcp->input(PacketCursor(data, int32_t(dataLength)));
    else if (destinationPort == 53 && ip->virtualToReal(destination, realDns))
        forward(source, sourcePort, realDns, 53, true, data, dataLength);
}

void UDP<IPv4>::forward(uint32_t source, uint16_t sourcePort, uint32_t destination, uint16_t destinationPort,
                        bool dns, const uint8_t* data, uint32_t length)
{
    auto found = flows.find(UdpKey{source, sourcePort});
    connection* flow = found != flows.end() ? found->second : nullptr;
    if (!flow) {
        if (flows.size() >= kFlowLimit) {
            // The flow idle the longest makes way.
            auto idlest = std::min_element(flows.begin(), flows.end(), [](const auto& a, const auto& b) {
                return a.second->getLastActivity() < b.second->getLastActivity();
            });
            delete idlest->second;
        }
        flow = new connection(*this, source, sourcePort, dns);
    }
    flow->send(destination, destinationPort, data, length);
}

void UDP<IPv4>::output(uint32_t source, uint32_t destination, uint16_t sourcePort, uint16_t destinationPort,
                       const uint8_t* data, uint32_t length)
{
    PacketBuffer datagram;
    datagram.put16(sourcePort);
    datagram.put16(destinationPort);
    datagram.put16(uint16_t(length + 8));
    datagram.put16(0);
    datagram.put(data, length);
    datagram.set16(6, IP::pseudo_header_checksum(source, destination, IP::kUDP, datagram.data(), datagram.length()));
    world.dump(datagram.data(), datagram.length(), "udpout");
    ip->output(source, destination, IP::kUDP, datagram, !noFragment);
}

} // namespace UserNetProxy
